// The metrics the reader hands to the letter area and the page layer, so that lines break and
// stand where the writer's word processor put them: line and paragraph spacing, tab stops and
// their leaders, character spacing, borders and shading, table padding, borders and row
// properties, list numbers and the faces fonts resolve to.
#include "documenttext.h"
#include "metrics.h"
#include "model.h"
#include "rtfreader.h"
#include "skips.h"

#include <QAbstractTextDocumentLayout>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The empty entry before the first semicolon is colour 0, the automatic one, so \brdrcf1 and
// \cfpat1 mean red and \cbpat2 and \brdrcf2 mean blue. The expected colours in the rows below
// count on this order; an entry added in front would shift them all.
const QByteArray kColours = R"({\colortbl;\red255\green0\blue0;\red0\green0\blue255;})";

// Wraps a body in a document whose default font is Arial and whose colours are kColours. The
// header leaves the outer group open and the last character closes it, so a body must balance its
// own braces. The body follows the colour table's closing brace directly, which lets it begin with
// plain text as well as with document words such as \deftab or \paperw.
QByteArray doc(const QByteArray& body)
{
    return R"({\rtf1\ansi\deff0{\fonttbl{\f0\fswiss Arial;}})" + kColours + body + '}';
}

// Walks the blocks from the start and returns the first one whose text contains the given text, so
// a marker letter must not occur in an earlier paragraph of the test's body.
QTextBlock blockWith(QTextDocument* d, QStringView text)
{
    for (QTextBlock b = d->begin(); b.isValid(); b = b.next())
        if (b.text().contains(text))
            return b;
    // A default block is invalid, which is how callers learn that the text was not found; reading
    // a layout from it would go wrong, so they check isValid() first.
    return {};
}

// Lays the document out as the letter area does, without its margin, `width` pixels wide.
void layOut(QTextDocument* d, qreal width = 640)
{
    // Qt gives a document a margin of its own unless told otherwise. At 0, the x positions the
    // layout reports count from the text margin, which is what the expected pixels mean.
    d->setDocumentMargin(0);
    d->setTextWidth(width);
    // Asking for the size makes Qt finish the whole layout, which it otherwise does piece by
    // piece; the lines read afterwards need it complete.
    d->documentLayout()->documentSize();
}

} // namespace

// Each slot ending in _data fills a table, and QtTest runs the slot of the same name once per row;
// a slot without a table runs once. Most tests read a small RTF text marked with an X and compare
// one property of the format found there. Those about tabs and list numbers lay the document out
// as well and measure where the text lands.
class TestRtfMetrics : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void blockFormat_data();
    void blockFormat();
    void charFormat_data();
    void charFormat();
    void defaultTabs_data();
    void defaultTabs();
    void contextualSpacing();
    void cellFormat_data();
    void cellFormat();
    void rowProperties();
    void tableGeometry_data();
    void tableGeometry();
    void nestedTableFitsItsCell();
    void listNumbers_data();
    void listNumbers();
    void fontFaces_data();
    void fontFaces();
    void symbolCharactersHaveAFace_data();
    void symbolCharactersHaveAFace();
    void singleLine_data();
    void singleLine();
};

