// Paragraph formatting and breaks. A paragraph's format is the one in force at its end, as in a
// word processor, so a block is (re)formatted when it is ended, not when it begins.
#include "builder.h"

#include <QTextFragment>

#include <algorithm>
#include <bitset>
#include <cmath>
#include <utility>

namespace rtf {
namespace {

// Twips to the document's pixels at 96 dpi.
constexpr qreal px(int twips)
{
    return twips / 15.0;
}

// No indent or spacing is larger than the largest page (22 inches); keeping them in that range
// also keeps sums of them, and their negations, far from overflowing.
constexpr int kMaxTwips = 31680;
int length(int twips)
{
    return std::clamp(twips, -kMaxTwips, kMaxTwips);
}

// Word processors keep at most this many tab stops per paragraph; more would only make every
// paragraph's format larger than its text.
constexpr qsizetype kMaxTabs = 64;

// A letter's tab stops count from the left margin, Qt's from where the line starts, so they are
// moved by the first line's indent (the lines that matter: lists and tabbed columns). A hanging
// indent adds the stop word processors put at the left indent, unless a stop of the letter's own
// comes first. Where the line does not start on the default stops' grid, Qt's default stops would
// count from the line's start too; so the letter's default stops follow as stops of their own.
// `leaders` gets each stop's leader.
QList<QTextOption::Tab> firstLineTabs(const QList<QTextOption::Tab>& tabs,
                                      const QList<int>& leaders, int left, int first,
                                      int defaultTab, int lineEnd, QList<int>& leadersOut)
{
    const int start = left + first;
    std::vector<std::pair<QTextOption::Tab, int>> moved;
    moved.reserve(std::size_t(tabs.size()) + 1);
    int last = start; // twips from the margin: where the default stops take over
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        QTextOption::Tab tab = tabs[i];
        last = std::max(last, int(std::lround(tab.position * 15)));
        tab.position -= px(start);
        if (tab.position > 0)
            moved.emplace_back(tab, leaders.value(i));
    }
    if (first < 0) {
        const qreal hanging = px(-first);
        const bool ownFirst = std::any_of(moved.cbegin(), moved.cend(), [&](const auto& t) {
            return t.first.position < hanging;
        });
        if (!ownFirst)
            moved.emplace_back(QTextOption::Tab(hanging, QTextOption::LeftTab),
                               int(TabLeader::None));
        last = std::max(last, left);
    }
    if (defaultTab > 0 && start % defaultTab != 0) {
        // In 64 bits: a stop far out on a huge page is a multiple of the default width past any int.
        for (std::int64_t x = (std::int64_t(last) / defaultTab + 1) * defaultTab, n = 0;
             x < lineEnd && n < 64; x += defaultTab, ++n)
            moved.emplace_back(QTextOption::Tab(qreal(x - start) / 15.0, QTextOption::LeftTab),
                               int(TabLeader::None));
    }
    std::stable_sort(moved.begin(), moved.end(), [](const auto& a, const auto& b) {
        return a.first.position < b.first.position;
    });
    QList<QTextOption::Tab> out;
    out.reserve(qsizetype(moved.size()));
    leadersOut.clear();
    for (const auto& [tab, leader] : moved) {
        out.append(tab);
        leadersOut.append(leader);
    }
    return out;
}

// The background a shading gives: a percentage of the pattern colour (black when none is given)
// over the background colour.
QColor shadeColour(const QList<QColor>& colours, int background, int pattern, int shading)
{
    const auto colour = [&](int i) { return i > 0 && i < colours.size() ? colours[i] : QColor(); };
    QColor back = colour(background);
    if (shading <= 0)
        return back;
    const QColor fore = colour(pattern).isValid() ? colour(pattern) : QColor(Qt::black);
    if (!back.isValid())
        back = Qt::white;
    const qreal f = std::min(shading, 10000) / 10000.0;
    return QColor::fromRgbF(fore.redF() * f + back.redF() * (1 - f),
                            fore.greenF() * f + back.greenF() * (1 - f),
                            fore.blueF() * f + back.blueF() * (1 - f));
}

} // namespace

