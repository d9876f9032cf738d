// Lines: our own (QTextLayout per paragraph), so that their heights, breaks and widths are a word
// processor's and not those of Qt's screen layout.
#include "lines.h"

#include "metrics.h"
#include "obstacles.h"
#include "pictureobjects.h"

#include <QFontMetricsF>
#include <QTextCursor>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <optional>

namespace page {
namespace {

// Narrower than this, a strip beside an object takes no text.
constexpr int narrowestStripTwips = 720;
// The distance word processors put between tab stops when the letter names none: half an inch.
constexpr qreal defaultTabPixels = 48.0; // at 96 dpi
// Qt's own default tab distance, which means the document did not set one.
constexpr qreal qtDefaultTab = 80.0;
// How high a line is taken to be before its first line beside objects is measured: 12 points.
constexpr qreal probeLineQt = 12;

constexpr QChar zeroWidthSpace(0x200b);
// How much further than its end a line laid out breaking anywhere must find its word going on for
// Qt's own breaking to have found the word wider than the line: past the character that did not
// fit, and the overhang of the last one that did.
constexpr int wordRestPastLine = 4;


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

// Whether the line ends right after a tab, text before it on the line, where the word after the
// tab did not fit behind it. The word processors keep a tab with the word after it: both go to
// the next line, where the tab from the line's start reaches the same stop when no stop comes
// before it, and the word again does not fit behind it but on the line after. That next line
// holds the tab alone; Qt breaks after the tab instead, and the word starts the next line.
bool tabAloneNext(const QString& text, const QTextLine& line, const QTextOption& option,
                  qreal scale)
{
    const int start = line.textStart(), end = start + line.textLength();
    if (end <= start + 1 || end >= text.size() || text[end - 1] != u'\t' ||
        text[end] == QChar::LineSeparator || text[end] == QChar::ParagraphSeparator)
        return false;
    int before = end - 1;
    while (before > start && (text[before - 1] == u' ' || text[before - 1] == u'\t'))
        --before;
    if (before == start)
        return false;
    // The stop a tab from the line's start goes to: the first one the paragraph sets, or the
    // first of the even stops where it sets none. The option's stops are at 96 dpi.
    qreal first = option.tabStopDistance() * scale;
    for (const QTextOption::Tab& tab : option.tabs())
        if (tab.position > 0) {
            first = tab.position * scale;
            break;
        }
    return std::abs(line.cursorToX(end) - line.x() - first) < 0.5;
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

// Every face the letters use has the Latin letters; past them, a face may lack a character. A
// manual line break is no character of a face: Qt prints nothing for it.
bool beyondLatin(QStringView text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x250 && c != QChar::LineSeparator; });
}

// Whether the line holds manual line breaks alone, which ink nothing: lines of them stand for
// empty lines, and Qt would shape every one anew where it is drawn, from the start of the run
// of breaks it stands in.
bool breaksOnly(QStringView text)
{
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c == QChar::LineSeparator; });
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

} // namespace

int LongWords::wordEnd(const QString& text, int from, int least)
{
    if (from < 0 || from >= text.size())
        return -1;
    if (from < runFrom_ || from >= runEnd_) {
        const auto script = [](QChar c) {
            if (!c.isLetter() || c.isMark() || c.isSurrogate())
                return QChar::Script_Unknown;
            const QChar::Script s = c.script();
            return s == QChar::Script_Latin || s == QChar::Script_Greek ||
                           s == QChar::Script_Cyrillic
                       ? s
                       : QChar::Script_Unknown;
        };
        const QChar::Script first = script(text[from]);
        int end = from;
        if (first != QChar::Script_Unknown)
            while (end < text.size() && script(text[end]) == first)
                ++end;
        runFrom_ = from;
        runEnd_ = end;
        runFormatsKnown_ = false;
    }
    if (runEnd_ - from < std::max(least, 1))
        return -1;
    return runEnd_ == text.size() || text[runEnd_] == u' ' ? runEnd_ : -1;
}

