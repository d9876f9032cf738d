#pragma once

// A paragraph's lines: broken as word processors break them, each as high as its fonts make it,
// set into the strips a flow's objects leave free, with their leaders, borders and shading.
// Private to the page layer.

#include "flow.h"

#include <QTextBlock>

#include <functional>
#include <unordered_map>
#include <utility>
#include <vector>

class QPaintDevice;

namespace page {

// Where Qt's line breaking differs from the word processors', a copy of the letter is changed so
// that Qt breaks as they do. What was put in, so that positions in the copy can be told in the
// letter's own count.
class WordBreaks {
public:
    // Changes the document's paragraphs that start before `limit`.
    void apply(QTextDocument& document, int limit);
    // The position in the letter of a position in the changed copy.
    int letterPosition(int position) const;

private:
    std::vector<int> added_; // where a character was put in, ascending
};

// A block of our copy as its lines are placed: its text, taken once for all its lines, and
// where the zero-width spaces WordBreaks put in stand in it, so that a line's position can be
// told in the letter's own count. A paragraph of many thousand lines would otherwise cost its
// whole length on every line.
class BlockText {
public:
    const QString& of(const QTextBlock& block);
    // The letter's own characters before `position` of the block last asked for.
    int lettersBefore(int position) const;
    // The block's fragments from the one that holds `position` on. Lines ask in their order, so
    // the search goes on from where the line before left it.
    QTextBlock::iterator fragmentsFrom(const QTextBlock& block, int position);

private:
    QTextBlock block_;
    bool valid_ = false;
    QString text_;
    std::vector<int> spaces_;
    QTextBlock::iterator fragment_;
    bool fragmentValid_ = false;
    int fragmentFrom_ = 0;
};

// A line of the letter's own text as the view sees it: in the letter's count of characters.
PlacedLine placedLine(BlockText& text, const QTextBlock& block, const QTextLine& line, int number);

// What a paragraph's lines looked like once placed, for the page-breaking rules.
struct Placed {
    std::vector<int> linePages;
};

// Sets the paragraphs of one document at a time into flows. The layouts it makes are kept in the
// composition (the lines paint from them); the pages the letter's own lines land on are noted
// there for the page numbers in the body.
class LineSetter {
public:
    // Called where a paged flow's line finds no room: the flow goes on in the next column or page.
    using Break = std::function<void(Flow&)>;

    LineSetter(QPaintDevice& device, Units units, Composition::Private& store,
               const WordBreaks& breaks, bool forView)
        : device_(device), units_(units), store_(store), breaks_(breaks), forView_(forView)
    {
    }
    // The document whose paragraphs are set from now on; `letter` where it is the letter's own
    // copy rather than a story's.
    void setDocument(QTextDocument* document, bool letter)
    {
        doc_ = document;
        letter_ = letter;
        fontBoxes_.clear();
    }
    QTextDocument* document() const { return doc_; }

    // Sets the block's lines from the flow's height on, breaking the flow where a line does not
    // fit (and before the line breakAtLine); the flow's height ends below its last line.
    Placed place(const QTextBlock& block, Flow& flow, const Break& breakFlow, int breakAtLine = -1);

    // Space before and after as the paragraph's margins hold them.
    qreal spaceBefore(const QTextBlock& block) const;
    qreal spaceAfter(const QTextBlock& block) const;

private:
    struct LineBox {
        qreal height = 0;
        qreal baseline = 0; // from the line's top
        qreal fit = -1;     // how much of it must stand inside the body; < 0: all of it
    };
    // `above`: the line stands below another line of its paragraph on the same page.
    LineBox lineBox(const QTextBlock& block, const QTextLine& line, BlockText& text,
                    bool above) const;
    qreal breakSpaces(const QTextBlock& block, const QTextLine& line) const;
    void decorate(const QTextBlock& block, const Flow& flow, qreal top, qreal bottom, Ink& ink);
    void leaders(const QTextBlock& block, const QTextLine& line, QPointF offset, Ink& ink);

    QPaintDevice& device_;
    Units units_;
    Composition::Private& store_;
    const WordBreaks& breaks_;
    bool forView_ = false; // the view draws the body's lines: no layouts kept for them
    QTextDocument* doc_ = nullptr;
    bool letter_ = false;
    // The ascent and descent each character format's font gives a line, by the format's number in
    // the document of the paragraphs last set, once known: a letter has few formats but may change
    // them on every letter, and working one out costs more than laying out a short paragraph.
    // (A story's paragraphs are measured while the letter's document is set.)
    mutable std::unordered_map<int, std::pair<qreal, qreal>> fontBoxes_;
    mutable const QTextDocument* fontBoxesOf_ = nullptr;
};

} // namespace page