// Each row gives a document, a property of the paragraph holding the X and the value it must have.
// Lengths in the RTF are twips and most expected ones are pixels at 96 to the inch, so 1440 / 96 =
// 15 twips make a pixel.
void TestRtfMetrics::blockFormat_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<int>("property");
    QTest::addColumn<QVariant>("expected"); // invalid: unset

    // QTextFormat::property returns an invalid QVariant for a property that was not set. Comparing
    // with it tells a missing value from one set to 0 or false.
    const QVariant unset;
    // The column holds plain int, and QtTest wants the streamed value to have the column's exact
    // type. That is why enumerators go through int constants or an int() cast in these tables.
    const int type = QTextFormat::LineHeightType, height = QTextFormat::LineHeight;
    // A border is kept as four whole numbers, width and space in twips as the file writes them and
    // the colour as 0xRRGGBB. The styles used below are 1 single, 2 double, 3 dotted, 4 dashed and
    // 5 thick.
    const auto border = [](int style, int width, int rgb, int space) {
        return QVariant::fromValue(QList<int>{style, width, rgb, space});
    };

    // Line spacing: exactly, at least, or a multiple of the font's single line.
    QTest::newRow("negative sl is exactly")
        << doc(R"(\sl-360 X)") << type << QVariant(int(QTextBlockFormat::FixedHeight));
    // The sign only chooses the kind of spacing; the height is its amount, 360 / 15 = 24 px.
    QTest::newRow("exactly 18 pt") << doc(R"(\sl-360 X)") << height << QVariant(24.0);
    QTest::newRow("positive sl is at least")
        << doc(R"(\sl300\slmult0 X)") << type << QVariant(int(QTextBlockFormat::MinimumHeight));
    // 300 twips are 15 pt, and 300 / 15 = 20 px.
    QTest::newRow("at least 15 pt") << doc(R"(\sl300\slmult0 X)") << height << QVariant(20.0);
    QTest::newRow("slmult1 is a multiple") << doc(R"(\sl276\slmult1 X)") << type
                                           << QVariant(int(QTextBlockFormat::ProportionalHeight));
    // With \slmult1 the value counts in 240ths of a single line: 276 / 240 = 1.15, stored as 115
    // percent.
    QTest::newRow("Word's 1.15 lines") << doc(R"(\sl276\slmult1 X)") << height << QVariant(115.0);
    // A zero must leave the line height type out altogether, since a proportional height of 0
    // percent would be a different format from single spacing.
    QTest::newRow("sl0 is single") << doc(R"(\sl0\slmult1 X)") << type << unset;

    // Spacing before and after; automatic spacing is 14 pt whatever sb and sa say.
    QTest::newRow("sb") << doc(R"(\sb120 X)") << int(QTextFormat::BlockTopMargin) << QVariant(8.0);
    QTest::newRow("sa") << doc(R"(\sa240 X)") << int(QTextFormat::BlockBottomMargin)
                        << QVariant(16.0);
    // 14 pt are 280 twips, so the margin is 280 / 15, about 18.7 px, and not the 100 / 15 that
    // \sb100 alone would give.
    QTest::newRow("sbauto wins over sb")
        << doc(R"(\sb100\sbauto1 X)") << int(QTextFormat::BlockTopMargin) << QVariant(280 / 15.0);
    // The margin alone could not tell automatic spacing from the same length written out, so the
    // paragraph carries a mark beside it.
    QTest::newRow("sbauto marked")
        << doc(R"(\sbauto1 X)") << int(rtf::prop::SpaceBeforeAuto) << QVariant(true);
    QTest::newRow("saauto marked")
        << doc(R"(\saauto1 X)") << int(rtf::prop::SpaceAfterAuto) << QVariant(true);
    QTest::newRow("saauto0 keeps sa")
        << doc(R"(\saauto0\sa120 X)") << int(QTextFormat::BlockBottomMargin) << QVariant(8.0);
    // The mark has to be absent here; a stored false would fail the comparison with an invalid
    // value.
    QTest::newRow("saauto0 is not marked")
        << doc(R"(\saauto0\sa120 X)") << int(rtf::prop::SpaceAfterAuto) << unset;
    QTest::newRow("contextualspace marked")
        << doc(R"(\contextualspace X)") << int(rtf::prop::ContextualSpace) << QVariant(true);
    // The first paragraph has the word and the second resets with \pard, so a property that leaked
    // past \pard would show up on the X.
    QTest::newRow("pard ends contextualspace")
        << doc(R"(\contextualspace a\par\pard X)") << int(rtf::prop::ContextualSpace) << unset;

    // Tab leaders, one per stop in the order of the block's stops.
    const int leaders = rtf::prop::TabLeaders;
    // A leader word applies to the next \tx alone. The list still has an entry for the second
    // stop, 0 for no leader, so that both lists can be read by the same index.
    QTest::newRow("dot leader on the first stop only")
        << doc(R"(\tldot\tx2880\tx5760 X)") << leaders << QVariant::fromValue(QList<int>{1, 0});
    QTest::newRow("every leader")
        << doc(R"(\tlhyph\tx720\tlul\tx1440\tlth\tx2160\tleq\tx2880\tlmdot\tx3600 X)") << leaders
        << QVariant::fromValue(QList<int>{2, 3, 4, 5, 6});
    // Alignment and leader both come before the \tx they describe, and neither may cancel the
    // other.
    QTest::newRow("leader of a right stop")
        << doc(R"(\tqr\tldot\tx9000 X)") << leaders << QVariant::fromValue(QList<int>{1});
    // The file names the stop at 5000 first, with dots, then the one at 1000 without. Sorted by
    // position the plain stop comes first, so the leaders must move along and become {0, 1}.
    QTest::newRow("leaders follow the stops as they are sorted")
        << doc(R"(\tldot\tx5000\tx1000 X)") << leaders << QVariant::fromValue(QList<int>{0, 1});
    QTest::newRow("no leaders, no list") << doc(R"(\tx2880 X)") << leaders << unset;

    // Paragraph borders: {style, width, colour, space}.
    QTest::newRow("bottom border") << doc(R"(\brdrb\brdrs\brdrw15\brsp40\brdrcf1 X)")
                                   << int(rtf::prop::BorderBottom) << border(1, 15, 0xff0000, 40);
    // One set of border words after \box serves the sides together; this row and the next look at
    // two of them.
    QTest::newRow("box sets the top")
        << doc(R"(\box\brdrdb\brdrw10 X)") << int(rtf::prop::BorderTop) << border(2, 10, 0, 0);
    QTest::newRow("box sets the right")
        << doc(R"(\box\brdrdb\brdrw10 X)") << int(rtf::prop::BorderRight) << border(2, 10, 0, 0);
    // Without \brdrw the width stays 0 in the list, and the border still counts as present.
    QTest::newRow("dotted left") << doc(R"(\brdrl\brdrdot X)") << int(rtf::prop::BorderLeft)
                                 << border(3, 0, 0, 0);
    QTest::newRow("dashed right") << doc(R"(\brdrr\brdrdash\brdrw5 X)")
                                  << int(rtf::prop::BorderRight) << border(4, 5, 0, 0);
    QTest::newRow("thick top") << doc(R"(\brdrt\brdrth X)") << int(rtf::prop::BorderTop)
                               << border(5, 0, 0, 0);
    // \brdrb switches the side the next words describe. The double style after it must not
    // overwrite the single one already given to the top.
    QTest::newRow("a side's words stay on it")
        << doc(R"(\brdrt\brdrs\brdrb\brdrdb X)") << int(rtf::prop::BorderTop) << border(1, 0, 0, 0);
    QTest::newRow("brdrnone is no border")
        << doc(R"(\brdrb\brdrnone X)") << int(rtf::prop::BorderBottom) << unset;
    QTest::newRow("pard ends the border")
        << doc(R"(\brdrb\brdrs a\par\pard X)") << int(rtf::prop::BorderBottom) << unset;
    // The side words before it are absent, so \brdrs belongs to the border between paragraphs and
    // must not end up on the top.
    QTest::newRow("between-paragraphs border is no side")
        << doc(R"(\brdrbtw\brdrs X)") << int(rtf::prop::BorderTop) << unset;

    // Shading: the background, or a percentage of the pattern colour over it.
    const int background = QTextFormat::BackgroundBrush;
    QTest::newRow("cbpat") << doc(R"(\cbpat2 X)") << background
                           << QVariant(QBrush(QColor(0, 0, 255)));
    // \shading counts in hundredths of a percent, so 5000 is one half. Red over white at one half
    // keeps red at 1 and brings green and blue to 0.5.
    QTest::newRow("half red over white") << doc(R"(\cfpat1\shading5000 X)") << background
                                         << QVariant(QBrush(QColor::fromRgbF(1, 0.5, 0.5)));
    // A pattern colour with no percentage covers nothing, so no background brush may be set.
    QTest::newRow("no shading") << doc(R"(\cfpat1 X)") << background << unset;
}

