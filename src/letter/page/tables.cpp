// Tables: the columns shared out, the rows set one by one, the row split as a step of its own.
#include "tables.h"

#include "obstacles.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace page {
namespace {

// Narrower than this, a column whose width the letter leaves open is not made: 0.1 inch.
constexpr int narrowestColumnTwips = 144;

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

// Where the part of a line that must stand on its page ends.
qreal fitBottom(const Line& line)
{
    return line.rect.top() + (line.fit >= 0 ? line.fit : line.rect.height());
}

} // namespace

TableLayout::TableLayout(QTextTable& table, Flow& flow, Units units, TableHost& host)
    : table_(table), flow_(flow), units_(units), host_(host), rows_(table.rows()),
      columns_(table.columns())
{
    const QTextTableFormat tf = table.format();
    rowHeights_ = tf.property(rtf::prop::RowHeights).value<QList<int>>();
    rowKeep_ = tf.property(rtf::prop::RowKeep).value<QList<int>>();
    rowHeader_ = tf.property(rtf::prop::RowHeader).value<QList<int>>();
    tablePadding_ = units_.fromQt(tf.cellPadding());
    while (headerRows_ < rows_ && headerRows_ < rowHeader_.size() && rowHeader_[headerRows_])
        ++headerRows_;
}

// Column widths: fixed as the reader gives them, the rest shared out.
void TableLayout::measureColumns()
{
    const QTextTableFormat tf = table_.format();
    const Flow& flow = flow_;
    const int columns = columns_;
    const QList<QTextLength> constraints = tf.columnWidthConstraints();
    std::vector<qreal> widths(columns, -1);
    qreal fixed = 0;
    int open = 0;
    for (int c = 0; c < columns; ++c) {
        if (c < constraints.size() && constraints[c].type() == QTextLength::FixedLength)
            widths[c] = units_.fromQt(constraints[c].rawValue());
        else if (c < constraints.size() && constraints[c].type() == QTextLength::PercentageLength)
            widths[c] = flow.width * constraints[c].rawValue() / 100.0;
        if (widths[c] >= 0)
            fixed += widths[c];
        else
            ++open;
    }
    for (qreal& w : widths)
        if (w < 0)
            w = std::max<qreal>(units_.fromTwips(narrowestColumnTwips),
                                (flow.width - fixed) / std::max(open, 1));
    qreal total = 0;
    for (qreal w : widths)
        total += w;
    const Qt::Alignment align = tf.alignment() & Qt::AlignHorizontal_Mask;
    qreal tableLeft = flow.left + units_.fromQt(tf.leftMargin());
    if (align & Qt::AlignHCenter)
        tableLeft = flow.left + (flow.width - total) / 2;
    else if (align & Qt::AlignRight)
        tableLeft = flow.left + flow.width - total;
    columnX_.assign(columns + 1, tableLeft);
    for (int c = 0; c < columns; ++c)
        columnX_[c + 1] = columnX_[c] + widths[c];
}

qreal TableLayout::ruleWidth(qreal width, QTextFrameFormat::BorderStyle style) const
{
    return width > 0 && style != QTextFrameFormat::BorderStyle_None ? units_.fromQt(width) : 0;
}

qreal TableLayout::padding(const QTextTableCellFormat& cf, int id) const
{
    return cf.hasProperty(id) ? units_.fromQt(cf.doubleProperty(id)) : tablePadding_;
}

