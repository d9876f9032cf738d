#include "pagelayout.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextLayout>
#include <QTimerEvent>

#include <algorithm>
#include <limits>
#include <span>
#include <cmath>
#include <optional>

namespace letter {
namespace {

// The grey between the sheets and around them, in screen pixels.
constexpr qreal gap = 10;
// After an edit, the pages behind the screen are composed again once typing pauses this long
// (milliseconds), so that each keystroke composes only up to the page shown.
constexpr int typingPause = 300;
// The pages not shown yet are composed in steps of about this long (milliseconds), each on the
// event loop, so that the letter answers the keyboard and the mouse while a long one is composed.
constexpr qint64 stepTime = 8;
// Each step composes the last page of the one before again, where it takes up: a step of fewer
// pages would spend most of its time on that page.
constexpr int minStepPages = 4;
constexpr int maxStepPages = 64;
// The characters of the letter a step copies, before the steps compose on the copy: about as long.
constexpr int copyStep = 60000;

QList<QTextLayout::FormatRange>
selectionsIn(const QTextBlock& block, const QAbstractTextDocumentLayout::PaintContext& context)
{
    QList<QTextLayout::FormatRange> ranges;
    const int start = block.position();
    const int end = start + block.length();
    for (const auto& selection : context.selections) {
        const int from = std::max(selection.cursor.selectionStart(), start);
        const int to = std::min(selection.cursor.selectionEnd(), end);
        if (from >= to)
            continue;
        QTextLayout::FormatRange range;
        range.start = from - start;
        range.length = to - from;
        range.format = selection.format;
        ranges << range;
    }
    return ranges;
}

// Lays a line out (lay(columns) gives the characters it then holds) to hold `wanted` characters,
// or failing that as many as it can below that. Qt's columns grow with the characters but not
// one for one: a tab counts as many as its width holds of the font's average character. So the
// count is searched for: from `wanted` up in steps that grow while the line stays short, then
// between a count too small and one too large, in turn where the counts between them point and
// halfway. Each try lays the line out once; a paragraph of tabs took seventeen tries a line when
// the counts were tried one by one near `wanted`, and seldom found its count.
template<typename Lay> void layColumns(int wanted, const Lay& lay)
{
    int best = wanted, got = -1; // the count that gave the most characters short of wanted
    int low = -1, lowGot = -1;   // the largest count known to give too few
    int high = -1, highGot = -1; // the smallest count known to give too many
    int c = wanted, laid = -1;
    for (int tries = 0; tries < 16 && c >= 0 && c <= 64 * (wanted + 1); ++tries) {
        const int length = lay(c);
        laid = c;
        if (length == wanted)
            return;
        int next = 0;
        if (length < wanted) {
            if (length > got) {
                got = length;
                best = c;
            }
            // As many columns again as the last ones gave characters for those still missing;
            // at least one a character, and twice the last step where the line did not grow.
            int step = wanted - length;
            if (low >= 0 && c > low)
                step = length > lowGot
                           ? std::max(step, int(std::ceil(qreal(wanted - length) * (c - low) /
                                                          (length - lowGot))))
                           : std::max(step, 2 * (c - low));
            low = c;
            lowGot = length;
            next = c + step;
        } else {
            high = c;
            highGot = length;
            next = std::min(c - 1, int(qreal(c) * wanted / length));
        }
        if (low >= 0 && high >= 0) {
            if (high - low <= 1)
                break;
            next = tries % 2 ? low + (high - low) / 2
                             : low + int(qreal(wanted - lowGot) * (high - low) /
                                         std::max(1, highGot - lowGot));
            next = std::clamp(next, low + 1, high - 1);
        }
        c = next;
    }
    if (laid != best)
        lay(best);
}

} // namespace

PageLayout::PageLayout(QTextDocument* document)
    : QAbstractTextDocumentLayout(document), sink_(std::make_unique<QBuffer>()),
      screen_(1, 1, QImage::Format_RGB32)
{
    reference_ = std::make_unique<QPdfWriter>(sink_.get());
    reference_->setResolution(referenceDpi);
    setZoom(1);
    fit_ = true;
    setPaintDevice(&screen_);
}

PageLayout::~PageLayout() = default;

QColor PageLayout::ground()
{
    return QColor(0xa0, 0xa0, 0xa0);
}

int PageLayout::fittedDpi(int width, qreal paper)
{
    // Fitted, a narrow area takes smaller sheets than zooming out gives.
    const qreal zoom = std::clamp((width - 2 * gap) / paper, minZoom / 4, maxZoom);
    return std::max(1, int(std::floor(96 * zoom)));
}

void PageLayout::setLetter(std::vector<rtf::Section> sections, bool facingPages, bool mirrorMargins)
{
    letter_.sections = std::move(sections);
    letter_.facingPages = facingPages;
    letter_.mirrorMargins = mirrorMargins;
    dirty_ = true;
    composeFrom_ = 0;
    stepPages_ = minStepPages;
    copying_.reset();
    copied_.reset();
    if (viewWidth() > 0)
        compose(1);
}

void PageLayout::setZoom(qreal zoom)
{
    fit_ = false;
    zoom_ = std::clamp(zoom, minZoom, maxZoom);
    const int dpi = qRound(96 * zoom_);
    screen_.setDotsPerMeterX(qRound(dpi / 0.0254));
    screen_.setDotsPerMeterY(qRound(dpi / 0.0254));
    if (composition_)
        place();
}

void PageLayout::fitWidth()
{
    fit_ = true;
    if (composition_)
        place();
}

int PageLayout::viewWidth() const
{
    return int(document()->pageSize().width());
}

qreal PageLayout::scale() const
{
    const qreal composed = composition_ ? composition_->resolution() : referenceDpi;
    return screen_.logicalDpiY() / composed;
}

void PageLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    if (settingFont_)
        return; // the same font at another resolution: no character and no measure changed
    fieldLines_.clear();
    const int width = viewWidth();
    // The text edit gives the document its width on every resize, as a change of all of it,
    // which changes no text: the document's revision stays.
    const bool edited = !composition_ || document()->revision() != composedRevision_ || from != 0 ||
                        charsRemoved != 0 || charsAdded < document()->characterCount() - 1;
    if (changedTo_ > from && changedTo_ != std::numeric_limits<int>::max())
        changedTo_ += charsAdded - charsRemoved;
    changedFrom_ = std::min(changedFrom_, from);
    changedTo_ = std::max(changedTo_, from + charsAdded);
    if (edited) {
        // A copy for the steps to compose on is of the letter before the edit.
        copying_.reset();
        copied_.reset();
        dirty_ = true;
        composeFrom_ = composition_ ? std::min(composeFrom_, from) : 0;
        if (composeTo_ > from)
            composeTo_ = std::max(from, composeTo_ + charsAdded - charsRemoved);
        composeTo_ = std::max(composeTo_, from + charsAdded);
    }
    if (width <= 0)
        return; // not shown yet, or edits are gathered (RichTextBox::beginEdits)
    if (!dirty_) {
        if (width != placedWidth_)
            place();
        return;
    }
    // A short letter composes whole at once; a long one as far as the screen has shown it, and
    // the rest once the program is idle, or after an edit once typing pauses. After an edit a
    // page more than shown: where it begins as before, the pages after it are kept, none waits.
    const bool whole =
        composition_ && !composition_->partial() && composition_->pages().size() <= 3;
    const bool typing = edited && composition_;
    compose(whole ? 0 : shownPage_ + (typing ? 2 : 1), typing ? typingPause : 0);
}

