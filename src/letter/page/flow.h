#pragma once

// What the parts of the page layer hand each other: where lines go (a flow), the device's units
// and the caps that keep a hostile letter's layout bounded. Private to the page layer.

#include "ink.h"

#include <limits>
#include <vector>

namespace page {

constexpr qreal unlimited = std::numeric_limits<qreal>::max() / 4;

// Bounds on the retries of a layout step, so that no letter, however it sets its objects and
// rows, keeps a step going for ever. Each is far beyond what any real letter needs.
constexpr int maxLineAttempts = 200;  // placing one line: strips tried and page breaks
constexpr int maxObstacleSkips = 100; // moving a line down past objects that leave no room
constexpr int maxRowParts = 1000;     // pages one table row is split over
constexpr int maxFieldRounds = 3;     // composing again until the body's page numbers stay

// Device pixels from the letter's units, for a device of `dpi`.
struct Units {
    qreal dpi = 96;
    qreal fromTwips(qreal twips) const { return twips * dpi / 1440.0; }
    qreal fromQt(qreal pixels) const { return pixels * dpi / 96.0; }
};

// Where lines go: a column of the body on the current page, or the inside of a header, frame or
// table cell, which never breaks.
struct Flow {
    bool paged = false;
    int page = 0;   // the page being filled (paged), or the page the story belongs to
    int column = 0; // the body's column on that page the lines go into
    qreal left = 0; // the column's left edge and width
    qreal width = 0;
    qreal bottom = unlimited;
    qreal y = 0;       // where the next line goes
    bool fresh = true; // nothing placed on this page (or in this box) yet
    Story story = Story::Body;
    Ink* ink = nullptr;
    const std::vector<Obstacle>* obstacles = nullptr;
    bool obstructs = false; // its objects keep the page's body text clear (a header's, a footer's)
    // A table cell's: its own objects, which keep its own text clear (and nothing else's).
    std::vector<Obstacle>* own = nullptr;
};

// A flow of its own, for a header's or footer's copy or an object's content: from `at` down,
// `width` wide, its lines into `ink`.
inline Flow ownFlow(Story story, int page, QPointF at, qreal width, Ink& ink)
{
    Flow flow;
    flow.story = story;
    flow.page = page;
    flow.left = at.x();
    flow.y = at.y();
    flow.width = width;
    flow.ink = &ink;
    return flow;
}

} // namespace page
