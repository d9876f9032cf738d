/*
 * Turns the bytes of an RTF control word's name into its table entry: the kind of word, the area
 * it belongs to, the Word it stands for and a number. Almost everything happens while compiling:
 * the written groups are sorted by name, checked for repeats and indexed by hash into a slot
 * table. At run time findControlWord hashes the name it is given with the same function and walks
 * the slots from there until it meets that name or an empty slot. Builder and lookup must
 * therefore agree on hash, mask and step. Different names may share a Word, as "li" and "lin" do,
 * and are then one to whoever reads the Word.
 */
#include "controlwords.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace rtf {
namespace {

// The order is by name alone, so two rows of the same name count as equal whatever their other
// fields say, and sorting brings them side by side. A name that is the beginning of another comes
// first: "ul" before "uld" before "uldash".
constexpr bool byName(const ControlWord& a, const ControlWord& b)
{
    // A strict less-than is what std::sort demands; with less-or-equal, equal names would break
    // its contract and the sort could misbehave before the check for repeats had a chance to see
    // them.
    return a.name < b.name;
}

// N is deduced from the rows as written, so the number of words is not kept by hand anywhere: a
// new row changes the array's type, and the checks and the slot table below follow by themselves.
template<std::size_t N>
constexpr std::array<ControlWord, N> sorted(std::array<ControlWord, N> table)
{
    // This sorts the function's own copy, as the parameter is taken by value; that lets the table
    // be a constant, which is never altered once made. std::sort may be used in a constant
    // expression from C++20 on, the same standard that brings std::to_array. It does not keep the
    // written order of equal names, so which of two repeated rows came first would be unspecified
    // if repeats were let through.
    std::sort(table.begin(), table.end(), byName);
    // The returned array becomes kWords itself, a constant with static storage: no sorting is left
    // for program start, and pointers to its entries hold for as long as the program runs.
    return table;
}

using K = Kind;
using A = Area;
using W = Word;

// Written in groups for reading; sorted at compile time, so that a word given twice is caught.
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
    // HTML wrapped in RTF by mail programs: the RTF-only parts are marked, the tags kept apart
    {"fromhtml", K::Value, A::Document, W::FromHtml, 1},
    {"htmlrtf", K::Toggle, A::Document, W::HtmlRtf, 1},
    {"htmltag", K::Destination, A::Destination, W::HtmlTag, 0},
    {"deftab", K::Value, A::Document, W::DefaultTab, 720},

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
    {"sbasedon", K::Value, A::Character, W::StyleBasedOn, 0},
    {"expnd", K::Value, A::Character, W::Expand, 0},
    {"expndtw", K::Value, A::Character, W::ExpandTwips, 0},
    {"kerning", K::Value, A::Character, W::Kerning, 1},
    {"charscalex", K::Value, A::Character, W::CharScaleX, 100},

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
    {"sbauto", K::Toggle, A::Paragraph, W::SpaceBeforeAuto, 1},
    {"saauto", K::Toggle, A::Paragraph, W::SpaceAfterAuto, 1},
    {"contextualspace", K::Flag, A::Paragraph, W::ContextualSpace, 0},
    // The leader of the next \tx, as a TabLeader (model.h)
    {"tldot", K::Flag, A::Paragraph, W::TabLeader, 1},
    {"tlhyph", K::Flag, A::Paragraph, W::TabLeader, 2},
    {"tlul", K::Flag, A::Paragraph, W::TabLeader, 3},
    {"tlth", K::Flag, A::Paragraph, W::TabLeader, 4},
    {"tleq", K::Flag, A::Paragraph, W::TabLeader, 5},
    {"tlmdot", K::Flag, A::Paragraph, W::TabLeader, 6},
    {"cbpat", K::Value, A::Paragraph, W::ShadeBackground, 0},
    {"cfpat", K::Value, A::Paragraph, W::ShadePattern, 0},
    {"shading", K::Value, A::Paragraph, W::Shading, 0},