// Lays out the cells that begin in row r, with the row's top at top.
std::vector<TableLayout::CellInk> TableLayout::layCells(int r, qreal top)
{
    std::vector<CellInk> cells;
    for (int c = 0; c < columns_; ++c) {
        const QTextTableCell cell = table_.cellAt(r, c);
        if (!cell.isValid() || cell.row() != r || cell.column() != c)
            continue;
        CellInk entry;
        entry.cell = cell;
        entry.format = cell.format().toTableCellFormat();
        const QTextTableCellFormat& cf = entry.format;
        entry.left = columnX_[c];
        entry.right = columnX_[std::min(columns_, c + std::max(1, cell.columnSpan()))];
        const qreal pl = padding(cf, QTextFormat::TableCellLeftPadding);
        const qreal pr = padding(cf, QTextFormat::TableCellRightPadding);
        const qreal pt = padding(cf, QTextFormat::TableCellTopPadding);
        entry.bottomPad = padding(cf, QTextFormat::TableCellBottomPadding);
        // The cell's text begins below its top border, which thus adds its width to the row.
        // Where two rows meet, their borders are one, as wide as the wider; the table's last row
        // holds its bottom border too.
        qreal ruleAbove = ruleWidth(cf.topBorder(), cf.topBorderStyle());
        if (const QTextTableCell up = r > 0 ? table_.cellAt(r - 1, c) : QTextTableCell();
            up.isValid()) {
            const QTextTableCellFormat uf = up.format().toTableCellFormat();
            ruleAbove = std::max(ruleAbove, ruleWidth(uf.bottomBorder(), uf.bottomBorderStyle()));
        }
        entry.textTop = ruleAbove + pt;
        if (r + std::max(1, cell.rowSpan()) >= rows_)
            entry.bottomPad += ruleWidth(cf.bottomBorder(), cf.bottomBorderStyle());
        Flow inside;
        inside.page = flow_.page;
        inside.left = entry.left + pl;
        inside.width = std::max<qreal>(1, entry.right - entry.left - pl - pr);
        inside.y = top + entry.textTop;
        inside.ink = &entry.ink;
        inside.story = flow_.story;
        // A text box in the cell stands in it: the cell's lines run around it, or below it where
        // the cell leaves no room beside it, and the row grows with them.
        std::vector<Obstacle> objects;
        inside.obstacles = &objects;
        inside.own = &objects;
        host_.flowCell(cell, inside);
        entry.height = inside.y - top + entry.bottomPad;
        cells.push_back(std::move(entry));
    }
    return cells;
}

bool TableLayout::exactHeight(int r) const
{
    return r < rowHeights_.size() && rowHeights_[r] < 0;
}

// The row's height from its own cells (those spanning rows count where their span ends).
qreal TableLayout::rowHeightOf(int r, const std::vector<CellInk>& cells) const
{
    qreal height = 0;
    for (const CellInk& entry : cells)
        if (entry.cell.rowSpan() <= 1)
            height = std::max(height, entry.height);
    if (r < rowHeights_.size() && rowHeights_[r] > 0)
        height = std::max(height, units_.fromTwips(rowHeights_[r]));
    else if (exactHeight(r))
        height = units_.fromTwips(-rowHeights_[r]);
    return height;
}

bool TableLayout::fillCell(const QTextTableCellFormat& cf, const QRectF& box,
                           std::vector<Item>& items, size_t at) const
{
    if (cf.background().style() == Qt::NoBrush)
        return false;
    Item fill;
    fill.kind = Item::Kind::Fill;
    fill.rect = box;
    fill.brush = cf.background();
    items.insert(items.begin() + std::ptrdiff_t(std::min(at, items.size())), fill);
    return true;
}

