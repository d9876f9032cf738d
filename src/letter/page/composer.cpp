// Composing: the driver of the page layer's parts. It walks the letter's frames and paragraphs,
// hands each paragraph to the line setter, each table to a table layout and each anchored object
// to the obstacles, opens pages as the flow needs them and applies the paragraph-breaking rules
// by going back to a checkpoint. Headers and footers are composed from copies, once the pages are
// known.
#include "composer.h"

#include "fields.h"
#include "flow.h"
#include "ink.h"
#include "lines.h"
#include "metrics.h"
#include "obstacles.h"
#include "pages.h"
#include "pictureobjects.h"
#include "rtfreader.h"
#include "stories.h"
#include "tables.h"

#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QPaintDevice>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QPixmap>
#include <QScopeGuard>
#include <QUrl>
#include <QVariant>

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <optional>
#include <utility>

namespace page {
// A copy of the letter as composing prepared it: the characters put in for breaking, and the
// device it was prepared for.
struct StepCopy {
    std::shared_ptr<QTextDocument> document;
    WordBreaks breaks;
    const QPaintDevice* device = nullptr;
};

namespace {

// The first pages alone take no more than their share of the letter (more characters than any
// page holds): a long letter's rest is left to the whole composition. They are tried first on a
// share that a page of a business letter fills, and on the whole one where that runs out before
// the pages do: the share is copied before it is composed, a paragraph at a time.
constexpr int charactersPerPage = 40000;
constexpr int charactersPerPageFirst = 8000;

class Composer : private TableHost {
public:
    Composer(const Letter& letter, QPaintDevice& device, std::vector<Page>& pages, qreal& dpi,
             Composition::Private& d, int pageLimit = 0, bool forView = false,
             int share = charactersPerPage)
        : letter_(letter), device_(device), pages_(pages), outDpi_(dpi), d_(d),
          pageLimit_(pageLimit), share_(share), forView_(forView)
    {
    }
    void run();
    // The objects a composition before found reaching above their paragraphs (Private::ahead):
    // each page keeps its text clear of them from its start.
    void knowAhead(std::vector<std::pair<int, Obstacle>> ahead) { ahead_ = std::move(ahead); }
    // Takes the pages of the previous composition up to the one holding `changedFrom` over, and
    // composes from that page's start; those after the edit too where a page begins as before
    // (see ForView::previous). `partial`: the previous composition stopped before the end.
    void resumeFrom(const std::vector<Page>& pages, const Composition::Private& composed,
                    const ForView& view, bool partial)
    {
        previousPages_ = &pages;
        previous_ = &composed;
        changedFrom_ = view.changedFrom;
        changedTo_ = view.changedTo;
        keepRest_ = view.keepRest;
        previousPartial_ = partial;
        goesOn_ = forView_ && changedFrom_ == std::numeric_limits<int>::max();
        if (goesOn_)
            madeCopy_ = view.copy;
    }
    // The pages laid out here, whole or in part.
    int composed() const
    {
        return (restFrom_ >= 0 ? restFrom_ + 1 : int(pages_.size())) - takenOver_;
    }
    // Whether the letter goes on past what was composed.
    bool stopped() const { return restFrom_ >= 0 ? restPartial_ : stopped_ || openingEnd_; }
    // Whether the copy of the letter's opening ended before the first pages did.
    bool openingRanOut() const { return openingRanOut_; }

private:
    // Where a paged flow stood, to go back to when a paragraph-breaking rule moves what followed.
    struct Checkpoint {
        size_t pages = 0;
        int page = 0;
        int column = 0;
        size_t items = 0, lines = 0, objects = 0, obstacles = 0, own = 0, ahead = 0;
        qreal y = 0;
        bool fresh = true;
        int serial = 0;
    };

    void useDocument(QTextDocument* document);
    void prepareCopy();
    // How far into the letter the first pages are composed, at `share` characters a page.
    int reach(int share) const;

    // Pages.
    void openPage(int section, bool firstOfSection);
    void breakPage(Flow& flow, bool wholePage); // wholePage: not just to the next column
    void enterPage(Flow& flow, int page, int column = 0);
    Checkpoint save(const Flow& flow) const;
    void restore(Flow& flow, const Checkpoint& point);
    const rtf::Section& sectionOf(const Page& page) const;
    // Headers and footers are laid out once for each place and page numbers they print with, not
    // once a page: a letterhead of many pages, or a long company footer, costs one layout.
    struct StoryFacts {
        bool fields = false;  // it holds page fields: each page's numbers lay it out anew
        bool objects = false; // it holds anchored objects, which stand against the page
    };
    const StoryFacts& factsOf(const QTextFrame* story);
    // What the laid-out story depends on besides its text: its place, the page's geometry (where
    // its objects stand), and the page numbers where it prints them.
    using StoryKey = std::pair<const QTextFrame*, std::vector<qreal>>;
    StoryKey keyOf(const QTextFrame* story, const QRectF& area, const Page& page,
                   const FieldValues& values);
    qreal storyHeight(const QTextFrame* story, qreal width, int page);
    void storyObstacles(const QTextFrame* story, const QRectF& area, int page);
    void finishStories();
    void collectPlacedLines();
    void dropWhatTheViewDraws();

    // Text.
    void flowFrame(QTextFrame::iterator begin, QTextFrame::iterator end, Flow& flow,
                   bool afterFrame = true);
    // Notes where composing could take up again if the block at `it` begins the flow's page.
    // Whether it noted one.
    bool noteResume(const QTextFrame::iterator& it, const Flow& flow, bool afterFrame);
    // The page of the previous composition to take up again at; 0 for none.
    int resumePage() const;
    bool ownItemsOnly(size_t page) const;
    void takeOver(int pages);
    // Whether the flow's page, from the point just noted on, goes on as a page of the previous
    // composition did; if so, that page's rest and the pages after it are taken over.
    bool takeOverRest(const Flow& flow);
    void flowStory(QTextDocument& story, Flow& flow);
    Placed placeBlock(const QTextBlock& block, Flow& flow, int breakAtLine = -1);
    int placeBlockPaged(const QTextBlock& block, Flow& flow,
                        const std::vector<QTextFrame*>& objects, qreal spaceAbove);
    // Lays the range out with the objects anchored around it kept apart from the ones pending.
    void flowApart(QTextFrame::iterator begin, QTextFrame::iterator end, Flow& flow);

    // Objects and tables.
    void placeObject(QTextFrame* frame, Flow& flow, qreal paragraphTop);
    QSizeF objectContent(QTextFrame* frame, qreal width, Ink* ink, QPointF at, int page);

    // What a table takes from around it.
    void flowCell(const QTextTableCell& cell, Flow& flow) override;
    void breakPage(Flow& flow) override { breakPage(flow, false); }
    Ink& pageInk(int page) override { return d_.ink[size_t(page)]; }
    qreal bodyTop(int page) const override { return pages_[size_t(page)].body.top(); }