    // Section and page
    {"sect", K::Flag, A::Section, W::Sect, 0},
    {"sectd", K::Flag, A::Section, W::Sectd, 0},
    {"sbknone", K::Flag, A::Section, W::BreakNone, 0},
    {"sbkpage", K::Flag, A::Section, W::BreakPage, 0},
    {"sbkcol", K::Flag, A::Section, W::BreakColumn, 0},
    {"cols", K::Value, A::Section, W::Columns, 1},
    {"colsx", K::Value, A::Section, W::ColumnSpace, 720},
    {"colno", K::Value, A::Section, W::ColumnNumber, 1},
    {"colw", K::Value, A::Section, W::ColumnWidth, 0},
    {"colsr", K::Value, A::Section, W::ColumnSpaceRight, 0},
    {"sbkodd", K::Flag, A::Section, W::BreakOdd, 0},
    {"sbkeven", K::Flag, A::Section, W::BreakEven, 0},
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
    {"headery", K::Value, A::Section, W::HeaderY, 720},
    {"footery", K::Value, A::Section, W::FooterY, 720},
    {"titlepg", K::Toggle, A::Section, W::TitlePage, 1},
    {"pgnrestart", K::Flag, A::Section, W::PageNumberRestart, 0},
    {"pgnstarts", K::Value, A::Section, W::PageNumberStart, 1},
    {"gutter", K::Value, A::Section, W::Gutter, 0},
    {"guttersxn", K::Value, A::Section, W::SectGutter, 0},
    {"facingp", K::Flag, A::Section, W::FacingPages, 0},
    {"margmirror", K::Flag, A::Section, W::MirrorMargins, 0},
    {"htmautsp", K::Flag, A::Section, W::HtmlAutoSpacing, 0},

    // Old-style frames: a paragraph placed on the page; and how paragraphs break across pages
    {"absw", K::Value, A::Frame, W::FrameWidth, 0},
    {"absh", K::Value, A::Frame, W::FrameHeight, 0},
    {"phmrg", K::Flag, A::Frame, W::FrameHRefMargin, 0},
    {"phpg", K::Flag, A::Frame, W::FrameHRefPage, 0},
    {"phcol", K::Flag, A::Frame, W::FrameHRefColumn, 0},
    {"posx", K::Value, A::Frame, W::FrameX, 0},
    {"posnegx", K::Value, A::Frame, W::FrameXNegative, 0},
    {"posxl", K::Flag, A::Frame, W::FrameXLeft, 0},
    {"posxc", K::Flag, A::Frame, W::FrameXCentre, 0},
    {"posxr", K::Flag, A::Frame, W::FrameXRight, 0},
    {"posxi", K::Flag, A::Frame, W::FrameXInside, 0},
    {"posxo", K::Flag, A::Frame, W::FrameXOutside, 0},
    {"pvmrg", K::Flag, A::Frame, W::FrameVRefMargin, 0},
    {"pvpg", K::Flag, A::Frame, W::FrameVRefPage, 0},
    {"pvpara", K::Flag, A::Frame, W::FrameVRefParagraph, 0},
    {"posy", K::Value, A::Frame, W::FrameY, 0},
    {"posnegy", K::Value, A::Frame, W::FrameYNegative, 0},
    {"posyt", K::Flag, A::Frame, W::FrameYTop, 0},
    {"posyc", K::Flag, A::Frame, W::FrameYCentre, 0},
    {"posyb", K::Flag, A::Frame, W::FrameYBottom, 0},
    {"posyil", K::Flag, A::Frame, W::FrameYInLine, 0},
    {"posyin", K::Flag, A::Frame, W::FrameYInside, 0},
    {"posyout", K::Flag, A::Frame, W::FrameYOutside, 0},
    {"dxfrtext", K::Value, A::Frame, W::FrameDistance, 0},
    {"dfrmtxtx", K::Value, A::Frame, W::FrameDistanceX, 0},
    {"dfrmtxty", K::Value, A::Frame, W::FrameDistanceY, 0},
    {"nowrap", K::Flag, A::Frame, W::FrameNoWrap, 0},
    {"overlay", K::Flag, A::Frame, W::FrameOverlay, 0},
    {"wraparound", K::Flag, A::Frame, W::FrameWrapAround, 0},
    {"wraptight", K::Flag, A::Frame, W::FrameWrapTight, 0},
    {"wrapthrough", K::Flag, A::Frame, W::FrameWrapThrough, 0},
    {"wrapdefault", K::Flag, A::Frame, W::FrameWrapDefault, 0},
    {"frmtxlrtb", K::Flag, A::Frame, W::FrameTextFlow, 0},
    {"frmtxtbrl", K::Flag, A::Frame, W::FrameTextFlow, 0},
    {"frmtxbtlr", K::Flag, A::Frame, W::FrameTextFlow, 0},
    {"frmtxlrtbv", K::Flag, A::Frame, W::FrameTextFlow, 0},
    {"frmtxtbrlv", K::Flag, A::Frame, W::FrameTextFlow, 0},
    {"keepn", K::Toggle, A::Frame, W::KeepNext, 1},
    {"keep", K::Toggle, A::Frame, W::Keep, 1},
    {"widctlpar", K::Flag, A::Frame, W::WidowControlOn, 0},
    {"nowidctlpar", K::Flag, A::Frame, W::WidowControlOff, 0},
    {"widowctrl", K::Flag, A::Frame, W::DocumentWidowControl, 0},

