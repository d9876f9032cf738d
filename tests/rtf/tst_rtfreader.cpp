/*
 * Feeds small RTF inputs to the reader and compares the letter that comes back with written
 * expectations: its outcome, text, formats, sections, page and document properties. Most checks
 * are table driven: a _data method fills rows of input and expected values, and the method of the
 * same name fetches one row, reads it and compares. Inputs for format checks mark the run or
 * paragraph of interest with a capital X, which the helpers look up in the finished document. The
 * rest compare two ways of feeding tokens, follow the callback for opening formats, and strain the
 * reader with deep nesting, files cut at every byte and a directory of real files.
 */
#include "builder.h"
#include "documenttext.h"
#include "rtfreader.h"
#include "tokenizer.h"
#include "skips.h"

#include <QDirIterator>
#include <QFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QtTest>

using namespace Qt::StringLiterals;

// Lets the enum travel in a QVariant, which the test table needs to hold it as a column and QFETCH
// to take it out again.
Q_DECLARE_METATYPE(rtf::Outcome)

namespace {

// Reads with the default arguments, so with no callback for the opening's formats and no token
// mode chosen; tests of those call rtf::read themselves.
rtf::Letter readRtf(const QByteArray& rtf)
{
    return rtf::read(rtf);
}

// The semicolon right after \colortbl closes an empty entry 0, the automatic colour. So \cf1 is
// red and \cf2 blue, and an index such as \cf9 lies beyond the table.
const QByteArray kColours = R"({\colortbl;\red255\green0\blue0;\red0\green0\blue255;})";
// Each font tests another way of writing an entry: f0 is plain, f1 has spaces in its name and a
// \fprq2 before the charset, and f2 names an alternative in a nested group before the semicolon
// that ends the entry.
const QByteArray kFonts =
    R"({\fonttbl{\f0\fswiss\fcharset0 Arial;}{\f1\froman\fprq2\fcharset0 Times New Roman;})"
    R"({\f2\fnil MS Sans Serif{\*\falt Helv};}})";

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data is no test
// of its own: it runs before its namesake, which is then called once for each row.
class TestRtfReader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void text_data();
    void text();
    void outcome_data();
    void outcome();
    void characterFormat_data();
    void characterFormat();
    void paragraphFormat_data();
    void paragraphFormat();
    void sectionWordsBeforeTheFirstSectd();
    void listNumberFormat_data();
    void listNumberFormat();
    void tabStops();
    void wordsLongerThanTheFormatAllowsHaveNoName();
    void pageSetup_data();
    void pageSetup();
    void headerAndFooter_data();
    void headerAndFooter();
    void documentInfo();
    void positionsCountCharactersAndBreaks();
    void overlongParagraphsGoOnInNewOnes_data();
    void overlongParagraphsGoOnInNewOnes();
    void tokensSplitAheadReadAlike_data();
    void tokensSplitAheadReadAlike();
    void openingFormatsAreToldWhileReading_data();
    void openingFormatsAreToldWhileReading();
    void deepNesting_data();
    void deepNesting();
    void everyPrefixReads();
    void corpus();
};