void PageLayout::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != composeTimer_.timerId()) {
        QAbstractTextDocumentLayout::timerEvent(event);
        return;
    }
    composeTimer_.stop();
    if (viewWidth() <= 0)
        return;
    if (dirty_ || !composition_) {
        compose(0);
        return;
    }
    if (!composition_->partial())
        return;
    // The first pages were composed on a copy of their own; the steps compose on a copy of the
    // whole letter, which they make first, in steps as well.
    if (!composition_->keepsLetterCopy() && !copied_) {
        if (!copying_)
            copying_ = std::make_unique<page::LetterCopy>(*document());
        if (!copying_->copyMore(copyStep)) {
            composeTimer_.start(0, this);
            return;
        }
        copied_ = copying_->take();
        copying_.reset();
    }
    // A step as many pages long as the last took for about stepTime; the pages composed so far
    // stay, and each step appends its own.
    QElapsedTimer took;
    took.start();
    const int pages = stepPages_;
    compose(int(composition_->pages().size()) + pages);
    const qint64 ms = took.elapsed();
    stepPages_ =
        std::clamp(ms > 0 ? int(pages * stepTime / ms) : 2 * pages, minStepPages, maxStepPages);
}

void PageLayout::composeAll()
{
    if (!composedWhole() && viewWidth() > 0)
        compose(0);
}

