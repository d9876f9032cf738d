// Shapes: {\shp{\*\shpinst ... {\sp{\sn NAME}{\sv VALUE}}... {\shptxt ...}}{\shprslt ...}}.
// A shape with text becomes a text box, one with a picture (the pib property, or a \shppict in
// its words) a floating picture: a QTextFrame in the flow before the paragraph that holds the
// shape's anchor, that paragraph left whole. The shape's text or picture is written into a
// document of its own while the shape is read, since its properties may come after it, and
// copied into the frame when the shape ends. \shprslt, the rendering for readers that know no
// shapes, is dropped once the shape was read.
//
// A group (\shpgrp) is not placed itself; each child with text or a picture is, where the group
// puts it.
#include "builder.h"
#include "pictureobjects.h"

#include <QSet>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextImageFormat>
#include <QUrl>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace rtf {
namespace {

constexpr qreal px(int twips)
{
    return twips / 15.0;
}
constexpr int emuToTwips(qint64 emu)
{
    return int(std::clamp<qint64>(emu / 635, -(1 << 24), 1 << 24));
}
// A value longer than this is no number, and nothing we read.
constexpr qsizetype kMaxValue = 64;

// A COLORREF (0x00BBGGRR) as the shape properties give colours.
QColor colour(qint64 ref)
{
    return QColor(int(ref & 0xff), int((ref >> 8) & 0xff), int((ref >> 16) & 0xff));
}

// The shape properties that decide where a shape goes and how it looks; the rest are not kept,
// so a shape listing thousands of made-up names costs nothing.
bool isRead(const QString& name)
{
    static const QSet<QString> names = {
        u"shapeType"_s,       u"posh"_s,
        u"posrelh"_s,         u"posv"_s,
        u"posrelv"_s,         u"fFilled"_s,
        u"fillColor"_s,       u"fLine"_s,
        u"lineColor"_s,       u"lineWidth"_s,
        u"dxTextLeft"_s,      u"dyTextTop"_s,
        u"dxTextRight"_s,     u"dyTextBottom"_s,
        u"dxWrapDistLeft"_s,  u"dyWrapDistTop"_s,
        u"dxWrapDistRight"_s, u"dyWrapDistBottom"_s,
        u"fBehindDocument"_s, u"cropFromLeft"_s,
        u"cropFromTop"_s,     u"cropFromRight"_s,
        u"cropFromBottom"_s,  u"fHidden"_s,
        u"fFitShapeToText"_s, u"groupLeft"_s,
        u"groupTop"_s,        u"groupRight"_s,
        u"groupBottom"_s,     u"relLeft"_s,
        u"relTop"_s,          u"relRight"_s,
        u"relBottom"_s,
    };
    return names.contains(name);
}

} // namespace

// Makes `to` (an empty frame) hold the paragraphs of `from`, less the empty one a last paragraph
// mark leaves, and gives `resources` the pictures they show.
void copyInto(QTextFrame* to, QTextDocument* from, QTextDocument* resources)
{
    QTextCursor at = to->firstCursorPosition();
    const QTextBlock first = from->begin();
    at.setBlockFormat(first.blockFormat());
    at.setBlockCharFormat(first.charFormat());
    const QTextBlock last = from->lastBlock();
    int end = from->characterCount() - 1;
    if (last.length() == 1 && last != first)
        end = last.position() - 1;
    if (end > 0) {
        QTextCursor sel(from);
        sel.setPosition(end, QTextCursor::KeepAnchor);
        at.insertFragment(QTextDocumentFragment(sel));
    }
    if (resources == from)
        return;
    for (QTextBlock b = from->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (f.isImageFormat()) {
                const QUrl name(f.toImageFormat().name());
                const QVariant image = from->resource(QTextDocument::ImageResource, name);
                if (image.isValid())
                    resources->addResource(QTextDocument::ImageResource, name, image);
            } else if (f.objectType() == drawing::ObjectType && f.hasProperty(drawing::Resource)) {
                // A metafile's bytes travel with it, or it would be drawn as a box.
                const QUrl name(f.stringProperty(drawing::Resource));
                const QVariant bytes = from->resource(QTextDocument::UserResource, name);
                if (bytes.isValid())
                    resources->addResource(QTextDocument::UserResource, name, bytes);
            }
        }
}


