// Paragraph formatting and breaks. A paragraph's format is the one in force at its end, as in a
// word processor, so a block is (re)formatted when it is ended, not when it begins.
#include "builder.h"

#include <algorithm>

namespace rtf {
namespace {

// Twips to the document's pixels at 96 dpi.
constexpr qreal px(int twips) { return twips / 15.0; }

// No indent or spacing is larger than the largest page (22 inches); keeping them in that range
// also keeps sums of them, and their negations, far from overflowing.
constexpr int kMaxTwips = 31680;
int length(int twips) { return std::clamp(twips, -kMaxTwips, kMaxTwips); }

// Word processors keep at most this many tab stops per paragraph; more would only make every
// paragraph's format larger than its text.
constexpr qsizetype kMaxTabs = 64;

// A letter's tab stops count from the left margin, Qt's from where the line starts, so they are
// moved by the first line's indent (the lines that matter: lists and tabbed columns). A hanging
// indent adds the stop word processors put at the left indent, unless a stop of the letter's own
// comes first.
QList<QTextOption::Tab> firstLineTabs(const QList<QTextOption::Tab>& tabs, int left, int first)
{
    const qreal start = px(left + first);
    QList<QTextOption::Tab> moved;
    moved.reserve(tabs.size() + 1);
    for (QTextOption::Tab tab : tabs) {
        tab.position -= start;
        if (tab.position > 0)
            moved.append(tab);
    }
    if (first < 0) {
        const qreal hanging = px(-first);
        const bool ownFirst = std::any_of(moved.cbegin(), moved.cend(), [&](const QTextOption::Tab& t) {
            return t.position < hanging;
        });
        if (!ownFirst)
            moved.append(QTextOption::Tab(hanging, QTextOption::LeftTab));
    }
    std::sort(moved.begin(), moved.end(),
              [](const QTextOption::Tab& a, const QTextOption::Tab& b) { return a.position < b.position; });
    return moved;
}

} // namespace

void Builder::paragraphWord(Word id, int param)
{
    GroupState &s = st();
    ParaState &p = s.para;
    switch (id) {
    case Word::Pard:
        p = ParaState{};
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
        QTextOption::Tab tab(px(length(param)), id == Word::BarTab ? QTextOption::LeftTab : p.nextTab);
        if (tab.type == QTextOption::DelimiterTab)
            tab.delimiter = QLatin1Char('.');
        if (p.tabs.size() < kMaxTabs)
            p.tabs.append(tab);
        p.nextTab = QTextOption::LeftTab;
        break;
    }
    case Word::PageBreakBefore:
        p.pageBreakBefore = param != 0;
        break;
    case Word::Style:
        if (s.dest == Dest::Stylesheet) {
            s.defining = param;
        } else if (const auto it = m_styles.constFind(param); it != m_styles.cend()) {
            p = it->para;
        }
        break;
    case Word::Par:
        if (s.dest == Dest::Text)
            endParagraph(*s.sink, false);
        break;
    case Word::Page:
        if (s.dest == Dest::Text)
            endParagraph(*s.sink, true);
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

const QTextBlockFormat &Builder::blockFormat(const ParaState &p)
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
    if (p.before)
        f.setTopMargin(px(p.before));
    if (p.after)
        f.setBottomMargin(px(p.after));
    if (p.lineSpacing != 0) {
        if (p.lineMultiple)
            f.setLineHeight(std::abs(p.lineSpacing) * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight);
        else if (p.lineSpacing > 0)
            f.setLineHeight(px(p.lineSpacing), QTextBlockFormat::MinimumHeight);
        else
            f.setLineHeight(px(-p.lineSpacing), QTextBlockFormat::FixedHeight);
    }
    if (!p.tabs.isEmpty() || first < 0)
        f.setTabPositions(firstLineTabs(p.tabs, left, first));
    if (p.pageBreakBefore)
        f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    m_lastPara = p;
    m_lastBlockFormat = f;
    m_lastParaValid = true;
    return m_lastBlockFormat;
}

void Builder::startContent(Sink &s)
{
    if (!s.hasContent)
        placeParagraph(s); // tables.cpp: into its table cell; lists.cpp: its number first
    if (s.sectionPending) {
        // Known only now: the new section's \sbk words come after the \sect that started it.
        s.sectionPending = false;
        if (m_sectionBreak == SectionBreak::Page)
            s.breakBefore = true;
    }
    s.hasContent = true;
    s.dirty = true;
}

// Gives the current block the paragraph format; `pageBreakAfter` for \page.
static void applyBlockFormat(Sink &s, const ParaState &para, const QTextBlockFormat &base, bool pageBreakAfter)
{
    if (!s.breakBefore && !pageBreakAfter) {
        if (s.blockFormatted || !(s.blockState == para))
            s.cursor.setBlockFormat(base);
    } else {
        QTextBlockFormat f = base;
        QTextFormat::PageBreakFlags flags = f.pageBreakPolicy();
        if (s.breakBefore)
            flags |= QTextFormat::PageBreak_AlwaysBefore;
        if (pageBreakAfter)
            flags |= QTextFormat::PageBreak_AlwaysAfter;
        f.setPageBreakPolicy(flags);
        s.cursor.setBlockFormat(f);
    }
}

void Builder::endParagraph(Sink &s, bool pageBreakAfter)
{
    startContent(s);
    flushPending(s);
    // Each paragraph's layout keeps its own copy of the tab stops.
    if (!spend(kParagraphCost + st().para.tabs.size() * qint64(sizeof(QTextOption::Tab))))
        return;
    const ParaState &para = st().para;
    const QTextBlockFormat &base = blockFormat(para);
    applyBlockFormat(s, para, base, pageBreakAfter);
    s.cursor.insertBlock(base, charFormat(st().chr));
    s.blockState = para;
    s.blockFormatted = false;
    s.hasContent = false;
    s.breakBefore = false;
    s.paragraphLength = 0;
}

void Builder::finishStory(Sink &s, const ParaState &para)
{
    closeTables(s); // a table still open when its story ends shows the cells read so far
    finishParagraph(s, para);
}

void Builder::finishParagraph(Sink &s, const ParaState &para)
{
    if (!s.dirty)
        return;
    flushPending(s);
    applyBlockFormat(s, para, blockFormat(para), false);
    s.blockState = para;
    s.blockFormatted = s.breakBefore;
    s.dirty = false;
}

} // namespace rtf
