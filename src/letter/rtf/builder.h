#pragma once

// Builds the letter's documents from tokens.
//
// One class, split by what it builds:
//   builder.cpp       the token loop, the group stack, dispatch by control-word area
//   text.cpp          character runs, code pages, \u and its fallback, character formatting
//   paragraphs.cpp    paragraph formatting and breaks
//   destinations.cpp  font, colour and style tables, \info, headers/footers, skipped groups
//   pagesetup.cpp     sections and the page
//   plaintables.cpp   tables as tab-separated lines, until tables are built as such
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
    bool operator==(const ParaState &) const = default;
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
    int cellGap = 0;             // cells ended since the last text (plaintables.cpp)
};

// Copied on '{', restored on '}'.
struct GroupState {
    CharState chr;
    ParaState para;
    Dest dest = Dest::Text; // set by destination words; only the group's end restores it
    Sink *sink = nullptr;   // set by header and footer words
    int uc = 1;             // \uc: fallback characters after each \u
    int defining = -1;      // the font (in \fonttbl) or style (in \stylesheet) being defined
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

class Builder
{
public:
    static constexpr std::size_t kMaxDepth = 10000;

    // `data` begins with "{\rtf".
    explicit Builder(QByteArrayView data);
    ~Builder();

    void run();
    Problems problems() const { return m_problems; }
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

    // plaintables.cpp
    void tableWord(Word id, int param);

    Tokenizer m_tokenizer;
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
};

} // namespace rtf