// Reads the row's document, makes sure the reading went through, and compares the one property of
// the paragraph with the X. The letter is kept in a variable because the block belongs to its
// document.
void TestRtfMetrics::blockFormat()
{
    QFETCH(QByteArray, rtf);
    QFETCH(int, property);
    QFETCH(QVariant, expected);
    const rtf::Letter letter = rtf::read(rtf);
    QCOMPARE(letter.outcome, rtf::Outcome::Ok);
    QCOMPARE(blockOfX(letter.body.get()).property(property), expected);
}

// The same table shape as for paragraphs, but the property is one of the characters of the X. Here
// too an unset value and a stored false mean different things.
void TestRtfMetrics::charFormat_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<int>("property");
    QTest::addColumn<QVariant>("expected");

    const QVariant unset;
    const int spacing = QTextFormat::FontLetterSpacing, kerning = QTextFormat::FontKerning;
    QTest::newRow("expndtw in twips") << doc(R"(\expndtw20 X)") << spacing << QVariant(20 / 15.0);
    QTest::newRow("letter spacing is absolute")
        << doc(R"(\expndtw20 X)") << int(QTextFormat::FontLetterSpacingType)
        << QVariant(int(QFont::AbsoluteSpacing));
    // \expnd counts quarter points: 4 of them are 1 pt, or 20 twips, the same 20 / 15 px as
    // \expndtw20.
    QTest::newRow("expnd in quarter points")
        << doc(R"(\expnd4 X)") << spacing << QVariant(20 / 15.0);
    QTest::newRow("condensed") << doc(R"(\expndtw-10 X)") << spacing << QVariant(-10 / 15.0);
    QTest::newRow("plain ends the spacing") << doc(R"(\expndtw20\plain X)") << spacing << unset;
    // The number after \kerning is the smallest size to kern, in half points like \fs. 28 against
    // \fs28 is the boundary case and counts as large enough.
    QTest::newRow("kerning from a size on")
        << doc(R"(\kerning28\fs28 X)") << kerning << QVariant(true);
    // 12 pt text is below the 14 pt threshold. Kerning must be stored as off here, since leaving
    // it unset would hand the choice to the font.
    QTest::newRow("smaller than the kerning size")
        << doc(R"(\kerning28\fs24 X)") << kerning << QVariant(false);
    QTest::newRow("kerning0 is off") << doc(R"(\kerning0 X)") << kerning << QVariant(false);
    // The threshold is half a point, so text of ordinary size is above it; reading the 1 as a
    // plain switch gives the same answer.
    QTest::newRow("LibreOffice's kerning1") << doc(R"(\kerning1 X)") << kerning << QVariant(true);
    QTest::newRow("no kerning word leaves it to the face") << doc("X") << kerning << unset;
    QTest::newRow("charscalex stretches")
        << doc(R"(\charscalex80 X)") << int(QTextFormat::FontStretch) << QVariant(80);
    // 100 percent is the normal width, and the property is left out instead of being stored as
    // 100.
    QTest::newRow("charscalex100 is none")
        << doc(R"(\charscalex100 X)") << int(QTextFormat::FontStretch) << unset;
}

// Compares one property of the format at the X. The outcome is checked first, so that a document
// that failed to read is reported as that and not as a wrong property.
void TestRtfMetrics::charFormat()
{
    QFETCH(QByteArray, rtf);
    QFETCH(int, property);
    QFETCH(QVariant, expected);
    const rtf::Letter letter = rtf::read(rtf);
    QCOMPARE(letter.outcome, rtf::Outcome::Ok);
    QCOMPARE(formatOfX(letter.body.get()).property(property), expected);
}

// Each row expects two things: the distance between default stops that the document carries, and
// the place where the X lands once it is laid out with that distance.
void TestRtfMetrics::defaultTabs_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<qreal>("distance"); // the document's default stop distance, px
    QTest::addColumn<qreal>(
        "firstAfter"); // where the text after the first tab begins, px from the margin

    QTest::newRow("720 twips without deftab") << doc(R"(a\tab X)") << 48.0 << 48.0;
    // 567 twips are about 1 cm, and 567 / 15 = 37.8 px.
    QTest::newRow("deftab") << doc(R"(\deftab567 a\tab X)") << 37.8 << 37.8;
    // The text starts at 300 / 15 = 20 px. Counted from the margin the next stop is at 48; counted
    // from the indent it would be at 68.
    QTest::newRow("default stops count from the margin, not the indent")
        << doc(R"(\li300 a\tab X)") << 48.0 << 48.0;
    // The first tab goes to the paragraph's own stop at 1000 / 15, about 66.7 px. The second has
    // no own stop left and takes the next multiple of 48 after the b, which is 96.
    QTest::newRow("after the last own stop, the default ones")
        << doc(R"(\li360\tx1000 a\tab b\tab X)") << 48.0 << 96.0;
    // The line starts at 500 / 15, about 33.3 px, and the letter a ends before 48, so the tab
    // still goes to the first stop of the grid.
    QTest::newRow("a first-line indent off the grid") << doc(R"(\fi500 a\tab X)") << 48.0 << 48.0;
}

// Checks the stored distance before the layout, then lays the document out and asks the line where
// the X begins. The texts are short enough for the first line to hold all of it.
void TestRtfMetrics::defaultTabs()
{
    QFETCH(QByteArray, rtf);
    QFETCH(qreal, distance);
    QFETCH(qreal, firstAfter);
    const rtf::Letter letter = rtf::read(rtf);
    QTextDocument* d = letter.body.get();
    QCOMPARE(d->defaultTextOption().tabStopDistance(), distance);
    layOut(d);
    const QTextBlock b = blockWith(d, u"X");
    QVERIFY(b.isValid());
    const QTextLine line = b.layout()->lineAt(0);
    // Layout positions are in 64ths of a pixel.
    const qreal x = line.cursorToX(int(b.text().indexOf(u'X')));
    // The tolerance covers the rounding to 64ths, about 0.016 px each, yet stays far below the
    // distance to a wrong stop.
    QVERIFY2(qAbs(x - firstAfter) < 0.05, qPrintable(QString::number(x)));
}

