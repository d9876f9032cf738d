#pragma once

// The one table of control words the reader knows. A word not in it is ignored, as word processors
// do; a starred group (`{\*\word ...}`) whose word is not in it is skipped whole.

#include <QByteArrayView>

#include <cstdint>
#include <string_view>

namespace rtf {

// How a word's parameter is read.
enum class Kind : std::uint8_t {
    Flag,        // parameter meaningless
    Toggle,      // on unless the parameter is 0 (\b on, \b0 off)
    Value,       // the parameter counts; `defaultParam` when the file gives none
    Destination, // starts a group whose text goes somewhere else (or nowhere)
    Symbol,      // stands for one character; `defaultParam` is its code point
};

// Which part of the builder handles the word. Tables, pictures, lists and fields get their own
// area and their own file; add an enumerator here and a case in Builder::dispatch().
enum class Area : std::uint8_t {
    Document,    // code pages, \deff, \uc, \u
    Character,   // run formatting
    Paragraph,   // block formatting and breaks
    Section,     // section breaks and page setup
    Font,        // words only meaningful inside the font table
    Colour,      // words only meaningful inside the colour table
    Table,       // cells and rows
    List,        // list tables, list paragraphs and their numbers
    Picture,     // picture formats and sizes; \pict, \shppict, \nonshppict
    Field,       // \field, \fldinst, \fldrslt, \chpgn
    Frame,       // old-style frames (\absw, \posx, ...) and page breaking (\keepn, \widctlpar)
    Shape,       // \shp, its words, properties and text
    Destination, // Kind::Destination words
    Text,        // Kind::Symbol words
};

enum class Word : std::uint16_t {
    // Document
    Rtf, Ansi, Mac, Pc, Pca, AnsiCodePage, DefaultFont, UnicodeSkip, Unicode, FootnoteMark,
    FromHtml, HtmlRtf, DefaultTab,
    // Character
    Plain, Bold, Italic, Underline, UnderlineNone, UnderlineDotted, UnderlineDash, UnderlineDouble,
    UnderlineWave, UnderlineThick, UnderlineWords, Strike, StrikeDouble, Font, FontSize, Colour,
    Background, Highlight, Super, Sub, NoSuperSub, Up, Down, Caps, SmallCaps, Hidden, CharStyle,
    Expand, ExpandTwips, Kerning, CharScaleX, StyleBasedOn,
    // Paragraph
    Pard, AlignLeft, AlignCentre, AlignRight, AlignJustify, LeftIndent, RightIndent, FirstIndent,
    SpaceBefore, SpaceAfter, LineSpacing, LineMultiple, TabStop, BarTab, TabRight, TabCentre,
    TabDecimal, Style, Par, Line, Page, Tab, PageBreakBefore, SpaceBeforeAuto, SpaceAfterAuto,
    ContextualSpace, TabLeader, ShadeBackground, ShadePattern, Shading,
    // Section and page
    Sect, Sectd, BreakNone, BreakPage, PaperWidth, PaperHeight, MarginLeft, MarginRight, MarginTop,
    MarginBottom, Landscape, SectPaperWidth, SectPaperHeight, SectMarginLeft, SectMarginRight,
    SectMarginTop, SectMarginBottom, SectLandscape, BreakColumn, BreakEven, BreakOdd, HeaderY, FooterY,
    Columns, ColumnSpace, TitlePage, PageNumberRestart, PageNumberStart, Gutter, SectGutter, FacingPages, MirrorMargins,
    // Font table
    FontCharset, FontCodePage, FontFamily,
    // Colour table
    Red, Green, Blue,
    // Table
    Cell, NestCell, Row, NestRow, InTable, RowDefaults,
    TableLevel, CellRight, RowGap, RowLeft, RowLeftAlign, RowCentre, RowRight, NestTableProps,
    CellMergeFirst, CellMerge, CellVMergeFirst, CellVMerge, CellBackground, CellPattern, CellShading,
    CellBorderTop, CellBorderLeft, CellBorderBottom, CellBorderRight, RowBorder, ParagraphBorder,
    BorderNone, BorderStyle, CellTop, CellCentre, CellBottom, BorderWidth, BorderColour, BorderSpace,
    RowPadTop, RowPadLeft, RowPadBottom, RowPadRight, RowPadUnitTop, RowPadUnitLeft, RowPadUnitBottom,
    RowPadUnitRight, CellPadTop, CellPadLeft, CellPadBottom, CellPadRight, CellPadUnitTop,
    CellPadUnitLeft, CellPadUnitBottom, CellPadUnitRight, RowHeight, RowKeep, RowHeader,
    // Lists
    ListTable, ListOverrideTable, List, ListLevel, LevelFormat, LevelStart, LevelFollow, LevelText,
    LevelNumbers, LevelJustify, ListId, ListOverride, ListNumber, ListLevelNumber, ListText,
    Numbering, NumberingLevel, NumberingBullet, NumberingContinue, NumberingBody, NumberingDecimal,
    NumberingUpperRoman, NumberingLowerRoman, NumberingUpperLetter, NumberingLowerLetter,
    NumberingStart, NumberingBefore, NumberingAfter,
    // Pictures
    ShapePicture, NonShapePicture, PngBlip, JpegBlip, DibBitmap, WinBitmap, WinBitmapBitsPixel,
    WinBitmapWidthBytes, WinMetafile, EmfBlip, MacPict, OtherMetafile, PictureWidth, PictureHeight,
    PictureGoalWidth, PictureGoalHeight, PictureScaleX, PictureScaleY,
    // Destinations
    FontTable, ColourTable, Stylesheet, Info, Title, Author, Header, HeaderLeft, HeaderRight,
    HeaderFirst, Footer, FooterLeft, FooterRight, FooterFirst, Ignorable, Object, Result,
    Field, FieldInstruction, FieldResult, Shape, ShapeText, Picture, UnicodeAlternative,
    UnicodeVersion, FallbackText, Footnote, FontAlternative,
    HtmlTag,
    // Frames and page breaking
    FrameWidth, FrameHeight, FrameHRefMargin, FrameHRefPage, FrameHRefColumn, FrameX, FrameXNegative,
    FrameXLeft, FrameXCentre, FrameXRight, FrameXInside, FrameXOutside, FrameVRefMargin, FrameVRefPage,
    FrameVRefParagraph, FrameY, FrameYNegative, FrameYTop, FrameYCentre, FrameYBottom, FrameYInLine,
    FrameYInside, FrameYOutside, FrameDistance, FrameDistanceX, FrameDistanceY, FrameNoWrap, FrameOverlay,
    FrameWrapAround, FrameWrapTight, FrameWrapThrough, FrameWrapDefault, FrameTextFlow,
    KeepNext, Keep, WidowControlOn, WidowControlOff, DocumentWidowControl,
    // Shapes
    ShapeInstruction, ShapeResult, ShapeGroup, ShapeProperty, ShapeName, ShapeValue, ShapeLeft,
    ShapeTop, ShapeRight, ShapeBottom, ShapeXPage, ShapeXMargin, ShapeXColumn, ShapeXIgnore, ShapeYPage,
    ShapeYMargin, ShapeYParagraph, ShapeYIgnore, ShapeWrap, ShapeWrapSide, ShapeBelowText, ShapeZ,
    // Fields
    PageNumber,
    // Symbols
    Char,
};

struct ControlWord {
    std::string_view name;
    Kind kind;
    Area area;
    Word id;
    std::int32_t defaultParam;
};

// Null when the word is unknown.
const ControlWord *findControlWord(QByteArrayView name);

} // namespace rtf
