/*
 * Edits a QTextDocument through one kept cursor, so that searching, formatting and replacing act
 * in turn on the same selection. A successful Find selects its match, SelColor and SelBold lay
 * formats over it, and SelText puts new text there in the format of its first character, so colour
 * and bold have to come before the text. The document is only pointed to and must outlive the
 * object.
 */
#include "textcontrol.h"

#include <QColor>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace merge {
namespace {

// The format of the character at position, which QTextCursor reports for the position behind it.
QTextCharFormat formatAt(const QTextDocument* document, int position)
{
    QTextCursor probe(const_cast<QTextDocument*>(document));
    probe.setPosition(position);
    const QTextBlock block = probe.block();
    // A block's length counts its paragraph break: "abc" at 0 has length 4, so positions 0 to 2
    // step one on. Position 3 is the break itself, and stepping on would read the next paragraph's
    // format.
    if (position < block.position() + block.length() - 1)
        probe.setPosition(position + 1);
    return probe.charFormat();
}

} // namespace

QColor colorFromRef(qint32 ref)
{
    // Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
    return QColor(ref & 0xff, (ref >> 8) & 0xff, (ref >> 16) & 0xff);
}

qint32 refFromColor(const QColor& colour)
{
    return colour.red() | (colour.green() << 8) | (colour.blue() << 16);
}

DocumentCursor::DocumentCursor(QTextDocument& document)
    : DocumentCursor(document, QTextCursor(&document))
{
}

DocumentCursor::DocumentCursor(QTextDocument& document, const QTextCursor& cursor)
    : document_(&document), cursor_(cursor)
{
}

// The selection's first character's format, or the caret's.
QTextCharFormat DocumentCursor::selectionFormat() const
{
    return cursor_.hasSelection() ? formatAt(document_, cursor_.selectionStart())
                                  : cursor_.charFormat();
}

int DocumentCursor::Find(const QString& text, int start)
{
    if (text.isEmpty() || start < 0)
        return -1;
    const QTextCursor match = document_->find(text, start);
    if (match.isNull())
        return -1;
    // Reached only on a match; a failed search leaves the earlier selection as it was.
    cursor_ = match;
    return match.selectionStart();
}

int DocumentCursor::SelStart() const
{
    return cursor_.selectionStart();
}

void DocumentCursor::SelStart(int position)
{
    // The count includes the final paragraph break, behind which no cursor can stand; an empty
    // document gives 0.
    const int end = document_->characterCount() - 1;
    cursor_.setPosition(std::clamp(position, 0, end));
}

int DocumentCursor::SelLength() const
{
    return cursor_.selectionEnd() - cursor_.selectionStart();
}

void DocumentCursor::SelLength(int length)
{
    const int start = cursor_.selectionStart();
    const int end = document_->characterCount() - 1;
    cursor_.setPosition(start);
    cursor_.setPosition(std::clamp(start + std::max(length, 0), start, end),
                        QTextCursor::KeepAnchor);
}

QString DocumentCursor::SelText() const
{
    QString text = cursor_.selectedText();
    text.replace(QChar::ParagraphSeparator, QLatin1String("\r\n"));
    return text;
}

void DocumentCursor::SelText(const QString& text)
{
    // Taken before the removal, which ends the selection and with it the first character's format.
    const QTextCharFormat format = selectionFormat();
    cursor_.beginEditBlock();
    cursor_.removeSelectedText();
    qsizetype from = 0;
    // Runs one step past the last character so that the piece behind the last break is inserted
    // too. "a\r\nb" inserts "a", starts one paragraph, skips the LF and inserts "b" at i = 4.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool end = i == text.size();
        if (!end && text[i] != u'\r' && text[i] != u'\n')
            continue;
        if (i > from)
            cursor_.insertText(text.mid(from, i - from), format);
        if (end)
            break;
        cursor_.insertBlock(cursor_.blockFormat(), format);
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        from = i + 1;
    }
    cursor_.endEditBlock();
}

qint32 DocumentCursor::SelColor() const
{
    const QTextCharFormat format = selectionFormat();
    // Black set explicitly also gives 0.
    return format.hasProperty(QTextFormat::ForegroundBrush)
               ? refFromColor(format.foreground().color())
               : 0;
}

void DocumentCursor::SelColor(qint32 colour)
{
    // Holds the colour alone, so the merge leaves font, size and weight as they are.
    QTextCharFormat format;
    format.setForeground(colorFromRef(colour));
    cursor_.mergeCharFormat(format);
}

bool DocumentCursor::SelBold() const
{
    const QTextCharFormat format = selectionFormat();
    return format.fontWeight() >= QFont::Bold;
}

void DocumentCursor::SelBold(bool bold)
{
    QTextCharFormat format;
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    cursor_.mergeCharFormat(format);
}

} // namespace merge