void Builder::paragraphWord(Word id, int param)
{
    GroupState& s = st();
    ParaState& p = s.para;
    switch (id) {
    case Word::Pard:
        // Leaving a table, text that named no formatting of its own shows as the body's does;
        // formatting the file gave stays, also where it happens to equal the cell's.
        if ((p.inTable || p.nesting > 0) && s.cellChr && s.chr == cellCharacters())
            s.chr = CharState{};
        s.cellChr = false;
        p = s.dest == Dest::Stylesheet ? ParaState{} : plainParagraph();
        s.borderSide = -1;
        break;
    case Word::AlignLeft:
        p.align = Align::Left;
        break;
    case Word::AlignCentre:
        p.align = Align::Centre;
        break;
    case Word::AlignRight:
        p.align = Align::Right;
        break;
    case Word::AlignJustify:
        p.align = Align::Justify;
        break;
    case Word::LeftIndent:
        p.left = length(param);
        break;
    case Word::RightIndent:
        p.right = length(param);
        break;
    case Word::FirstIndent:
        p.first = length(param);
        break;
    case Word::SpaceBefore:
        p.before = length(param);
        break;
    case Word::SpaceAfter:
        p.after = length(param);
        break;
    case Word::LineSpacing:
        p.lineSpacing = length(param);
        break;
    case Word::LineMultiple:
        p.lineMultiple = param != 0;
        break;
    case Word::TabRight:
        p.nextTab = QTextOption::RightTab;
        break;
    case Word::TabCentre:
        p.nextTab = QTextOption::CenterTab;
        break;
    case Word::TabDecimal:
        p.nextTab = QTextOption::DelimiterTab;
        break;
    case Word::TabStop:
    case Word::BarTab: {
        QTextOption::Tab tab(px(length(param)),
                             id == Word::BarTab ? QTextOption::LeftTab : p.nextTab);
        if (tab.type == QTextOption::DelimiterTab)
            tab.delimiter = QLatin1Char('.');
        if (p.tabs.size() < kMaxTabs) {
            p.tabs.append(tab);
            p.leaders.append(p.nextLeader);
        }
        p.nextTab = QTextOption::LeftTab;
        p.nextLeader = 0;
        break;
    }
    case Word::TabLeader:
        p.nextLeader = std::clamp(param, 0, int(TabLeader::MiddleDots));
        break;
    case Word::SpaceBeforeAuto:
        p.beforeAuto = param != 0;
        break;
    case Word::SpaceAfterAuto:
        p.afterAuto = param != 0;
        break;
    case Word::ContextualSpace:
        p.contextual = true;
        break;
    case Word::ShadeBackground:
        p.shadeBackground = param;
        break;
    case Word::ShadePattern:
        p.shadePattern = param;
        break;
    case Word::Shading:
        p.shading = std::clamp(param, 0, 10000);
        break;
    case Word::PageBreakBefore:
        p.pageBreakBefore = param != 0 && pageBreak();
        break;
    case Word::Style:
        if (s.dest == Dest::Stylesheet) {
            s.defining = param;
        } else if (const auto it = m_styles.constFind(param); it != m_styles.cend()) {
            // A style says how a paragraph looks, not whether it stands in a table: writers that
            // name the style again inside the cell's text (after \intbl) keep the cell's place.
            const bool inTable = p.inTable;
            const int nesting = p.nesting;
            // What the paragraph said before it named its style is its own and stands over the
            // style's, as where it says it after: AbiWord writes \qc before \s.
            const ParaState said = p;
            const ParaState plain = plainParagraph();
            p = it->para;
            const auto keep = [&](auto ParaState::*field) {
                if (said.*field != plain.*field)
                    p.*field = said.*field;
            };
            keep(&ParaState::align);
            keep(&ParaState::left);
            keep(&ParaState::right);
            keep(&ParaState::first);
            keep(&ParaState::before);
            keep(&ParaState::after);
            keep(&ParaState::pageBreakBefore);
            if (said.lineSpacing != plain.lineSpacing) {
                p.lineSpacing = said.lineSpacing;
                p.lineMultiple = said.lineMultiple;
            }
            p.inTable = p.inTable || inTable;
            p.nesting = std::max(p.nesting, nesting);
            // A paragraph style named straight after \plain brings its character formatting:
            // writers that rely on it give a paragraph's text only what differs from its style.
            // Text already formatted keeps its formatting.
            if (s.chr == CharState{} || s.chr == cellCharacters()) {
                s.chr = it->chr;
                s.cellChr = false;
            }
        }
        p.style = param;
        break;
    case Word::Par:
        if (s.dest == Dest::Text &&
            !(std::exchange(s.sink->breakMark, false) && !s.sink->hasContent))
            endParagraph(*s.sink, false);
        break;
    case Word::Page:
        if (s.dest == Dest::Text) {
            const bool alone = !s.sink->hasContent;
            const bool breaks = pageBreak();
            endParagraph(*s.sink, breaks);
            s.sink->breakMark = alone && breaks;
        }
        break;
    // A line of its own and a tab each cost the layout far more than the character they are.
    case Word::Line:
        if (spend(kBreakCost))
            emitChar(QChar::LineSeparator);
        break;
    case Word::Tab:
        if (spend(kBreakCost))
            emitChar(u'\t');
        break;
    default:
        break;
    }
}

