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
//   fields.cpp        fields by their result; HYPERLINK results as anchors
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
#include <QHash>
#include <QList>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextOption>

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
    HtmlTag,          // \htmltag of encapsulated HTML: tags read for the breaks they make (destinations.cpp)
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
    bool operator==(const CharState &) const = default;
};

// Reset by \pard.
struct ParaState {
    Align align = Align::Left;
    int left = 0; // twips, like all of these
    int right = 0;
    int first = 0;
    int before = 0;
    int after = 0;
    int lineSpacing = 0; // \sl: 0 single, > 0 at least, < 0 exactly; with lineMultiple, 240ths of a line
    bool lineMultiple = false;
    bool pageBreakBefore = false;
    QTextOption::TabType nextTab = QTextOption::LeftTab; // the kind the next \tx gets
    QList<QTextOption::Tab> tabs; // shared, so copying the state on '{' costs no allocation
    bool inTable = false; // \intbl
    int nesting = 0;      // \itap: the table level; 0 with \intbl means 1 (tables.cpp)
    int list = 0;         // \ls: the list override; 0 none (lists.cpp)
    int listLevel = 0;    // \ilvl
    int numbering = 0;    // old-style \pn: 1 + index into Builder::m_pnDefs; 0 none
    bool operator==(const ParaState &) const = default;
};

// Tables (tables.cpp)
//
// A row's cells come before the row's definition is final (nested rows define theirs at the
// end, in \nesttableprops), so each open table collects its cells in a scratch document and is
// built as a QTextTable when it ends, with every row's cell edges known.

// One cell as \trowd ... \cellx defines it; its words come before its \cellx.
struct CellDef {
    int right = 0;           // \cellx: the right edge, twips from the left margin
    int background = -1;     // \clcbpat: colour table index; -1 none
    int pattern = -1;        // \clcfpat
    int shading = 0;         // \clshdng: hundredths of a percent of `pattern` over `background`
    std::uint8_t borders = 0; // sides with a border: 1 top, 2 left, 4 bottom, 8 right
    std::uint8_t merge = 0;   // 1 \clmgf, 2 \clmrg, 4 \clvmgf, 8 \clvmrg
    std::uint8_t valign = 0;  // 0 top, 1 centre, 2 bottom
    bool operator==(const CellDef &) const = default;
};

// Reset by \trowd; groups restore it, so a nested row's \nesttableprops leave the outer row's alone.
struct RowDef {
    QList<CellDef> cells; // at most Builder::kMaxColumns; shared, so copying on '{' is cheap
    CellDef next;         // the cell whose words have come but not yet its \cellx
    int left = 0;         // \trleft
    int gap = 0;          // \trgaph: half the space between cells' text
    Align align = Align::Left;
    bool borders = false; // \trbrdr* with a visible style
    int borderSide = -1;  // which side the next \brdr* words describe: 0-3 a cell's, 4 the row's
};

struct TableRow {
    RowDef def;
    QList<std::pair<int, int>> cells; // [start, end) of each cell's content in the scratch document
};

struct TableLevel {
    std::unique_ptr<QTextDocument> scratch;
    QList<TableRow> rows;
    TableRow row;       // being read
    int cellStart = 0;  // where the current cell's content begins
    int widest = 0;     // most cells in a row so far
    // The paragraph being written where the table goes, put back when the table ends.
    QTextCursor outer;
    ParaState outerBlockState;
    bool outerBlockFormatted = false, outerHasContent = false, outerBreakBefore = false, outerDirty = false;
};

// One document being written: the body, or one header or footer.
struct Sink {
    enum class Story : std::uint8_t { Body, Header, Footer };
    std::unique_ptr<QTextDocument> doc;
    QTextCursor cursor;
    Story story = Story::Body;
    int rank = 0; // which header/footer wins when there are several: lower wins
    QString pending; // text not yet inserted, all in `pendingChar`'s format
    CharState pendingChar;
    ParaState blockState; // the paragraph format the current block was created with
    bool blockFormatted = false; // the current block has extra format (breaks) beyond blockState
    bool hasContent = false;     // the current paragraph has text
    bool breakBefore = false;    // the current paragraph starts a new page
    bool sectionPending = false; // a \sect came; its break applies once the next section has text
    bool dirty = false;          // written to since the story was last finished
    qsizetype paragraphLength = 0; // characters put into the current paragraph
    std::vector<std::unique_ptr<TableLevel>> tables; // open tables, outermost first (tables.cpp)
};