void PageLayout::compose(int pageLimit, int restAfter)
{
    letter_.document = document();
    page::ForView view;
    view.pageLimit = pageLimit;
    view.ownLines = true;
    // After an edit, or to go on past the pages composed first, the pages before the one the
    // edit changed are taken over. Otherwise the last composition goes before the next is made:
    // a long letter's would be in memory twice.
    std::unique_ptr<page::Composition> previous;
    if (composeFrom_ > 0 && composition_) {
        previous = std::move(composition_);
        view.previous = previous.get();
        view.changedFrom = composeFrom_;
        view.changedTo = composeTo_;
        // The pages after those shown that begin as they did stay as they are.
        view.keepRest = true;
        if (composeFrom_ == std::numeric_limits<int>::max())
            view.copy = std::move(copied_);
    }
    copied_.reset();
    composition_.reset();
    composition_ = page::compose(letter_, *reference_, view);
    previous.reset();
    composeFrom_ = std::numeric_limits<int>::max();
    composeTo_ = -1;
    composedRevision_ = document()->revision();
    dirty_ = false;
    place();
    if (composition_->partial()) {
        composeTimer_.start(restAfter, this);
    } else {
        composeTimer_.stop();
        copying_.reset();
    }
}

// Qt makes the font of a run's format anew for every run of every line it lays out, looked up by
// its family again, unless the format's font was made for the device's resolution already: a
// letter that changes its format on every letter spent a third of its time there. The formats'
// fonts take their resolution from the document's default font.
void PageLayout::fontsForScreen()
{
    const QFont current = document()->defaultFont();
    if (current.isCopyOf(screenFont_) && screenFontDpi_ == screen_.logicalDpiY())
        return;
    screenFont_ = QFont(current, &screen_);
    screenFontDpi_ = screen_.logicalDpiY();
    settingFont_ = true;
    document()->setDefaultFont(screenFont_);
    settingFont_ = false;
}