    // Font table
    {"fcharset", K::Value, A::Font, W::FontCharset, 0},
    {"cpg", K::Value, A::Font, W::FontCodePage, 0},
    // The font's family, as a QFont::StyleHint
    {"fnil", K::Flag, A::Font, W::FontFamily, 5},
    {"froman", K::Flag, A::Font, W::FontFamily, 1},
    {"fswiss", K::Flag, A::Font, W::FontFamily, 0},
    {"fmodern", K::Flag, A::Font, W::FontFamily, 2},
    {"fscript", K::Flag, A::Font, W::FontFamily, 6},
    {"fdecor", K::Flag, A::Font, W::FontFamily, 3},
    {"ftech", K::Flag, A::Font, W::FontFamily, 5},
    {"fbidi", K::Flag, A::Font, W::FontFamily, 5},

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
    {"itap", K::Value, A::Table, W::TableLevel, 1},
    {"cellx", K::Value, A::Table, W::CellRight, 0},
    {"trgaph", K::Value, A::Table, W::RowGap, 0},
    {"trleft", K::Value, A::Table, W::RowLeft, 0},
    {"trql", K::Flag, A::Table, W::RowLeftAlign, 0},
    {"trqc", K::Flag, A::Table, W::RowCentre, 0},
    {"trqr", K::Flag, A::Table, W::RowRight, 0},
    {"nesttableprops", K::Destination, A::Table, W::NestTableProps, 0},
    {"clmgf", K::Flag, A::Table, W::CellMergeFirst, 0},
    {"clmrg", K::Flag, A::Table, W::CellMerge, 0},
    {"clvmgf", K::Flag, A::Table, W::CellVMergeFirst, 0},
    {"clvmrg", K::Flag, A::Table, W::CellVMerge, 0},
    {"clcbpat", K::Value, A::Table, W::CellBackground, 0},
    {"clcbpatraw", K::Value, A::Table, W::CellBackground, 0},
    {"clcfpat", K::Value, A::Table, W::CellPattern, 0},
    {"clcfpatraw", K::Value, A::Table, W::CellPattern, 0},
    {"clshdng", K::Value, A::Table, W::CellShading, 0},
    {"clshdngraw", K::Value, A::Table, W::CellShading, 0},
    {"clbrdrt", K::Flag, A::Border, W::CellBorderTop, 0},
    {"clbrdrl", K::Flag, A::Border, W::CellBorderLeft, 0},
    {"clbrdrb", K::Flag, A::Border, W::CellBorderBottom, 0},
    {"clbrdrr", K::Flag, A::Border, W::CellBorderRight, 0},
    {"trbrdrt", K::Flag, A::Border, W::RowBorder, 4},
    {"trbrdrl", K::Flag, A::Border, W::RowBorder, 5},
    {"trbrdrb", K::Flag, A::Border, W::RowBorder, 6},
    {"trbrdrr", K::Flag, A::Border, W::RowBorder, 7},
    {"trbrdrh", K::Flag, A::Border, W::RowBorder, 8},
    {"trbrdrv", K::Flag, A::Border, W::RowBorder, 9},
    // Paragraph borders: the side (top, left, bottom, right; 4 all four; -1 between paragraphs)
    {"brdrt", K::Flag, A::Border, W::ParagraphBorder, 0},
    {"brdrl", K::Flag, A::Border, W::ParagraphBorder, 1},
    {"brdrb", K::Flag, A::Border, W::ParagraphBorder, 2},
    {"brdrr", K::Flag, A::Border, W::ParagraphBorder, 3},
    {"brdrbtw", K::Flag, A::Border, W::ParagraphBorder, -1},
    {"box", K::Flag, A::Border, W::ParagraphBorder, 4},
    {"brdrnone", K::Flag, A::Border, W::BorderNone, 0},
    {"brdrnil", K::Flag, A::Border, W::BorderNone, 0},
    {"brdrtbl", K::Flag, A::Border, W::BorderNone, 0},
    {"brdrs", K::Flag, A::Border, W::BorderStyle, 1},
    {"brdrth", K::Flag, A::Border, W::BorderStyle, 5},
    {"brdrsh", K::Flag, A::Border, W::BorderStyle, 1},
    {"brdrdb", K::Flag, A::Border, W::BorderStyle, 2},
    {"brdrdot", K::Flag, A::Border, W::BorderStyle, 3},
    {"brdrdash", K::Flag, A::Border, W::BorderStyle, 4},
    {"brdrhair", K::Flag, A::Border, W::BorderStyle, 1},
    {"brdrtriple", K::Flag, A::Border, W::BorderStyle, 2},
    {"brdrinset", K::Flag, A::Border, W::BorderStyle, 1},
    {"brdroutset", K::Flag, A::Border, W::BorderStyle, 1},
    {"clvertalt", K::Flag, A::Table, W::CellTop, 0},
    {"clvertalc", K::Flag, A::Table, W::CellCentre, 0},
    {"clvertalb", K::Flag, A::Table, W::CellBottom, 0},
    {"brdrdashsm", K::Flag, A::Border, W::BorderStyle, 4},
    {"brdrdashd", K::Flag, A::Border, W::BorderStyle, 4},
    {"brdrdashdd", K::Flag, A::Border, W::BorderStyle, 4},
    {"brdrdashdotstr", K::Flag, A::Border, W::BorderStyle, 4},
    {"brdrthtnsg", K::Flag, A::Border, W::BorderStyle, 2},
    {"brdrtnthsg", K::Flag, A::Border, W::BorderStyle, 2},
    {"brdrtnthtnsg", K::Flag, A::Border, W::BorderStyle, 2},
    {"brdrthtnmg", K::Flag, A::Border, W::BorderStyle, 2},
    {"brdrtnthmg", K::Flag, A::Border, W::BorderStyle, 2},
    {"brdrthtnlg", K::Flag, A::Border, W::BorderStyle, 2},
    {"brdrtnthlg", K::Flag, A::Border, W::BorderStyle, 2},
    {"brdrwavy", K::Flag, A::Border, W::BorderStyle, 1},
    {"brdrwavydb", K::Flag, A::Border, W::BorderStyle, 2},
    {"brdremboss", K::Flag, A::Border, W::BorderStyle, 1},
    {"brdrengrave", K::Flag, A::Border, W::BorderStyle, 1},
    {"brdrframe", K::Flag, A::Border, W::BorderStyle, 1},
    {"brdrw", K::Value, A::Border, W::BorderWidth, 0},
    {"brdrcf", K::Value, A::Border, W::BorderColour, 0},
    {"brsp", K::Value, A::Border, W::BorderSpace, 0},
    // Padding; the unit words say whether the value counts (3, twips) or not (0)
    {"trpaddt", K::Value, A::Table, W::RowPadTop, 0},
    {"trpaddl", K::Value, A::Table, W::RowPadLeft, 0},
    {"trpaddb", K::Value, A::Table, W::RowPadBottom, 0},
    {"trpaddr", K::Value, A::Table, W::RowPadRight, 0},
    {"trpaddft", K::Value, A::Table, W::RowPadUnitTop, 0},
    {"trpaddfl", K::Value, A::Table, W::RowPadUnitLeft, 0},
    {"trpaddfb", K::Value, A::Table, W::RowPadUnitBottom, 0},
    {"trpaddfr", K::Value, A::Table, W::RowPadUnitRight, 0},
    {"clpadt", K::Value, A::Table, W::CellPadTop, 0},
    {"clpadl", K::Value, A::Table, W::CellPadLeft, 0},
    {"clpadb", K::Value, A::Table, W::CellPadBottom, 0},
    {"clpadr", K::Value, A::Table, W::CellPadRight, 0},
    {"clpadft", K::Value, A::Table, W::CellPadUnitTop, 0},
    {"clpadfl", K::Value, A::Table, W::CellPadUnitLeft, 0},
    {"clpadfb", K::Value, A::Table, W::CellPadUnitBottom, 0},
    {"clpadfr", K::Value, A::Table, W::CellPadUnitRight, 0},
    {"trrh", K::Value, A::Table, W::RowHeight, 0},
    {"trkeep", K::Toggle, A::Table, W::RowKeep, 1},
    {"trhdr", K::Toggle, A::Table, W::RowHeader, 1},

