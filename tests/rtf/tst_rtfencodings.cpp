// The reader's breadth: symbol fonts, code pages of every era, \u and its fallbacks, HTML that
// mail programs wrap in RTF, documents inside documents, what stays out of the body, and input
// that is damaged or hostile (which must read in time and memory proportional to its size).
#include "documenttext.h"
#include "rtfreader.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QtTest>

using namespace Qt::StringLiterals;

// Qt Test passes data columns through QMetaType, so this lets damaged_data() hand the expected
// outcome to damaged().
Q_DECLARE_METATYPE(rtf::Outcome)

namespace {

// Font 0 is the font under test and font 1 a Latin Arial to switch to. The font argument holds
// control words and name without the closing semicolon, which is added here. No default font is
// declared, so the body has to select \f0 itself.
QByteArray withFont(const char* font, const char* body)
{
    return QByteArray(R"({\rtf1\ansi{\fonttbl{\f0 )") + font + ";}{\\f1\\fcharset0 Arial;}}" +
           body + '}';
}

QByteArray html(const char* body)
{
    // The body follows \deff0 directly: a leading digit would extend that parameter, and a leading
    // space would be swallowed as its delimiter.
    return QByteArray(R"({\rtf1\ansi\ansicpg1252\fromhtml1 \deff0)") + body + '}';
}

} // namespace

// Two tests are driven by tables: Qt Test runs text() and damaged() once for each row of the
// matching _data slot. Rows in text_data() must read with Outcome::Ok, while those in
// damaged_data() name their own outcome. The remaining slots check formats, page values and
// stories, which plain text can't show.
class TestRtfEncodings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void text_data();
    void text();
    void symbolFontKeepsItsName();
    void nestedDocumentColours();
    void footnoteAnchorIsSuperscript();
    void pageAndStoriesKept();
    void damaged_data();
    void damaged();
};