bool LongWords::fontsAmong(int from, int end, int wordEnd)
{
    // The block's fragments, taken once for all its lines: a fragment's position is a search
    // through all the letter's fragments, and a word of a format change on every letter has
    // hundreds of them on every line.
    if (!started_) {
        const int at = block_.position();
        for (auto it = block_.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = fragment.position() - at;
            fragments_.push_back({start, start + fragment.length(), fragment.charFormatIndex()});
        }
        started_ = true;
    }
    // Lines come in their order: the fragments before this one are behind for good.
    while (next_ < fragments_.size() && fragments_[next_].end <= from)
        ++next_;
    // The word's formats and where each last stands in it, taken once for all its lines.
    if (!runFormatsKnown_) {
        runFormats_.clear();
        for (size_t i = next_; i < fragments_.size() && fragments_[i].start < wordEnd; ++i) {
            const Fragment& fragment = fragments_[i];
            const auto known =
                std::find_if(runFormats_.begin(), runFormats_.end(),
                             [&](const auto& f) { return f.first == fragment.format; });
            if (known == runFormats_.end())
                runFormats_.emplace_back(fragment.format, fragment.end);
            else
                known->second = fragment.end;
        }
        runFormatsKnown_ = true;
    }
    own_.clear();
    for (size_t i = next_; i < fragments_.size() && fragments_[i].start < end; ++i)
        own_.push_back(fragments_[i].format);
    return std::all_of(runFormats_.begin(), runFormats_.end(), [&](const auto& f) {
        return f.second <= end || std::find(own_.begin(), own_.end(), f.first) != own_.end();
    });
}

const QString& BlockText::of(const QTextBlock& block)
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

int BlockText::lettersBefore(int position) const
{
    position = std::clamp(position, 0, int(text_.size()));
    return position -
           int(std::lower_bound(spaces_.begin(), spaces_.end(), position) - spaces_.begin());
}

QTextBlock::iterator BlockText::fragmentsFrom(const QTextBlock& block, int position)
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

// Where Qt's line breaking differs from the word processors', our copy of the letter is changed so
// that Qt breaks as they do: a line may break after a backslash that stands before a letter (paths,
// program code), and an opening bracket before a space stays with the word after it and a closing
// bracket after a space with the word before it, as the Unicode rules have it. The first adds a
// zero-width space, recorded so that positions can be told in the letter's own count; the others
// put a space that does not break in place of the space.
void WordBreaks::apply(QTextDocument& document, int limit)
{
    static const QString opening = QStringLiteral("([{");
    static const QString closing = QStringLiteral(")]}");
    std::vector<int> after;
    for (QTextBlock block = document.begin(); block.isValid() && block.position() < limit;
         block = block.next()) {
        const QString text = block.text();
        for (qsizetype i = 0; i + 1 < text.size(); ++i) {
            if (text[i] == u'\\' && text[i + 1].isLetter())
                after.push_back(block.position() + int(i) + 1);
            else if (text[i] == u' ' &&
                     (closing.contains(text[i + 1]) || (i > 0 && opening.contains(text[i - 1])))) {
                QTextCursor cursor(&document);
                cursor.setPosition(block.position() + int(i) + 1);
                const QTextCharFormat format = cursor.charFormat();
                cursor.setPosition(block.position() + int(i), QTextCursor::KeepAnchor);
                cursor.insertText(QString(QChar::Nbsp), format);
            }
        }
    }
    QTextCursor cursor(&document);
    for (auto it = after.rbegin(); it != after.rend(); ++it) {
        cursor.setPosition(*it);
        cursor.insertText(QString(zeroWidthSpace));
    }
    added_.clear();
    for (size_t k = 0; k < after.size(); ++k)
        added_.push_back(after[k] + int(k));
}

int WordBreaks::letterPosition(int position) const
{
    return position -
           int(std::lower_bound(added_.begin(), added_.end(), position) - added_.begin());
}