// Four paragraphs in two styles give each kind of neighbour: A and B share a style and both have
// the word, B and C differ in style, C and D share a style but only D has the word.
void TestRtfMetrics::contextualSpacing()
{
    // Between paragraphs of one style each drops its own spacing; another style keeps it.
    const rtf::Letter letter = rtf::read(
        doc(R"({\stylesheet{\s1\sb120\sa200\contextualspace List;}{\s2\sb120\sa200 Body;}})"
            R"(\pard\s1\sb120\sa200\contextualspace A\par)"
            R"(\pard\s1\sb120\sa200\contextualspace B\par)"
            R"(\pard\s2\sb120\sa200 C\par)"
            R"(\pard\s2\sb120\sa200\contextualspace D\par)"));
    QTextDocument* d = letter.body.get();
    // The block of paragraph D is called e because d already names the document.
    const QTextBlock a = blockWith(d, u"A"), b = blockWith(d, u"B"), c = blockWith(d, u"C"),
                     e = blockWith(d, u"D");
    // Nothing stands before A, so its upper margin stays at 120 / 15 = 8 px. Its lower one and the
    // upper one of B meet between paragraphs of the same style and both become 0.
    QCOMPARE(a.blockFormat().topMargin(), 8.0);
    QCOMPARE(a.blockFormat().bottomMargin(), 0.0);
    QCOMPARE(b.blockFormat().topMargin(), 0.0);
    QCOMPARE(b.blockFormat().bottomMargin(), 200 / 15.0); // the next is of another style
    QCOMPARE(c.blockFormat().topMargin(), 8.0);
    QCOMPARE(c.blockFormat().bottomMargin(), 200 / 15.0); // C itself keeps its spacing
    // D drops its own space above because C has the same style, although C does not have the word
    // and keeps its space below.
    QCOMPARE(e.blockFormat().topMargin(), 0.0);
}

// Each row names a cell by row and column, counted from 0, and one property of its format. The RTF
// is a row definition followed by the same four cells.
void TestRtfMetrics::cellFormat_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("property");
    QTest::addColumn<QVariant>("expected");

    const QVariant unset;
    // The second row has no \trowd of its own, so the definition in front holds for both. A and B
    // are cells 0 and 1 of row 0, C and D those of row 1.
    const QByteArray twoRows = R"(\pard\intbl A\cell B\cell\row\pard\intbl C\cell D\cell\row)";
    const int left = QTextFormat::TableCellLeftPadding, top = QTextFormat::TableCellTopPadding;

    // Padding: the cell's, else the row's, else trgaph at the sides.
    QTest::newRow("trgaph at the sides") << doc(R"(\trowd\trgaph108\cellx2000\cellx4000)" + twoRows)
                                         << 0 << 0 << left << QVariant(7.2);
    // \trgaph is half the gap between neighbouring cells and says nothing about the top. The
    // padding there is set to 0, not left unset.
    QTest::newRow("no top padding by trgaph")
        << doc(R"(\trowd\trgaph108\cellx2000\cellx4000)" + twoRows) << 0 << 0 << top
        << QVariant(0.0);
    // Unit 3 means twips, so the padding is 60 / 15 = 4 px and not the 108 / 15 = 7.2 px of
    // \trgaph.
    QTest::newRow("trpaddl in twips wins over trgaph")
        << doc(R"(\trowd\trgaph108\trpaddl60\trpaddfl3\cellx2000\cellx4000)" + twoRows) << 0 << 0
        << left << QVariant(4.0);
    // Unit 0 means that the value beside it is to be ignored, so the 60 does not count and 150 /
    // 15 = 10 px remain.
    QTest::newRow("trpaddfl0 leaves trgaph")
        << doc(R"(\trowd\trgaph150\trpaddl60\trpaddfl0\cellx2000\cellx4000)" + twoRows) << 0 << 0
        << left << QVariant(10.0);
    QTest::newRow("trpaddt") << doc(R"(\trowd\trpaddt30\trpaddft3\cellx2000\cellx4000)" + twoRows)
                             << 1 << 1 << top << QVariant(2.0);
    // Top and left are exchanged for cells, though not for rows: the 30 twips of \clpadt give 2 px
    // on the left in place of the row's 7.2. The next row checks the other half of the exchange.
    QTest::newRow("clpadt is the cell's left padding, as Word writes it")
        << doc(R"(\trowd\trgaph108\clpadt30\clpadft3\cellx2000\cellx4000)" + twoRows) << 0 << 0
        << left << QVariant(2.0);
    QTest::newRow("clpadl is the cell's top padding")
        << doc(R"(\trowd\clpadl45\clpadfl3\cellx2000\cellx4000)" + twoRows) << 0 << 0 << top
        << QVariant(3.0);
    // Cell words describe the next \cellx alone. The second cell has none, so it falls back to the
    // row's 108 / 15 = 7.2 px.
    QTest::newRow("a cell's padding is its own")
        << doc(R"(\trowd\trgaph108\clpadt30\clpadft3\cellx2000\cellx4000)" + twoRows) << 0 << 1
        << left << QVariant(7.2);
    // A zero with unit 3 is a real value and must win over \trgaph; treating 0 as missing would
    // bring back 7.2 px.
    QTest::newRow("clpadr") << doc(R"(\trowd\trgaph108\cellx2000\clpadr0\clpadfr3\cellx4000)" +
                                   twoRows)
                            << 0 << 1 << int(QTextFormat::TableCellRightPadding) << QVariant(0.0);

    // Borders: width, colour and style of each side; the row's where the cell has none.
    QTest::newRow("border width") << doc(R"(\trowd\clbrdrt\brdrs\brdrw30\cellx2000\cellx4000)" +
                                         twoRows)
                                  << 0 << 0 << int(QTextFormat::TableCellTopBorder)
                                  << QVariant(2.0);
    QTest::newRow("border colour")
        << doc(R"(\trowd\clbrdrl\brdrs\brdrw15\brdrcf2\cellx2000\cellx4000)" + twoRows) << 0 << 0
        << int(QTextFormat::TableCellLeftBorderBrush) << QVariant(QBrush(QColor(0, 0, 255)));
    QTest::newRow("auto border colour is black")
        << doc(R"(\trowd\clbrdrl\brdrs\brdrw15\cellx2000\cellx4000)" + twoRows) << 0 << 0
        << int(QTextFormat::TableCellLeftBorderBrush) << QVariant(QBrush(Qt::black));
    QTest::newRow("double border")
        << doc(R"(\trowd\clbrdrb\brdrdb\brdrw15\cellx2000\cellx4000)" + twoRows) << 0 << 0
        << int(QTextFormat::TableCellBottomBorderStyle)
        << QVariant(int(QTextFrameFormat::BorderStyle_Double));
    // The border words stand after the first \cellx, so they belong to column 1.
    QTest::newRow("dotted border")
        << doc(R"(\trowd\cellx2000\clbrdrr\brdrdot\brdrw15\cellx4000)" + twoRows) << 0 << 1
        << int(QTextFormat::TableCellRightBorderStyle)
        << QVariant(int(QTextFrameFormat::BorderStyle_Dotted));
    QTest::newRow("the row's top border on the first row")
        << doc(R"(\trowd\trbrdrt\brdrs\brdrw20\trbrdrh\brdrs\brdrw10\cellx2000\cellx4000)" +
               twoRows)
        << 0 << 1 << int(QTextFormat::TableCellTopBorder) << QVariant(20 / 15.0);
    // Row 1 is not the first, so the line above it is the horizontal inner border of 10 twips and
    // not the outer top of 20.
    QTest::newRow("the row's inner border between rows")
        << doc(R"(\trowd\trbrdrt\brdrs\brdrw20\trbrdrh\brdrs\brdrw10\cellx2000\cellx4000)" +
               twoRows)
        << 1 << 1 << int(QTextFormat::TableCellTopBorder) << QVariant(10 / 15.0);
    // The left side of the second cell lies inside the row. It takes the dotted \trbrdrv; the
    // single \trbrdrl is for the outer edge.
    QTest::newRow("the row's inner border between cells")
        << doc(R"(\trowd\trbrdrl\brdrs\brdrw20\trbrdrv\brdrdot\brdrw10\cellx2000\cellx4000)" +
               twoRows)
        << 0 << 1 << int(QTextFormat::TableCellLeftBorderStyle)
        << QVariant(int(QTextFrameFormat::BorderStyle_Dotted));
    // 45 / 15 = 3 px come from the cell; the row's border would give 20 / 15.
    QTest::newRow("a cell's own border wins over the row's")
        << doc(R"(\trowd\trbrdrt\brdrs\brdrw20\clbrdrt\brdrs\brdrw45\cellx2000\cellx4000)" +
               twoRows)
        << 0 << 0 << int(QTextFormat::TableCellTopBorder) << QVariant(3.0);
    QTest::newRow("no border without border words")
        << doc(R"(\trowd\cellx2000\cellx4000)" + twoRows) << 0 << 0
        << int(QTextFormat::TableCellTopBorder) << unset;
}