void TestRtfEncodings::text_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("expected");

    // Symbol fonts: the glyphs as the Unicode characters they show
    QTest::newRow("Symbol: Greek letters")
        << withFont(R"(\fcharset2 Symbol)", R"(\f0 abgW)") << u"αβγΩ"_s;
    QTest::newRow("Symbol: mathematics")
        << withFont(R"(\fcharset2 Symbol)", R"(\f0 \'b3\'b9\'a5\'d6\'e5\'f2)") << u"≥≠∞√∑∫"_s;
    QTest::newRow("Symbol: bullet") << withFont(R"(\fcharset2 Symbol)", R"(\f0 \'b7)") << u"•"_s;
    QTest::newRow("Symbol by name, charset 0")
        << withFont(R"(\fnil\fcharset0 Symbol)", R"(\f0 p\'b7)") << u"π•"_s;
    QTest::newRow("Symbol glyph written as u in the private use area")
        << withFont(R"(\fcharset2 Symbol)", R"(\f0 \u-3913?\u61549?)") << u"•μ"_s;
    QTest::newRow("Symbol ends with its group")
        << withFont(R"(\fcharset2 Symbol)", R"({\f0 a}\f1 a)") << u"αa"_s;
    QTest::newRow("Wingdings: check mark")
        << withFont(R"(\fcharset2 Wingdings)", R"(\f0 \'fc)") << u"✔"_s;
    QTest::newRow("Wingdings: bullets")
        << withFont(R"(\fcharset2 Wingdings)", R"(\f0 \'6c\'a7\'d8\'71\'76\'e8)") << u"●▪➢❑❖➔"_s;
    QTest::newRow("Wingdings by name, no charset")
        << withFont(R"(\fnil Wingdings)", R"(\f0 \'fc)") << u"✔"_s;
    // A byte with no known equivalent is moved to 0xF000 plus its value, so 0x21 becomes U+F021.
    QTest::newRow("Wingdings glyph without a Unicode one stays private")
        << withFont(R"(\fcharset2 Wingdings)", R"(\f0 \'21)") << u"\uF021"_s;
    QTest::newRow("Webdings stays private")
        << withFont(R"(\fnil Webdings)", R"(\f0 a)") << u"\uF061"_s;
    QTest::newRow("other symbol fonts keep ASCII, the rest private")
        << withFont(R"(\fcharset2 MT Extra)", R"(\f0 a\'b7)") << u"a\uF0B7"_s;
    // The same value as in the Symbol row above, but without a symbol font there is nothing to
    // translate it by, so it isn't turned into a bullet.
    QTest::newRow("private use u outside a symbol font stays")
        << QByteArray(R"({\rtf1 \u-3913?})") << u"\uF0B7"_s;

    // Double-byte code pages: escaped pairs and raw bytes whose trail byte looks like RTF
    QTest::newRow("932 escaped pair")
        << withFont(R"(\fcharset128 MS Mincho)", R"(\f0 \'88\'9f)") << u"亜"_s;
    // An ordinary string literal, because the compiler has to turn \x95\x5c into raw bytes. 0x5C
    // is also the RTF backslash: taken as such, it would escape the closing brace that withFont()
    // adds, and the group would stay open.
    QTest::newRow("932 raw, trail byte backslash")
        << withFont(R"(\fcharset128 MS Mincho)", "\\f0 \x95\x5c") << u"表"_s;
    QTest::newRow("936 raw, trail byte @")
        << withFont(R"(\fcharset134 SimSun)", "\\f0 \x81\x40\xd6\xd0") << u"丂中"_s;
    QTest::newRow("949 escaped pair")
        << withFont(R"(\fcharset129 Batang)", R"(\f0 \'b0\'a1)") << u"가"_s;
    QTest::newRow("950 raw, trail byte backslash")
        << withFont(R"(\fcharset136 MingLiU)", "\\f0 \xa5\x5c") << u"功"_s;
    QTest::newRow("ansicpg932 without a font table")
        << QByteArray(R"({\rtf1\ansi\ansicpg932 \'82\'a0})") << u"あ"_s;
    // 0x82 is a lead byte in code page 932 and x (0x78) lies in the range of its trail bytes. The
    // font change has to end the pending half as U+FFFD, or the x could be swallowed as the second
    // half of a pair.
    QTest::newRow("pair split by a font change reads each half alone")
        << withFont(R"(\fcharset128 MS Mincho)", R"(\f0 \'82\f1 x)") << u"\uFFFDx"_s;

    // Document code page against the font's charset
    QTest::newRow("charset 0 in an ansicpg932 document is Latin")
        << QByteArray(R"({\rtf1\ansi\ansicpg932{\fonttbl{\f0\fcharset0 Arial;}}\f0 \'e4})")
        << u"ä"_s;
    QTest::newRow("charset 1 means the document's code page")
        << QByteArray(R"({\rtf1\ansi\ansicpg1251{\fonttbl{\f0\fcharset1 X;}}\f0 \'c0})") << u"А"_s;
    QTest::newRow("font without charset takes the document's code page")
        << QByteArray(R"({\rtf1\ansi\ansicpg1251{\fonttbl{\f0 X;}}\f0 \'c0})") << u"А"_s;
    // Charset 0 alone would read 0xC0 as a Latin À; the explicit \cpg1251 makes it the Cyrillic А.
    QTest::newRow("cpg wins over the charset")
        << withFont(R"(\fcharset0\cpg1251 X)", R"(\f0 \'c0)") << u"А"_s;
    QTest::newRow("Greek charset in a 1252 document")
        << QByteArray(
               R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0\fcharset0 A;}{\f1\fcharset161 B;}}\f0\'80\f1\'d9})")
        << u"€Ω"_s;

    // Mac and DOS code pages
    QTest::newRow("ansicpg10000 Mac Roman")
        << QByteArray(R"({\rtf1\ansi\ansicpg10000 \'d5})") << u"’"_s;
    QTest::newRow("ansicpg10006 Mac Greek")
        << QByteArray(R"({\rtf1\ansi\ansicpg10006 \'c1\'e1})") << u"Να"_s;
    QTest::newRow("ansicpg10007 Mac Cyrillic")
        << QByteArray(R"({\rtf1\ansi\ansicpg10007 \'80\'e0})") << u"Аа"_s;
    QTest::newRow("ansicpg10029 Mac Central European")
        << QByteArray(R"({\rtf1\ansi\ansicpg10029 \'80\'8c})") << u"ÄĆ"_s;
    QTest::newRow("charset 77 is Mac Roman")
        << withFont(R"(\fcharset77 Geneva)", R"(\f0 \'8a)") << u"ä"_s;
    QTest::newRow("charset 89 is Mac Cyrillic")
        << withFont(R"(\fcharset89 Geneva CY)", R"(\f0 \'80)") << u"А"_s;
    QTest::newRow("pc is 437") << QByteArray(R"({\rtf1\pc \'81\'e1})") << u"üß"_s;
    // 0x9D tells the two DOS pages apart: it is Ø in 850 but the yen sign in 437.
    QTest::newRow("pca is 850") << QByteArray(R"({\rtf1\pca \'9d})") << u"Ø"_s;
    QTest::newRow("ansicpg866") << QByteArray(R"({\rtf1\ansi\ansicpg866 \'80})") << u"А"_s;
    QTest::newRow("ansicpg852") << QByteArray(R"({\rtf1\ansi\ansicpg852 \'a5})") << u"ą"_s;

    // \u, \uc and \upr
    QTest::newRow("uc0: no fallback") << QByteArray(R"({\rtf1\uc0\u8364\u8364 x})") << u"€€x"_s;
    QTest::newRow("uc0 ends with its group")
        << QByteArray(R"({\rtf1{\uc0\u8364}\u8364?x})") << u"€€x"_s;
    QTest::newRow("negative u above U+7FFF")
        << QByteArray(R"({\rtf1 \u-32768?\u-1?})") << u"\u8000\uFFFF"_s;
    // Both parts hold the same text for different readers, so reading both would double it. The
    // words ansi and uni show which one was taken.
    QTest::newRow("upr: the Unicode part, not the ANSI part")
        << QByteArray(R"({\rtf1 {\upr{\f0 ansi \'e4}{\*\ud{\f0 uni \u228?}}}})") << u"uni ä"_s;

    // HTML wrapped in RTF
    QTest::newRow("html: htmlrtf part dropped, nbsp, paragraph from </p>")
        << html(
               R"({\*\htmltag19 <p>}Hallo{\*\htmltag84 &nbsp;}\htmlrtf \'20\htmlrtf0 Welt\htmlrtf\par\htmlrtf0{\*\htmltag20 </p>}Ende)")
        << u"Hallo\u00A0Welt\nEnde"_s;
    // The break comes from the tag. The \line between \htmlrtf and \htmlrtf0 is the RTF rendering
    // of the same break and would double it if read.
    QTest::newRow("html: br is a line break")
        << html(R"(Zeile 1{\*\htmltag116 <br>}\htmlrtf \line\htmlrtf0 Zeile 2)")
        << u"Zeile 1\u2028Zeile 2"_s;
    // The tag stays open across groups, so the address between its two halves belongs to the
    // attribute and isn't shown. The brace before Link opens while \htmlrtf is on, yet still
    // counts as a group: closing it restores the suppression, which is why a second \htmlrtf0
    // follows.
    QTest::newRow("html: attribute split over tag groups")
        << html(
               R"(Siehe {\*\htmltag84 <a href="}http://example.org/{\*\htmltag84 ">}\htmlrtf {\htmlrtf0 Link}\htmlrtf0{\*\htmltag92 </a>}.)")
        << u"Siehe Link."_s;
    QTest::newRow("html: head, style and title hidden")
        << html(
               R"({\*\htmltag <html><head><style>}p \{color:red\}{\*\htmltag </style><title>}Betreff{\*\htmltag </title></head><body>}Text)")
        << u"Text"_s;
    // In wrapped HTML a \par only stands for a line end in the source, which is white space;
    // paragraphs come from the tags.
    QTest::newRow("html: source line ends are spaces")
        << html(R"(eins\par zwei)") << u"eins zwei"_s;
    QTest::newRow("html: htmlrtf ends with its group") << html(R"({\htmlrtf x}y)") << u"y"_s;
    // Numeric references from 128 to 159 are read as Windows-1252, as HTML does: 153 is 0x99, the
    // trade mark sign.
    QTest::newRow("html: entities")
        << html(R"({\*\htmltag0 &#228;&#x20AC;&amp;&lt;&trade;&#153;}x)") << u"ä€&<™™x"_s;
    QTest::newRow("html: every named entity of HTML, the unknown ones as they stand")
        << html(R"({\*\htmltag0 &oacute;&Ccedil;&thetasym;&apos;&nbsp;&nosuch;&b-c;}x)")
        << u"óÇϑ'\u00A0&nosuch;&b-c;x"_s;
    QTest::newRow("html: table cells")
        << html(
               R"({\*\htmltag <table><tr><td>}A{\*\htmltag </td><td>}B{\*\htmltag </td></tr></table>}C)")
        << u"A\tB\nC"_s;
    // Without \fromhtml the tag group is skipped as an unknown \* destination and \htmlrtf
    // suppresses nothing, so the c stays.
    QTest::newRow("htmltag without fromhtml is skipped")
        << QByteArray(R"({\rtf1 a{\*\htmltag <br>}b\htmlrtf c})") << u"abc"_s;

    // A document inside the document
    QTest::newRow("nested document's text is read")
        << QByteArray(R"({\rtf1 a{\rtf1\ansi b}c})") << u"abc"_s;
    // The inner document redefines font 0. The last 0xC0 must be Cyrillic again without a new \f0,
    // so both the outer font table and the current font have to come back when the inner group
    // closes.
    QTest::newRow("nested font table does not leak")
        << QByteArray(
               R"({\rtf1{\fonttbl{\f0\fcharset204 Cyr;}}\f0\'c0{\rtf1{\fonttbl{\f0\fcharset0 Latin;}}\f0\'c0}\'c0})")
        << u"АÀА"_s;
    QTest::newRow("nested code page does not leak")
        << QByteArray(R"({\rtf1\ansi\ansicpg1252 \'c0{\rtf1\ansi\ansicpg1251 \'c0}\'c0})")
        << u"ÀАÀ"_s;

    // What stays out of the body
    QTest::newRow("footnote: number in the body, text not")
        << QByteArray(R"({\rtf1 a{\footnote\pard b}c})") << u"a1c"_s;
    // A \chftn in the body already prints the number, so the \footnote after it must not add
    // another. The second pair yields 2, which shows that mark and note together count once.
    QTest::newRow("footnote with its own mark gets no second one")
        << QByteArray(
               R"({\rtf1 a{\super\chftn}{\footnote\pard{\super\chftn} b}c{\super\chftn}{\footnote d}})")
        << u"a1c2"_s;
    QTest::newRow("annotation and its author")
        << QByteArray(
               R"({\rtf1 a{\*\atnid JD}{\*\atnauthor Jane Doe}\chatn{\*\annotation{\*\atnref 1}\pard Notiz}b})")
        << u"ab"_s;
    QTest::newRow("header and footer")
        << QByteArray(R"({\rtf1{\header Kopf}{\footerf Fuss}Brief})") << u"Brief"_s;
}