// Copied on '{', restored on '}'.
struct GroupState {
    CharState chr;
    ParaState para;
    Dest dest = Dest::Text; // set by destination words; only the group's end restores it
    Sink *sink = nullptr;   // set by header and footer words
    int uc = 1;             // \uc: fallback characters after each \u
    int defining = -1;      // the font (in \fonttbl) or style (in \stylesheet) being defined
    bool htmlRtf = false;   // encapsulated HTML: inside \htmlrtf, the RTF-only rendering (destinations.cpp)
    RowDef row;             // the table row being defined (tables.cpp)
};

struct FontEntry {
    QString name;
    int charset = 1;
    int codePage = 0; // \cpg, overrides the charset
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
    int width = 0;  // \picw, \pich: pixels; for metafiles 0.01 mm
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
    Sink *resultSink = nullptr; // where a link's result began
    int resultStart = 0;
};

// Lists (lists.cpp)
struct ListLevelDef {
    int format = 0;  // \levelnfc: 0 decimal, 1/2 upper/lower roman, 3/4 upper/lower letter, 23 bullet, 255 none
    int start = 1;   // \levelstartat
    int follow = 0;  // \levelfollow: 0 a tab, 1 a space, 2 nothing after the number
    QString text;    // \leveltext: its length, then characters; U+0000-U+0008 stand for level numbers
};

struct ListDef {
    int id = 0; // \listid
    QList<ListLevelDef> levels;
};

// One {\*\pn ...}: old-style numbering of the paragraphs that carry it.
struct PnDef {
    int format = 0;     // as ListLevelDef::format
    int level = 0;      // \pnlvlN; 10 \pnlvlblt, 11 \pnlvlcont (no number shown)
    int start = 1;      // \pnstart
    QString before;     // \pntxtb
    QString after;      // \pntxta
    bool operator==(const PnDef &) const = default;
};

struct ListRun {
    QString text;
    CharState chr;
};

class Builder
{
public:
    static constexpr std::size_t kMaxDepth = 10000;

    // `data` begins with "{\rtf".
    explicit Builder(QByteArrayView data);
    ~Builder();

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
    static constexpr qint64 kFragmentCost = 64;   // a run of text in a format unlike the one before
    static constexpr qint64 kBreakCost = 64;      // a line break or tab within a paragraph
    static constexpr qint64 kCellCost = 1024;
    static constexpr qint64 kStoryCost = 12 * 1024; // a document of its own (header, footer, table scratch)
    static constexpr qint64 kEntryCost = 256;     // a font, style or list entry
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
    GroupState &st() { return m_stack.back(); }
    void openGroup();
    void closeGroup();
    void word(const Token &t, bool starred);
    void symbol(char c);
    void dispatch(const ControlWord &cw, int param);
    void documentWord(Word id, int param);

    // text.cpp
    void textBytes(QByteArrayView bytes);
    void hexByte(std::uint8_t b);
    void flushBytes();
    void emitText(QStringView text);
    void emitChar(char32_t c);
    void unicode(int value);
    void route(QStringView text);
    void appendToSink(Sink &s, QStringView text);
    void flushPending(Sink &s);
    void flushSurrogate();
    bool consumeFallback();
    int codePage();
    void characterWord(Word id, int param);
    const QTextCharFormat &charFormat(const CharState &c);

    // paragraphs.cpp
    void paragraphWord(Word id, int param);
    void endParagraph(Sink &s, bool pageBreakAfter);
    void finishStory(Sink &s, const ParaState &para);
    void finishParagraph(Sink &s, const ParaState &para);
    const QTextBlockFormat &blockFormat(const ParaState &p);
    void startContent(Sink &s);

    // destinations.cpp
    void beginDestination(Word id);
    void destinationText(QStringView text);
    void fontWord(Word id, int param);
    void colourWord(Word id, int param);
    Sink *newSink(Sink::Story story, int rank);

    // pagesetup.cpp
    void sectionWord(Word id, int param);
    PageSetup pageSetup() const;

    // Tables (tables.cpp)
    static constexpr int kMaxColumns = 64;
    static constexpr int kMaxTableLevels = 64;     // deeper levels are read as paragraphs of the deepest
    static constexpr int kMaxTableCells = 65536;   // per table; longer tables go on as a new table
    static constexpr int kMaxDocumentCells = 1 << 20; // beyond this tables are read as paragraphs
    void tableWord(Word id, int param);
    int tableLevel(const ParaState &p, const Sink &s) const;
    void placeParagraph(Sink &s); // the paragraph's first content is coming: into the right cell
    void enterTableLevel(Sink &s, int level);
    void endCell(Sink &s, int level);
    void endRow(Sink &s, int level);
    void closeTableLevel(Sink &s);
    void closeTables(Sink &s) { while (!s.tables.empty()) closeTableLevel(s); }
    void buildTable(Sink &s, TableLevel &t);

