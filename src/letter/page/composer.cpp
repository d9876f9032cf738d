// Composing: the letter's text flowed into pages line by line, with our own lines (QTextLayout per
// paragraph) so that their heights, breaks and widths are a word processor's and not those of Qt's
// screen layout.
#include "composer.h"

#include "ink.h"
#include "metrics.h"
#include "pictureobjects.h"
#include "stories.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QPixmap>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <utility>

namespace page {
namespace {

// A4 with the margins of a business letter: 25 mm left for filing and 20 mm right as the letter
// standard asks; 20 mm top and bottom. For letters that name no page at all.
constexpr int a4Width = 11906;
constexpr int a4Height = 16838;
constexpr int ourLeft = 1417;  // 25 mm
constexpr int ourRight = 1134; // 20 mm
constexpr int ourTop = 1134;
constexpr int ourBottom = 1134;
// What the letter format takes for each page value a file leaves out once it sets any.
constexpr int formatWidth = 12240;
constexpr int formatHeight = 15840;
constexpr int formatSide = 1800;
constexpr int formatTopBottom = 1440;
constexpr int formatHeaderY = 720;
// The distance word processors put between tab stops when the letter names none: half an inch.
constexpr qreal defaultTabPixels = 48.0; // at 96 dpi
// Qt's own default tab distance, which means the document did not set one.
constexpr qreal qtDefaultTab = 80.0;
// Narrower than this, a strip beside an object takes no text.
constexpr int narrowestStripTwips = 720;

constexpr qreal unlimited = std::numeric_limits<qreal>::max() / 4;

int intProperty(const QTextFormat& format, int id, int fallback = 0)
{
    return format.hasProperty(id) ? format.intProperty(id) : fallback;
}

bool isAnchored(const QTextFrame* frame)
{
    return frame->frameFormat().hasProperty(rtf::prop::AnchorKind);
}

bool isStory(const QTextFrame* frame)
{
    return frame->frameFormat().hasProperty(rtf::prop::StoryKind);
}

// An anchored object the body text keeps clear of, in the page's pixels.
struct Obstacle {
    QRectF rect; // with the object's distances
    rtf::Wrap wrap = rtf::Wrap::Around;
    rtf::WrapSide side = rtf::WrapSide::Both;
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
    qreal lastBottomSpace = 0; // the space after the paragraph placed last
    QTextBlock lastBlock;
    bool obstructs = false; // its objects keep the page's body text clear (a header's, a footer's)
};

// A flow of its own, for a header's or footer's copy or an object's content: from `at` down,
// `width` wide, its lines into `ink`.
Flow ownFlow(Story story, int page, QPointF at, qreal width, Ink& ink)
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

// What a paragraph's lines looked like once placed, for the page-breaking rules.
struct Placed {
    std::vector<int> linePages;
};

struct LineBox {
    qreal height = 0;
    qreal baseline = 0; // from the line's top
    qreal fit = -1;     // how much of it must stand inside the body; < 0: all of it
};

// Takes out of a cell's ink what stands from cut (a line's top) down: the lines that go on on the
// next page when a row is split.
Ink cutInk(Ink& ink, qreal cut)
{
    Ink rest;
    if (cut >= unlimited)
        return rest;
    const auto below = [cut](const Item& item) {
        switch (item.kind) {
        case Item::Kind::Text:
        case Item::Kind::Run: {
            const QTextLine line = item.layout->lineAt(item.line);
            return item.offset.y() + line.y() + line.ascent() > cut + 0.01;
        }
        case Item::Kind::Glyphs:
            return item.offset.y() > cut + 0.01;
        case Item::Kind::Stroke:
            return std::min(item.segment.y1(), item.segment.y2()) >= cut - 0.01;
        default:
            return item.rect.top() >= cut - 0.01;
        }
    };
    std::vector<Item> kept;
    for (Item& item : ink.items)
        (below(item) ? rest.items : kept).push_back(std::move(item));
    ink.items = std::move(kept);
    const auto split = [cut](auto& all, auto& moved) {
        std::remove_reference_t<decltype(all)> stay;
        for (auto& each : all)
            (each.rect.top() >= cut - 0.01 ? moved : stay).push_back(each);
        all = std::move(stay);
    };
    split(ink.lines, rest.lines);
    split(ink.objects, rest.objects);
    return rest;
}

constexpr QChar zeroWidthSpace(0x200b);

// A block of our copy as its lines are placed: its text, taken once for all its lines, and
// where our own zero-width spaces (breakLikeWordProcessors) stand in it, so that a line's
// position can be told in the letter's own count. A paragraph of many thousand lines would
// otherwise cost its whole length on every line.
class BlockText {
public:
    const QString& of(const QTextBlock& block)
    {
        if (!valid_ || block != block_) {
            block_ = block;
            valid_ = true;
            fragmentValid_ = false;
            text_ = block.text();
            spaces_.clear();
            for (qsizetype i = text_.indexOf(zeroWidthSpace); i >= 0;
                 i = text_.indexOf(zeroWidthSpace, i + 1))
                spaces_.push_back(int(i));
        }
        return text_;
    }
    // The letter's own characters before `position` of the block last asked for.
    int lettersBefore(int position) const
    {
        position = std::clamp(position, 0, int(text_.size()));
        return position -
               int(std::lower_bound(spaces_.begin(), spaces_.end(), position) - spaces_.begin());
    }
    // The block's fragments from the one that holds `position` on. Lines ask in their order, so
    // the search goes on from where the line before left it.
    QTextBlock::iterator fragmentsFrom(const QTextBlock& block, int position)
    {
        of(block);
        if (!fragmentValid_ || position < fragmentFrom_) {
            fragment_ = block.begin();
            fragmentValid_ = true;
        }
        fragmentFrom_ = position;
        for (; !fragment_.atEnd(); ++fragment_) {
            const QTextFragment f = fragment_.fragment();
            if (f.position() - block.position() + f.length() > position)
                break;
        }
        return fragment_;
    }

private:
    QTextBlock block_;
    bool valid_ = false;
    QString text_;
    std::vector<int> spaces_;
    QTextBlock::iterator fragment_;
    bool fragmentValid_ = false;
    int fragmentFrom_ = 0;
};

PlacedLine placedLine(BlockText& text, const QTextBlock& block, const QTextLine& line, int number)
{
    text.of(block);
    PlacedLine placed;
    placed.block = number;
    placed.start = text.lettersBefore(line.textStart());
    placed.length = text.lettersBefore(line.textStart() + line.textLength()) - placed.start;
    placed.position = line.position();
    placed.width = line.width();
    placed.ascent = line.ascent();
    placed.height = line.height();
    return placed;
}

class Composer {
public:
    Composer(const Letter& letter, QPaintDevice& device, std::vector<Page>& pages, qreal& dpi,
             Composition::Private& d, int pageLimit = 0, bool forView = false)
        : letter_(letter), device_(device), pages_(pages), outDpi_(dpi), d_(d),
          pageLimit_(pageLimit), forView_(forView)
    {
    }
    void run();
    // Whether the letter goes on past what was composed.
    bool stopped() const { return stopped_ || openingEnd_; }

private:
    struct Checkpoint {
        size_t pages = 0;
        int page = 0;
        int column = 0;
        size_t items = 0, lines = 0, objects = 0, obstacles = 0, own = 0;
        qreal y = 0;
        bool fresh = true;
        qreal lastBottomSpace = 0;
        QTextBlock lastBlock;
    };

    qreal fromTwips(qreal twips) const { return twips * dpi_ / 1440.0; }
    qreal fromQt(qreal pixels) const { return pixels * dpi_ / 96.0; }
    void breakLikeWordProcessors();
    int letterPosition(int position) const;

    // Pages.
    void openPage(int section, bool firstOfSection);
    void breakPage(Flow& flow, bool wholePage = false); // wholePage: not just to the next column
    void enterPage(Flow& flow, int page, int column = 0);
    Checkpoint save(const Flow& flow) const;
    void restore(Flow& flow, const Checkpoint& point);
    const QTextFrame* storyFor(int section, rtf::StoryKind kind, rtf::StoryVariant variant) const;
    rtf::StoryVariant variantFor(int section, bool firstOfSection, int number) const;
    qreal storyHeight(const QTextFrame* story, qreal width, int page);
    void storyObstacles(const QTextFrame* story, const QRectF& area, int page);
    void finishStories();
    void collectPlacedLines();
    int reach() const;
    void dropWhatTheViewDraws();

    // Text.
    void flowFrame(QTextFrame::iterator begin, QTextFrame::iterator end, Flow& flow);
    void flowStory(QTextDocument& story, Flow& flow);
    Placed placeBlock(const QTextBlock& block, Flow& flow, int breakAtLine = -1);
    int placeBlockPaged(const QTextBlock& block, Flow& flow,
                        const std::vector<QTextFrame*>& objects, qreal spaceAbove);
    qreal spaceBefore(const QTextBlock& block, const Flow& flow) const;
    qreal spaceAfter(const QTextBlock& block) const;
    LineBox lineBox(const QTextBlock& block, const QTextLine& line, BlockText& text) const;
    qreal breakSpaces(const QTextBlock& block, const QTextLine& line) const;
    std::vector<std::pair<qreal, qreal>> strips(const Flow& flow, qreal x, qreal width, qreal top,
                                                qreal height) const;
    void decorate(const QTextBlock& block, const Flow& flow, qreal top, qreal bottom, Ink& ink);
    void leaders(const QTextBlock& block, const QTextLine& line, QPointF offset, Ink& ink);

    // Objects and tables.
    void placeObject(QTextFrame* frame, Flow& flow, qreal paragraphTop);
    QSizeF objectContent(QTextFrame* frame, qreal width, Ink* ink, QPointF at, int page);
    void placeTable(QTextTable* table, Flow& flow);

