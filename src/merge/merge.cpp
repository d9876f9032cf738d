#include "merge.h"

namespace merge {

void ReplacePlaceholder(TextControl& rtf, QString placeholder, QString replacement, qint32 colour,
                        bool bold)
{
    const int savedCaret = rtf.SelStart();
    rtf.beginEdits();
    // Every replacement here is at least as long as its placeholder, so the next search starts
    // inside or right behind the inserted text, never past the end of the letter.
    int position = rtf.Find(placeholder, 0);
    while (position >= 0) {
        if (colour != 0)
            rtf.SelColor(colour);
        if (bold)
            rtf.SelBold(true);
        rtf.SelText(replacement);
        position = rtf.Find(placeholder, position + int(placeholder.size()));
    }
    rtf.SelStart(savedCaret);
    rtf.SelLength(0);
    rtf.endEdits();
}

QString GetSalutation(QString anrede, QString name)
{
    const qsizetype blank = name.indexOf(u' ');
    const QString surname = blank >= 0 ? name.left(blank) : name;
    const QString form = anrede.toUpper();
    if (form == u"HERR" || form == u"HERRN")
        return QStringLiteral("Sehr geehrter Herr ") + surname + u',';
    if (form == u"FRAU")
        return QStringLiteral("Sehr geehrte Frau ") + surname + u',';
    return QStringLiteral("Sehr geehrte Damen und Herren,");
}

QString formatDate(const QDate& date)
{
    return QStringLiteral("%1.%2.%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year() % 100, 2, 10, QLatin1Char('0'));
}

} // namespace merge
