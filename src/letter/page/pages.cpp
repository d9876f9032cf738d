// Pages and columns, and where a paragraph's page breaks may fall.
#include "pages.h"

#include <algorithm>
#include <climits>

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
// The least room to write in that a page's margins leave, across and down.
constexpr int leastWritingRoom = 1134; // 20 mm
// The least height of a page's body, however tall its header and footer.
constexpr int leastBodyTwips = 720;

} // namespace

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
    if (width - p.marginLeft - p.marginRight < leastWritingRoom ||
        height - p.marginTop - p.marginBottom < leastWritingRoom) {
        p.marginLeft = ourLeft;
        p.marginRight = ourRight;
        p.marginTop = ourTop;
        p.marginBottom = ourBottom;
    }
    return p;
}

std::vector<rtf::Section> pageSections(const std::vector<rtf::Section>& letterSections)
{
    std::vector<rtf::Section> sections = letterSections;
    if (sections.empty())
        sections.emplace_back();
    // A later section that names no page keeps the one before it.
    for (size_t i = 1; i < sections.size(); ++i) {
        rtf::PageSetup& p = sections[i].page;
        const rtf::PageSetup& q = sections[i - 1].page;
        if (!p.paperWidth && !p.paperHeight && !p.marginLeft && !p.marginRight && !p.marginTop &&
            !p.marginBottom && !p.landscape)
            p = q;
    }
    return sections;
}

Sheet sheetFor(const rtf::Section& s, int index, bool firstOfSection, int previous,
               bool mirrorMargins, const Units& units)
{
    const rtf::PageSetup setup = effectivePage(s.page);
    Sheet sheet;
    Page& page = sheet.page;
    page.section = index;
    page.landscape = setup.landscape || setup.paperWidth > setup.paperHeight;
    int w = setup.paperWidth, h = setup.paperHeight;
    if (setup.landscape && w < h)
        std::swap(w, h);
    page.paper = QSizeF(units.fromTwips(w), units.fromTwips(h));
    if (previous == 0)
        page.number = s.pageNumberStart > 0 ? s.pageNumberStart : 1;
    else if (firstOfSection && s.pageNumberStart > 0)
        page.number = s.pageNumberStart;
    else
        page.number = std::min(previous, INT_MAX - 1) + 1; // no wrap to negatives

    // The gutter is on the inside: the left edge, or the right one of a mirrored left page; a
    // letter bound at the right (\rtlgutter) has it on the other side.
    const bool mirrored = mirrorMargins && page.number % 2 == 0;
    const int left = mirrored ? setup.marginRight : setup.marginLeft;
    const int right = mirrored ? setup.marginLeft : setup.marginRight;
    const bool gutterLeft = mirrored == s.gutterRight;
    sheet.left = units.fromTwips(left + (gutterLeft ? s.gutter : 0));
    sheet.right = page.paper.width() - units.fromTwips(right + (gutterLeft ? 0 : s.gutter));
    sheet.top = units.fromTwips(setup.marginTop);
    sheet.bottom = page.paper.height() - units.fromTwips(setup.marginBottom);
    sheet.headerY = units.fromTwips(s.headerY > 0 ? s.headerY : formatHeaderY);
    sheet.footerY =
        page.paper.height() - units.fromTwips(s.footerY > 0 ? s.footerY : formatHeaderY);
    return sheet;
}

Page pageOf(const Sheet& sheet, qreal headerHeight, qreal footerHeight, const Units& units)
{
    Page page = sheet.page;
    const qreal left = sheet.left, right = sheet.right;
    qreal top = sheet.top, bottom = sheet.bottom;
    // The header stands at its distance from the top edge and pushes the body down when it
    // reaches past the top margin; the footer likewise from the bottom.
    if (headerHeight >= 0) {
        page.header = QRectF(left, sheet.headerY, right - left, headerHeight);
        top = std::max(top, sheet.headerY + headerHeight);
    }
    if (footerHeight >= 0) {
        page.footer = QRectF(left, sheet.footerY - footerHeight, right - left, footerHeight);
        bottom = std::min(bottom, sheet.footerY - footerHeight);
    }
    if (bottom - top < units.fromTwips(leastBodyTwips))
        bottom = top + units.fromTwips(leastBodyTwips);
    page.body = QRectF(QPointF(left, top), QPointF(right, bottom));
    return page;
}

int columnsOf(const rtf::Section& section)
{
    return std::max(1, section.columns);
}

Column columnOf(const Page& p, const rtf::Section& section, int column, const Units& units)
{
    // The section's columns share the body's width, the space between them apart.
    const int columns = columnsOf(section);
    const qreal space = columns > 1 ? units.fromTwips(section.columnSpace) : 0;
    const qreal width = std::max<qreal>(1, (p.body.width() - space * (columns - 1)) / columns);
    Column c;
    c.index = std::clamp(column, 0, columns - 1);
    c.left = p.body.left() + c.index * (width + space);
    c.width = columns > 1 ? width : p.body.width();
    // Columns of their own widths stand one after the other, each with its space after it.
    const auto& own = section.columnWidths;
    if (columns > 1 && int(own.size()) == columns &&
        std::all_of(own.begin(), own.end(), [](const auto& o) { return o.first > 0; })) {
        qreal left = p.body.left();
        for (int i = 0; i < c.index; ++i)
            left += units.fromTwips(own[size_t(i)].first + own[size_t(i)].second);
        c.left = left;
        c.width = units.fromTwips(own[size_t(c.index)].first);
    }
    return c;
}

Move paragraphMove(const std::vector<int>& linePages, bool together, bool widows, bool movable,
                   bool fitsOnAPage)
{
    const auto linesOn = [&](int page) {
        return int(std::count(linePages.begin(), linePages.end(), page));
    };
    const int count = int(linePages.size());
    if (count < 2 || linePages.front() == linePages.back())
        return {};
    const int first = linePages.front();
    const int last = linePages.back();
    if (together && movable && fitsOnAPage)
        return {Move::Kind::NextPage};
    if (!widows)
        return {};
    // A paragraph's first line is not left alone at the foot of a page.
    if (linesOn(first) == 1 && movable)
        return {Move::Kind::NextPage};
    if (linesOn(last) == 1 && count >= 3) {
        // Nor its last line alone at the head of the next: the line before goes with it, unless
        // that would leave one line behind, when the whole paragraph goes.
        const int before = linesOn(linePages[count - 2]);
        if (before >= 3 || linePages[count - 2] != first)
            return {Move::Kind::BreakBeforeLine, count - 2};
        return {movable ? Move::Kind::NextPage : Move::Kind::Again};
    }
    return {};
}

} // namespace page
