#pragma once

// Builds the letter's documents from tokens.
//
// One class, split by what it builds:
//   builder.cpp       the token loop, the group stack, dispatch by control-word area
//   text.cpp          character runs, code pages, \u and its fallback, character formatting
//   paragraphs.cpp    paragraph formatting and breaks
//   destinations.cpp  font, colour and style tables, \info, headers/footers, skipped groups
//   pagesetup.cpp     sections and the page
//   tables.cpp        tables as QTextTables: rows collected per level, built when the table ends
//   lists.cpp         list and paragraph numbering: \listtable, \ls, old-style \pn, \listtext
//   pictures.cpp      \pict data decoded into images, \shppict over \nonshppict
//   fields.cpp        fields by their result; HYPERLINK results as anchors; page fields
//   frames.cpp        old-style frames (positioned paragraphs) and page-breaking properties
//   shapes.cpp        shapes: text boxes and floating pictures, placed before their anchor
//   stories.cpp       headers and footers per section, one document each, and where they go
//
// New kinds plug in the same way: give the words an Area in controlwords.cpp, add a case to
// Builder::dispatch() calling a member declared here (tableWord, pictureWord, fieldWord, ...),
// and define it in its own file. A destination that collects bytes rather than text (pictures)
// gets a Dest value and handles Token::Type::Binary and Text in Builder::run().

#include "codepages.h"
#include "controlwords.h"
#include "rtfreader.h"
#include "tokenizer.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextOption>
#include <QTextTable>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace rtf {

// What went wrong while reading; rtfreader.cpp turns these into the Outcome.
enum Problem : std::uint8_t {
    NoProblem = 0,
    Truncated = 1,    // the file ended inside a group
    ExtraClose = 2,   // a '}' with no group open
    TrailingText = 4, // content after the document's closing brace
    BinaryCut = 8,    // a \bin longer than what is left of the file
    OverBudget = 16,  // the documents would have cost more memory than the file's size allows
};
using Problems = std::uint8_t;

// Where the text of the current group goes.
enum class Dest : std::uint8_t {
    Text,    // into GroupState::sink
    Discard, // dropped, but words are still read: a \result, \shptxt or \ud inside brings text back
    Skip,    // everything dropped until the group closes
    FontTable,
    ColourTable,
    Stylesheet,
    Title,
    Author,
    Picture,          // bytes collected for the picture being read (pictures.cpp)
    FieldInstruction, // text collected for the field being read (fields.cpp)
    ListTable,        // \listtable, \listoverridetable, \pn: words read, text dropped (lists.cpp)
    ListCapture,      // \leveltext, \pntxtb, \pntxta: text kept for the list being defined
    ListText,         // \listtext, \pntext: the paragraph's number, held until it has its place
    HtmlTag, // \htmltag of encapsulated HTML: tags read for the breaks they make (destinations.cpp)
    FontAlternative, // \falt: the face to use where the font's own is missing
    ShapeName,       // \sn: the name of the shape property being read (shapes.cpp)
    ShapeValue,      // \sv: its value
};

enum class Valign : std::uint8_t { Normal, Super, Sub };
enum class Align : std::uint8_t { Left, Centre, Right, Justify };

// Reset by \plain.
struct CharState {
    int font = -1; // -1: the \deff font
    int halfPoints = 24;
    int colour = 0;     // index into the colour table; 0 is "auto"
    int background = 0; // likewise
    QTextCharFormat::UnderlineStyle underline = QTextCharFormat::NoUnderline;
    Valign valign = Valign::Normal;
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool caps = false;
    bool smallCaps = false;
    bool hidden = false;
    int expand = 0;   // \expnd, \expndtw: twips added after each character; negative condenses
    int kerning = -1; // \kerning: pair kerning from this size on (half-points); 0 off, -1 not said
    int scaleX = 100; // \charscalex: width in percent
    bool operator==(const CharState&) const = default;
};

// A paragraph's or cell's border side: style 0 is none (BorderStyle in model.h).
struct BorderDef {
    int style = 0;
    int width = 0;  // \brdrw: twips; 0 the writer's hairline
    int colour = 0; // \brdrcf: colour table index; 0 auto (black)
    int space = 0;  // \brsp: twips between the border and the text
    bool operator==(const BorderDef&) const = default;
};

