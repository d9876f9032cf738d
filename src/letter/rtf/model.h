#pragma once

// The letter model: what the reader hands to the letter area and to the page layer.
//
// One QTextDocument holds everything of the letter that can be read, searched and merged, so the
// letter area's one position count reaches all of it:
//
//   - the body story, in the root frame, as it flows;
//   - anchored objects (old-style frames, text boxes, floating pictures) as QTextFrames standing in
//     the flow before the paragraph they are anchored to, their format carrying an Anchor
//     (prop::AnchorKind set); their text is part of the document;
//   - header and footer stories as QTextFrames after the body, direct children of the root frame,
//     their format carrying prop::StoryKind, prop::StoryVariant and prop::StorySection.
//
// On screen Qt shows anchored frames as floating boxes and stories as boxes at the letter's end;
// the page layer (src/letter/page) ignores Qt's own frame placement and places each by the
// properties below. Everything is in twips unless a comment says otherwise; Qt's own formats keep
// the reader's units (lengths in pixels at 96 dpi, font sizes in points).
//
// Lengths in Qt's formats are pixels at 96 dpi. Laid out on a device of another resolution
// (documentLayout()->setPaintDevice), Qt scales tab stops and vertical margins to it but not a
// block's left and right margins or its text indent, so indented text (lists) lands too far
// left: lay the letter out in these units and scale the painter instead.
//
// Metrics, where Qt's meaning of its own formats differs from a word processor's:
//
//   - Line height (QTextBlockFormat::lineHeight): FixedHeight is \sl negative, the line exactly
//     that tall whatever its fonts; MinimumHeight is \sl positive, at least that tall;
//     ProportionalHeight is \slmult1, per cent of the line's single height, which a word processor
//     takes from the tallest face's hhea table: page::fontMetrics() (page/metrics.h) gives it. Qt's
//     own line height (and QFontMetricsF::lineSpacing()) is 18 % taller for Carlito.
//   - Spacing (top and bottom margins): Qt collapses a block's top margin with the previous block's
//     bottom margin, taking the larger; word processors add them, and so must the page layer.
//     Automatic spacing (SpaceBeforeAuto, SpaceAfterAuto) is already in the margins, 14 pt.
//     Contextual spacing (ContextualSpace) is already applied: between paragraphs of one style the
//     reader has set the margins of the paragraphs that ask for it to 0.
//   - Tab positions count from where the block's first line starts (left margin + text indent),
//     as Qt counts them, not from the page margin. The reader has moved the writer's stops so, and
//     added the hanging indent's stop at the left indent and, where the line does not start on
//     the default stops' grid, the default stops (every \deftab from the margin) up to the text's
//     right edge. Beyond the last, the document's defaultTextOption().tabStopDistance() (\deftab)
//     counts from the line's start. Later lines of a block start at the left margin, so their
//     stops are the first line's moved by the text indent.
//   - Letter spacing (QTextCharFormat::fontLetterSpacing, AbsoluteSpacing) is pixels at 96 dpi
//     added after each character, like the other lengths; fontStretch is \charscalex per cent;
//     fontKerning is set only where the file says (\kerning), else the face's default.
//   - Fonts: fontFamilies() is the writer's name, then its \falt alternative, then the Debian face
//     with its metrics (Carlito for Calibri, ...); fontStyleHint() comes from the font's family
//     (\froman Serif, \fswiss SansSerif, \fmodern TypeWriter, ...). QFontInfo gives the face used.
//   - A list paragraph whose number is right-aligned or centred (\leveljc) has its text indent
//     moved left by the number's width (or half of it) and its tab stops right by as much, so the
//     number ends at (or is centred on) the writer's first-line indent.
//   - Tables: cell paddings are pixels, from \clpad*, else \trpadd*, else \trgaph at the sides;
//     cell border widths are pixels (1 where the writer gave none), with their brush and style per
//     side, a cell's own border or else its row's (\trbrdr*); a negative table left margin is
//     Word's \trleft, the cells' edges in the page margin and their text on it. A table reaching
//     past the text area has been fitted to it. Each row keeps its own edges: a row narrower than
//     the others leaves the grid's columns beside it as empty cells without borders, and where the
//     rows of a table on the page are aligned differently (\trqc, \trqr), the table is left
//     aligned and each row stands in it where its own alignment puts it.

#include <QTextFormat>

#include <utility>
#include <vector>

namespace rtf {

// The letter's page as the file sets it, in twips; 0 where the file sets nothing.
struct PageSetup {
    int paperWidth = 0;
    int paperHeight = 0;
    int marginLeft = 0;
    int marginRight = 0;
    int marginTop = 0;
    int marginBottom = 0;
    bool landscape = false;
};

// Format properties beyond Qt's own. Ints unless noted.
namespace prop {
enum : int {
    // QTextFrameFormat of an anchored object.
    AnchorKind = QTextFormat::UserProperty + 0x100, // AnchorKind; present only on anchored frames
    AnchorHRef,                                     // HRef
    AnchorHAlign,                                   // HAlign
    AnchorX,        // offset from the reference's left edge (HAlign::Offset)
    AnchorVRef,     // VRef
    AnchorVAlign,   // VAlign
    AnchorY,        // offset from the reference's top (VAlign::Offset)
    AnchorWidth,    // > 0: the object's width; 0: as wide as its text needs (frames)
    AnchorHeight,   // > 0 at least, < 0 exactly, 0 as tall as its content
    AnchorWrap,     // Wrap
    AnchorWrapSide, // WrapSide
    AnchorDistLeft, // distance kept from the body text on each side
    AnchorDistTop,
    AnchorDistRight,
    AnchorDistBottom,
    AnchorPadLeft, // inner margins of a text box, between its line and its text
    AnchorPadTop,
    AnchorPadRight,
    AnchorPadBottom,
    AnchorFill,      // QColor; absent: not filled
    AnchorLine,      // QColor; absent: no line drawn
    AnchorLineWidth, // twips
    AnchorBehind,    // bool: drawn behind the body text (\shpfblwtxt)
    AnchorZ,         // \shpz: higher is drawn later
    AnchorCrop,      // QRectF of crop fractions (left, top, right, bottom) for a picture