void PageLayout::place()
{
    const QSizeF oldSize = size_;
    const std::vector<page::Page>& pages = composition_->pages();
    const int width = viewWidth();
    placedWidth_ = width;
    if (fit_) {
        qreal widest = 0;
        for (const page::Page& p : pages)
            widest = std::max(widest, p.paper.width() / composition_->resolution() * 96);
        if (widest > 0) {
            const int dpi = fittedDpi(width, widest);
            zoom_ = dpi / 96.0;
            screen_.setDotsPerMeterX(qRound(dpi / 0.0254));
            screen_.setDotsPerMeterY(qRound(dpi / 0.0254));
        }
    }
    placedZoom_ = zoom_;
    fontsForScreen();
    const qreal k = scale();
    const bool sameScale = k == placedScale_;
    placedScale_ = k;
    const int changedFrom = changedFrom_, changedTo = changedTo_;
    changedFrom_ = std::numeric_limits<int>::max();
    changedTo_ = -1;

    // The sheets, one under the other, in the middle of the area.
    qreal widest = 0;
    for (const page::Page& p : pages)
        widest = std::max(widest, p.paper.width() * k);
    const qreal left = std::max(gap, (width - widest) / 2);
    sheets_.clear();
    sheets_.reserve(pages.size());
    qreal y = gap;
    for (const page::Page& p : pages) {
        const QSizeF paper = p.paper * k;
        sheets_.emplace_back(
            QPointF(std::round(left + (widest - paper.width()) / 2), std::round(y)), paper);
        y += paper.height() + gap;
    }
    const std::vector<page::PlacedLine>& placed = composition_->placedLines();
    // Of a letter composed only to a page, the pages still to come take room as the composed
    // ones do for the characters they hold.
    if (composition_->partial() && !pages.empty() && !placed.empty()) {
        const QTextBlock last = document()->findBlockByNumber(placed.back().block);
        const int done = std::max(1, last.position());
        const int pagesNow = int(pages.size());
        const int estimate = int(std::ceil(qreal(pagesNow) * document()->characterCount() / done));
        if (estimate > pagesNow)
            y += (estimate - pagesNow) * (sheets_.back().height() + gap);
    }
    size_ = QSizeF(std::max(widest + 2 * gap, qreal(width)), y);

    // Each block gets the lines the page layer gave it, at their places.
    QTextDocument* doc = document();
    // The placed lines by block, each block's in their order.
    std::vector<int> byBlock(placed.size());
    for (int i = 0; i < int(placed.size()); ++i)
        byBlock[i] = i;
    std::stable_sort(byBlock.begin(), byBlock.end(),
                     [&](int a, int b) { return placed[a].block < placed[b].block; });
    auto next = byBlock.begin();
    while (next != byBlock.end() && placed[*next].block < 0)
        ++next;
    screenOfPlaced_.assign(placed.size(), {-1, -1});
    fieldLines_.clear();
    pageFirstLine_.assign(pages.size() + 1, int(placed.size()));
    for (int i = int(placed.size()) - 1; i >= 0; --i)
        pageFirstLine_[placed[i].page] = i;
    for (int p = int(pages.size()) - 1; p >= 0; --p)
        pageFirstLine_[p] = std::min(pageFirstLine_[p], pageFirstLine_[p + 1]);

    // Where a block the page layer did not place stands for the caret: where the last placed line
    // before it stands (a paragraph Qt keeps before a frame, which takes no room, a story no page
    // shows, the blocks after the pages composed so far). Before the first placed line (a letter
    // that opens with a table or a box), where that line stands: not in the sheet's corner.
    QPointF hidden = sheets_.empty() ? QPointF(gap, gap) : sheets_.front().topLeft();
    if (next != byBlock.end()) {
        const page::PlacedLine& first = placed[*next];
        hidden = sheets_[first.page].topLeft() + first.position * k;
    }
    // The records of blocks the letter no longer holds go from time to time: a block made later
    // may have the layout's address, and is laid out anew, being edited.
    if (laid_.size() > 2 * size_t(doc->blockCount()) + 64) {
        decltype(laid_) current;
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
            if (const auto it = laid_.find(block.layout()); it != laid_.end())
                current.insert(laid_.extract(it));
        laid_.swap(current);
    }
    std::vector<QPointF> at;
    blocksLaidOut_ = 0;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const int number = block.blockNumber();
        QTextLayout* layout = block.layout();
        const auto mineBegin = next;
        while (next != byBlock.end() && placed[*next].block == number)
            ++next;
        const std::span<const int> mine(mineBegin, next);
        if (mine.empty() && composition_->partial()) {
            // Not composed yet: laid out when it is.
            layout->clearLayout();
            laid_.erase(layout);
            layout->setPosition(hidden);
            continue;
        }
        const int length = block.length() - 1;
        // A block no edit touched keeps its lines if the page layer breaks it as before: typing
        // on one page then lays out only the blocks whose lines changed, however many pages the
        // edit composes again.
        std::vector<LaidLine>& laid = laid_[layout];
        const auto unchanged = [&] {
            if (!sameScale || mine.empty() || layout->lineCount() != int(mine.size()) ||
                laid.size() != mine.size() ||
                (block.position() + block.length() >= changedFrom && block.position() <= changedTo))
                return false;
            int kept = 0;
            for (int n = 0; n < int(mine.size()); ++n) {
                const page::PlacedLine& p = placed[mine[n]];
                const QTextLine line = layout->lineAt(n);
                const int columns = std::clamp(p.start + p.length - kept, 0, length - kept);
                if (line.textStart() != kept || line.textLength() != columns ||
                    laid[size_t(n)].width != p.width)
                    return false;
                kept += columns;
            }
            return kept == length;
        };
        const bool keep = unchanged();
        // Where the page layer's line stands on the screen, its baseline on the composed one.
        const auto stand = [&](int index, const QTextLine& line) {
            const page::PlacedLine& p = placed[index];
            const QRectF& sheet = sheets_[p.page];
            const qreal baseline = sheet.y() + (p.position.y() + p.ascent) * k;
            at.emplace_back(sheet.x() + p.position.x() * k, baseline - line.ascent());
            screenOfPlaced_[index] = {number, line.lineNumber()};
        };
        if (!keep) {
            layout->setTextOption(page::optionFor(block, *doc));
            layout->beginLayout();
            laid.clear();
            ++blocksLaidOut_;
        }
        int used = 0;
        // The block's text, taken once for all its lines where a line's count is searched for.
        std::optional<QString> blockText;
        const auto textOfBlock = [&]() -> const QString& {
            if (!blockText)
                blockText = block.text();
            return *blockText;
        };
        // Lays the line out for `c` columns by `lay`. A line inside a word more than three times as
        // long (a character may go into a ligature with the two after it) Qt breaks anywhere.
        page::LongWords longWords(block);
        const auto layFor = [&](const QTextLine& line, int c, const auto& lay) {
            longWords.lay(*layout, line, textOfBlock(), 3 * c + 4, 0, lay);
        };
        at.clear();
        for (int index : mine) {
            const page::PlacedLine& p = placed[index];
            if (keep) {
                const QTextLine line = layout->lineAt(int(at.size()));
                const qreal shift = laid[at.size()].shift;
                stand(index, line);
                at.back().rx() += shift;
                used += line.textLength();
                continue;
            }
            QTextLine line = layout->createLine();
            if (!line.isValid())
                break;
            const int columns = std::clamp(p.start + p.length - used, 0, length - used);
            const qreal width = p.width * k;
            layFor(line, columns, [&] { line.setNumColumns(columns, width); });
            // Qt counts a line's columns in glyphs, without the spaces it ends in, and ends a
            // line where its text is wider than the width given, which the screen's faces at
            // their sizes may be where the printer's are not. A left-aligned or justified line
            // then takes its characters by their count alone; near the count asked for lies the
            // one that gives the page layer's characters.
            const bool ragged = (layout->textOption().alignment() & Qt::AlignHorizontal_Mask) &
                                (Qt::AlignLeft | Qt::AlignJustify);
            qreal shift = 0;
            if (line.textLength() != columns) {
                // Without a width Qt ends a line at a tab too; a left-aligned line with tabs is
                // given room enough for its tab stops.
                const QStringView text = QStringView(textOfBlock()).mid(used, columns);
                const bool tabbed =
                    text.contains(u'\t') && (layout->textOption().alignment() & Qt::AlignLeft);
                // A centred or right-aligned line whose text is wider on screen than the width
                // Qt ends early as well: it then takes its characters by count too, and stands
                // where its alignment in that width puts it.
                bool byCount = ragged;
                int laidWith = columns;
                const auto lay = [&](int c) {
                    laidWith = c;
                    layFor(line, c, [&] {
                        if (tabbed)
                            line.setNumColumns(c, std::max(width, qreal(1e6)));
                        else if (byCount)
                            line.setNumColumns(c);
                        else
                            line.setNumColumns(c, width);
                    });
                    return line.textLength();
                };
                layColumns(columns, lay);
                if (line.textLength() != columns && !byCount && !tabbed) {
                    byCount = true;
                    layColumns(columns, lay);
                }
                if (byCount && !ragged && !tabbed) {
                    const qreal room = width - line.naturalTextWidth();
                    shift = layout->textOption().alignment() & Qt::AlignHCenter ? room / 2 : room;
                }
                // Laid by count alone, a line has no width to align in, and a justified one
                // spreads its words over all of it: it is set again in its own width, or in its
                // text's where that is wider on screen, keeping its characters.
                if (byCount && ragged && !tabbed) {
                    const int got = line.textLength();
                    const qreal aligned = std::max(width, line.naturalTextWidth() + 1);
                    layFor(line, laidWith, [&] { line.setNumColumns(laidWith, aligned); });
                    if (line.textLength() != got)
                        layFor(line, laidWith, [&] { line.setNumColumns(laidWith); });
                }
            }
            // Qt ends a line given its columns at a tab: a paragraph's last line, as tabbed lines
            // mostly are, then takes the rest of it however wide, the tab stops where they are.
            if (line.textLength() < columns && columns == length - used && ragged)
                line.setLineWidth(std::max(width, qreal(1e6)));
            used += line.textLength();
            stand(index, line);
            at.back().rx() += shift;
            laid.push_back({p.width, shift});
        }
        if (!at.empty())
            hidden = at.back();
        // What the page layer did not place (a story no page shows, characters past its last
        // line) stands on a line of its own that is neither drawn nor hit.
        if (!keep) {
            if (used < length || layout->lineCount() == 0) {
                QTextLine line = layout->createLine();
                if (line.isValid()) {
                    line.setNumColumns(length - used);
                    at.push_back(at.empty() ? hidden : at.back());
                }
            }
            layout->endLayout();
        }
        QRectF bounds;
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            const QRectF r(at[i], QSizeF(std::max<qreal>(line.width(), 1), line.height()));
            bounds = i == 0 ? r : bounds.united(r);
        }
        layout->setPosition(bounds.topLeft());
        for (int i = 0; i < layout->lineCount(); ++i)
            layout->lineAt(i).setPosition(at[i] - bounds.topLeft());
    }
    if (size_ != oldSize)
        Q_EMIT documentSizeChanged(size_);
    Q_EMIT update();
}