// The shared check is handed no arguments and takes the row from QtTest's current data, so the
// column names in the table above must stay the ones it fetches.
void TestRtfMetrics::cellFormat()
{
    compareCellFormat();
}

// Three rows, each with its own \trowd, come out as one table. What Qt has no row format for is
// kept on the table as lists with an entry per row.
void TestRtfMetrics::rowProperties()
{
    const rtf::Letter letter =
        rtf::read(doc(R"(\trowd\trhdr\trrh300\cellx2000\pard\intbl Kopf\cell\row)"
                      R"(\trowd\trkeep\trrh-400\cellx2000\pard\intbl fest\cell\row)"
                      R"(\trowd\cellx2000\pard\intbl frei\cell\row)"));
    QTextTable* t = firstTable(letter);
    // Ends the test when there is no table, before the pointer is used.
    QVERIFY(t);
    const QTextTableFormat f = t->format();
    // The sign of \trrh is kept: 300 is a least height, -400 an exact one, and 0 stands for a row
    // that names none. The brackets round the list keep its commas from splitting the macro's
    // arguments.
    QCOMPARE(f.property(rtf::prop::RowHeights).value<QList<int>>(), (QList<int>{300, -400, 0}));
    QCOMPARE(f.property(rtf::prop::RowHeader).value<QList<int>>(), (QList<int>{1, 0, 0}));
    QCOMPARE(f.property(rtf::prop::RowKeep).value<QList<int>>(), (QList<int>{0, 1, 0}));
    QCOMPARE(f.headerRowCount(), 1); // Qt repeats it on each page too
}