// An old-style frame: where a paragraph is placed on the page (frames.cpp). Twips. Consecutive
// paragraphs with equal frame properties share one frame.
struct FrameProps {
    bool active = false; // a positioning word came: the paragraph is in a frame
    HRef href = HRef::Column;
    HAlign halign = HAlign::Offset;
    int x = 0;
    VRef vref = VRef::Paragraph;
    VAlign valign = VAlign::Offset;
    int y = 0;
    int width = 0;  // \absw; 0 as wide as the text needs
    int height = 0; // \absh: > 0 at least, < 0 exactly, 0 as tall as the text
    Wrap wrap = Wrap::Around;
    int distX = 0; // kept from the body text left and right
    int distY = 0; // and above and below
    bool operator==(const FrameProps&) const = default;
};

// How a paragraph breaks across pages (frames.cpp).
struct PageBreaking {
    bool keepNext = false;     // \keepn
    bool keepTogether = false; // \keep
    std::int8_t widow = -1;    // \widctlpar 1, \nowidctlpar 0; -1: the document's \widowctrl
    bool operator==(const PageBreaking&) const = default;
};

// Reset by \pard.
struct ParaState {
    Align align = Align::Left;
    int left = 0; // twips, like all of these
    int right = 0;
    int first = 0;
    int before = 0;
    int after = 0;
    int lineSpacing =
        0; // \sl: 0 single, > 0 at least, < 0 exactly; with lineMultiple, 240ths of a line
    bool lineMultiple = false;
    bool pageBreakBefore = false;
    bool beforeAuto =
        false; // \sbauto, \saauto: the writer's automatic spacing, not `before`/`after`
    bool afterAuto = false;
    bool contextual = false; // \contextualspace: no spacing between paragraphs of one style
    int style = 0;           // \s
    QTextOption::TabType nextTab = QTextOption::LeftTab; // the kind the next \tx gets
    int nextLeader = 0;                                  // and its leader (TabLeader)
    QList<QTextOption::Tab> tabs;       // shared, so copying the state on '{' costs no allocation
    QList<int> leaders;                 // the leader of each of `tabs`
    std::array<BorderDef, 4> borders{}; // top, left, bottom, right
    int shadeBackground = -1;           // \cbpat: colour table index; -1 none
    int shadePattern = -1;              // \cfpat
    int shading = 0;       // \shading: hundredths of a percent of the pattern over the background
    bool inTable = false;  // \intbl
    int nesting = 0;       // \itap: the table level; 0 with \intbl means 1 (tables.cpp)
    int list = 0;          // \ls: the list override; 0 none (lists.cpp)
    int listLevel = 0;     // \ilvl
    int numbering = 0;     // old-style \pn: 1 + index into ListState::pnDefs; 0 none
    FrameProps frame;      // frames.cpp
    PageBreaking breaking; // frames.cpp
    bool operator==(const ParaState&) const = default;
};

// Tables (tables.cpp)
//
// A row's cells come before the row's definition is final (nested rows define theirs at the
// end, in \nesttableprops), so each open table collects its cells in a scratch document and is
// built as a QTextTable when it ends, with every row's cell edges known.

// One cell as \trowd ... \cellx defines it; its words come before its \cellx.
struct CellDef {
    int right = 0;            // \cellx: the right edge, twips from the left margin
    int background = -1;      // \clcbpat: colour table index; -1 none
    int pattern = -1;         // \clcfpat
    int shading = 0;          // \clshdng: hundredths of a percent of `pattern` over `background`
    std::uint8_t borders = 0; // sides with a border: 1 top, 2 left, 4 bottom, 8 right
    std::array<BorderDef, 4> border{}; // each side's border: top, left, bottom, right
    std::array<int, 4> padding{-1, -1, -1,
                               -1}; // \clpad*: twips, top, left, bottom, right; -1 the row's
    std::uint8_t merge = 0;         // 1 \clmgf, 2 \clmrg, 4 \clvmgf, 8 \clvmrg
    std::uint8_t valign = 0;        // 0 top, 1 centre, 2 bottom
    bool operator==(const CellDef&) const = default;
};