// A border's room lies in the rows: the text of a row begins below its top border, and the table's
// last row holds its bottom border. A double border, two lines with as much space between them,
// stands in that room; a line of one width stands on the cell's edge.
void TableLayout::ruleCell(const QTextTableCellFormat& cf, const QRectF& box, Ink& out,
                           bool roomBelow) const
{
    struct Side {
        qreal width;
        QTextFrameFormat::BorderStyle style;
        QBrush brush;
        QLineF line;
        QPointF inward; // where the side's room lies from its edge, in its widths
    };
    const Side sides[] = {
        {cf.topBorder(),
         cf.topBorderStyle(),
         cf.topBorderBrush(),
         {box.topLeft(), box.topRight()},
         {0, 0.5}},
        {cf.bottomBorder(),
         cf.bottomBorderStyle(),
         cf.bottomBorderBrush(),
         {box.bottomLeft(), box.bottomRight()},
         {0, roomBelow ? -0.5 : 0.5}},
        {cf.leftBorder(),
         cf.leftBorderStyle(),
         cf.leftBorderBrush(),
         {box.topLeft(), box.bottomLeft()},
         {0, 0}},
        {cf.rightBorder(),
         cf.rightBorderStyle(),
         cf.rightBorderBrush(),
         {box.topRight(), box.bottomRight()},
         {0, 0}},
    };
    for (const Side& side : sides) {
        if (side.width <= 0 || side.style == QTextFrameFormat::BorderStyle_None)
            continue;
        const qreal width = units_.fromQt(side.width);
        const bool twice = side.style == QTextFrameFormat::BorderStyle_Double;
        QPen pen(side.brush.style() == Qt::NoBrush ? QBrush(Qt::black) : side.brush,
                 std::max<qreal>(twice ? 0.5 : 1, twice ? width / 3 : width));
        if (side.style == QTextFrameFormat::BorderStyle_Dotted)
            pen.setStyle(Qt::DotLine);
        else if (side.style == QTextFrameFormat::BorderStyle_Dashed)
            pen.setStyle(Qt::DashLine);
        pen.setCapStyle(Qt::SquareCap);
        Item stroke;
        stroke.kind = Item::Kind::Stroke;
        stroke.pen = pen;
        if (!twice) {
            stroke.segment = side.line;
            out.items.push_back(stroke);
            continue;
        }
        // Each of the two lines a third of the width, their middles a third from the room's.
        const bool across = side.line.dx() == 0; // a left or right side
        const QPointF unit = across ? QPointF(1, 0) : QPointF(0, 1);
        const QPointF middle = side.line.p1() + side.inward * width;
        for (const qreal by : {-width / 3, width / 3}) {
            stroke.segment =
                QLineF(middle + unit * by, middle + unit * by + (side.line.p2() - side.line.p1()));
            out.items.push_back(stroke);
        }
    }
}

// Paints a cell into the box top..top+height: its shading, its text, its borders. Text is aligned
// in the box only where the box holds all of it.
void TableLayout::finishCell(int r, CellInk& entry, qreal top, qreal height, Ink& out,
                             bool whole) const
{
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
    ruleCell(cf, box, out, r + std::max(1, entry.cell.rowSpan()) >= rows_);
}

// A heading row repeated at the top of a page, its cells each in the row alone.
qreal TableLayout::layHeading(int r, qreal top, Ink& out)
{
    std::vector<CellInk> cells = layCells(r, top);
    qreal height = rowHeightOf(r, cells);
    for (const CellInk& entry : cells)
        height = std::max(height, entry.height);
    for (CellInk& entry : cells)
        finishCell(r, entry, top, height, out, true);
    return height;
}

void TableLayout::nextPage(int r)
{
    host_.breakPage(flow_);
    if (r >= headerRows_)
        for (int h = 0; h < headerRows_; ++h) {
            Ink heading;
            flow_.y += layHeading(h, flow_.y, heading);
            flow_.ink->append(std::move(heading));
        }
}

// The rows r stands in from top to bottom on the current page, starting at `at`.
void TableLayout::spanRows(int r, qreal top, qreal bottom, size_t at)
{
    for (Span& span : spans_) {
        if (r < span.first || r > span.last)
            continue;
        if (!span.parts.empty() && span.parts.back().page == flow_.page)
            span.parts.back().bottom = bottom;
        else
            span.parts.push_back({flow_.page, top, bottom, at});
    }
}

// The row's part from top down, its cells painted into `row`, goes into the flow.
void TableLayout::standRow(int r, qreal top, qreal height, Ink&& row)
{
    const size_t at = flow_.ink->items.size();
    flow_.ink->append(std::move(row));
    spanRows(r, top, top + height, at);
    flow_.y = top + height;
    flow_.fresh = false;
}

Ink& TableLayout::inkOf(int page)
{
    return flow_.paged ? host_.pageInk(page) : *flow_.ink;
}