    const Letter& letter_;
    QPaintDevice& device_;
    std::vector<Page>& pages_;
    qreal& outDpi_;
    Composition::Private& d_;
    Units units_;
    QTextDocument* doc_ = nullptr;
    WordBreaks breaks_;
    std::optional<LineSetter> lines_;
    std::vector<rtf::Section> sections_;
    std::vector<std::vector<Obstacle>>& obstacles_ = d_.obstacles;
    std::vector<bool>& firstOfSection_ = d_.firstOfSection;
    const std::vector<Page>* previousPages_ = nullptr;
    const Composition::Private* previous_ = nullptr;
    int changedFrom_ = 0;
    int changedTo_ = std::numeric_limits<int>::max();
    bool keepRest_ = false;
    bool previousPartial_ = false;
    // Going on past the pages of a view's composition of its first pages, nothing changed since:
    // composed on a copy of the whole letter, the one the composition before made where it can.
    bool goesOn_ = false;
    std::shared_ptr<QTextDocument> madeCopy_; // ForView::copy
    int takenOver_ = 0;                       // pages of the previous composition taken over
    // The first page whose rest was taken over from the previous composition (-1: none), the
    // blocks the letter gained since, and whether what was taken over stops before its end.
    int restFrom_ = -1;
    int restBlockShift_ = 0;
    bool restPartial_ = false;
    int depth_ = 0;  // frames flowFrame is in: 1 for the letter's own top level
    int serial_ = 0; // counts the resume points noted
    StoryIndex stories_;
    std::map<const QTextFrame*, StoryFacts> storyFacts_;
    std::map<std::pair<const QTextFrame*, qreal>, qreal> storyHeights_;
    std::map<StoryKey, std::vector<Obstacle>> storyObstacles_;
    std::map<StoryKey, Ink> storyInk_;
    std::vector<QTextFrame*> pendingObjects_;
    std::vector<std::pair<int, Obstacle>> ahead_;
    bool breakPending_ = false;
    int pageLimit_ = 0;     // 0: no limit
    bool stopped_ = false;  // a page past the limit was opened: the flow ends
    bool bodyDone_ = false; // what comes after the body (objects, stories) flows whole
    // Of a composition limited to its first pages, our copy may hold only the letter's opening:
    // where its body ends (moved along as characters are put in), and where each story's first
    // block stands in the letter.
    std::optional<QTextCursor> openingEnd_;
    bool openingRanOut_ = false;
    int share_ = charactersPerPage; // of the letter for each of the first pages
    std::map<const QTextFrame*, int> storyLetterBlocks_;
    bool forView_ = false; // the view draws the body's lines: no layouts kept for them
};

void Composer::useDocument(QTextDocument* document)
{
    doc_ = document;
    lines_->setDocument(document, document && document == d_.document.get());
}

int Composer::reach(int share) const
{
    return !goesOn_ && pageLimit_ > 0 && pageLimit_ < std::numeric_limits<int>::max() / share
               ? pageLimit_ * share
               : std::numeric_limits<int>::max();
}

Placed Composer::placeBlock(const QTextBlock& block, Flow& flow, int breakAtLine)
{
    return lines_->place(
        block, flow, [this](Flow& f) { breakPage(f, false); }, breakAtLine);
}

void Composer::flowApart(QTextFrame::iterator begin, QTextFrame::iterator end, Flow& flow)
{
    std::vector<QTextFrame*> outer;
    outer.swap(pendingObjects_);
    flowFrame(begin, end, flow);
    pendingObjects_.swap(outer);
}

void Composer::flowCell(const QTextTableCell& cell, Flow& flow)
{
    flowApart(cell.begin(), cell.end(), flow);
}

const rtf::Section& Composer::sectionOf(const Page& page) const
{
    return sections_[size_t(std::clamp(page.section, 0, int(sections_.size()) - 1))];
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
    point.ahead = d_.ahead.size();
    point.y = flow.y;
    point.fresh = flow.fresh;
    point.serial = serial_;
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
    d_.ahead.resize(std::min(d_.ahead.size(), point.ahead));
    if (d_.resume.size() > point.pages)
        d_.resume.resize(point.pages);
    for (size_t p = size_t(point.page); p < d_.resume.size(); ++p)
        if (d_.resume[p].serial > point.serial)
            d_.resume[p] = {};
    enterPage(flow, point.page, point.column);
    flow.y = point.y;
    flow.fresh = point.fresh;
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
    const Move move = paragraphMove(placed.linePages, together, widows, !start.fresh, fitsOnAPage);
    switch (move.kind) {
    case Move::Kind::Stay:
        return first;
    case Move::Kind::NextPage:
        restore(flow, start);
        breakPage(flow);
        return place().linePages.front();
    case Move::Kind::Again:
        restore(flow, start);
        return place().linePages.front();
    case Move::Kind::BreakBeforeLine:
        restore(flow, start);
        return place(move.line).linePages.front();
    }
    return first;
}

void Composer::enterPage(Flow& flow, int page, int column)
{
    const Page& p = pages_[page];
    flow.page = page;
    const Column c = columnOf(p, sectionOf(p), column, units_);
    flow.column = c.index;
    flow.left = c.left;
    flow.width = c.width;
    flow.bottom = p.body.bottom();
    flow.y = p.body.top();
    flow.ink = &d_.ink[page];
    flow.obstacles = &obstacles_[page];
    flow.fresh = true;
}

void Composer::breakPage(Flow& flow, bool wholePage)
{
    // Lines that find no room go on in the page's next column, if there is one.
    if (!wholePage && flow.column + 1 < columnsOf(sectionOf(pages_[flow.page]))) {
        enterPage(flow, flow.page, flow.column + 1);
        return;
    }
    if (flow.page + 1 >= int(pages_.size()))
        openPage(pages_[flow.page].section, false);
    enterPage(flow, flow.page + 1);
}

// A story's copy made ready to be laid out on the device.
void prepareStory(QTextDocument& copy, QPaintDevice& device)
{
    copy.setPageSize(QSizeF(0, 0));
    copy.documentLayout()->setPaintDevice(&device);
    rtf::installPictureHandlers(copy);
}

const Composer::StoryFacts& Composer::factsOf(const QTextFrame* story)
{
    const auto known = storyFacts_.find(story);
    if (known != storyFacts_.end())
        return known->second;
    StoryFacts facts;
    const std::unique_ptr<QTextDocument> copy = storyDocument(*doc_, *story);
    facts.fields = !fieldRuns(*copy).empty();
    const auto anchored = [](const QTextFrame* frame, const auto& self) -> bool {
        for (const QTextFrame* child : frame->childFrames())
            if (isAnchored(child) || self(child, self))
                return true;
        return false;
    };
    facts.objects = anchored(copy->rootFrame(), anchored);
    return storyFacts_.emplace(story, facts).first->second;
}

Composer::StoryKey Composer::keyOf(const QTextFrame* story, const QRectF& area, const Page& page,
                                   const FieldValues& values)
{
    const StoryFacts& facts = factsOf(story);
    std::vector<qreal> key{area.left(), area.top(), area.width(), area.height()};
    if (facts.objects)
        key.insert(key.end(),
                   {page.paper.width(), page.paper.height(), page.body.left(), page.body.top(),
                    page.body.width(), page.body.height(), qreal(page.number % 2)});
    if (facts.fields)
        key.insert(key.end(),
                   {qreal(values.page), qreal(values.pages), qreal(values.sectionPages)});
    return {story, std::move(key)};
}

qreal Composer::storyHeight(const QTextFrame* story, qreal width, int page)
{
    if (!story)
        return 0;
    // Measured before its page exists: its objects take no room of its own and the page's
    // numbers are not known, so the height is the story's at that width on every page.
    const bool lasting = !(stopped_ && !bodyDone_);
    if (lasting)
        if (const auto known = storyHeights_.find({story, width}); known != storyHeights_.end())
            return known->second;
    std::unique_ptr<QTextDocument> copy = storyDocument(*doc_, *story);
    prepareStory(*copy, device_);
    Ink scratch;
    Flow flow = ownFlow(Story::Header, page, QPointF(), width, scratch);
    flowApart(copy->rootFrame()->begin(), copy->rootFrame()->end(),
              flow);                       // its objects take no room of its own
    d_.stories.push_back(std::move(copy)); // its layouts point into it
    if (lasting)
        storyHeights_.emplace(std::make_pair(story, width), flow.y);
    return flow.y;
}

// Lays a header's or footer's own copy out into flow, its anchored objects placed after its
// text; what the body had pending waits meanwhile.
void Composer::flowStory(QTextDocument& story, Flow& flow)
{
    std::vector<QTextFrame*> outer;
    outer.swap(pendingObjects_);
    QTextDocument* saved = doc_;
    useDocument(&story);
    flowFrame(story.rootFrame()->begin(), story.rootFrame()->end(), flow);
    std::vector<QTextFrame*> objects;
    objects.swap(pendingObjects_);
    for (QTextFrame* object : objects)
        placeObject(object, flow, flow.y);
    useDocument(saved);
    pendingObjects_.swap(outer);
}

// The objects anchored in a header or footer, where they reach into the body, keep its text clear
// of them as the body's own objects do: a letterhead's logo pushes the text down or aside.
void Composer::storyObstacles(const QTextFrame* story, const QRectF& area, int page)
{
    if (!story || !factsOf(story).objects)
        return;
    // The page's numbers are not known yet: the story's objects stand where its measured text
    // puts them.
    const StoryKey key = keyOf(story, area, pages_[size_t(page)], {0, 0, 0});
    std::vector<Obstacle>& onPage = obstacles_[size_t(page)];
    if (const auto known = storyObstacles_.find(key); known != storyObstacles_.end()) {
        onPage.insert(onPage.end(), known->second.begin(), known->second.end());
        return;
    }
    const size_t before = onPage.size();
    std::unique_ptr<QTextDocument> copy = storyDocument(*doc_, *story);
    prepareStory(*copy, device_);
    Ink scratch;
    Flow flow = ownFlow(Story::Header, page, area.topLeft(), area.width(), scratch);
    flow.obstructs = true; // its own lines do not wrap around them: the header is not the body
    flowStory(*copy, flow);
    d_.stories.push_back(std::move(copy)); // its layouts point into it
    storyObstacles_.emplace(
        key, std::vector<Obstacle>(obstacles_[size_t(page)].begin() + std::ptrdiff_t(before),
                                   obstacles_[size_t(page)].end()));
}

void Composer::openPage(int section, bool firstOfSection)
{
    const Sheet sheet =
        sheetFor(sections_[section], section, firstOfSection,
                 pages_.empty() ? 0 : pages_.back().number, letter_.mirrorMargins, units_);
    const int index = int(pages_.size());
    if (pageLimit_ > 0 && index >= pageLimit_)
        stopped_ = true;
    const rtf::StoryVariant variant =
        variantFor(sections_[section], firstOfSection, sheet.page.number, letter_.facingPages);
    const QTextFrame* header = stories_.find(section, rtf::StoryKind::Header, variant);
    const QTextFrame* footer = stories_.find(section, rtf::StoryKind::Footer, variant);
    const qreal width = sheet.right - sheet.left;
    const qreal headerHeight = header ? storyHeight(header, width, index) : -1;
    const qreal footerHeight = footer ? storyHeight(footer, width, index) : -1;
    pages_.push_back(pageOf(sheet, headerHeight, footerHeight, units_));
    d_.ink.emplace_back();
    obstacles_.emplace_back();
    for (const auto& [page, obstacle] : ahead_)
        if (page == index)
            obstacles_.back().push_back(obstacle);
    firstOfSection_.push_back(firstOfSection);
    storyObstacles(header, pages_.back().header, index);
    storyObstacles(footer, pages_.back().footer, index);
}

bool Composer::noteResume(const QTextFrame::iterator& it, const Flow& flow, bool afterFrame)
{
    if (!forView_ || !flow.paged || depth_ != 1 || doc_ != d_.document.get() ||
        !pendingObjects_.empty() || stopped_ || it.currentFrame())
        return false;
    if (d_.resume.size() <= size_t(flow.page))
        d_.resume.resize(size_t(flow.page) + 1);
    Resume& resume = d_.resume[size_t(flow.page)];
    if (resume.block >= 0)
        return false; // the page's first paragraph is noted
    const QTextBlock block = it.currentBlock();
    const Ink& ink = d_.ink[size_t(flow.page)];
    resume.block = block.blockNumber();
    resume.position = breaks_.letterPosition(block.position());
    resume.column = flow.column;
    resume.y = flow.y;
    resume.fresh = flow.fresh;
    resume.afterFrame = afterFrame;
    resume.breakPending = breakPending_;
    resume.items = ink.items.size();
    resume.objects = ink.objects.size();
    resume.own = ink.own.size();
    resume.obstacles = obstacles_[size_t(flow.page)].size();
    resume.serial = ++serial_;
    return true;
}

// Whether what the pages up to `page` hold of the letter's own part is drawn by the view or by
// the items themselves, none of them from a layout the previous composition keeps.
bool Composer::ownItemsOnly(size_t page) const
{
    for (size_t p = 0; p <= page; ++p) {
        const Ink& ink = previous_->ink[p];
        const size_t body = p < page ? previous_->body[p].items : previous_->resume[p].items;
        for (size_t i = 0; i < body && i < ink.items.size(); ++i)
            if (ink.items[i].layout)
                return false;
    }
    return true;
}

int Composer::resumePage() const
{
    if (!previous_ || !forView_)
        return 0;
    // An edit of a header or footer (their frames follow the body) changes every page's body.
    if (changedFrom_ != std::numeric_limits<int>::max())
        for (const QTextFrame* frame : letter_.document->rootFrame()->childFrames())
            if (isStory(frame) && frame->firstPosition() - 1 <= changedFrom_)
                return 0;
    const size_t pages =
        std::min({previous_->resume.size(), previousPages_->size(), previous_->obstacles.size(),
                  previous_->firstOfSection.size(), previous_->body.size(), previous_->ink.size()});
    for (size_t p = pages; p-- > 1;) {
        const Resume& r = previous_->resume[p];
        // Where a paragraph's shading went before the page's first items, what the page held
        // at that point no longer stands first.
        if (r.block >= 0 && r.position <= changedFrom_ && r.block < doc_->blockCount() &&
            (pageLimit_ == 0 || int(p) < pageLimit_) && previous_->ink[p].fronts == 0 &&
            ownItemsOnly(p))
            return int(p);
    }
    return 0;
}

// The pages before `pages` as the previous composition left them, the letter's part of them:
// their headers and footers are laid out again once the pages are known.
void Composer::takeOver(int pages)
{
    const Composition::Private& from = *previous_;
    const Resume& at = from.resume[size_t(pages)];
    for (int p = 0; p <= pages; ++p) {
        pages_.push_back((*previousPages_)[size_t(p)]);
        pages_.back().lines = {};
        pages_.back().objects = {};
        const Ink& before = from.ink[size_t(p)];
        const BodyInk body = from.body[size_t(p)];
        // Of the page composing takes up again on, what it held at that point.
        const bool last = p == pages;
        const size_t items = last ? at.items : body.items;
        const size_t objects = last ? at.objects : body.objects;
        const size_t own = last ? at.own : size_t(before.ownCount);
        Ink ink;
        ink.items.assign(before.items.begin(), before.items.begin() + std::ptrdiff_t(items));
        ink.objects.assign(before.objects.begin(),
                           before.objects.begin() + std::ptrdiff_t(objects));
        ink.own.assign(from.placed.begin() + before.ownPlaced,
                       from.placed.begin() + before.ownPlaced + std::ptrdiff_t(own));
        d_.ink.push_back(std::move(ink));
        obstacles_.push_back(from.obstacles[size_t(p)]);
        firstOfSection_.push_back(from.firstOfSection[size_t(p)]);
        d_.resume.push_back(from.resume[size_t(p)]);
    }
    obstacles_.back().resize(at.obstacles);
    takenOver_ = pages;
    // The points noted from here on come after those taken over.
    for (const Resume& resume : d_.resume)
        serial_ = std::max(serial_, resume.serial);
}

bool Composer::takeOverRest(const Flow& flow)
{
    // Only after an edit: going on past the pages composed so far takes nothing over after them.
    if (!previous_ || !forView_ || changedFrom_ == std::numeric_limits<int>::max() ||
        changedTo_ == std::numeric_limits<int>::max())
        return false;
    const size_t page = size_t(flow.page);
    const Resume& now = d_.resume[page];
    if (now.position < changedTo_)
        return false; // what follows was edited
    const int charShift = letter_.document->characterCount() - previous_->letterLength;
    const int blockShift = letter_.document->blockCount() - previous_->letterBlocks;
    const Composition::Private& from = *previous_;
    const size_t count =
        std::min({from.resume.size(), previousPages_->size(), from.obstacles.size(),
                  from.firstOfSection.size(), from.body.size(), from.ink.size()});
    const auto same = std::find_if(from.resume.begin(), from.resume.begin() + std::ptrdiff_t(count),
                                   [&](const Resume& r) {
                                       return r.block >= 0 && r.block == now.block - blockShift &&
                                              r.position == now.position - charShift;
                                   });
    if (same == from.resume.begin() + std::ptrdiff_t(count))
        return false;
    const size_t q = size_t(same - from.resume.begin());
    const Resume& then = *same;
    // The flow stands as it stood then, on a page of the same geometry and with the same
    // obstacles so far.
    if (then.column != now.column || then.y != now.y || then.fresh != now.fresh ||
        then.afterFrame != now.afterFrame || then.breakPending != now.breakPending ||
        then.obstacles != now.obstacles || from.obstacles[q].size() < then.obstacles ||
        d_.ink[page].fronts != 0 || from.ink[q].fronts != 0)
        return false;
    const Page& at = pages_[page];
    const Page& was = (*previousPages_)[q];
    if (at.paper != was.paper || at.landscape != was.landscape || at.body != was.body ||
        at.header != was.header || at.footer != was.footer || at.section != was.section ||
        firstOfSection_[page] != from.firstOfSection[q])
        return false;
    for (size_t i = 0; i < now.obstacles; ++i) {
        const Obstacle& a = obstacles_[page][i];
        const Obstacle& b = from.obstacles[q][i];
        if (a.rect != b.rect || a.wrap != b.wrap || a.side != b.side)
            return false;
    }
    size_t end = count;
    bool cut = false;
    if (pageLimit_ == 0 && previousPartial_)
        return false; // the whole letter is asked for: what the previous did not reach too
    if (pageLimit_ > 0 && !keepRest_ && page + (end - q) > size_t(pageLimit_)) {
        end = q + (size_t(pageLimit_) - page);
        cut = true;
    }
    // Renumbered, each page keeps its side: what depends on it (left and right headers,
    // mirrored margins, objects inside or outside, a section that begins on an odd page) stays.
    std::vector<int> numbers;
    int number = at.number;
    for (size_t k = q; k < end; ++k) {
        const Page& old = (*previousPages_)[k];
        if (k > q)
            number = sheetFor(sectionOf(old), old.section, from.firstOfSection[k], number,
                              letter_.mirrorMargins, units_)
                         .page.number;
        if ((number - old.number) % 2 != 0)
            return false;
        numbers.push_back(number);
        // Only what the view draws or the items draw themselves: the previous composition's
        // layouts go with it.
        const Ink& ink = from.ink[k];
        for (size_t i = k == q ? then.items : 0; i < from.body[k].items && i < ink.items.size();
             ++i)
            if (ink.items[i].layout)
                return false;
    }

    for (size_t k = q; k < end; ++k) {
        const size_t j = page + (k - q);
        if (k > q) {
            Page taken = (*previousPages_)[k];
            taken.lines = {};
            taken.objects = {};
            taken.number = numbers[k - q];
            pages_.push_back(std::move(taken));
            d_.ink.emplace_back();
            obstacles_.push_back(from.obstacles[k]);
            firstOfSection_.push_back(from.firstOfSection[k]);
            Resume resume = from.resume[k];
            if (resume.block >= 0) {
                resume.block += blockShift;
                resume.position += charShift;
                resume.serial = ++serial_;
            }
            if (d_.resume.size() <= j)
                d_.resume.resize(j + 1);
            d_.resume[j] = resume;
        } else {
            obstacles_[j] = from.obstacles[k];
        }
        const Ink& old = from.ink[k];
        const BodyInk body = from.body[k];
        Ink& ink = d_.ink[j];
        const size_t items = k == q ? then.items : 0;
        const size_t objects = k == q ? then.objects : 0;
        const size_t own = k == q ? then.own : 0;
        ink.items.insert(ink.items.end(), old.items.begin() + std::ptrdiff_t(items),
                         old.items.begin() + std::ptrdiff_t(body.items));
        ink.objects.insert(ink.objects.end(), old.objects.begin() + std::ptrdiff_t(objects),
                           old.objects.begin() + std::ptrdiff_t(body.objects));
        for (size_t i = own; i < size_t(old.ownCount); ++i) {
            PlacedLine line = from.placed[size_t(old.ownPlaced) + i];
            if (line.block >= 0)
                line.block += blockShift;
            line.page = int(j);
            ink.own.push_back(line);
        }
    }
    restFrom_ = int(page);
    restBlockShift_ = blockShift;
    restPartial_ = cut || previousPartial_;
    return true;
}

// Whether two compositions found the same objects reaching above their paragraphs, on the same
// pages at the same places.
bool sameAhead(const std::vector<std::pair<int, Obstacle>>& a,
               const std::vector<std::pair<int, Obstacle>>& b)
{
    const auto near = [](const QRectF& r, const QRectF& s) {
        return std::abs(r.left() - s.left()) < 0.5 && std::abs(r.top() - s.top()) < 0.5 &&
               std::abs(r.right() - s.right()) < 0.5 && std::abs(r.bottom() - s.bottom()) < 0.5;
    };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](const auto& x, const auto& y) {
        return x.first == y.first && near(x.second.rect, y.second.rect);
    });
}