// Reset by \trowd; groups restore it, so a nested row's \nesttableprops leave the outer row's alone.
struct RowDef {
    QList<CellDef> cells; // at most Builder::kMaxColumns; shared, so copying on '{' is cheap
    CellDef next;         // the cell whose words have come but not yet its \cellx
    int left = 0;         // \trleft
    int gap = 0;          // \trgaph: half the space between cells' text
    Align align = Align::Left;
    bool borders = false; // \trbrdr* with a visible style
    int borderSide = -1;  // which side the next \brdr* words describe: 0-3 a cell's, 4-9 the row's
    std::array<BorderDef, 6> rowBorder{}; // \trbrdrt, l, b, r, h (between rows), v (between cells)
    std::array<int, 4> padding{-1, -1, -1,
                               -1}; // \trpadd*: twips, top, left, bottom, right; -1 not set
    int height = 0;                 // \trrh: > 0 at least, < 0 exactly
    bool keep = false;              // \trkeep
    bool header = false;            // \trhdr
};

struct TableRow {
    RowDef def;
    QList<std::pair<int, int>> cells; // [start, end) of each cell's content in the scratch document
};

// Where a cell of a table being built goes in its grid (tables.cpp).
struct Placed {
    int first = 0; // grid columns [first, last)
    int last = 1;
    int anchorRow = -1; // the cell this one is part of (merged into); -1: itself
    int anchorCell = -1;
    int rowSpan = 1;
};

// The paragraph a sink is writing: put aside whole while a table is read in its place, and begun
// afresh whole where a new one starts.
struct Paragraph {
    ParaState blockState;       // the paragraph format the current block was created with
    bool blockFormatted = true; // the current block has format beyond blockState (breaks), or
                                // none of ours yet
    bool hasContent = false;    // the current paragraph has text
    bool breakBefore = false;   // the current paragraph starts a new page
    bool dirty = false;         // written to since the story was last finished
    QString heldBlanks{};       // blanks that began a list paragraph, before any number
};

struct Sink;

struct TableLevel {
    std::unique_ptr<QTextDocument> scratch;
    QList<TableRow> rows;
    TableRow row;      // being read
    int cellStart = 0; // where the current cell's content begins
    int widest = 0;    // most cells in a row so far
    // The paragraph being written where the table goes, put back when the table ends.
    struct Outer {
        QTextCursor cursor;
        Paragraph paragraph;
    } outer;
};

// The old-style frame a sink is writing into (frames.cpp).
struct OpenFrame {
    QTextFrame* frame = nullptr; // null: writing in the flow
    FrameProps props;
};

// One document being written: the body, one header or footer, or a shape's text. Its
// Paragraph's fields are the paragraph being written.
struct Sink : Paragraph {
    enum class Story : std::uint8_t { Body, Header, Footer, Shape };
    std::unique_ptr<QTextDocument> doc;
    QTextCursor cursor;
    Story story = Story::Body;
    int section = 0; // headers and footers: the section they belong to (stories.cpp)
    StoryVariant variant = StoryVariant::Default;
    QString pending; // text not yet inserted, all in `pendingChar`'s format
    CharState pendingChar;
    bool sectionPending = false; // a \sect came; its break applies once the next section has text
    // The paragraph ended last held nothing but a \page: a \par that comes before any text is
    // its own mark, which stays with the break on the page before.
    bool breakMark = false;
    QTextBlock lastBlock; // the paragraph ended last, for spacing between paragraphs of one style
    int lastStyle = -1;
    bool lastContextual = false;
    // The paragraph's number, where it is centred on or ends at the first line's indent: its
    // alignment and its length from the paragraph's start. Only the layout, with the fonts of
    // its device, measures it (lists.cpp).
    struct AlignedNumber {
        int alignment = 0; // 1 centred, 2 right; 0 none to align
        int length = 0;    // characters
    } number;
    int sectionStart = 0;          // the current paragraph starts this section (> 0)
    OpenFrame open;                // frames.cpp
    qsizetype paragraphLength = 0; // characters put into the current paragraph
    std::vector<std::unique_ptr<TableLevel>> tables; // open tables, outermost first (tables.cpp)
    int depth = 0; // frames around the story's text once the letter is put together (tables.cpp)

    Paragraph& paragraph() { return *this; }
    const Paragraph& paragraph() const { return *this; }
};