bool PageLayout::onSheet(const QPointF& point) const
{
    return std::any_of(sheets_.begin(), sheets_.end(),
                       [&](const QRectF& sheet) { return sheet.contains(point); });
}

void PageLayout::draw(QPainter* painter, const PaintContext& context)
{
    if (!composition_)
        return;
    const QRectF clip = context.clip.isValid() ? context.clip : QRectF(QPointF(), size_);
    painter->save();
    painter->fillRect(clip, ground());
    const QTransform screen = painter->transform();
    const qreal k = scale();
    for (int i = 0; i < int(sheets_.size()); ++i) {
        const QRectF& sheet = sheets_[i];
        if (!sheet.intersects(clip))
            continue;
        shownPage_ = std::max(shownPage_, i);
        painter->fillRect(sheet, Qt::white);
        painter->save();
        painter->translate(sheet.topLeft());
        painter->scale(k, k);
        painter->setClipRect(QRectF(QPointF(), composition_->pages()[i].paper), Qt::IntersectClip);
        composition_->paint(*painter, i, [&](const page::PlacedLine& line) {
            drawOwnLine(painter, line, screen, context);
        });
        painter->restore();
        // The headers' and footers' text is the page's own, with its page numbers: only the
        // selection is shown over it.
        for (int p = pageFirstLine_[i]; p < pageFirstLine_[i + 1]; ++p) {
            const auto [number, at] = screenOfPlaced_[p];
            if (composition_->placedLines()[p].own || number < 0)
                continue;
            const QTextBlock block = document()->findBlockByNumber(number);
            const QTextLine l = block.layout()->lineAt(at);
            const QRectF rect = l.rect().translated(block.layout()->position());
            for (const QTextLayout::FormatRange& range : selectionsIn(block, context)) {
                const int from = std::max(range.start, l.textStart());
                const int to = std::min(range.start + range.length, l.textStart() + l.textLength());
                if (from >= to)
                    continue;
                const qreal x1 = l.cursorToX(from), x2 = l.cursorToX(to);
                QColor shade = range.format.background().color();
                shade.setAlpha(90);
                painter->fillRect(QRectF(rect.left() - l.x() + std::min(x1, x2), rect.top(),
                                         std::abs(x2 - x1), rect.height()),
                                  shade);
            }
        }
    }
    int position = context.cursorPosition;
    if (position != -1) {
        const QTextBlock block = document()->findBlock(position < -1 ? 0 : position);
        QTextLayout* layout = block.layout();
        if (position < -1)
            position = block.position() + layout->preeditAreaPosition() - (position + 2);
        if (block.isValid() && layout->lineCount() > 0) {
            bool ok = false;
            int width = property("cursorWidth").toInt(&ok);
            if (!ok)
                width = 1;
            painter->setPen(context.palette.color(QPalette::Text));
            layout->drawCursor(painter, QPointF(), position - block.position(), width);
        }
    }
    painter->restore();
}

