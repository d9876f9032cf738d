#pragma once

// Anchored objects on a page: a frame's or shape's properties read once, where it stands, what it
// paints around its content, and the run-around of the body's lines past it. Private to the page
// layer.

#include "flow.h"

#include <QColor>
#include <QTextFrameFormat>

#include <optional>
#include <utility>
#include <vector>

namespace page {

// An anchored frame's or shape's properties, in the device's pixels.
struct Anchor {
    rtf::AnchorKind kind = rtf::AnchorKind::Frame;
    qreal padLeft = 0, padTop = 0, padRight = 0, padBottom = 0; // from its edge to its content
    qreal lineWidth = 0;                                        // 0: no line around it
    QColor line;
    std::optional<QColor> fill;
    int heightSpec = 0; // twips: > 0 at least, < 0 exactly, 0 as its content needs
    qreal width = 0;    // 0: as its content needs
    rtf::HRef href = rtf::HRef::Margin;
    rtf::HAlign halign = rtf::HAlign::Offset;
    qreal x = 0;
    rtf::VRef vref = rtf::VRef::Paragraph;
    rtf::VAlign valign = rtf::VAlign::Offset;
    qreal y = 0;
    bool behind = false;
    std::optional<QRectF> crop; // the picture's cropped edges, as fractions of it
    qreal distLeft = 0, distTop = 0, distRight = 0, distBottom = 0; // the text's distance
    rtf::Wrap wrap = rtf::Wrap::Around;
    rtf::WrapSide wrapSide = rtf::WrapSide::Both;
};

bool isAnchored(const QTextFrame* frame);
Anchor anchorOf(const QTextFrameFormat& format, const Units& units);

// Where the object of that size stands: against the page, the margins or its paragraph (the one
// whose top is paragraphTop), on the page the flow fills.
QRectF anchorRect(const Anchor& anchor, const Page& page, const Flow& flow, qreal paragraphTop,
                  QSizeF size);

// What the object paints besides its content: its shading first, its line around it last.
void anchorFill(const Anchor& anchor, const QRectF& rect, Ink& ink);
void anchorLine(const Anchor& anchor, const QRectF& rect, Ink& ink);

// The part of the picture the object shows.
QRectF pictureSource(const Anchor& anchor, const QSize& picture);

Obstacle obstacleOf(const Anchor& anchor, const QRectF& rect);

// The strips of the line's width that the objects leave free for text, left to right; a strip
// narrower than `narrowest` takes no text.
std::vector<std::pair<qreal, qreal>> strips(const std::vector<Obstacle>* obstacles, qreal x,
                                            qreal width, qreal top, qreal height, qreal narrowest);

// The lowest bottom of the objects that take the whole width at that height (wrapped top and
// bottom), or of the objects that leave no strip wide enough: where a line that meets them goes.
qreal skipBelow(const std::vector<Obstacle>* obstacles, qreal top, qreal height);

// The lowest bottom of the objects wrapped top and bottom at that height: they take the line's
// whole width. `top` where there are none.
qreal topBottomBelow(const std::vector<Obstacle>* obstacles, qreal top, qreal height);

// The lowest bottom of the objects wrapped top and bottom that meet the box from left to right at
// that height: where a table's row that would stand beside or under them begins. `top` where
// there are none. A table stands beside an object wrapped around, as the word processor sets it.
qreal clearBelow(const std::vector<Obstacle>* obstacles, qreal left, qreal right, qreal top,
                 qreal height);

// Whether any object that keeps the text off stands at that height.
bool meetsObstacle(const std::vector<Obstacle>* obstacles, qreal top, qreal height);

// The first bottom, below top, of the objects beside a line at top: where the line's strips
// change, for a line that none of them could take.
qreal nextObstacleEnd(const std::vector<Obstacle>* obstacles, qreal top, qreal height);

} // namespace page