// Copied on '{', restored on '}'.
struct GroupState {
    CharState chr;
    ParaState para;
    Dest dest = Dest::Text; // set by destination words; only the group's end restores it
    Sink* sink = nullptr;   // set by header and footer words
    int uc = 1;             // \uc: fallback characters after each \u
    int defining = -1;      // the font (in \fonttbl) or style (in \stylesheet) being defined
    int borderSide = -1;    // the paragraph border side the next \brdr* words describe; -1 none
    bool cellChr = false;   // chr is what a table cell gives text that names none, not the file's
    bool htmlRtf =
        false;  // encapsulated HTML: inside \htmlrtf, the RTF-only rendering (destinations.cpp)
    RowDef row; // the table row being defined (tables.cpp)
};

struct FontEntry {
    QString name;
    QString alternative;                       // \falt
    QFont::StyleHint family = QFont::AnyStyle; // from \froman, \fswiss, ...
    int charset = 1;
    int codePage = 0;   // \cpg, overrides the charset
    bool named = false; // its name has ended with ';'
};

struct StyleEntry {
    CharState chr;
    ParaState para;
};

// The picture being read (pictures.cpp). Its data grows only with the bytes the file holds.
struct PictureState {
    enum class Format : std::uint8_t { Unknown, Png, Jpeg, Dib, WinBitmap, Metafile };
    Format format = Format::Unknown;
    enum class Metafile : std::uint8_t { Other, Wmf, Emf };
    Metafile metafile = Metafile::Other; // which, for Format::Metafile
    int mapMode = 8;                     // \wmetafileN
    int width = 0;                       // \picw, \pich: pixels; for metafiles 0.01 mm
    int height = 0;
    int goalWidth = 0; // \picwgoal, \pichgoal: twips
    int goalHeight = 0;
    int scaleX = 100; // percent
    int scaleY = 100;
    int bitsPixel = 1; // \wbitmap only
    int widthBytes = 0;
    int nibble = -1;          // a hex digit waiting for its pair
    bool tooLong = false;     // more data than we keep
    bool alternative = false; // from a \nonshppict that may replace the box before it
    QByteArray data;
};

// A field being read (fields.cpp). Fields nest; each is closed with its group.
struct FieldState {
    std::size_t depth = 0;            // the field's group
    std::size_t instructionDepth = 0; // the \fldinst's group while it is open
    Dest outer = Dest::Text;          // where the field's own text went
    bool resultSeen = false;
    QString instruction;
    QString href;               // a HYPERLINK's target, known once the result begins
    Sink* resultSink = nullptr; // where a link's or page field's result began
    FieldKind page{};           // 0: not a page field
    int resultStart = 0;
    QString symbol, symbolFont; // a SYMBOL field's character and the font it names
};

// A shape being read (shapes.cpp): its words, its properties, and its text or picture, which is
// written into a document of its own and placed before its anchor's paragraph when the shape ends.
struct ShapeState {
    std::size_t depth = 0;    // the \shp or \shpgrp group
    std::size_t property = 0; // the \sp group being read; 0 none
    Sink* outer = nullptr;    // where the shape is anchored
    std::unique_ptr<Sink> content;
    bool group = false; // \shpgrp: its children are placed, not it
    bool hasText = false, hasPicture = false;
    int left = 0, top = 0, right = 0, bottom = 0; // \shpleft...: twips from the references
    int bx = -1, by = -1;         // \shpbx*, \shpby*: HRef/VRef; -1 the posrelh/posrelv property
    QString name, value;          // the \sn and \sv being read
    QHash<QString, qint64> props; // numeric shape properties by name, as the file gives them
};

// Everything shapes, frames and stories keep while the file is read.
struct ObjectState {
    std::vector<ShapeState> shapes; // open shapes, outermost first
    int widowControl = -1;          // \widowctrl: the document's default for its paragraphs
};

// A section as read (pagesetup.cpp); \pgnstarts counts only with \pgnrestart.
struct SectionState {
    Section section;
    int pageStart = 1;
    bool restart = false;
    int column = 0; // \colno: the column \colw and \colsr describe, from 1
};

// The document's page and its sections as read (pagesetup.cpp).
struct PageState {
    PageSetup document;                    // \paperw, \margl, ...: where a section sets nothing
    std::vector<SectionState> sections{1}; // [Builder::m_section] is being read
    SectionState defaults; // the document's, before any \sectd; \sectd starts from them
    bool sectdSeen = false;
    bool facingPages = false, mirrorMargins = false;
    // \htmautsp: the space between two paragraphs is the larger of the one's after and the
    // next one's before, as between HTML paragraphs, not their sum.
    bool htmlSpacing = false;
};