    // Lists
    {"listtable", K::Destination, A::List, W::ListTable, 0},
    {"listoverridetable", K::Destination, A::List, W::ListOverrideTable, 0},
    {"list", K::Flag, A::List, W::List, 0},
    {"listlevel", K::Flag, A::List, W::ListLevel, 0},
    {"levelnfc", K::Value, A::List, W::LevelFormat, 0},
    {"levelnfcn", K::Value, A::List, W::LevelFormat, 0},
    {"levelstartat", K::Value, A::List, W::LevelStart, 1},
    {"levelfollow", K::Value, A::List, W::LevelFollow, 0},
    {"leveltext", K::Destination, A::List, W::LevelText, 0},
    {"levelnumbers", K::Destination, A::List, W::LevelNumbers, 0},
    {"leveljc", K::Value, A::List, W::LevelJustify, 0},
    {"leveljcn", K::Value, A::List, W::LevelJustify, 0},
    {"listid", K::Value, A::List, W::ListId, 0},
    {"listoverride", K::Flag, A::List, W::ListOverride, 0},
    {"ls", K::Value, A::List, W::ListNumber, 0},
    {"ilvl", K::Value, A::List, W::ListLevelNumber, 0},
    // The writer's own rendering of the paragraph's number or bullet
    {"pntext", K::Destination, A::List, W::ListText, 0},
    {"listtext", K::Destination, A::List, W::ListText, 0},
    {"pn", K::Destination, A::List, W::Numbering, 0},
    {"pnlvl", K::Value, A::List, W::NumberingLevel, 0},
    {"pnlvlblt", K::Flag, A::List, W::NumberingBullet, 0},
    {"pnlvlcont", K::Flag, A::List, W::NumberingContinue, 0},
    {"pnlvlbody", K::Flag, A::List, W::NumberingBody, 0},
    {"pndec", K::Flag, A::List, W::NumberingDecimal, 0},
    {"pnucrm", K::Flag, A::List, W::NumberingUpperRoman, 0},
    {"pnlcrm", K::Flag, A::List, W::NumberingLowerRoman, 0},
    {"pnucltr", K::Flag, A::List, W::NumberingUpperLetter, 0},
    {"pnlcltr", K::Flag, A::List, W::NumberingLowerLetter, 0},
    {"pnstart", K::Value, A::List, W::NumberingStart, 1},
    {"pntxtb", K::Destination, A::List, W::NumberingBefore, 0},
    {"pntxta", K::Destination, A::List, W::NumberingAfter, 0},