// \cellx gives the right edge of a cell, so a column's width is the difference between two edges,
// and the first one counts from \trleft.
void TestRtfMetrics::tableGeometry_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<qreal>("leftMargin");
    QTest::addColumn<QList<qreal>>("widths"); // px

    // A4 with 20 mm margins each side: 9638 twips of text.
    const QByteArray a4 = R"(\paperw11906\paperh16838\margl1134\margr1134 )";
    // The edges 3000 and 9000 give 3000 / 15 = 200 and 6000 / 15 = 400 px; together they stay
    // inside the 9638 twips of text.
    QTest::newRow("inside the text area it keeps its widths")
        << doc(a4 + R"(\trowd\cellx3000\cellx9000\pard\intbl A\cell B\cell\row)") << 0.0
        << QList<qreal>{200, 400};
    // Past the margin, and past the paper, a table keeps the widths its \cellx give.
    QTest::newRow("past the right margin it keeps its widths")
        << doc(a4 + R"(\trowd\cellx5000\cellx15000\pard\intbl A\cell B\cell\row)") << 0.0
        << QList<qreal>{5000 / 15.0, 10000 / 15.0};
    // The first column runs from 638 to 5638, 5000 twips, and the second on to 18638, another
    // 13000. The offset goes into the margin and not into the first width.
    QTest::newRow("past the margin from its left edge")
        << doc(a4 + R"(\trowd\trleft638\cellx5638\cellx18638\pard\intbl A\cell B\cell\row)")
        << 638 / 15.0 << QList<qreal>{5000 / 15.0, 13000 / 15.0};
    QTest::newRow("the RTF page when the file sets none")
        << doc(R"(\trowd\cellx4320\cellx17280\pard\intbl A\cell B\cell\row)") << 0.0
        << QList<qreal>{4320 / 15.0, 12960 / 15.0};
    // The first cell's text stands at trleft, its edge the row's gap further out.
    QTest::newRow("Word's trleft: the text 108 twips into the margin, the edge the gap further")
        << doc(a4 + R"(\trowd\trgaph108\trleft-108\cellx4000\pard\intbl A\cell\row)") << -14.4
        << QList<qreal>{4108 / 15.0};
    // The edge lies at -600 - 108 = -708 twips. The width still counts from \trleft, 4000 + 600 =
    // 4600, so the extra gap does not widen the cell.
    QTest::newRow("the edge the gap further out than trleft")
        << doc(a4 + R"(\trowd\trgaph108\trleft-600\cellx4000\pard\intbl A\cell\row)") << -708 / 15.0
        << QList<qreal>{4600 / 15.0};
    // A row with its own left padding: the first cell's text stands at trleft, its edge that
    // padding further out.
    QTest::newRow("row padding and trleft -108: the text 108 twips into the margin")
        << doc(a4 +
               R"(\trowd\trgaph108\trleft-108\trpaddl108\trpaddfl3\cellx4000\pard\intbl A\cell\row)")
        << -14.4 << QList<qreal>{4108 / 15.0};
    // The edge moves out by the padding, 108 / 15 = 7.2 px, which brings the text back onto the
    // margin. The width stays 4000 twips.
    QTest::newRow("row padding with trleft0: the text on the margin")
        << doc(a4 +
               R"(\trowd\trgaph108\trleft0\trpaddl108\trpaddfl3\cellx4000\pard\intbl A\cell\row)")
        << -7.2 << QList<qreal>{4000 / 15.0};
    // A row padding of 0 given in twips is a value, so the edge does not move. The \clpadl beside
    // it is the cell's top padding and must not shift the left edge either.
    QTest::newRow("row padding of nothing: the edge at trleft")
        << doc(a4 +
               R"(\trowd\trleft0\trpaddl0\trpaddfl3\clpadl28\clpadfl3\cellx4000\pard\intbl A\cell\row)")
        << 0.0 << QList<qreal>{4000 / 15.0};
}

void TestRtfMetrics::tableGeometry()
{
    QFETCH(QByteArray, rtf);
    QFETCH(qreal, leftMargin);
    QFETCH(QList<qreal>, widths);
    const rtf::Letter letter = rtf::read(rtf);
    QTextTable* t = firstTable(letter);
    QVERIFY(t);
    QCOMPARE(t->format().leftMargin(), leftMargin);
    QCOMPARE(columnWidths(t), widths);
}

// 3000 - 2 * 108 = 2784 twips are left for the inner table, half of the 5568 it asks for. Both
// columns therefore shrink from 2784 to 1392 twips, keeping their proportion.
void TestRtfMetrics::nestedTableFitsItsCell()
{
    // The outer cell is 3000 twips wide with 108 of padding each side; the nested table claims 5568.
    const rtf::Letter letter = rtf::read(doc(
        R"(\trowd\trgaph108\cellx3000\cellx6000\pard\intbl\itap1 vor\par)"
        R"(\pard\intbl\itap2 A\nestcell B\nestcell{\*\nesttableprops\trowd\cellx2784\cellx5568\nestrow}{\nonesttables\par})"
        R"(\pard\intbl\itap1 nach\cell C\cell\row)"));
    QTextTable* outer = firstTable(letter);
    QVERIFY(outer);
    QTextTable* inner = nullptr;
    // Takes the first child frame that is a table. The cast gives null for other frames, and once
    // one is found the later ones are passed over.
    for (QTextFrame* f : outer->childFrames())
        inner = inner ? inner : qobject_cast<QTextTable*>(f);
    QVERIFY(inner);
    QCOMPARE(columnWidths(inner), (QList<qreal>{1392 / 15.0, 1392 / 15.0}));
}