// Lists (lists.cpp)
struct ListLevelDef {
    int format =
        0; // \levelnfc: 0 decimal, 1/2 upper/lower roman, 3/4 upper/lower letter, 23 bullet, 255 none
    int start = 1;  // \levelstartat
    int follow = 0; // \levelfollow: 0 a tab, 1 a space, 2 nothing after the number
    int justify =
        0; // \leveljc, \leveljcn: 0 the number starts at the indent, 1 is centred on it, 2 ends there
    QString text; // \leveltext: its length, then characters; U+0000-U+0008 stand for level numbers
};

struct ListDef {
    int id = 0; // \listid
    QList<ListLevelDef> levels;
};

// One {\*\pn ...}: old-style numbering of the paragraphs that carry it.
struct PnDef {
    int format = 0; // as ListLevelDef::format
    int level = 0;  // \pnlvlN; 10 \pnlvlblt, 11 \pnlvlcont (no number shown)
    int start = 1;  // \pnstart
    QString before; // \pntxtb
    QString after;  // \pntxta
    bool operator==(const PnDef&) const = default;
};

struct ListRun {
    QString text;
    CharState chr;
};

// Makes `to`, an empty frame, hold the paragraphs of `from`, less the empty one a last paragraph
// mark leaves, and gives `resources` the pictures they show (shapes.cpp).
void copyInto(QTextFrame* to, QTextDocument* from, QTextDocument* resources);

// Whether the paragraph before `block` is in the same flow, not the end of a table or frame
// (frames.cpp).
bool precededInFlow(const QTextBlock& block);

// rtf::read with the file's tokens split as `tokens` says.
Letter read(QByteArrayView data, const OpeningFormats& opening, TokenFeed::Mode tokens);

// What the reader keeps of lists (lists.cpp): their definitions, the numbers counted so far, and
// the number read for the next paragraph.
struct ListState {
    QList<ListDef> defs;
    QHash<int, int> overrides;     // \ls number to \listid
    bool definingOverride = false; // the last of \list and \listoverride was \listoverride
    int overrideListId = 0;
    enum class Capture : std::uint8_t { LevelText, PnBefore, PnAfter } capture = Capture::LevelText;
    QHash<int, std::array<int, 10>>
        counters; // per \ls: the last number on each level, and which have begun
    QList<PnDef> pnDefs;
    PnDef lastPn;        // the numbering of the last numbered old-style paragraph
    int pnCounter = 0;   // and its number; 0 none yet
    QList<ListRun> text; // the \listtext or \pntext read for the next paragraph
    bool textSeen = false;
    CharState textAround; // the paragraph's character formatting where its number began
};

// The font table and what is worked out from it for the text's formats and code pages.
struct FontState {
    QHash<int, FontEntry> entries;
    int defaultFont = 0; // \deff
    struct {
        QString name, alternative;
        QStringList list;
    } families;      // Builder::fontFamilies() of the font charFormat() used last
    int version = 0; // changes with the table
    int cachedFont = -2, cachedVersion = -1, cachedDocumentCodePage = -1, cachedCodePage = 0;
    QHash<int, int> codePages; // by font, for cachedVersion and cachedDocumentCodePage
};

// The picture being read, and where the pictures read so far went (pictures.cpp).
struct PictureReading {
    PictureState picture;
    std::size_t depth = 0;            // the group of the \pict being read; 0: none
    std::size_t shppictDepth = 0;     // the \shppict group being read; 0: none
    std::size_t alternativeDepth = 0; // the \nonshppict group whose bitmap may replace a box
    int shown = 0;                    // shown so far; numbers their resource names
    Sink* shppictSink = nullptr;      // where the last \shppict picture went, for its \nonshppict
    int shppictEnd = -1;              // the cursor position right after it
    bool shppictBox = false;          // it was shown as a box
};

class Builder {
public:
    // The document's default font, given the letter's default font (null: none) and its size.
    static QFont documentFont(const FontEntry* given, qreal points = 12);
    static constexpr std::size_t kMaxDepth = 10000;

    // `data` begins with "{\rtf".
    explicit Builder(QByteArrayView data, TokenFeed::Mode tokens = TokenFeed::Mode::Auto);
    ~Builder();

    // Called once the body has its opening paragraphs (see rtf::read).
    void onOpening(OpeningFormats opening) { m_opening = std::move(opening); }
    void run();
    Problems problems() const { return m_problems; }