// Whether the flow holds nothing more from `it` on than headers and footers, which the reader
// keeps after the body, each with the empty paragraph Qt keeps after a frame.
bool nothingButStoriesFrom(QTextFrame::iterator it, QTextFrame::iterator end)
{
    bool afterStory = false;
    for (; it != end; ++it) {
        if (QTextFrame* frame = it.currentFrame()) {
            if (!isStory(frame))
                return false;
            afterStory = true;
        } else if (!afterStory || it.currentBlock().length() != 1) {
            return false;
        }
    }
    return true;
}

void Composer::flowFrame(QTextFrame::iterator it, QTextFrame::iterator end, Flow& flow,
                         bool afterFrame)
{
    ++depth_;
    const auto leave = qScopeGuard([this] { --depth_; });
    // Paragraphs kept with the next: where the run of them began, to go back there when the
    // paragraph after them lands on a later page than the run's first.
    std::optional<std::pair<QTextFrame::iterator, Checkpoint>> kept;
    QTextFrame::iterator retried = end;
    bool movedOnByKeep = false; // the run kept with the next paragraph went on to the next page
    // Ends the run kept with the next paragraph at what follows it, which begins on `firstPage`:
    // where that is a later page than the run's, the run goes there too, to be laid out again.
    const auto keptRunMoves = [&](int firstPage) {
        if (!kept)
            return false;
        const auto [from, point] = *kept;
        kept.reset();
        if (firstPage <= point.page || point.fresh)
            return false;
        restore(flow, point);
        breakPage(flow);
        movedOnByKeep = true;
        retried = from;
        return true;
    };
    // afterFrame: at the start, or right after a frame
    bool afterStory = false; // right after a header or footer
    for (QTextFrame::iterator next = it; it != end && !(stopped_ && !bodyDone_); it = next) {
        ++next;
        if (openingEnd_ && doc_ == d_.document.get() && !it.currentFrame() &&
            it.currentBlock().position() >= openingEnd_->position()) {
            // (A story measured while the letter's copy is set has blocks of its own copy.)
            openingRanOut_ = openingRanOut_ || (!stopped_ && it.currentBlock().document() == doc_);
            break; // past the letter's opening our copy holds
        }
        if (!kept && it != retried && noteResume(it, flow, afterFrame) && takeOverRest(flow))
            break; // the rest is the previous composition's
        const bool startOrAfterFrame = std::exchange(afterFrame, it.currentFrame() != nullptr);
        const bool afterAStory =
            std::exchange(afterStory, it.currentFrame() && isStory(it.currentFrame()));
        // Qt keeps a paragraph before every frame, also where the letter has none: at the start
        // of a story or the body, and between two frames. Such an empty one takes no room.
        if (!it.currentFrame() && startOrAfterFrame && next != end && next.currentFrame() &&
            it.currentBlock().length() == 1 &&
            !it.currentBlock().blockFormat().hasProperty(rtf::prop::SectionStart) &&
            !it.currentBlock().blockFormat().hasProperty(rtf::prop::HoldsFrame))
            continue;
        // The letter's last paragraph mark ends its last paragraph; the empty one Qt keeps after
        // it is no paragraph of the letter and takes no room (a full last page gets no page more).
        // A view keeps it, as that is where the cursor goes after the last mark, but lets it open
        // no page the printout does not have: it stays on the last page, below the body if need be.
        // The page break before the last paragraph carries over to it with the paragraph's other
        // properties; only a break of its own opens a page.
        const auto ownBreaks = [](const QTextBlock& b) {
            const auto carried = b.previous().isValid()
                                     ? b.previous().blockFormat().pageBreakPolicy() &
                                           QTextFormat::PageBreak_AlwaysBefore
                                     : QTextFormat::PageBreak_Auto;
            return b.blockFormat().pageBreakPolicy() & ~carried;
        };
        const bool afterLastMark =
            flow.paged && nothingButStoriesFrom(next, end) && !it.currentFrame() &&
            (!startOrAfterFrame || afterAStory) && it.currentBlock().length() == 1 &&
            !breakPending_ && !flow.fresh && ownBreaks(it.currentBlock()) == 0 &&
            !it.currentBlock().blockFormat().hasProperty(rtf::prop::SectionStart);
        if (afterLastMark && !forView_)
            continue;
        if (QTextFrame* frame = it.currentFrame()) {
            if (isStory(frame))
                continue;
            if (auto* table = qobject_cast<QTextTable*>(frame)) {
                // Only the body's flow has its page's ink to count: a header measured before its
                // page exists has none yet.
                const Checkpoint at = flow.paged ? save(flow) : Checkpoint{};
                TableLayout(*table, flow, units_, *this).place();
                // A run kept with the next paragraph keeps with the table's first row: it moves
                // only where that row went on to the next page, not with a table running on.
                if (flow.paged) {
                    const Ink& ink = d_.ink[size_t(at.page)];
                    const bool firstRowOn = flow.page == at.page || ink.items.size() > at.items ||
                                            ink.lines.size() > at.lines || ink.own.size() > at.own;
                    if (keptRunMoves(firstRowOn ? at.page : at.page + 1)) {
                        next = retried;
                        continue;
                    }
                }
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
                const auto kind = sections_[next].breakBefore;
                if (kind != rtf::Section::Break::None && kind != rtf::Section::Break::Column) {
                    // A run kept with the next paragraph stays where it is: the break the letter
                    // asks for parts them, not a lack of room.
                    kept.reset();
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
                }
            }
            if ((breakPending_ ||
                 (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)) &&
                !flow.fresh) {
                kept.reset();
                breakPage(flow, true);
            }
            breakPending_ = false;
        }
        // Space between paragraphs is the one's after and the next one's before; at the head of
        // a page after a break the space before counts too, as in the word processors. A
        // paragraph that keep-with-next took over to the next page stands at its head as one the
        // text ran onto: its space before stays behind, as at any page the text fills on to.
        const qreal before = std::exchange(movedOnByKeep, false) ? 0 : lines_->spaceBefore(block);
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
            if (afterLastMark)
                flow.fresh = true; // a line on a fresh page never breaks to the next
            const int firstPage = placeBlockPaged(block, flow, objects, before);
            if (!keepNext && keptRunMoves(firstPage)) {
                next = retried;
                continue;
            }
        } else
            placeBlock(block, flow);
        flow.y += lines_->spaceAfter(block);
        if (flow.paged && (format.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysAfter))
            breakPending_ = true;
    }
}

