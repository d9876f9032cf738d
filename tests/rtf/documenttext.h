#pragma once

// What the reader's tests look at in a document.

#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>

// Paragraphs joined by '\n'; line separators, tabs and no-break spaces stay as they are.
inline QString textOf(const QTextDocument* doc)
{
    QStringList blocks;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        blocks << b.text();
    return blocks.join(u'\n');
}

// The format of the first stretch of text holding an 'X'.
inline QTextCharFormat formatOfX(const QTextDocument* doc)
{
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().text().contains(u'X'))
                return it.fragment().charFormat();
    return {};
}

// The format of the first paragraph holding an 'X'.
inline QTextBlockFormat blockOfX(const QTextDocument* doc)
{
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        if (b.text().contains(u'X'))
            return b.blockFormat();
    return {};
}
