#include "controlwords.h"

#include <algorithm>
#include <array>

namespace rtf {
namespace {

constexpr bool byName(const ControlWord &a, const ControlWord &b) { return a.name < b.name; }

template<std::size_t N>
constexpr std::array<ControlWord, N> sorted(std::array<ControlWord, N> table)
{
    std::sort(table.begin(), table.end(), byName);
    return table;
}

using K = Kind;
using A = Area;
using W = Word;

// Written in groups for reading; sorted at compile time for the binary search.
constexpr auto kWords = sorted(std::to_array<ControlWord>({
    // Document
    {"rtf", K::Flag, A::Document, W::Rtf, 0},
    {"ansi", K::Flag, A::Document, W::Ansi, 0},
    {"mac", K::Flag, A::Document, W::Mac, 0},
    {"pc", K::Flag, A::Document, W::Pc, 0},
    {"pca", K::Flag, A::Document, W::Pca, 0},
    {"ansicpg", K::Value, A::Document, W::AnsiCodePage, 1252},
    {"deff", K::Value, A::Document, W::DefaultFont, 0},
    {"uc", K::Value, A::Document, W::UnicodeSkip, 1},
    {"u", K::Value, A::Document, W::Unicode, 0},
    {"chftn", K::Flag, A::Document, W::FootnoteMark, 0},

    // Character
    {"plain", K::Flag, A::Character, W::Plain, 0},
    {"b", K::Toggle, A::Character, W::Bold, 1},
    {"i", K::Toggle, A::Character, W::Italic, 1},
    {"ul", K::Toggle, A::Character, W::Underline, 1},
    {"ulnone", K::Flag, A::Character, W::UnderlineNone, 0},
    {"uld", K::Toggle, A::Character, W::UnderlineDotted, 1},
    {"ulth", K::Toggle, A::Character, W::UnderlineThick, 1},
    {"ulthd", K::Toggle, A::Character, W::UnderlineDotted, 1},
    {"uldash", K::Toggle, A::Character, W::UnderlineDash, 1},
    {"uldashd", K::Toggle, A::Character, W::UnderlineDash, 1},
    {"uldashdd", K::Toggle, A::Character, W::UnderlineDash, 1},
    {"ulldash", K::Toggle, A::Character, W::UnderlineDash, 1},
    {"ulthdash", K::Toggle, A::Character, W::UnderlineDash, 1},
    {"ulthdashd", K::Toggle, A::Character, W::UnderlineDash, 1},
    {"ulthdashdd", K::Toggle, A::Character, W::UnderlineDash, 1},
    {"ulthldash", K::Toggle, A::Character, W::UnderlineDash, 1},
    {"uldb", K::Toggle, A::Character, W::UnderlineDouble, 1},
    {"ulwave", K::Toggle, A::Character, W::UnderlineWave, 1},
    {"ulhwave", K::Toggle, A::Character, W::UnderlineWave, 1},
    {"ululdbwave", K::Toggle, A::Character, W::UnderlineWave, 1},
    {"ulw", K::Toggle, A::Character, W::UnderlineWords, 1},
    {"strike", K::Toggle, A::Character, W::Strike, 1},
    {"striked", K::Toggle, A::Character, W::StrikeDouble, 1},
    {"f", K::Value, A::Character, W::Font, 0},
    {"fs", K::Value, A::Character, W::FontSize, 24},
    {"cf", K::Value, A::Character, W::Colour, 0},
    {"cb", K::Value, A::Character, W::Background, 0},
    {"chcbpat", K::Value, A::Character, W::Background, 0},
    {"highlight", K::Value, A::Character, W::Highlight, 0},
    {"super", K::Flag, A::Character, W::Super, 0},
    {"sub", K::Flag, A::Character, W::Sub, 0},
    {"nosupersub", K::Flag, A::Character, W::NoSuperSub, 0},
    {"up", K::Value, A::Character, W::Up, 6},
    {"dn", K::Value, A::Character, W::Down, 6},
    {"caps", K::Toggle, A::Character, W::Caps, 1},
    {"scaps", K::Toggle, A::Character, W::SmallCaps, 1},
    {"v", K::Toggle, A::Character, W::Hidden, 1},
    {"cs", K::Value, A::Character, W::CharStyle, 0},

    // Paragraph
    {"pard", K::Flag, A::Paragraph, W::Pard, 0},
    {"ql", K::Flag, A::Paragraph, W::AlignLeft, 0},
    {"qc", K::Flag, A::Paragraph, W::AlignCentre, 0},
    {"qr", K::Flag, A::Paragraph, W::AlignRight, 0},
    {"qj", K::Flag, A::Paragraph, W::AlignJustify, 0},
    {"qd", K::Flag, A::Paragraph, W::AlignJustify, 0},
    {"li", K::Value, A::Paragraph, W::LeftIndent, 0},
    {"lin", K::Value, A::Paragraph, W::LeftIndent, 0},
    {"ri", K::Value, A::Paragraph, W::RightIndent, 0},
    {"rin", K::Value, A::Paragraph, W::RightIndent, 0},
    {"fi", K::Value, A::Paragraph, W::FirstIndent, 0},
    {"sb", K::Value, A::Paragraph, W::SpaceBefore, 0},
    {"sa", K::Value, A::Paragraph, W::SpaceAfter, 0},
    {"sl", K::Value, A::Paragraph, W::LineSpacing, 0},
    {"slmult", K::Toggle, A::Paragraph, W::LineMultiple, 1},
    {"tx", K::Value, A::Paragraph, W::TabStop, 0},
    {"tb", K::Value, A::Paragraph, W::BarTab, 0},
    {"tqr", K::Flag, A::Paragraph, W::TabRight, 0},
    {"tqc", K::Flag, A::Paragraph, W::TabCentre, 0},
    {"tqdec", K::Flag, A::Paragraph, W::TabDecimal, 0},
    {"s", K::Value, A::Paragraph, W::Style, 0},
    {"par", K::Flag, A::Paragraph, W::Par, 0},
    {"line", K::Flag, A::Paragraph, W::Line, 0},
    {"page", K::Flag, A::Paragraph, W::Page, 0},
    {"tab", K::Flag, A::Paragraph, W::Tab, 0},
    {"pagebb", K::Toggle, A::Paragraph, W::PageBreakBefore, 1},

    // Section and page
    {"sect", K::Flag, A::Section, W::Sect, 0},
    {"sectd", K::Flag, A::Section, W::Sectd, 0},
    {"sbknone", K::Flag, A::Section, W::BreakNone, 0},
    {"sbkpage", K::Flag, A::Section, W::BreakPage, 0},
    {"sbkcol", K::Flag, A::Section, W::BreakNone, 0},
    {"sbkodd", K::Flag, A::Section, W::BreakPage, 0},
    {"sbkeven", K::Flag, A::Section, W::BreakPage, 0},
    {"paperw", K::Value, A::Section, W::PaperWidth, 12240},
    {"paperh", K::Value, A::Section, W::PaperHeight, 15840},
    {"margl", K::Value, A::Section, W::MarginLeft, 1800},
    {"margr", K::Value, A::Section, W::MarginRight, 1800},
    {"margt", K::Value, A::Section, W::MarginTop, 1440},
    {"margb", K::Value, A::Section, W::MarginBottom, 1440},
    {"landscape", K::Flag, A::Section, W::Landscape, 0},
    {"pgwsxn", K::Value, A::Section, W::SectPaperWidth, 12240},
    {"pghsxn", K::Value, A::Section, W::SectPaperHeight, 15840},
    {"marglsxn", K::Value, A::Section, W::SectMarginLeft, 1800},
    {"margrsxn", K::Value, A::Section, W::SectMarginRight, 1800},
    {"margtsxn", K::Value, A::Section, W::SectMarginTop, 1440},
    {"margbsxn", K::Value, A::Section, W::SectMarginBottom, 1440},
    {"lndscpsxn", K::Flag, A::Section, W::SectLandscape, 0},

    // Font table
    {"fcharset", K::Value, A::Font, W::FontCharset, 0},
    {"cpg", K::Value, A::Font, W::FontCodePage, 0},

    // Colour table
    {"red", K::Value, A::Colour, W::Red, 0},
    {"green", K::Value, A::Colour, W::Green, 0},
    {"blue", K::Value, A::Colour, W::Blue, 0},

    // Table
    {"cell", K::Flag, A::Table, W::Cell, 0},
    {"nestcell", K::Flag, A::Table, W::NestCell, 0},
    {"row", K::Flag, A::Table, W::Row, 0},
    {"nestrow", K::Flag, A::Table, W::NestRow, 0},
    {"intbl", K::Flag, A::Table, W::InTable, 0},
    {"trowd", K::Flag, A::Table, W::RowDefaults, 0},

    // Destinations read
    {"fonttbl", K::Destination, A::Destination, W::FontTable, 0},
    {"colortbl", K::Destination, A::Destination, W::ColourTable, 0},
    {"stylesheet", K::Destination, A::Destination, W::Stylesheet, 0},
    {"info", K::Destination, A::Destination, W::Info, 0},
    {"title", K::Destination, A::Destination, W::Title, 0},
    {"author", K::Destination, A::Destination, W::Author, 0},
    {"header", K::Destination, A::Destination, W::Header, 0},
    {"headerl", K::Destination, A::Destination, W::HeaderLeft, 0},
    {"headerr", K::Destination, A::Destination, W::HeaderRight, 0},
    {"headerf", K::Destination, A::Destination, W::HeaderFirst, 0},
    {"footer", K::Destination, A::Destination, W::Footer, 0},
    {"footerl", K::Destination, A::Destination, W::FooterLeft, 0},
    {"footerr", K::Destination, A::Destination, W::FooterRight, 0},
    {"footerf", K::Destination, A::Destination, W::FooterFirst, 0},
    {"object", K::Destination, A::Destination, W::Object, 0},
    {"result", K::Destination, A::Destination, W::Result, 0},
    {"field", K::Destination, A::Destination, W::Field, 0},
    {"fldinst", K::Destination, A::Destination, W::FieldInstruction, 0},
    {"fldrslt", K::Destination, A::Destination, W::FieldResult, 0},
    {"shp", K::Destination, A::Destination, W::Shape, 0},
    {"shpinst", K::Destination, A::Destination, W::Shape, 0},
    {"shptxt", K::Destination, A::Destination, W::ShapeText, 0},
    {"pict", K::Destination, A::Destination, W::Picture, 0},
    {"upr", K::Destination, A::Destination, W::UnicodeAlternative, 0},
    {"ud", K::Destination, A::Destination, W::UnicodeVersion, 0},
    // Numbers and bullets as text, for readers that build no lists (we, until lists.cpp)
    {"pntext", K::Destination, A::Destination, W::FallbackText, 0},
    {"listtext", K::Destination, A::Destination, W::FallbackText, 0},
    {"footnote", K::Destination, A::Destination, W::Footnote, 0},

    // Destinations whose text must never reach the letter. Most come starred, but not always.
    {"annotation", K::Destination, A::Destination, W::Ignorable, 0},
    {"atnauthor", K::Destination, A::Destination, W::Ignorable, 0},
    {"atndate", K::Destination, A::Destination, W::Ignorable, 0},
    {"atnid", K::Destination, A::Destination, W::Ignorable, 0},
    {"atnref", K::Destination, A::Destination, W::Ignorable, 0},
    {"bkmkend", K::Destination, A::Destination, W::Ignorable, 0},
    {"bkmkstart", K::Destination, A::Destination, W::Ignorable, 0},
    {"buptim", K::Destination, A::Destination, W::Ignorable, 0},
    {"comment", K::Destination, A::Destination, W::Ignorable, 0},
    {"company", K::Destination, A::Destination, W::Ignorable, 0},
    {"creatim", K::Destination, A::Destination, W::Ignorable, 0},
    {"do", K::Destination, A::Destination, W::Ignorable, 0},
    {"doccomm", K::Destination, A::Destination, W::Ignorable, 0},
    {"docvar", K::Destination, A::Destination, W::Ignorable, 0},
    {"falt", K::Destination, A::Destination, W::Ignorable, 0},
    {"ffdata", K::Destination, A::Destination, W::Ignorable, 0},
    {"filetbl", K::Destination, A::Destination, W::Ignorable, 0},
    {"ftncn", K::Destination, A::Destination, W::Ignorable, 0},
    {"ftnsep", K::Destination, A::Destination, W::Ignorable, 0},
    {"ftnsepc", K::Destination, A::Destination, W::Ignorable, 0},
    {"aftncn", K::Destination, A::Destination, W::Ignorable, 0},
    {"aftnsep", K::Destination, A::Destination, W::Ignorable, 0},
    {"aftnsepc", K::Destination, A::Destination, W::Ignorable, 0},
    {"generator", K::Destination, A::Destination, W::Ignorable, 0},
    {"keywords", K::Destination, A::Destination, W::Ignorable, 0},
    {"listtable", K::Destination, A::Destination, W::Ignorable, 0},
    {"listoverridetable", K::Destination, A::Destination, W::Ignorable, 0},
    {"manager", K::Destination, A::Destination, W::Ignorable, 0},
    {"nextfile", K::Destination, A::Destination, W::Ignorable, 0},
    {"nonesttables", K::Destination, A::Destination, W::Ignorable, 0},
    {"nonshppict", K::Destination, A::Destination, W::Ignorable, 0},
    {"objdata", K::Destination, A::Destination, W::Ignorable, 0},
    {"objclass", K::Destination, A::Destination, W::Ignorable, 0},
    {"operator", K::Destination, A::Destination, W::Ignorable, 0},
    {"panose", K::Destination, A::Destination, W::Ignorable, 0},
    {"pn", K::Destination, A::Destination, W::Ignorable, 0},
    {"pntxta", K::Destination, A::Destination, W::Ignorable, 0},
    {"pntxtb", K::Destination, A::Destination, W::Ignorable, 0},
    {"printim", K::Destination, A::Destination, W::Ignorable, 0},
    {"private", K::Destination, A::Destination, W::Ignorable, 0},
    {"revtbl", K::Destination, A::Destination, W::Ignorable, 0},
    {"revtim", K::Destination, A::Destination, W::Ignorable, 0},
    {"rsidtbl", K::Destination, A::Destination, W::Ignorable, 0},
    {"shprslt", K::Destination, A::Destination, W::Ignorable, 0},
    {"sp", K::Destination, A::Destination, W::Ignorable, 0},
    {"subject", K::Destination, A::Destination, W::Ignorable, 0},
    {"tc", K::Destination, A::Destination, W::Ignorable, 0},
    {"template", K::Destination, A::Destination, W::Ignorable, 0},
    {"txe", K::Destination, A::Destination, W::Ignorable, 0},
    {"userprops", K::Destination, A::Destination, W::Ignorable, 0},
    {"xe", K::Destination, A::Destination, W::Ignorable, 0},
    {"xmlnstbl", K::Destination, A::Destination, W::Ignorable, 0},

    // Symbols
    {"emdash", K::Symbol, A::Text, W::Char, 0x2014},
    {"endash", K::Symbol, A::Text, W::Char, 0x2013},
    {"bullet", K::Symbol, A::Text, W::Char, 0x2022},
    {"lquote", K::Symbol, A::Text, W::Char, 0x2018},
    {"rquote", K::Symbol, A::Text, W::Char, 0x2019},
    {"ldblquote", K::Symbol, A::Text, W::Char, 0x201C},
    {"rdblquote", K::Symbol, A::Text, W::Char, 0x201D},
    {"emspace", K::Symbol, A::Text, W::Char, 0x2003},
    {"enspace", K::Symbol, A::Text, W::Char, 0x2002},
    {"qmspace", K::Symbol, A::Text, W::Char, 0x2005},
    {"zwj", K::Symbol, A::Text, W::Char, 0x200D},
    {"zwnj", K::Symbol, A::Text, W::Char, 0x200C},
    {"zwbo", K::Symbol, A::Text, W::Char, 0x200B},
    {"ltrmark", K::Symbol, A::Text, W::Char, 0x200E},
    {"rtlmark", K::Symbol, A::Text, W::Char, 0x200F},
}));

static_assert(std::adjacent_find(kWords.begin(), kWords.end(),
                                 [](const ControlWord &a, const ControlWord &b) { return a.name == b.name; })
              == kWords.end());

} // namespace

const ControlWord *findControlWord(QByteArrayView name)
{
    const std::string_view key(name.data(), std::size_t(name.size()));
    const auto it = std::lower_bound(kWords.begin(), kWords.end(), key,
                                     [](const ControlWord &w, std::string_view k) { return w.name < k; });
    return it != kWords.end() && it->name == key ? &*it : nullptr;
}

} // namespace rtf