// What the spans ending in row r still need below the row's top, beyond the rows before.
qreal TableLayout::spanNeed(int r) const
{
    qreal need = 0;
    for (const Span& span : spans_) {
        if (span.last != r)
            continue;
        qreal given = 0;
        for (const SpanPart& part : span.parts)
            given += part.bottom - part.top;
        need = std::max(need, span.entry.height - given);
    }
    return need;
}

// Paints the spans that end in row r over their parts, their text where it stands.
void TableLayout::finishSpans(int r)
{
    for (auto it = spans_.begin(); it != spans_.end();) {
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
                for (Span& other : spans_)
                    for (SpanPart& p : other.parts)
                        if (&p != &part && p.page == part.page && p.at >= part.at)
                            ++p.at;
            Ink rules;
            ruleCell(cf, box, rules, span.last >= rows_ - 1 && &part == &span.parts.back());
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
        it = spans_.erase(it);
    }
}

// The space before the paragraph of the line at cut. A cell's rest overleaf begins with it, as
// the word processor sets it: where the cut falls between two paragraphs and where it falls
// inside one alike.
qreal TableLayout::spaceBeforeAt(const CellInk& entry, qreal cut) const
{
    if (cut >= unlimited || !table_.document())
        return 0;
    const Line* first = nullptr;
    for (const Line& line : entry.ink.lines)
        if (line.block >= 0 && std::abs(line.rect.top() - cut) < 0.01)
            first = &line;
    if (!first)
        return 0;
    return units_.fromQt(
        table_.document()->findBlockByNumber(first->block).blockFormat().topMargin());
}

std::optional<TableLayout::RowSplit> TableLayout::splitRow(const std::vector<CellInk>& cells,
                                                           qreal top, qreal bottom) const
{
    RowSplit split;
    split.cuts.assign(cells.size(), unlimited);
    qreal used = 0;
    bool more = false;
    for (size_t i = 0; i < cells.size(); ++i) {
        const CellInk& entry = cells[i];
        qreal cut = unlimited;
        qreal firstBottom = unlimited;
        for (const Line& line : entry.ink.lines) {
            firstBottom = std::min(firstBottom, line.rect.bottom());
            // A line stays on the page only with the cell's bottom padding below it; as in the
            // body, only its text need stand above the page's end.
            if (fitBottom(line) + entry.bottomPad > bottom + 0.01)
                cut = std::min(cut, line.rect.top());
        }
        // A page holds at least one line of each cell, however tall.
        if (cut < unlimited && cut <= top + entry.textTop + 0.01 && flow_.fresh) {
            cut = unlimited;
            for (const Line& line : entry.ink.lines)
                if (line.rect.top() >= firstBottom - 0.01)
                    cut = std::min(cut, line.rect.top());
        }
        split.cuts[i] = cut;
        if (cut < unlimited) {
            more = true;
            used = std::max(used, cut - top + entry.bottomPad);
        } else
            used = std::max(used, entry.height);
    }
    if (!more)
        return std::nullopt;
    split.part = std::max<qreal>(0, std::min(used, bottom - top));
    return split;
}

// The widest bottom border of the cells that end in row r.
qreal TableLayout::ruleBelow(int r) const
{
    qreal width = 0;
    for (int c = 0; c < columns_; ++c) {
        const QTextTableCell cell = table_.cellAt(r, c);
        if (!cell.isValid() || cell.row() + std::max(1, cell.rowSpan()) - 1 != r)
            continue;
        const QTextTableCellFormat cf = cell.format().toTableCellFormat();
        width = std::max(width, ruleWidth(cf.bottomBorder(), cf.bottomBorderStyle()));
    }
    return width;
}

// Whether each cell's first line, and the padding below it, ends above bottom: a row may only
// begin on a page, and be split there, if none of its cells begins on the next.
bool TableLayout::firstLinesFit(const std::vector<CellInk>& cells, qreal bottom) const
{
    for (const CellInk& entry : cells) {
        qreal first = unlimited;
        for (const Line& line : entry.ink.lines)
            first = std::min(first, fitBottom(line));
        if (first < unlimited && first + entry.bottomPad > bottom + 0.01)
            return false;
    }
    return true;
}