// Rows differ in how the number is aligned and in what follows it. In most of them the number
// belongs at \li plus \fi and the text at \li: (720 - 360) / 15 = 24 px and 720 / 15 = 48 px.
void TestRtfMetrics::listNumbers_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<int>("justify"); // of the number: 0 left, 1 centre, 2 right
    QTest::addColumn<qreal>(
        "numberAt"); // px from the margin: where the number's edge (or centre) stands
    QTest::addColumn<qreal>("textAt"); // px from the margin: where the text after it begins

    // Builds a list table with one decimal level that starts at 9 and shows the number with a full
    // stop. The override makes it reachable as \ls1, so each paragraph passed in must name \ls1.
    const auto list = [](int jc, const QByteArray& para) {
        return doc(
            R"({\*\listtable{\list{\listlevel\levelnfc0\leveljc)" + QByteArray::number(jc) +
            R"(\levelstartat9{\leveltext\'02\'00.;}{\levelnumbers\'01;}\fi-360\li720}\listid7}})"
            R"({\*\listoverridetable{\listoverride\listid7\ls1}})" +
            para);
    };
    QTest::newRow("left: the number at li+fi, the text at li")
        << list(0, R"(\pard\ls1\li720\fi-360 X\par)") << 0 << 24.0 << 48.0;
    QTest::newRow("right: the number ends at li+fi")
        << list(2, R"(\pard\ls1\li720\fi-360 X\par)") << 2 << 24.0 << 48.0;
    QTest::newRow("centred on li+fi")
        << list(1, R"(\pard\ls1\li720\fi-360 X\par)") << 1 << 24.0 << 48.0;
    QTest::newRow("right, with the writer's own number")
        << list(2, R"(\pard\ls1\li1440\fi-720{\listtext 9.\tab}X\par)") << 2 << 48.0 << 96.0;
    // With a space in place of the tab no stop fixes where the text begins, so -1 tells the test
    // to leave that check out.
    QTest::newRow("right, a space after the number")
        << list(2, R"(\pard\ls1\li720\fi-360{\listtext 9. }X\par)") << 2 << 24.0 << -1.0;
    // The number starts at 400 / 15, about 26.7 px, and is wide enough to run past the indent and
    // the default stop at 48. The tab therefore goes on to 96.
    QTest::newRow("a number wider than the indent: the next default stop")
        << list(0, R"(\pard\ls1\li440\fi-40{\listtext 99999.\tab}X\par)") << 0 << 400 / 15.0
        << 96.0;
    // Here the number's group comes before \ls1 and the indents and has a \pard inside it. Neither
    // the order nor the inner reset may cost the paragraph its list or its indent.
    QTest::newRow("LibreOffice's listtext")
        << list(
               0,
               R"(\pard\plain {\listtext\pard\plain  9.\tab}\ls1 \li720\ri0\lin720\rin0\fi-360 X\par)")
        << 0 << 24.0 << 48.0;
}

// Checks two stages in turn: what the reader stored, and where the number and text stand after
// page::alignListNumbers and a layout. The shifts have to be compared on the paragraph as read,
// before the alignment is applied.
void TestRtfMetrics::listNumbers()
{
    QFETCH(QByteArray, rtf);
    QFETCH(int, justify);
    QFETCH(qreal, numberAt);
    QFETCH(qreal, textAt);
    const rtf::Letter letter = rtf::read(rtf);
    QCOMPARE(letter.outcome, rtf::Outcome::Ok);
    QTextDocument* d = letter.body.get();
    // The reader marks the number and leaves its paragraph's indent as written: its width is the
    // layout's to measure, with the fonts of the device it lays out for.
    const QTextBlock read = blockWith(d, u"X");
    QVERIFY(read.isValid());
    QCOMPARE(read.blockFormat().intProperty(rtf::prop::NumberAlignment), justify);
    // A left-aligned number already starts where it should, so its shift is not above 0; centred
    // and right-aligned numbers must have one.
    QCOMPARE(page::numberShift(read, nullptr) > 0, justify != 0);
    // The image is not drawn on. It stands for a device of 600 dots per inch, given in dots per
    // metre: 600 / 0.0254, about 23622.
    QImage fine(1, 1, QImage::Format_RGB32);
    fine.setDotsPerMeterX(int(600 / 0.0254));
    fine.setDotsPerMeterY(int(600 / 0.0254));
    // The shift comes back in the same unit for either device. Finer font metrics may change it by
    // a fraction of a pixel, not by the ratio of the resolutions.
    QVERIFY(qAbs(page::numberShift(read, &fine) - page::numberShift(read, nullptr)) < 0.5);
    // Has to come before the layout, so that the positions read from the line include the shift.
    page::alignListNumbers(*d, nullptr);
    layOut(d);
    const QTextBlock b = blockWith(d, u"X");
    QVERIFY(b.isValid());
    const QString text = b.text();
    // The number ends at its tab, or at the space after it (textAt < 0: no tab to check).
    const qsizetype tab = textAt < 0 ? text.indexOf(u' ') : text.indexOf(u'\t');
    // The number needs at least one character in front of the tab or space, and a separator that
    // was not found gives -1, so both cases fail here.
    QVERIFY2(tab > 0, qPrintable(text));
    const QTextLine line = b.layout()->lineAt(0);
    const qreal start = line.cursorToX(0), end = line.cursorToX(int(tab));
    // Picks the point that the alignment fixes: the number's start for left, the middle between
    // start and end for centred, its end for right.
    const qreal edge = justify == 0 ? start : justify == 1 ? (start + end) / 2 : end;
    // Half a pixel is allowed because the edge depends on the measured width of the number; the
    // text after a tab is held to 0.05 px further down.
    QVERIFY2(qAbs(edge - numberAt) < 0.5,
             qPrintable(u"number from %1 to %2"_s.arg(start).arg(end)));
    if (textAt < 0)
        return;
    const qreal x = line.cursorToX(int(text.indexOf(u'X')));
    QVERIFY2(qAbs(x - textAt) < 0.05, qPrintable(QString::number(x)));
}

// The Carlito, Caladea and Liberation faces have the same character widths as the fonts they stand
// in for, so lines break where the writer saw them break. The expected names hold on a machine
// where those faces and DejaVu are installed.
void TestRtfMetrics::fontFaces_data()
{
    QTest::addColumn<QByteArray>("font"); // the font table's entry
    QTest::addColumn<QString>("face");    // what QFontInfo resolves it to

    QTest::newRow("Calibri") << QByteArray(R"(\fswiss\fcharset0 Calibri;)") << u"Carlito"_s;
    QTest::newRow("Cambria") << QByteArray(R"(\froman\fcharset0 Cambria;)") << u"Caladea"_s;
    QTest::newRow("Arial") << QByteArray(R"(\fswiss Arial;)") << u"Liberation Sans"_s;
    QTest::newRow("Helvetica") << QByteArray(R"(\fswiss Helvetica;)") << u"Liberation Sans"_s;
    QTest::newRow("Times New Roman")
        << QByteArray(R"(\froman Times New Roman;)") << u"Liberation Serif"_s;
    QTest::newRow("Courier New") << QByteArray(R"(\fmodern Courier New;)") << u"Liberation Mono"_s;
    // The name in \falt is used when the first is not installed, and it is itself replaced, as
    // Arial is in the row above.
    QTest::newRow("a missing font by its alternative")
        << QByteArray(R"(\fswiss Nirgendwo Grotesk{\*\falt Arial};)") << u"Liberation Sans"_s;
    // Neither the name nor an alternative helps here, so the family word decides: \froman leads to
    // a serif face, and \fmodern in the next row to one of fixed pitch.
    QTest::newRow("an unknown roman font gets a serif face")
        << QByteArray(R"(\froman Nirgendwo Antiqua;)") << u"DejaVu Serif"_s;
    QTest::newRow("an unknown modern font gets a fixed-pitch face")
        << QByteArray(R"(\fmodern Nirgendwo Schreibmaschine;)") << u"DejaVu Sans Mono"_s;
}