void TestRtfReader::text_data()
{
    // Values are streamed into a row in the order of the columns, and their types must match
    // exactly, both here and in QFETCH.
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("expected");

    // Structure and breaks
    QTest::newRow("plain text") << QByteArray(R"({\rtf1 Hello})") << u"Hello"_s;
    QTest::newRow("par starts a paragraph") << QByteArray(R"({\rtf1 a\par b})") << u"a\nb"_s;
    QTest::newRow("trailing par leaves an empty last paragraph")
        << QByteArray(R"({\rtf1 a\par})") << u"a\n"_s;
    // \line gives U+2028, the line separator, which stays inside the block, whereas \par starts a
    // new one.
    QTest::newRow("line breaks inside the paragraph")
        << QByteArray(R"({\rtf1 a\line b})") << u"a\u2028b"_s;
    QTest::newRow("tab") << QByteArray(R"({\rtf1 a\tab b})") << u"a\tb"_s;
    // This needs an ordinary literal, as a raw one would keep \r and \n as letters. The backslash
    // takes the CR and LF together as one break, not as two.
    QTest::newRow("backslash before a line end is par")
        << QByteArray("{\\rtf1 a\\\r\nb}") << u"a\nb"_s;
    QTest::newRow("line ends in the file mean nothing")
        << QByteArray("{\\rtf1 a\r\nb\nc}") << u"abc"_s;
    // Unlike bare line ends, the escaped ones count, and each for itself: \'0d\'0a gives two
    // breaks, so an empty paragraph stands between bar and baz.
    QTest::newRow("hex line ends are paragraph breaks")
        << QByteArray(R"({\rtf1 foo\'0dbar\'0d\'0abaz})") << u"foo\nbar\n\nbaz"_s;
    QTest::newRow("page ends the paragraph") << QByteArray(R"({\rtf1 a\page b})") << u"a\nb"_s;
    // The \par has already ended the paragraph, so \sect must not end another: the result has one
    // break, not two.
    QTest::newRow("sect after par adds no paragraph")
        << QByteArray(R"({\rtf1 a\par\sect b})") << u"a\nb"_s;
    // A table has a paragraph before it, even at the start; tst_rtftables looks at the cells.
    QTest::newRow("table cells are paragraphs of their own")
        << QByteArray(R"({\rtf1\trowd\cellx1000\cellx2000\pard\intbl A\cell B\cell\row\pard C})")
        << u"\nA\nB\nC"_s;
    // White space before the first brace is skipped, though other bytes there, such as letters or
    // a byte order mark, make the input no RTF at all (see outcome_data).
    QTest::newRow("leading whitespace before the group")
        << QByteArray("  \r\n{\\rtf1 x}") << u"x"_s;

    // Escapes and special characters
    QTest::newRow("escaped braces and backslash") << QByteArray(R"({\rtf1 \{\}\\})") << u"{}\\"_s;
    QTest::newRow("special character words")
        << QByteArray(
               R"({\rtf1 \emdash\endash\bullet\lquote\rquote\ldblquote\rdblquote\emspace\enspace\qmspace)"
               R"(\zwj\zwnj\ltrmark\rtlmark})")
        << u"—–•‘’“”\u2003\u2002\u2005\u200D\u200C\u200E\u200F"_s;
    QTest::newRow("no-break space, soft and non-breaking hyphen")
        << QByteArray(R"({\rtf1 a\~b\-c\_d})") << u"a\u00A0b\u00ADc\u2011d"_s;

    // Code pages
    QTest::newRow("hex in 1252") << QByteArray(R"({\rtf1\ansi\ansicpg1252 \'e4})") << u"ä"_s;
    // Byte 0x80 tells Windows-1252 from Latin-1: the first has the euro sign there, the second a
    // control character.
    QTest::newRow("1252 when nothing is said") << QByteArray(R"({\rtf1 \'80})") << u"€"_s;
    QTest::newRow("ansicpg0 means the default")
        << QByteArray(R"({\rtf1\ansi\ansicpg0 \'e4})") << u"ä"_s;
    QTest::newRow("ansicpg1251") << QByteArray(R"({\rtf1\ansi\ansicpg1251 \'c0\'e1})") << u"Аб"_s;
    QTest::newRow("mac is Mac Roman") << QByteArray(R"({\rtf1\mac \'8a})") << u"ä"_s;
    QTest::newRow("pc is 437") << QByteArray(R"({\rtf1\pc \'9b})") << u"¢"_s;
    // The same byte 0x9B as in the row for \pc gives another letter here, so the two DOS code
    // pages cannot be swapped unnoticed.
    QTest::newRow("pca is 850") << QByteArray(R"({\rtf1\pca \'9b})") << u"ø"_s;
    // The byte is in the file as it is, without an escape. The literal may go on with a brace
    // because that is no hexadecimal digit; a letter from a to f there would become part of \xe9.
    QTest::newRow("raw 8-bit bytes in the code page")
        << QByteArray("{\\rtf1\\ansi caf\xe9}") << u"café"_s;
    // Byte 0xB9 is ą in the Central European code page of charset 238 but a superscript one in
    // 1252, so the result shows which of the two was used.
    QTest::newRow("font charset wins over ansicpg")
        << QByteArray(R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0\fcharset238 Arial CE;}}\f0 \'b9})")
        << u"ą"_s;
    QTest::newRow("charset 0 is Latin whatever ansicpg says")
        << QByteArray(R"({\rtf1\ansi\ansicpg950{\fonttbl\f0\fnil\fcharset0 Lucida;}\f0 \'a9 2024})")
        << u"© 2024"_s;
    // \deff1 comes before the font table, so its charset can be known only once the table has been
    // read. The text never names a font itself.
    QTest::newRow("deff font's charset applies")
        << QByteArray(R"({\rtf1\ansi\deff1{\fonttbl{\f0 Arial;}{\f1\fcharset204 Arial Cyr;}}\'c0})")
        << u"А"_s;
    // One byte, two letters: 0xC0 is the Cyrillic А inside the group with font 1, and À after it,
    // where the closing brace has brought the default code page back.
    QTest::newRow("charset ends with the font's group")
        << QByteArray(R"({\rtf1{\fonttbl{\f0 A;}{\f1\fcharset204 B;}}{\f1 \'c0}\'c0})") << u"АÀ"_s;
    // Two escapes make one character: 0x82 0xA0 is あ and 0x93 0xFA is 日. Decoding each escape
    // alone would give neither.
    QTest::newRow("Japanese pair in a charset 128 font")
        << QByteArray(R"({\rtf1{\fonttbl{\f0\fcharset128 MS Mincho;}}\f0 \'82\'a0\'93\'fa})")
        << u"あ日"_s;
    QTest::newRow("Simplified Chinese in a charset 134 font")
        << QByteArray(R"({\rtf1{\fonttbl{\f0\fcharset134 SimSun;}}\f0 \'d6\'d0})") << u"中"_s;
    QTest::newRow("Traditional Chinese in a charset 136 font")
        << QByteArray(R"({\rtf1{\fonttbl{\f0\fcharset136 MingLiU;}}\f0 \'a4\'a4})") << u"中"_s;
    QTest::newRow("Korean in a charset 129 font")
        << QByteArray(R"({\rtf1{\fonttbl{\f0\fcharset129 Batang;}}\f0 \'c7\'d1})") << u"한"_s;
    // The trail bytes are 0x5C, a backslash, and 0x7B, an opening brace. Splitting into tokens
    // must therefore know the font's code page, or the text would turn into a control word and a
    // group that never closes.
    QTest::newRow("raw Shift-JIS whose trail byte is a backslash")
        << QByteArray("{\\rtf1{\\fonttbl{\\f0\\fcharset128 MS Gothic;}}\\f0 \x83\x5c\x83\x7b}")
        << u"ソボ"_s;
    // The group ends before the second half of the pair arrives. The half read so far becomes
    // U+FFFD, and it must not take the x after the brace as its trail byte.
    QTest::newRow("lone lead byte")
        << QByteArray(R"({\rtf1{\fonttbl{\f0\fcharset128 G;}}\f0 \'82}x)") << u"\uFFFDx"_s;
    // Charset 2 has no code page to decode with; the byte is added to U+F000, so 0xB7 becomes
    // U+F0B7.
    QTest::newRow("symbol font to private use")
        << QByteArray(R"({\rtf1{\fonttbl{\f0\fcharset2 MT Extra;}}\f0 \'b7})") << u"\uF0B7"_s;

    // \u and its fallback
    QTest::newRow("u with fallback") << QByteArray(R"({\rtf1 \u8364?})") << u"€"_s;
    // The parameter is a signed 16-bit number, so a negative one has 65536 added: -3913 + 65536 =
    // 61623, which is 0xF0B7.
    QTest::newRow("negative u") << QByteArray(R"({\rtf1 \u-3913?})") << u"\uF0B7"_s;
    QTest::newRow("uc0 skips nothing") << QByteArray(R"({\rtf1\uc0\u8364 x})") << u"€x"_s;
    // A hex escape counts as one fallback character: \'e8 is the first and the letter a the
    // second, so the text goes on at the space before b.
    QTest::newRow("uc2 skips a hex and a letter")
        << QByteArray(R"({\rtf1{\uc2\u228\'e8a b}})") << u"ä b"_s;
    // The 2 is gone with its group and the default of one is back: the question mark is skipped
    // and the y is kept.
    QTest::newRow("uc ends with its group") << QByteArray(R"({\rtf1{\uc2 x}\u8364?y})") << u"x€y"_s;
    // \'3? is not a valid hex escape but still counts as the one fallback character. Were it not
    // counted, the x after it would be lost.
    QTest::newRow("fallback may be a bad hex") << QByteArray(R"({\rtf1 x\u345\'3?x})") << u"xřx"_s;
    // \'7d is an escaped closing brace. It is skipped as the fallback and must not end the group.
    QTest::newRow("fallback may look like a brace") << QByteArray(R"({\rtf1 \u381\'7d})") << u"Ž"_s;
    // The halves are -10179 + 65536 = 0xD83D and -8704 + 65536 = 0xDE00. They must join to one
    // character although the first one's fallback stands between them.
    QTest::newRow("surrogate pair")
        << QByteArray(R"({\rtf1 \u-10179?\u-8704?})") << u"\U0001F600"_s;
    // The high half has to be held back until the next character shows whether a low one follows.
    // An x does not fit, so U+FFFD stands for the half and the x is kept.
    QTest::newRow("lone high surrogate") << QByteArray(R"({\rtf1 \u-10179?x})") << u"\uFFFDx"_s;
    QTest::newRow("lone low surrogate") << QByteArray(R"({\rtf1 \u-8704?x})") << u"\uFFFDx"_s;

    // What must not reach the body
    QTest::newRow("hidden text") << QByteArray(R"({\rtf1 a{\v hidden}b})") << u"ab"_s;
    QTest::newRow("unknown starred group")
        << QByteArray(R"({\rtf1 a{\*\unknownthing text {inner}}b})") << u"ab"_s;
    QTest::newRow("unknown word") << QByteArray(R"({\rtf1 a\foobar b})") << u"ab"_s;
    // The names in these tables are text to a tokenizer, so the reader must send them elsewhere
    // than to the body; only the x may remain.
    QTest::newRow("font, colour and style tables")
        << QByteArray(R"({\rtf1)" + kFonts + kColours +
                      R"({\stylesheet{\s0 Normal;}{\*\cs1 Strong;}}x})")
        << u"x"_s;
    QTest::newRow("info")
        << QByteArray(R"({\rtf1{\info{\title T}{\author A}{\operator O}{\creatim\yr2024}}x})")
        << u"x"_s;
    // The body gets the number 1, though the file writes none, and the text goes on behind the
    // note with its tab. Neither the note's text nor its nested group may show.
    QTest::newRow("footnote: only its number")
        << QByteArray(R"({\rtf1 a{\footnote\pard b{c}}\tab d})") << u"a1\td"_s;
    QTest::newRow("annotation") << QByteArray(R"({\rtf1 a{\*\atnid X}{\*\annotation note}b})")
                                << u"ab"_s;
    QTest::newRow("list defined outside the list table")
        << QByteArray(
               R"({\rtf1 a{\list\listtemplateid1{\listlevel\levelnfc0{\leveltext \'02\'00.;})"
               R"({\levelnumbers \'01;}}{\listname L1;}{\liststylename S;}\listid7}b})")
        << u"ab"_s;
    // A picture is one character, even one that cannot be decoded (tst_rtfpictures has the rest)
    QTest::newRow("picture") << QByteArray(R"({\rtf1 a{\pict\pngblip 89504e47}b})")
                             << u"a\uFFFCb"_s;
    // The space after \bin5 ends the word; the five bytes after it are a closing brace, an opening
    // brace, a backslash, a b and a space. The next brace is the one that closes the picture, so
    // only the last b is body text.
    QTest::newRow("bin data that looks like RTF")
        << QByteArray(R"({\rtf1 a{\pict\bin5 }{\b }b})") << u"a\uFFFCb"_s;
    QTest::newRow("field shows its result")
        << QByteArray(R"({\rtf1 {\field{\*\fldinst HYPERLINK "http://x"}{\fldrslt link}}})")
        << u"link"_s;
    // A SYMBOL field names one character; it shows where the writer stored no result.
    QTest::newRow("symbol without a result: a Wingdings glyph as its character")
        << QByteArray(
               R"({\rtf1 ({\field{\*\fldinst SYMBOL 74 \\f "Wingdings" \\s 12}{\fldrslt }})})")
        << u"(\u263A)"_s;
    // The doubled backslash is also doubled in the file, where it is an escaped one, so the
    // field's code holds a single backslash before its f. There is no \fldrslt group at all here,
    // so the character has to appear when the field ends.
    QTest::newRow("symbol without a result group: a Symbol font glyph")
        << QByteArray(R"({\rtf1 a{\field{\*\fldinst SYMBOL 183 \\f Symbol}}b})") << u"a\u2022b"_s;
    QTest::newRow("symbol in a text font: hexadecimal, Windows-1252, Unicode")
        << QByteArray(R"({\rtf1 {\field{\*\fldinst SYMBOL 0x41}{\fldrslt }})"
                      R"({\field{\*\fldinst SYMBOL 128 \\f Arial}{\fldrslt }})"
                      R"({\field{\*\fldinst SYMBOL 8364 \\u}{\fldrslt }}})")
        << u"A\u20AC\u20AC"_s;
    // Character 65 would be an A. The stored B shows that a result that isn't empty is preferred
    // to the field's code.
    QTest::newRow("symbol with a stored result shows that result")
        << QByteArray(R"({\rtf1 {\field{\*\fldinst SYMBOL 65}{\fldrslt B}}})") << u"B"_s;
    QTest::newRow("symbol of no character shows nothing")
        << QByteArray(
               R"({\rtf1 a{\field{\*\fldinst SYMBOL 0}{\fldrslt }}{\field{\*\fldinst SYMBOL x}}b})")
        << u"ab"_s;
    QTest::newRow("object shows only its result")
        << QByteArray(
               R"({\rtf1 {\object\objemb{\*\objclass Paint}{\*\objdata 0102}{\result shown}}})")
        << u"shown"_s;
    // Both groups hold the same text in two encodings, so exactly one may be read; showing both
    // would double it.
    QTest::newRow("upr reads its unicode version")
        << QByteArray(R"({\rtf1 {\upr{ansi}{\*\ud{uni}}}})") << u"uni"_s;

    // Caps on what the file claims
    QTest::newRow("overlong parameter")
        << QByteArray(R"({\rtf1 \fs99999999999999999999 x\u99999999999?y})") << u"x\uFFFDy"_s;
    // The word has 42 letters. It is consumed to its end and dropped, so no leftover letters reach
    // the text.
    QTest::newRow("overlong word")
        << QByteArray(R"({\rtf1 \abcdefghijklmnopqrstuvwxyzabcdefghijklmnop x})") << u"x"_s;
}