    // What the documents may cost, in estimated bytes: a fixed allowance and a little per byte of
    // the file. Whatever a file can make many of from a few bytes (paragraphs, format changes,
    // cells, table entries, stories, pictures) draws on it, so that memory grows with the file and
    // never with what it claims. Once it is spent the file is read no further, like a file cut short.
    static constexpr qint64 kFixedBudget = 40 << 20;
    static constexpr qint64 kBudgetPerByte = 2;
    // Estimated costs, measured on Qt's text document with the letter laid out in the window.
    static constexpr qint64 kParagraphCost = 640;
    static constexpr qint64 kFragmentCost = 64; // a run of text in a format unlike the one before
    static constexpr qint64 kBreakCost = 64;    // a line break or tab within a paragraph
    static constexpr qint64 kCellCost = 1024;
    static constexpr qint64 kStoryCost =
        12 * 1024; // a document of its own (header, footer, table scratch)
    static constexpr qint64 kEntryCost = 256;   // a font, style or list entry
    static constexpr qint64 kDrawingCost = 256; // a picture kept as a drawing: its format and name
    // A paragraph longer than any letter's goes on in a new one: laying a paragraph out holds
    // glyphs for all of it at once, some forty bytes a character.
    static constexpr qsizetype kMaxParagraph = 32768;
    static constexpr qsizetype kRunWeight = 64;
    // False, and the reading stops, once `bytes` would overdraw the budget.
    bool spend(qint64 bytes);
    bool spent() const { return m_problems & OverBudget; }
    // Hands the documents over; call once, after run().
    Letter takeLetter();

private:
    // builder.cpp
    GroupState& st() { return m_stack.back(); }
    void openGroup();
    void closeGroup();
    void word(const Token& t, bool starred);
    void symbol(char c);
    void dispatch(const ControlWord& cw, int param);
    void documentWord(Word id, int param);

    // text.cpp
    void textBytes(QByteArrayView bytes);
    void hexByte(std::uint8_t b);
    void flushBytes();
    void emitText(QStringView text);
    void emitChar(char32_t c);
    void unicode(int value);
    void route(QStringView text);
    void appendToSink(Sink& s, QStringView text);
    void markField(Sink& s, int start, FieldKind kind); // fields.cpp
    void flushPending(Sink& s);
    void flushSurrogate();
    bool consumeFallback();
    int codePage();
    void characterWord(Word id, int param);
    const QTextCharFormat& charFormat(const CharState& c);
    // A letter uses a handful of font sizes. Each one more is a font Qt makes at every resolution
    // the letter is laid out in, and past a few dozen its font cache throws fonts out and makes
    // them again run by run (24,000 runs took minutes): later sizes take the nearest one kept.
    static constexpr std::size_t kMaxFontSizes = 24;
    int keptSize(int halfPoints);
    static QStringList fontFamilies(const FontEntry& font);

    // paragraphs.cpp
    void paragraphWord(Word id, int param);
    void tellOpening(const Sink& body);
    void endParagraph(Sink& s, bool pageBreakAfter);
    void finishStory(Sink& s, const ParaState& para);
    void finishParagraph(Sink& s, const ParaState& para);
    const QTextBlockFormat& blockFormat(const ParaState& p);
    ParaState plainParagraph() const;
    CharState cellCharacters() const;
    void contextualSpacing(Sink& s, const ParaState& para);
    void startContent(Sink& s);

    // destinations.cpp
    void beginDestination(Word id);
    void destinationText(QStringView text);
    void fontWord(Word id, int param);
    void colourWord(Word id, int param);
    Sink* newSink(Sink::Story story); // kept in m_sinks
    std::unique_ptr<Sink> makeSink(Sink::Story story);
    static void resetSink(Sink& s); // empty again, its document kept

    // pagesetup.cpp
    // Later \sect words go on in the last section. The pages look each section's headers up in
    // the sections before it, so sections cost printing time in proportion to their number on
    // every page: 150,000 section breaks took 10 s to print with 1024 of them kept.
    static constexpr int kMaxSections = 64;
    // twips: 7 cm, a little under A7's short side. On narrower paper the page layer's margins leave
    // no room to write, and a page holds a few characters: 14 KB of text made 1,119 pages.
    static constexpr int kMinPaper = 3969;
    static constexpr int kMaxPaper = 113386;     // 200 cm; also the largest margin
    static constexpr int kMaxPageNumber = 32767; // a first page number; counting on stays an int
    void sectionWord(Word id, int param);
    PageSetup pageSetup() const;
    PageSetup effectivePage(const PageSetup& section) const;
    std::vector<Section> sections() const;