    // Pictures (\pict is with the destinations read; its data is hex or \bin)
    {"shppict", K::Destination, A::Picture, W::ShapePicture, 0},
    {"pngblip", K::Flag, A::Picture, W::PngBlip, 0},
    {"jpegblip", K::Flag, A::Picture, W::JpegBlip, 0},
    {"dibitmap", K::Value, A::Picture, W::DibBitmap, 0},
    {"wbitmap", K::Value, A::Picture, W::WinBitmap, 0},
    {"wbmbitspixel", K::Value, A::Picture, W::WinBitmapBitsPixel, 1},
    {"wbmwidthbytes", K::Value, A::Picture, W::WinBitmapWidthBytes, 0},
    {"wmetafile", K::Value, A::Picture, W::WinMetafile, 1},
    {"emfblip", K::Flag, A::Picture, W::EmfBlip, 0},
    {"macpict", K::Flag, A::Picture, W::MacPict, 0},
    {"pmmetafile", K::Value, A::Picture, W::OtherMetafile, 0},
    {"picw", K::Value, A::Picture, W::PictureWidth, 0},
    {"pich", K::Value, A::Picture, W::PictureHeight, 0},
    {"picwgoal", K::Value, A::Picture, W::PictureGoalWidth, 0},
    {"pichgoal", K::Value, A::Picture, W::PictureGoalHeight, 0},
    {"picscalex", K::Value, A::Picture, W::PictureScaleX, 100},
    {"picscaley", K::Value, A::Picture, W::PictureScaleY, 100},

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
    {"field", K::Destination, A::Field, W::Field, 0},
    {"fldinst", K::Destination, A::Field, W::FieldInstruction, 0},
    {"fldrslt", K::Destination, A::Field, W::FieldResult, 0},
    {"shp", K::Destination, A::Shape, W::Shape, 0},
    {"shpinst", K::Destination, A::Shape, W::ShapeInstruction, 0},
    {"shptxt", K::Destination, A::Shape, W::ShapeText, 0},
    {"shprslt", K::Destination, A::Shape, W::ShapeResult, 0},
    {"shpgrp", K::Destination, A::Shape, W::ShapeGroup, 0},
    {"sp", K::Destination, A::Shape, W::ShapeProperty, 0},
    {"sn", K::Destination, A::Shape, W::ShapeName, 0},
    {"sv", K::Destination, A::Shape, W::ShapeValue, 0},
    {"shpleft", K::Value, A::Shape, W::ShapeLeft, 0},
    {"shptop", K::Value, A::Shape, W::ShapeTop, 0},
    {"shpright", K::Value, A::Shape, W::ShapeRight, 0},
    {"shpbottom", K::Value, A::Shape, W::ShapeBottom, 0},
    {"shpbxpage", K::Flag, A::Shape, W::ShapeXPage, 0},
    {"shpbxmargin", K::Flag, A::Shape, W::ShapeXMargin, 0},
    {"shpbxcolumn", K::Flag, A::Shape, W::ShapeXColumn, 0},
    {"shpbxignore", K::Flag, A::Shape, W::ShapeXIgnore, 0},
    {"shpbypage", K::Flag, A::Shape, W::ShapeYPage, 0},
    {"shpbymargin", K::Flag, A::Shape, W::ShapeYMargin, 0},
    {"shpbypara", K::Flag, A::Shape, W::ShapeYParagraph, 0},
    {"shpbyignore", K::Flag, A::Shape, W::ShapeYIgnore, 0},
    {"shpwr", K::Value, A::Shape, W::ShapeWrap, 2},
    {"shpwrk", K::Value, A::Shape, W::ShapeWrapSide, 0},
    {"shpfblwtxt", K::Value, A::Shape, W::ShapeBelowText, 0},
    {"shpz", K::Value, A::Shape, W::ShapeZ, 0},
    {"chpgn", K::Flag, A::Field, W::PageNumber, 0},
    {"pict", K::Destination, A::Picture, W::Picture, 0},
    {"upr", K::Destination, A::Destination, W::UnicodeAlternative, 0},
    {"ud", K::Destination, A::Destination, W::UnicodeVersion, 0},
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
    {"falt", K::Destination, A::Destination, W::FontAlternative, 0},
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
    // A list's names and picture bullet: a list written outside the list table still shows none.
    {"listname", K::Destination, A::Destination, W::Ignorable, 0},
    {"listpicture", K::Destination, A::Destination, W::Ignorable, 0},
    {"liststylename", K::Destination, A::Destination, W::Ignorable, 0},
    {"manager", K::Destination, A::Destination, W::Ignorable, 0},
    {"nextfile", K::Destination, A::Destination, W::Ignorable, 0},
    {"nonesttables", K::Destination, A::Destination, W::Ignorable, 0},
    {"nonshppict", K::Destination, A::Picture, W::NonShapePicture, 0},
    {"objdata", K::Destination, A::Destination, W::Ignorable, 0},
    {"objclass", K::Destination, A::Destination, W::Ignorable, 0},
    {"operator", K::Destination, A::Destination, W::Ignorable, 0},
    {"panose", K::Destination, A::Destination, W::Ignorable, 0},
    {"printim", K::Destination, A::Destination, W::Ignorable, 0},
    {"private", K::Destination, A::Destination, W::Ignorable, 0},
    {"revtbl", K::Destination, A::Destination, W::Ignorable, 0},
    {"revtim", K::Destination, A::Destination, W::Ignorable, 0},
    {"rsidtbl", K::Destination, A::Destination, W::Ignorable, 0},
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

// Looking at neighbours is enough only because the table is sorted; in the written order a word
// repeated in two distant groups would slip through. adjacent_find gives end() when no two
// neighbours match, so any other result stops the build. A repeat must not pass: both rows would
// get a slot, but the lookup stops at the first equal name, and the other row, perhaps with a
// different Word or number, would never be found.
static_assert(std::adjacent_find(kWords.begin(), kWords.end(),
                                 [](const ControlWord& a, const ControlWord& b) {
                                     // Only names are compared, as sharing a Word is intended:
                                     // "tldot" and "tlhyph" both give TabLeader with the numbers 1
                                     // and 2 and pass, while two rows named "tldot" would fail
                                     // even if they were identical.
                                     return a.name == b.name;
                                 }) == kWords.end());

// Every RTF file is mostly control words, each looked up by name: a binary search over the table
// cost a start with a long letter several milliseconds in string comparisons. An open-addressing
// table of their hashes, made at compile time, finds a word with one comparison as a rule.
constexpr std::uint32_t hashName(std::string_view name)
{
    // The starting value and the multiplier further down are the standard 32-bit FNV constants. An
    // empty name goes through no round and hashes to this value, 0x811C9DC5.
    std::uint32_t h = 2166136261u; // FNV-1a
    // One round for each byte, in order, so the same letters in another order generally give
    // another hash. The length comes from the view and no terminating zero is looked for.
    for (const char c : name) {
        // The cast keeps a byte above 0x7F in the range 0 to 255. Where plain char is signed, 0xE9
        // would otherwise widen to 0xFFFFFFE9 and flip the upper 24 bits too, and the hash would
        // depend on the platform. The byte goes in before the multiplication, which is what
        // spreads it: were it mixed in last, names that differ only in their final letter, such as
        // "trpaddt" and "trpaddb", would differ only in the low eight bits of the hash.
        h ^= static_cast<unsigned char>(c);
        // The product is meant to overflow; unsigned arithmetic keeps its low 32 bits, by
        // definition of the language, so the compiler and the running program get the same number.
        // For "b" (0x62) the round before gives 0x811C9DC5 ^ 0x62 = 0x811C9DA7, and the
        // multiplication makes it 0xE70C2DE5.
        h *= 16777619u;
    }
    // The full 32 bits are returned and the callers cut them down to a slot, so the size of the
    // slot table can change without touching the hash.
    return h;
}

// The power of two matters because slots are picked with & (kSlots - 1), here 2047 or 0x7FF, in
// place of a remainder. With a size such as 2000 the mask 1999 has gaps in its bits, so some slots
// could never be reached and the step to the next slot would jump back early. When the table
// outgrows this, double it. At two bytes a slot it takes 4096 bytes.
constexpr std::size_t kSlots = 2048; // a power of two, over four times the words
// This allows at most 511 words: 511 * 4 is 2044 and passes, 512 * 4 is 2048 and fails. More than
// three slots in four thus stay empty, which keeps runs of occupied slots short. It also
// guarantees that there is an empty slot at all, and both probing loops below rely on that to end.
static_assert(kWords.size() * 4 < kSlots);

// The lambda is called on the spot and its result is a constant, so a mistake such as an index out
// of range would be a build error. A slot holds a position in the sorted kWords, not a copy of the
// entry; since it is computed from kWords itself, adding or renaming a word cannot leave the two
// out of step.
constexpr auto kSlotTable = [] {
    // Sixteen bits are enough, as the size check above keeps positions below 512. The type has to
    // be signed, for -1 marks an empty slot.
    std::array<std::int16_t, kSlots> slots{};
    // The braces above set the slots to 0, but 0 is a real position, that of the first name in
    // sorted order, "absh". Left so, every slot would look taken and the search for a free one
    // would never end.
    for (auto& slot : slots)
        slot = -1;
    // Words are placed in sorted order, so of two that want the same slot the one earlier in the
    // alphabet gets it and the other moves on. Nothing is ever taken out again, and that is why an
    // empty slot can later be read as the end of the search.
    for (std::size_t i = 0; i < kWords.size(); ++i) {
        // The low eleven bits of the hash choose where the search starts. For "b", 0xE70C2DE5 &
        // 0x7FF is 0x5E5, slot 1509; "i" starts at 1476 and "ul" at 1844. A word may end up
        // further on if its first slot is taken.
        std::size_t at = hashName(kWords[i].name) & (kSlots - 1);
        // Collisions are settled by trying the next slot, and the mask wraps the step round: after
        // 2047 comes 2048 & 2047, which is 0. Any value from 0 up is the position of a word placed
        // before. findControlWord has to take exactly these steps, or it would miss the words that
        // were moved on.
        while (slots[at] >= 0)
            at = (at + 1) & (kSlots - 1);
        // The loop has stopped at an empty slot, so no earlier word is overwritten. All slots
        // between the word's first choice and this one are occupied, which is the rule the lookup
        // depends on. The cast only spells out the narrowing from size_t and loses nothing at this
        // table size.
        slots[at] = static_cast<std::int16_t>(i);
    }
    // At this point each word of kWords has exactly one slot, and the remaining slots still hold
    // -1.
    return slots;
}();

} // namespace