void PageLayout::drawOwnLine(QPainter* painter, const page::PlacedLine& line,
                             const QTransform& screen, const PaintContext& context)
{
    const auto index = &line - composition_->placedLines().data();
    const auto [number, at] = screenOfPlaced_[index];
    if (number < 0)
        return;
    const QTextBlock block = document()->findBlockByNumber(number);
    QTextLayout* layout = block.layout();
    if (at >= layout->lineCount())
        return;
    painter->setTransform(screen);
    const QRectF r = layout->lineAt(at).rect().translated(layout->position());
    const qreal slack = r.height() / 2;
    painter->setClipRect(r.adjusted(-slack, 0, slack, 0));
    painter->setPen(Qt::black);
    QList<QTextLayout::FormatRange> selections = selectionsIn(block, context);
    if (const QTextLayout* numbered = fieldLine(int(index))) {
        // Its characters count from the line's start; where a number is longer or shorter than
        // the stored result, the selection after it is off by the difference.
        const int from = layout->lineAt(at).textStart();
        for (QTextLayout::FormatRange& range : selections)
            range.start -= from;
        numbered->draw(painter, QPointF(), selections, r);
        return;
    }
    layout->draw(painter, QPointF(), selections, r);
}

// Page fields in the body keep the results the file stored (the letter's characters are the
// user's: changing them would go into undo and into the merged letter); the line is drawn from a
// copy of its own with the numbers its page prints, so that the screen shows what the paper does.
const QTextLayout* PageLayout::fieldLine(int placed) const
{
    if (const auto known = fieldLines_.find(placed); known != fieldLines_.end())
        return known->second.get();
    std::unique_ptr<QTextLayout>& made = fieldLines_[placed];
    const page::PlacedLine& line = composition_->placedLines()[size_t(placed)];
    const auto [number, at] = screenOfPlaced_[size_t(placed)];
    if (number < 0 || !line.own || line.story != page::Story::Body)
        return nullptr;
    const QTextBlock block = document()->findBlockByNumber(number);
    const QTextLayout* own = block.layout();
    if (at >= own->lineCount())
        return nullptr;
    const QTextLine shown = own->lineAt(at);
    const int from = shown.textStart(), to = from + shown.textLength();
    const std::vector<page::Page>& pages = composition_->pages();
    const page::Page& page = pages[size_t(line.page)];
    const QString letterText = block.text();
    QString text;
    QList<QTextLayout::FormatRange> formats;
    bool fields = false;
    int lastField = 0, lastEnd = -1;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.position() - block.position() >= to)
            break; // past the line
        const int start = std::max(from, fragment.position() - block.position());
        const int end = std::min(to, fragment.position() - block.position() + fragment.length());
        if (start >= end)
            continue;
        const QTextCharFormat format = fragment.charFormat();
        QString piece = letterText.mid(start, end - start);
        if (format.isImageFormat() || piece.contains(QChar::ObjectReplacementCharacter))
            return nullptr; // an object a layout of its own cannot draw
        if (format.hasProperty(rtf::prop::Field)) {
            const int kind = format.intProperty(rtf::prop::Field);
            // A result split in fragments (formats changing within it) is one number.
            if (kind == lastField && start == lastEnd) {
                lastEnd = end;
                continue;
            }
            const int value = rtf::FieldKind(kind) == rtf::FieldKind::NumPages ? int(pages.size())
                              : rtf::FieldKind(kind) == rtf::FieldKind::SectionPages
                                  ? page.sectionPages
                                  : page.number;
            piece = QString::number(value);
            fields = true;
            lastField = kind;
            lastEnd = end;
        } else {
            lastField = 0;
        }
        formats.append({int(text.size()), int(piece.size()), format});
        text += piece;
    }
    if (!fields || text == letterText.mid(from, to - from))
        return nullptr;
    made = std::make_unique<QTextLayout>(text, document()->defaultFont(), &screen_);
    QTextOption option = own->textOption();
    option.setWrapMode(QTextOption::NoWrap);
    made->setTextOption(option);
    made->setFormats(formats);
    made->beginLayout();
    QTextLine numbered = made->createLine();
    numbered.setLineWidth(shown.width());
    numbered.setPosition(shown.position());
    made->endLayout();
    made->setPosition(own->position());
    return made.get();
}

