#pragma once

// A table set into a flow: its columns' widths, its rows one by one, a row that does not fit
// split over pages, heading rows repeated on each page, cells merged down painted over every
// part of their span. Private to the page layer.

#include "flow.h"

#include <QTextTable>

#include <optional>
#include <vector>

namespace page {

// What a table takes from the layout around it.
class TableHost {
public:
    virtual ~TableHost() = default;
    // Lays the cell's content (paragraphs, tables, objects) into the flow, from its height down.
    virtual void flowCell(const QTextTableCell& cell, Flow& flow) = 0;
    // A paged flow goes on at the top of the next column or page.
    virtual void breakPage(Flow& flow) = 0;
    // The ink of a page of the paged flow, and where its body begins.
    virtual Ink& pageInk(int page) = 0;
    virtual qreal bodyTop(int page) const = 0;
};

class TableLayout {
public:
    TableLayout(QTextTable& table, Flow& flow, Units units, TableHost& host);
    // Sets the table's rows into the flow, from its height down.
    void place();

private:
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
    // Where a row too tall for the room left is cut: per cell, the top of its first line that
    // goes on on the next page (unlimited where all of it fits), and how much of the row stays.
    struct RowSplit {
        std::vector<qreal> cuts;
        qreal part = 0;
    };

    void measureColumns();
    qreal padding(const QTextTableCellFormat& format, int id) const;
    qreal ruleWidth(qreal width, QTextFrameFormat::BorderStyle style) const;
    std::vector<CellInk> layCells(int r, qreal top);
    bool exactHeight(int r) const;
    qreal rowHeightOf(int r, const std::vector<CellInk>& cells) const;
    bool fillCell(const QTextTableCellFormat& format, const QRectF& box, std::vector<Item>& items,
                  size_t at) const;
    void ruleCell(const QTextTableCellFormat& format, const QRectF& box, Ink& out,
                  bool roomBelow) const;
    void finishCell(int r, CellInk& entry, qreal top, qreal height, Ink& out, bool whole) const;
    qreal layHeading(int r, qreal top, Ink& out);
    void nextPage(int r);
    void spanRows(int r, qreal top, qreal bottom, size_t at);
    void standRow(int r, qreal top, qreal height, Ink&& row);
    Ink& inkOf(int page);
    qreal spanNeed(int r) const;
    void finishSpans(int r);
    qreal ruleBelow(int r) const;
    bool firstLinesFit(const std::vector<CellInk>& cells, qreal bottom) const;
    qreal spaceBeforeAt(const CellInk& entry, qreal cut) const;
    // The split step: none where every cell's lines fit above bottom.
    std::optional<RowSplit> splitRow(const std::vector<CellInk>& cells, qreal top,
                                     qreal bottom) const;

    QTextTable& table_;
    Flow& flow_;
    Units units_;
    TableHost& host_;
    int rows_ = 0;
    int columns_ = 0;
    std::vector<qreal> columnX_; // the columns' left edges, and the table's right edge
    QList<int> rowHeights_, rowKeep_, rowHeader_;
    qreal tablePadding_ = 0;
    int headerRows_ = 0;
    std::vector<Span> spans_;
};

} // namespace page
