// Anchored objects: where they stand and how the body's lines run around them.
#include "obstacles.h"

#include <QTextFrame>

#include <algorithm>

namespace page {
namespace {

// The presence test matters because Qt gives 0 for a property that isn't set, which couldn't be
// told from a stored 0; only a missing one takes the fallback.
int intProperty(const QTextFormat& format, int id, int fallback = 0)
{
    return format.hasProperty(id) ? format.intProperty(id) : fallback;
}

} // namespace

// The mark is that the property is there at all; its value is not looked at. The frame must not be
// null.
bool isAnchored(const QTextFrame* frame)
{
    return frame->frameFormat().hasProperty(rtf::prop::AnchorKind);
}

// Lengths go through `units` into device pixels here, once, so the placing and painting below
// never convert. heightSpec alone stays in twips.
Anchor anchorOf(const QTextFrameFormat& f, const Units& units)
{
    const auto twips = [&](int id, int fallback = 0) {
        return units.fromTwips(intProperty(f, id, fallback));
    };
    Anchor a;
    a.kind = rtf::AnchorKind(intProperty(f, rtf::prop::AnchorKind, 1));
    a.padLeft = twips(rtf::prop::AnchorPadLeft);
    a.padTop = twips(rtf::prop::AnchorPadTop);
    a.padRight = twips(rtf::prop::AnchorPadRight);
    a.padBottom = twips(rtf::prop::AnchorPadBottom);
    // Without a line colour there is no line: lineWidth stays 0, which anchorLine takes as nothing
    // to draw. With one, the width is 15 twips unless given and at least one pixel: at 96 dpi, 5
    // twips would be a third of a pixel and become 1.
    if (f.hasProperty(rtf::prop::AnchorLine)) {
        a.lineWidth = std::max<qreal>(1, twips(rtf::prop::AnchorLineWidth, 15));
        a.line = f.property(rtf::prop::AnchorLine).value<QColor>();
    }
    // The line runs inside the box's edge; a text box's inner margins begin where it ends.
    if (a.kind == rtf::AnchorKind::TextBox) {
        // Has to come after both the paddings and the line width are read. Without a line it adds
        // 0.
        a.padLeft += a.lineWidth;
        a.padTop += a.lineWidth;
        a.padRight += a.lineWidth;
        a.padBottom += a.lineWidth;
    }
    if (f.hasProperty(rtf::prop::AnchorFill))
        a.fill = f.property(rtf::prop::AnchorFill).value<QColor>();
    a.heightSpec = intProperty(f, rtf::prop::AnchorHeight);
    a.width = twips(rtf::prop::AnchorWidth);
    a.href = rtf::HRef(intProperty(f, rtf::prop::AnchorHRef));
    a.halign = rtf::HAlign(intProperty(f, rtf::prop::AnchorHAlign));
    a.x = twips(rtf::prop::AnchorX);
    // The fallback is named here, while the other alignment and wrap values fall back to whatever
    // enumerator is 0.
    a.vref = rtf::VRef(intProperty(f, rtf::prop::AnchorVRef, int(rtf::VRef::Paragraph)));
    a.valign = rtf::VAlign(intProperty(f, rtf::prop::AnchorVAlign));
    a.y = twips(rtf::prop::AnchorY);
    a.behind = f.boolProperty(rtf::prop::AnchorBehind);
    if (f.hasProperty(rtf::prop::AnchorCrop))
        a.crop = f.property(rtf::prop::AnchorCrop).toRectF();
    a.distLeft = twips(rtf::prop::AnchorDistLeft);
    a.distTop = twips(rtf::prop::AnchorDistTop);
    a.distRight = twips(rtf::prop::AnchorDistRight);
    a.distBottom = twips(rtf::prop::AnchorDistBottom);
    a.wrap = rtf::Wrap(intProperty(f, rtf::prop::AnchorWrap));
    a.wrapSide = rtf::WrapSide(intProperty(f, rtf::prop::AnchorWrapSide));
    return a;
}

// Picks a band across and a band down to align against, places the object in each, then pushes the
// result back onto the paper.
QRectF anchorRect(const Anchor& a, const Page& page, const Flow& flow, qreal paragraphTop,
                  QSizeF size)
{
    const qreal width = size.width(), height = size.height();
    QRectF across = a.href == rtf::HRef::Page ? QRectF(QPointF(0, 0), page.paper) : page.body;
    // In the body's own text, anything not placed against the page aligns within the flow's left
    // and width, not the whole body. Other stories keep the body's full width.
    if (flow.story == Story::Body && a.href != rtf::HRef::Page)
        across = QRectF(flow.left, across.top(), flow.width, across.height());
    qreal x = across.left();
    // Even pages are left-hand ones, so their inside edge is the right one.
    const bool even = page.number % 2 == 0;
    switch (a.halign) {
    case rtf::HAlign::Offset:
        x = across.left() + a.x;
        break;
    case rtf::HAlign::Left:
        break;
    case rtf::HAlign::Centre:
        x = across.left() + (across.width() - width) / 2;
        break;
    case rtf::HAlign::Right:
        x = across.right() - width;
        break;
    case rtf::HAlign::Inside:
        x = even ? across.right() - width : across.left();
        break;
    case rtf::HAlign::Outside:
        x = even ? across.left() : across.right() - width;
        break;
    }
    QRectF down = a.vref == rtf::VRef::Page ? QRectF(QPointF(0, 0), page.paper) : page.body;
    // The band has no height, so the alignments turn around the paragraph's top itself. With that
    // top at 300 and an object 100 high, Top gives 300, Centre 250 and Bottom 200.
    if (a.vref == rtf::VRef::Paragraph || a.vref == rtf::VRef::Line)
        down = QRectF(down.left(), paragraphTop, down.width(), 0);
    qreal y = down.top();
    switch (a.valign) {
    case rtf::VAlign::Offset:
        y = down.top() + a.y;
        break;
    case rtf::VAlign::Top:
    case rtf::VAlign::Inside:
    case rtf::VAlign::InLine:
        break;
    case rtf::VAlign::Centre:
        y = down.top() + (down.height() - height) / 2;
        break;
    case rtf::VAlign::Bottom:
    case rtf::VAlign::Outside:
        y = down.bottom() - height;
        break;
    }
    // An object that would reach past the paper's edge is kept on the paper, moved in whole.
    x = std::max<qreal>(0, std::min(x, page.paper.width() - width));
    // The outer max wins for an object taller than the paper. On paper 1000 high, an object of 300
    // at 800 moves to 700; one of 1200 starts at 0 and overhangs the foot.
    y = std::max<qreal>(0, std::min(y, page.paper.height() - height));
    return QRectF(x, y, width, height);
}

// Items of one layer are painted in list order, so this must be added before the object's content
// or it would cover it.
void anchorFill(const Anchor& a, const QRectF& rect, Ink& ink)
{
    if (!a.fill)
        return;
    Item fill;
    fill.kind = Item::Kind::Fill;
    fill.rect = rect;
    fill.brush = *a.fill;
    ink.items.push_back(fill);
}

void anchorLine(const Anchor& a, const QRectF& rect, Ink& ink)
{
    if (a.lineWidth <= 0)
        return;
    const qreal lineWidth = a.lineWidth;
    QPen pen(a.line);
    pen.setWidthF(lineWidth);
    pen.setJoinStyle(Qt::MiterJoin);
    // A pen paints half its width to each side of its path, so the path moves in by that half to
    // stay within the box. A 4 pixel line on a box from 0 to 100 runs at 2 and 98.
    const QRectF edge = rect.adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
    const QLineF sides[] = {{edge.topLeft(), edge.topRight()},
                            {edge.topRight(), edge.bottomRight()},
                            {edge.bottomRight(), edge.bottomLeft()},
                            {edge.bottomLeft(), edge.topLeft()}};
    for (const QLineF& side : sides) {
        Item stroke;
        stroke.kind = Item::Kind::Stroke;
        stroke.segment = side;
        stroke.pen = pen;
        ink.items.push_back(stroke);
    }
}

QRectF pictureSource(const Anchor& a, const QSize& picture)
{
    QRectF source(QPointF(0, 0), QSizeF(picture));
    if (a.crop) {
        const QRectF crop = *a.crop;
        const qreal w = source.width(), h = source.height();
        // The crop's width and height hold the fractions cut from the right and bottom edges, not
        // a size. For a 400 by 200 picture and a crop of (0.1, 0.2, 0.25, 0.5), the source runs
        // from (40, 40) to (300, 100).
        source = QRectF(QPointF(w * crop.left(), h * crop.top()),
                        QPointF(w * (1 - crop.width()), h * (1 - crop.height())));
    }
    return source;
}

// The text's distance is built into the rectangle, so the tests below need no margins of their
// own.
Obstacle obstacleOf(const Anchor& a, const QRectF& rect)
{
    Obstacle obstacle;
    obstacle.rect = rect.adjusted(-a.distLeft, -a.distTop, a.distRight, a.distBottom);
    obstacle.wrap = a.wrap;
    obstacle.side = a.wrapSide;
    return obstacle;
}

// Starts with the whole width and lets each object cut what the ones before it left. For a line
// from 0 to 500 with narrowest 50, an object from 200 to 300 leaves 0–200 and 300–500; a second
// from 320 to 480 leaves slivers of 20 on either side, so only 0–200 remains. The result may be
// empty.
std::vector<std::pair<qreal, qreal>> strips(const std::vector<Obstacle>* obstacles, qreal x,
                                            qreal width, qreal top, qreal height, qreal narrowest)
{
    std::vector<std::pair<qreal, qreal>> free{{x, x + width}};
    if (!obstacles)
        return free;
    for (const Obstacle& o : *obstacles) {
        if (o.wrap != rtf::Wrap::Around && o.wrap != rtf::Wrap::Tight)
            continue;
        // Edges that merely touch don't count: a line may start exactly where an object ends.
        if (o.rect.bottom() <= top || o.rect.top() >= top + height)
            continue;
        std::vector<std::pair<qreal, qreal>> next;
        for (const auto& [a, b] : free) {
            if (o.rect.right() <= a || o.rect.left() >= b) {
                next.emplace_back(a, b);
                continue;
            }
            // An object over the strip's end gives a part of negative width: strip 100–400 and
            // object 50–200 give a left part of -50, which the width test drops while `narrowest`
            // is above 0.
            std::pair<qreal, qreal> leftPart{a, std::min(b, o.rect.left())};
            std::pair<qreal, qreal> rightPart{std::max(a, o.rect.right()), b};
            const qreal leftWidth = leftPart.second - leftPart.first;
            const qreal rightWidth = rightPart.second - rightPart.first;
            bool useLeft = leftWidth >= narrowest, useRight = rightWidth >= narrowest;
            if (o.side == rtf::WrapSide::Left)
                useRight = false;
            else if (o.side == rtf::WrapSide::Right)
                useLeft = false;
            else if (o.side == rtf::WrapSide::Largest) {
                // A tie goes to the left. The second line relies on useLeft being settled by the
                // first, so at most one part is kept.
                useLeft = useLeft && leftWidth >= rightWidth;
                useRight = useRight && !useLeft;
            }
            if (useLeft)
                next.push_back(leftPart);
            if (useRight)
                next.push_back(rightPart);
        }
        free = std::move(next);
    }
    return free;
}

namespace {

// The lowest bottom of the objects at that height that `takes`, or top where there are none.
template<typename Takes>
qreal lowestBottom(const std::vector<Obstacle>* obstacles, qreal top, qreal height, Takes takes)
{
    // Starting from top means the result is never above it. Only objects at the asked height
    // count: for a line at 100, 20 high, objects at 90–150 and 140–200 give 150, and the second is
    // met only by asking again from there.
    qreal below = top;
    if (obstacles)
        for (const Obstacle& o : *obstacles)
            if (takes(o) && o.rect.bottom() > top && o.rect.top() < top + height)
                below = std::max(below, o.rect.bottom());
    return below;
}

} // namespace

// Counts objects wrapped around as well, whatever strips they leave free.
qreal skipBelow(const std::vector<Obstacle>* obstacles, qreal top, qreal height)
{
    return lowestBottom(obstacles, top, height, [](const Obstacle& o) {
        return o.wrap != rtf::Wrap::None && o.wrap != rtf::Wrap::Through;
    });
}

qreal topBottomBelow(const std::vector<Obstacle>* obstacles, qreal top, qreal height)
{
    return lowestBottom(obstacles, top, height,
                        [](const Obstacle& o) { return o.wrap == rtf::Wrap::TopBottom; });
}

// Unlike topBottomBelow, an object must also overlap the box sideways; touching its edge is not
// enough.
qreal clearBelow(const std::vector<Obstacle>* obstacles, qreal left, qreal right, qreal top,
                 qreal height)
{
    return lowestBottom(obstacles, top, height, [left, right](const Obstacle& o) {
        return o.wrap == rtf::Wrap::TopBottom && o.rect.right() > left && o.rect.left() < right;
    });
}

bool meetsObstacle(const std::vector<Obstacle>* obstacles, qreal top, qreal height)
{
    return skipBelow(obstacles, top, height) > top;
}

// Takes the nearest bottom where skipBelow takes the lowest: of objects ending at 150 and 180, it
// gives 150, since a strip may open there. With none beside the line it gives the line's own foot,
// so a line of some height still moves down.
qreal nextObstacleEnd(const std::vector<Obstacle>* obstacles, qreal top, qreal height)
{
    qreal next = unlimited;
    if (obstacles)
        for (const Obstacle& o : *obstacles)
            if ((o.wrap == rtf::Wrap::Around || o.wrap == rtf::Wrap::Tight) &&
                o.rect.bottom() > top && o.rect.top() < top + height)
                next = std::min(next, o.rect.bottom());
    return next < unlimited ? next : top + height;
}

} // namespace page