// Compares only the text. The outcome is left to other tests, so a row here may also hold input
// that is not well formed.
void TestRtfReader::text()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, expected);
    const rtf::Letter letter = readRtf(rtf);
    QCOMPARE(textOf(letter.body.get()), expected);
}

// Fixes the border between the outcomes: input that doesn't begin as RTF is NotRtf, input that
// does but ends too early or too late is Damaged, and that keeps the text read so far.
void TestRtfReader::outcome_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<rtf::Outcome>("expected");
    QTest::addColumn<QString>("text");

    QTest::newRow("plain text is not RTF")
        << QByteArray("Hello {\\rtf1 x}") << rtf::Outcome::NotRtf << QString();
    QTest::newRow("empty input is not RTF") << QByteArray() << rtf::Outcome::NotRtf << QString();
    QTest::newRow("a byte order mark is not allowed")
        << QByteArray("\xef\xbb\xbf{\\rtf1 x}") << rtf::Outcome::NotRtf << QString();
    QTest::newRow("complete") << QByteArray(R"({\rtf1 x})") << rtf::Outcome::Ok << u"x"_s;
    QTest::newRow("no version number") << QByteArray(R"({\rtf x})") << rtf::Outcome::Ok << u"x"_s;
    // The length is given because the literal would otherwise end at its first zero. The fourteen
    // bytes are nine of RTF, CR, LF, a space, the zero written here and the literal's own
    // terminator.
    QTest::newRow("whitespace after the end")
        << QByteArray("{\\rtf1 x}\r\n \0", 14) << rtf::Outcome::Ok << u"x"_s;
    QTest::newRow("cut inside a group")
        << QByteArray(R"({\rtf1 Hello {\b world)") << rtf::Outcome::Damaged << u"Hello world"_s;
    // \pa could be the beginning of \par, but a word cut off by the end of the file is not
    // completed: no break is added after Hello.
    QTest::newRow("cut inside a word")
        << QByteArray(R"({\rtf1 Hello\pa)") << rtf::Outcome::Damaged << u"Hello"_s;
    QTest::newRow("cut inside a hex escape")
        << QByteArray(R"({\rtf1 a\'4)") << rtf::Outcome::Damaged << u"a"_s;
    QTest::newRow("extra closing brace")
        << QByteArray(R"({\rtf1 a}})") << rtf::Outcome::Damaged << u"a"_s;
    // The first group has ended, yet the text behind it is kept, with its space, as losing it
    // would be worse for a reader than an odd character; the outcome tells that the structure was
    // wrong.
    QTest::newRow("text after the end is read")
        << QByteArray(R"({\rtf1 a} b)") << rtf::Outcome::Damaged << u"a b"_s;
    // The count goes past the end of the file, so the remaining bytes, with the closing brace,
    // belong to the data and none of them may show as text.
    QTest::newRow("bin longer than the file")
        << QByteArray(R"({\rtf1 a\bin999 xy})") << rtf::Outcome::Damaged << u"a"_s;
    // Four bytes of file would make sixty-four of colour table: past the budget the file ends.
    QTest::newRow("a colour table beyond the memory budget")
        << QByteArray(R"({\rtf1 a{\colortbl)") + QByteArray(4 << 20, ';') + R"(} b})"
        << rtf::Outcome::Damaged << u"a"_s;
}

// The body is checked for every outcome, NotRtf included: callers get a document in each case and
// need no null check of their own.
void TestRtfReader::outcome()
{
    QFETCH(QByteArray, rtf);
    QFETCH(rtf::Outcome, expected);
    QFETCH(QString, text);
    const rtf::Letter letter = readRtf(rtf);
    QCOMPARE(letter.outcome, expected);
    QVERIFY(letter.body);
    QCOMPARE(textOf(letter.body.get()), text);
}

