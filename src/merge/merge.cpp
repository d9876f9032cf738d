#include "merge.h"

#include "richtextbox.h"

#include <QTextDocument>

namespace merge {

void ReplacePlaceholder(letter::RichTextBox& rtf, QString placeholder, QString replacement,
                        qint32 colour, bool bold)
{
    const int savedCaret = rtf.SelStart();

    // Laid out as it stands, each replacement moves every line behind it (an address adds lines),
    // so a long letter with many placeholders took time growing with the square of its length.
    // Without a page size the document's layout ignores the edits; giving the size back lays the
    // letter out once, from the top and in steps, the way it was laid out when it was loaded.
    QTextDocument* document = rtf.document();
    const QSizeF pageSize = document->pageSize();
    document->setPageSize(QSizeF(0, 0));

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

    // The caret goes back while nothing is laid out: moving it from the last replacement repaints
    // the old selection, which would lay the letter out up to there.
    rtf.SelStart(savedCaret);
    document->setPageSize(pageSize);
    rtf.SelStart(savedCaret);
    rtf.SelLength(0);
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