// The outcome is compared first, so a row whose text is right still fails if the reader reports
// anything but Ok.
void TestRtfEncodings::text()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, expected);
    const rtf::Letter letter = rtf::read(rtf);
    QCOMPARE(letter.outcome, rtf::Outcome::Ok);
    QCOMPARE(textOf(letter.body.get()), expected);
}

void TestRtfEncodings::symbolFontKeepsItsName()
{
    // Glyphs without a Unicode equivalent only render in their own font.
    const rtf::Letter letter = rtf::read(withFont(R"(\fcharset2 Wingdings)", R"(\f0 !)"));
    QCOMPARE(textOf(letter.body.get()), u"\uF021"_s);
    // The first fragment of the first block, which holds the single glyph.
    const QTextFragment f = letter.body->begin().begin().fragment();
    QCOMPARE(f.charFormat().fontFamilies().toStringList(), QStringList{u"Wingdings"_s});
}

// Both documents define colour 1, red outside and blue inside. The \cf1 before X comes after the
// inner document has closed and must look up the outer table. The empty first entry of each table
// is colour 0.
void TestRtfEncodings::nestedDocumentColours()
{
    const rtf::Letter letter = rtf::read(
        R"({\rtf1{\colortbl;\red255\green0\blue0;}{\rtf1{\colortbl;\red0\green0\blue255;}\cf1 a}\cf1 X})");
    QCOMPARE(textOf(letter.body.get()), u"aX"_s);
    QCOMPARE(formatOfX(letter.body.get()).foreground().color(), QColor(255, 0, 0));
}