// Whether the current group is in the top shape's own words, not in its text or in a nested shape.
static bool inShapeWords(const std::vector<ShapeState>& shapes, const GroupState& g)
{
    return !shapes.empty() && g.dest == Dest::Discard && g.sink == shapes.back().outer;
}

std::unique_ptr<Sink> Builder::shapeContent(const Sink& outer)
{
    auto content = makeSink(Sink::Story::Shape);
    content->depth = boxDepth(outer) + 1; // the shape's frame where it is anchored
    return content;
}

void Builder::shapeWord(Word id, int param)
{
    GroupState& g = st();
    auto& shapes = m_objects.shapes;
    ShapeState* top = shapes.empty() ? nullptr : &shapes.back();
    const bool words = inShapeWords(shapes, g);
    switch (id) {
    case Word::Shape:
    case Word::ShapeGroup: {
        const bool child = words && top->group;
        const bool readable = (g.dest == Dest::Text && !g.chr.hidden) || child;
        if (!readable || shapes.size() >= kMaxShapes || m_overflow > 0 ||
            boxDepth(child ? *top->outer : *g.sink) >= kMaxBoxDepth) {
            g.dest = Dest::Discard; // as a reader without shapes: its text shows, nothing else
            break;
        }
        if (!child) {
            // A shape before the first text of a cell's paragraph stands in that cell: the table
            // the paragraph belongs to opens first, as it would for the text.
            const int level = tableLevel(g.para, *g.sink);
            if (level != int(g.sink->tables.size()))
                enterTableLevel(*g.sink, level);
        }
        ShapeState shape;
        shape.depth = m_stack.size();
        shape.outer = child ? top->outer : g.sink;
        shape.group = id == Word::ShapeGroup;
        shapes.push_back(std::move(shape));
        g.dest = Dest::Discard;
        break;
    }
    case Word::ShapeInstruction:
        if (g.dest != Dest::Skip)
            g.dest = Dest::Discard;
        break;
    case Word::ShapeText:
        if (words && !top->group) {
            if (!top->content)
                top->content = shapeContent(*top->outer);
            top->hasText = true;
            g.sink = top->content.get();
            g.dest = Dest::Text;
            g.para = ParaState{};
        } else if (g.dest == Dest::Discard) {
            g.dest = Dest::Text; // a shape we do not read: its text shows where it is
        }
        break;
    case Word::ShapeResult:
        g.dest = Dest::Skip;
        break;
    case Word::ShapeProperty:
        if (words && top->property == 0) {
            top->property = m_stack.size();
            top->name.clear();
            top->value.clear();
        } else {
            g.dest = Dest::Skip;
        }
        break;
    case Word::ShapeName:
        if (top && top->property != 0 && top->property < m_stack.size() && g.dest == Dest::Discard)
            g.dest = Dest::ShapeName;
        else
            g.dest = Dest::Skip;
        break;
    case Word::ShapeValue:
        if (!top || top->property == 0 || top->property >= m_stack.size() ||
            g.dest != Dest::Discard) {
            g.dest = Dest::Skip;
        } else if (top->name.trimmed() == u"pib" && !top->group) {
            // The picture: read as any \pict, into the shape's own document.
            if (!top->content)
                top->content = shapeContent(*top->outer);
            top->hasPicture = true;
            g.sink = top->content.get();
            g.dest = Dest::Text;
            g.para = ParaState{};
            g.chr.hidden = false;
        } else {
            g.dest = Dest::ShapeValue;
        }
        break;
    default:
        if (!words)
            break;
        // Edges as far out as the largest paper, so that widths and heights stay ints.
        const auto edge = [](int twips) { return std::clamp(twips, -kMaxPaper, kMaxPaper); };
        switch (id) {
        case Word::ShapeLeft:
            top->left = edge(param);
            break;
        case Word::ShapeTop:
            top->top = edge(param);
            break;
        case Word::ShapeRight:
            top->right = edge(param);
            break;
        case Word::ShapeBottom:
            top->bottom = edge(param);
            break;
        case Word::ShapeXPage:
            top->bx = int(HRef::Page);
            break;
        case Word::ShapeXMargin:
            top->bx = int(HRef::Margin);
            break;
        case Word::ShapeXColumn:
            top->bx = int(HRef::Column);
            break;
        case Word::ShapeXIgnore:
            top->bx = -1;
            break;
        case Word::ShapeYPage:
            top->by = int(VRef::Page);
            break;
        case Word::ShapeYMargin:
            top->by = int(VRef::Margin);
            break;
        case Word::ShapeYParagraph:
            top->by = int(VRef::Paragraph);
            break;
        case Word::ShapeYIgnore:
            top->by = -1;
            break;
        case Word::ShapeWrap:
            top->props.insert(u"\\shpwr"_s, param);
            break;
        case Word::ShapeWrapSide:
            top->props.insert(u"\\shpwrk"_s, param);
            break;
        case Word::ShapeBelowText:
            top->props.insert(u"\\shpfblwtxt"_s, param);
            break;
        case Word::ShapeZ:
            top->props.insert(u"\\shpz"_s, param);
            break;
        default:
            break;
        }
        break;
    }
}

