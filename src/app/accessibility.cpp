#include "accessibility.h"

#include "controls.h"
#include "form1.h"
#include "richtextbox.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QScrollBar>
#include <QAbstractTextDocumentLayout>
#include <functional>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>

#include "model.h"

namespace accessibility {

namespace {

// A ClickLabel stands for a link: its text (or, for the logo, its accessible name) is what the
// screen reader reads, and the press action does what a left click does.
class ClickLabelAccessible : public QAccessibleWidget {
public:
    explicit ClickLabelAccessible(ClickLabel* label) : QAccessibleWidget(label, QAccessible::Link)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        const auto* label = static_cast<const ClickLabel*>(widget());
        switch (t) {
        case QAccessible::Name:
            return label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
        case QAccessible::Description:
            return label->accessibleDescription();
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.linked = true;
        return s;
    }

    QStringList actionNames() const override
    {
        return QStringList{pressAction()} + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        if (action == pressAction()) {
            if (widget()->isEnabled())
                Q_EMIT static_cast<ClickLabel*>(widget())->Click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

// The stories and boxes of the letter area that a screen reader meets as objects of their own:
// its headers and footers, which stand after the body in the document, and its text boxes, which
// stand in it where they are anchored; in the document's order. A positioned frame (an address
// field beside the letterhead) is the body's own paragraphs set elsewhere on the page: it is read
// once, in the body where it is anchored, and is no object of its own, or it would be read twice.
QList<QTextFrame*> storiesOf(const QTextDocument& document)
{
    QList<QTextFrame*> found;
    const std::function<void(QTextFrame*)> walk = [&](QTextFrame* parent) {
        for (QTextFrame* frame : parent->childFrames()) {
            const QTextFrameFormat f = frame->frameFormat();
            if (f.hasProperty(rtf::prop::StoryKind) ||
                f.intProperty(rtf::prop::AnchorKind) == int(rtf::AnchorKind::TextBox))
                found << frame;
            else
                walk(frame);
        }
    };
    walk(document.rootFrame());
    return found;
}

// Where the letter's text boxes stand in its body: document positions, from the mark that opens a
// box to the one after its end. A screen reader meets each box as an object of its own, so in the
// letter area's text it is one character, U+FFFC, as an embedded object is in accessible text;
// every other character is the letter area's own, and offsets convert by the boxes before them.
struct BoxSpan {
    int start = 0;
    int end = 0;
};

QList<BoxSpan> boxesIn(const QTextDocument& document, int bodyEnd)
{
    QList<BoxSpan> boxes;
    for (const QTextFrame* frame : storiesOf(document)) {
        const QTextFrameFormat f = frame->frameFormat();
        if (frame->firstPosition() > bodyEnd ||
            f.intProperty(rtf::prop::AnchorKind) != int(rtf::AnchorKind::TextBox))
            continue;
        boxes.append({frame->firstPosition() - 1, frame->lastPosition() + 1});
    }
    return boxes;
}

// A header, footer or box of the letter: its role and its text, at its place in the letter area
// (a header's on the first page that shows it).
class StoryAccessible : public QAccessibleObject {
public:
    StoryAccessible(QTextFrame* frame, letter::RichTextBox* box)
        : QAccessibleObject(frame), box_(box)
    {
    }

    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(box_);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::Role role() const override
    {
        return frame()->frameFormat().hasProperty(rtf::prop::StoryKind) ? QAccessible::Section
                                                                        : QAccessible::Note;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.readOnly = true;
        s.multiLine = true;
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        const QTextFrameFormat f = frame()->frameFormat();
        switch (t) {
        case QAccessible::Name:
            if (!f.hasProperty(rtf::prop::StoryKind))
                return QStringLiteral("Textfeld");
            return f.intProperty(rtf::prop::StoryKind) == int(rtf::StoryKind::Footer)
                       ? QStringLiteral("Fußzeile")
                       : QStringLiteral("Kopfzeile");
        case QAccessible::Value: {
            QTextCursor cursor = frame()->firstCursorPosition();
            cursor.setPosition(frame()->lastPosition(), QTextCursor::KeepAnchor);
            QString text = cursor.selectedText();
            for (QChar& c : text)
                if (c == QChar(0xfdd0) || c == QChar(0xfdd1) || c == QChar::ParagraphSeparator ||
                    c == QChar::LineSeparator)
                    c = u'\n';
            return text;
        }
        default:
            return {};
        }
    }
    QRect rect() const override
    {
        const QAbstractTextDocumentLayout* layout = box_->document()->documentLayout();
        const QRectF area = layout->frameBoundingRect(frame());
        const QPoint scrolled(box_->horizontalScrollBar()->value(),
                              box_->verticalScrollBar()->value());
        const QRect inViewport = area.toAlignedRect().translated(-scrolled);
        return QRect(box_->viewport()->mapToGlobal(inViewport.topLeft()), inViewport.size());
    }

private:
    QTextFrame* frame() const { return static_cast<QTextFrame*>(object()); }
    letter::RichTextBox* box_;
};

// The letter area as a screen reader reads it. Qt's own interface for a text edit hands out the
// document's raw characters, among them the marks where a table's frame begins and ends
// (U+FDD0, U+FDD1): a letter whose letterhead is a table would be read out starting with two
// noncharacters. Here every such mark, like a paragraph's end, reads as a line break, one
// character for one, so that every offset the screen reader gets before a text box is still the
// letter area's own position, the one SelStart, SelLength and Find count in; a text box reads as
// one object character (boxesIn).
class LetterAccessible : public QAccessibleWidget,
                         public QAccessibleTextInterface,
                         public QAccessibleEditableTextInterface {
public:
    explicit LetterAccessible(letter::RichTextBox* box)
        : QAccessibleWidget(box, QAccessible::EditableText)
    {
    }

    static QString readable(QString text)
    {
        for (QChar& c : text) {
            switch (c.unicode()) {
            case 0xfdd0: // where a frame (a table, a cell) begins
            case 0xfdd1: // where it ends
            case QChar::ParagraphSeparator:
            case QChar::LineSeparator:
                c = u'\n';
                break;
            default:
                break;
            }
        }
        return text;
    }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.multiLine = true;
        s.selectableText = true;
        if (box()->isReadOnly())
            s.readOnly = true;
        else
            s.editable = true;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return text(0, characterCount());
        return QAccessibleWidget::text(t);
    }

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        const QTextCursor cursor = box()->textCursor();
        if (selectionIndex != 0 || !cursor.hasSelection())
            return;
        *startOffset = offsetOf(cursor.selectionStart());
        *endOffset = offsetOf(cursor.selectionEnd());
    }
    int selectionCount() const override { return box()->textCursor().hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override
    {
        setSelection(0, startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex != 0)
            return;
        QTextCursor cursor = box()->textCursor();
        cursor.clearSelection();
        box()->setTextCursor(cursor);
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex != 0)
            return;
        box()->setTextCursor(offsetRange(startOffset, endOffset));
    }
    int cursorPosition() const override { return offsetOf(box()->textCursor().position()); }
    void setCursorPosition(int offset) override
    {
        QTextCursor cursor = box()->textCursor();
        cursor.setPosition(positionOf(offset));
        box()->setTextCursor(cursor);
    }
    QString text(int startOffset, int endOffset) const override
    {
        const int from = positionOf(startOffset);
        const int to = positionOf(endOffset);
        QString text;
        int at = from;
        for (const BoxSpan& b : boxesIn(*box()->document(), box()->bodyEnd())) {
            if (b.end <= from || b.start < at)
                continue;
            if (b.start >= to)
                break;
            text += range(at, b.start).selectedText() + QChar::ObjectReplacementCharacter;
            at = b.end;
        }
        if (at < to)
            text += range(at, to).selectedText();
        return readable(text);
    }
    // By the layout's own lines, words and sentences, as Qt's text edit finds them.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                             int* startOffset, int* endOffset) const override
    {
        QTextCursor cursor(box()->document());
        cursor.setPosition(positionOf(offset));
        auto bounds = QAccessible::qAccessibleTextBoundaryHelper(cursor, boundaryType);
        cursor.setPosition(positionOf(offsetOf(bounds.first) - 1));
        bounds = QAccessible::qAccessibleTextBoundaryHelper(cursor, boundaryType);
        return piece(bounds, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                            int* startOffset, int* endOffset) const override
    {
        QTextCursor cursor(box()->document());
        cursor.setPosition(positionOf(offset));
        auto bounds = QAccessible::qAccessibleTextBoundaryHelper(cursor, boundaryType);
        cursor.setPosition(positionOf(offsetOf(bounds.second)));
        bounds = QAccessible::qAccessibleTextBoundaryHelper(cursor, boundaryType);
        return piece(bounds, startOffset, endOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override
    {
        QTextCursor cursor(box()->document());
        cursor.setPosition(positionOf(offset));
        return piece(QAccessible::qAccessibleTextBoundaryHelper(cursor, boundaryType), startOffset,
                     endOffset);
    }
    // The body: its headers, footers and text boxes are objects of their own (StoryAccessible).
    int characterCount() const override { return offsetOf(box()->bodyEnd()); }

    int childCount() const override
    {
        return QAccessibleWidget::childCount() + int(storiesOf(*box()->document()).size());
    }
    QAccessibleInterface* child(int index) const override
    {
        const int own = QAccessibleWidget::childCount();
        if (index < own)
            return QAccessibleWidget::child(index);
        const QList<QTextFrame*> stories = storiesOf(*box()->document());
        if (index - own >= stories.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(stories[index - own]);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (auto* frame = qobject_cast<QTextFrame*>(child ? child->object() : nullptr)) {
            const int at = int(storiesOf(*box()->document()).indexOf(frame));
            return at < 0 ? -1 : QAccessibleWidget::childCount() + at;
        }
        return QAccessibleWidget::indexOfChild(child);
    }

    QRect characterRect(int offset) const override
    {
        QTextCursor cursor(box()->document());
        cursor.setPosition(positionOf(offset));
        QRect r = box()->cursorRect(cursor);
        const QString ch = text(offset, offset + 1);
        r.setWidth(ch.isEmpty() || ch == QStringLiteral("\n")
                       ? 1
                       : QFontMetrics(cursor.charFormat().font()).horizontalAdvance(ch));
        r.moveTo(box()->viewport()->mapToGlobal(r.topLeft()));
        return r;
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        const QPoint inViewport = box()->viewport()->mapFromGlobal(point);
        if (!box()->viewport()->rect().contains(inViewport))
            return -1;
        return offsetOf(box()->cursorForPosition(inViewport).position());
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        // Shows the end first and then the start, so that the start is in view in either case.
        scrollTo(endIndex);
        scrollTo(startIndex);
    }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        const int count = characterCount();
        if (offset == -2)
            offset = cursorPosition();
        if (offset == -1 || offset == count)
            offset = count - 1;
        if (offset < 0 || offset > count) {
            *startOffset = *endOffset = -1;
            return {};
        }
        const int position = positionOf(offset);
        const QTextBlock block = box()->document()->findBlock(position);
        QTextCharFormat format = block.charFormat();
        int start = block.position();
        int end = block.position() + block.length();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (f.contains(position)) {
                format = f.charFormat();
                start = qMax(f.position(), block.position());
                end = qMin(f.position() + f.length(), block.position() + block.length());
                break;
            }
        }
        *startOffset = offsetOf(start);
        *endOffset = offsetOf(end);
        const QFont font = format.font();
        QString family = font.family();
        for (const QChar special : {u'\\', u':', u',', u'=', u';', u'"'})
            family.replace(special, QStringLiteral("\\") + special);
        QString result = QStringLiteral("font-family:\"%1\";").arg(family);
        if (font.pointSizeF() > 0)
            result += QStringLiteral("font-size:%1pt;").arg(qRound(font.pointSizeF()));
        result += QStringLiteral("font-style:%1;")
                      .arg(font.italic() ? QStringLiteral("italic") : QStringLiteral("normal"));
        result += QStringLiteral("font-weight:%1;")
                      .arg(font.weight() > QFont::Normal ? QStringLiteral("bold")
                                                         : QStringLiteral("normal"));
        if (font.underline())
            result += QStringLiteral("text-underline-style:solid;text-underline-type:single;");
        return result;
    }

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override
    {
        offsetRange(startOffset, endOffset).removeSelectedText();
    }
    void insertText(int offset, const QString& text) override
    {
        QTextCursor cursor(box()->document());
        cursor.setPosition(positionOf(offset));
        cursor.insertText(text);
    }
    void replaceText(int startOffset, int endOffset, const QString& text) override
    {
        offsetRange(startOffset, endOffset).insertText(text);
    }

private:
    letter::RichTextBox* box() const { return static_cast<letter::RichTextBox*>(widget()); }
    // The letter area's position of an offset of its accessible text, and back; a position inside
    // a text box is at the box's object character.
    int positionOf(int offset) const
    {
        offset = qBound(0, offset, characterCount());
        int skipped = 0;
        for (const BoxSpan& b : boxesIn(*box()->document(), box()->bodyEnd())) {
            if (offset <= b.start - skipped)
                break;
            skipped += b.end - b.start - 1;
        }
        return offset + skipped;
    }
    int offsetOf(int position) const
    {
        int skipped = 0;
        for (const BoxSpan& b : boxesIn(*box()->document(), box()->bodyEnd())) {
            if (position <= b.start)
                break;
            if (position < b.end)
                return b.start - skipped;
            skipped += b.end - b.start - 1;
        }
        return position - skipped;
    }
    void scrollTo(int offset)
    {
        QTextCursor cursor(box()->document());
        cursor.setPosition(positionOf(offset));
        const QRect r = box()->cursorRect(cursor);
        const QRect shown = box()->viewport()->rect();
        QScrollBar* bar = box()->verticalScrollBar();
        if (r.top() < shown.top())
            bar->setValue(bar->value() + r.top() - shown.top());
        else if (r.bottom() > shown.bottom())
            bar->setValue(bar->value() + r.bottom() - shown.bottom());
    }
    // Between two of the letter area's positions.
    QTextCursor range(int from, int to) const
    {
        QTextCursor cursor(box()->document());
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        return cursor;
    }
    QTextCursor offsetRange(int startOffset, int endOffset) const
    {
        return range(positionOf(startOffset), positionOf(endOffset));
    }
    QString piece(QPair<int, int> bounds, int* startOffset, int* endOffset) const
    {
        *startOffset = offsetOf(bounds.first);
        *endOffset = offsetOf(bounds.second);
        return text(*startOffset, *endOffset);
    }
};

void installFactory()
{
    QAccessible::installFactory(factory);
}

} // namespace

// Before any window exists, so that no ClickLabel ever gets the plain label's interface cached.
Q_COREAPP_STARTUP_FUNCTION(installFactory)

QAccessibleInterface* factory(const QString& className, QObject* object)
{
    if (className == QLatin1String("ClickLabel"))
        if (auto* label = qobject_cast<ClickLabel*>(object))
            return new ClickLabelAccessible(label);
    // A plain widget shown as a window is only a "client" area to Qt; as a window (a frame on the
    // desktop's bus) the screen reader announces its title when it comes to the front.
    if (className == QLatin1String("letter::RichTextBox"))
        if (auto* box = qobject_cast<letter::RichTextBox*>(object))
            return new LetterAccessible(box);
    if (auto* frame = qobject_cast<QTextFrame*>(object))
        if (auto* box = qobject_cast<letter::RichTextBox*>(frame->document()->parent()))
            if (storiesOf(*frame->document()).contains(frame))
                return new StoryAccessible(frame, box);
    if (className == QLatin1String("Form1"))
        if (auto* form = qobject_cast<Form1*>(object))
            return new QAccessibleWidget(form, QAccessible::Window);
    return nullptr;
}

void describe(Form1& form)
{
    form.setAccessibleDescription(QStringLiteral("Serienbriefe vorbereiten und drucken"));

    // On Linux Qt gives a combo box's current entry as its name and tells what the list is by the
    // label that names it as buddy, as the desktop's own toolkits do: "Kunde: Haberl Konrad".
    // The name is set as well for the readers that take it from there.
    form.lblKunde->setBuddy(form.cmbKunde);
    form.cmbKunde->setAccessibleName(QStringLiteral("Kunde"));
    form.cmbKunde->setAccessibleDescription(QStringLiteral(
        "Der Kunde, an den der Brief geht. Eine Auswahl lädt die Briefvorlage neu."));

    form.rtfPrint->setAccessibleName(QStringLiteral("Brief"));
    form.rtfPrint->setAccessibleDescription(
        QStringLiteral("Der Brief aus der Vorlage Brief.rtf. Die Tabulatortaste führt weiter zur "
                       "Kundenliste."));

    // The buttons and the banner labels are named by their captions already.
    form.cmdReplace->setAccessibleDescription(
        QStringLiteral("Setzt Anschrift, Briefanrede und Datum des gewählten Kunden in den Brief "
                       "ein."));
    form.cmdPrint->setAccessibleDescription(
        QStringLiteral("Druckt den Brief oder den markierten Teil auf dem Standarddrucker."));

    form.lblURL->setAccessibleDescription(
        QStringLiteral("Öffnet die Website des Herausgebers im Browser."));
    form.Image3->setAccessibleName(QStringLiteral("Logo von Tintenhof"));
    form.Image3->setAccessibleDescription(
        QStringLiteral("Öffnet die Website des Herausgebers im Browser."));
}

} // namespace accessibility