// The braces inside the note check that its text ends with the footnote's own group and not with
// the first closing brace.
void TestRtfEncodings::footnoteAnchorIsSuperscript()
{
    const rtf::Letter letter =
        rtf::read(R"({\rtf1 body-before{\footnote AAAAA {B} C}body-after\par})");
    // A fragment is a run of text in one format, so the number appears as a run of its own only if
    // its format differs from the text around it.
    QStringList runs;
    for (auto it = letter.body->begin().begin(); !it.atEnd(); ++it)
        runs << it.fragment().text();
    QCOMPARE(runs, (QStringList{u"body-before"_s, u"1"_s, u"body-after"_s}));
    // Stepping to the second fragment is valid because the comparison above has already returned
    // from the test unless there are exactly three runs.
    QCOMPARE((++letter.body->begin().begin()).fragment().charFormat().verticalAlignment(),
             QTextCharFormat::AlignSuperScript);
}

// Every section margin differs from the document margin for the same side, for example 1418
// against 1417 on the left, so the result shows that the section's values win. The paper size is
// the same in both and can't tell them apart.
void TestRtfEncodings::pageAndStoriesKept()
{
    const rtf::Letter letter = rtf::read(
        R"({\rtf1\paperw11906\paperh16838\margl1417\margr1134\margt1418\margb1134)"
        R"(\sectd\pgwsxn11906\pghsxn16838\marglsxn1418\margrsxn1135\margtsxn1419\margbsxn1136)"
        R"({\header\pard Kopf\par}{\footer\pard Fuss\par}Brief{\footnote Note}})");
    // The number stands in the body although the note has no \chftn; header, footer and note text
    // stay out.
    QCOMPARE(textOf(letter.body.get()), u"Brief1"_s);
    QCOMPARE(storyText(letter.body.get(), rtf::StoryKind::Header), u"Kopf"_s);
    QCOMPARE(storyText(letter.body.get(), rtf::StoryKind::Footer), u"Fuss"_s);
    const rtf::PageSetup& p = letter.page;
    QCOMPARE((QList<int>{p.paperWidth, p.paperHeight, p.marginLeft, p.marginRight, p.marginTop,
                         p.marginBottom}),
             (QList<int>{11906, 16838, 1418, 1135, 1419, 1136}));
}

