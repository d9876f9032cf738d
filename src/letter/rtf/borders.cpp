// Borders of cells, rows and paragraphs: which side the \brdr* words that follow describe, and
// what they say of it.
#include "builder.h"

#include <algorithm>

namespace rtf {

void Builder::borderWord(Word id, int param)
{
    GroupState& g = st();
    if (g.dest != Dest::Text)
        return;
    RowDef& r = g.row;
    ParaState& p = g.para;
    // Cell sides come as top, left, bottom, right: the index into CellDef::border.
    const auto border = [&r, &g](int side) {
        r.borderSide = side;
        r.next.borders |= std::uint8_t(1 << side);
        r.next.border[std::size_t(side)] = BorderDef{};
        g.borderSide = -1;
    };
    // The border the \brdr* words that follow describe: a cell's side, the row's, or a paragraph's.
    const auto described = [&]() -> BorderDef* {
        if (g.borderSide >= 0)
            return &p.borders[std::size_t(g.borderSide)];
        if (r.borderSide >= 0 && r.borderSide < 4)
            return &r.next.border[std::size_t(r.borderSide)];
        if (r.borderSide >= 4 && r.borderSide < 10)
            return &r.rowBorder[std::size_t(r.borderSide - 4)];
        return nullptr;
    };
    switch (id) {
    case Word::CellBorderTop:
        border(0);
        break;
    case Word::CellBorderLeft:
        border(1);
        break;
    case Word::CellBorderBottom:
        border(2);
        break;
    case Word::CellBorderRight:
        border(3);
        break;
    case Word::RowBorder:
        r.borderSide = std::clamp(param, 4, 9);
        r.rowBorder[std::size_t(r.borderSide - 4)] = BorderDef{};
        r.borders = true;
        g.borderSide = -1;
        break;
    case Word::ParagraphBorder:
        // \box: all four sides alike; a border between paragraphs of one border is not drawn.
        r.borderSide = -1;
        g.borderSide = param >= 0 && param < 4 ? param : -1;
        if (g.borderSide >= 0) {
            p.borders[std::size_t(g.borderSide)] = BorderDef{};
        } else if (param == 4) {
            p.borders.fill(BorderDef{});
            g.borderSide = 4;
        }
        break;
    case Word::BorderNone:
        if (g.borderSide == 4)
            p.borders.fill(BorderDef{});
        else if (BorderDef* b = described())
            b->style = 0;
        if (g.borderSide < 0 && r.borderSide >= 0 && r.borderSide < 4)
            r.next.borders &= std::uint8_t(~(1 << r.borderSide));
        else if (g.borderSide < 0 && r.borderSide >= 4)
            r.borders = std::any_of(r.rowBorder.cbegin(), r.rowBorder.cend(),
                                    [](const BorderDef& b) { return b.style != 0; });
        break;
    case Word::BorderStyle:
    case Word::BorderWidth:
    case Word::BorderColour:
    case Word::BorderSpace: {
        const auto set = [&](BorderDef& b) {
            if (id == Word::BorderStyle)
                b.style = std::clamp(param, int(BorderStyle::Single), int(BorderStyle::Thick));
            else if (id == Word::BorderWidth)
                b.width = std::clamp(param, 0, 1440);
            else if (id == Word::BorderColour)
                b.colour = std::max(param, 0);
            else
                b.space = std::clamp(param, 0, 1440);
        };
        if (g.borderSide == 4) {
            for (BorderDef& b : p.borders)
                set(b);
        } else if (BorderDef* b = described()) {
            set(*b);
        }
        break;
    }
    default:
        break;
    }
}

} // namespace rtf