// A copy of the letter to compose on, prepared for the device: the whole letter, or for the first
// pages alone its opening; the one the view made, where it is of the letter as it stands.
void Composer::prepareCopy()
{
    int openingEnd = 0;
    if (madeCopy_ && madeCopy_->characterCount() == d_.letterLength &&
        madeCopy_->blockCount() == d_.letterBlocks)
        d_.document = std::move(madeCopy_);
    else if (pageLimit_ > 0)
        d_.document = openingOnly(*letter_.document, reach(share_), openingEnd);
    if (!d_.document)
        d_.document = letterCopy(*letter_.document);
    else if (openingEnd > 0)
        openingEnd_.emplace(d_.document.get());
    useDocument(d_.document.get());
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
    // The formats' fonts take the device's resolution from the default font: Qt then makes each
    // format's font for the device once, where otherwise it made it anew for every run of every
    // line it laid out and painted, and looked it up again by its family.
    doc_->setDefaultFont(QFont(doc_->defaultFont(), &device_));
    doc_->documentLayout()->setPaintDevice(&device_);
    rtf::installPictureHandlers(*doc_);
    alignListNumbers(*doc_, &device_);
    // The opening's breaks are put in all through its body (its stories come after it); a copy
    // of the whole letter, where the opening would have been most of it, has them as far as any
    // of the first pages may reach.
    breaks_.apply(*doc_, openingEnd > 0 ? openingEnd : reach(charactersPerPage));
}