    // Old-style frames and page breaking (frames.cpp)
    void frameWord(Word id, int param);
    void
    placeFrame(Sink& s); // the paragraph's first content is coming: into its frame or out of one
    void leaveFrame(Sink& s);
    void breakingFormat(QTextBlockFormat& f, const ParaState& p) const;
    // A frame before the paragraph being written, holding `content` (a copy) if given.
    QTextFrame* insertBeforeParagraph(Sink& s, const QTextFrameFormat& format,
                                      QTextDocument* content = nullptr);

    // Shapes (shapes.cpp)
    static constexpr std::size_t kMaxShapes = 8; // nested deeper, a shape's text shows in the flow
    void shapeWord(Word id, int param);
    void shapeText(QStringView text);
    void shapePicture(); // a \shppict in a shape's own words: its picture is the shape's
    void closeShapes(std::size_t depth);
    void placeShape(ShapeState& shape);
    std::unique_ptr<Sink> shapeContent(const Sink& outer); // the document of a shape's text

    // Headers and footers (stories.cpp)
    static constexpr int kMaxStorySections = 64; // sections with stories of their own
    // Explicit page breaks (\page, sections' page breaks, \pagebb); later ones are paragraph
    // ends. Each page costs its header and footer laid out again where they print its number.
    static constexpr int kMaxPageBreaks = 1000;
    int m_pageBreaks = 0;
    bool pageBreak() { return ++m_pageBreaks <= kMaxPageBreaks; }
    void beginStory(Word id);
    void placeStories(QTextDocument& body);

    // Tables (tables.cpp)
    static constexpr int kMaxColumns = 64;
    static constexpr int kMaxTableLevels =
        64; // deeper levels are read as paragraphs of the deepest
    static constexpr int kMaxTableCells = 65536; // per table; longer tables go on as a new table
    static constexpr int kMaxDocumentCells = 1 << 20; // beyond this tables are read as paragraphs
    // Tables, text boxes, frames and headers nested in one another: deeper ones are laid out flat.
    // Qt lays out what a frame holds more than once, so each level costs some 1.7 times the one
    // around it: 16 KB of tables nested 6 deep took 1.2 s to load and print (8.6 s with the
    // sanitizers). Letters nest three or four (a table in a text box in a table of the header);
    // no letter of the corpus nests deeper than three.
    static constexpr int kMaxBoxDepth = 4;
    int boxDepth(const Sink& s) const; // frames around where `s` writes
    void tableWord(Word id, int param);
    void borderWord(Word id, int param); // borders.cpp
    int tableLevel(const ParaState& p, const Sink& s) const;
    void placeParagraph(Sink& s); // the paragraph's first content is coming: into the right cell
    void enterTableLevel(Sink& s, int level);
    void endCell(Sink& s, int level);
    void endRow(Sink& s, int level);
    void closeTableLevel(Sink& s);
    void closeTables(Sink& s)
    {
        while (!s.tables.empty())
            closeTableLevel(s);
    }
    void buildTable(Sink& s, TableLevel& t);
    QTextTableFormat tableFormat(const Sink& s, const TableLevel& t, std::vector<int>& grid,
                                 bool defined, bool rowsPlaced);
    void formatCells(QTextTable& table, const TableLevel& t,
                     const std::vector<std::vector<Placed>>& placed, bool nested);

    // Lists (lists.cpp)
    static constexpr int kMaxLists =
        1024; // list and \pn definitions kept; later ones reuse the last
    void listWord(Word id, int param);
    void listCaptureText(QStringView text);
    void listText(QStringView text);
    void numberParagraph(Sink& s); // the paragraph's first content is coming: its number first
    void beginNumbering(GroupState& g);
    QString generatedNumber(const ParaState& p);
    Sink::AlignedNumber alignedNumber(const ParaState& p, const QList<ListRun>& runs) const;
    QString numberingText(const ParaState& p); // old-style \pn

    // Pictures (pictures.cpp)
    void pictureWord(Word id, int param);
    void pictureData(const Token& t);
    void closePictures(std::size_t depth); // groups from `depth` on have ended
    void showPicture(Sink& s, const CharState& c);

