#pragma once

// Pages and columns: a section's sheet (its paper, its number, its margins, the body left between
// its header and footer), the columns of its body, and the rules that move a paragraph to the
// next page (kept together, kept with the next, no widows and orphans). Private to the page
// layer.

#include "flow.h"

#include <vector>

namespace page {

// The letter's sections as the pages take them: at least one, a later one that names no page
// keeping the one before it.
std::vector<rtf::Section> pageSections(const std::vector<rtf::Section>& sections);

// A page of the section before its header and footer are measured: its paper and number, and the
// edges of the area inside the margins.
struct Sheet {
    Page page;
    qreal left = 0, right = 0, top = 0, bottom = 0;
    qreal headerY = 0; // the header's distance from the top edge
    qreal footerY = 0; // where the footer ends: its distance from the bottom edge, from the top
};

// `previous`: the number of the page before it, 0 for the letter's first page.
Sheet sheetFor(const rtf::Section& section, int index, bool firstOfSection, int previous,
               bool mirrorMargins, const Units& units);

// The sheet's page with its header and footer of those heights (< 0: none) in place, the body
// between them.
Page pageOf(const Sheet& sheet, qreal headerHeight, qreal footerHeight, const Units& units);

// The body's columns on a page of the section.
int columnsOf(const rtf::Section& section);
struct Column {
    int index = 0;
    qreal left = 0;
    qreal width = 0;
};
Column columnOf(const Page& page, const rtf::Section& section, int column, const Units& units);

// What the paragraph-breaking rules ask of a paragraph once its lines are placed.
struct Move {
    enum class Kind {
        Stay,            // it stands as placed
        NextPage,        // all of it goes to the next page
        Again,           // placed again where it began (nothing moves)
        BreakBeforeLine, // placed again, with a page break before the line `line`
    } kind = Kind::Stay;
    int line = -1;
};
// linePages: the page of each of its lines; movable: it did not begin a page; fitsOnAPage:
// all of its lines fit on one page.
Move paragraphMove(const std::vector<int>& linePages, bool keepTogether, bool widowControl,
                   bool movable, bool fitsOnAPage);

} // namespace page