// Each row names one property of the format at the capital X. Other text in the rows is in small
// letters, so that the X can be found without a doubt.
void TestRtfReader::characterFormat_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<int>("property");
    QTest::addColumn<QVariant>("expected"); // invalid: the format leaves the property unset

    // The colour table's closing brace comes right before the body, so a body may begin with a
    // control word or with text and needs no space in front.
    const auto doc = [](const char* body) {
        return QByteArray(R"({\rtf1\deff0)") + kFonts + kColours + body + '}';
    };
    // QTextFormat::property gives an invalid QVariant for a property that was never set. Expecting
    // this is stricter than expecting a default value: the reader must leave the property out.
    const QVariant unset;

    QTest::newRow("bold") << doc(R"(a{\b X})") << int(QTextFormat::FontWeight)
                          << QVariant(int(QFont::Bold));
    QTest::newRow("b0 ends bold") << doc(R"(\b a\b0 X)") << int(QTextFormat::FontWeight) << unset;
    QTest::newRow("group end restores")
        << doc(R"({\b a}X)") << int(QTextFormat::FontWeight) << unset;
    // Only the weight is looked at here, although \plain has italics, underline and size to end as
    // well.
    QTest::newRow("plain resets") << doc(R"(\b\i\ul\fs40 a\plain X)")
                                  << int(QTextFormat::FontWeight) << unset;
    QTest::newRow("italic") << doc(R"(\i X)") << int(QTextFormat::FontItalic) << QVariant(true);
    // Runs take turns between a few formats, which are made once: a format met again has its own
    // size, also after many others came between.
    QTest::newRow("size met again after another")
        << doc(R"({\fs20 a}{\fs30\b b}{\fs20 X})") << int(QTextFormat::FontPointSize)
        << QVariant(10.0);
    QTest::newRow("size met again after ten others")
        << doc(R"({\fs20 a}{\fs22 b}{\fs24 c}{\fs26 d}{\fs28 e}{\fs30 f}{\fs32 g}{\fs34 h})"
               R"({\fs36 i}{\fs38 j}{\fs40 k}{\fs20 X})")
        << int(QTextFormat::FontPointSize) << QVariant(10.0);
    // The run before X has the same size but is not bold. A lookup of formats already made that
    // went by size alone, or took the latest, would find that one; the right one is the very first
    // run.
    QTest::newRow("bold of ten runs back")
        << doc(R"({\b\fs20 a}{\fs22 b}{\fs24 c}{\fs26 d}{\fs28 e}{\fs30 f}{\fs32 g}{\fs34 h})"
               R"({\fs36 i}{\fs38 j}{\fs20 k}{\b\fs20 X})")
        << int(QTextFormat::FontWeight) << QVariant(int(QFont::Bold));
    QTest::newRow("underline") << doc(R"(\ul X)") << int(QTextFormat::TextUnderlineStyle)
                               << QVariant(int(QTextCharFormat::SingleUnderline));
    QTest::newRow("dotted underline") << doc(R"(\uld X)") << int(QTextFormat::TextUnderlineStyle)
                                      << QVariant(int(QTextCharFormat::DotLine));
    // Qt's underline styles have no double line, so it becomes a single one and the emphasis is
    // not lost.
    QTest::newRow("double underline") << doc(R"(\uldb X)") << int(QTextFormat::TextUnderlineStyle)
                                      << QVariant(int(QTextCharFormat::SingleUnderline));
    QTest::newRow("ulnone") << doc(R"(\ul a\ulnone X)") << int(QTextFormat::TextUnderlineStyle)
                            << unset;
    QTest::newRow("strike") << doc(R"(\strike X)") << int(QTextFormat::FontStrikeOut)
                            << QVariant(true);
    QTest::newRow("striked1") << doc(R"(\striked1 X)") << int(QTextFormat::FontStrikeOut)
                              << QVariant(true);
    // Blue is entry 2 when the empty automatic entry counts as 0. Leaving that entry out of the
    // count would shift each colour by one.
    QTest::newRow("cf2 is the second colour")
        << doc(R"(\cf2 X)") << int(QTextFormat::ForegroundBrush)
        << QVariant(QBrush(QColor(0, 0, 255)));
    QTest::newRow("cf0 is auto") << doc(R"(\cf1 a\cf0 X)") << int(QTextFormat::ForegroundBrush)
                                 << unset;
    QTest::newRow("cf beyond the table")
        << doc(R"(\cf9 X)") << int(QTextFormat::ForegroundBrush) << unset;
    // Words by their kind: a toggle is on at any number but 0, a value without a number says
    // nothing, a flag means the same whatever number follows it.
    QTest::newRow("a toggle's number other than 0 is on")
        << doc(R"(\b2 X)") << int(QTextFormat::FontWeight) << QVariant(int(QFont::Bold));
    QTest::newRow("a value without its number is dropped")
        << doc(R"(\cf1 a\cf X)") << int(QTextFormat::ForegroundBrush)
        << QVariant(QBrush(QColor(255, 0, 0)));
    // For \fs the missing number stands for 24 half-points, so X is 12 pt and not the 20 pt of the
    // run before. \cf in the row above has no such default and keeps its red.
    QTest::newRow("a value with a default of the format's takes it")
        << doc(R"(\fs40 a\fs X)") << int(QTextFormat::FontPointSize) << QVariant(12.0);
    QTest::newRow("highlight") << doc(R"(\highlight1 X)") << int(QTextFormat::BackgroundBrush)
                               << QVariant(QBrush(QColor(255, 0, 0)));
    QTest::newRow("chcbpat") << doc(R"(\chcbpat2 X)") << int(QTextFormat::BackgroundBrush)
                             << QVariant(QBrush(QColor(0, 0, 255)));
    QTest::newRow("12 pt when no size is given")
        << doc("X") << int(QTextFormat::FontPointSize) << QVariant(12.0);
    // 21 half-points are 10.5 pt: the odd number shows that the division is not done in integers.
    QTest::newRow("fs is half-points")
        << doc(R"(\fs21 X)") << int(QTextFormat::FontPointSize) << QVariant(10.5);
    // The font's own name first; then its alternative and the face with its metrics.
    QTest::newRow("deff font") << doc("X") << int(QTextFormat::FontFamilies)
                               << QVariant(QStringList{u"Arial"_s, u"Liberation Sans"_s});
    QTest::newRow("font name with spaces")
        << doc(R"(\f1 X)") << int(QTextFormat::FontFamilies)
        << QVariant(QStringList{u"Times New Roman"_s, u"Liberation Serif"_s});
    // The name ends where the nested group begins. Helv comes from that group and follows the
    // font's own name in the list.
    QTest::newRow("font name before an alternative")
        << doc(R"(\f2 X)") << int(QTextFormat::FontFamilies)
        << QVariant(QStringList{u"MS Sans Serif"_s, u"Helv"_s});
    QTest::newRow("super") << doc(R"(\super X)") << int(QTextFormat::TextVerticalAlignment)
                           << QVariant(int(QTextCharFormat::AlignSuperScript));
    QTest::newRow("sub") << doc(R"(\sub X)") << int(QTextFormat::TextVerticalAlignment)
                         << QVariant(int(QTextCharFormat::AlignSubScript));
    QTest::newRow("nosupersub") << doc(R"(\super a\nosupersub X)")
                                << int(QTextFormat::TextVerticalAlignment) << unset;
    QTest::newRow("caps") << doc(R"(\caps X)") << int(QTextFormat::FontCapitalization)
                          << QVariant(int(QFont::AllUppercase));
    QTest::newRow("scaps") << doc(R"(\scaps X)") << int(QTextFormat::FontCapitalization)
                           << QVariant(int(QFont::SmallCaps));
    // The style applies inside a group that names it with \cs5; the definition itself is marked
    // with \*, which must not make the reader skip it.
    QTest::newRow("character style") << doc(R"({\stylesheet{\*\cs5\b Strong;}}{\cs5 X})")
                                     << int(QTextFormat::FontWeight) << QVariant(int(QFont::Bold));
    // Paragraph styles bring their character formatting where \plain left none, through the
    // style they are based on where they name it before formatting of their own.
    const auto styled = [&](const char* styles, const char* body) {
        // Puts a bold 11 pt Normal style with number 0 first, then the row's extra styles, then
        // the body. The joined bytes are a temporary that lives until this whole expression is
        // done, which is long enough for doc to copy them.
        return doc(
            (QByteArray(R"({\stylesheet{\s0\fs22\b Normal;})") + styles + '}' + body).constData());
    };
    // The column is an int, and a bare enumerator would have another type than the column, which
    // Qt Test rejects when the row is filled.
    const int size = int(QTextFormat::FontPointSize);
    QTest::newRow("paragraph style after plain")
        << styled("", R"(\pard\plain\s0 X)") << size << QVariant(11.0);
    QTest::newRow("paragraph style brings bold")
        << styled("", R"(\pard\plain\s0 X)") << int(QTextFormat::FontWeight)
        << QVariant(int(QFont::Bold));
    // The style has no size of its own, so it takes the parent's: \fs22 is 11 pt.
    QTest::newRow("based on, parent first")
        << styled(R"({\s20\sbasedon0\sa238 Body;})", R"(\pard\plain\s20 X)") << size
        << QVariant(11.0);
    // The style's own 30 half-points come before \sbasedon0. The parent may fill only what is
    // still open, so 15 pt stays and 11 pt must not replace it.
    QTest::newRow("based on, own size first")
        << styled(R"({\s20\fs30\sbasedon0 Body;})", R"(\pard\plain\s20 X)") << size
        << QVariant(15.0);
    QTest::newRow("size after the style")
        << styled("", R"(\pard\plain\s0\fs30 X)") << size << QVariant(15.0);
    // The size is written before the style is named and still wins. Together with the row above
    // this makes direct formatting stronger than the style in either order.
    QTest::newRow("size before the style")
        << styled("", R"(\pard\plain\fs30\s0 X)") << size << QVariant(15.0);
    QTest::newRow("unknown style") << styled("", R"(\pard\plain\s7 X)") << size << QVariant(12.0);
    // Text in a table cell that names no formatting shows in the Normal style's size and
    // emphasis, in the document's font; the body's text in the defaults.
    const auto cell = [&](const char* text, const char* after) {
        // Builds a table of one row and one cell. The style has no \s number, which makes it
        // number 0, the Normal style; the second argument is text that follows the table.
        return doc((QByteArray(R"({\stylesheet{\f1\fs22\b Normal;}}\trowd\cellx3000)") +
                    R"(\pard\plain\intbl )" + text + R"(\cell\pard\plain\intbl\row)" + after)
                       .constData());
    };
    QTest::newRow("cell: the Normal style's size") << cell("X", "") << size << QVariant(11.0);
    QTest::newRow("cell: the Normal style's emphasis")
        << cell("X", "") << int(QTextFormat::FontWeight) << QVariant(int(QFont::Bold));
    // The Normal style names font 1, yet the cell shows font 0 from \deff0: a cell borrows size
    // and emphasis from the style, but not the font.
    QTest::newRow("cell: the document's font")
        << cell("X", "") << int(QTextFormat::FontFamilies)
        << QVariant(QStringList{u"Arial"_s, u"Liberation Sans"_s});
    QTest::newRow("cell: a size of its own") << cell(R"(\fs30 X)", "") << size << QVariant(15.0);
    // There is only a \pard and no \plain after the table, so what the cell borrowed from the
    // style has to end with the cell and not with a reset in the file.
    QTest::newRow("body after the cell: the defaults")
        << cell("a", R"(\pard X)") << size << QVariant(12.0);
    // The counterpart to the cell rows: in the body the Normal style's 11 pt is not borrowed, and
    // X has the default of 12 pt.
    QTest::newRow("body: the defaults")
        << doc(R"({\stylesheet{\fs22 Normal;}}\pard\plain X)") << size << QVariant(12.0);
    // The body's own size, the same as the Normal style's, is the file's and stays past a table.
    QTest::newRow("body after a cell: its own size that the Normal style shares")
        << doc(R"({\stylesheet{\fs22 Normal;}}\pard\plain\fs22 a\par\trowd\cellx3000)"
               R"(\pard\intbl b\cell\pard\intbl\row\pard X)")
        << size << QVariant(11.0);
}

// The text is searched for the X first. Many rows expect an unset property, and such a result
// would say nothing if the run were missing altogether.
void TestRtfReader::characterFormat()
{
    QFETCH(QByteArray, rtf);
    QFETCH(int, property);
    QFETCH(QVariant, expected);
    const rtf::Letter letter = readRtf(rtf);
    QCOMPARE(letter.outcome, rtf::Outcome::Ok);
    QVERIFY(textOf(letter.body.get()).contains(u'X'));
    QCOMPARE(formatOfX(letter.body.get()).property(property), expected);
}