QString PageLayout::shownText(int placed) const
{
    if (const QTextLayout* numbered = fieldLine(placed))
        return numbered->text();
    const auto [number, at] = screenOfPlaced_[size_t(placed)];
    if (number < 0)
        return {};
    const QTextBlock block = document()->findBlockByNumber(number);
    const QTextLine line = block.layout()->lineAt(at);
    return block.text().mid(line.textStart(), line.textLength());
}

int PageLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const
{
    if (sheets_.empty())
        return accuracy == Qt::ExactHit ? -1 : 0;
    // The sheet at that height, or the nearest.
    int page = 0;
    qreal nearest = std::numeric_limits<qreal>::max();
    for (int i = 0; i < int(sheets_.size()); ++i) {
        const QRectF& s = sheets_[i];
        const qreal d = point.y() < s.top()      ? s.top() - point.y()
                        : point.y() > s.bottom() ? point.y() - s.bottom()
                                                 : 0;
        if (d < nearest) {
            nearest = d;
            page = i;
        }
    }
    int best = -1;
    QRectF bestRect;
    qreal bestDy = 0, bestDx = 0;
    for (int p = page; p < int(sheets_.size()) && best < 0; ++p) {
        for (int i = pageFirstLine_[p]; i < pageFirstLine_[p + 1]; ++i) {
            const auto [number, at] = screenOfPlaced_[i];
            if (number < 0)
                continue;
            const QTextLayout* layout = document()->findBlockByNumber(number).layout();
            const QRectF rect = layout->lineAt(at).rect().translated(layout->position());
            const qreal dy = point.y() < rect.top()      ? rect.top() - point.y()
                             : point.y() > rect.bottom() ? point.y() - rect.bottom()
                                                         : 0;
            const qreal dx = point.x() < rect.left()    ? rect.left() - point.x()
                             : point.x() > rect.right() ? point.x() - rect.right()
                                                        : 0;
            if (best < 0 || dy < bestDy || (dy == bestDy && dx < bestDx)) {
                best = i;
                bestRect = rect;
                bestDy = dy;
                bestDx = dx;
            }
        }
    }
    if (best < 0 || (accuracy == Qt::ExactHit && (bestDy > 0 || bestDx > 0)))
        return accuracy == Qt::ExactHit ? -1 : document()->characterCount() - 1;
    const QTextBlock block = document()->findBlockByNumber(screenOfPlaced_[best].first);
    const QTextLayout* layout = block.layout();
    const QTextLine line = layout->lineAt(screenOfPlaced_[best].second);
    return block.position() + line.xToCursor(point.x() - layout->position().x());
}

int PageLayout::pageCount() const
{
    return int(sheets_.size());
}

QSizeF PageLayout::documentSize() const
{
    return size_;
}

QRectF PageLayout::frameBoundingRect(QTextFrame* frame) const
{
    if (!frame || frame == document()->rootFrame())
        return QRectF(QPointF(), size_);
    QRectF bounds;
    for (QTextBlock block = document()->findBlock(frame->firstPosition());
         block.isValid() && block.position() <= frame->lastPosition(); block = block.next())
        bounds =
            bounds.isNull() ? blockBoundingRect(block) : bounds.united(blockBoundingRect(block));
    return bounds;
}

QRectF PageLayout::blockBoundingRect(const QTextBlock& block) const
{
    const QTextLayout* layout = block.layout();
    if (!layout)
        return QRectF();
    // The lines stand from the layout's position on (see place()).
    return QRectF(layout->position(), layout->boundingRect().size());
}

} // namespace letter