LineSetter::LineBox LineSetter::lineBox(const QTextBlock& block, const QTextLine& line,
                                        BlockText& text, bool above) const
{
    const QFont base = doc_->defaultFont();
    const int from = line.textStart();
    const int to = from + line.textLength();
    qreal ascent = 0, descent = 0;
    // A format's font gives the line its ascent and descent; each format's are worked out once.
    if (block.document() != fontBoxesOf_) {
        fontBoxes_.clear();
        fontBoxesOf_ = block.document();
    }
    const auto boxOf = [&](int key, const QTextCharFormat& format) {
        auto known = fontBoxes_.find(key);
        if (known == fontBoxes_.end()) {
            const QFont font = format.font().resolve(base);
            const FontMetrics m = fontMetrics(font);
            const qreal em = emPixels(font, units_.dpi);
            known = fontBoxes_.emplace(key, std::pair{m.ascent * em, m.descent * em}).first;
        }
        ascent = std::max(ascent, known->second.first);
        descent = std::max(descent, known->second.second);
    };
    bool any = false;
    qreal objects = 0; // the tallest picture standing on the baseline
    for (auto it = text.fragmentsFrom(block, from); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const int start = fragment.position() - block.position();
        const int end = start + fragment.length();
        if (start >= to)
            break;
        if (end <= from)
            continue;
        const int index = fragment.charFormatIndex();
        if (const auto known = fontBoxes_.find(index); known != fontBoxes_.end()) {
            ascent = std::max(ascent, known->second.first);
            descent = std::max(descent, known->second.second);
            any = true;
            continue;
        }
        const QTextCharFormat format = fragment.charFormat();
        if (format.isImageFormat()) {
            const QTextImageFormat image = format.toImageFormat();
            objects = std::max(objects,
                               image.height() > 0 ? units_.fromQt(image.height()) : line.ascent());
            continue;
        }
        if (format.objectType() == rtf::drawing::ObjectType) {
            // A metafile or a picture's box stands on the baseline as a picture does.
            const qreal height = format.doubleProperty(rtf::drawing::Height);
            objects = std::max(objects, height > 0 ? units_.fromQt(height) : line.ascent());
            continue;
        }
        boxOf(index, format);
        any = true;
    }
    // An empty line is as high as its paragraph mark. Marks are kept apart from runs of text, of
    // which a picture's format gives no box.
    if (!any)
        boxOf(-1 - block.charFormatIndex(), block.charFormat());
    // The word processor keeps a line's measures in whole twips: the font's ascent and descent
    // each rounded to one, what proportional spacing makes of them cut down to one. A fraction of
    // a twip a line is a line in two hundred.
    const qreal twip = units_.fromTwips(1);
    const auto wholeTwips = [twip](qreal pixels) { return std::round(pixels / twip) * twip; };
    const auto twipsBelow = [twip](qreal pixels) {
        return std::floor(pixels / twip + 1e-6) * twip;
    };
    ascent = wholeTwips(ascent);
    descent = wholeTwips(descent);
    // What spacing adds to a line is a share of its text's height, not of its pictures'.
    const qreal textHeight = ascent + descent;
    if (!any && objects > 0) {
        // A line of pictures alone is as tall as they are: nothing hangs below their baseline.
        ascent = objects;
        descent = 0;
    }
    ascent = std::max(ascent, objects);
    const qreal natural = ascent + descent;
    const QTextBlockFormat format = block.blockFormat();
    const qreal value = format.lineHeight();
    switch (format.lineHeightType()) {
    case QTextBlockFormat::ProportionalHeight: {
        // More than single spacing adds to each line a share of its own text's height, above
        // its text where a line of the paragraph stands above it on the page, below it on its
        // last line; less takes it from above. The room below may hang past the foot of the
        // body: a line fits where its text does.
        if (value >= 100) {
            const qreal more = twipsBelow(natural + textHeight * (value - 100) / 100.0) - natural;
            const qreal top = above ? more : 0;
            const bool last = line.textStart() + line.textLength() >= block.length() - 1;
            return {top + natural + (last ? more : 0), top + ascent, top + natural};
        }
        const qreal height = twipsBelow(natural * value / 100.0);
        return {height, height * 0.8};
    }
    case QTextBlockFormat::FixedHeight: {
        // An exact height puts the baseline at four fifths of it, whatever the font; a line whose
        // text or pictures reach higher or lower than that leaves the rest of them unprinted.
        const qreal height = units_.fromQt(value);
        const qreal baseline = height * 0.8;
        return {height, baseline, -1,
                ascent > baseline + twip || descent > height - baseline + twip};
    }
    case QTextBlockFormat::MinimumHeight: {
        const qreal height = std::max(natural, units_.fromQt(value));
        return {height, ascent + height - natural};
    }
    case QTextBlockFormat::LineDistanceHeight:
        return {natural + units_.fromQt(value), ascent};
    default:
        return {natural, ascent};
    }
}

// Space before and after as the paragraph's margins hold them: the reader has already worked
// automatic and contextual spacing into them. Word processors add the one paragraph's space after
// and the next one's before, where Qt takes the larger.
qreal LineSetter::spaceBefore(const QTextBlock& block) const
{
    return units_.fromQt(block.blockFormat().topMargin());
}