void TestRtfReader::paragraphFormat_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<int>("property");
    QTest::addColumn<QVariant>("expected");

    // The space ends \rtf1. Without it a body that begins with a digit would change the version
    // number, and one that begins with a letter would run into the word.
    const auto doc = [](const char* body) { return QByteArray(R"({\rtf1 )") + body + '}'; };
    const int align = QTextFormat::BlockAlignment;

    QTest::newRow("qc") << doc(R"(\qc X\par)") << align << QVariant(int(Qt::AlignHCenter));
    // The 3 after \tldot must not be taken for a setting: the leader is dots, and the list has one
    // entry for the one stop that \tx1440 makes.
    QTest::newRow("a flag's number means nothing")
        << doc(R"(\tldot3\tx1440 X\par)") << int(rtf::prop::TabLeaders)
        << QVariant::fromValue(QList<int>{int(rtf::TabLeader::Dots)});
    // The second \li has no number and changes nothing, so the 720 twips stay. At 1440 twips and
    // 96 pixels to the inch a pixel is 15 twips: 720 / 15 = 48.
    QTest::newRow("an indent without its number is dropped")
        << doc(R"(\li720\li X\par)") << int(QTextFormat::BlockLeftMargin) << QVariant(48.0);
    QTest::newRow("qr") << doc(R"(\qr X)") << align << QVariant(int(Qt::AlignRight));
    QTest::newRow("qj") << doc(R"(\qj X)") << align << QVariant(int(Qt::AlignJustify));
    QTest::newRow("based on, parent first: the parent's paragraph format")
        << doc(R"({\stylesheet{\s0\qc Normal;}{\s20\sbasedon0\sa238 Body;}}\pard\plain\s20 X)")
        << align << QVariant(int(Qt::AlignHCenter));
    // Alignment follows the rule of the character sizes: \qr stands before \sbasedon0, so the
    // parent's \qc must not replace it.
    QTest::newRow("based on, own format first: its own")
        << doc(R"({\stylesheet{\s0\qc Normal;}{\s20\qr\sbasedon0 Body;}}\pard\plain\s20 X)")
        << align << QVariant(int(Qt::AlignRight));
    // \qc comes after the text but before \par. A paragraph's format is therefore settled at its
    // end and not when its first character is read.
    QTest::newRow("format at the paragraph's end counts")
        << doc(R"(X\qc\par a)") << align << QVariant(int(Qt::AlignHCenter));
    // After \pard the alignment is expected as left, not as unset, so the block carries an
    // explicit value.
    QTest::newRow("pard resets") << doc(R"(\qc a\par\pard X)") << align
                                 << QVariant(int(Qt::AlignLeft));
    QTest::newRow("paragraph style")
        << doc(R"({\stylesheet{\s3\qr Right;}}\s3 X)") << align << QVariant(int(Qt::AlignRight));
    // What a paragraph says before naming its style stands over the style (AbiWord's order).
    QTest::newRow("alignment before the style")
        << doc(R"({\stylesheet{\s28\ql Normal;}}\pard\plain\ltrpar\qc\s28\itap0 X)") << align
        << QVariant(int(Qt::AlignHCenter));
    QTest::newRow("indent before the style")
        << doc(R"({\stylesheet{\s28\li0 Normal;}}\pard\plain\li720\s28 X)")
        << int(QTextFormat::BlockLeftMargin) << QVariant(48.0);
    // The indent given before the style is named must not stop the style from bringing its
    // alignment: what is already said is weighed property by property.
    QTest::newRow("style's alignment where the paragraph says none")
        << doc(R"({\stylesheet{\s3\qr Right;}}\pard\plain\li720\s3 X)") << align
        << QVariant(int(Qt::AlignRight));
    // A paragraph that names no style is in the Normal one, which gives it its alignment, line
    // spacing and keeping; its spacing and indents are its own, or none.
    const auto normal = [&](const char* body) {
        // The style sets alignment, indent, space after, line spacing and keeping all at once, so
        // the rows can show which of them reach a paragraph that names no style. Style 2 has
        // another line spacing to compare with.
        return doc((QByteArray(R"({\stylesheet{\qc\li720\sa600\sl480\slmult1\keepn Normal;})") +
                    R"({\s2\sl240\slmult1 Heading;}})" + body)
                       .constData());
    };
    // With \slmult1 the spacing counts in 240ths of a line: 480 / 240 = 2 lines, which Qt
    // expresses as 200 per cent.
    QTest::newRow("Normal style: line spacing")
        << normal(R"(\pard X\par)") << int(QTextFormat::LineHeight) << QVariant(200.0);
    QTest::newRow("Normal style: alignment before any pard")
        << normal(R"(X\par)") << align << QVariant(int(Qt::AlignHCenter));
    QTest::newRow("Normal style: a paragraph's own alignment")
        << normal(R"(\pard\ql X\par)") << align << QVariant(int(Qt::AlignLeft));
    QTest::newRow("Normal style: keep with the next")
        << normal(R"(\pard X\par)") << int(rtf::prop::KeepNext) << QVariant(true);
    // The style has \sa600, which would be 40 pixels, but the margin must stay unset here.
    QTest::newRow("Normal style: no space after")
        << normal(R"(\pard X\par)") << int(QTextFormat::BlockBottomMargin) << QVariant();
    QTest::newRow("Normal style: no indent")
        << normal(R"(\pard X\par)") << int(QTextFormat::BlockLeftMargin) << QVariant();
    // Style 2 says 240 / 240 = 100 per cent, which has to be written out although it is an
    // ordinary line, since otherwise the Normal style's 200 would show through.
    QTest::newRow("a named style's line spacing over the Normal one's")
        << normal(R"(\pard\plain\s2 X\par)") << int(QTextFormat::LineHeight) << QVariant(100.0);
    QTest::newRow("li in pixels") << doc(R"(\li720 X)") << int(QTextFormat::BlockLeftMargin)
                                  << QVariant(48.0);
    QTest::newRow("ri") << doc(R"(\ri1440 X)") << int(QTextFormat::BlockRightMargin)
                        << QVariant(96.0);
    // The first line is counted from the left indent, so -360 / 15 = -24 pixels makes it hang to
    // the left of the other lines.
    QTest::newRow("negative fi") << doc(R"(\li720\fi-360 X)") << int(QTextFormat::TextIndent)
                                 << QVariant(-24.0);
    QTest::newRow("sb") << doc(R"(\sb240 X)") << int(QTextFormat::BlockTopMargin) << QVariant(16.0);
    QTest::newRow("sa") << doc(R"(\sa120 X)") << int(QTextFormat::BlockBottomMargin)
                        << QVariant(8.0);
    // 360 / 240 is one and a half lines, or 150 per cent; without \slmult1 the same number would
    // be a length in twips.
    QTest::newRow("sl multiple") << doc(R"(\sl360\slmult1 X)") << int(QTextFormat::LineHeight)
                                 << QVariant(150.0);
    QTest::newRow("sl multiple type")
        << doc(R"(\sl360\slmult1 X)") << int(QTextFormat::LineHeightType)
        << QVariant(int(QTextBlockFormat::ProportionalHeight));
    QTest::newRow("sl at least") << doc(R"(\sl300\slmult0 X)") << int(QTextFormat::LineHeightType)
                                 << QVariant(int(QTextBlockFormat::MinimumHeight));
    // The sign only chooses the kind of spacing: negative means exactly this height. The height
    // itself is positive, 300 / 15 = 20 pixels.
    QTest::newRow("sl exactly") << doc(R"(\sl-300\slmult0 X)") << int(QTextFormat::LineHeight)
                                << QVariant(20.0);
    // Beyond what a page holds, lengths stop at the largest page (22 inches), whichever their sign.
    QTest::newRow("sl exactly, below the smallest int")
        << doc(R"(\sl-99999999999 X)") << int(QTextFormat::LineHeight) << QVariant(2112.0);
    // 22 inches are 31680 twips. As a multiple that is 31680 / 240 = 132 lines, or 13200 per cent;
    // as a length, in the row above, 31680 / 15 = 2112 pixels. The sign is dropped before the cap
    // applies.
    QTest::newRow("sl multiple, below the smallest int")
        << doc(R"(\sl-99999999999\slmult1 X)") << int(QTextFormat::LineHeight) << QVariant(13200.0);
    QTest::newRow("li beyond the largest page")
        << doc(R"(\li99999999999 X)") << int(QTextFormat::BlockLeftMargin) << QVariant(2112.0);
    // The break belongs to the paragraph that \page ends, so it is set to come after X and not
    // before the a that follows.
    QTest::newRow("page break after the page's paragraph")
        << doc(R"(X\page a)") << int(QTextFormat::PageBreakPolicy)
        << QVariant(int(QTextFormat::PageBreak_AlwaysAfter));
    // For a section the break belongs to the first paragraph of the new one, on the other side
    // than with \page.
    QTest::newRow("a new section starts a page")
        << doc(R"(a\sect X)") << int(QTextFormat::PageBreakPolicy)
        << QVariant(int(QTextFormat::PageBreak_AlwaysBefore));
    QTest::newRow("continuous section")
        << doc(R"(\sbknone a\sect X)") << int(QTextFormat::PageBreakPolicy) << QVariant();
}