void Builder::shapeText(QStringView text)
{
    auto& shapes = m_objects.shapes;
    if (shapes.empty())
        return;
    ShapeState& top = shapes.back();
    QString& to = st().dest == Dest::ShapeName ? top.name : top.value;
    if (to.size() + text.size() <= kMaxValue)
        to += text;
}

void Builder::shapePicture()
{
    auto& shapes = m_objects.shapes;
    GroupState& g = st();
    if (!inShapeWords(shapes, g) || shapes.back().group)
        return;
    ShapeState& top = shapes.back();
    if (!top.content)
        top.content = shapeContent(*top.outer);
    top.hasPicture = true;
    g.sink = top.content.get();
    g.dest = Dest::Text;
    g.para = ParaState{};
}

void Builder::closeShapes(std::size_t depth)
{
    auto& shapes = m_objects.shapes;
    while (!shapes.empty()) {
        ShapeState& top = shapes.back();
        if (top.property >= depth) {
            // A property's group has ended: its value, if a number, is kept by its name.
            bool ok = false;
            const qint64 v = top.value.trimmed().toLongLong(&ok);
            const QString name = top.name.trimmed();
            // Kept in an int's range: the group's scaling multiplies two of them.
            if (ok && isRead(name))
                top.props.insert(name, std::clamp<qint64>(v, INT_MIN, INT_MAX));
            top.property = 0;
        }
        if (top.depth < depth)
            break;
        ShapeState shape = std::move(top);
        shapes.pop_back();
        if (!shape.group)
            placeShape(shape);
        // Its document goes with it; nothing may take a later one for it.
        if (m_pict.shppictSink == shape.content.get())
            m_pict.shppictSink = nullptr;
        if (m_markSink == shape.content.get())
            m_markSink = nullptr;
    }
}

namespace {

// A shape's picture is shown at the shape's size (twips).
void showAtSize(QTextDocument& doc, int width, int height)
{
    QTextCursor c(&doc);
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            QTextImageFormat image = fragment.charFormat().toImageFormat();
            image.setWidth(px(width));
            image.setHeight(px(height));
            c.setPosition(fragment.position());
            c.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            c.setCharFormat(image);
        }
}

} // namespace