qreal LineSetter::spaceAfter(const QTextBlock& block) const
{
    return units_.fromQt(block.blockFormat().bottomMargin());
}

// Spaces before a manual line break keep their width, as the word processor counts them, where
// Qt leaves them out of the line's alignment: a right-aligned line that ends in them stands that
// much further left, a centred one half as much. How far to move the line left.
qreal LineSetter::breakSpaces(const QTextBlock& block, const QTextLine& line) const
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

Placed LineSetter::place(const QTextBlock& block, Flow& flow, const Break& breakFlow,
                         int breakAtLine)
{
    Placed placed;
    const QTextBlockFormat format = block.blockFormat();
    const qreal leftIndent = units_.fromQt(format.leftMargin());
    const qreal rightIndent = units_.fromQt(format.rightMargin());
    const qreal firstIndent = units_.fromQt(format.textIndent());
    const qreal narrowest = units_.fromTwips(narrowestStripTwips);

    auto owned = std::make_unique<QTextLayout>(block);
    QTextLayout* layout = owned.get();
    store_.layouts.push_back(std::move(owned));
    store_.layoutBlocks[layout] = {doc_, block.blockNumber()};
    // The body's own lines, for a view that draws them itself, keep no layout past this.
    const bool viewLines = forView_ && flow.paged && flow.story == Story::Body && letter_;
    layout->setTextOption(optionFor(block, *doc_));
    layout->setCacheEnabled(true);
    layout->beginLayout();
    BlockText text;

    // Lines at one height beside an object: the strips left at that height, and the tallest line.
    std::vector<std::pair<qreal, qreal>> row;
    size_t rowNext = 0;
    qreal rowHeight = 0;
    qreal rowProbe = 0;    // the height the row's strips were found for
    bool rowAbove = false; // a row of the paragraph's lines stands above on the page
    qreal estimate = 0;
    const qreal top = flow.y;
    int index = 0;
    QTextLine line;
    // The characters of the line before where it ended inside a word, 0 where it did not. A word
    // that runs on for twice that line again goes on past this line too, unless it is much the
    // wider; that is checked once it is laid out.
    int splitLength = 0;
    LongWords longWords(block);
    const auto setWidth = [&](qreal width) {
        longWords.lay(*layout, line, text.of(block),
                      splitLength > 0 ? 2 * splitLength + wordRestPastLine : 0, wordRestPastLine,
                      [&] { line.setLineWidth(width); });
    };
    while ((line = layout->createLine()).isValid()) {
        const qreal indent = index == 0 ? firstIndent : 0;
        bool broke = false;
        bool measured = false; // its strips found again for its own height
        for (int attempt = 0; attempt < maxLineAttempts; ++attempt) {
            // Worked out anew after a break: the next column stands elsewhere.
            const qreal x = flow.left + leftIndent + indent;
            const qreal width = std::max<qreal>(1, flow.width - leftIndent - rightIndent - indent);
            if (rowNext >= row.size()) {
                // A new row of strips at the current height.
                rowAbove = rowAbove || rowHeight > 0;
                flow.y += rowHeight;
                rowHeight = 0;
                rowNext = 0;
                row.clear();
                const qreal probe = estimate > 0 ? estimate : units_.fromQt(probeLineQt);
                rowProbe = probe;
                for (int tries = 0; tries < maxObstacleSkips; ++tries) {
                    row = strips(flow.obstacles, x, width, flow.y, probe, narrowest);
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
                    const qreal below = topBottomBelow(flow.obstacles, flow.y, probe);
                    if (below > flow.y) {
                        flow.y = below;
                        continue;
                    }
                }
            }
            // Where an object covers the line's start, the paragraph's indent counts from the
            // object's edge, as the paragraph's own edge there: the word processor moves the
            // paragraph's area, not only its lines, beside the object.
            const auto [a, b] =
                rowNext == 0 && row[0].first > x + 0.5
                    ? std::pair(std::min(row[0].first + std::max<qreal>(0, leftIndent + indent),
                                         row[0].second - 1),
                                row[0].second)
                    : row[rowNext];
            setWidth(std::max<qreal>(1, b - a));
            // Only a word longer than the whole line is split; one that does not fit in a strip
            // beside an object goes on in the next strip, or below the object, whole.
            if (b - a < width - 0.5 && splitsWord(text.of(block), line)) {
                ++rowNext;
                if (rowNext >= row.size() && rowHeight <= 0)
                    flow.y = nextObstacleEnd(flow.obstacles, flow.y,
                                             estimate > 0 ? estimate : units_.fromQt(probeLineQt));
                continue;
            }
            const LineBox box = lineBox(block, line, text, rowAbove && !flow.fresh);
            // A line taller than the height its strips were found for (a paragraph's first, whose
            // height is not known before) that reaches an object below that height has them found
            // again for its own height: an object it touches moves it, however little.
            if (!measured && rowNext == 0 && box.height > rowProbe + 0.01 &&
                meetsObstacle(flow.obstacles, flow.y + rowProbe, box.height - rowProbe)) {
                measured = true;
                estimate = box.height;
                row.clear();
                continue;
            }
            const bool overflows =
                flow.y + (box.fit >= 0 ? box.fit : box.height) > flow.bottom + 0.01;
            if (flow.paged && !broke && ((overflows && !flow.fresh) || index == breakAtLine)) {
                breakFlow(flow);
                broke = true;
                rowAbove = false;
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
            if (box.clip) // cut at its top and bottom only
                item.rect = QRectF(a - flow.width, flow.y, 3 * flow.width, box.height);
            const QStringView lineText =
                QStringView(text.of(block)).mid(line.textStart(), line.textLength());
            item.beyondLatin = beyondLatin(lineText);
            item.blank = breaksOnly(lineText);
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
            shown.block = block.blockNumber();
            shown.fit = box.fit;
            flow.ink->lines.push_back(shown);
            placed.linePages.push_back(flow.page);
            if (letter_ && !forView_)
                store_.linePages[breaks_.letterPosition(block.position() + line.textStart())] = {
                    breaks_.letterPosition(block.position() +
                                           std::max(1, line.textStart() + line.textLength())),
                    flow.page};
            leaders(block, line, QPointF(flow.left, 0), *flow.ink);
            rowHeight = std::max(rowHeight, box.height);
            ++rowNext;
            if (rowNext >= row.size() &&
                tabAloneNext(text.of(block), line, layout->textOption(), units_.dpi / 96.0))
                rowHeight += box.height;
            flow.fresh = false;
            splitLength = splitsWord(text.of(block), line) ? line.textLength() : 0;
            break;
        }
        ++index;
    }
    layout->endLayout();
    if (viewLines) {
        store_.layoutBlocks.erase(layout);
        const auto it = std::find_if(store_.layouts.rbegin(), store_.layouts.rend(),
                                     [layout](const auto& own) { return own.get() == layout; });
        if (it != store_.layouts.rend())
            store_.layouts.erase(std::next(it).base());
    }
    flow.y += rowHeight;
    decorate(block, flow, top, flow.y, *flow.ink);
    return placed;
}

// The leaders the block's tab stops ask for, filling the room each tab takes on the line.
void LineSetter::leaders(const QTextBlock& block, const QTextLine& line, QPointF offset, Ink& ink)
{
    const QTextBlockFormat format = block.blockFormat();
    const QList<int> kinds = format.property(rtf::prop::TabLeaders).value<QList<int>>();
    if (kinds.isEmpty())
        return;
    const QList<QTextOption::Tab> stops = format.tabPositions();
    const QString text = block.text();
    const int end = line.textStart() + line.textLength();
    const qreal scale = units_.dpi / 96.0;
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
void LineSetter::decorate(const QTextBlock& block, const Flow& flow, qreal top, qreal bottom,
                          Ink& ink)
{
    const QTextBlockFormat format = block.blockFormat();
    const qreal left = flow.left + units_.fromQt(format.leftMargin());
    const qreal right = flow.left + flow.width - units_.fromQt(format.rightMargin());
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
        ++ink.fronts;
    }
    const int sides[] = {rtf::prop::BorderTop, rtf::prop::BorderLeft, rtf::prop::BorderBottom,
                         rtf::prop::BorderRight};
    for (int side : sides) {
        const QList<int> border = format.property(side).value<QList<int>>();
        if (border.size() < 3 || border[0] == int(rtf::BorderStyle::None))
            continue;
        const qreal space = border.size() > 3 ? units_.fromTwips(border[3]) : 0;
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
        pen.setWidthF(std::max<qreal>(units_.fromTwips(std::max(border[1], 1)), 1));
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

} // namespace page