void TestRtfReader::listNumberFormat_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<qreal>("size"); // points of the number's first character

    // Paragraphs reach the list through two steps: \ls1 names the override, and the override names
    // the list with id 7, whose level has a number and a full stop. The extra styles go inside the
    // stylesheet, before its closing brace.
    const auto list = [](const char* styles, const char* para) {
        return QByteArray(R"({\rtf1{\stylesheet{\s0 Normal;}{\s23\fs22 ListBody;})") + styles +
               R"(}{\*\listtable{\list{\listlevel\levelnfc0{\leveltext\'02\'00.;}{\levelnumbers\'01;}\fi-360\li720})"
               R"(\listid7}}{\*\listoverridetable{\listoverride\listid7\ls1}})" +
               para + '}';
    };
    // The number's group resets itself with \pard\plain and names no size. It must not come out in
    // the default of 12 pt next to text of 11 pt, so it takes the paragraph's.
    QTest::newRow("plain number: the paragraph's size")
        << list("", R"(\pard\plain\fs22 {\listtext\pard\plain 1.\tab}\ls1\li720\fi-360 X\par)")
        << 11.0;
    QTest::newRow("plain number: the paragraph style's size")
        << list("", R"(\pard\plain\s23 {\listtext\pard\plain 1.\tab}\ls1\li720\fi-360 X\par)")
        << 11.0;
    // A size written inside the number's own group counts: 30 half-points give 15 pt, while the
    // text after it stays at 11.
    QTest::newRow("number with a size of its own")
        << list("", R"(\pard\plain\fs22 {\listtext\pard\plain\fs30 1.\tab}\ls1\li720\fi-360 X\par)")
        << 15.0;
}

void TestRtfReader::listNumberFormat()
{
    QFETCH(QByteArray, rtf);
    QFETCH(qreal, size);
    const rtf::Letter letter = readRtf(rtf);
    QCOMPARE(letter.outcome, rtf::Outcome::Ok);
    QTextBlock block = letter.body->begin();
    // The block after the last one is invalid, so the loop also ends when no paragraph has an X;
    // the check below then reports it.
    while (block.isValid() && !block.text().contains(u'X'))
        block = block.next();
    QVERIFY(block.isValid());
    QVERIFY2(block.text().startsWith(u"1."), qPrintable(block.text()));
    QTextCursor cursor(block);
    // QTextCursor::charFormat tells the format of the character before the cursor. One step to the
    // right puts the number's first digit there.
    cursor.movePosition(QTextCursor::NextCharacter);
    QCOMPARE(cursor.charFormat().fontPointSize(), size);
}

void TestRtfReader::sectionWordsBeforeTheFirstSectd()
{
    // The first section's sheet and columns, given before any \sectd, are its own: the next
    // section starts from the document's paper in one column.
    const rtf::Letter letter = readRtf(
        R"({\rtf1\paperw11906\paperh16838\margl1701\cols2\colsx567\pgwsxn14175\pghsxn9072 a\sect\sectd b})");
    // A failed QCOMPARE leaves the test at once, so the two sections are indexed below only when
    // both exist.
    QCOMPARE(int(letter.sections.size()), 2);
    const rtf::Section& first = letter.sections[0];
    // The sheet's 14175 twips from \pgwsxn win over the document's 11906 from \paperw, although
    // both are known when the section begins.
    QCOMPARE(first.page.paperWidth, 14175);
    QCOMPARE(first.page.paperHeight, 9072);
    QCOMPARE(first.columns, 2);
    QCOMPARE(first.columnSpace, 567);
    const rtf::Section& second = letter.sections[1];
    // \sectd takes the second section back to what the document words said, not to what the first
    // section used: width 11906 again, and the left margin of 1701 still in force.
    QCOMPARE(second.page.paperWidth, 11906);
    QCOMPARE(second.page.paperHeight, 16838);
    QCOMPARE(second.page.marginLeft, 1701);
    QCOMPARE(second.columns, 1);
}

// Like characterFormat, but it looks at the block that holds the X, as these properties belong to
// paragraphs and not to runs.
void TestRtfReader::paragraphFormat()
{
    QFETCH(QByteArray, rtf);
    QFETCH(int, property);
    QFETCH(QVariant, expected);
    const rtf::Letter letter = readRtf(rtf);
    QCOMPARE(letter.outcome, rtf::Outcome::Ok);
    QCOMPARE(blockOfX(letter.body.get()).property(property), expected);
}

// The format caps a control word at 32 letters; a longer one is read whole, with its number, and
// means nothing.
void TestRtfReader::wordsLongerThanTheFormatAllowsHaveNoName()
{
    // Built from the tokenizer's own limit, so the test stays on the border if the constant
    // changes: this word just fits, and the one with a b added is one letter too long.
    const QByteArray longest(rtf::Tokenizer::kMaxWordLength, 'a');
    const QByteArray data = '\\' + longest + "1 \\" + longest + "b-7 x";
    rtf::Tokenizer tokens(data);
    rtf::Token t = tokens.next();
    QCOMPARE(t.type, rtf::Token::Type::Word);
    QCOMPARE(t.bytes, QByteArrayView(longest));
    t = tokens.next();
    QCOMPARE(t.type, rtf::Token::Type::Word);
    // The name is empty, but the token is still a word and still has its number. So the -7 cannot
    // leak into the text, and the next token is the x.
    QVERIFY(t.bytes.isEmpty());
    QVERIFY(t.hasParam);
    t = tokens.next();
    QCOMPARE(t.type, rtf::Token::Type::Text);
    QCOMPARE(t.bytes, "x");
    // After \\*, such a word's group is skipped as any unknown one is.
    QCOMPARE(textOf(readRtf("{\\rtf1 a{\\*\\" + longest + "bb c}d}").body.get()), u"ad"_s);
}

void TestRtfReader::tabStops()
{
    // \tqr and \tqc each hold for the next \tx only. At 15 twips a pixel the stops are 48, 600 and
    // 300, and they are expected sorted by position, not in the file's order.
    const rtf::Letter letter = readRtf(R"({\rtf1 \tx720\tqr\tx9000\tqc\tx4500 X})");
    const QList<QTextOption::Tab> tabs = blockOfX(letter.body.get()).tabPositions();
    QCOMPARE(tabs.size(), 3);
    QCOMPARE(tabs[0], QTextOption::Tab(48, QTextOption::LeftTab));
    QCOMPARE(tabs[1], QTextOption::Tab(300, QTextOption::CenterTab));
    QCOMPARE(tabs[2], QTextOption::Tab(600, QTextOption::RightTab));

    // The letter counts stops from the margin, the layout from where the first line starts; a
    // hanging indent gets its stop at the left indent, as in a word processor's numbered list.
    const rtf::Letter indented = readRtf(R"({\rtf1 \li720\tx2160 X})");
    // The stop is 2160 twips from the margin and the text starts at 720, so it lies (2160 - 720) /
    // 15 = 96 pixels into the line.
    QCOMPARE(blockOfX(indented.body.get()).tabPositions(),
             QList<QTextOption::Tab>{QTextOption::Tab(96, QTextOption::LeftTab)});
    // The default stops after it count from the margin (every 720 twips), not from the line.
    const rtf::Letter hanging = readRtf(R"({\rtf1 \li720\fi-360 1.\tab X})");
    // The first line starts at 720 - 360 = 360 twips. The stop at the left indent is then (720 -
    // 360) / 15 = 24 pixels away, and the default stop at 1440 twips is (1440 - 360) / 15 = 72.
    QCOMPARE(blockOfX(hanging.body.get()).tabPositions().mid(0, 2),
             (QList<QTextOption::Tab>{QTextOption::Tab(24, QTextOption::LeftTab),
                                      QTextOption::Tab(72, QTextOption::LeftTab)}));
    // An indent into the margin stops at the letter's edge.
    const rtf::Letter outdented = readRtf(R"({\rtf1 \li0\fi-432 X})");
    // -432 twips would be -28.8 pixels, but there is no left indent to take them from, so the
    // first line starts at zero.
    QCOMPARE(blockOfX(outdented.body.get()).textIndent(), 0.0);
}

