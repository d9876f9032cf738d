#pragma once

#include <QSizeF>
#include <QString>
#include <QTextCursor>

class QTextDocument;

namespace merge {

// The members of the letter's rich text control that replacing a placeholder works through.
// Positions count characters of the letter from 0, a paragraph break being one character; the
// start given to Find, its result and SelStart share that count.
class TextControl {
public:
    // Searches from start to the end, ignoring letter case, matches inside words too. Selects the
    // match and returns its position, or -1.
    virtual int Find(const QString& text, int start) = 0;

    virtual int SelStart() const = 0;
    virtual void SelStart(int position) = 0; // moves the caret there; nothing stays selected
    virtual void SelLength(int length) = 0;  // from SelStart on

    // A colour as 0x00BBGGRR, laid over the selection's formats.
    virtual void SelColor(qint32 colour) = 0;
    virtual void SelBold(bool bold) = 0;
    // Replaces the selection; the new text takes the character formatting of the selection's first
    // character, and CR LF (or a lone CR or LF) starts a new paragraph.
    virtual void SelText(const QString& text) = 0;

    // Around a run of the calls above: a control on screen may keep its layout and its visible
    // caret as they are until the run ends, and then show where the run left them, once.
    virtual void beginEdits() { }
    virtual void endEdits() { }

protected:
    ~TextControl() = default;
};

// The control's members on a text document, through a cursor of their own: what the letter
// control does to its document, without a widget.
class DocumentCursor final : public TextControl {
public:
    explicit DocumentCursor(QTextDocument& document);
    DocumentCursor(QTextDocument& document, const QTextCursor& cursor);

    const QTextCursor& cursor() const { return cursor_; }

    int Find(const QString& text, int start) override;
    int SelStart() const override;
    void SelStart(int position) override;
    int SelLength() const;
    void SelLength(int length) override;
    // Line breaks come back as CR LF.
    QString SelText() const;
    void SelText(const QString& text) override;
    qint32 SelColor() const; // 0 where the selection has no colour of its own
    void SelColor(qint32 colour) override;
    bool SelBold() const;
    void SelBold(bool bold) override;

private:
    QTextCharFormat selectionFormat() const;

    QTextDocument* document_;
    QTextCursor cursor_;
};

// COLORREF-style value (0x00BBGGRR) to and from a colour.
QColor colorFromRef(qint32 ref);
qint32 refFromColor(const QColor& colour);

} // namespace merge