// A paragraph that names no style is in the Normal one (\s0), which gives it what the word
// processor leaves to a paragraph's style: its alignment, its line spacing and how it breaks.
// Its spacing, indents and borders the paragraph says itself, or has none.
ParaState Builder::plainParagraph() const
{
    ParaState p;
    const auto normal = m_styles.constFind(0);
    if (normal == m_styles.cend())
        return p;
    p.align = normal->para.align;
    p.lineSpacing = normal->para.lineSpacing;
    p.lineMultiple = normal->para.lineMultiple;
    p.breaking = normal->para.breaking;
    return p;
}

// Text in a table cell that names no character formatting of its own shows in the Normal style's
// size and emphasis, in the document's font; elsewhere it shows in the defaults (\plain).
CharState Builder::cellCharacters() const
{
    const auto normal = m_styles.constFind(0);
    if (normal == m_styles.cend())
        return CharState{};
    CharState c = normal->chr;
    c.font = -1;
    return c;
}

const QTextBlockFormat& Builder::blockFormat(const ParaState& p)
{
    if (m_lastParaValid && m_lastPara == p)
        return m_lastBlockFormat;
    QTextBlockFormat f;
    switch (p.align) {
    case Align::Left:
        f.setAlignment(Qt::AlignLeft);
        break;
    case Align::Centre:
        f.setAlignment(Qt::AlignHCenter);
        break;
    case Align::Right:
        f.setAlignment(Qt::AlignRight);
        break;
    case Align::Justify:
        f.setAlignment(Qt::AlignJustify);
        break;
    }
    // Indents reaching into the page margin have no room on screen: they stop at the edge.
    const int left = std::max(p.left, 0);
    const int first = std::max(p.first, -left);
    if (left)
        f.setLeftMargin(px(left));
    if (p.right)
        f.setRightMargin(px(p.right));
    if (first)
        f.setTextIndent(px(first));
    // Automatic spacing is what word processors give paragraphs of HTML: 14 points.
    constexpr int kAutoSpacing = 280;
    const int before = p.beforeAuto ? kAutoSpacing : p.before;
    const int after = p.afterAuto ? kAutoSpacing : p.after;
    if (before)
        f.setTopMargin(px(before));
    if (after)
        f.setBottomMargin(px(after));
    if (p.beforeAuto)
        f.setProperty(prop::SpaceBeforeAuto, true);
    if (p.afterAuto)
        f.setProperty(prop::SpaceAfterAuto, true);
    if (p.contextual)
        f.setProperty(prop::ContextualSpace, true);
    if (p.lineSpacing != 0) {
        if (p.lineMultiple)
            f.setLineHeight(std::abs(p.lineSpacing) * 100.0 / 240.0,
                            QTextBlockFormat::ProportionalHeight);
        else if (p.lineSpacing > 0)
            f.setLineHeight(px(p.lineSpacing), QTextBlockFormat::MinimumHeight);
        else
            f.setLineHeight(px(-p.lineSpacing), QTextBlockFormat::FixedHeight);
    }
    const PageSetup page = pageSetup();
    const int lineEnd = (page.paperWidth > 0 ? page.paperWidth : 12240) -
                        (page.marginLeft > 0 ? page.marginLeft : 1800) -
                        (page.marginRight > 0 ? page.marginRight : 1800) - std::max(p.right, 0);
    if (!p.tabs.isEmpty() || first < 0 ||
        (m_defaultTab > 0 && (left + first) % m_defaultTab != 0)) {
        QList<int> leaders;
        f.setTabPositions(
            firstLineTabs(p.tabs, p.leaders, left, first, m_defaultTab, lineEnd, leaders));
        if (std::any_of(leaders.cbegin(), leaders.cend(), [](int l) { return l != 0; }))
            f.setProperty(prop::TabLeaders, QVariant::fromValue(leaders));
    }
    static constexpr int kBorderSide[4] = {prop::BorderTop, prop::BorderLeft, prop::BorderBottom,
                                           prop::BorderRight};
    for (std::size_t side = 0; side < 4; ++side) {
        const BorderDef& b = p.borders[side];
        if (b.style == 0)
            continue;
        const QColor c =
            b.colour > 0 && b.colour < m_colours.size() && m_colours[b.colour].isValid()
                ? m_colours[b.colour]
                : QColor(Qt::black);
        f.setProperty(kBorderSide[side], QVariant::fromValue(QList<int>{
                                             b.style, b.width, int(c.rgb() & 0xFFFFFF), b.space}));
    }
    if (const QColor shade = shadeColour(m_colours, p.shadeBackground, p.shadePattern, p.shading);
        shade.isValid())
        f.setBackground(shade);
    if (p.pageBreakBefore)
        f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    breakingFormat(f, p); // frames.cpp
    m_lastPara = p;
    m_lastBlockFormat = f;
    m_lastParaValid = true;
    return m_lastBlockFormat;
}

