// Tables. A cell's text comes before the row says where its cells' edges are (nested rows give
// their definition only at their end), so each open table first collects its cells in a scratch
// document of its own, a range of paragraphs per cell, and becomes a QTextTable when it ends:
// when a paragraph of a lower level comes, or its story ends. The rows' cell edges are put
// together into one grid; a cell spans the grid columns between its own edges.
//
// Nested tables are levels: the paragraph's \itap (or \intbl alone: 1) says which. Text goes into
// the innermost open level's scratch document; a level that ends is built into the document of
// the level around it, as the outermost is built into its story.
#include "builder.h"

#include <QTextDocumentFragment>
#include <QTextTable>

#include <algorithm>
#include <cmath>

namespace rtf {
namespace {

// Cell edges this close are one: writers round differently from row to row.
constexpr int kEdgeTolerance = 20;
constexpr int kLoneColumnWidth = 1440; // twips: a column whose edges collapsed

constexpr qreal px(int twips)
{
    return twips / 15.0;
}

int nearest(const std::vector<int>& grid, int x)
{
    const auto it = std::lower_bound(grid.begin(), grid.end(), x);
    if (it == grid.end())
        return int(grid.size()) - 1;
    if (it != grid.begin() && x - *(it - 1) < *it - x)
        return int(it - grid.begin()) - 1;
    return int(it - grid.begin());
}

// The row's cell edges: its left, then each cell's right. Cells beyond the defined ones share the
// last defined cell's width, so that the row keeps the width it was given.
std::vector<int> rowEdges(const TableRow& row, int cells)
{
    const QList<CellDef>& defs = row.def.cells;
    const int defined = int(defs.size());
    std::vector<int> edges;
    edges.reserve(std::size_t(cells) + 1);
    edges.push_back(row.def.left);
    for (int k = 0; k < cells; ++k) {
        int right;
        if (defined == 0) {
            right = row.def.left + 1440 * (k + 1);
        } else if (k < defined - 1 || (k == defined - 1 && cells == defined)) {
            right = defs[k].right;
        } else {
            const int from = defined > 1 ? defs[defined - 2].right : row.def.left;
            const int share = (defs[defined - 1].right - from) / (cells - defined + 1);
            right = from + share * (k - defined + 2);
        }
        edges.push_back(std::max(right, edges.back() + 1)); // edges only go right
    }
    return edges;
}

QColor colourAt(const QList<QColor>& colours, int i, QColor otherwise)
{
    return i > 0 && i < colours.size() && colours[i].isValid() ? colours[i] : otherwise;
}

// How wide a border side stands: \brdrw is one line's width, a thick border two of them, a double
// border two lines with a line's width between them, three in all (the row makes room for all
// three). No width is the writer's thinnest line, which is what a screen shows as one pixel.
qreal borderWidth(const BorderDef& b)
{
    const qreal line = b.width > 0 ? px(b.width) : 1.0;
    if (b.style == int(BorderStyle::Thick) && b.width > 0)
        return 2 * line;
    if (b.style == int(BorderStyle::Double))
        return 3 * line;
    return line;
}

// A border side's width, brush and style, in the order of BorderDef's sides.
void setCellBorder(QTextTableCellFormat& f, int side, const BorderDef& b,
                   const QList<QColor>& colours)
{
    QTextFrameFormat::BorderStyle style = QTextFrameFormat::BorderStyle_Solid;
    switch (BorderStyle(b.style)) {
    case BorderStyle::Double:
        style = QTextFrameFormat::BorderStyle_Double;
        break;
    case BorderStyle::Dotted:
        style = QTextFrameFormat::BorderStyle_Dotted;
        break;
    case BorderStyle::Dashed:
        style = QTextFrameFormat::BorderStyle_Dashed;
        break;
    default:
        break;
    }
    const qreal width = borderWidth(b);
    const QBrush brush(colourAt(colours, b.colour, Qt::black));
    switch (side) {
    case 0:
        f.setTopBorder(width);
        f.setTopBorderStyle(style);
        f.setTopBorderBrush(brush);
        break;
    case 1:
        f.setLeftBorder(width);
        f.setLeftBorderStyle(style);
        f.setLeftBorderBrush(brush);
        break;
    case 2:
        f.setBottomBorder(width);
        f.setBottomBorderStyle(style);
        f.setBottomBorderBrush(brush);
        break;
    default:
        f.setRightBorder(width);
        f.setRightBorderStyle(style);
        f.setRightBorderBrush(brush);
        break;
    }
}

QColor shadingColour(const CellDef& c, const QList<QColor>& colours)
{
    const auto colour = [&](int i) { return i > 0 && i < colours.size() ? colours[i] : QColor(); };
    QColor back = colour(c.background);
    if (c.shading <= 0)
        return back;
    // A percentage of the pattern colour (black when none is given) over the background.
    const QColor fore = colour(c.pattern).isValid() ? colour(c.pattern) : QColor(Qt::black);
    if (!back.isValid())
        back = Qt::white;
    const qreal f = std::min(c.shading, 10000) / 10000.0;
    return QColor::fromRgbF(fore.redF() * f + back.redF() * (1 - f),
                            fore.greenF() * f + back.greenF() * (1 - f),
                            fore.blueF() * f + back.blueF() * (1 - f));
}

// Copies a cell's paragraphs from the scratch document to `to`, the start of an empty paragraph,
// and leaves `to` after them.
void copyCell(QTextDocument* from, std::pair<int, int> range, QTextCursor& to)
{
    // A fragment does not carry its first paragraph's format; that paragraph merges into `to`'s.
    // Merged, not set: a cell's first paragraph's character format is the cell's own format.
    const QTextBlock first = from->findBlock(range.first);
    to.setBlockFormat(first.blockFormat());
    to.mergeBlockCharFormat(first.charFormat());
    if (range.second <= range.first)
        return;
    QTextCursor sel(from);
    sel.setPosition(range.first);
    sel.setPosition(range.second, QTextCursor::KeepAnchor);
    to.insertFragment(QTextDocumentFragment(sel));
}

} // namespace

void Builder::tableWord(Word id, int param)
{
    GroupState& g = st();
    if (g.dest != Dest::Text)
        return;
    Sink& s = *g.sink;
    RowDef& r = g.row;
    ParaState& p = g.para;
    switch (id) {
    case Word::Cell:
        endCell(s, 1); // \cell always ends a cell of the outermost table; nested ones use \nestcell
        break;
    case Word::NestCell:
        endCell(s, std::max(tableLevel(p, s), 1));
        break;
    case Word::Row:
        endRow(s, 1);
        break;
    case Word::NestRow:
        endRow(s, std::max(tableLevel(p, s), 1));
        break;
    case Word::InTable:
    case Word::TableLevel:
        if (id == Word::InTable)
            p.inTable = true;
        else
            p.nesting = std::clamp(param, 0, kMaxTableLevels);
        if ((p.inTable || p.nesting > 0) && g.chr == CharState{}) {
            g.chr = cellCharacters();
            g.cellChr = true;
        }
        break;
    case Word::RowDefaults:
        r = RowDef{};
        g.borderSide = -1;
        break;
    case Word::CellRight:
        if (r.cells.size() < kMaxColumns) {
            r.next.right = std::clamp(param, -31680, 31680);
            r.cells.append(r.next);
        }
        r.next = CellDef{};
        r.borderSide = -1;
        g.borderSide = -1;
        break;
    case Word::RowGap:
        r.gap = std::clamp(param, 0, 1440);
        break;
    case Word::RowLeft:
        r.left = std::clamp(param, -31680, 31680);
        break;
    case Word::RowLeftAlign:
        r.align = Align::Left;
        break;
    case Word::RowCentre:
        r.align = Align::Centre;
        break;
    case Word::RowRight:
        r.align = Align::Right;
        break;
    case Word::CellMergeFirst:
        r.next.merge |= 1;
        break;
    case Word::CellMerge:
        r.next.merge |= 2;
        break;
    case Word::CellVMergeFirst:
        r.next.merge |= 4;
        break;
    case Word::CellVMerge:
        r.next.merge |= 8;
        break;
    case Word::CellBackground:
        r.next.background = param;
        break;
    case Word::CellPattern:
        r.next.pattern = param;
        break;
    case Word::CellShading:
        r.next.shading = std::clamp(param, 0, 10000);
        break;
    case Word::RowPadTop:
    case Word::RowPadLeft:
    case Word::RowPadBottom:
    case Word::RowPadRight:
        r.padding[std::size_t(int(id) - int(Word::RowPadTop))] = std::clamp(param, 0, 1440);
        break;
    case Word::RowPadUnitTop:
    case Word::RowPadUnitLeft:
    case Word::RowPadUnitBottom:
    case Word::RowPadUnitRight:
        // Unit 0: the value means nothing, \trgaph counts.
        if (param == 0)
            r.padding[std::size_t(int(id) - int(Word::RowPadUnitTop))] = -1;
        break;
    case Word::CellPadTop:
    case Word::CellPadLeft:
    case Word::CellPadBottom:
    case Word::CellPadRight:
    case Word::CellPadUnitTop:
    case Word::CellPadUnitLeft:
    case Word::CellPadUnitBottom:
    case Word::CellPadUnitRight: {
        // Word writes a cell's left padding as \clpadt and its top as \clpadl, and reads them so;
        // every writer since follows it.
        const bool unit = id >= Word::CellPadUnitTop;
        int side = int(id) - int(unit ? Word::CellPadUnitTop : Word::CellPadTop);
        if (side < 2)
            side = 1 - side;
        if (!unit)
            r.next.padding[std::size_t(side)] = std::clamp(param, 0, 1440);
        else if (param == 0)
            r.next.padding[std::size_t(side)] = -1;
        break;
    }
    case Word::RowHeight:
        r.height = std::clamp(param, -31680, 31680);
        break;
    case Word::RowKeep:
        r.keep = param != 0;
        break;
    case Word::RowHeader:
        r.header = param != 0;
        break;
    case Word::CellTop:
        r.next.valign = 0;
        break;
    case Word::CellCentre:
        r.next.valign = 1;
        break;
    case Word::CellBottom:
        r.next.valign = 2;
        break;
    default:
        break; // \nesttableprops: its words are read like any row's
    }
}

int Builder::tableLevel(const ParaState& p, const Sink& s) const
{
    int level = std::min(std::max(p.nesting, p.inTable ? 1 : 0), int(kMaxTableLevels));
    // A paragraph several levels deeper than the open tables is taken one level deeper: nothing
    // would hold the levels in between. Once it has its place, it keeps it.
    const int open = int(s.tables.size());
    if (open > 0 && level > open)
        level = s.hasContent ? open : open + 1;
    return level;
}

int Builder::boxDepth(const Sink& s) const
{
    // Counted as the frames are made: Qt puts a document's frames in their tree only when its
    // edit block ends. The writing never goes into a table once made; each open level becomes
    // one table around what its scratch document holds, and frames in tables are paragraphs.
    return s.depth + (s.open.frame ? 1 : 0) + int(s.tables.size());
}

void Builder::placeParagraph(Sink& s)
{
    const int level = tableLevel(st().para, s);
    if (level != int(s.tables.size()))
        enterTableLevel(s, level);
    numberParagraph(s);
}

void Builder::enterTableLevel(Sink& s, int level)
{
    while (int(s.tables.size()) > level)
        closeTableLevel(s);
    while (int(s.tables.size()) < level) {
        flushPending(s);
        if (s.hasContent)
            endParagraph(s, false); // a table begins on a line of its own
        spend(kStoryCost); // the table is made either way; the reading ends if that was too much
        auto t = std::make_unique<TableLevel>();
        t->scratch = std::make_unique<QTextDocument>();
        t->scratch->setUndoRedoEnabled(false);
        QTextCursor(t->scratch.get()).beginEditBlock(); // as the stories' documents, see newSink
        t->outer = {s.cursor, s.paragraph()};
        s.cursor = QTextCursor(t->scratch.get());
        s.paragraph() = Paragraph{s.blockState};
        s.tables.push_back(std::move(t));
    }
}

void Builder::endCell(Sink& s, int level)
{
    enterTableLevel(s, level);
    TableLevel& t = *s.tables.back();
    flushPending(s);
    finishParagraph(s, st().para);
    s.number = {};
    const int end = s.cursor.position();
    if (t.row.cells.size() < kMaxColumns) {
        t.row.cells.append({t.cellStart, end});
        spend(kParagraphCost);
        s.cursor.insertBlock(QTextBlockFormat(), charFormat(st().chr));
        s.paragraphLength = 0;
    } else {
        // The row is full: the rest goes into its last cell, one after another on its line. A
        // paragraph each would let a few bytes per cell cost the letter a paragraph's memory.
        t.row.cells.back().second = end;
        s.cursor.insertText(QStringLiteral(" "), charFormat(st().chr));
        s.paragraphLength += kRunWeight;
    }
    t.cellStart = s.cursor.position();
    s.paragraph() = Paragraph{s.blockState};
}

void Builder::endRow(Sink& s, int level)
{
    if (int(s.tables.size()) < level && !s.hasContent)
        return; // a row with nothing in it
    while (int(s.tables.size()) > level)
        closeTableLevel(s);
    if (s.hasContent || int(s.tables.size()) < level)
        endCell(s, level); // text after the row's last \cell is one more cell
    TableLevel& t = *s.tables.back();
    if (t.row.cells.isEmpty())
        return;
    t.row.def = st().row;
    // Empty cells past the row's last \cellx are none of its cells: a writer closing the row
    // around a table nested in one of its cells adds one for each nested row. Kept, they would
    // share out the last cell's width with it. A cell past them that holds text still shows.
    while (!t.row.def.cells.isEmpty() && t.row.cells.size() > t.row.def.cells.size() &&
           t.row.cells.back().first >= t.row.cells.back().second)
        t.row.cells.removeLast();
    t.widest = std::max({t.widest, int(t.row.cells.size()), int(t.row.def.cells.size())});
    t.rows.append(std::exchange(t.row, TableRow{}));
    // A very long table goes on as another one, so that no one table grows without end.
    if (qsizetype(t.widest) * t.rows.size() >= kMaxTableCells)
        closeTableLevel(s);
}

void Builder::closeTableLevel(Sink& s)
{
    TableLevel& t = *s.tables.back();
    // Cells whose row never ended (a cut file, or text outside the table after them) still show.
    if (s.hasContent || s.cursor.position() > t.cellStart)
        endCell(s, int(s.tables.size()));
    if (!t.row.cells.isEmpty()) {
        t.row.def = st().row;
        t.widest = std::max({t.widest, int(t.row.cells.size()), int(t.row.def.cells.size())});
        t.rows.append(std::exchange(t.row, TableRow{}));
    }
    flushPending(s);
    std::unique_ptr<TableLevel> level = std::move(s.tables.back());
    s.tables.pop_back();
    s.cursor = level->outer.cursor;
    s.paragraph() = level->outer.paragraph;
    // Qt settles a document's tables only when its edit block ends; cells copied out of one still
    // open would carry stale table structure (a nested table's cells pointing past the text).
    QTextCursor(level->scratch.get()).endEditBlock();
    if (!level->rows.isEmpty())
        buildTable(s, *level);
}

namespace {

// The table's columns: each row's cell edges, and all of them together as the grid.
struct Grid {
    std::vector<std::vector<int>> edges;
    std::vector<int> grid;
    bool byIndex =
        false; // too many different edges: cells go by their index, the widest row's edges
    bool defined = false;    // some row defines its cells
    bool rowsPlaced = false; // rows aligned differently stand where each row's alignment puts it
};

// The row's text begins this far right of its cells' left edge.
int leftPad(const RowDef& def)
{
    return std::max(0, def.padding[1] >= 0 ? def.padding[1] : def.gap);
}

// A row centred or set right stands by its own width in the text width, whatever \trleft says;
// where the rows of one table are aligned differently, each is moved there.
bool placeRows(const TableLevel& t, std::vector<std::vector<int>>& edges, int textWidth)
{
    const Align first = t.rows.front().def.align;
    const bool mixed = std::any_of(t.rows.cbegin(), t.rows.cend(),
                                   [first](const TableRow& row) { return row.def.align != first; });
    if (!mixed || textWidth <= 0)
        return false;
    for (std::size_t r = 0; r < edges.size(); ++r) {
        std::vector<int>& e = edges[r];
        const RowDef& def = t.rows[qsizetype(r)].def;
        if (e.size() < 2 || (def.align != Align::Centre && def.align != Align::Right))
            continue;
        const int width = e.back() - e.front();
        const int boxLeft =
            def.align == Align::Centre ? (textWidth - width) / 2 : textWidth - width;
        const int shift = boxLeft + leftPad(t.rows.front().def) - e.front();
        for (int& x : e)
            x += shift;
    }
    return true;
}

Grid tableGrid(const TableLevel& t, int maxColumns, int textWidth)
{
    const int rows = int(t.rows.size());
    std::vector<std::vector<int>> edges(static_cast<std::size_t>(rows));
    std::vector<int> grid;
    bool defined = false;
    for (int r = 0; r < rows; ++r) {
        const TableRow& row = t.rows[r];
        const int cells = std::max(int(row.cells.size()), int(row.def.cells.size()));
        edges[r] = rowEdges(row, cells);
        defined = defined || !row.def.cells.isEmpty();
    }
    const bool rowsPlaced = placeRows(t, edges, textWidth);
    for (const std::vector<int>& e : edges)
        grid.insert(grid.end(), e.begin(), e.end());
    std::sort(grid.begin(), grid.end());
    std::vector<int> merged;
    for (int x : grid)
        if (merged.empty() || x - merged.back() > kEdgeTolerance)
            merged.push_back(x);
    grid = std::move(merged);
    bool byIndex = false;
    if (grid.size() > std::size_t(maxColumns) + 1) {
        byIndex = true;
        const auto widest =
            std::max_element(edges.begin(), edges.end(),
                             [](const auto& a, const auto& b) { return a.size() < b.size(); });
        grid = *widest;
    }
    // Edges that all fell together (or none at all) still make one column of some width.
    if (grid.size() < 2) {
        const int left = grid.empty() ? 0 : grid.front();
        grid = {left, left + kLoneColumnWidth};
    }
    return Grid{std::move(edges), std::move(grid), byIndex, defined, rowsPlaced};
}

// Where each cell goes in the grid; merged cells point at the cell they are part of.
std::vector<std::vector<Placed>> placeCells(const TableLevel& t, const Grid& columns)
{
    const int rows = int(t.rows.size());
    const std::vector<int>& grid = columns.grid;
    const bool byIndex = columns.byIndex;
    const int cols = int(grid.size()) - 1;
    std::vector<std::vector<Placed>> placed(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        const TableRow& row = t.rows[r];
        const std::vector<int>& e = columns.edges[std::size_t(r)];
        const int cells = int(e.size()) - 1;
        std::vector<Placed>& out = placed[std::size_t(r)];
        out.resize(std::size_t(cells));
        // A row narrower than the table keeps its own edges: the columns beside it stay empty.
        const int rowFirst = byIndex ? 0 : std::min(nearest(grid, e.front()), cols - 1);
        const int rowEnd = byIndex ? cols : std::max(nearest(grid, e.back()), rowFirst + 1);
        int from = rowFirst;
        for (int k = 0; k < cells; ++k) {
            Placed& c = out[std::size_t(k)];
            const CellDef def = k < row.def.cells.size() ? row.def.cells[k] : CellDef{};
            c.first = from;
            // A merged cell that ends where the cell before it ends has no width of its own: it
            // takes no column, and what it holds joins the cell it is merged into.
            if ((def.merge & 2) && k > 0 && !byIndex) {
                const Placed& before = out[std::size_t(k) - 1];
                const int right =
                    k == cells - 1 ? nearest(grid, e.back()) : nearest(grid, e[std::size_t(k) + 1]);
                const int anchorRow = before.anchorRow < 0 ? r : before.anchorRow;
                if (right <= from && anchorRow == r) {
                    c.last = from;
                    c.anchorRow = r;
                    c.anchorCell = before.anchorRow < 0 ? k - 1 : before.anchorCell;
                    continue;
                }
            }
            c.last =
                k == cells - 1
                    ? std::max(rowEnd, from + 1)
                    : std::max(byIndex ? k + 1 : nearest(grid, e[std::size_t(k) + 1]), from + 1);
            c.last = std::min(c.last, cols);
            if (c.first >= cols) {
                // No column left for it: part of the cell before.
                c.anchorRow = r;
                c.anchorCell = out[std::size_t(k) - 1].anchorRow < 0
                                   ? k - 1
                                   : out[std::size_t(k) - 1].anchorCell;
                continue;
            }
            from = c.last;
            if ((def.merge & 2) && k > 0) {
                Placed& before = out[std::size_t(k) - 1];
                const int a = before.anchorRow < 0 ? k - 1 : before.anchorCell;
                if ((before.anchorRow < 0 || before.anchorRow == r) &&
                    out[std::size_t(a)].rowSpan == 1) {
                    out[std::size_t(a)].last = c.last;
                    c.anchorRow = r;
                    c.anchorCell = a;
                    continue;
                }
            }
            if ((def.merge & 8) && r > 0) {
                for (std::size_t j = 0; j < placed[std::size_t(r) - 1].size(); ++j) {
                    const Placed& above = placed[std::size_t(r) - 1][j];
                    if (above.first != c.first || above.last != c.last)
                        continue;
                    if (above.anchorRow >= 0 && above.anchorRow == r - 1)
                        break; // above is part of a cell to its left
                    const int ar = above.anchorRow < 0 ? r - 1 : above.anchorRow;
                    const int ac = above.anchorRow < 0 ? int(j) : above.anchorCell;
                    Placed& anchor = placed[std::size_t(ar)][std::size_t(ac)];
                    if (anchor.first == c.first && anchor.last == c.last) {
                        anchor.rowSpan = r - ar + 1;
                        c.anchorRow = ar;
                        c.anchorCell = ac;
                    }
                    break;
                }
            }
        }
    }
    return placed;
}

} // namespace

// The table's format, from its first row; the grid fitted to the text area it stands in.
QTextTableFormat Builder::tableFormat(const Sink& s, const TableLevel& t, std::vector<int>& grid,
                                      bool defined, bool rowsPlaced)
{
    const int cols = int(grid.size()) - 1;
    const RowDef& first = t.rows.front().def;
    QTextTableFormat format;
    format.setBorder(0);
    format.setCellSpacing(0);
    format.setCellPadding(0);
    format.setBorderCollapse(true);
    format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    format.setBorderBrush(Qt::black);
    QList<int> heights, keep, header;
    for (const TableRow& row : std::as_const(t.rows)) {
        heights << row.def.height;
        keep << int(row.def.keep);
        header << int(row.def.header);
    }
    format.setProperty(prop::RowHeights, QVariant::fromValue(heights));
    format.setProperty(prop::RowKeep, QVariant::fromValue(keep));
    format.setProperty(prop::RowHeader, QVariant::fromValue(header));
    // Qt repeats a table's leading header rows on each page as word processors do.
    if (const auto body = std::find(header.cbegin(), header.cend(), 0); body != header.cbegin())
        format.setHeaderRowCount(int(body - header.cbegin()));
    switch (rowsPlaced ? Align::Left : first.align) {
    case Align::Centre:
        format.setAlignment(Qt::AlignHCenter);
        break;
    case Align::Right:
        format.setAlignment(Qt::AlignRight);
        break;
    default:
        format.setAlignment(Qt::AlignLeft);
        break;
    }
    // A nested table reaching past its cell's text is fitted to it, where the row around it says
    // how wide that is: its columns keep their proportions. A table on the page keeps the widths
    // its \cellx give, also where they reach past the margin or the paper, as the word processor
    // prints it.
    if (!s.tables.empty() && defined) {
        const RowDef& around = st().row;
        if (s.tables.back()->row.cells.size() < around.cells.size()) {
            const qsizetype k = s.tables.back()->row.cells.size();
            const CellDef& cell = around.cells[k];
            const int left = k > 0 ? around.cells[k - 1].right : around.left;
            const auto pad = [&](int side) {
                return cell.padding[side] >= 0     ? cell.padding[side]
                       : around.padding[side] >= 0 ? around.padding[side]
                                                   : around.gap;
            };
            const int textWidth = cell.right - left - pad(1) - pad(3);
            const int from = grid.front(), to = grid.back();
            if (textWidth > 0 && to > textWidth + kEdgeTolerance && textWidth - from > cols) {
                const double scale = double(textWidth - from) / double(to - from);
                for (int& x : grid)
                    x = from + int(std::lround((x - from) * scale));
            }
        }
    }
    // The cells' edges stand the row's left padding (\trpaddl, else \trgaph) left of \trleft, as
    // the word processor prints them: a row with \trleft-108 and \trgaph108 has its text 108
    // twips left of the margin, one with \trleft0 on it; a cell's own padding (\clpadt, in the
    // format's swapped naming) then moves its text in from its edge.
    // A table in a cell has its left edge \trleft right of the cell's text, and none left of it:
    // its text begins its own padding further in. A first cell padded by its own \clpadt, as
    // LibreOffice writes its tables, moves the table left by half that cell's left border, its
    // text and every cell after it with it.
    {
        const RowDef& def = t.rows.front().def;
        qreal shift = 0;
        if (s.tables.empty() && !def.cells.isEmpty() && def.cells.front().padding[1] >= 0) {
            const CellDef& first = def.cells.front();
            BorderDef b = first.borders & 2 ? first.border[1] : def.rowBorder[1];
            if ((first.borders & 2) && b.style == 0)
                b.style = int(BorderStyle::Single); // as formatCells shows it
            if (b.style != 0)
                shift = borderWidth(b) / 2;
        }
        const int edge = s.tables.empty() ? grid.front() - leftPad(def) : std::max(0, grid.front());
        if (edge != 0 || shift > 0)
            format.setLeftMargin(px(edge) - shift);
    }
    if (defined) {
        QList<QTextLength> widths;
        widths.reserve(cols);
        for (int i = 0; i < cols; ++i)
            widths.append(QTextLength(QTextLength::FixedLength,
                                      px(grid[std::size_t(i) + 1] - grid[std::size_t(i)])));
        format.setColumnWidthConstraints(widths);
    }
    return format;
}

// Each cell's padding, shading, borders and alignment.
void Builder::formatCells(QTextTable& table, const TableLevel& t,
                          const std::vector<std::vector<Placed>>& placed, bool nested)
{
    const int rows = int(t.rows.size());
    const int cols = table.columns();
    for (int r = 0; r < rows; ++r) {
        const RowDef& def = t.rows[r].def;
        // The row's own outer edges, which a row narrower than the table has inside it.
        int rowFirst = cols, rowEnd = 0;
        for (const Placed& c : placed[std::size_t(r)]) {
            rowFirst = std::min(rowFirst, c.first);
            rowEnd = std::max(rowEnd, c.last);
        }
        for (std::size_t k = 0; k < placed[std::size_t(r)].size(); ++k) {
            const Placed& c = placed[std::size_t(r)][k];
            if (c.anchorRow >= 0)
                continue;
            const CellDef cd =
                qsizetype(k) < def.cells.size() ? def.cells[qsizetype(k)] : CellDef{};
            QTextTableCell cell = table.cellAt(r, c.first);
            QTextTableCellFormat f = cell.format().toTableCellFormat();
            // Padding: the cell's own, else the row's, else \trgaph at the sides.
            const auto padding = [&](int side) {
                const int own = cd.padding[std::size_t(side)];
                const int row = def.padding[std::size_t(side)];
                return own >= 0 ? own : row >= 0 ? row : side % 2 ? def.gap : 0;
            };
            f.setTopPadding(px(padding(0)));
            f.setLeftPadding(px(padding(1)));
            f.setBottomPadding(px(padding(2)));
            f.setRightPadding(px(padding(3)));
            if (const QColor back = shadingColour(cd, m_colours); back.isValid())
                f.setBackground(back);
            // A side without a border of its own has the row's: its outer edge's where the cell
            // is at the table's edge, the inner one's between cells and rows.
            const bool top = r == 0, bottom = r + c.rowSpan >= rows, left = c.first == rowFirst,
                       right = c.last >= rowEnd;
            const std::array<const BorderDef*, 4> rowSide{
                &def.rowBorder[top ? 0 : 4], &def.rowBorder[left ? 1 : 5],
                &def.rowBorder[bottom ? 2 : 4], &def.rowBorder[right ? 3 : 5]};
            for (int side = 0; side < 4; ++side) {
                BorderDef b;
                if (cd.borders & (1 << side)) {
                    b = cd.border[std::size_t(side)];
                    if (b.style == 0)
                        b.style =
                            int(BorderStyle::Single); // a side named without a style still shows
                } else {
                    b = *rowSide[std::size_t(side)];
                }
                if (b.style != 0)
                    setCellBorder(f, side, b, m_colours);
                // Where \trgaph alone pads the cell, its text ends no nearer to its \cellx than
                // its right border is wide, as the word processor sets it: a row of \trgaph0
                // has its text stop short of a ruled cell's edge, one of a wide \trgaph
                // (twice it from the \cellx, the cells standing it left of \trleft) as before.
                if (side == 3 && !nested && cd.padding[3] < 0 && def.padding[3] < 0 &&
                    (b.style == int(BorderStyle::Single) || b.style == int(BorderStyle::Double)))
                    f.setRightPadding(std::max(px(def.gap), borderWidth(b) - px(leftPad(def))));
            }
            if (cd.valign == 1)
                f.setVerticalAlignment(QTextCharFormat::AlignMiddle);
            else if (cd.valign == 2)
                f.setVerticalAlignment(QTextCharFormat::AlignBottom);
            cell.setFormat(f);
        }
    }
}

// The paragraph after a table just built: new, with the break of the one the table took the place
// of, in a story written to.
static Paragraph afterTable(const Sink& s)
{
    return Paragraph{s.blockState, true, false, s.breakBefore, true};
}

void Builder::buildTable(Sink& s, TableLevel& t)
{
    const int rows = int(t.rows.size());

    // The text width a table on the page stands in; a nested table's rows keep its alignment.
    int textWidth = 0;
    if (s.tables.empty()) {
        const PageSetup page = pageSetup();
        textWidth = (page.paperWidth > 0 ? page.paperWidth : 12240) -
                    (page.marginLeft > 0 ? page.marginLeft : 1800) -
                    (page.marginRight > 0 ? page.marginRight : 1800);
    }
    Grid columns = tableGrid(t, kMaxColumns, textWidth);
    std::vector<int>& grid = columns.grid;
    const bool defined = columns.defined;
    const int cols = int(grid.size()) - 1;

    // Too many cells for one letter, or nested too deep: the cells' paragraphs follow each other.
    if (qsizetype(m_tableCells) + qsizetype(rows) * cols > kMaxDocumentCells ||
        boxDepth(s) >= kMaxBoxDepth || !spend(qint64(rows) * cols * kCellCost)) {
        QTextCursor at = s.cursor;
        for (const TableRow& row : std::as_const(t.rows))
            for (const auto& range : row.cells) {
                copyCell(t.scratch.get(), range, at);
                at.insertBlock();
            }
        s.cursor = at;
        s.paragraph() = afterTable(s);
        return;
    }
    m_tableCells += rows * cols;

    const std::vector<std::vector<Placed>> placed = placeCells(t, columns);

    const QTextTableFormat format = tableFormat(s, t, grid, defined, columns.rowsPlaced);

    // In an empty paragraph after another, the table goes at the end of that one: a table always
    // has a paragraph before it, and this way it is not an empty line of its own.
    QTextCursor at = s.cursor;
    const QTextBlock here = at.block();
    const int floor = s.tables.empty() ? 0 : s.tables.back()->cellStart;
    bool joined = false;
    // The paragraph before that one, which then holds the table: taken before the table goes in.
    const QTextBlock holder = here.previous();
    const bool emptyHolder = holder.isValid() && holder.length() == 1;
    const int holderAt = holder.isValid() ? holder.position() : 0;
    if (here.length() == 1 && here.position() > floor && precededInFlow(here)) {
        at.setPosition(here.position() - 1);
        joined = true;
    }
    QTextTable* table = at.insertTable(rows, cols, format);
    if (joined) {
        // The table's own paragraph after it and the empty one it replaced become one.
        QTextCursor extra(table->document());
        extra.setPosition(table->lastPosition() + 1);
        extra.deleteChar();
        // An empty paragraph of the letter's own before the table (between two tables, say)
        // looks like the one Qt keeps before a frame: it says that it takes its room.
        if (emptyHolder) {
            QTextCursor own(table->document());
            own.setPosition(holderAt);
            QTextBlockFormat f = own.blockFormat();
            f.setProperty(prop::HoldsFrame, true);
            own.setBlockFormat(f);
        }
    }

    // Cell formats first, then the merges (which keep the first cell's format), then the text.
    formatCells(*table, t, placed, !s.tables.empty());
    for (int r = 0; r < rows; ++r)
        for (const Placed& c : placed[std::size_t(r)])
            if (c.anchorRow < 0 && (c.rowSpan > 1 || c.last - c.first > 1))
                table->mergeCells(r, c.first, c.rowSpan, c.last - c.first);
    for (int r = 0; r < rows; ++r) {
        const TableRow& row = t.rows[r];
        for (qsizetype k = 0;
             k < row.cells.size() && std::size_t(k) < placed[std::size_t(r)].size(); ++k) {
            const Placed& c = placed[std::size_t(r)][std::size_t(k)];
            const auto range = row.cells[k];
            if (c.anchorRow < 0) {
                QTextCursor to = table->cellAt(r, c.first).firstCursorPosition();
                copyCell(t.scratch.get(), range, to);
            } else if (range.second > range.first) {
                // What a merged cell holds goes after the text of the cell it is part of.
                const Placed& a = placed[std::size_t(c.anchorRow)][std::size_t(c.anchorCell)];
                QTextCursor end = table->cellAt(c.anchorRow, a.first).lastCursorPosition();
                end.insertBlock();
                copyCell(t.scratch.get(), range, end);
            }
        }
    }

    s.cursor.setPosition(table->lastPosition() + 1);
    s.paragraph() = afterTable(s);
}

} // namespace rtf
