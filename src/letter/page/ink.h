#pragma once

// What a composed page paints, in the order it is painted, and the few measures the composer
// shares with the painter. Private to the page layer.

#include "composer.h"

#include <QBrush>
#include <QGlyphRun>
#include <QImage>
#include <QLineF>
#include <QPen>
#include <QTextLayout>

#include <map>
#include <memory>
#include <vector>

namespace page {

struct Item {
    enum class Kind { Text, Fill, Stroke, Picture, Glyphs, Run } kind = Kind::Text;
    // Objects behind the text are painted first, then the text and its decorations, then the
    // objects in front of it.
    int layer = 1;
    const QTextLayout* layout = nullptr; // Text: the line `line` of it, drawn at `offset`
    int line = 0;
    QPointF offset;
    QRectF rect;    // Fill, Picture: where; Text: where the line may ink (a frame's clip), or empty
    QBrush brush;   // Fill
    QLineF segment; // Stroke
    QPen pen;       // Stroke
    QImage image;   // Picture
    QRectF source;  // Picture: the part of the image shown
    QString text;   // Glyphs: drawn in font with its baseline starting at offset
    QFont font;

    // A line drawn word by word (a justified line before a manual break): its Text item is not
    // drawn itself, and each Run item draws glyphs of it in pen's colour from offset.
    bool pieces = false;
    QGlyphRun run;
    // Text: the line has characters past the Latin letters, which an installed face may lack.
    bool beyondLatin = false;
    // Text: the line holds nothing that inks (manual line breaks alone) and is not drawn.
    bool blank = false;
    // Text, Run: the placed line (Composition::placedLines()) it draws; -1 for none.
    int placed = -1;
};

struct Ink {
    std::vector<Item> items;
    std::vector<Line> lines;
    std::vector<Object> objects;
    // The body's lines composed for a view that draws them itself (ForView::ownLines): no items,
    // only where they stand; painted after the text items. Once composed they are
    // Composition::placedLines() from ownPlaced on.
    std::vector<PlacedLine> own;
    int ownPlaced = 0;
    int ownCount = 0;
    // Items put in before all the others (a paragraph's shading) rather than after them.
    int fronts = 0;

    void translate(const QPointF& by);
    void append(Ink&& other);
};

// An anchored object the body text keeps clear of, in the page's pixels.
struct Obstacle {
    QRectF rect; // with the object's distances
    rtf::Wrap wrap = rtf::Wrap::Around;
    rtf::WrapSide side = rtf::WrapSide::Both;
};

// Where composing can take up again on a page: at the first paragraph of the letter's own top
// level that is set on it, with nothing carried over to it (no objects waiting for their
// paragraph, no paragraphs kept with it). block < 0: none such on the page.
struct Resume {
    int block = -1;    // its number in the letter's document
    int position = -1; // where it begins, in the letter's count of characters
    int column = 0;
    qreal y = 0; // where its space before begins
    bool fresh = true;
    bool afterFrame = false;
    bool breakPending = false;
    size_t items = 0, objects = 0, own = 0, obstacles = 0; // what the page held then
    int serial = 0; // when it was noted: a flow set back to before then drops it
};

// What a page held before its header and footer were added: the letter's own part of it.
struct BodyInk {
    size_t items = 0, objects = 0;
};

struct StepCopy;

struct Composition::Private {
    std::shared_ptr<QTextDocument> document; // the letter, on the device
    // Of a view's composition of its first pages alone: its copy of the whole letter, handed on
    // to the composition that goes on from it with nothing changed, so that a letter composed in
    // steps is copied once and not at every step.
    std::shared_ptr<StepCopy> stepCopy;
    std::vector<std::unique_ptr<QTextDocument>>
        stories; // story copies with their fields worked out
    std::vector<std::unique_ptr<QTextLayout>> layouts;
    std::vector<Ink> ink; // per page
    // Where each line of the letter's own text landed: from its first character's position in
    // the document, its end and its page. For the page numbers in the body, known only once it
    // is composed.
    std::map<int, std::pair<int, int>> linePages;
    // Which document's block each layout lays out, and the letter's first block of each header's
    // or footer's copy, for the placed lines.
    std::map<const QTextLayout*, std::pair<const QTextDocument*, int>> layoutBlocks;
    std::map<const QTextDocument*, int> storyBlocks;
    std::vector<PlacedLine> placed;
    // Per page, for a view's composition to be taken up again after an edit.
    std::vector<Resume> resume;
    std::vector<std::vector<Obstacle>> obstacles;
    // Objects placed against the page or its margins that reach above the paragraph they are
    // anchored to, each with its page: the text before that paragraph on the page keeps clear of
    // them too, once the page is laid out again knowing them.
    std::vector<std::pair<int, Obstacle>> ahead;
    std::vector<bool> firstOfSection;
    std::vector<BodyInk> body;
    // The letter's characters and blocks when it was composed, to find its positions again in
    // the letter after an edit.
    int letterLength = 0, letterBlocks = 0;

    // The page the character at that position of the letter's own text landed on; -1 where none
    // of its lines holds it (the stories, which are composed from copies).
    int pageOf(int position) const
    {
        auto it = linePages.upper_bound(position);
        if (it == linePages.begin())
            return -1;
        --it;
        return position < it->second.first ? it->second.second : -1;
    }
};

} // namespace page