void Composer::run()
{
    units_.dpi = device_.logicalDpiY();
    outDpi_ = units_.dpi;
    lines_.emplace(device_, units_, d_, breaks_, forView_);
    d_.letterLength = letter_.document->characterCount();
    d_.letterBlocks = letter_.document->blockCount();
    StepCopy* const handed = goesOn_ && previous_->stepCopy && previous_->stepCopy->document &&
                                     previous_->stepCopy->device == &device_ &&
                                     previous_->letterLength == d_.letterLength &&
                                     previous_->letterBlocks == d_.letterBlocks
                                 ? previous_->stepCopy.get()
                                 : nullptr;
    if (handed) {
        // Prepared as prepareCopy prepares one; the composition before has no more use for it.
        d_.document = std::move(handed->document);
        breaks_ = std::move(handed->breaks);
        useDocument(d_.document.get());
    } else {
        prepareCopy();
    }

    sections_ = pageSections(letter_.sections);
    stories_ = StoryIndex(*doc_, int(sections_.size()));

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

    Flow flow;
    flow.paged = true;
    QTextFrame::iterator from = doc_->rootFrame()->begin();
    bool afterFrame = true;
    if (const int p = resumePage(); p > 0) {
        // The letter's own top level, up to the paragraph that began the page.
        const int block = previous_->resume[size_t(p)].block;
        while (!from.atEnd() && (from.currentFrame() || from.currentBlock().blockNumber() != block))
            ++from;
        if (from.atEnd())
            from = doc_->rootFrame()->begin();
        else {
            takeOver(p);
            const Resume& resume = d_.resume[size_t(p)];
            enterPage(flow, p, resume.column);
            flow.y = resume.y;
            flow.fresh = resume.fresh;
            breakPending_ = resume.breakPending;
            afterFrame = resume.afterFrame;
        }
    }
    if (takenOver_ == 0) {
        openPage(0, true);
        enterPage(flow, 0);
    }
    flowFrame(from, doc_->rootFrame()->end(), flow, afterFrame);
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
    // What paint() still paints itself (a heading row repeated on a later page) keeps its layout
    // and the copy of the letter it was laid out from.
    std::set<const QTextLayout*> painted;
    for (Ink& ink : d_.ink) {
        for (Item& item : ink.items)
            if (item.layout && item.placed >= 0 && d_.placed[item.placed].own)
                item.layout = nullptr;
            else if (item.layout)
                painted.insert(item.layout);
        ink.lines = {};
    }
    for (Page& page : pages_)
        page.lines = {};
    bool keepCopy = false;
    std::erase_if(d_.layouts, [&](const std::unique_ptr<QTextLayout>& layout) {
        const auto source = d_.layoutBlocks.find(layout.get());
        if (source == d_.layoutBlocks.end() || source->second.first != doc_)
            return false;
        const bool keep = painted.count(layout.get()) > 0;
        keepCopy = keepCopy || keep;
        return !keep;
    });
    d_.layoutBlocks.clear();
    d_.linePages.clear();
    // The whole letter's copy of a composition that stopped at its page limit serves the one that
    // goes on from it.
    if (!keepCopy && pageLimit_ > 0 && stopped() && !openingEnd_)
        d_.stepCopy = std::make_shared<StepCopy>(
            StepCopy{std::move(d_.document), std::move(breaks_), &device_});
    if (!keepCopy)
        d_.document.reset();
    useDocument(nullptr);
    // A letter of many pages keeps them as long as it is shown: without the room their vectors
    // grew by.
    pages_.shrink_to_fit();
    d_.ink.shrink_to_fit();
    d_.placed.shrink_to_fit();
}