void TableLayout::place()
{
    if (rows_ <= 0 || columns_ <= 0)
        return;
    measureColumns();
    Flow& flow = flow_;
    const int rows = rows_;
    for (int r = 0; r < rows; ++r) {
        std::vector<CellInk> cells = layCells(r, flow.y);
        qreal height = std::max(rowHeightOf(r, cells), spanNeed(r));
        // A row does not run beside or under an object of the page that keeps the text off its
        // sides (an address field, a text box): it begins below it, as a paragraph's lines would.
        const auto clearObjects = [&] {
            for (int guard = 0; guard < maxRowParts; ++guard) {
                const qreal below =
                    clearBelow(flow.obstacles, columnX_.front(), columnX_.back(), flow.y, height);
                if (below <= flow.y + 0.01)
                    return;
                flow.y = below;
                cells = layCells(r, flow.y);
                height = std::max(rowHeightOf(r, cells), spanNeed(r));
            }
        };
        clearObjects();
        // A row that ends a page before the table does is closed there by its bottom border,
        // which then needs its room above the page's end as the table's last row does.
        const qreal closing = r + 1 < rows ? ruleBelow(r) : 0;
        const auto bottom = [&flow, closing] { return flow.bottom - closing; };
        const qreal pageRoom = flow.paged ? bottom() - host_.bodyTop(flow.page) : unlimited;
        // A row kept together that no page could hold is split as any other row, where it
        // stands; a row of exact height is never split (what does not fit in it is cut off).
        const bool keep =
            exactHeight(r) || (r < rowKeep_.size() && rowKeep_[r] && height <= pageRoom + 0.01);
        if (flow.paged && flow.y + height > bottom() + 0.01 && !flow.fresh &&
            (keep || !firstLinesFit(cells, bottom()) || !splitRow(cells, flow.y, bottom()))) {
            // The row goes whole to the next page, headed by the table's heading rows: also
            // one whose lines all fit, its height or padding not, as there is nothing to split.
            nextPage(r);
            cells = layCells(r, flow.y);
            height = std::max(rowHeightOf(r, cells), spanNeed(r));
            clearObjects();
        }
        // The cells spanning rows from here on wait for their span's end.
        for (auto it = cells.begin(); it != cells.end();) {
            if (it->cell.rowSpan() > 1) {
                spans_.push_back({std::move(*it),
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
             guard < maxRowParts && flow.paged && !keep && top + height > bottom() + 0.01;
             ++guard) {
            const std::optional<RowSplit> cut = splitRow(cells, top, bottom());
            if (!cut)
                break;
            const std::vector<qreal>& cuts = cut->cuts;
            const qreal part = cut->part;
            std::vector<Ink> rest(cells.size());
            std::vector<qreal> before(cells.size(), 0);
            Ink row;
            for (size_t i = 0; i < cells.size(); ++i) {
                before[i] = spaceBeforeAt(cells[i], cuts[i]);
                rest[i] = cutInk(cells[i].ink, cuts[i]);
                finishCell(r, cells[i], top, part, row, false);
            }
            standRow(r, top, part, std::move(row));
            nextPage(r);
            split = true;
            const qreal oldTop = std::exchange(top, flow.y);
            qreal left = 0;
            for (size_t i = 0; i < cells.size(); ++i) {
                CellInk& entry = cells[i];
                if (cuts[i] < unlimited) {
                    // The lines left go on below the cell's top border and padding, and a
                    // paragraph that begins there below its space before.
                    rest[i].translate(QPointF(0, top + entry.textTop + before[i] - cuts[i]));
                    entry.height = entry.textTop + before[i] + oldTop + entry.height - cuts[i];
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
        standRow(r, top, height, std::move(row));
        finishSpans(r);
    }
    finishSpans(rows - 1);
}

} // namespace page
