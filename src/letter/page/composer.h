#pragma once

// The page layer: turns a letter (the reader's one text document with its sections) into printed
// pages, each with its paper, its body area and every line, frame and picture at its place, as a
// word processor lays the letter out. Composing and painting are apart, so that where things land
// can be asked of a composition without painting it, and a composition can be painted on any
// device of the resolution it was composed for.
//
// Positions are in the device's pixels from the paper's top left corner; Composition::mm() and
// twips() convert.

#include "model.h"

#include <QRectF>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextOption>

#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

class QPainter;
class QPaintDevice;
class QTextLayout;

namespace rtf {
struct Letter;
}

namespace page {

class Composition;

// What is composed: the letter model's document (body, anchored objects and stories, see
// model.h), its sections and whether left and right pages differ.
struct Letter {
    const QTextDocument* document = nullptr;
    std::vector<rtf::Section> sections; // empty: one section with the letter's default page
    bool facingPages = false;
    bool mirrorMargins = false; // left and right margins swap on left (even) pages

    // The letter as read, or its document with the reader's sections and page options: a
    // letter without sections gets one of the page given.
    static Letter of(const rtf::Letter& read);
    static Letter of(const QTextDocument& document, std::vector<rtf::Section> sections,
                     const rtf::PageSetup& page, bool facingPages, bool mirrorMargins);
};

enum class Story { Body, Header, Footer, Object };

struct Line {
    QString text; // the line as printed, page fields worked out
    QRectF rect;  // the line's box: its left edge, its width, top and height
    qreal baseline = 0;
    Story story = Story::Body;
    int block = -1; // the number of the paragraph it is a line of
    qreal fit = -1; // how much of its box must stand above the body's foot; < 0: all of it
};

struct Object {
    rtf::AnchorKind kind = rtf::AnchorKind::Frame;
    QRectF rect;               // its outer box, line and inner margins included
    Story story = Story::Body; // where it is anchored
    bool behind = false;
};

struct Page {
    QSizeF paper; // width and height as the page lies, landscape included
    bool landscape = false;
    QRectF body;   // the area the body text runs in
    QRectF header; // where the header stands; empty when the page has none
    QRectF footer;
    int section = 0;
    int number = 1;       // the page number it prints (PAGE)
    int sectionPages = 1; // pages of its section (SECTIONPAGES)
    std::vector<Line> lines;
    std::vector<Object> objects;
};

// A line of the letter's own text as composed, for a view that shows the letter through the
// letter's own document: which of its characters the line holds and where it stands. A header's
// or footer's lines are those of the first page that shows it.
struct PlacedLine {
    int block = 0;  // the block's number in the letter's document
    int start = 0;  // the line's first character, counted from the block's start
    int length = 0; // its characters
    int page = 0;
    QPointF position; // the line's top left corner on its page
    float width = 0;  // the width it was set in, which its alignment fills
    float ascent = 0; // its baseline, below position
    float height = 0;
    Story story = Story::Body;
    // Whether paint() leaves the line to the view (the letter's own text); a header's or
    // footer's lines it paints itself on every page, each with its own page numbers.
    bool own = true;
};

// For a view of the letter rather than its printout.
struct ForView {
    // The first pageLimit pages alone (all of them for 0), to show the letter's opening before
    // the rest is composed.
    int pageLimit = 0;
    // The view draws the body's own lines itself (Composition::paint with ownLine): the
    // composition keeps no layouts or texts of them, only where they stand, and page fields in
    // the body keep the letter's own results, in the room the numbers their pages print take
    // (those of headers and footers are worked out).
    bool ownLines = false;
    // After an edit: the view's composition of the letter before it, and the letter's first
    // position the edit changed. The pages before the one that holds it are taken over as they
    // are, and composing takes up again at that page's start (for a view that draws its own
    // lines, of a letter whose page fields all have results). The largest int: nothing changed,
    // composing goes on past the pages of a composition of the first pages alone.
    const Composition* previous = nullptr;
    int changedFrom = 0;
    // Where what the edits changed ends, in the letter's count now: from there on the letter is
    // the previous composition's, moved by the characters added or removed. A page that begins
    // there as it began before, in the same state of the flow, begins the previous pages that
    // followed it: they are taken over, renumbered, and composing ends. The largest int: not
    // known, the rest is composed.
    int changedTo = std::numeric_limits<int>::max();
    // Whether the previous pages taken over so may reach past pageLimit: for a view that shows
    // them already, which would otherwise lose them to an edit before them.
    bool keepRest = false;
    // Going on with nothing changed: a copy of the whole letter as it stands (LetterCopy) to
    // compose on, where the previous composition keeps none, instead of copying it now.
    std::shared_ptr<QTextDocument> copy = nullptr;
};

// A copy of a letter's document as QTextDocument::clone makes it, made in pieces: a view that
// composes the rest of a long letter in steps makes the copy they compose on in steps too, and
// holds the event loop for no step as long as copying the whole letter.
class LetterCopy {
public:
    explicit LetterCopy(const QTextDocument& letter);
    // Copies the next pieces of the letter, about `characters` of them; whether it is whole now.
    bool copyMore(int characters);
    // The whole copy, once copyMore said so; the letter must not have changed since the copy began.
    std::shared_ptr<QTextDocument> take() { return std::move(copy_); }

private:
    const QTextDocument& letter_;
    std::shared_ptr<QTextDocument> copy_;
    std::vector<int> cuts_; // where each piece begins, outside any frame; the letter's end last
    size_t next_ = 0;       // the piece to copy next
};
class Composition {
public:
    ~Composition();
    Composition(const Composition&) = delete;
    Composition& operator=(const Composition&) = delete;