void TestRtfEncodings::damaged_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<rtf::Outcome>("outcome");
    QTest::addColumn<QString>("text");

    // Deep enough that a reader recursing once per group would likely exhaust the stack. The rows
    // that repeat longer strings divide it by 10, so they hold 100,000 copies.
    constexpr int kMillion = 1'000'000;
    QTest::newRow("30-digit parameters")
        << QByteArray(
               R"({\rtf1 \fs123456789012345678901234567890 x\u123456789012345678901234567890?y)"
               R"(\uc123456789012345678901234567890 z})")
        << rtf::Outcome::Ok << u"x\uFFFDyz"_s;
    QTest::newRow("30-digit negative parameter")
        << QByteArray(R"({\rtf1 \li-123456789012345678901234567890 x})") << rtf::Outcome::Ok
        << u"x"_s;
    QTest::newRow("bin claiming more than the file")
        << QByteArray(R"({\rtf1 a\bin2147483647 xy})") << rtf::Outcome::Damaged << u"a"_s;
    // The length doesn't fit in 64 bits. It has to be treated as too large: wrapping to a small or
    // negative count would let the reader carry on in the wrong place.
    QTest::newRow("bin claiming more than any file")
        << QByteArray(R"({\rtf1 a\bin99999999999999999999 xy})") << rtf::Outcome::Damaged << u"a"_s;
    // Both characters after the apostrophe go, even where the first is a valid digit: \'4g is
    // dropped whole and reading resumes at c.
    QTest::newRow("invalid hex escape")
        << QByteArray(R"({\rtf1 a\'zzb\'4gc})") << rtf::Outcome::Ok << u"abc"_s;
    QTest::newRow("lone high surrogate then text")
        << QByteArray(R"({\rtf1 \u-10179?x})") << rtf::Outcome::Ok << u"\uFFFDx"_s;
    QTest::newRow("lone low surrogate")
        << QByteArray(R"({\rtf1 x\u-8704?})") << rtf::Outcome::Ok << u"x\uFFFD"_s;
    // -10179 is 0xD83D, a high surrogate, and -8704 is 0xDE00, a low one. The second high half
    // replaces the first, which becomes U+FFFD, and then pairs with the low half as U+1F600. The
    // skipped fallback between them must not break the pair.
    QTest::newRow("two high surrogates") << QByteArray(R"({\rtf1 \u-10179?\u-10179?\u-8704?})")
                                         << rtf::Outcome::Ok << u"\uFFFD\U0001F600"_s;
    // Unlike in the row above, a group end separates the halves, so each is replaced on its own.
    QTest::newRow("high surrogate at a group end")
        << QByteArray(R"({\rtf1 {\u-10179?}\u-8704?})") << rtf::Outcome::Ok << u"\uFFFD\uFFFD"_s;
    QTest::newRow("u out of range")
        << QByteArray(R"({\rtf1 \u70000?\u-70000?x})") << rtf::Outcome::Ok << u"\uFFFD\uFFFDx"_s;
    QTest::newRow("a million nested groups")
        << QByteArray("{\\rtf1 a" + QByteArray(kMillion, '{') + "\\b x" +
                      QByteArray(kMillion, '}') + "b}")
        << rtf::Outcome::Ok << u"axb"_s;
    QTest::newRow("a million groups never closed")
        << QByteArray("{\\rtf1 a" + QByteArray(kMillion, '{') + "x") << rtf::Outcome::Damaged
        << u"ax"_s;
    // Each copy opens a document with its own font table and never closes it, so whatever is saved
    // per level piles up. Copying all outer state at each level would make the cost grow with the
    // square of the depth.
    QTest::newRow("a million nested documents")
        << QByteArray("{\\rtf1 a" +
                      QByteArray(R"({\rtf1{\fonttbl{\f0 A;}})").repeated(kMillion / 10) + "x")
        << rtf::Outcome::Damaged << u"ax"_s;
    // No tag is ever ended by a >, so the final x still belongs to a tag and is not shown. The
    // outcome is Ok because the RTF groups balance. Rescanning the pending tag for each new piece
    // would take quadratic time.
    QTest::newRow("a million unclosed tags in wrapped HTML")
        << QByteArray(R"({\rtf1\fromhtml1 a)" +
                      QByteArray(R"({\*\htmltag <a href="})").repeated(kMillion / 10) + "x}")
        << rtf::Outcome::Ok << u"a"_s;
    // The text before the final brace is kept, but bytes after it that aren't part of the document
    // make the outcome Damaged.
    QTest::newRow("binary junk after the end")
        << QByteArray("{\\rtf1 a}\n\xef\xbf\xbd\x11$DM\x17q") << rtf::Outcome::Damaged << u"a"_s;
}

void TestRtfEncodings::damaged()
{
    QFETCH(QByteArray, rtf);
    QFETCH(rtf::Outcome, outcome);
    QFETCH(QString, text);
    const rtf::Letter letter = rtf::read(rtf);
    // A body is required even for damaged input, and this must come before textOf(), which gets
    // the raw pointer.
    QVERIFY(letter.body);
    QCOMPARE(letter.outcome, outcome);
    QCOMPARE(textOf(letter.body.get()), text);
}

// Runs on a QCoreApplication, so the tests need no display. The .moc include below is required
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestRtfEncodings)
#include "tst_rtfencodings.moc"
