// Old-style frames: paragraphs that carry their own place on the page (\absw, \posx, \posy, ...),
// as word processors write an address field for a window envelope. Consecutive paragraphs with
// the same frame properties share one QTextFrame standing in the flow before the paragraph that
// follows them; the page layer places it by its anchor properties, Qt shows it as a floating box.
//
// Also the page-breaking properties of paragraphs (\keepn, \keep, \widctlpar), which the page
// layer needs and Qt's own layout does not know.
#include "builder.h"

#include <QTextBlock>
#include <QTextDocument>

namespace rtf {
namespace {

constexpr qreal px(int twips)
{
    return twips / 15.0;
}

QTextFrameFormat frameFormat(const FrameProps& f)
{
    QTextFrameFormat format;
    format.setProperty(prop::AnchorKind, int(AnchorKind::Frame));
    format.setProperty(prop::AnchorHRef, int(f.href));
    format.setProperty(prop::AnchorHAlign, int(f.halign));
    format.setProperty(prop::AnchorX, f.x);
    format.setProperty(prop::AnchorVRef, int(f.vref));
    format.setProperty(prop::AnchorVAlign, int(f.valign));
    format.setProperty(prop::AnchorY, f.y);
    format.setProperty(prop::AnchorWidth, f.width);
    format.setProperty(prop::AnchorHeight, f.height);
    format.setProperty(prop::AnchorWrap, int(f.wrap));
    format.setProperty(prop::AnchorWrapSide, int(WrapSide::Both));
    format.setProperty(prop::AnchorDistLeft, f.distX);
    format.setProperty(prop::AnchorDistRight, f.distX);
    format.setProperty(prop::AnchorDistTop, f.distY);
    format.setProperty(prop::AnchorDistBottom, f.distY);
    // On screen: a light box floating at the side the frame stands on; the page layer ignores these.
    const bool right = f.halign == HAlign::Right || f.halign == HAlign::Outside ||
                       (f.halign == HAlign::Offset && f.href == HRef::Page && f.x > 12240 / 2);
    format.setPosition(right ? QTextFrameFormat::FloatRight : QTextFrameFormat::FloatLeft);
    if (f.width > 0)
        format.setWidth(px(f.width));
    format.setBorder(1);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderBrush(QColor(0xC8, 0xC8, 0xC8));
    format.setPadding(2);
    format.setMargin(std::max(2.0, px(std::max(f.distX, f.distY))));
    return format;
}

} // namespace

void Builder::frameWord(Word id, int param)
{
    GroupState& g = st();
    FrameProps& f = g.para.frame;
    PageBreaking& b = g.para.breaking;
    const auto place = [&f] { f.active = true; };
    switch (id) {
    case Word::FrameWidth:
        f.width = std::clamp(param, 0, kMaxPaper);
        place();
        break;
    case Word::FrameHeight:
        f.height = std::clamp(param, -kMaxPaper, kMaxPaper); // < 0: exactly
        place();
        break;
    case Word::FrameHRefMargin:
        f.href = HRef::Margin;
        place();
        break;
    case Word::FrameHRefPage:
        f.href = HRef::Page;
        place();
        break;
    case Word::FrameHRefColumn:
        f.href = HRef::Column;
        place();
        break;
    case Word::FrameX:
    case Word::FrameXNegative:
        f.halign = HAlign::Offset;
        f.x = std::clamp(param, -kMaxPaper, kMaxPaper);
        place();
        break;
    case Word::FrameXLeft:
        f.halign = HAlign::Left;
        place();
        break;
    case Word::FrameXCentre:
        f.halign = HAlign::Centre;
        place();
        break;
    case Word::FrameXRight:
        f.halign = HAlign::Right;
        place();
        break;
    case Word::FrameXInside:
        f.halign = HAlign::Inside;
        place();
        break;
    case Word::FrameXOutside:
        f.halign = HAlign::Outside;
        place();
        break;
    case Word::FrameVRefMargin:
        f.vref = VRef::Margin;
        place();
        break;
    case Word::FrameVRefPage:
        f.vref = VRef::Page;
        place();
        break;
    case Word::FrameVRefParagraph:
        f.vref = VRef::Paragraph;
        place();
        break;
    case Word::FrameY:
    case Word::FrameYNegative:
        f.valign = VAlign::Offset;
        f.y = std::clamp(param, -kMaxPaper, kMaxPaper);
        place();
        break;
    case Word::FrameYTop:
        f.valign = VAlign::Top;
        place();
        break;
    case Word::FrameYCentre:
        f.valign = VAlign::Centre;
        place();
        break;
    case Word::FrameYBottom:
        f.valign = VAlign::Bottom;
        place();
        break;
    case Word::FrameYInLine:
        f.valign = VAlign::InLine;
        place();
        break;
    case Word::FrameYInside:
        f.valign = VAlign::Inside;
        place();
        break;
    case Word::FrameYOutside:
        f.valign = VAlign::Outside;
        place();
        break;
    // Distances and wrapping describe a frame but do not make one: styles carry them alone.
    case Word::FrameDistance:
        f.distX = f.distY = std::clamp(param, 0, kMaxPaper);
        break;
    case Word::FrameDistanceX:
        f.distX = std::clamp(param, 0, kMaxPaper);
        break;
    case Word::FrameDistanceY:
        f.distY = std::clamp(param, 0, kMaxPaper);
        break;
    case Word::FrameNoWrap:
        f.wrap = Wrap::TopBottom; // no text beside the frame
        break;
    case Word::FrameOverlay:
        f.wrap = Wrap::None; // the frame lies over the text
        break;
    case Word::FrameWrapAround:
        f.wrap = Wrap::Around;
        break;
    case Word::FrameWrapDefault:
        // A frame left to the default keeps the text off its sides: the letter that follows an
        // address field on the page goes on below it, not in the strip beside it.
        f.wrap = Wrap::TopBottom;
        break;
    case Word::FrameWrapTight:
        f.wrap = Wrap::Tight;
        break;
    case Word::FrameWrapThrough:
        f.wrap = Wrap::Through;
        break;
    case Word::FrameTextFlow:
        break; // vertical text: shown as horizontal
    case Word::KeepNext:
        b.keepNext = param != 0;
        break;
    case Word::Keep:
        b.keepTogether = param != 0;
        break;
    case Word::WidowControlOn:
        b.widow = 1;
        break;
    case Word::WidowControlOff:
        b.widow = 0;
        break;
    case Word::DocumentWidowControl:
        m_objects.widowControl = 1;
        m_lastParaValid = false; // formats made so far did not know it
        break;
    default:
        break;
    }
}

void Builder::breakingFormat(QTextBlockFormat& f, const ParaState& p) const
{
    if (p.breaking.keepNext)
        f.setProperty(prop::KeepNext, true);
    if (p.breaking.keepTogether)
        f.setProperty(prop::KeepTogether, true);
    const int widow = p.breaking.widow >= 0 ? p.breaking.widow : m_objects.widowControl;
    if (widow >= 0)
        f.setProperty(prop::WidowControl, widow == 1);
}

bool precededInFlow(const QTextBlock& block)
{
    // Asked of the characters: Qt puts a document's frames in their tree, which
    // QTextCursor::currentFrame() reads, only when its edit block ends.
    return block.position() > 0 &&
           block.document()->characterAt(block.position() - 1) == QChar::ParagraphSeparator;
}

QTextFrame* Builder::insertBeforeParagraph(Sink& s, const QTextFrameFormat& format,
                                           QTextDocument* content)
{
    QTextDocument* doc = s.cursor.document(); // a table's scratch document while one is open
    QTextCursor at = s.cursor;
    at.movePosition(QTextCursor::StartOfBlock);
    const int start = at.position();
    const int offset =
        s.cursor.position() - start; // where the sink writes in the anchor's paragraph
    const int before = doc->characterCount();
    QTextFrame* frame = at.insertFrame(format);
    if (content)
        copyInto(frame, content, s.doc.get());
    // Qt keeps a paragraph before every frame. Where the frame follows a paragraph of the same
    // flow, that paragraph holds it and the empty one Qt made is merged into it, so the letter
    // gains no blank line for each frame.
    const QTextBlock holder = doc->findBlock(start);
    const QTextBlock previous = holder.previous();
    if (holder.length() == 1 && previous.isValid() && precededInFlow(holder)) {
        const bool emptyOwn = previous.length() == 1;
        QTextCursor join(doc);
        join.setPosition(previous.position() + previous.length() - 1);
        join.deleteChar();
        // An empty paragraph of the letter's own now holds the frame and looks like the one Qt
        // makes: it says that it takes its room.
        if (emptyOwn) {
            QTextBlockFormat own = join.blockFormat();
            own.setProperty(prop::HoldsFrame, true);
            join.setBlockFormat(own);
        }
    }
    // Field results begun in the anchor's paragraph moved with it.
    for (FieldState& f : m_fields)
        if (f.resultSink == &s && f.resultStart >= start)
            f.resultStart += doc->characterCount() - before;
    // The anchor's paragraph follows the frame; it lost its format to the frame's end and gets it
    // back when it ends.
    s.cursor = QTextCursor(doc);
    s.cursor.setPosition(frame->lastPosition() + 1 + offset);
    s.blockFormatted = true;
    return frame;
}

void Builder::placeFrame(Sink& s)
{
    const ParaState& p = st().para;
    // Frames inside tables are read as the table's paragraphs.
    const bool wanted = p.frame.active && !p.inTable;
    if (s.open.frame && (!wanted || !(s.open.props == p.frame)))
        leaveFrame(s);
    if (!wanted || s.open.frame)
        return;
    closeTables(s); // a frame after a table: the table ends first
    if (boxDepth(s) >= kMaxBoxDepth)
        return; // nested too deep: in the flow
    flushPending(s);
    QTextFrame* frame = insertBeforeParagraph(s, frameFormat(p.frame));
    s.open = OpenFrame{frame, p.frame};
    s.cursor = frame->firstCursorPosition();
    s.blockFormatted = true;
}

void Builder::leaveFrame(Sink& s)
{
    QTextFrame* frame = std::exchange(s.open.frame, nullptr);
    flushPending(s);
    // The paragraph mark that ended the frame's last paragraph leaves an empty one behind.
    if (!s.hasContent && s.cursor.block().length() == 1 &&
        s.cursor.position() > frame->firstPosition())
        s.cursor.deletePreviousChar();
    QTextCursor after(s.cursor.document());
    after.setPosition(frame->lastPosition() + 1);
    s.cursor = after;
    s.blockFormatted = true;
}

} // namespace rtf