    // QTextFrameFormat of a header or footer story.
    StoryKind = QTextFormat::UserProperty + 0x140, // StoryKind
    StoryVariant,                                  // StoryVariant
    StorySection,                                  // index into Letter::sections

    // QTextCharFormat of a field result the page layer works out per page.
    Field = QTextFormat::UserProperty + 0x160, // FieldKind, on every character of the result

    // QTextBlockFormat: page breaking and word-processor metrics.
    KeepNext = QTextFormat::UserProperty + 0x180, // bool \keepn
    KeepTogether,                                 // bool \keep
    WidowControl,                                 // bool \widctlpar (or the document's \widowctrl)
    SpaceBeforeAuto,                              // bool \sbauto
    SpaceAfterAuto,                               // bool \saauto
    ContextualSpace,                              // bool \contextualspace
    SectionStart, // on the first block of each section after the first: its index
    TabLeaders,   // QList<int>: the leader of each of the block's tab stops, in order (TabLeader);
                  // absent when none has a leader
    BorderTop, // QList<int> {BorderStyle, width (0: the thinnest line), 0xRRGGBB, space}: a paragraph
               // border, which Qt does not draw; absent: none. Shading is the block's background.
    BorderLeft,
    BorderBottom,
    BorderRight,
    EmptyFields, // QList<int>: page fields stored without a result, which show nothing, as pairs
                 // {position in the block, FieldKind}; the page layer prints their numbers there
    NumberAlignment, // int, on a list paragraph whose number is centred (1) on the first line's
                     // indent or ends there (2): the layout starts the line earlier by half the
                     // number's width or all of it, and its tab stops as much later, measured
                     // with the fonts of the device it lays out for (page::alignListNumbers)
    NumberLength,    // int: the number's characters from the block's start
    HoldsFrame, // bool, on an empty paragraph of the letter's own right before a frame: it takes
                // its room, where the empty paragraph Qt keeps before a frame takes none

    // QTextTableFormat.
    RowHeights =
        QTextFormat::UserProperty + 0x1a0, // QList<int>: \trrh of each row (twips): > 0 at least,
                                           // < 0 exactly, 0 as tall as its cells need
    RowKeep,   // QList<int>: 1 for each row not to be split across pages (\trkeep)
    RowHeader, // QList<int>: 1 for each row repeated at the top of each page (\trhdr)
};
} // namespace prop

enum class AnchorKind : int { Frame = 1, TextBox = 2, Picture = 3 };
enum class HRef : int { Margin = 0, Page = 1, Column = 2, Character = 3 };
enum class HAlign : int { Offset = 0, Left = 1, Centre = 2, Right = 3, Inside = 4, Outside = 5 };
enum class VRef : int { Margin = 0, Page = 1, Paragraph = 2, Line = 3 };
enum class VAlign : int {
    Offset = 0,
    Top = 1,
    Centre = 2,
    Bottom = 3,
    Inside = 4,
    Outside = 5,
    InLine = 6
};
enum class Wrap : int { Around = 0, TopBottom = 1, None = 2, Tight = 3, Through = 4 };
enum class WrapSide : int { Both = 0, Left = 1, Right = 2, Largest = 3 };

enum class StoryKind : int { Header = 1, Footer = 2 };
enum class StoryVariant : int { Default = 0, First = 1, Left = 2, Right = 3 };

enum class TabLeader : int {
    None = 0,
    Dots = 1,
    Hyphens = 2,
    Underline = 3,
    Thick = 4,
    Equals = 5,
    MiddleDots = 6
};
enum class BorderStyle : int {
    None = 0,
    Single = 1,
    Double = 2,
    Dotted = 3,
    Dashed = 4,
    Thick = 5
};

enum class FieldKind : int { Page = 1, NumPages = 2, SectionPages = 3 };

// One section: its page and how its pages are headed. Values in twips; 0 where the file sets
// nothing (the page layer fills in the format's defaults).
struct Section {
    PageSetup page;
    int headerY = 0; // \headery: the header's top from the paper's top edge; 0 not set (720)
    int footerY = 0; // \footery: the footer's bottom from the paper's bottom edge; 0 not set (720)
    int gutter = 0;  // \gutter
    bool gutterRight = false; // \rtlgutter: the gutter is at the right edge, not the left
    int columns = 1;          // \cols: newspaper columns the body runs in
    int columnSpace = 720;    // \colsx: between two columns
    // Columns of their own widths (\colno with \colw and \colsr): each column's width and the
    // space after it; empty where the columns share the width equally.
    std::vector<std::pair<int, int>> columnWidths;
    bool titlePage = false;  // \titlepg: the first page has its own header and footer
    int pageNumberStart = 0; // \pgnstarts with \pgnrestart; 0 numbers on from the section before
    enum class Break : int { Page, None, Column, Even, Odd } breakBefore = Break::Page; // \sbk*
};

} // namespace rtf