void Builder::placeShape(ShapeState& shape)
{
    const auto prop = [&shape](const QString& name, qint64 fallback) {
        return shape.props.value(name, fallback);
    };
    if (!shape.content || prop(u"fHidden"_s, 0) != 0)
        return;
    Sink& content = *shape.content;
    finishStory(content, content.blockState);
    QTextDocument* doc = content.doc.get();
    // Qt settles a document's tables only when its edit block ends; a shape's text copied out of
    // one still open would carry stale table structure.
    QTextCursor(doc).endEditBlock();
    content.cursor = QTextCursor();
    const bool picture = shape.hasPicture && !shape.hasText;
    if (doc->isEmpty() && !picture)
        return; // neither text nor picture: a drawing, which the letter does not show

    // A child of a group: the group's place, scaled from the group's own coordinates.
    int left = shape.left, top = shape.top, right = shape.right, bottom = shape.bottom;
    int bx = shape.bx, by = shape.by;
    const ShapeState* group = m_objects.shapes.empty() ? nullptr : &m_objects.shapes.back();
    if (group && group->group) {
        const auto gp = [group](const QString& name, qint64 fallback) {
            return group->props.value(name, fallback);
        };
        const qint64 gl = gp(u"groupLeft"_s, 0), gt = gp(u"groupTop"_s, 0);
        const qint64 gw = std::max<qint64>(1, gp(u"groupRight"_s, 20000) - gl);
        const qint64 gh = std::max<qint64>(1, gp(u"groupBottom"_s, 20000) - gt);
        const auto mapX = [&](qint64 v) {
            return int(std::clamp<qint64>(
                group->left + (v - gl) * (group->right - group->left) / gw, -kMaxPaper, kMaxPaper));
        };
        const auto mapY = [&](qint64 v) {
            return int(std::clamp<qint64>(group->top + (v - gt) * (group->bottom - group->top) / gh,
                                          -kMaxPaper, kMaxPaper));
        };
        left = mapX(prop(u"relLeft"_s, gl));
        right = mapX(prop(u"relRight"_s, gl + gw));
        top = mapY(prop(u"relTop"_s, gt));
        bottom = mapY(prop(u"relBottom"_s, gt + gh));
        bx = group->bx;
        by = group->by;
        for (const char* name : {"posh", "posrelh", "posv", "posrelv", "\\shpwr", "\\shpwrk",
                                 "\\shpfblwtxt", "\\shpz"})
            if (!shape.props.contains(QLatin1String(name)) &&
                group->props.contains(QLatin1String(name)))
                shape.props.insert(QLatin1String(name), group->props.value(QLatin1String(name)));
    }

    const HRef href =
        HRef(std::clamp<qint64>(bx >= 0 ? bx : prop(u"posrelh"_s, int(HRef::Column)), 0, 3));
    const VRef vref =
        VRef(std::clamp<qint64>(by >= 0 ? by : prop(u"posrelv"_s, int(VRef::Paragraph)), 0, 3));
    const HAlign halign = HAlign(std::clamp<qint64>(prop(u"posh"_s, 0), 0, 5));
    const VAlign valign = VAlign(std::clamp<qint64>(prop(u"posv"_s, 0), 0, 5));
    const int width = std::max(0, right - left);
    const int height = std::max(0, bottom - top);
    Wrap wrap = Wrap::Around;
    switch (prop(u"\\shpwr"_s, 2)) {
    case 1:
        wrap = Wrap::TopBottom;
        break;
    case 3:
        wrap = Wrap::None;
        break;
    case 4:
        wrap = Wrap::Tight;
        break;
    case 5:
        wrap = Wrap::Through;
        break;
    default:
        break;
    }

    QTextFrameFormat f;
    f.setProperty(prop::AnchorKind, int(picture ? AnchorKind::Picture : AnchorKind::TextBox));
    f.setProperty(prop::AnchorHRef, int(href));
    f.setProperty(prop::AnchorHAlign, int(halign));
    f.setProperty(prop::AnchorX, left);
    f.setProperty(prop::AnchorVRef, int(vref));
    f.setProperty(prop::AnchorVAlign, int(valign));
    f.setProperty(prop::AnchorY, top);
    f.setProperty(prop::AnchorWidth, width);
    // A text box grows with its text only when it is told to.
    f.setProperty(prop::AnchorHeight, !picture && prop(u"fFitShapeToText"_s, 0) ? height : -height);
    f.setProperty(prop::AnchorWrap, int(wrap));
    f.setProperty(prop::AnchorWrapSide, int(std::clamp<qint64>(prop(u"\\shpwrk"_s, 0), 0, 3)));
    // Where the file names no distance, the word processor keeps the text 0.2 cm off a text box
    // of its own (not one of a group) on every side, as off its own frames: a line that would
    // touch it goes below it (or beside it), not above. A picture keeps 1/8 inch at its sides
    // and none above and below.
    const bool ownBox = !picture && !(group && group->group);
    const qint64 distX = ownBox ? 72000 : 114300;
    const qint64 distY = ownBox ? 72000 : 0;
    f.setProperty(prop::AnchorDistLeft, emuToTwips(prop(u"dxWrapDistLeft"_s, distX)));
    f.setProperty(prop::AnchorDistTop, emuToTwips(prop(u"dyWrapDistTop"_s, distY)));
    f.setProperty(prop::AnchorDistRight, emuToTwips(prop(u"dxWrapDistRight"_s, distX)));
    f.setProperty(prop::AnchorDistBottom, emuToTwips(prop(u"dyWrapDistBottom"_s, distY)));
    if (!picture) {
        f.setProperty(prop::AnchorPadLeft, emuToTwips(prop(u"dxTextLeft"_s, 91440)));
        f.setProperty(prop::AnchorPadTop, emuToTwips(prop(u"dyTextTop"_s, 45720)));
        f.setProperty(prop::AnchorPadRight, emuToTwips(prop(u"dxTextRight"_s, 91440)));
        f.setProperty(prop::AnchorPadBottom, emuToTwips(prop(u"dyTextBottom"_s, 45720)));
    }
    // A text box is filled white and outlined in black unless it says otherwise; a picture is neither.
    if (prop(u"fFilled"_s, picture ? 0 : 1) != 0)
        f.setProperty(prop::AnchorFill, colour(prop(u"fillColor"_s, 0xFFFFFF)));
    const bool line = prop(u"fLine"_s, picture ? 0 : 1) != 0;
    const int lineWidth = emuToTwips(prop(u"lineWidth"_s, 9525));
    if (line) {
        f.setProperty(prop::AnchorLine, colour(prop(u"lineColor"_s, 0)));
        f.setProperty(prop::AnchorLineWidth, lineWidth);
    }
    f.setProperty(prop::AnchorBehind,
                  prop(u"\\shpfblwtxt"_s, 0) != 0 || prop(u"fBehindDocument"_s, 0) != 0);
    f.setProperty(prop::AnchorZ, int(std::clamp<qint64>(prop(u"\\shpz"_s, 0), INT_MIN, INT_MAX)));
    if (picture) {
        const auto fraction = [&](const QString& name) { return double(prop(name, 0)) / 65536.0; };
        const QRectF crop(fraction(u"cropFromLeft"_s), fraction(u"cropFromTop"_s),
                          fraction(u"cropFromRight"_s), fraction(u"cropFromBottom"_s));
        if (!crop.isNull() || crop.x() != 0 || crop.y() != 0)
            f.setProperty(prop::AnchorCrop, crop);
    }

    // On screen: a box floating at the side the shape stands on; the page layer ignores these.
    const bool rightSide =
        halign == HAlign::Right || halign == HAlign::Outside ||
        (halign == HAlign::Offset && left + width / 2 > (href == HRef::Page ? 12240 : 8640) / 2);
    f.setPosition(rightSide ? QTextFrameFormat::FloatRight : QTextFrameFormat::FloatLeft);
    if (width > 0)
        f.setWidth(px(width));
    f.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    f.setBorder(line ? std::max(1.0, px(lineWidth)) : 1);
    f.setBorderBrush(line ? colour(prop(u"lineColor"_s, 0)) : QColor(0xC8, 0xC8, 0xC8));
    if (f.hasProperty(prop::AnchorFill))
        f.setBackground(f.property(prop::AnchorFill).value<QColor>());
    if (!picture)
        f.setPadding(std::clamp(px(emuToTwips(prop(u"dxTextLeft"_s, 91440))), 0.0, 20.0));
    f.setMargin(4);

    if (picture && width > 0 && height > 0)
        showAtSize(*doc, width, height);

    Sink& outer = *shape.outer;
    // A shape that begins a paragraph after an old-style frame is anchored to that paragraph,
    // which is not in the frame.
    if (outer.open.frame && !outer.hasContent && !(st().para.frame == outer.open.props))
        leaveFrame(outer);
    insertBeforeParagraph(outer, f, doc);
}

} // namespace rtf
