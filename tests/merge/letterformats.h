#pragma once

// What the merge tests compare letters by: their text and every format in them.

#include "rtfreader.h"

#include <QBrush>
#include <QByteArray>
#include <QColor>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFormat>

#include <algorithm>

namespace lettertest {

inline QByteArray letterRtf(const char* body)
{
    return QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
                      "\\f0\\fs20 ") +
           body + '}';
}

inline QString describe(const QTextFormat& format)
{
    const QMap<int, QVariant> properties = format.properties();
    QStringList parts;
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        const QVariant& value = it.value();
        QString shown;
        if (value.canConvert<QBrush>() && value.metaType() == QMetaType::fromType<QBrush>())
            shown = value.value<QBrush>().color().name();
        else if (value.canConvert<QString>())
            shown = value.toString();
        else
            shown = QString::fromLatin1(value.typeName());
        parts << QStringLiteral("%1=%2").arg(it.key(), 0, 16).arg(shown);
    }
    return parts.join(u' ');
}

// The letter line by line: each paragraph's format, then each stretch of its text in one character
// format with that format. A character or paragraph that lost or gained a format shows here.
inline QStringList formatted(const QTextDocument& document)
{
    QStringList lines;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        lines << QStringLiteral("¶ ") + describe(block.blockFormat());
        QString run;
        QTextCharFormat runFormat;
        const auto flush = [&] {
            if (!run.isEmpty())
                lines << QStringLiteral("«%1» %2").arg(run, describe(runFormat));
            run.clear();
        };
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat() != runFormat)
                flush();
            runFormat = fragment.charFormat();
            run += fragment.text();
        }
        flush();
    }
    return lines;
}

// The letter a merge should give, read from its own RTF.
inline QStringList formattedRtf(const QByteArray& rtf)
{
    const rtf::Letter letter = rtf::read(rtf);
    return formatted(*letter.body);
}

} // namespace lettertest