void Builder::startContent(Sink& s)
{
    if (!s.hasContent) {
        placeFrame(s);     // frames.cpp: into its frame, or out of the one before
        placeParagraph(s); // tables.cpp: into its table cell; lists.cpp: its number first
    }
    if (!s.heldBlanks.isEmpty()) {
        // No number came before the paragraph's other content: the blanks were its text.
        const CharState& c = st().chr;
        if (!s.pending.isEmpty() && !(s.pendingChar == c))
            flushPending(s);
        s.pendingChar = c;
        s.paragraphLength += s.heldBlanks.size();
        s.pending += std::exchange(s.heldBlanks, {});
    }
    if (s.sectionPending) {
        // Known only now: the new section's \sbk words come after the \sect that started it.
        s.sectionPending = false;
        if (m_sectionBreak == SectionBreak::Page && pageBreak())
            s.breakBefore = true;
        s.sectionStart = m_section;
    }
    s.hasContent = true;
    s.dirty = true;
    s.breakMark = false;
}

// The paragraph's format with the characters of its number marked for the layout to align
// (lists.cpp).
static QTextBlockFormat numbered(QTextBlockFormat f, const Sink::AlignedNumber& number)
{
    if (number.length > 0) {
        f.setProperty(prop::NumberAlignment, number.alignment);
        f.setProperty(prop::NumberLength, number.length);
    }
    return f;
}

// Gives the current block the paragraph format; `pageBreakAfter` for \page.
static void applyBlockFormat(Sink& s, const ParaState& para, const QTextBlockFormat& given,
                             bool pageBreakAfter)
{
    // Page numbers without a result, read before the paragraph ended, stay where they were.
    QTextBlockFormat base = given;
    if (const QVariant fields = s.cursor.blockFormat().property(prop::EmptyFields);
        fields.isValid())
        base.setProperty(prop::EmptyFields, fields);
    if (!s.breakBefore && !pageBreakAfter && !s.sectionStart) {
        if (s.blockFormatted || !(s.blockState == para))
            s.cursor.setBlockFormat(base);
    } else {
        QTextBlockFormat f = base;
        QTextFormat::PageBreakFlags flags = f.pageBreakPolicy();
        if (s.breakBefore)
            flags |= QTextFormat::PageBreak_AlwaysBefore;
        if (pageBreakAfter)
            flags |= QTextFormat::PageBreak_AlwaysAfter;
        if (flags != f.pageBreakPolicy())
            f.setPageBreakPolicy(flags);
        if (s.sectionStart)
            f.setProperty(prop::SectionStart, s.sectionStart);
        s.cursor.setBlockFormat(f);
    }
}

// Paragraphs of one style in a row with \contextualspace drop their spacing towards each other,
// each its own side: the letter area collapses what is left as the page layer adds it.
void Builder::contextualSpacing(Sink& s, const ParaState& para)
{
    const QTextBlock here = s.cursor.block();
    const QTextBlock before = here.previous();
    const bool follows = before.isValid() && before == s.lastBlock &&
                         QTextCursor(before).currentFrame() == s.cursor.currentFrame();
    if (follows && m_pages.htmlSpacing) {
        // What the space after the paragraph before covers of this one's is not added again.
        const qreal after = before.blockFormat().bottomMargin();
        const qreal top = here.blockFormat().topMargin();
        if (after > 0 && top > 0) {
            QTextBlockFormat f = here.blockFormat();
            f.setTopMargin(std::max<qreal>(0, top - after));
            s.cursor.setBlockFormat(f);
        }
    }
    if (follows && s.lastStyle == para.style && (para.contextual || s.lastContextual)) {
        if (para.contextual && here.blockFormat().topMargin() != 0) {
            QTextBlockFormat f = here.blockFormat();
            f.setTopMargin(0);
            s.cursor.setBlockFormat(f);
        }
        if (s.lastContextual && before.blockFormat().bottomMargin() != 0) {
            QTextBlockFormat f = before.blockFormat();
            f.setBottomMargin(0);
            QTextCursor(before).setBlockFormat(f);
        }
    }
    s.lastBlock = here;
    s.lastStyle = para.style;
    s.lastContextual = para.contextual;
}