// Expects the bare name: the table's names have neither the backslash nor a number, so "fs" is
// found and "fs24" is not. Bytes are compared as they are, so "Par" does not match "par". An
// unknown or empty name gives null, which the caller has to check for before using the result.
// Otherwise the pointer leads into the constant table: it is not to be freed, stays valid after
// the name's bytes are gone, and is the same for each lookup of that word.
const ControlWord* findControlWord(QByteArrayView name)
{
    // The key only refers to the caller's bytes; nothing is copied or allocated, which counts in a
    // function run for word after word of a file. The size goes along with the pointer because a
    // QByteArrayView need not end in a zero, so a name can be looked up right where it stands in a
    // longer buffer.
    const std::string_view key(name.data(), std::size_t(name.size()));
    // Starts at the slot the builder would have tried first and moves on in the same way, wrapping
    // from 2047 to 0. There is no end condition in the loop head: either the name turns up or an
    // empty slot does, and the size check above makes sure of empty slots. An empty name starts at
    // slot 1477 (0x5C5) and, since no row has an empty name, also ends in null.
    for (std::size_t at = hashName(key) & (kSlots - 1);; at = (at + 1) & (kSlots - 1)) {
        // Widening to int keeps -1 negative, so the empty mark can be tested before the value is
        // used as a position.
        const int index = kSlotTable[at];
        // An empty slot proves the word is absent: had it been in the table, the builder would
        // have put it here at the latest. The test has to come before the access below, since -1
        // turned into size_t would be an index far beyond the table.
        if (index < 0)
            return nullptr;
        // An occupied slot only says that some word landed here, perhaps one with another hash
        // that was moved on, so the whole name must be compared. Lengths count as well: "li" does
        // not match "lin". On a mismatch the loop goes to the next slot; giving up here would lose
        // the words that had to make way for others.
        if (kWords[std::size_t(index)].name == key)
            return &kWords[std::size_t(index)];
    }
}

} // namespace rtf