    // Fields (fields.cpp)
    void fieldWord(Word id, int param);
    void fieldInstructionText(QStringView text);
    void instructionDestination(Word id);
    void closeFields(std::size_t depth); // groups from `depth` on have ended

    // Encodings and document structure (text.cpp, destinations.cpp)
    void htmlTagText(QStringView text);
    void htmlTagsEnd();
    void htmlText(QStringView text);
    void nestedDocument();
    void restoreNestedDocument();
    void footnoteAnchor();
    void markFootnote();

    TokenFeed m_tokenizer;
    qint64 m_budget = 0;
    std::vector<GroupState> m_stack;
    std::size_t m_overflow = 0; // groups opened beyond kMaxDepth, not stacked
    Problems m_problems = NoProblem;
    bool m_star = false;      // the last token was \*
    bool m_closed = false;    // the document's group has closed
    CharState m_documentChar; // the character formatting the document's group ended with

    std::vector<std::unique_ptr<Sink>> m_sinks; // [0] is the body
    OpeningFormats m_opening;
    int m_bodyParagraphs = 0; // ended so far, until the opening is told
    codepage::Decoders m_decoders;
    QByteArray m_bytes; // 8-bit text not yet decoded, all in m_bytesCodePage
    int m_bytesCodePage = codepage::kDefault;
    QString m_decoded; // scratch for decoding, reused
    int m_skip = 0;    // fallback characters still to skip after a \u
    char16_t m_highSurrogate = 0;

    int m_documentCodePage = codepage::kDefault;
    int m_defaultTab = 720;       // \deftab, twips
    FontState m_font;             // text.cpp, destinations.cpp
    QList<QColor> m_colours;      // invalid colour: "auto"
    std::vector<int> m_fontSizes; // half points, sorted: the sizes the letter's text has (keptSize)
    int m_red = -1, m_green = -1, m_blue = -1;
    QHash<int, StyleEntry> m_styles;
    int m_footnotes = 0;
    QString m_title, m_author;

    // The formats of the last few character states: a letter's runs mostly take turns between a
    // handful of them (body text, bold, a field), and making a format costs far more than finding
    // it. Cleared when a table the formats are made from changes.
    struct CharFormats {
        static constexpr int kSize = 8;
        std::array<CharState, kSize> states;
        std::array<QTextCharFormat, kSize> formats;
        int used = 0;
        int next = 0; // the slot the next new format takes
        void clear() { used = next = 0; }
    } m_charFormats;
    ParaState m_lastPara;
    QTextBlockFormat m_lastBlockFormat;
    bool m_lastParaValid = false;

    enum class SectionBreak : std::uint8_t { Page, None };
    SectionBreak m_sectionBreak = SectionBreak::Page;
    int m_section = 0;
    PageState m_pages; // pagesetup.cpp

    // Shapes, frames, stories (shapes.cpp, frames.cpp, stories.cpp)
    ObjectState m_objects;

    // Pictures (pictures.cpp)
    PictureReading m_pict;

    // Fields (fields.cpp)
    std::vector<FieldState> m_fields;

    // Tables (tables.cpp)
    int m_tableCells = 0; // cells built so far, against kMaxDocumentCells

    // Lists (lists.cpp)
    ListState m_list;

    // Encodings and document structure (text.cpp, destinations.cpp)
    bool m_fromHtml = false;   // \fromhtml: the file is HTML wrapped in RTF
    QString m_htmlTag;         // tag text not yet complete (an attribute may run on as plain text)
    bool m_htmlInTag = false;  // a tag is open across \htmltag groups: plain text is part of it
    QString m_htmlHiddenUntil; // inside <head>, <style>, <script> or <title>: the closing tag
    bool m_junk = false;       // binary junk after the document's end: nothing more is read
    std::size_t m_overflowSkip =
        0; // the overflow group (by its count) being skipped as a destination
    Sink* m_markSink =
        nullptr; // where the last \chftn mark ended, so a footnote gets no second one
    int m_markEnd = -1;
    struct SavedDocument { // the tables of the document around a nested {\rtf1 ...}
        std::size_t depth;
        QHash<int, FontEntry> fonts;
        QList<QColor> colours;
        QHash<int, StyleEntry> styles;
        int defaultFont;
        int documentCodePage;
    };
    std::vector<SavedDocument> m_savedDocuments;
};

} // namespace rtf