    const std::vector<Page>& pages() const { return pages_; }
    qreal resolution() const { return dpi_; }
    qreal mm(qreal pixels) const { return pixels / dpi_ * 25.4; }
    qreal twips(qreal pixels) const { return pixels / dpi_ * 1440.0; }
    qreal pixelsFromMm(qreal mm) const { return mm / 25.4 * dpi_; }

    // Paints the page with the paper's top left corner at the painter's origin, in the device
    // pixels the letter was composed in.
    void paint(QPainter& painter, int page) const;
    // Paints the page as above, but for each line of the letter's own text calls ownLine instead,
    // in its place among what is painted, with the painter as it would have drawn the line.
    void paint(QPainter& painter, int page,
               const std::function<void(const PlacedLine&)>& ownLine) const;

    // The lines of the letter's own text, page by page.
    const std::vector<PlacedLine>& placedLines() const;
    // Whether the composition stopped at its page limit, before the letter's end.
    bool partial() const { return partial_; }
    // The pages it laid out itself, whole or in part; the others it took over from the
    // composition before an edit (ForView::previous).
    int pagesComposed() const { return composed_; }
    // Whether it stopped at its page limit keeping the copy of the whole letter it was composed
    // on, for the composition that goes on from it (ForView::previous) to compose on.
    bool keepsLetterCopy() const;

    struct Private;

private:
    friend std::unique_ptr<Composition> compose(const Letter& letter, QPaintDevice& device,
                                                const ForView& view);
    Composition();
    std::vector<Page> pages_;
    bool partial_ = false;
    int composed_ = 0;
    qreal dpi_ = 96;
    std::unique_ptr<Private> d_;
};

// Lays the letter out for the device: the device gives the resolution and the fonts' metrics.
// The letter's document is not changed; the composition works on copies of its own.
std::unique_ptr<Composition> compose(const Letter& letter, QPaintDevice& device);
std::unique_ptr<Composition> compose(const Letter& letter, QPaintDevice& device,
                                     const ForView& view);

// The sheet a section asks for, in twips, with the page's defaults filled in where the file sets
// nothing: a file that sets no page value gets A4 with our business-letter margins; one that sets
// some gets the format's defaults for the rest.
rtf::PageSetup effectivePage(const rtf::PageSetup& page);

// How the page layer sets the block's lines: its alignment, tab stops and breaking.
QTextOption optionFor(const QTextBlock& block, const QTextDocument& document);

// Qt breaks a line at word boundaries first, and anywhere only where the line's first word does
// not fit in it; that first try measures the whole word, so each line of a word as long as its
// paragraph costs all the rest of the word. Where a line stands inside a word that runs on past
// it, breaking it anywhere at once gives the line Qt ends with; it is as high as all the word Qt
// measured, so it is taken only where the rest of the word has no font the line has not.
class LongWords {
public:
    explicit LongWords(const QTextBlock& block) : block_(block) { }
    // Lays the line out by `lay`, breaking anywhere where it starts inside a word of at least
    // `ahead` more characters that goes on for `rest` more past the line so laid out (else laid
    // out by `lay` as it is). The block's text is `text`; lines are asked for in their order.
    template<typename Lay>
    void lay(QTextLayout& layout, const QTextLine& line, const QString& text, int ahead, int rest,
             const Lay& lay)
    {
        const int from = line.textStart();
        if (ahead > 0 && wordEnd(text, from, ahead) >= 0) {
            const QTextOption own = layout.textOption();
            QTextOption anywhere = own;
            anywhere.setWrapMode(QTextOption::WrapAnywhere);
            layout.setTextOption(anywhere);
            lay();
            layout.setTextOption(own);
            const int end = from + line.textLength();
            if (end + rest <= wordEnd(text, from, 0) &&
                fontsAmong(from, end, wordEnd(text, from, 0)))
                return;
        }
        lay();
    }

private:
    // Where the word from `from` on ends, at a space or the paragraph's end after at least `least`
    // letters of one alphabet that joins them into words (Latin, Greek, Cyrillic); -1 for none.
    int wordEnd(const QString& text, int from, int least);
    // Whether the characters [end, wordEnd) have only character formats of [from, end).
    bool fontsAmong(int from, int end, int wordEnd);

    QTextBlock block_;
    struct Fragment {
        int start, end; // in the block
        int format;
    };
    std::vector<Fragment> fragments_;
    size_t next_ = 0; // the first fragment that may hold the line asked for
    std::vector<int> own_;
    bool started_ = false;
    // The last run of letters found: a run from anywhere inside it ends where it does. Its
    // formats, each with the end of its last fragment in the run, once asked for.
    int runFrom_ = -1, runEnd_ = -1;
    bool runFormatsKnown_ = false;
    std::vector<std::pair<int, int>> runFormats_;
};

// Adds a header or footer story to the document: a frame after the body holding a copy of the
// story's text, its pictures included. For stories kept in documents of their own.
void appendStory(QTextDocument& document, const QTextDocument& story, rtf::StoryKind kind,
                 rtf::StoryVariant variant = rtf::StoryVariant::Default, int section = 0);

// A copy of the document that holds only the stretch from start of length characters of the body,
// with the document's stories (headers and footers) kept.
std::unique_ptr<QTextDocument> selectionOnly(const QTextDocument& document, int start, int length);

} // namespace page