void Builder::endParagraph(Sink& s, bool pageBreakAfter)
{
    s.breakMark = false;
    startContent(s);
    flushPending(s);
    // Each paragraph's layout keeps its own copy of the tab stops.
    if (!spend(kParagraphCost + st().para.tabs.size() * qint64(sizeof(QTextOption::Tab))))
        return;
    const ParaState& para = st().para;
    const QTextBlockFormat& base = blockFormat(para);
    if (s.number.alignment > 0) {
        s.blockFormatted = true;
        applyBlockFormat(s, para, numbered(base, std::exchange(s.number, {})), pageBreakAfter);
    } else {
        applyBlockFormat(s, para, base, pageBreakAfter);
    }
    contextualSpacing(s, para);
    // An empty paragraph is as high as its mark, which carries the character formatting at \par.
    // The block Qt keeps after a table was made with no formatting of its own.
    if (s.cursor.block().length() == 1)
        s.cursor.setBlockCharFormat(charFormat(st().chr));
    s.cursor.insertBlock(base, charFormat(st().chr));
    s.paragraph() = Paragraph{para, false, false, false, s.dirty}; // the story is written to
    s.sectionStart = 0;
    s.paragraphLength = 0;
    if (m_opening && &s == m_sinks.front().get() && ++m_bodyParagraphs == kOpeningParagraphs)
        tellOpening(s);
}

void Builder::tellOpening(const Sink& body)
{
    // Copies of their own: the caller uses them on another thread while this one goes on, and
    // formats that share their data with the letter's would be read and written on both.
    QList<OpeningRun> runs;
    const auto collect = [&runs](const QTextDocument& doc) {
        // The characters of each format, by its index in the document: Latin-1 by a bit each, as
        // nearly all of a letter's are, the rest as they come.
        struct Seen {
            std::bitset<256> latin;
            QString other;
        };
        QHash<int, Seen> seen;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                Seen& s = seen[fragment.charFormatIndex()];
                for (const QChar c : fragment.text()) {
                    if (c.unicode() < 256)
                        s.latin.set(c.unicode());
                    else if (!s.other.contains(c))
                        s.other.append(c);
                }
            }
        }
        const QList<QTextFormat> formats = doc.allFormats();
        for (qsizetype i = 0; i < formats.size(); ++i) {
            if (!formats[i].isCharFormat())
                continue;
            OpeningRun run;
            const QMap<int, QVariant> properties = formats[i].properties();
            for (auto it = properties.cbegin(); it != properties.cend(); ++it)
                run.format.setProperty(it.key(), it.value());
            if (const auto s = seen.constFind(int(i)); s != seen.cend()) {
                for (int c = 0x21; c < 256; ++c)
                    if (s->latin.test(c) && c != 0xA0)
                        run.characters.append(QChar(c));
                run.characters.append(s->other);
            }
            runs.append(run);
        }
    };
    collect(*body.doc);
    for (const auto& table : body.tables)
        if (table->scratch)
            collect(*table->scratch);
    std::exchange(m_opening, {})(std::move(runs));
}

void Builder::finishStory(Sink& s, const ParaState& para)
{
    closeTables(s); // a table still open when its story ends shows the cells read so far
    finishParagraph(s, para);
    if (s.open.frame)
        leaveFrame(s); // frames.cpp
}

void Builder::finishParagraph(Sink& s, const ParaState& para)
{
    if (!s.dirty)
        return;
    flushPending(s);
    if (s.number.alignment > 0) {
        s.blockFormatted = true;
        applyBlockFormat(s, para, numbered(blockFormat(para), s.number), false);
    } else {
        applyBlockFormat(s, para, blockFormat(para), false);
    }
    contextualSpacing(s, para);
    s.blockState = para;
    s.blockFormatted = s.breakBefore || s.number.alignment > 0 || s.sectionStart;
    s.dirty = false;
}

} // namespace rtf