    const Letter& letter_;
    QPaintDevice& device_;
    std::vector<Page>& pages_;
    qreal& outDpi_;
    Composition::Private& d_;
    qreal dpi_ = 96;
    QTextDocument* doc_ = nullptr;
    std::vector<rtf::Section> sections_;
    std::vector<std::vector<Obstacle>> obstacles_;
    std::vector<bool> firstOfSection_;
    // Stories by section, kind and variant.
    std::map<std::tuple<int, int, int>, const QTextFrame*> stories_;
    int sectionIndex_ = 0;
    std::vector<QTextFrame*> pendingObjects_;
    bool breakPending_ = false;
    std::vector<int> addedBreaks_; // where breakLikeWordProcessors() put a character, ascending
    int pageLimit_ = 0;            // 0: no limit
    bool stopped_ = false;         // a page past the limit was opened: the flow ends
    bool bodyDone_ = false;        // what comes after the body (objects, stories) flows whole
    // Of a composition limited to its first pages, our copy may hold only the letter's opening:
    // where its body ends (moved along as characters are put in), and where each story's first
    // block stands in the letter.
    std::optional<QTextCursor> openingEnd_;
    std::map<const QTextFrame*, int> storyLetterBlocks_;
    bool forView_ = false; // the view draws the body's lines: no layouts kept for them
};

// Where Qt's line breaking differs from the word processors', our copy of the letter is changed so
// that Qt breaks as they do: a line may break after a backslash that stands before a letter (paths,
// program code), and an opening bracket before a space stays with the word after it and a closing
// bracket after a space with the word before it, as the Unicode rules have it. The first adds a
// zero-width space, recorded so that positions can be told in the letter's own count; the others
// put a space that does not break in place of the space.
void Composer::breakLikeWordProcessors()
{
    static const QString opening = QStringLiteral("([{");
    static const QString closing = QStringLiteral(")]}");
    std::vector<int> after;
    const int limit = reach();
    for (QTextBlock block = doc_->begin(); block.isValid() && block.position() < limit;
         block = block.next()) {
        const QString text = block.text();
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            if (text[i] == u'\\' && text[i + 1].isLetter())
                after.push_back(block.position() + int(i) + 1);
            else if (text[i] == u' ' &&
                     (closing.contains(text[i + 1]) || (i > 0 && opening.contains(text[i - 1])))) {
                QTextCursor cursor(doc_);
                cursor.setPosition(block.position() + int(i) + 1);
                const QTextCharFormat format = cursor.charFormat();
                cursor.setPosition(block.position() + int(i), QTextCursor::KeepAnchor);
                cursor.insertText(QString(QChar::Nbsp), format);
            }
        }
    }
    QTextCursor cursor(doc_);
    for (auto it = after.rbegin(); it != after.rend(); ++it) {
        cursor.setPosition(*it);
        cursor.insertText(QString(zeroWidthSpace));
    }
    addedBreaks_.clear();
    for (size_t k = 0; k < after.size(); ++k)
        addedBreaks_.push_back(after[k] + int(k));
}

// The position in the letter handed in of a position in our copy of it.
// The first pages alone take no more than their share of the letter (more characters than any
// page holds): a long letter's rest is left to the whole composition.
int Composer::reach() const
{
    constexpr int charactersPerPage = 40000;
    return pageLimit_ > 0 && pageLimit_ < std::numeric_limits<int>::max() / charactersPerPage
               ? pageLimit_ * charactersPerPage
               : std::numeric_limits<int>::max();
}

int Composer::letterPosition(int position) const
{
    return position - int(std::lower_bound(addedBreaks_.begin(), addedBreaks_.end(), position) -
                          addedBreaks_.begin());
}


LineBox Composer::lineBox(const QTextBlock& block, const QTextLine& line, BlockText& text) const
{
    const QFont base = doc_->defaultFont();
    const int from = line.textStart();
    const int to = from + line.textLength();
    qreal ascent = 0, descent = 0;
    const auto take = [&](const QFont& font) {
        const FontMetrics m = fontMetrics(font);
        const qreal em = emPixels(font, dpi_);
        ascent = std::max(ascent, m.ascent * em);
        descent = std::max(descent, m.descent * em);
    };
    bool any = false;
    for (auto it = text.fragmentsFrom(block, from); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const int start = fragment.position() - block.position();
        const int end = start + fragment.length();
        if (start >= to)
            break;
        if (end <= from)
            continue;
        const QTextCharFormat format = fragment.charFormat();
        if (format.isImageFormat()) {
            const QTextImageFormat image = format.toImageFormat();
            ascent = std::max(ascent, image.height() > 0 ? fromQt(image.height()) : line.ascent());
            continue;
        }
        take(format.font().resolve(base));
        any = true;
    }
    if (!any) // an empty line is as high as its paragraph mark
        take(block.charFormat().font().resolve(base));
    const qreal natural = ascent + descent;
    const QTextBlockFormat format = block.blockFormat();
    const qreal value = format.lineHeight();
    switch (format.lineHeightType()) {
    case QTextBlockFormat::ProportionalHeight: {
        const qreal height = natural * value / 100.0;
        // More than single spacing adds room below the text; less takes it from above. The room
        // below may hang past the foot of the body: a line fits where its text does.
        if (value >= 100)
            return {height, ascent, natural};
        return {height, height * 0.8};
    }
    case QTextBlockFormat::FixedHeight: {
        // An exact height puts the baseline at four fifths of it, whatever the font.
        const qreal height = fromQt(value);
        return {height, height * 0.8};
    }
    case QTextBlockFormat::MinimumHeight: {
        const qreal height = std::max(natural, fromQt(value));
        return {height, ascent + height - natural};
    }
    case QTextBlockFormat::LineDistanceHeight:
        return {natural + fromQt(value), ascent};
    default:
        return {natural, ascent};
    }
}

// Space before and after as the paragraph's margins hold them: the reader has already worked
// automatic and contextual spacing into them. Word processors add the one paragraph's space after
// and the next one's before, where Qt takes the larger.
qreal Composer::spaceBefore(const QTextBlock& block, const Flow&) const
{
    return fromQt(block.blockFormat().topMargin());
}

qreal Composer::spaceAfter(const QTextBlock& block) const
{
    return fromQt(block.blockFormat().bottomMargin());
}

// The strips of the line's width that the page's objects leave free for text, left to right.
std::vector<std::pair<qreal, qreal>> Composer::strips(const Flow& flow, qreal x, qreal width,
                                                      qreal top, qreal height) const
{
    std::vector<std::pair<qreal, qreal>> free{{x, x + width}};
    if (!flow.obstacles)
        return free;
    const qreal narrowest = fromTwips(narrowestStripTwips);
    for (const Obstacle& o : *flow.obstacles) {
        if (o.wrap != rtf::Wrap::Around && o.wrap != rtf::Wrap::Tight)
            continue;
        if (o.rect.bottom() <= top || o.rect.top() >= top + height)
            continue;
        std::vector<std::pair<qreal, qreal>> next;
        for (const auto& [a, b] : free) {
            if (o.rect.right() <= a || o.rect.left() >= b) {
                next.emplace_back(a, b);
                continue;
            }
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

// The lowest bottom of the objects that take the whole width at that height (wrapped top and
// bottom), or of the objects that leave no strip wide enough: where a line that meets them goes.
qreal skipBelow(const std::vector<Obstacle>* obstacles, qreal top, qreal height)
{
    qreal below = top;
    if (!obstacles)
        return below;
    for (const Obstacle& o : *obstacles) {
        if (o.wrap == rtf::Wrap::None || o.wrap == rtf::Wrap::Through)
            continue;
        if (o.rect.bottom() <= top || o.rect.top() >= top + height)
            continue;
        below = std::max(below, o.rect.bottom());
    }
    return below;
}

// Whether the line ends inside a word: Qt's wrapping splits a word that does not fit anywhere.
bool splitsWord(const QString& text, const QTextLine& line)
{
    const int end = line.textStart() + line.textLength();
    if (line.textLength() <= 0 || end >= text.size())
        return false;
    const QChar before = text.at(end - 1), after = text.at(end);
    const auto breaks = [](QChar c) {
        return c.isSpace() || c == u'-' || c == QChar(0x00ad) || c == QChar(0x200b) ||
               c == QChar::LineSeparator || c == u'/';
    };
    return !breaks(before) && !breaks(after);
}

// The first bottom, below top, of the objects beside a line at top: where the line's strips
// change, for a line that none of them could take.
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

// Where a line that ends in a manual line break has the break, and where the spaces before it
// begin; none for a line that ends otherwise.
struct ManualBreak {
    int spaces; // the first of the spaces before the break, or the break where there are none
    int at;
};

std::optional<ManualBreak> manualBreak(const QString& text, const QTextLine& line)
{
    const int end = line.textStart() + line.textLength() - 1;
    if (end < 0 || end >= text.size() || text[end] != QChar::LineSeparator)
        return std::nullopt;
    int first = end;
    while (first > line.textStart() && text[first - 1] == u' ')
        --first;
    return ManualBreak{first, end};
}

// Calls `f(fragment, from, to)` for each of the block's fragments that holds characters of
// [from, to), with that part of the range, in block positions.
template<typename F> void forEachFragmentIn(const QTextBlock& block, int from, int to, F&& f)
{
    for (auto it = block.begin(); from < to && !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const int start = fragment.position() - block.position();
        const int first = std::max(start, from);
        const int last = std::min(start + fragment.length(), to);
        if (first < last)
            f(fragment, first, last);
    }
}

// Spaces before a manual line break keep their width, as the word processor counts them, where
// Qt leaves them out of the line's alignment: a right-aligned line that ends in them stands that
// much further left, a centred one half as much. How far to move the line left.
qreal Composer::breakSpaces(const QTextBlock& block, const QTextLine& line) const
{
    const Qt::Alignment align = block.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
    const bool right = align == Qt::AlignRight || align == Qt::AlignTrailing;
    if (!right && align != Qt::AlignHCenter)
        return 0;
    const std::optional<ManualBreak> manual = manualBreak(block.text(), line);
    if (!manual)
        return 0;
    // Qt's own measures of the line stop before them, so they are measured in their fonts.
    qreal width = 0;
    forEachFragmentIn(
        block, manual->spaces, manual->at, [&](const QTextFragment& fragment, int from, int to) {
            const QFont font = fragment.charFormat().font().resolve(doc_->defaultFont());
            width += QFontMetricsF(font, &device_).horizontalAdvance(QString(to - from, u' '));
        });
    return right ? width : width / 2;
}

// A justified paragraph's line that ends in a manual line break is justified too, as the word
// processor does, where Qt leaves it ragged: its words are drawn one by one, each moved right by
// its share of the room left at the line's end, so every space between them is as much wider.
void pushLine(const QTextBlock& block, const QTextLine& line, const Item& item, Ink& ink)
{
    ink.items.push_back(item);
    if ((block.blockFormat().alignment() & Qt::AlignHorizontal_Mask) != Qt::AlignJustify)
        return;
    const QString text = block.text();
    const std::optional<ManualBreak> manual = manualBreak(text, line);
    if (!manual)
        return;
    const int last = manual->spaces;
    int spaces = 0;
    for (int i = line.textStart(); i < last; ++i)
        spaces += text[i] == u' ' ? 1 : 0;
    const qreal room = line.width() - line.naturalTextWidth();
    if (spaces == 0 || room <= 0)
        return;
    const qreal each = room / spaces;
    ink.items.back().pieces = true;
    int before = 0; // spaces before the word
    for (int i = line.textStart(); i < last;) {
        if (text[i] == u' ') {
            ++before;
            ++i;
            continue;
        }
        int j = i;
        while (j < last && text[j] != u' ')
            ++j;
        // Each of the word's formats in its colour.
        forEachFragmentIn(block, i, j, [&](const QTextFragment& fragment, int from, int to) {
            const QTextCharFormat format = fragment.charFormat();
            const QBrush colour = format.foreground();
            for (const QGlyphRun& run : line.glyphRuns(from, to - from)) {
                Item piece;
                piece.kind = Item::Kind::Run;
                piece.layer = item.layer;
                piece.offset = item.offset + QPointF(before * each, 0);
                piece.rect = item.rect;
                piece.layout = item.layout; // the line it is a piece of
                piece.line = item.line;
                piece.run = run;
                piece.pen = QPen(colour.style() == Qt::NoBrush ? QBrush(Qt::black) : colour, 0);
                ink.items.push_back(piece);
            }
        });
        i = j;
    }
}

Placed Composer::placeBlock(const QTextBlock& block, Flow& flow, int breakAtLine)
{
    Placed placed;
    const QTextBlockFormat format = block.blockFormat();
    const qreal leftIndent = fromQt(format.leftMargin());
    const qreal rightIndent = fromQt(format.rightMargin());
    const qreal firstIndent = fromQt(format.textIndent());

    auto owned = std::make_unique<QTextLayout>(block);
    QTextLayout* layout = owned.get();
    d_.layouts.push_back(std::move(owned));
    d_.layoutBlocks[layout] = {doc_, block.blockNumber()};
    // The body's own lines, for a view that draws them itself, keep no layout past this.
    const bool viewLines =
        forView_ && flow.paged && flow.story == Story::Body && doc_ == d_.document.get();
    layout->setTextOption(optionFor(block, *doc_));
    layout->setCacheEnabled(true);
    layout->beginLayout();
    BlockText text;

    // Lines at one height beside an object: the strips left at that height, and the tallest line.
    std::vector<std::pair<qreal, qreal>> row;
    size_t rowNext = 0;
    qreal rowHeight = 0;
    qreal estimate = 0;
    const qreal top = flow.y;
    int index = 0;
    QTextLine line;
    while ((line = layout->createLine()).isValid()) {
        const qreal indent = index == 0 ? firstIndent : 0;
        bool broke = false;
        for (int attempt = 0; attempt < 200; ++attempt) {
            // Worked out anew after a break: the next column stands elsewhere.
            const qreal x = flow.left + leftIndent + indent;
            const qreal width = std::max<qreal>(1, flow.width - leftIndent - rightIndent - indent);
            if (rowNext >= row.size()) {
                // A new row of strips at the current height.
                flow.y += rowHeight;
                rowHeight = 0;
                rowNext = 0;
                row.clear();
                const qreal probe = estimate > 0 ? estimate : fromQt(12);
                for (int tries = 0; tries < 100; ++tries) {
                    row = strips(flow, x, width, flow.y, probe);
                    if (!row.empty())
                        break;
                    const qreal below = skipBelow(flow.obstacles, flow.y, probe);
                    if (below <= flow.y)
                        break;
                    flow.y = below;
                }
                if (row.empty())
                    row = {{x, x + width}};
                else {
                    // Objects wrapped top and bottom take the line's whole width.
                    const qreal below = [&] {
                        qreal b = flow.y;
                        if (flow.obstacles)
                            for (const Obstacle& o : *flow.obstacles)
                                if (o.wrap == rtf::Wrap::TopBottom && o.rect.bottom() > flow.y &&
                                    o.rect.top() < flow.y + probe)
                                    b = std::max(b, o.rect.bottom());
                        return b;
                    }();
                    if (below > flow.y) {
                        flow.y = below;
                        continue;
                    }
                }
            }
            const auto [a, b] = row[rowNext];
            line.setLineWidth(std::max<qreal>(1, b - a));
            // Only a word longer than the whole line is split; one that does not fit in a strip
            // beside an object goes on in the next strip, or below the object, whole.
            if (b - a < width - 0.5 && splitsWord(text.of(block), line)) {
                ++rowNext;
                if (rowNext >= row.size() && rowHeight <= 0)
                    flow.y = nextObstacleEnd(flow.obstacles, flow.y,
                                             estimate > 0 ? estimate : fromQt(12));
                continue;
            }
            const LineBox box = lineBox(block, line, text);
            const bool overflows =
                flow.y + (box.fit >= 0 ? box.fit : box.height) > flow.bottom + 0.01;
            if (flow.paged && !broke && ((overflows && !flow.fresh) || index == breakAtLine)) {
                breakPage(flow);
                broke = true;
                row.clear();
                rowNext = 0;
                rowHeight = 0;
                continue;
            }
            estimate = box.height;
            line.setPosition(QPointF(a - flow.left - breakSpaces(block, line),
                                     flow.y + box.baseline - line.ascent()));
            Item item;
            item.kind = Item::Kind::Text;
            item.layout = layout;
            item.line = index;
            item.offset = QPointF(flow.left, 0);
            if (viewLines) {
                PlacedLine own = placedLine(text, block, line, block.blockNumber());
                own.position += item.offset;
                own.page = flow.page;
                flow.ink->own.push_back(own);
            } else
                pushLine(block, line, item, *flow.ink);
            Line shown;
            if (!viewLines) {
                shown.text = text.of(block).mid(line.textStart(), line.textLength());
                shown.text.replace(QChar::LineSeparator, u' ');
                shown.text.remove(zeroWidthSpace);
            }
            shown.rect = QRectF(a, flow.y, b - a, box.height);
            shown.baseline = flow.y + box.baseline;
            shown.story = flow.story;
            flow.ink->lines.push_back(shown);
            placed.linePages.push_back(flow.page);
            if (doc_ == d_.document.get() && !forView_)
                d_.linePages[letterPosition(block.position() + line.textStart())] = {
                    letterPosition(block.position() +
                                   std::max(1, line.textStart() + line.textLength())),
                    flow.page};
            leaders(block, line, QPointF(flow.left, 0), *flow.ink);
            rowHeight = std::max(rowHeight, box.height);
            ++rowNext;
            flow.fresh = false;
            break;
        }
        ++index;
    }
    layout->endLayout();
    if (viewLines) {
        d_.layoutBlocks.erase(layout);
        const auto it = std::find_if(d_.layouts.rbegin(), d_.layouts.rend(),
                                     [layout](const auto& own) { return own.get() == layout; });
        if (it != d_.layouts.rend())
            d_.layouts.erase(std::next(it).base());
    }
    flow.y += rowHeight;
    decorate(block, flow, top, flow.y, *flow.ink);
    return placed;
}

// The leaders the block's tab stops ask for, filling the room each tab takes on the line.
void Composer::leaders(const QTextBlock& block, const QTextLine& line, QPointF offset, Ink& ink)
{
    const QTextBlockFormat format = block.blockFormat();
    const QList<int> kinds = format.property(rtf::prop::TabLeaders).value<QList<int>>();
    if (kinds.isEmpty())
        return;
    const QList<QTextOption::Tab> stops = format.tabPositions();
    const QString text = block.text();
    const int end = line.textStart() + line.textLength();
    const qreal scale = dpi_ / 96.0;
    for (int i = line.textStart(); i < end && i < text.size(); ++i) {
        if (text[i] != u'\t')
            continue;
        const qreal from = line.cursorToX(i);
        const qreal to = line.cursorToX(i + 1);
        if (to - from < 1)
            continue;
        // The stop the tab goes to: the first beyond where it starts, counted from the line's start.
        int stop = -1;
        for (int s = 0; s < stops.size(); ++s)
            if (stops[s].position * scale > from - line.x() + 0.5) {
                stop = s;
                break;
            }
        if (stop < 0 || stop >= kinds.size())
            continue;
        const auto kind = rtf::TabLeader(kinds[stop]);
        if (kind == rtf::TabLeader::None)
            continue;
        QTextCursor probe(doc_);
        probe.setPosition(block.position() + i + 1);
        const QFont font(probe.charFormat().font().resolve(doc_->defaultFont()), &device_);
        const qreal baseline = line.y() + line.ascent();
        if (kind == rtf::TabLeader::Underline || kind == rtf::TabLeader::Thick) {
            Item stroke;
            stroke.kind = Item::Kind::Stroke;
            const QFontMetricsF metrics(font, &device_);
            const qreal y = baseline + metrics.underlinePos();
            stroke.segment = QLineF(from, y, to, y);
            stroke.segment.translate(offset);
            stroke.pen =
                QPen(Qt::black, metrics.lineWidth() * (kind == rtf::TabLeader::Thick ? 2 : 1));
            stroke.pen.setCapStyle(Qt::FlatCap);
            ink.items.push_back(stroke);
            continue;
        }
        const QChar glyph = kind == rtf::TabLeader::Dots      ? u'.'
                            : kind == rtf::TabLeader::Hyphens ? u'-'
                            : kind == rtf::TabLeader::Equals  ? u'='
                                                              : QChar(0x00b7);
        const QFontMetricsF metrics(font, &device_);
        const qreal advance = metrics.horizontalAdvance(glyph);
        if (advance <= 0)
            continue;
        // Leaders keep a small gap at both ends, as word processors draw them, and stand on a
        // grid of their own width so that the leaders of lines one below the other line up.
        const qreal start = std::ceil((from + advance / 2) / advance) * advance;
        const int count = int((to - advance / 2 - start) / advance);
        if (count <= 0)
            continue;
        Item glyphs;
        glyphs.kind = Item::Kind::Glyphs;
        glyphs.text = QString(count, glyph);
        glyphs.font = font;
        glyphs.offset = QPointF(start, baseline) + offset;
        ink.items.push_back(glyphs);
    }
}

// Paragraph borders and shading around the paragraph's lines on the page it ends on.
void Composer::decorate(const QTextBlock& block, const Flow& flow, qreal top, qreal bottom,
                        Ink& ink)
{
    const QTextBlockFormat format = block.blockFormat();
    const qreal left = flow.left + fromQt(format.leftMargin());
    const qreal right = flow.left + flow.width - fromQt(format.rightMargin());
    if (top >= bottom)
        top = flow.y - 1;
    const QRectF area(QPointF(left, top), QPointF(right, bottom));
    if (format.background().style() != Qt::NoBrush) {
        Item fill;
        fill.kind = Item::Kind::Fill;
        fill.layer = 0;
        fill.rect = area;
        fill.brush = format.background();
        ink.items.insert(ink.items.begin(), fill);
    }
    const int sides[] = {rtf::prop::BorderTop, rtf::prop::BorderLeft, rtf::prop::BorderBottom,
                         rtf::prop::BorderRight};
    for (int side : sides) {
        const QList<int> border = format.property(side).value<QList<int>>();
        if (border.size() < 3 || border[0] == int(rtf::BorderStyle::None))
            continue;
        const qreal space = border.size() > 3 ? fromTwips(border[3]) : 0;
        const QRectF box = area.adjusted(-space, -space, space, space);
        QLineF segment;
        if (side == rtf::prop::BorderTop)
            segment = QLineF(box.topLeft(), box.topRight());
        else if (side == rtf::prop::BorderBottom)
            segment = QLineF(box.bottomLeft(), box.bottomRight());
        else if (side == rtf::prop::BorderLeft)
            segment = QLineF(box.topLeft(), box.bottomLeft());
        else
            segment = QLineF(box.topRight(), box.bottomRight());
        Item stroke;
        stroke.kind = Item::Kind::Stroke;
        stroke.segment = segment;
        QPen pen(QColor::fromRgb(QRgb(border[2] | 0xff000000u)));
        pen.setWidthF(std::max<qreal>(fromTwips(std::max(border[1], 1)), 1));
        const auto style = rtf::BorderStyle(border[0]);
        if (style == rtf::BorderStyle::Dotted)
            pen.setStyle(Qt::DotLine);
        else if (style == rtf::BorderStyle::Dashed)
            pen.setStyle(Qt::DashLine);
        else if (style == rtf::BorderStyle::Thick)
            pen.setWidthF(pen.widthF() * 2);
        pen.setCapStyle(Qt::FlatCap);
        stroke.pen = pen;
        ink.items.push_back(stroke);
    }
}

Composer::Checkpoint Composer::save(const Flow& flow) const
{
    Checkpoint point;
    point.pages = pages_.size();
    point.page = flow.page;
    point.column = flow.column;
    point.items = d_.ink[flow.page].items.size();
    point.lines = d_.ink[flow.page].lines.size();
    point.objects = d_.ink[flow.page].objects.size();
    point.own = d_.ink[flow.page].own.size();
    point.obstacles = obstacles_[flow.page].size();
    point.y = flow.y;
    point.fresh = flow.fresh;
    point.lastBottomSpace = flow.lastBottomSpace;
    point.lastBlock = flow.lastBlock;
    return point;
}

void Composer::restore(Flow& flow, const Checkpoint& point)
{
    pages_.resize(point.pages);
    d_.ink.resize(point.pages);
    obstacles_.resize(point.pages);
    firstOfSection_.resize(point.pages);
    Ink& ink = d_.ink[point.page];
    ink.items.resize(point.items);
    ink.lines.resize(point.lines);
    ink.objects.resize(point.objects);
    ink.own.resize(point.own);
    obstacles_[point.page].resize(point.obstacles);
    enterPage(flow, point.page, point.column);
    flow.y = point.y;
    flow.fresh = point.fresh;
    flow.lastBottomSpace = point.lastBottomSpace;
    flow.lastBlock = point.lastBlock;
}

int Composer::placeBlockPaged(const QTextBlock& block, Flow& flow,
                              const std::vector<QTextFrame*>& objects, qreal spaceAbove)
{
    const QTextBlockFormat format = block.blockFormat();
    const bool widows = format.boolProperty(rtf::prop::WidowControl);
    const bool together = format.boolProperty(rtf::prop::KeepTogether);
    const Checkpoint start = save(flow);
    // The objects anchored at the paragraph stand where it begins, its space before included
    // (where it begins a page, that space is where the page's body begins): a paragraph that goes
    // to the next page takes them along.
    const qreal startY = flow.y;
    const auto place = [&](int breakAtLine = -1) {
        const bool inPlace = flow.page == start.page && qFuzzyCompare(flow.y, startY);
        const qreal paragraphTop = inPlace ? flow.y - spaceAbove : flow.y;
        for (QTextFrame* object : objects)
            placeObject(object, flow, paragraphTop);
        return placeBlock(block, flow, breakAtLine);
    };
    const auto linesOn = [](const Placed& p, int page) {
        return int(std::count(p.linePages.begin(), p.linePages.end(), page));
    };

    Placed placed = place();
    if (!objects.empty() && !placed.linePages.empty() && placed.linePages.front() != start.page) {
        // Not one line found room where the paragraph began: it begins on the next page, and so
        // do its objects.
        restore(flow, start);
        breakPage(flow);
        placed = place();
    }
    const int count = int(placed.linePages.size());
    if (count < 2 || placed.linePages.front() == placed.linePages.back())
        return count ? placed.linePages.front() : flow.page;
    const int first = placed.linePages.front();
    const int last = placed.linePages.back();
    const bool movable = !start.fresh;
    const qreal pageHeight = pages_[first].body.height();
    const bool fitsOnAPage = [&] {
        qreal height = 0;
        for (size_t i = start.lines; i < d_.ink[first].lines.size(); ++i)
            if (d_.ink[first].lines[i].story != Story::Object) // the anchored objects' own text
                height += d_.ink[first].lines[i].rect.height();
        for (int p = first + 1; p <= last; ++p)
            for (const Line& l : d_.ink[p].lines)
                height += l.rect.height();
        return height <= pageHeight;
    }();
    if (together && movable && fitsOnAPage) {
        restore(flow, start);
        breakPage(flow);
        return place().linePages.front();
    }
    if (!widows)
        return first;
    if (linesOn(placed, first) == 1 && movable) {
        // A paragraph's first line is not left alone at the foot of a page.
        restore(flow, start);
        breakPage(flow);
        return place().linePages.front();
    }
    if (linesOn(placed, last) == 1 && count >= 3) {
        // Nor its last line alone at the head of the next: the line before goes with it, unless
        // that would leave one line behind, when the whole paragraph goes.
        const int before = linesOn(placed, placed.linePages[count - 2]);
        restore(flow, start);
        if (before >= 3 || placed.linePages[count - 2] != first)
            return place(count - 2).linePages.front();
        if (movable)
            breakPage(flow);
        return place().linePages.front();
    }
    return first;
}

void Composer::enterPage(Flow& flow, int page, int column)
{
    const Page& p = pages_[page];
    flow.page = page;
    // The section's columns share the body's width, the space between them apart.
    const rtf::Section& section = sections_[std::clamp(p.section, 0, int(sections_.size()) - 1)];
    const int columns = std::max(1, section.columns);
    const qreal space = columns > 1 ? fromTwips(section.columnSpace) : 0;
    const qreal width = std::max<qreal>(1, (p.body.width() - space * (columns - 1)) / columns);
    flow.column = std::clamp(column, 0, columns - 1);
    flow.left = p.body.left() + flow.column * (width + space);
    flow.width = columns > 1 ? width : p.body.width();
    // Columns of their own widths stand one after the other, each with its space after it.
    const auto& own = section.columnWidths;
    if (columns > 1 && int(own.size()) == columns &&
        std::all_of(own.begin(), own.end(), [](const auto& c) { return c.first > 0; })) {
        qreal left = p.body.left();
        for (int c = 0; c < flow.column; ++c)
            left += fromTwips(own[size_t(c)].first + own[size_t(c)].second);
        flow.left = left;
        flow.width = fromTwips(own[size_t(flow.column)].first);
    }
    flow.bottom = p.body.bottom();
    flow.y = p.body.top();
    flow.ink = &d_.ink[page];
    flow.obstacles = &obstacles_[page];
    flow.fresh = true;
}

void Composer::breakPage(Flow& flow, bool wholePage)
{
    // Lines that find no room go on in the page's next column, if there is one.
    const Page& p = pages_[flow.page];
    const int columns =
        std::max(1, sections_[std::clamp(p.section, 0, int(sections_.size()) - 1)].columns);
    if (!wholePage && flow.column + 1 < columns) {
        enterPage(flow, flow.page, flow.column + 1);
        flow.lastBottomSpace = 0;
        return;
    }
    if (flow.page + 1 >= int(pages_.size()))
        openPage(pages_[flow.page].section, false);
    enterPage(flow, flow.page + 1);
    flow.lastBottomSpace = 0;
}

const QTextFrame* Composer::storyFor(int section, rtf::StoryKind kind,
                                     rtf::StoryVariant variant) const
{
    // A section without stories of its own of this kind takes the section's before it.
    for (int s = section; s >= 0; --s) {
        bool any = false;
        for (int v = 0; v <= 3; ++v)
            any = any || stories_.count({s, int(kind), v});
        if (!any)
            continue;
        auto it = stories_.find({s, int(kind), int(variant)});
        if (it != stories_.end())
            return it->second;
        if (variant == rtf::StoryVariant::First)
            return nullptr; // a title page without its own header has none
        it = stories_.find({s, int(kind), int(rtf::StoryVariant::Default)});
        if (it != stories_.end())
            return it->second;
        if (variant == rtf::StoryVariant::Default || variant == rtf::StoryVariant::Left) {
            it = stories_.find({s, int(kind), int(rtf::StoryVariant::Right)});
            return it != stories_.end() ? it->second : nullptr;
        }
        return nullptr;
    }
    return nullptr;
}

rtf::StoryVariant Composer::variantFor(int section, bool firstOfSection, int number) const
{
    if (firstOfSection && sections_[section].titlePage)
        return rtf::StoryVariant::First;
    if (letter_.facingPages)
        return number % 2 == 0 ? rtf::StoryVariant::Left : rtf::StoryVariant::Right;
    return rtf::StoryVariant::Default;
}

qreal Composer::storyHeight(const QTextFrame* story, qreal width, int page)
{
    if (!story)
        return 0;
    std::unique_ptr<QTextDocument> copy = storyDocument(*doc_, *story);
    copy->setPageSize(QSizeF(0, 0));
    copy->documentLayout()->setPaintDevice(&device_);
    rtf::installPictureHandlers(*copy);
    Ink scratch;
    Flow flow = ownFlow(Story::Header, page, QPointF(), width, scratch);
    std::vector<QTextFrame*> outer;
    outer.swap(pendingObjects_);
    flowFrame(copy->rootFrame()->begin(), copy->rootFrame()->end(), flow);
    pendingObjects_.swap(outer);           // its objects take no room of its own
    d_.stories.push_back(std::move(copy)); // its layouts point into it
    return flow.y;
}

// Lays a header's or footer's own copy out into flow, its anchored objects placed after its
// text; what the body had pending waits meanwhile.
void Composer::flowStory(QTextDocument& story, Flow& flow)
{
    std::vector<QTextFrame*> outer;
    outer.swap(pendingObjects_);
    QTextDocument* saved = doc_;
    doc_ = &story;
    flowFrame(story.rootFrame()->begin(), story.rootFrame()->end(), flow);
    std::vector<QTextFrame*> objects;
    objects.swap(pendingObjects_);
    for (QTextFrame* object : objects)
        placeObject(object, flow, flow.y);
    doc_ = saved;
    pendingObjects_.swap(outer);
}

// The objects anchored in a header or footer, where they reach into the body, keep its text clear
// of them as the body's own objects do: a letterhead's logo pushes the text down or aside.
void Composer::storyObstacles(const QTextFrame* story, const QRectF& area, int page)
{
    if (!story)
        return;
    std::unique_ptr<QTextDocument> copy = storyDocument(*doc_, *story);
    copy->setPageSize(QSizeF(0, 0));
    copy->documentLayout()->setPaintDevice(&device_);
    rtf::installPictureHandlers(*copy);
    Ink scratch;
    Flow flow = ownFlow(Story::Header, page, area.topLeft(), area.width(), scratch);
    flow.obstructs = true; // its own lines do not wrap around them: the header is not the body
    flowStory(*copy, flow);
    d_.stories.push_back(std::move(copy)); // its layouts point into it
}

void Composer::openPage(int section, bool firstOfSection)
{
    const rtf::Section& s = sections_[section];
    const rtf::PageSetup setup = effectivePage(s.page);
    Page page;
    page.section = section;
    page.landscape = setup.landscape || setup.paperWidth > setup.paperHeight;
    int w = setup.paperWidth, h = setup.paperHeight;
    if (setup.landscape && w < h)
        std::swap(w, h);
    page.paper = QSizeF(fromTwips(w), fromTwips(h));
    if (pages_.empty())
        page.number = s.pageNumberStart > 0 ? s.pageNumberStart : 1;
    else if (firstOfSection && s.pageNumberStart > 0)
        page.number = s.pageNumberStart;
    else
        page.number = std::min(pages_.back().number, INT_MAX - 1) + 1; // no wrap to negatives

    // The gutter is on the inside: the left edge, or the right one of a mirrored left page.
    const bool mirrored = letter_.mirrorMargins && page.number % 2 == 0;
    const qreal left = fromTwips(mirrored ? setup.marginRight : setup.marginLeft + s.gutter);
    const qreal right =
        page.paper.width() - fromTwips(mirrored ? setup.marginLeft + s.gutter : setup.marginRight);
    qreal top = fromTwips(setup.marginTop);
    qreal bottom = page.paper.height() - fromTwips(setup.marginBottom);
    const int index = int(pages_.size());
    if (pageLimit_ > 0 && index >= pageLimit_)
        stopped_ = true;
    const rtf::StoryVariant variant = variantFor(section, firstOfSection, page.number);
    const QTextFrame* header = storyFor(section, rtf::StoryKind::Header, variant);
    const QTextFrame* footer = storyFor(section, rtf::StoryKind::Footer, variant);
    // The header stands at its distance from the top edge and pushes the body down when it
    // reaches past the top margin; the footer likewise from the bottom.
    if (header) {
        const qreal y = fromTwips(s.headerY > 0 ? s.headerY : formatHeaderY);
        const qreal height = storyHeight(header, right - left, index);
        page.header = QRectF(left, y, right - left, height);
        top = std::max(top, y + height);
    }
    if (footer) {
        const qreal y = page.paper.height() - fromTwips(s.footerY > 0 ? s.footerY : formatHeaderY);
        const qreal height = storyHeight(footer, right - left, index);
        page.footer = QRectF(left, y - height, right - left, height);
        bottom = std::min(bottom, y - height);
    }
    if (bottom - top < fromTwips(720))
        bottom = top + fromTwips(720);
    page.body = QRectF(QPointF(left, top), QPointF(right, bottom));
    pages_.push_back(page);
    d_.ink.emplace_back();
    obstacles_.emplace_back();
    firstOfSection_.push_back(firstOfSection);
    storyObstacles(header, page.header, index);
    storyObstacles(footer, page.footer, index);
}

void Composer::flowFrame(QTextFrame::iterator it, QTextFrame::iterator end, Flow& flow)
{
    // Paragraphs kept with the next: where the run of them began, to go back there when the
    // paragraph after them lands on a later page than the run's first.
    std::optional<std::pair<QTextFrame::iterator, Checkpoint>> kept;
    QTextFrame::iterator retried = end;
    bool afterFrame = true; // at the start, or right after a frame
    for (QTextFrame::iterator next = it; it != end && !(stopped_ && !bodyDone_); it = next) {
        ++next;
        if (openingEnd_ && doc_ == d_.document.get() && !it.currentFrame() &&
            it.currentBlock().position() >= openingEnd_->position())
            break; // past the letter's opening our copy holds
        const bool startOrAfterFrame = std::exchange(afterFrame, it.currentFrame() != nullptr);
        // Qt keeps a paragraph before every frame, also where the letter has none: at the start
        // of a story or the body, and between two frames. Such an empty one takes no room.
        if (!it.currentFrame() && startOrAfterFrame && next != end && next.currentFrame() &&
            it.currentBlock().length() == 1 &&
            !it.currentBlock().blockFormat().hasProperty(rtf::prop::SectionStart))
            continue;
        if (QTextFrame* frame = it.currentFrame()) {
            if (isStory(frame))
                continue;
            if (auto* table = qobject_cast<QTextTable*>(frame)) {
                placeTable(table, flow);
                continue;
            }
            if (isAnchored(frame)) {
                pendingObjects_.push_back(frame);
                continue;
            }
            flowFrame(frame->begin(), frame->end(), flow);
            continue;
        }
        const QTextBlock block = it.currentBlock();
        if (!block.isValid())
            continue;
        const QTextBlockFormat format = block.blockFormat();
        if (flow.paged) {
            if (format.hasProperty(rtf::prop::SectionStart)) {
                const int next = std::clamp(format.intProperty(rtf::prop::SectionStart), 0,
                                            int(sections_.size()) - 1);
                sectionIndex_ = next;
                const auto kind = sections_[next].breakBefore;
                if (kind != rtf::Section::Break::None && kind != rtf::Section::Break::Column) {
                    openPage(next, true);
                    enterPage(flow, int(pages_.size()) - 1);
                    const int number = pages_.back().number;
                    if ((kind == rtf::Section::Break::Odd && number % 2 == 0) ||
                        (kind == rtf::Section::Break::Even && number % 2 == 1)) {
                        // An empty page so the section starts on the side it asks for.
                        pages_.back().number = number; // stays blank
                        openPage(next, false);
                        enterPage(flow, int(pages_.size()) - 1);
                    }
                    breakPending_ = false;
                    flow.lastBottomSpace = 0;
                }
            }
            if ((breakPending_ ||
                 (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)) &&
                !flow.fresh) {
                breakPage(flow, true);
            }
            breakPending_ = false;
        }
        // Space between paragraphs is the one's after and the next one's before; at the head of
        // a page after a break the space before counts too, as in the word processors.
        const qreal before = spaceBefore(block, flow);
        // Objects anchored to the paragraph are placed from the top of its space before.
        const qreal paragraphTop = flow.y;
        flow.y += before;
        std::vector<QTextFrame*> objects;
        objects.swap(pendingObjects_);
        if (!flow.paged) {
            for (QTextFrame* object : objects)
                placeObject(object, flow, paragraphTop);
        }
        if (flow.paged) {
            const bool keepNext = format.boolProperty(rtf::prop::KeepNext);
            if (keepNext && !kept && it != retried) {
                flow.y -= before;
                kept.emplace(it, save(flow));
                flow.y += before;
            }
            const int firstPage = placeBlockPaged(block, flow, objects, before);
            if (!keepNext && kept) {
                const auto [from, point] = *kept;
                kept.reset();
                if (firstPage > point.page && !point.fresh) {
                    // The run and this paragraph go to the next page together.
                    restore(flow, point);
                    breakPage(flow);
                    retried = from;
                    next = from;
                    continue;
                }
            }
        } else
            placeBlock(block, flow);
        const qreal after = spaceAfter(block);
        flow.y += after;
        flow.lastBottomSpace = after;
        flow.lastBlock = block;
        if (flow.paged && (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysAfter))
            breakPending_ = true;
    }
}

void Composer::run()
{
    dpi_ = device_.logicalDpiY();
    outDpi_ = dpi_;
    int openingEnd = 0;
    if (pageLimit_ > 0)
        d_.document = openingOnly(*letter_.document, reach(), openingEnd);
    if (!d_.document)
        d_.document.reset(letter_.document->clone());
    else
        openingEnd_.emplace(d_.document.get());
    doc_ = d_.document.get();
    if (openingEnd_) {
        openingEnd_->setPosition(openingEnd);
        std::vector<int> letterStories;
        for (const QTextFrame* frame : letter_.document->rootFrame()->childFrames())
            if (isStory(frame))
                letterStories.push_back(
                    letter_.document->findBlock(frame->firstPosition()).blockNumber());
        size_t next = 0;
        for (const QTextFrame* frame : doc_->rootFrame()->childFrames())
            if (isStory(frame) && next < letterStories.size())
                storyLetterBlocks_[frame] = letterStories[next++];
    }
    // The composer lays out lines itself; with no page size Qt's own layout of the copy, which
    // would go on in steps on the event loop for as long as the composition lives, does nothing.
    doc_->setPageSize(QSizeF(0, 0));
    doc_->setUndoRedoEnabled(false);
    // Before the layout is made: changed after, the margin lays the whole document out in Qt's own
    // flow, which the pages never use, and a paragraph of some 35,000 lines takes minutes there.
    doc_->setDocumentMargin(0);
    doc_->documentLayout()->setPaintDevice(&device_);
    rtf::installPictureHandlers(*doc_);
    alignListNumbers(*doc_, &device_);
    breakLikeWordProcessors();

    sections_ = letter_.sections;
    if (sections_.empty())
        sections_.emplace_back();
    // A later section that names no page keeps the one before it.
    for (size_t i = 1; i < sections_.size(); ++i) {
        rtf::PageSetup& p = sections_[i].page;
        const rtf::PageSetup& q = sections_[i - 1].page;
        if (!p.paperWidth && !p.paperHeight && !p.marginLeft && !p.marginRight && !p.marginTop &&
            !p.marginBottom && !p.landscape)
            p = q;
    }
    for (QTextFrame* frame : doc_->rootFrame()->childFrames()) {
        if (!isStory(frame))
            continue;
        const QTextFrameFormat f = frame->frameFormat();
        const int section =
            std::clamp(intProperty(f, rtf::prop::StorySection), 0, int(sections_.size()) - 1);
        stories_.emplace(std::make_tuple(section, intProperty(f, rtf::prop::StoryKind),
                                         intProperty(f, rtf::prop::StoryVariant)),
                         frame);
    }

    // A letter's pages are kept, a record each, for as long as it is shown: room for as many as
    // its breaks ask for at once, where vectors growing step by step would hold them twice over.
    size_t breaks = 1;
    if (pageLimit_ == 0)
        for (QTextBlock block = doc_->begin(); block.isValid(); block = block.next()) {
            const QTextBlockFormat format = block.blockFormat();
            if (format.pageBreakPolicy() != QTextFormat::PageBreak_Auto ||
                format.hasProperty(rtf::prop::SectionStart))
                ++breaks;
        }
    pages_.reserve(breaks);
    d_.ink.reserve(breaks);
    obstacles_.reserve(breaks);
    firstOfSection_.reserve(breaks);

    openPage(0, true);
    Flow flow;
    flow.paged = true;
    enterPage(flow, 0);
    flowFrame(doc_->rootFrame()->begin(), doc_->rootFrame()->end(), flow);
    bodyDone_ = true;
    // Objects anchored after the last paragraph still belong on the last page.
    std::vector<QTextFrame*> objects;
    objects.swap(pendingObjects_);
    for (QTextFrame* object : objects)
        placeObject(object, flow, flow.y);
    // The lines were for the page-breaking rules, which are done; a view asks for no texts.
    if (forView_)
        for (Ink& ink : d_.ink)
            ink.lines = {};
    if (stopped_) {
        // The page past the limit holds only what the flow placed before it stopped.
        pages_.resize(pageLimit_);
        d_.ink.resize(pageLimit_);
        firstOfSection_.resize(pageLimit_);
    }
    finishStories();
    for (size_t i = 0; i < pages_.size(); ++i) {
        if (!forView_)
            pages_[i].lines = d_.ink[i].lines;
        pages_[i].objects = d_.ink[i].objects;
    }
    collectPlacedLines();
    if (forView_)
        dropWhatTheViewDraws();
}

// A view draws the body's lines from its own document: the layouts they were composed with, the
// copy of the letter and the lines' texts go once they are placed.
void Composer::dropWhatTheViewDraws()
{
    for (Ink& ink : d_.ink) {
        for (Item& item : ink.items)
            if (item.layout && item.placed >= 0 && d_.placed[item.placed].own)
                item.layout = nullptr;
        ink.lines = {};
    }
    for (Page& page : pages_)
        page.lines = {};
    std::erase_if(d_.layouts, [this](const std::unique_ptr<QTextLayout>& layout) {
        const auto source = d_.layoutBlocks.find(layout.get());
        return source != d_.layoutBlocks.end() && source->second.first == doc_;
    });
    d_.layoutBlocks.clear();
    d_.linePages.clear();
    d_.document.reset();
    doc_ = nullptr;
    // A letter of many pages keeps them as long as it is shown: without the room their vectors
    // grew by.
    pages_.shrink_to_fit();
    d_.ink.shrink_to_fit();
    d_.placed.shrink_to_fit();
}

// The lines of the letter's own text, with their places, in the letter's count of characters.
void Composer::collectPlacedLines()
{
    std::map<int, const QTextDocument*> storyShown; // a story's first block: the copy shown
    BlockText text;
    size_t count = 0;
    for (const Ink& ink : d_.ink)
        count += ink.own.size() + ink.items.size();
    d_.placed.reserve(count);
    for (int p = 0; p < int(d_.ink.size()); ++p) {
        Ink& ink = d_.ink[p];
        // The body's lines composed for a view (Flow::own) first, then those of the items.
        ink.ownPlaced = int(d_.placed.size());
        ink.ownCount = int(ink.own.size());
        d_.placed.insert(d_.placed.end(), ink.own.begin(), ink.own.end());
        ink.own = {};
        for (Item& item : ink.items) {
            if (item.kind != Item::Kind::Text || !item.layout)
                continue;
            const auto source = d_.layoutBlocks.find(item.layout);
            if (source == d_.layoutBlocks.end())
                continue;
            const auto [document, number] = source->second;
            PlacedLine placed;
            if (document == doc_) {
                placed.block = number;
            } else {
                const auto story = d_.storyBlocks.find(document);
                if (story == d_.storyBlocks.end())
                    continue;
                const auto shown = storyShown.emplace(story->second, document).first;
                if (shown->second != document)
                    continue; // the story as a later page shows it
                placed.block = story->second + number;
                placed.own = false;
            }
            const bool own = placed.own;
            placed = placedLine(text, document->findBlockByNumber(number),
                                item.layout->lineAt(item.line), placed.block);
            placed.own = own;
            placed.page = p;
            placed.position += item.offset;
            item.placed = int(d_.placed.size());
            d_.placed.push_back(placed);
        }
        // A justified line's pieces go with it.
        std::map<std::pair<const QTextLayout*, int>, int> byLine;
        for (const Item& item : d_.ink[p].items)
            if (item.kind == Item::Kind::Text && item.placed >= 0)
                byLine[{item.layout, item.line}] = item.placed;
        for (Item& item : d_.ink[p].items)
            if (item.kind == Item::Kind::Run)
                if (const auto it = byLine.find({item.layout, item.line}); it != byLine.end())
                    item.placed = it->second;
    }
}

void Composer::finishStories()
{
    const int total = int(pages_.size());
    std::map<int, int> perSection;
    for (const Page& p : pages_)
        ++perSection[p.section];
    for (int i = 0; i < total; ++i) {
        Page& page = pages_[i];
        page.sectionPages = perSection[page.section];
        const rtf::StoryVariant variant = variantFor(page.section, firstOfSection_[i], page.number);
        for (const auto kind : {rtf::StoryKind::Header, rtf::StoryKind::Footer}) {
            const QTextFrame* story = storyFor(page.section, kind, variant);
            if (!story)
                continue;
            std::unique_ptr<QTextDocument> copy = storyDocument(*doc_, *story);
            const auto inLetter = storyLetterBlocks_.find(story);
            d_.storyBlocks[copy.get()] =
                inLetter != storyLetterBlocks_.end()
                    ? inLetter->second
                    : doc_->findBlock(story->firstPosition()).blockNumber();
            fillFields(*copy, {page.number, total, page.sectionPages});
            copy->setPageSize(QSizeF(0, 0));
            copy->documentLayout()->setPaintDevice(&device_);
            rtf::installPictureHandlers(*copy);
            const QRectF area = kind == rtf::StoryKind::Header ? page.header : page.footer;
            Ink ink;
            Flow flow = ownFlow(kind == rtf::StoryKind::Header ? Story::Header : Story::Footer, i,
                                area.topLeft(), area.width(), ink);
            flowStory(*copy, flow);
            // A footer that came out taller than measured (a longer page number) still ends at
            // its distance from the bottom.
            if (kind == rtf::StoryKind::Footer) {
                const qreal grew = (flow.y - area.top()) - area.height();
                if (std::abs(grew) > 0.5)
                    ink.translate(QPointF(0, -grew));
            }
            d_.ink[i].append(std::move(ink));
            d_.stories.push_back(std::move(copy));
        }
    }
}

QSizeF Composer::objectContent(QTextFrame* frame, qreal width, Ink* ink, QPointF at, int page)
{
    Ink scratch;
    Flow flow = ownFlow(Story::Object, page, at, width, ink ? *ink : scratch);
    const size_t first = flow.ink->items.size();
    std::vector<QTextFrame*> outer;
    outer.swap(pendingObjects_);
    flowFrame(frame->begin(), frame->end(), flow);
    pendingObjects_.swap(outer);
    qreal natural = 0;
    for (size_t i = first; i < flow.ink->items.size(); ++i) {
        const Item& item = flow.ink->items[i];
        if (item.kind != Item::Kind::Text)
            continue;
        const QTextLine line = item.layout->lineAt(item.line);
        natural = std::max(natural, item.offset.x() + line.x() + line.naturalTextWidth() - at.x());
    }
    return {natural, flow.y - at.y()};
}

// The first picture inside the frame, with its format.
std::pair<QImage, QTextImageFormat> pictureIn(const QTextDocument& document,
                                              const QTextFrame* frame)
{
    for (QTextBlock block = document.findBlock(frame->firstPosition());
         block.isValid() && block.position() <= frame->lastPosition(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (!format.isImageFormat())
                continue;
            const QTextImageFormat image = format.toImageFormat();
            const QVariant resource =
                document.resource(QTextDocument::ImageResource, QUrl(image.name()));
            QImage picture;
            if (resource.canConvert<QImage>())
                picture = resource.value<QImage>();
            if (picture.isNull() && resource.canConvert<QPixmap>())
                picture = resource.value<QPixmap>().toImage();
            return {picture, image};
        }
    }
    return {};
}

void Composer::placeObject(QTextFrame* frame, Flow& flow, qreal paragraphTop)
{
    if (flow.page < 0 || flow.page >= int(pages_.size()))
        return; // measuring a story before its page exists: objects take no room there
    const Page& page = pages_[flow.page];
    const QTextFrameFormat f = frame->frameFormat();
    const auto kind = rtf::AnchorKind(intProperty(f, rtf::prop::AnchorKind, 1));
    const qreal padLeft = fromTwips(intProperty(f, rtf::prop::AnchorPadLeft));
    const qreal padTop = fromTwips(intProperty(f, rtf::prop::AnchorPadTop));
    const qreal padRight = fromTwips(intProperty(f, rtf::prop::AnchorPadRight));
    const qreal padBottom = fromTwips(intProperty(f, rtf::prop::AnchorPadBottom));
    const bool lined = f.hasProperty(rtf::prop::AnchorLine);
    const qreal lineWidth =
        lined ? std::max<qreal>(1, fromTwips(intProperty(f, rtf::prop::AnchorLineWidth, 15))) : 0;
    const int heightSpec = intProperty(f, rtf::prop::AnchorHeight);
    qreal width = fromTwips(intProperty(f, rtf::prop::AnchorWidth));

    std::pair<QImage, QTextImageFormat> picture;
    QSizeF content;
    if (kind == rtf::AnchorKind::Picture) {
        picture = pictureIn(*doc_, frame);
        content = QSizeF(fromQt(picture.second.width()), fromQt(picture.second.height()));
        if (width <= 0)
            width = content.width() + padLeft + padRight;
    } else if (width <= 0) {
        // As wide as its text needs, within the body's width.
        width = objectContent(frame, page.body.width(), nullptr, {}, flow.page).width() + padLeft +
                padRight;
    }
    const qreal inner = std::max<qreal>(1, width - padLeft - padRight);
    if (kind != rtf::AnchorKind::Picture)
        content = objectContent(frame, inner, nullptr, {}, flow.page);
    qreal height = content.height() + padTop + padBottom;
    if (heightSpec > 0)
        height = std::max(height, fromTwips(heightSpec));
    else if (heightSpec < 0)
        height = fromTwips(-heightSpec);

    // Where it stands: against the page, the margins or its paragraph.
    const auto href = rtf::HRef(intProperty(f, rtf::prop::AnchorHRef));
    const auto halign = rtf::HAlign(intProperty(f, rtf::prop::AnchorHAlign));
    QRectF across = href == rtf::HRef::Page ? QRectF(QPointF(0, 0), page.paper) : page.body;
    if (flow.story == Story::Body && href != rtf::HRef::Page)
        across = QRectF(flow.left, across.top(), flow.width, across.height());
    qreal x = across.left();
    const bool even = page.number % 2 == 0;
    switch (halign) {
    case rtf::HAlign::Offset:
        x = across.left() + fromTwips(intProperty(f, rtf::prop::AnchorX));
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
    const auto vref = rtf::VRef(intProperty(f, rtf::prop::AnchorVRef, int(rtf::VRef::Paragraph)));
    const auto valign = rtf::VAlign(intProperty(f, rtf::prop::AnchorVAlign));
    QRectF down = vref == rtf::VRef::Page ? QRectF(QPointF(0, 0), page.paper) : page.body;
    if (vref == rtf::VRef::Paragraph || vref == rtf::VRef::Line)
        down = QRectF(down.left(), paragraphTop, down.width(), 0);
    qreal y = down.top();
    switch (valign) {
    case rtf::VAlign::Offset:
        y = down.top() + fromTwips(intProperty(f, rtf::prop::AnchorY));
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
    const QRectF rect(x, y, width, height);
    const bool behind = f.boolProperty(rtf::prop::AnchorBehind);
    const int layer = behind ? 0 : 2;

    Ink ink;
    if (f.hasProperty(rtf::prop::AnchorFill)) {
        Item fill;
        fill.kind = Item::Kind::Fill;
        fill.rect = rect;
        fill.brush = f.property(rtf::prop::AnchorFill).value<QColor>();
        ink.items.push_back(fill);
    }
    if (kind == rtf::AnchorKind::Picture) {
        if (!picture.first.isNull()) {
            Item shown;
            shown.kind = Item::Kind::Picture;
            shown.rect = QRectF(x + padLeft, y + padTop, inner,
                                std::max<qreal>(1, height - padTop - padBottom));
            shown.image = picture.first;
            QRectF source(QPointF(0, 0), QSizeF(picture.first.size()));
            if (f.hasProperty(rtf::prop::AnchorCrop)) {
                const QRectF crop = f.property(rtf::prop::AnchorCrop).toRectF();
                const qreal w = source.width(), h = source.height();
                source = QRectF(QPointF(w * crop.left(), h * crop.top()),
                                QPointF(w * (1 - crop.width()), h * (1 - crop.height())));
            }
            shown.source = source;
            ink.items.push_back(shown);
        }
    } else {
        objectContent(frame, inner, &ink, QPointF(x + padLeft, y + padTop), flow.page);
        if (heightSpec < 0)
            for (Item& item : ink.items)
                if (item.kind == Item::Kind::Text || item.kind == Item::Kind::Run)
                    item.rect = rect; // an exact height cuts off what does not fit
    }
    if (lined) {
        QPen pen(f.property(rtf::prop::AnchorLine).value<QColor>());
        pen.setWidthF(lineWidth);
        pen.setJoinStyle(Qt::MiterJoin);
        const QRectF edge =
            rect.adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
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
    for (Item& item : ink.items)
        item.layer = layer;
    for (Line& line : ink.lines)
        line.story = Story::Object;
    Object object;
    object.kind = kind;
    object.rect = rect;
    object.story = flow.story;
    object.behind = behind;
    ink.objects.push_back(object);
    flow.ink->append(std::move(ink));

    if ((flow.paged && flow.story == Story::Body && flow.obstacles) || flow.obstructs) {
        Obstacle obstacle;
        obstacle.rect = rect.adjusted(-fromTwips(intProperty(f, rtf::prop::AnchorDistLeft)),
                                      -fromTwips(intProperty(f, rtf::prop::AnchorDistTop)),
                                      fromTwips(intProperty(f, rtf::prop::AnchorDistRight)),
                                      fromTwips(intProperty(f, rtf::prop::AnchorDistBottom)));
        obstacle.wrap = rtf::Wrap(intProperty(f, rtf::prop::AnchorWrap));
        obstacle.side = rtf::WrapSide(intProperty(f, rtf::prop::AnchorWrapSide));
        obstacles_[flow.page].push_back(obstacle);
    }
}

void Composer::placeTable(QTextTable* table, Flow& flow)
{
    const QTextTableFormat tf = table->format();
    const int rows = table->rows();
    const int columns = table->columns();
    if (rows <= 0 || columns <= 0)
        return;
    // Column widths: fixed as the reader gives them, the rest shared out.
    const QList<QTextLength> constraints = tf.columnWidthConstraints();
    std::vector<qreal> widths(columns, -1);
    qreal fixed = 0;
    int open = 0;
    for (int c = 0; c < columns; ++c) {
        if (c < constraints.size() && constraints[c].type() == QTextLength::FixedLength)
            widths[c] = fromQt(constraints[c].rawValue());
        else if (c < constraints.size() && constraints[c].type() == QTextLength::PercentageLength)
            widths[c] = flow.width * constraints[c].rawValue() / 100.0;
        if (widths[c] >= 0)
            fixed += widths[c];
        else
            ++open;
    }
    for (qreal& w : widths)
        if (w < 0)
            w = std::max<qreal>(fromTwips(144), (flow.width - fixed) / std::max(open, 1));
    qreal total = 0;
    for (qreal w : widths)
        total += w;
    const Qt::Alignment align = tf.alignment() & Qt::AlignHorizontal_Mask;
    qreal tableLeft = flow.left + fromQt(tf.leftMargin());
    if (align & Qt::AlignHCenter)
        tableLeft = flow.left + (flow.width - total) / 2;
    else if (align & Qt::AlignRight)
        tableLeft = flow.left + flow.width - total;
    std::vector<qreal> columnX(columns + 1, tableLeft);
    for (int c = 0; c < columns; ++c)
        columnX[c + 1] = columnX[c] + widths[c];

    const QList<int> rowHeights = tf.property(rtf::prop::RowHeights).value<QList<int>>();
    const QList<int> rowKeep = tf.property(rtf::prop::RowKeep).value<QList<int>>();
    const QList<int> rowHeader = tf.property(rtf::prop::RowHeader).value<QList<int>>();
    const qreal tablePadding = fromQt(tf.cellPadding());

    const auto padding = [&](const QTextTableCellFormat& cf, int id) {
        return cf.hasProperty(id) ? fromQt(cf.doubleProperty(id)) : tablePadding;
    };
    // A cell laid out in its row: its text's ink and how much of the row it needs.
    struct CellInk {
        QTextTableCell cell;
        QTextTableCellFormat format;
        Ink ink;
        qreal height = 0; // from the row's top to below its bottom padding
        qreal left = 0, right = 0;
        qreal textTop = 0;   // from the row's top to where its text begins: border and padding
        qreal bottomPad = 0; // below its text
    };
    // Lays out the cells that begin in row r, with the row's top at top.
    const auto layCells = [&](int r, qreal top) {
        std::vector<CellInk> cells;
        for (int c = 0; c < columns; ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            if (!cell.isValid() || cell.row() != r || cell.column() != c)
                continue;
            CellInk entry;
            entry.cell = cell;
            entry.format = cell.format().toTableCellFormat();
            const QTextTableCellFormat& cf = entry.format;
            entry.left = columnX[c];
            entry.right = columnX[std::min(columns, c + std::max(1, cell.columnSpan()))];
            const qreal pl = padding(cf, QTextFormat::TableCellLeftPadding);
            const qreal pr = padding(cf, QTextFormat::TableCellRightPadding);
            const qreal pt = padding(cf, QTextFormat::TableCellTopPadding);
            entry.bottomPad = padding(cf, QTextFormat::TableCellBottomPadding);
            // The cell's text begins below its top border, which thus adds its width to the row.
            const bool ruled =
                cf.topBorder() > 0 && cf.topBorderStyle() != QTextFrameFormat::BorderStyle_None;
            entry.textTop = (ruled ? fromQt(cf.topBorder()) : 0) + pt;
            Flow inside;
            inside.page = flow.page;
            inside.left = entry.left + pl;
            inside.width = std::max<qreal>(1, entry.right - entry.left - pl - pr);
            inside.y = top + entry.textTop;
            inside.ink = &entry.ink;
            inside.story = flow.story;
            std::vector<QTextFrame*> outer;
            outer.swap(pendingObjects_);
            flowFrame(cell.begin(), cell.end(), inside);
            pendingObjects_.swap(outer);
            entry.height = inside.y - top + entry.bottomPad;
            cells.push_back(std::move(entry));
        }
        return cells;
    };
    const auto exactHeight = [&](int r) { return r < rowHeights.size() && rowHeights[r] < 0; };
    // The row's height from its own cells (those spanning rows count where their span ends).
    const auto rowHeightOf = [&](int r, const std::vector<CellInk>& cells) {
        qreal height = 0;
        for (const CellInk& entry : cells)
            if (entry.cell.rowSpan() <= 1)
                height = std::max(height, entry.height);
        if (r < rowHeights.size() && rowHeights[r] > 0)
            height = std::max(height, fromTwips(rowHeights[r]));
        else if (exactHeight(r))
            height = fromTwips(-rowHeights[r]);
        return height;
    };
    const auto fillCell = [&](const QTextTableCellFormat& cf, const QRectF& box,
                              std::vector<Item>& items, size_t at) {
        if (cf.background().style() == Qt::NoBrush)
            return false;
        Item fill;
        fill.kind = Item::Kind::Fill;
        fill.rect = box;
        fill.brush = cf.background();
        items.insert(items.begin() + std::ptrdiff_t(std::min(at, items.size())), fill);
        return true;
    };
    const auto ruleCell = [&](const QTextTableCellFormat& cf, const QRectF& box, Ink& out) {
        struct Side {
            qreal width;
            QTextFrameFormat::BorderStyle style;
            QBrush brush;
            QLineF line;
        };
        const Side sides[] = {
            {cf.topBorder(),
             cf.topBorderStyle(),
             cf.topBorderBrush(),
             {box.topLeft(), box.topRight()}},
            {cf.bottomBorder(),
             cf.bottomBorderStyle(),
             cf.bottomBorderBrush(),
             {box.bottomLeft(), box.bottomRight()}},
            {cf.leftBorder(),
             cf.leftBorderStyle(),
             cf.leftBorderBrush(),
             {box.topLeft(), box.bottomLeft()}},
            {cf.rightBorder(),
             cf.rightBorderStyle(),
             cf.rightBorderBrush(),
             {box.topRight(), box.bottomRight()}},
        };
        for (const Side& side : sides) {
            if (side.width <= 0 || side.style == QTextFrameFormat::BorderStyle_None)
                continue;
            QPen pen(side.brush.style() == Qt::NoBrush ? QBrush(Qt::black) : side.brush,
                     std::max<qreal>(1, fromQt(side.width)));
            if (side.style == QTextFrameFormat::BorderStyle_Dotted)
                pen.setStyle(Qt::DotLine);
            else if (side.style == QTextFrameFormat::BorderStyle_Dashed)
                pen.setStyle(Qt::DashLine);
            pen.setCapStyle(Qt::SquareCap);
            Item stroke;
            stroke.kind = Item::Kind::Stroke;
            stroke.segment = side.line;
            stroke.pen = pen;
            out.items.push_back(stroke);
        }
    };
    // Paints a cell into the box top..top+height: its shading, its text, its borders. Text is
    // aligned in the box only where the box holds all of it.
    const auto finishCell = [&](int r, CellInk& entry, qreal top, qreal height, Ink& out,
                                bool whole) {
        const QTextTableCellFormat& cf = entry.format;
        const QRectF box(QPointF(entry.left, top), QPointF(entry.right, top + height));
        fillCell(cf, box, out.items, out.items.size());
        const qreal spare = height - entry.height;
        if (whole && spare > 0 && cf.verticalAlignment() == QTextCharFormat::AlignMiddle)
            entry.ink.translate(QPointF(0, spare / 2));
        else if (whole && spare > 0 && cf.verticalAlignment() == QTextCharFormat::AlignBottom)
            entry.ink.translate(QPointF(0, spare));
        if (exactHeight(r))
            for (Item& item : entry.ink.items)
                if (item.kind == Item::Kind::Text || item.kind == Item::Kind::Run)
                    item.rect = box;
        out.append(std::move(entry.ink));
        ruleCell(cf, box, out);
    };
    // A heading row repeated at the top of a page, its cells each in the row alone.
    const auto layHeading = [&](int r, qreal top, Ink& out) {
        std::vector<CellInk> cells = layCells(r, top);
        qreal height = rowHeightOf(r, cells);
        for (const CellInk& entry : cells)
            height = std::max(height, entry.height);
        for (CellInk& entry : cells)
            finishCell(r, entry, top, height, out, true);
        return height;
    };

    int headerRows = 0;
    while (headerRows < rows && headerRows < rowHeader.size() && rowHeader[headerRows])
        ++headerRows;
    const auto nextPage = [&](int r) {
        breakPage(flow);
        if (r >= headerRows)
            for (int h = 0; h < headerRows; ++h) {
                Ink heading;
                flow.y += layHeading(h, flow.y, heading);
                flow.ink->append(std::move(heading));
            }
    };

    // Cells merged down over several rows: laid out with their first row, painted once their
    // last row stands, over every part of the span (one per page it reaches).
    struct SpanPart {
        int page; // the page's ink; a table in a box paints into the box's
        qreal top, bottom;
        size_t at; // where in the page's items the part's rows begin: its shading goes there
    };
    struct Span {
        CellInk entry;
        int first, last;
        int page; // where its text stands
        std::vector<SpanPart> parts;
    };
    std::vector<Span> spans;
    // The rows r stands in from top to bottom on the current page, starting at `at`.
    const auto spanRows = [&](int r, qreal top, qreal bottom, size_t at) {
        for (Span& span : spans) {
            if (r < span.first || r > span.last)
                continue;
            if (!span.parts.empty() && span.parts.back().page == flow.page)
                span.parts.back().bottom = bottom;
            else
                span.parts.push_back({flow.page, top, bottom, at});
        }
    };
    // What the spans ending in row r still need below the row's top, beyond the rows before.
    const auto inkOf = [&](int page) -> Ink& { return flow.paged ? d_.ink[page] : *flow.ink; };
    const auto spanNeed = [&](int r) {
        qreal need = 0;
        for (const Span& span : spans) {
            if (span.last != r)
                continue;
            qreal given = 0;
            for (const SpanPart& part : span.parts)
                given += part.bottom - part.top;
            need = std::max(need, span.entry.height - given);
        }
        return need;
    };
    const auto finishSpans = [&](int r) {
        for (auto it = spans.begin(); it != spans.end();) {
            if (it->last != r) {
                ++it;
                continue;
            }
            Span& span = *it;
            const QTextTableCellFormat& cf = span.entry.format;
            const bool onePart = span.parts.size() == 1;
            for (const SpanPart& part : span.parts) {
                const QRectF box(QPointF(span.entry.left, part.top),
                                 QPointF(span.entry.right, part.bottom));
                if (fillCell(cf, box, inkOf(part.page).items, part.at))
                    for (Span& other : spans)
                        for (SpanPart& p : other.parts)
                            if (&p != &part && p.page == part.page && p.at >= part.at)
                                ++p.at;
                Ink rules;
                ruleCell(cf, box, rules);
                inkOf(part.page).append(std::move(rules));
            }
            if (onePart) {
                const qreal spare =
                    span.parts.front().bottom - span.parts.front().top - span.entry.height;
                if (spare > 0 && cf.verticalAlignment() == QTextCharFormat::AlignMiddle)
                    span.entry.ink.translate(QPointF(0, spare / 2));
                else if (spare > 0 && cf.verticalAlignment() == QTextCharFormat::AlignBottom)
                    span.entry.ink.translate(QPointF(0, spare));
            }
            inkOf(span.page).append(std::move(span.entry.ink));
            it = spans.erase(it);
        }
    };

    for (int r = 0; r < rows; ++r) {
        const bool keep = exactHeight(r) || (r < rowKeep.size() && rowKeep[r]);
        std::vector<CellInk> cells = layCells(r, flow.y);
        qreal height = std::max(rowHeightOf(r, cells), spanNeed(r));
        const qreal pageRoom = flow.paged ? flow.bottom - pages_[flow.page].body.top() : unlimited;
        if (flow.paged && flow.y + height > flow.bottom + 0.01 && !flow.fresh &&
            (keep || height <= pageRoom + 0.01)) {
            // The row goes whole to the next page, headed by the table's heading rows.
            nextPage(r);
            cells = layCells(r, flow.y);
            height = std::max(rowHeightOf(r, cells), spanNeed(r));
        }
        // The cells spanning rows from here on wait for their span's end.
        for (auto it = cells.begin(); it != cells.end();) {
            if (it->cell.rowSpan() > 1) {
                spans.push_back({std::move(*it),
                                 r,
                                 std::min(rows - 1, r + it->cell.rowSpan() - 1),
                                 flow.page,
                                 {}});
                it = cells.erase(it);
            } else
                ++it;
        }
        // A row taller than the room left, and not kept whole, goes on over the pages it needs:
        // each cell's lines that do not fit go on at the top of the next page.
        qreal top = flow.y;
        bool split = false;
        for (int guard = 0;
             guard < 1000 && flow.paged && !keep && top + height > flow.bottom + 0.01; ++guard) {
            const qreal bottom = flow.bottom;
            std::vector<qreal> cuts(cells.size(), unlimited);
            qreal used = 0;
            bool more = false;
            for (size_t i = 0; i < cells.size(); ++i) {
                const CellInk& entry = cells[i];
                qreal cut = unlimited;
                qreal firstBottom = unlimited;
                for (const Line& line : entry.ink.lines) {
                    firstBottom = std::min(firstBottom, line.rect.bottom());
                    if (line.rect.bottom() > bottom + 0.01)
                        cut = std::min(cut, line.rect.top());
                }
                // A page holds at least one line of each cell, however tall.
                if (cut < unlimited && cut <= top + entry.textTop + 0.01 && flow.fresh) {
                    cut = unlimited;
                    for (const Line& line : entry.ink.lines)
                        if (line.rect.top() >= firstBottom - 0.01)
                            cut = std::min(cut, line.rect.top());
                }
                cuts[i] = cut;
                if (cut < unlimited) {
                    more = true;
                    used = std::max(used, cut - top + entry.bottomPad);
                } else
                    used = std::max(used, entry.height);
            }
            if (!more)
                break;
            const qreal part = std::max<qreal>(0, std::min(used, bottom - top));
            std::vector<Ink> rest(cells.size());
            Ink row;
            for (size_t i = 0; i < cells.size(); ++i) {
                rest[i] = cutInk(cells[i].ink, cuts[i]);
                finishCell(r, cells[i], top, part, row, false);
            }
            const size_t at = flow.ink->items.size();
            flow.ink->append(std::move(row));
            spanRows(r, top, top + part, at);
            flow.y = top + part;
            flow.fresh = false;
            nextPage(r);
            split = true;
            const qreal oldTop = std::exchange(top, flow.y);
            qreal left = 0;
            for (size_t i = 0; i < cells.size(); ++i) {
                CellInk& entry = cells[i];
                if (cuts[i] < unlimited) {
                    // The lines left go on below the cell's top border and padding.
                    rest[i].translate(QPointF(0, top + entry.textTop - cuts[i]));
                    entry.height = entry.textTop + oldTop + entry.height - cuts[i];
                } else
                    entry.height = entry.textTop + entry.bottomPad;
                entry.ink = std::move(rest[i]);
                left = std::max(left, entry.height);
            }
            height = left;
        }
        Ink row;
        for (CellInk& entry : cells)
            finishCell(r, entry, top, height, row, !split);
        const size_t at = flow.ink->items.size();
        flow.ink->append(std::move(row));
        spanRows(r, top, top + height, at);
        flow.y = top + height;
        flow.fresh = false;
        finishSpans(r);
    }
    finishSpans(rows - 1);
    flow.lastBlock = QTextBlock();
}

} // namespace

QTextOption optionFor(const QTextBlock& block, const QTextDocument& document)
{
    QTextOption option = document.defaultTextOption();
    const QTextBlockFormat format = block.blockFormat();
    Qt::Alignment align = format.alignment() & Qt::AlignHorizontal_Mask;
    if (align == 0 || align == Qt::AlignLeading)
        align = Qt::AlignLeft;
    else if (align == Qt::AlignTrailing)
        align = Qt::AlignRight;
    option.setAlignment(align);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    if (qFuzzyCompare(option.tabStopDistance(), qtDefaultTab))
        option.setTabStopDistance(defaultTabPixels);
    option.setTabs(format.tabPositions());
    return option;
}

rtf::PageSetup effectivePage(const rtf::PageSetup& page)
{
    rtf::PageSetup p = page;
    const bool any = p.paperWidth || p.paperHeight || p.marginLeft || p.marginRight ||
                     p.marginTop || p.marginBottom;
    if (!any) {
        p = {a4Width, a4Height, ourLeft, ourRight, ourTop, ourBottom, page.landscape};
    } else {
        // A paper size the file leaves out whole stays A4, as for a letter without any page; a
        // side it leaves out is the format's.
        if (!p.paperWidth && !p.paperHeight) {
            p.paperWidth = a4Width;
            p.paperHeight = a4Height;
        }
        if (!p.paperWidth)
            p.paperWidth = formatWidth;
        if (!p.paperHeight)
            p.paperHeight = formatHeight;
        if (!p.marginLeft)
            p.marginLeft = formatSide;
        if (!p.marginRight)
            p.marginRight = formatSide;
        if (!p.marginTop)
            p.marginTop = formatTopBottom;
        if (!p.marginBottom)
            p.marginBottom = formatTopBottom;
    }
    // Margins that leave no room to write in are a broken file, not the letter's wish.
    const int shortSide = std::min(p.paperWidth, p.paperHeight);
    const int longSide = std::max(p.paperWidth, p.paperHeight);
    const bool wide = p.landscape || p.paperWidth > p.paperHeight;
    const int width = wide ? longSide : shortSide;
    const int height = wide ? shortSide : longSide;
    constexpr int room = 1134; // 20 mm
    if (width - p.marginLeft - p.marginRight < room ||
        height - p.marginTop - p.marginBottom < room) {
        p.marginLeft = ourLeft;
        p.marginRight = ourRight;
        p.marginTop = ourTop;
        p.marginBottom = ourBottom;
    }
    return p;
}

void Ink::translate(const QPointF& by)
{
    for (Item& item : items) {
        item.offset += by;
        item.rect.translate(by);
        item.segment.translate(by);
    }
    for (Line& line : lines) {
        line.rect.translate(by);
        line.baseline += by.y();
    }
    for (Object& object : objects)
        object.rect.translate(by);
    for (PlacedLine& line : own)
        line.position += by;
}

void Ink::append(Ink&& other)
{
    items.insert(items.end(), std::make_move_iterator(other.items.begin()),
                 std::make_move_iterator(other.items.end()));
    lines.insert(lines.end(), other.lines.begin(), other.lines.end());
    objects.insert(objects.end(), other.objects.begin(), other.objects.end());
    own.insert(own.end(), other.own.begin(), other.own.end());
}

Composition::Composition() : d_(std::make_unique<Private>()) { }
Composition::~Composition() = default;

const std::vector<PlacedLine>& Composition::placedLines() const
{
    return d_->placed;
}

std::unique_ptr<Composition> compose(const Letter& letter, QPaintDevice& device)
{
    return compose(letter, device, ForView{});
}

std::unique_ptr<Composition> compose(const Letter& letter, QPaintDevice& device,
                                     const ForView& view)
{
    std::unique_ptr<Composition> composition(new Composition);
    if (!letter.document)
        return composition;
    if (view.pageLimit > 0) {
        Composer composer(letter, device, composition->pages_, composition->dpi_, *composition->d_,
                          view.pageLimit, view.ownLines);
        composer.run();
        composition->partial_ = composer.stopped();
        return composition;
    }
    std::unique_ptr<QTextDocument> numbered = withFieldResults(*letter.document);
    // A copy of the letter's sections only where its document is another.
    std::optional<Letter> withNumbers;
    if (numbered) {
        withNumbers = letter;
        withNumbers->document = numbered.get();
    }
    const Letter& first = withNumbers ? *withNumbers : letter;
    Composer composer(first, device, composition->pages_, composition->dpi_, *composition->d_, 0,
                      view.ownLines);
    composer.run();

    // Page numbers in the body are known only once it is composed, and putting them in may move
    // lines (a wider number), so the letter is composed again with them until they stay.
    for (int round = 0; round < 3 && !view.ownLines; ++round) {
        const QTextDocument& current = numbered ? *numbered : *letter.document;
        std::vector<FieldRun> runs;
        std::vector<int> values;
        bool changed = false;
        for (const FieldRun& run : fieldRuns(current)) {
            const int page = composition->d_->pageOf(run.start);
            if (page < 0)
                continue; // a header's or footer's, worked out with its page
            const Page& p = composition->pages_[page];
            const int value = run.kind == rtf::FieldKind::NumPages ? int(composition->pages_.size())
                              : run.kind == rtf::FieldKind::SectionPages ? p.sectionPages
                                                                         : p.number;
            const QTextBlock block = current.findBlock(run.start);
            const QString shown = block.text().mid(run.start - block.position(), run.length);
            changed = changed || shown != QString::number(value);
            runs.push_back(run);
            values.push_back(value);
        }
        if (!changed)
            break;
        std::unique_ptr<QTextDocument> next(current.clone());
        fillFields(*next, runs, values);
        numbered = std::move(next);
        Letter again = letter;
        again.document = numbered.get();
        std::unique_ptr<Composition> recomposed(new Composition);
        Composer recomposer(again, device, recomposed->pages_, recomposed->dpi_, *recomposed->d_, 0,
                            view.ownLines);
        recomposer.run();
        composition = std::move(recomposed);
    }
    return composition;
}

} // namespace page