// The numbers are twips as the file gives them, not pixels. A zero stands for a value the file
// doesn't give; choosing a paper or margin for it is left to the caller.
void TestRtfReader::pageSetup_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QList<int>>("expected"); // width, height, left, right, top, bottom, landscape

    QTest::newRow("nothing set") << QByteArray(R"({\rtf1 x})") << QList<int>{0, 0, 0, 0, 0, 0, 0};
    QTest::newRow("document values")
        << QByteArray(
               R"({\rtf1\paperw11906\paperh16838\margl1417\margr1134\margt1418\margb1134 x})")
        << QList<int>{11906, 16838, 1417, 1134, 1418, 1134, 0};
    // The section's words replace the document's one by one: 11906 for 12240 and 1000 for 1800.
    // \sectd alone must not wipe out values the section doesn't name.
    QTest::newRow("first section wins over the document")
        << QByteArray(R"({\rtf1\paperw12240\margl1800\sectd\pgwsxn11906\marglsxn1000\lndscpsxn x})")
        << QList<int>{11906, 0, 1000, 0, 0, 0, 1};
    // The margin stays at 500, and the width, which only the second section names, stays at 0: a
    // later section may neither replace a value nor fill one in.
    QTest::newRow("later sections do not count")
        << QByteArray(R"({\rtf1\sectd\margtsxn500 x\sect\sectd\margtsxn900\pgwsxn5000 y})")
        << QList<int>{0, 0, 0, 0, 500, 0, 0};
    QTest::newRow("landscape") << QByteArray(R"({\rtf1\landscape\paperw16838\paperh11906 x})")
                               << QList<int>{16838, 11906, 0, 0, 0, 0, 1};
}

void TestRtfReader::pageSetup()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QList<int>, expected);
    const rtf::PageSetup p = readRtf(rtf).page;
    // The landscape flag is put in as 0 or 1, so one comparison covers all seven values and a
    // failure shows them next to each other.
    const QList<int> actual{p.paperWidth, p.paperHeight,  p.marginLeft,    p.marginRight,
                            p.marginTop,  p.marginBottom, int(p.landscape)};
    QCOMPARE(actual, expected);
}

// Header and footer text must come out in its own story and not in the body. The trailing \par in
// the first row's header adds no empty line to the expected text.
void TestRtfReader::headerAndFooter_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("header"); // null: no header frame
    QTest::addColumn<QString>("footer");

    QTest::newRow("header and footer")
        << QByteArray(
               R"({\rtf1{\header\pard\plain Kopf\par}{\footer\pard Seite {\field{\*\fldinst PAGE}{\fldrslt 1}}}Brief})")
        << u"Brief"_s << u"Kopf"_s << u"Seite 1"_s;
    QTest::newRow("first-page footer only")
        << QByteArray(R"({\rtf1\titlepg{\footerf\qc All Rights Reserved.}x})") << u"x"_s
        << QString() << u"All Rights Reserved."_s;
    // The \headerr group stands between the other two, so neither taking the first header nor
    // taking the last would give the right one.
    QTest::newRow("all-pages header wins")
        << QByteArray(R"({\rtf1{\headerf first}{\headerr right}{\headerl left}x})") << u"x"_s
        << u"right"_s << QString();
    QTest::newRow("none") << QByteArray(R"({\rtf1 x})") << u"x"_s << QString() << QString();
    // The header stands in the middle of the paragraph and sets alignment and bold. Text after it
    // goes on in the same paragraph with the formats it had before.
    QTest::newRow("header formatting does not leak")
        << QByteArray(R"({\rtf1 a{\header\qc\b h\par}\par X})") << u"a\nX"_s << u"h"_s << QString();
}

void TestRtfReader::headerAndFooter()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, body);
    QFETCH(QString, header);
    QFETCH(QString, footer);
    const rtf::Letter letter = readRtf(rtf);
    QCOMPARE(letter.outcome, rtf::Outcome::Ok);
    QCOMPARE(textOf(letter.body.get()), body);
    QCOMPARE(mainStoryText(letter.body.get(), rtf::StoryKind::Header), header);
    QCOMPARE(mainStoryText(letter.body.get(), rtf::StoryKind::Footer), footer);
    // The last row is the one with a capital X in its body: its weight must be unset, as the \b
    // was inside the header.
    QCOMPARE(formatOfX(letter.body.get()).property(QTextFormat::FontWeight), QVariant());
}

// The title needs the same decoding as body text: \'e4 becomes ä. In the author, the starred group
// in the middle is skipped and the text on both sides of it joins to one name.
void TestRtfReader::documentInfo()
{
    const rtf::Letter letter =
        readRtf(R"({\rtf1{\info{\title Rundbrief M\'e4rz}{\author Erika {\*\x y}Muster}}x})");
    QCOMPARE(letter.title, u"Rundbrief März"_s);
    QCOMPARE(letter.author, u"Erika Muster"_s);
    QCOMPARE(letter.body->metaInformation(QTextDocument::DocumentTitle), u"Rundbrief März"_s);
}

// The first row needs at least four paragraphs, as 100,000 characters don't fit in three of 32768.
// The second has 40,000 characters, each a run of its own, so at 1024 a paragraph it needs at
// least 40.
void TestRtfReader::overlongParagraphsGoOnInNewOnes_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("longest"); // the most characters a paragraph may have

    QTest::newRow("100,000 characters in one run")
        << QByteArray("Wort ").repeated(20000) << u"Wort "_s.repeated(20000) << 32768;
    // Each run costs the layout as much as many characters, so such a paragraph ends sooner.
    QTest::newRow("a format change on every letter")
        << QByteArray(R"({\b a}{\i b})").repeated(20000) << u"ab"_s.repeated(20000) << 1024;
}

void TestRtfReader::overlongParagraphsGoOnInNewOnes()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    QFETCH(int, longest);
    const rtf::Letter letter = readRtf("{\\rtf1 " + body + "}");
    QCOMPARE(letter.outcome, rtf::Outcome::Ok);
    QString joined;
    for (QTextBlock b = letter.body->begin(); b.isValid(); b = b.next()) {
        // QTextBlock::length counts the paragraph separator too, which is taken off before the
        // comparison.
        QVERIFY2(b.length() - 1 <= longest, qPrintable(QString::number(b.length())));
        joined += b.text();
    }
    // Without this the test would also pass for a body where no split had happened but the limit
    // was never reached.
    QVERIFY(letter.body->blockCount() > 1);
    QCOMPARE(joined, text); // nothing lost or added where they were split
}

void TestRtfReader::positionsCountCharactersAndBreaks()
{
    // Placeholders are found by position; runs of different formats must not add any.
    const rtf::Letter letter = readRtf(
        R"({\rtf1 Sehr {\b geehrte}\line {\i Frau}\par \'abName\'bb, {\ul hallo}\tab\u8364?})");
    QTextDocument* doc = letter.body.get();
    QCOMPARE(doc->blockCount(), 2);
    // The first paragraph has 17 characters, the second 15, and each ends in a separator that Qt
    // counts: 17 + 1 + 15 + 1 = 34.
    QCOMPARE(doc->characterCount(),
             int(u"Sehr geehrte\u2028Frau"_s.size() + 1 + u"«Name», hallo\t€"_s.size() + 1));
    // Positions count from 0, so the second paragraph starts at 17 + 1 = 18. One stray character
    // at a change of format would move this.
    QCOMPARE(doc->find(u"«Name»"_s).selectionStart(), int(u"Sehr geehrte\u2028Frau"_s.size() + 1));
}

// The tokens of a long file are split on a thread of their own. The reader reads the same from
// them as from tokens split as it goes: to the end, when the budget stops it early, and when a
// two-byte code page needs its lead bytes, where a trail byte may look like a backslash or a brace.
void TestRtfReader::tokensSplitAheadReadAlike_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QByteArray runs = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}";
    for (int i = 0; i < 3000; ++i)
        runs += "Absatz {\\b fett} und \\u252\\'fc{\\i kursiv}\\par ";
    QTest::newRow("many batches") << runs + "}";
    QTest::newRow("cut short") << runs;
    // \bin99999 claims far more than the three bytes left. Both modes have to come to the same end
    // of the file from inside binary data.
    QTest::newRow("binary data cut short") << runs + "{\\*\\blipuid x}\\bin99999 abc";
    // Shift-JIS: 0x95 0x5C is one character whose second byte is a backslash.
    QByteArray japanese = "{\\rtf1\\ansi\\ansicpg932{\\fonttbl{\\f0\\fcharset128 MS Mincho;}}\\f0 ";
    for (int i = 0; i < 500; ++i)
        japanese += "Text {\\b a}\x95\x5c\\par ";
    // The same characters in a Shift-JIS font after many batches in a Western one.
    QByteArray mixed = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset128 MS Mincho;}}";
    for (int i = 0; i < 3000; ++i)
        mixed += "Absatz {\\b fett}\\par ";
    // The character comes in three forms: raw after \f1, raw after a further control word, and as
    // two hex escapes. By now tokens may have been split ahead for the Western font, where 0x5C is
    // a backslash, so the change of font has to reach the splitting.
    for (int i = 0; i < 50; ++i)
        mixed += "{\\f1 \x95\x5c}{\\f1\\b \x95\x5c\\'95\\'5c}\\par ";
    QTest::newRow("two-byte code page after many tokens") << mixed + "}";
    QTest::newRow("two-byte code page") << japanese + "}";
}