// The lines of the letter's own text, with their places, in the letter's count of characters.
void Composer::collectPlacedLines()
{
    // A story's first block: the copy shown and its page. Where later pages show the same copy
    // (a story laid out once), its lines are placed on the first.
    std::map<int, std::pair<const QTextDocument*, int>> storyShown;
    // The body's lines placed so far: a heading row repeated on a later page stands there again,
    // and the view, which shows each of the letter's lines once, leaves it to paint().
    std::set<std::pair<int, int>> bodyShown;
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
        for (const PlacedLine& line : ink.own)
            bodyShown.insert({line.block, line.start});
        d_.placed.insert(d_.placed.end(), ink.own.begin(), ink.own.end());
        ink.own = {};
        if (previous_ && (p <= takenOver_ || (restFrom_ >= 0 && p >= restFrom_))) {
            // Taken over from the previous composition: its items' lines are placed there.
            const int shift = p <= takenOver_ ? 0 : restBlockShift_;
            std::map<int, int> moved;
            for (Item& item : ink.items) {
                if (item.placed < 0 || item.layout)
                    continue;
                auto [at, added] = moved.emplace(item.placed, int(d_.placed.size()));
                if (added) {
                    PlacedLine line = previous_->placed[size_t(item.placed)];
                    if (line.block >= 0)
                        line.block += shift;
                    line.page = p;
                    d_.placed.push_back(line);
                    if (line.own)
                        bodyShown.insert({line.block, line.start});
                }
                item.placed = at->second;
            }
        }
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
                const auto shown = storyShown.emplace(story->second, std::pair(document, p)).first;
                if (shown->second != std::pair(document, p))
                    continue; // the story as a later page shows it
                placed.block = story->second + number;
                placed.own = false;
            }
            const bool own = placed.own;
            placed = placedLine(text, document->findBlockByNumber(number),
                                item.layout->lineAt(item.line), placed.block);
            placed.own =
                own && (document != doc_ || bodyShown.insert({placed.block, placed.start}).second);
            placed.page = p;
            placed.position += item.offset;
            item.placed = int(d_.placed.size());
            d_.placed.push_back(placed);
        }
        // A justified line's pieces go with it.
        std::map<std::pair<const QTextLayout*, int>, int> byLine;
        for (const Item& item : d_.ink[p].items)
            if (item.kind == Item::Kind::Text && item.placed >= 0 && item.layout)
                byLine[{item.layout, item.line}] = item.placed;
        for (Item& item : d_.ink[p].items)
            if (item.kind == Item::Kind::Run && item.layout)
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
        const rtf::StoryVariant variant =
            variantFor(sectionOf(page), firstOfSection_[i], page.number, letter_.facingPages);
        d_.body.push_back({d_.ink[i].items.size(), d_.ink[i].objects.size()});
        for (const auto kind : {rtf::StoryKind::Header, rtf::StoryKind::Footer}) {
            const QTextFrame* story = stories_.find(page.section, kind, variant);
            if (!story)
                continue;
            const QRectF area = kind == rtf::StoryKind::Header ? page.header : page.footer;
            const FieldValues values{page.number, total, page.sectionPages};
            const StoryKey key = keyOf(story, area, page, values);
            if (const auto known = storyInk_.find(key); known != storyInk_.end()) {
                Ink same = known->second;
                d_.ink[i].append(std::move(same));
                continue;
            }
            std::unique_ptr<QTextDocument> copy = storyDocument(*doc_, *story);
            const auto inLetter = storyLetterBlocks_.find(story);
            d_.storyBlocks[copy.get()] =
                inLetter != storyLetterBlocks_.end()
                    ? inLetter->second
                    : doc_->findBlock(story->firstPosition()).blockNumber();
            fillFields(*copy, values);
            prepareStory(*copy, device_);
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
            storyInk_.emplace(key, ink);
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
    flowApart(frame->begin(), frame->end(), flow);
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
    const Anchor a = anchorOf(frame->frameFormat(), units_);
    qreal width = a.width;

    std::pair<QImage, QTextImageFormat> picture;
    QSizeF content;
    if (a.kind == rtf::AnchorKind::Picture) {
        picture = pictureIn(*doc_, frame);
        content =
            QSizeF(units_.fromQt(picture.second.width()), units_.fromQt(picture.second.height()));
        if (width <= 0)
            width = content.width() + a.padLeft + a.padRight;
    } else if (width <= 0) {
        // As wide as its text needs, within the body's width.
        width = objectContent(frame, page.body.width(), nullptr, {}, flow.page).width() +
                a.padLeft + a.padRight;
    }
    const qreal inner = std::max<qreal>(1, width - a.padLeft - a.padRight);
    if (a.kind != rtf::AnchorKind::Picture)
        content = objectContent(frame, inner, nullptr, {}, flow.page);
    qreal height = content.height() + a.padTop + a.padBottom;
    if (a.heightSpec > 0)
        height = std::max(height, units_.fromTwips(a.heightSpec));
    else if (a.heightSpec < 0)
        height = units_.fromTwips(-a.heightSpec);

    const QRectF rect = anchorRect(a, page, flow, paragraphTop, QSizeF(width, height));
    const int layer = a.behind ? 0 : 2;
    Ink ink;
    anchorFill(a, rect, ink);
    if (a.kind == rtf::AnchorKind::Picture) {
        if (!picture.first.isNull()) {
            Item shown;
            shown.kind = Item::Kind::Picture;
            shown.rect = QRectF(rect.x() + a.padLeft, rect.y() + a.padTop, inner,
                                std::max<qreal>(1, height - a.padTop - a.padBottom));
            shown.image = picture.first;
            shown.source = pictureSource(a, picture.first.size());
            ink.items.push_back(shown);
        }
    } else {
        objectContent(frame, inner, &ink, QPointF(rect.x() + a.padLeft, rect.y() + a.padTop),
                      flow.page);
        if (a.heightSpec < 0)
            for (Item& item : ink.items)
                if (item.kind == Item::Kind::Text || item.kind == Item::Kind::Run)
                    item.rect = rect; // an exact height cuts off what does not fit
    }
    anchorLine(a, rect, ink);
    for (Item& item : ink.items)
        item.layer = layer;
    for (Line& line : ink.lines)
        line.story = Story::Object;
    Object object;
    object.kind = a.kind;
    object.rect = rect;
    object.story = flow.story;
    object.behind = a.behind;
    ink.objects.push_back(object);
    flow.ink->append(std::move(ink));

    const Obstacle obstacle = obstacleOf(a, rect);
    if (flow.own)
        flow.own->push_back(obstacle);
    else if ((flow.paged && flow.story == Story::Body && flow.obstacles) || flow.obstructs)
        obstacles_[flow.page].push_back(obstacle);
    // An object that stands against the page rather than its paragraph takes its room on the
    // page whatever comes before its anchor in the letter: where it reaches above that paragraph
    // the text before it there runs around it too.
    const bool againstPage = a.vref == rtf::VRef::Page || a.vref == rtf::VRef::Margin;
    const bool keepsTextOff =
        a.wrap == rtf::Wrap::Around || a.wrap == rtf::Wrap::Tight || a.wrap == rtf::Wrap::TopBottom;
    if (flow.paged && flow.story == Story::Body && !flow.own && depth_ <= 1 && againstPage &&
        keepsTextOff && obstacle.rect.top() < paragraphTop - 0.5 &&
        paragraphTop > page.body.top() + 0.5 && obstacle.rect.bottom() > page.body.top())
        d_.ahead.emplace_back(flow.page, obstacle);
}

} // namespace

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