    // Lists (lists.cpp)
    static constexpr int kMaxLists = 1024; // list and \pn definitions kept; later ones reuse the last
    void listWord(Word id, int param);
    void listCaptureText(QStringView text);
    void listText(QStringView text);
    void numberParagraph(Sink &s); // the paragraph's first content is coming: its number first
    QString generatedNumber(const ParaState &p);
    QString numberingText(const ParaState &p); // old-style \pn

    // Pictures (pictures.cpp)
    void pictureWord(Word id, int param);
    void pictureData(const Token &t);
    void closePictures(std::size_t depth); // groups from `depth` on have ended
    void showPicture(Sink &s, const CharState &c);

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

    Tokenizer m_tokenizer;
    qint64 m_budget = 0;
    std::vector<GroupState> m_stack;
    std::size_t m_overflow = 0; // groups opened beyond kMaxDepth, not stacked
    Problems m_problems = NoProblem;
    bool m_star = false;   // the last token was \*
    bool m_closed = false; // the document's group has closed

    std::vector<std::unique_ptr<Sink>> m_sinks; // [0] is the body
    codepage::Decoders m_decoders;
    QByteArray m_bytes; // 8-bit text not yet decoded, all in m_bytesCodePage
    int m_bytesCodePage = codepage::kDefault;
    QString m_decoded; // scratch for decoding, reused
    int m_skip = 0;    // fallback characters still to skip after a \u
    char16_t m_highSurrogate = 0;

    int m_documentCodePage = codepage::kDefault;
    int m_defaultFont = 0;
    QHash<int, FontEntry> m_fonts;
    int m_fontsVersion = 0;
    int m_cachedFont = -2, m_cachedFontsVersion = -1, m_cachedDocumentCodePage = -1, m_cachedCodePage = 0;
    QList<QColor> m_colours; // invalid colour: "auto"
    int m_red = -1, m_green = -1, m_blue = -1;
    QHash<int, StyleEntry> m_styles;
    int m_footnotes = 0;
    QString m_title, m_author;

    CharState m_lastChar;
    QTextCharFormat m_lastCharFormat;
    bool m_lastCharValid = false;
    ParaState m_lastPara;
    QTextBlockFormat m_lastBlockFormat;
    bool m_lastParaValid = false;

    enum class SectionBreak : std::uint8_t { Page, None };
    SectionBreak m_sectionBreak = SectionBreak::Page;
    int m_section = 0;
    PageSetup m_documentPage, m_firstSectionPage;

    // Pictures (pictures.cpp)
    PictureState m_picture;
    std::size_t m_pictureDepth = 0;  // the group of the \pict being read; 0: none
    std::size_t m_shppictDepth = 0;  // the \shppict group being read; 0: none
    std::size_t m_alternativeDepth = 0; // the \nonshppict group whose bitmap may replace a box
    int m_pictures = 0;              // shown so far; numbers their resource names
    Sink *m_shppictSink = nullptr;   // where the last \shppict picture went, for its \nonshppict
    int m_shppictEnd = -1;           // the cursor position right after it
    bool m_shppictBox = false;       // it was shown as a box

    // Fields (fields.cpp)
    std::vector<FieldState> m_fields;

    // Tables (tables.cpp)
    int m_tableCells = 0; // cells built so far, against kMaxDocumentCells

    // Lists (lists.cpp)
    QList<ListDef> m_lists;
    QHash<int, int> m_listOverrides; // \ls number to \listid
    bool m_definingOverride = false; // the last of \list and \listoverride was \listoverride
    int m_overrideListId = 0;
    enum class Capture : std::uint8_t { LevelText, PnBefore, PnAfter } m_capture = Capture::LevelText;
    QHash<int, std::array<int, 10>> m_listCounters; // per \ls: the last number on each level, and which have begun
    QList<PnDef> m_pnDefs;
    PnDef m_lastPn;      // the numbering of the last numbered old-style paragraph
    int m_pnCounter = 0; // and its number; 0 none yet
    QList<ListRun> m_listText; // the \listtext or \pntext read for the next paragraph
    bool m_listTextSeen = false;

    // Encodings and document structure (text.cpp, destinations.cpp)
    bool m_fromHtml = false;   // \fromhtml: the file is HTML wrapped in RTF
    QString m_htmlTag;         // tag text not yet complete (an attribute may run on as plain text)
    bool m_htmlInTag = false;  // a tag is open across \htmltag groups: plain text is part of it
    QString m_htmlHiddenUntil; // inside <head>, <style>, <script> or <title>: the closing tag
    bool m_junk = false;       // binary junk after the document's end: nothing more is read
    std::size_t m_overflowSkip = 0; // the overflow group (by its count) being skipped as a destination
    Sink *m_markSink = nullptr; // where the last \chftn mark ended, so a footnote gets no second one
    int m_markEnd = -1;
    struct SavedDocument {     // the tables of the document around a nested {\rtf1 ...}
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