void TestRtfReader::tokensSplitAheadReadAlike()
{
    QFETCH(QByteArray, rtf);
    // The empty second argument means no callback. The modes are named outright so that the
    // comparison doesn't depend on which one the reader would choose for this length.
    const rtf::Letter here = rtf::read(rtf, {}, rtf::TokenFeed::Mode::Here);
    const rtf::Letter ahead = rtf::read(rtf, {}, rtf::TokenFeed::Mode::Ahead);
    QCOMPARE(ahead.outcome, here.outcome);
    QCOMPARE(ahead.body->toPlainText(), here.body->toPlainText());
    // The plain text shows lost or added characters; the HTML also shows formats that differ while
    // the text is the same.
    QCOMPARE(ahead.body->toHtml(), here.body->toHtml());
}

// A long letter tells the formats of its opening, with those of a table in it, and none of what
// comes after; a short one tells nothing, as it is read by the time anyone could use them.
void TestRtfReader::openingFormatsAreToldWhileReading_data()
{
    QTest::addColumn<int>("paragraphs");
    QTest::addColumn<bool>("told");
    // Twenty paragraphs more than the opening needs, so the closing paragraph lies outside it and
    // its format must not be told.
    QTest::newRow("long letter") << rtf::kOpeningParagraphs + 20 << true;
    // The border itself: with exactly this many paragraphs the formats are still told, and with
    // one fewer, in the row below, they are not.
    QTest::newRow("just long enough") << rtf::kOpeningParagraphs << true;
    QTest::newRow("short letter") << rtf::kOpeningParagraphs - 1 << false;
}

void TestRtfReader::openingFormatsAreToldWhileReading()
{
    QFETCH(int, paragraphs);
    QFETCH(bool, told);
    // The title is bold 14 pt and the cell italic 9 pt, both in font 1; \plain then returns to
    // font 0 at 11 pt. Each part has a format of its own, so the told runs can be told apart.
    QByteArray rtf =
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1 Times New Roman;}}"
        "\\f1\\fs28\\b Titel\\par\\pard\\trowd\\cellx2000 \\b0\\i\\fs18 Zelle\\cell\\row"
        "\\pard\\plain\\f0\\fs22 ";
    // The title, the table's cell, the lines and the last paragraph.
    for (int i = 3; i < paragraphs; ++i)
        rtf += "Zeile\\par ";
    rtf += "\\fs40 Schluss\\par}";
    int calls = 0;
    QList<rtf::OpeningRun> runs;
    // The callback notes its calls as well as its argument, as it must come once for the whole
    // opening and not once for each paragraph or format.
    const rtf::Letter letter = rtf::read(rtf, [&](QList<rtf::OpeningRun> opening) {
        ++calls;
        runs = std::move(opening);
    });
    QCOMPARE(letter.outcome, rtf::Outcome::Ok);
    QCOMPARE(calls, told ? 1 : 0);
    if (!told)
        return;
    // The characters written in a format, or a null string where the opening has no such format.
    const auto written = [&runs](const QString& family, qreal points, bool bold, bool italic) {
        for (const rtf::OpeningRun& run : runs) {
            const QTextCharFormat& f = run.format;
            // The list of families is checked first, because first() may not be called on an empty
            // one.
            if (!f.fontFamilies().toStringList().isEmpty() &&
                f.fontFamilies().toStringList().first() == family &&
                qFuzzyCompare(f.fontPointSize(), points) && f.font().bold() == bold &&
                f.fontItalic() == italic)
                return run.characters.isNull() ? u""_s : run.characters;
        }
        return QString();
    };
    // Asks for null and not for empty: a format that is in the opening but has no characters gives
    // an empty string, which still counts as told.
    const auto has = [&](const QString& family, qreal points, bool bold, bool italic) {
        return !written(family, points, bold, italic).isNull();
    };
    // Each character once, in the format it is written in.
    QCOMPARE(written(u"Times New Roman"_s, 14, true, false), u"Teilt"_s);
    // Zelle gives Z, e and l, with its repeated letters told once. Titel above comes out as Teilt,
    // so the characters are in the order of their codes and not as written.
    QCOMPARE(written(u"Times New Roman"_s, 9, false, true), u"Zel"_s);
    QVERIFY(has(u"Times New Roman"_s, 14, true, false));
    QVERIFY2(has(u"Times New Roman"_s, 9, false, true), "the table's cell");
    QVERIFY(has(u"Arial"_s, 11, false, false));
    // At exactly the limit the closing 20 pt paragraph is itself part of the opening, so its
    // absence can be asked for only in the longer letter.
    if (paragraphs > rtf::kOpeningParagraphs)
        QVERIFY2(!has(u"Arial"_s, 20, false, false), "after the opening");
}

void TestRtfReader::deepNesting_data()
{
    QTest::addColumn<bool>("closed");
    QTest::newRow("balanced") << true;
    QTest::newRow("never closed") << false;
}

void TestRtfReader::deepNesting()
{
    QFETCH(bool, closed);
    // A reader that called itself for each open group would need 100,000 nested calls here and
    // could run out of stack, so open groups have to be kept in memory of its own.
    constexpr int depth = 100'000;
    QByteArray rtf = R"({\rtf1 a)";
    rtf += QByteArray(depth, '{') + R"(\b x)";
    // The braces opened inside the first group are closed, then the b follows outside the bold.
    // The space before it comes right after a brace, not after a word, so it is text.
    if (closed)
        rtf += QByteArray(depth, '}') + " b}";
    const rtf::Letter letter = readRtf(rtf);
    // Never closing the groups makes the letter damaged but loses no text: a and x are there in
    // both rows.
    QCOMPARE(letter.outcome, closed ? rtf::Outcome::Ok : rtf::Outcome::Damaged);
    QCOMPARE(textOf(letter.body.get()), closed ? u"ax b"_s : u"ax"_s);
}

void TestRtfReader::everyPrefixReads()
{
    // A file cut anywhere reads as far as it goes.
    const QByteArray full =
        R"({\rtf1\ansi\ansicpg1252\deff0)" + kFonts + kColours +
        R"({\header h}{\*\unknown {x}}\pard\qc\fs28 {\b Gr\'fc\'dfe}\par\u8364?\bin2 ab)"
        R"({\pict\bin2 {}}\sect\pgwsxn11906 end\par})";
    // The whole input must be Ok first; only then does a Damaged below come from the cut and not
    // from the input itself.
    QCOMPARE(readRtf(full).outcome, rtf::Outcome::Ok);
    for (qsizetype n = 0; n < full.size(); ++n) {
        const rtf::Letter letter = readRtf(full.first(n));
        QVERIFY(letter.body);
        // The first five bytes, an opening brace and \rtf, decide whether it is RTF. With fewer it
        // is NotRtf; from there on the outer group lacks its closing brace, so each longer cut is
        // Damaged.
        QCOMPARE(letter.outcome, n < 5 ? rtf::Outcome::NotRtf : rtf::Outcome::Damaged);
    }
}

void TestRtfReader::corpus()
{
    // QStringLiteral takes a string literal, so the directory is fixed when the test is built and
    // not looked up at run time.
    const QString root = QStringLiteral(RBW_RTF_CORPUS);
    if (!QFileInfo(root).isDir())
        RBW_SKIP_OUTSIDE_CI(qPrintable(u"No RTF corpus at %1"_s.arg(root)));
    int ok = 0, damaged = 0, notRtf = 0;
    QStringList notOk;
    QDirIterator it(root, {u"*.rtf"_s, u"*.RTF"_s}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const rtf::Letter letter = rtf::read(file.readAll());
        QVERIFY(letter.body);
        // Damaged files and files that aren't RTF are counted and listed, but they don't fail the
        // test: a real collection may contain both. What each file must do is be read to a result
        // with a body.
        switch (letter.outcome) {
        case rtf::Outcome::Ok:
            ++ok;
            break;
        case rtf::Outcome::Damaged:
            ++damaged;
            notOk << u"damaged: "_s + QDir(root).relativeFilePath(path);
            break;
        case rtf::Outcome::NotRtf:
            ++notRtf;
            notOk << u"not RTF: "_s + QDir(root).relativeFilePath(path);
            break;
        }
    }
    // A directory that exists but holds no matching files would otherwise pass without having
    // tested anything.
    QVERIFY(ok + damaged + notRtf > 0);
    qInfo("RTF corpus: %d files, %d Ok, %d Damaged, %d NotRtf", ok + damaged + notRtf, ok, damaged,
          notRtf);
    // std::as_const keeps the loop from detaching the list, which a range loop over a non-const Qt
    // container may do.
    for (const QString& line : std::as_const(notOk))
        qInfo("  %s", qPrintable(line));
}

// Runs under a QCoreApplication, so the tests need no display. Q_OBJECT stands in a source file
// here, which is why the generated moc code is included at the end.
QTEST_GUILESS_MAIN(TestRtfReader)
#include "tst_rtfreader.moc"