Letter Letter::of(const QTextDocument& document, std::vector<rtf::Section> sections,
                  const rtf::PageSetup& page, bool facingPages, bool mirrorMargins)
{
    Letter letter;
    letter.document = &document;
    letter.sections = std::move(sections);
    if (letter.sections.empty()) {
        rtf::Section only;
        only.page = page;
        letter.sections.push_back(only);
    }
    letter.facingPages = facingPages;
    letter.mirrorMargins = mirrorMargins;
    return letter;
}

Letter Letter::of(const rtf::Letter& read)
{
    return of(*read.body, read.sections, read.page, read.facingPages, read.mirrorMargins);
}

Composition::Composition() : d_(std::make_unique<Private>()) { }
Composition::~Composition() = default;

const std::vector<PlacedLine>& Composition::placedLines() const
{
    return d_->placed;
}

bool Composition::keepsLetterCopy() const
{
    return d_->stepCopy && d_->stepCopy->document;
}

std::unique_ptr<Composition> compose(const Letter& letter, QPaintDevice& device)
{
    return compose(letter, device, ForView{});
}

std::unique_ptr<Composition> compose(const Letter& letter, QPaintDevice& device,
                                     const ForView& view)
{
    // One composition of `which`: from scratch, or taking the previous one up where `resume`.
    const auto composeOnce = [&](const Letter& which, int pageLimit, bool resume) {
        const auto pass = [&](std::vector<std::pair<int, Obstacle>> ahead, bool resumed) {
            const auto with = [&](int share) {
                auto composition = std::unique_ptr<Composition>(new Composition);
                Composer composer(which, device, composition->pages_, composition->dpi_,
                                  *composition->d_, pageLimit, view.ownLines, share);
                composer.knowAhead(ahead);
                if (resumed)
                    composer.resumeFrom(view.previous->pages_, *view.previous->d_, view,
                                        view.previous->partial_);
                composer.run();
                composition->partial_ = pageLimit > 0 && composer.stopped();
                composition->composed_ = composer.composed();
                return std::make_pair(std::move(composition), composer.openingRanOut());
            };
            auto [composition, ranOut] = with(charactersPerPageFirst);
            return ranOut ? with(charactersPerPage).first : std::move(composition);
        };
        const auto known =
            resume ? view.previous->d_->ahead : std::vector<std::pair<int, Obstacle>>{};
        std::unique_ptr<Composition> composition = pass(known, resume);
        // Objects found reaching above their paragraphs: the pages are laid out again knowing
        // them from their start. Where that moves one of them to another page, the first
        // layout stands.
        const auto& found = composition->d_->ahead;
        if (found.empty() || sameAhead(found, known))
            return composition;
        std::unique_ptr<Composition> again = pass(found, false);
        return sameAhead(again->d_->ahead, found) ? std::move(again) : std::move(composition);
    };
    // A view keeps the letter's own characters (the user's text) where a page number in the body
    // prints another, but gives it the room the printed number takes, composing again until the
    // numbers stay: its lines then break where the printout's do. `stored`: the letter's
    // document, or the copy with results put in where a field had none.
    const auto withPrintedNumbersRoom = [&](std::unique_ptr<Composition> composition,
                                            const QTextDocument* stored) {
        if (!mayHaveFieldRuns(*stored))
            return composition;
        std::unique_ptr<QTextDocument> spaced;
        std::optional<std::vector<int>> composedWith; // none: with the stored results' room
        for (int round = 0; round < maxFieldRounds; ++round) {
            // A view's composition keeps no pages of its characters (pageOf) while composing;
            // where its page fields are, its placed lines tell.
            Composition::Private& composed = *composition->d_;
            if (composed.linePages.empty())
                for (const PlacedLine& line : composed.placed)
                    if (line.story == Story::Body && line.own) {
                        const int at =
                            stored->findBlockByNumber(line.block).position() + line.start;
                        composed.linePages[at] = {at + std::max(1, line.length), line.page};
                    }
            std::vector<FieldRun> runs;
            std::vector<int> values;
            const bool changed =
                bodyFieldValues(*stored, composition->pages_, composed, runs, values);
            if (composedWith ? values == *composedWith : !changed)
                break;
            spaced = letterCopy(*stored);
            makeRoomForValues(*spaced, runs, values, device);
            Letter again = letter;
            again.document = spaced.get();
            composition = composeOnce(again, 0, false);
            composedWith = std::move(values);
        }
        return composition;
    };
    if (!letter.document)
        return std::unique_ptr<Composition>(new Composition);
    // The previous composition's positions are those of the letter itself only where no page
    // field waits for a result to be put in (which adds characters).
    const bool resumable =
        view.previous && view.ownLines && view.previous->d_ && !hasEmptyFields(*letter.document);
    if (view.pageLimit > 0) {
        std::unique_ptr<Composition> composition = composeOnce(letter, view.pageLimit, resumable);
        if (view.ownLines && !composition->partial_)
            return withPrintedNumbersRoom(std::move(composition), letter.document);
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
    std::unique_ptr<Composition> composition = composeOnce(first, 0, resumable);

    if (view.ownLines)
        return withPrintedNumbersRoom(std::move(composition), first.document);

    // Page numbers in the body are known only once it is composed, and putting them in may move
    // lines (a wider number), so the letter is composed again with them until they stay.
    for (int round = 0; round < maxFieldRounds; ++round) {
        const QTextDocument& current = numbered ? *numbered : *letter.document;
        std::vector<FieldRun> runs;
        std::vector<int> values;
        if (!bodyFieldValues(current, composition->pages_, *composition->d_, runs, values))
            break;
        std::unique_ptr<QTextDocument> next = letterCopy(current);
        fillFields(*next, runs, values);
        numbered = std::move(next);
        Letter again = letter;
        again.document = numbered.get();
        composition = composeOnce(again, 0, false);
    }
    return composition;
}

} // namespace page