// Sets the entry into a font table of its own instead of using doc(), since the font is what
// varies. An entry has to begin with a backslash, because it follows \f0 directly.
void TestRtfMetrics::fontFaces()
{
    QFETCH(QByteArray, font);
    QFETCH(QString, face);
    const rtf::Letter letter =
        rtf::read(R"({\rtf1\ansi\deff0{\fonttbl{\f0)" + font + R"(}}\f0 X})");
    QCOMPARE(letter.outcome, rtf::Outcome::Ok);
    // The character format may leave attributes open; resolving against the document's default
    // font fills them in as they are when the text is drawn.
    const QFont f = formatOfX(letter.body.get()).font().resolve(letter.body->defaultFont());
    // QFontInfo names the face that was actually matched, while QFont::family would repeat the one
    // asked for.
    QCOMPARE(QFontInfo(f).family(), face);
}

void TestRtfMetrics::symbolCharactersHaveAFace_data()
{
    QTest::addColumn<QByteArray>("font"); // the font table's entry
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("Greek letters")
        << QByteArray(R"(\froman\fcharset2 Symbol;)") << QByteArray("abgW");
    QTest::newRow("mathematics") << QByteArray(R"(\froman\fcharset2 Symbol;)")
                                 << QByteArray(R"(\'b3\'b9\'a5\'d6)");
    QTest::newRow("bullet") << QByteArray(R"(\froman\fcharset2 Symbol;)") << QByteArray(R"(\'b7)");
    // The charset does not mark this font as a symbol font, so its name has to be enough for the
    // byte to be read as a bullet.
    QTest::newRow("bullet, Symbol named with charset 0")
        << QByteArray(R"(\fnil\fcharset0 Symbol;)") << QByteArray(R"(\'b7)");
}

// Lays the text out by itself in the font the letter gives it and looks at the glyphs that come
// out, after Qt has replaced faces that lack a character.
void TestRtfMetrics::symbolCharactersHaveAFace()
{
    // A Symbol font's glyphs, read as the characters they show, print in a face that has each
    // of them, not as nothing or a box.
    QFETCH(QByteArray, font);
    QFETCH(QByteArray, text);
    const rtf::Letter letter =
        rtf::read(R"({\rtf1\ansi\deff0{\fonttbl{\f0)" + font + R"(}}\f0 )" + text + "}");
    // The first fragment of the first block is the whole text, as the rows do not change the
    // format within it.
    const QTextFragment f = letter.body->begin().begin().fragment();
    QTextLayout layout(f.text(), f.charFormat().font().resolve(letter.body->defaultFont()));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    // The loop below would pass on an empty list, so text that produced no glyphs has to fail
    // here.
    QVERIFY(!runs.isEmpty());
    // Qt splits the text into a run for each face it draws from. Glyph 0 is the one a font shows
    // for characters it does not have, and it may not occur in a run.
    for (const QGlyphRun& run : runs)
        QVERIFY2(!run.glyphIndexes().contains(0), qPrintable(run.rawFont().familyName()));
}

// The expected pitch is a fraction of the font size times the size, such as 2355 / 2048 * 12,
// about 13.8 pt for Liberation Sans at 12 pt.
void TestRtfMetrics::singleLine_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<qreal>("points");
    QTest::addColumn<qreal>("single"); // points: LibreOffice's line pitch for single spacing

    QTest::newRow("Carlito, without Qt's extra leading")
        << u"Carlito"_s << 11.0 << 2500 / 2048.0 * 11;
    QTest::newRow("Caladea") << u"Caladea"_s << 12.0 << 1.15 * 12;
    QTest::newRow("Liberation Sans, with its line gap")
        << u"Liberation Sans"_s << 12.0 << 2355 / 2048.0 * 12;
    QTest::newRow("Liberation Serif") << u"Liberation Serif"_s << 10.0 << 2355 / 2048.0 * 10;
    QTest::newRow("Liberation Mono") << u"Liberation Mono"_s << 10.0 << 2320 / 2048.0 * 10;
}

void TestRtfMetrics::singleLine()
{
    QFETCH(QString, family);
    QFETCH(qreal, points);
    QFETCH(qreal, single);
    QFont font(family);
    font.setPointSizeF(points);
    // A family that is not installed is replaced silently, and the numbers of the replacement
    // would then be compared with those of the wrong font.
    if (QFontInfo(font).family() != family)
        RBW_SKIP_OUTSIDE_CI(
            qPrintable(family + u" is not installed (scripts/setup installs it)"_s));
    const page::FontMetrics m = page::fontMetrics(font);
    // The metrics are for a size of one point, so their sum is multiplied by the size to give the
    // line pitch in points.
    const qreal measured = (m.ascent + m.descent) * points;
    QVERIFY2(qAbs(measured - single) < 0.01, qPrintable(QString::number(measured)));
    // The sum would be the same with the two exchanged; this catches that.
    QVERIFY(m.ascent > m.descent);
}

// Supplies main() with the application object that fonts and layouts need. The moc file is
// included after it because the class with Q_OBJECT is declared in this source file and not in a
// header.
QTEST_MAIN(TestRtfMetrics)
#include "tst_rtfmetrics.moc"
