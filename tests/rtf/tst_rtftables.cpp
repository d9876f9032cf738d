// Tables and lists as the RTF reader builds them: QTextTables whose cells hold their own text and
// formatting, and list paragraphs with their numbers.
#include "documenttext.h"
#include "rtfreader.h"
#include "skips.h"

#include <QFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QTextTable>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// The font and colour numbers in the tests refer to this header: \f1 is the symbol font, colour 1
// red and colour 2 blue, the empty first entry being colour 0. The body goes in as it is, so its
// own braces must balance; the last brace here closes the whole document.
QByteArray doc(const QByteArray& body)
{
    return R"({\rtf1\ansi{\fonttbl{\f0 Arial;}{\f1\fcharset2 Symbol;}})"
           R"({\colortbl;\red255\green0\blue0;\red0\green0\blue255;})" +
           body + '}';
}

// Rows joined by '/', cells by '|', a cell's paragraphs by '\n'; a table in a cell shows as
// "[...]". Cells covered by a merged cell are left out. A table always has a paragraph before and
// after it, so a cell that begins with one begins with an empty paragraph.
QString describe(QTextTable* table, int depth = 0)
{
    QStringList rows;
    for (int r = 0; r < table->rows(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columns(); ++c) {
            const QTextTableCell cell = table->cellAt(r, c);
            // cellAt() returns a merged cell for every grid position it covers, with the row and
            // column of its top left corner. Comparing them lists the cell once: a header over two
            // columns gives "Kopf", not "Kopf|Kopf".
            if (cell.row() != r || cell.column() != c)
                continue;
            QStringList parts;
            // A cell's iterator stops at child frames as well as at paragraphs; currentFrame() is
            // null for a paragraph. A frame that is no table adds nothing to the description.
            for (auto it = cell.begin(); !it.atEnd(); ++it) {
                // Tables are spelt out down to depth 3, counting the outermost as 0; one nested
                // deeper becomes "[...]", which bounds the recursion.
                if (auto* inner = qobject_cast<QTextTable*>(it.currentFrame()))
                    parts << (depth < 3 ? u'[' + describe(inner, depth + 1) + u']' : u"[...]"_s);
                else if (!it.currentFrame())
                    parts << it.currentBlock().text();
            }
            cells << parts.join(u'\n');
        }
        rows << cells.join(u'|');
    }
    return rows.join(u'/');
}

// The root frame's paragraphs before the first table and after the last, each joined by '\n'.
std::pair<QString, QString> aroundTables(QTextDocument* d)
{
    QStringList before, after;
    bool seen = false;
    for (auto it = d->rootFrame()->begin(); !it.atEnd(); ++it) {
        // Every frame met empties the second list, so what stands between two tables is dropped
        // and only the paragraphs behind the last one remain. Without any table, all paragraphs
        // land in the first list.
        if (it.currentFrame()) {
            seen = true;
            after.clear();
        } else {
            (seen ? after : before) << it.currentBlock().text();
        }
    }
    return {before.join(u'\n'), after.join(u'\n')};
}

// Searches the blocks in document order, those in table cells included, and takes the first match.
// The text has to lie within one fragment, a run of equal formatting, so it must not cross from
// normal to bold. No match gives an empty format.
QTextCharFormat formatOf(QTextDocument* d, QStringView text)
{
    for (QTextBlock b = d->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().text().contains(text))
                return it.fragment().charFormat();
    return {};
}

// Two cells with their right edges at 1000 and 2000 twips. The string ends in a number, so
// whatever is appended must not begin with a digit, which would become part of the edge.
const QByteArray kRow2 = R"(\trowd\cellx1000\cellx2000)";

// A list table with one bullet list (\ls1) and one numbered list of two levels (\ls2: "1." and
// "1.1."), whose level texts and names must never show; \ls3 to \ls5 test one level's format each.
const QByteArray kLists =
    R"({\*\listtable)"
    R"({\list\listtemplateid1{\listlevel\levelnfc23\levelstartat1\levelfollow0{\leveltext\'01\u-3913 ?;}{\levelnumbers;}\f1\fi-360\li720})"
    R"({\listname BULLETNAME;}\listid100})"
    R"({\list\listtemplateid2{\listlevel\levelnfc0\levelstartat1{\leveltext\'02\'00.;}{\levelnumbers\'01;}\fi-360\li720})"
    R"({\listlevel\levelnfc0\levelstartat1{\leveltext\'04\'00.\'01.;}{\levelnumbers\'01\'03;}\fi-360\li1440})"
    R"({\listname NUMBERNAME;}\listid200})"
    R"({\list{\listlevel\levelnfc1\levelstartat3{\leveltext\'02\'00);}}\listid300})"
    R"({\list{\listlevel\levelnfc4\levelfollow1{\leveltext\'02\'00);}}\listid400})"
    R"({\list{\listlevel\levelnfc23{\leveltext\'02\'00.;}{\levelnumbers\'01;}}\listid500})"
    R"(})"
    R"({\*\listoverridetable{\listoverride\listid100\listoverridecount0\ls1})"
    R"({\listoverride\listid200\listoverridecount0\ls2}{\listoverride\listid300\ls3}{\listoverride\listid400\ls4})"
    R"({\listoverride\listid500\ls5}})";

} // namespace

// QtTest runs a slot once for each row its _data function adds, and the QFETCH names must match
// the column names there. The tests share no state: each reads its own letter and keeps it alive
// while it uses the table, which belongs to the letter's document.
class TestRtfTables : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cells_data();
    void cells();
    void cellFormat_data();
    void cellFormat();
    void formattingInCells();
    void columnWidths_data();
    void columnWidths();
    void positionsInTables();
    void capsOnWhatTheFileClaims_data();
    void capsOnWhatTheFileClaims();
    void lists_data();
    void lists();
    void listParagraphsIndent();
    void corpus_data();
    void corpus();
};

// An empty "before" or "after" stands for no paragraph as well as for a single empty one, since
// both join to the empty string. In the table strings "A||" means three cells, the last two empty.
void TestRtfTables::cells_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("table");  // describe() of the first table
    QTest::addColumn<QString>("before"); // the paragraphs around the tables
    QTest::addColumn<QString>("after");

    // Each row brings its own \trowd, yet rows that follow each other directly belong to one
    // table.
    QTest::newRow("2x2 cells hold their text")
        << doc(kRow2 + R"(\pard\intbl A\cell B\cell\row)" + kRow2 +
               R"(\pard\intbl C\cell D\cell\row\pard after)")
        << u"A|B/C|D"_s << u""_s << u"after"_s;
    QTest::newRow("text before and after")
        << doc(R"(Vorher\par )" + kRow2 + R"(\pard\intbl A\cell B\cell\row\pard Nachher\par Ende)")
        << u"A|B"_s << u"Vorher"_s << u"Nachher\nEnde"_s;
    QTest::newRow("table at the very end")
        << doc(R"(Vorher\par )" + kRow2 + R"(\pard\intbl A\cell B\cell\row)") << u"A|B"_s
        << u"Vorher"_s << u""_s;
    // Written without doc(), whose closing brace would end the group. The input stops in the
    // middle of the second cell, with neither \cell nor \row, and that cell's text must still
    // arrive.
    QTest::newRow("file cut before the row's end")
        << QByteArray(R"({\rtf1 x\par\trowd\cellx1000\cellx2000\pard\intbl A\cell B)") << u"A|B"_s
        << u"x"_s << u""_s;
    // Here \row itself has to close the open cell, or B would be lost or slip into the text after
    // the table.
    QTest::newRow("last cell without its cell word")
        << doc(kRow2 + R"(\pard\intbl A\cell B\row\pard z)") << u"A|B"_s << u""_s << u"z"_s;
    QTest::newRow("empty cells") << doc(kRow2 + R"(\pard\intbl\cell B\cell\row)") << u"|B"_s
                                 << u""_s << u""_s;
    // The three \cellx decide the number of columns, not the single \cell; the two cells never
    // written are empty.
    QTest::newRow("defined cells without text are there")
        << doc(R"(\trowd\cellx1000\cellx2000\cellx3000\pard\intbl A\cell\row)") << u"A||"_s << u""_s
        << u""_s;
    QTest::newRow("paragraphs in a cell")
        << doc(kRow2 + R"(\pard\intbl one\par two\cell B\cell\row)") << u"one\ntwo|B"_s << u""_s
        << u""_s;
    // The reverse case: one defined edge but three \cell words. The surplus cells get columns of
    // their own instead of being dropped or run together.
    QTest::newRow("more cells than cellx") // as some converters write them
        << doc(R"(\trowd\cellx8000\pard\intbl A\cell\pard\intbl B\cell\pard\intbl C\cell\row)")
        << u"A|B|C"_s << u""_s << u""_s;
    QTest::newRow("intbl without any row definition")
        << doc(R"(\pard\intbl A\cell B\cell\row\pard z)") << u"A|B"_s << u""_s << u"z"_s;
    // The edges of both rows form one grid, 1500 and 3000. The first row's only cell reaches to
    // 3000, so it covers both columns and is described once.
    QTest::newRow("rows of different cell counts")
        << doc(R"(\trowd\cellx3000\pard\intbl Kopf\cell\row\trowd\cellx1500\cellx3000\pard\intbl L\cell R\cell\row)")
        << u"Kopf/L|R"_s << u""_s << u""_s;
    // The second \trowd comes after the cells' text and before \row. It must define the row
    // already being filled, not begin a new one. The \par after z leaves an empty last paragraph,
    // hence "z\n".
    QTest::newRow("Word: row definition again at the row's end")
        << doc(R"(\trowd\irow0\trgaph108\trleft-108\cellx4428\cellx8964\pard\plain\intbl\itap1 A\cell B\cell)"
               R"(\pard\plain\intbl\itap1{\trowd\irow0\trgaph108\trleft-108\cellx4428\cellx8964\row}\pard\plain\itap0 z\par)")
        << u"A|B"_s << u""_s << u"z\n"_s;
    QTest::newRow("LibreOffice: cell borders and styles")
        << doc(R"(\trowd\trql\trleft0\ltrrow\trpaddft3\trpaddt0\clbrdrt\brdrhair\brdrw1\brdrcf1\cellx3324)"
               R"(\clbrdrt\brdrhair\brdrw1\brdrcf1\clbrdrr\brdrhair\brdrw1\brdrcf1\cellx6648)"
               R"(\pard\plain \s20\ql\intbl{\loch A}\cell\pard\plain \s20\ql\intbl{\loch B}\cell\row\pard\plain z)")
        << u"A|B"_s << u""_s << u"z"_s;
    // Naming \s28 again inside the group must not undo the \intbl and \itap1 set just before it,
    // or the text would leave the table. The \par in a group of its own splits the second cell
    // into "d" and "e".
    QTest::newRow("AbiWord: the paragraph style named again in the cell's text")
        << QByteArray(R"({\rtf1\ansi{\fonttbl{\f0 Arial;}}{\stylesheet{\s28\f0\fs24 Normal;}})"
                      R"(\trowd\itap1\trgaph7\cellx3129\cellx6244)"
                      R"(\pard\plain\ql\s28\intbl\itap1{\s28\f0\fs24 a\tab b}\cell)"
                      R"(\pard\plain\ql\s28\intbl\itap1{\s28\f0\fs24 d}{\s28\f0\fs24\par})"
                      R"(\pard\plain\ql\s28\intbl\itap1{\s28\f0\fs24 e}\cell\row)"
                      R"(\pard\plain\itap0{\f0 z}})")
        << u"a\tb|d\ne"_s << u""_s << u"z"_s;
    // An inner row is described after its cells, in \nesttableprops. The \nonesttables group
    // repeats the text as "A B" for readers that cannot nest, so its content must be skipped. The
    // expected cell starts with an empty paragraph because the inner table comes first in it.
    QTest::newRow("nested table in a cell")
        << doc(R"(\trowd\cellx4000\cellx8000\pard\intbl\itap2 A\nestcell B\nestcell)"
               R"({\*\nesttableprops\trowd\cellx2000\cellx4000\nestrow}{\nonesttables A B\par})"
               R"(\pard\intbl\itap1 danach\cell C\cell\row\pard z)")
        << u"\n[A|B]\ndanach|C"_s << u""_s << u"z"_s;
    // "vor" already is the paragraph before the inner table, so no empty one is added in front.
    // The \cell right after \itap1 leaves the empty paragraph behind it.
    QTest::newRow("nested table after text in its cell")
        << doc(R"(\trowd\cellx4000\pard\intbl vor\par\pard\intbl\itap2 A\nestcell)"
               R"({\*\nesttableprops\trowd\cellx2000\nestrow}\pard\intbl\itap1\cell\row)")
        << u"vor\n[A]\n"_s << u""_s << u""_s;
    // Going from \itap2 to \itap5 opens one table, not three: K sits in a table directly inside
    // the cell that holds P and Q. Back at \itap2, Q continues that same cell.
    QTest::newRow("a jump of several levels nests one")
        << doc(R"(\trowd\cellx5000\pard\intbl\itap2 P\par\pard\intbl\itap5 K\nestcell)"
               R"({\*\nesttableprops\trowd\cellx4000\nestrow}\pard\intbl\itap2 Q\nestcell)"
               R"({\*\nesttableprops\trowd\cellx4000\nestrow}\pard\intbl\itap1 O\cell\row)")
        << u"\n[P\n[K]\nQ]\nO"_s << u""_s << u""_s;
    // The \pard within the \listtext group clears \intbl for that group only. The label still
    // belongs to the first cell and must not be taken for text after the table.
    QTest::newRow("listtext's own pard does not end the table")
        << doc(kRow2 + R"({\listtext\pard\plain 1.\tab}\pard\intbl\ls9 item\cell x\cell\row)")
        << u"1.\titem|x"_s << u""_s << u""_s;
    // The cell marked \clmrg has a \cell of its own in the text. It has to be counted, or the
    // cells after it would move one to the left.
    QTest::newRow("header row merged with clmgf and clmrg")
        << doc(R"(\trowd\clmgf\cellx1000\clmrg\cellx2000\pard\intbl Kopf\cell\cell\row)" + kRow2 +
               R"(\pard\intbl L\cell R\cell\row)")
        << u"Kopf/L|R"_s << u""_s << u""_s;
    // Five cells are defined but only three different edges, 1000, 2000 and 3000, so the table has
    // three columns. Text in a merged cell of no width is kept as a further paragraph of the cell
    // it merges into, "Erste\nNull"; the empty one adds no paragraph to "Zweite".
    QTest::newRow("merged cells of no width take no column")
        << doc(R"(\trowd\clmgf\cellx1000\clmrg\cellx1000\clmgf\cellx2000\clmrg\cellx2000\cellx3000)"
               R"(\pard\intbl Erste\cell Null\cell Zweite\cell\cell Dritte\cell\row)"
               R"(\trowd\cellx1000\cellx2000\cellx3000\pard\intbl A\cell B\cell C\cell\row)")
        << u"Erste\nNull|Zweite|Dritte/A|B|C"_s << u""_s << u""_s;
    // The second row reads "B" without a leading "|", because its first position is covered by the
    // cell above.
    QTest::newRow("vertically merged cells")
        << doc(R"(\trowd\clvmgf\cellx1000\cellx2000\pard\intbl Links\cell A\cell\row)"
               R"(\trowd\clvmrg\cellx1000\cellx2000\pard\intbl\cell B\cell\row)")
        << u"Links|A/B"_s << u""_s << u""_s;
}

void TestRtfTables::cells()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, table);
    QFETCH(QString, before);
    QFETCH(QString, after);
    const rtf::Letter letter = rtf::read(rtf);
    QTextTable* t = firstTable(letter);
    // QVERIFY returns from the test when it fails, so describe() is not reached with a null table.
    QVERIFY(t);
    QCOMPARE(describe(t), table);
    const auto [textBefore, textAfter] = aroundTables(letter.body.get());
    QCOMPARE(textBefore, before);
    QCOMPARE(textAfter, after);
    QVERIFY(!textOf(letter.body.get()).contains(u"A B"_s)); // \nonesttables
}

// Lengths are expected in pixels at 15 twips each. Each row names the cell by row and column, then
// the property and its value.
void TestRtfTables::cellFormat_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("property");
    QTest::addColumn<QVariant>("expected"); // invalid: unset

    const int span = QTextFormat::TableCellColumnSpan;
    const int background = QTextFormat::BackgroundBrush;
    QTest::newRow("merged header spans two columns")
        << doc(R"(\trowd\clmgf\cellx1000\clmrg\cellx2000\pard\intbl K\cell\cell\row)" + kRow2 +
               R"(\pard\intbl L\cell R\cell\row)")
        << 0 << 0 << span << QVariant(2);
    // No merge words here: the span follows from the grid alone, as the cell ends at 2000 and the
    // next row adds an edge at 1000.
    QTest::newRow("a wider cell spans the grid")
        << doc(R"(\trowd\cellx2000\pard\intbl K\cell\row)" + kRow2 +
               R"(\pard\intbl L\cell R\cell\row)")
        << 0 << 0 << span << QVariant(2);
    QTest::newRow("vertical merge spans two rows")
        << doc(R"(\trowd\clvmgf\cellx1000\cellx2000\pard\intbl L\cell A\cell\row)"
               R"(\trowd\clvmrg\cellx1000\cellx2000\pard\intbl\cell B\cell\row)")
        << 0 << 0 << int(QTextFormat::TableCellRowSpan) << QVariant(2);
    // Cell properties stand before the \cellx that ends their cell, so \clcbpat2 belongs to the
    // second cell. Colour 2 is the blue of doc()'s colour table.
    QTest::newRow("clcbpat shades the cell")
        << doc(R"(\trowd\cellx1000\clcbpat2\cellx2000\pard\intbl A\cell B\cell\row)") << 0 << 1
        << background << QVariant(QBrush(QColor(0, 0, 255)));
    // The same row seen from its first cell, which must not pick up its neighbour's shading.
    QTest::newRow("unshaded cell")
        << doc(R"(\trowd\cellx1000\clcbpat2\cellx2000\pard\intbl A\cell B\cell\row)") << 0 << 0
        << background << QVariant();
    // The shading is in hundredths of a percent: 2500 is 25 percent black on white, which leaves
    // 0.75 in each colour channel.
    QTest::newRow("clshdng alone is grey")
        << doc(R"(\trowd\clshdng2500\cellx1000\pard\intbl A\cell\row)") << 0 << 0 << background
        << QVariant(QBrush(QColor::fromRgbF(0.75, 0.75, 0.75)));
    QTest::newRow("cell border")
        << doc(R"(\trowd\clbrdrt\brdrs\brdrw10\clbrdrb\brdrs\cellx1000\pard\intbl A\cell\row)") << 0
        << 0 << int(QTextFormat::TableCellTopBorder) << QVariant(10 / 15.0);
    // The bottom edge does have a border, so the property is unset for the top edge alone and not
    // because the cell has no borders at all.
    QTest::newRow("brdrnone is no border")
        << doc(R"(\trowd\clbrdrt\brdrnone\clbrdrb\brdrs\cellx1000\pard\intbl A\cell\row)") << 0 << 0
        << int(QTextFormat::TableCellTopBorder) << QVariant();
    QTest::newRow("centred vertically")
        << doc(R"(\trowd\clvertalc\cellx1000\pard\intbl A\cell\row)") << 0 << 0
        << int(QTextFormat::TextVerticalAlignment) << QVariant(int(QTextCharFormat::AlignMiddle));
    // \trgaph150 becomes 150 / 15 = 10 pixels of padding on the left side.
    QTest::newRow("cell padding from trgaph")
        << doc(R"(\trowd\trgaph150\cellx1000\pard\intbl A\cell\row)") << 0 << 0
        << int(QTextFormat::TableCellLeftPadding) << QVariant(10.0);
}

void TestRtfTables::cellFormat()
{
    compareCellFormat();
}

void TestRtfTables::formattingInCells()
{
    const rtf::Letter letter = rtf::read(doc(
        kRow2 +
        R"(\pard\intbl\qc normal {\b FETT}\cell\pard\intbl\qr {\i KURSIV}\par zwei\cell\row\pard\ql nach)"));
    QTextTable* t = firstTable(letter);
    QVERIFY(t);
    QCOMPARE(describe(t), u"normal FETT|KURSIV\nzwei"_s);
    QCOMPARE(formatOf(letter.body.get(), u"FETT").fontWeight(), int(QFont::Bold));
    // The bold group follows in the same cell; its weight must not reach the text before it.
    QCOMPARE(formatOf(letter.body.get(), u"normal").fontWeight(), int(QFont::Normal));
    QVERIFY(formatOf(letter.body.get(), u"KURSIV").fontItalic());
    // A cell's first paragraph keeps its own format.
    QCOMPARE(t->cellAt(0, 0).firstCursorPosition().blockFormat().alignment(), Qt::AlignHCenter);
    QCOMPARE(t->cellAt(0, 1).firstCursorPosition().blockFormat().alignment(), Qt::AlignRight);
    // \par does not reset the paragraph format, so "zwei" is still aligned right by the \qr before
    // it.
    QCOMPARE(t->cellAt(0, 1).lastCursorPosition().blockFormat().alignment(), Qt::AlignRight);
    // The cells' formats stay out of the text that follows.
    QCOMPARE(formatOf(letter.body.get(), u"nach").fontWeight(), int(QFont::Normal));
}

void TestRtfTables::columnWidths_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QList<qreal>>("widths"); // pixels, twips / 15

    QTest::newRow("from cellx") << doc(R"(\trowd\cellx1500\cellx4500\pard\intbl A\cell B\cell\row)")
                                << QList<qreal>{100, 200};
    // The width runs from the row's left edge, not from zero: 1392 - (-108) = 1500 twips, 100
    // pixels.
    QTest::newRow("trleft is the first cell's left edge")
        << doc(R"(\trowd\trgaph108\trleft-108\cellx1392\pard\intbl A\cell\row)")
        << QList<qreal>{100};
    // The first row has only the edge 3000, the second 1500 and 3000. Together they make two
    // columns of 1500 twips, which the first row's cell spans.
    QTest::newRow("rows' edges make one grid")
        << doc(R"(\trowd\cellx3000\pard\intbl A\cell\row\trowd\cellx1500\cellx3000\pard\intbl B\cell C\cell\row)")
        << QList<qreal>{100, 100};
    // 1500 and 1505 count as one edge; taken apart they would make a third column a third of a
    // pixel wide. The expected 100 pixels correspond to the edge at 1500.
    QTest::newRow("edges a few twips apart are one")
        << doc(R"(\trowd\cellx1500\cellx3000\pard\intbl A\cell B\cell\row\trowd\cellx1505\cellx3000\pard\intbl C\cell D\cell\row)")
        << QList<qreal>{100, 100};
    QTest::newRow("no cellx, no fixed widths")
        << doc(R"(\pard\intbl A\cell B\cell\row)") << QList<qreal>{};
}

void TestRtfTables::columnWidths()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QList<qreal>, widths);
    const rtf::Letter letter = rtf::read(rtf);
    QTextTable* t = firstTable(letter);
    QVERIFY(t);
    QList<qreal> actual;
    for (const QTextLength& l : t->format().columnWidthConstraints()) {
        // rawValue() is in pixels only for a fixed length; a percentage would be a number of
        // another meaning.
        QCOMPARE(l.type(), QTextLength::FixedLength);
        actual << l.rawValue();
    }
    QCOMPARE(actual, widths);
}

void TestRtfTables::positionsInTables()
{
    // The merge finds placeholders by position; in and after a table they must be where they are.
    const rtf::Letter letter =
        rtf::read(doc(R"(Sehr geehrte\par )" + kRow2 +
                      R"(\pard\intbl #ANSCHRIFT#\cell {\b #HEUTE#}\cell\row\pard #BRIEFANREDE#)"));
    QTextDocument* d = letter.body.get();
    QTextTable* t = firstTable(letter);
    QVERIFY(t);
    const QTextCursor address = d->find(u"#ANSCHRIFT#"_s);
    QVERIFY(!address.isNull());
    QCOMPARE(address.currentTable(), t);
    // The match must begin at the cell's very first position, so no stray character or empty
    // paragraph stands before it.
    QCOMPARE(address.selectionStart(), t->cellAt(0, 0).firstPosition());
    const QTextCursor date = d->find(u"#HEUTE#"_s);
    QCOMPARE(date.selectionStart(), t->cellAt(0, 1).firstPosition());
    // The cursor stands at the end of the match, and charFormat() describes the character before
    // it, the placeholder's last.
    QCOMPARE(date.charFormat().fontWeight(), int(QFont::Bold));
    const QTextCursor salutation = d->find(u"#BRIEFANREDE#"_s);
    QCOMPARE(salutation.currentTable(), nullptr);
    // lastPosition() is the last position inside the table, so one further begins the paragraph
    // after it. The placeholder stands there directly, with no empty paragraph between.
    QCOMPARE(salutation.selectionStart(), t->lastPosition() + 1);
    // Replacing in a cell changes that cell only.
    QTextCursor replace = address;
    // The inserted text takes the place of the selection, and its line break makes a second
    // paragraph in the cell. That shifts everything behind it, so the checks below search again
    // and ask the table for its new last position.
    replace.insertText(u"Frau Meier\nHauptstr. 1"_s);
    QCOMPARE(d->find(u"#HEUTE#"_s).currentTable(), t);
    QCOMPARE(d->find(u"#BRIEFANREDE#"_s).selectionStart(), t->lastPosition() + 1);
}

void TestRtfTables::capsOnWhatTheFileClaims_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<int>("maxColumns");
    QTest::addColumn<QString>("mustContain");

    // The edges run from 10 to 1,000,000 twips in steps of 10, each of them a column if taken at
    // its word.
    QByteArray cellxs;
    for (int i = 1; i <= 100'000; ++i)
        cellxs += "\\cellx" + QByteArray::number(i * 10);
    QTest::newRow("100,000 cellx")
        << doc(R"(\trowd)" + cellxs + R"(\pard\intbl A\cell B\cell\row)") << 64 << u"B"_s;
    // 100,001 cells against two defined edges. Beyond the column cap the text must not be thrown
    // away, so the last cell's word is the one looked for.
    QTest::newRow("100,000 cells in a row")
        << doc(kRow2 + R"(\pard\intbl )" + QByteArray("x\\cell ").repeated(100'000) +
               R"(last\cell\row)")
        << 64 << u"last"_s;
    QTest::newRow("200 levels of nesting")
        << doc(R"(\trowd\cellx1000\pard\intbl\itap200 tief\nestcell\pard\intbl\itap1 oben\cell\row)")
        << 64 << u"tief"_s;
    // The first edge moves by 7 twips from row to row, 7 to 3500, and with 9000 that makes 501
    // different edges. Each row alone is harmless; only the common grid grows too wide.
    QTest::newRow("widely scattered edges") << doc([] {
        QByteArray rows;
        for (int i = 1; i <= 500; ++i)
            rows += "\\trowd\\cellx" + QByteArray::number(i * 7) +
                    "\\cellx9000\\pard\\intbl a\\cell b\\cell\\row";
        return rows;
    }()) << 64 << u"b"_s;
}

void TestRtfTables::capsOnWhatTheFileClaims()
{
    QFETCH(QByteArray, rtf);
    QFETCH(int, maxColumns);
    QFETCH(QString, mustContain);
    const rtf::Letter letter = rtf::read(rtf);
    QCOMPARE(letter.outcome, rtf::Outcome::Ok);
    QTextTable* t = firstTable(letter);
    QVERIFY(t);
    QVERIFY(t->columns() <= maxColumns);
    // find() returns a null cursor, with position -1, when the text is not there.
    QVERIFY(letter.body->find(mustContain).position() >= 0);
    // However deep the file nests, the document's tables nest no deeper than the cap.
    int depth = 0;
    // Walks outwards from the frame that holds the text to the root frame, counting each one
    // passed; text in a table that is not nested counts 1.
    for (QTextFrame* f = letter.body->find(mustContain).currentFrame();
         f && f != letter.body->rootFrame(); f = f->parentFrame())
        ++depth;
    QVERIFY(depth <= 64);
}

void TestRtfTables::lists_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("expected");

    const QByteArray withLists = kLists;
    // The written label wins over the computed one: the list itself would begin with 1.
    QTest::newRow("listtext shown as the writer wrote it")
        << doc(withLists + R"({\listtext\pard\plain 7.\tab}\pard\ls2\fi-360\li720 eins\par)")
        << u"7.\teins\n"_s;
    // Byte b7 is a bullet only through the symbol font \f1; the reader turns it into U+2022.
    QTest::newRow("symbol-font bullet in listtext")
        << doc(withLists + R"({\listtext\pard\plain\f1 \'b7\tab}\pard\ls1\fi-360\li720 eins)")
        << u"\u2022\teins"_s;
    QTest::newRow("bullet made from the list without listtext")
        << doc(withLists + R"(\pard\ls1\fi-360\li720 eins\par zwei)")
        << u"\u2022\teins\n\u2022\tzwei"_s;
    QTest::newRow("numbers made from the list without listtext")
        << doc(withLists + R"(\pard\ls2 a\par b\par c)") << u"1.\ta\n2.\tb\n3.\tc"_s;
    // b and c count 1.1 and 1.2 under a. When d moves the upper level on to 2, the lower one
    // starts afresh, so e is 2.1 and not 2.3.
    QTest::newRow("a deeper level counts on its own and starts again")
        << doc(withLists +
               R"(\pard\ls2 a\par\pard\ls2\ilvl1 b\par c\par\pard\ls2 d\par\pard\ls2\ilvl1 e)")
        << u"1.\ta\n1.1.\tb\n1.2.\tc\n2.\td\n2.1.\te"_s;
    QTest::newRow("levelstartat and upper roman")
        << doc(withLists + R"(\pard\ls3 a\par b)") << u"III)\ta\nIV)\tb"_s;
    // \levelfollow1 puts a space after the label where the other lists have a tab. This level has
    // no \levelstartat, and counting begins at a.
    QTest::newRow("lower letters, a space after")
        << doc(withLists + R"(\pard\ls4 a\par b)") << u"a) a\nb) b"_s;
    // A paragraph whose label was written out still advances the counter, or b would be numbered 1
    // again.
    QTest::newRow("with and without listtext, the count goes on")
        << doc(withLists + R"({\listtext 1.\tab}\pard\ls2 a\par b)") << u"1.\ta\n2.\tb"_s;
    // The first blank only ends the control word \li720; the other two would be text. They must
    // neither show nor make the reader put its own bullet before the written one.
    QTest::newRow("blanks before listtext are no text, and no second bullet")
        << doc(withLists + R"(\pard\ls1\fi-360\li720   {\listtext\pard\plain\f1 \'b7\tab}eins)")
        << u"\u2022\teins"_s;
    // Again the first blank ends the control word. With no \listtext to follow, the two others are
    // the paragraph's text and stay behind the tab.
    QTest::newRow("blanks of a list paragraph without listtext stay after its number")
        << doc(withLists + R"(\pard\ls2   a)") << u"1.\t  a"_s;
    QTest::newRow("a bullet level's number pattern shows the plain bullet")
        << doc(withLists + R"(\pard\ls5 a\par b)") << u"\u2022\ta\n\u2022\tb"_s;
    QTest::newRow("an unknown list number shows nothing")
        << doc(withLists + R"(\pard\ls77 a)") << u"a"_s;
    QTest::newRow("old-style bullet without pntext")
        << doc(R"(\pard{\*\pn\pnlvlblt\pnf1\pnindent360{\pntxtb \'b7}}\fi-360\li360 A\par B)")
        << u"\u2022\tA\n\u2022\tB"_s;
    // \par carries the numbering on to B; \pard ends it, so the last paragraph starts a new list,
    // with text both before and after its letter.
    QTest::newRow("old-style numbers without pntext")
        << doc(R"(\pard{\*\pn\pnlvlbody\pndec\pnstart1{\pntxta .}}A\par B\par\pard{\*\pn\pnlvlbody\pnlcltr\pnstart1{\pntxtb (}{\pntxta )}}C)")
        << u"1.\tA\n2.\tB\n(a)\tC"_s;
    QTest::newRow("pntext shown as the writer wrote it")
        << doc(R"(\pard{\pntext\f1 \'b7\tab}{\*\pn\pnlvlblt\pnf1{\pntxtb \'b7}}A)")
        << u"\u2022\tA"_s;
    QTest::newRow("continuation paragraph has no number")
        << doc(R"(\pard{\*\pn\pnlvlcont}A)") << u"A"_s;
}

void TestRtfTables::lists()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, expected);
    const rtf::Letter letter = rtf::read(rtf);
    QCOMPARE(letter.outcome, rtf::Outcome::Ok);
    const QString text = textOf(letter.body.get());
    QCOMPARE(text, expected);
    for (const QString& leak :
         {u"NAME"_s, u";"_s, u"?"_s, QString(QChar(1)), QString(QChar(2)), QString(QChar(0))})
        QVERIFY2(!text.contains(leak), qPrintable(leak));
}

void TestRtfTables::listParagraphsIndent()
{
    const rtf::Letter letter = rtf::read(doc(kLists + R"(\pard\ls1\fi-360\li720 X)"));
    const QTextBlockFormat f = letter.body->begin().blockFormat();
    // 720 / 15 = 48 pixels of margin, and -360 / 15 = -24 for the first line, which hangs out to
    // the left to hold the label.
    QCOMPARE(f.leftMargin(), 48.0);
    QCOMPARE(f.textIndent(), -24.0);
}

// An empty "firstTable" means that the file must give no table at all.
void TestRtfTables::corpus_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("firstTable");
    QTest::addColumn<QString>("contains"); // in the text, as paragraphs joined by '\n'

    QTest::newRow("nested tables")
        << u"pandoc/table_nested.rtf"_s
        << u"\n[Level two before\n[Deep A|Deep B/Deep C|Deep D]\nLevel two after]\nOuter after"_s
        << u"Outside table"_s;
    QTest::newRow("Word table") << u"striprtf-r/table-word.rtf"_s << u"A|B|C/D|E|F/G|H|I"_s
                                << u"Blah"_s;
    QTest::newRow("LibreOffice table")
        << u"striprtf-r/table-libre.rtf"_s << u"A|B|C/D|E|F/G|H|I"_s << u"foo"_s;
    // The first row has no "|" because its header covers both columns. Each cell below holds an
    // inner table between two empty paragraphs.
    QTest::newRow("nested table with a header row")
        << u"libreoffice/rhbz1065629.rtf"_s
        << u"Information client/\n[E-mail:]\n|\n[Responsible for Commercial:/\u00A0\nNom: John Doe]\n"_s
        << u"Nom: John Doe"_s;
    QTest::newRow("Word lists") << u"tika/testRTFListMicrosoftWord.rtf"_s << QString()
                                << u"1.\tone\n2.\ttwo\n3.\tthree"_s;
    QTest::newRow("old-style lists") << u"pandoc/list_legacy.rtf"_s << QString()
                                     << u"1.\tA\n2.\tNumbered\n3.\tList\n\u2022\tA"_s;
}

void TestRtfTables::corpus()
{
    QFETCH(QString, file);
    QFETCH(QString, firstTable);
    QFETCH(QString, contains);
    const QString root = QStringLiteral(RBW_RTF_CORPUS);
    if (!QFileInfo(root).isDir())
        RBW_SKIP_OUTSIDE_CI(qPrintable(u"No RTF corpus at %1"_s.arg(root)));
    QFile f(root + u'/' + file);
    // Only a missing corpus directory skips the test; a single file missing from it is a failure.
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
    const rtf::Letter letter = rtf::read(f.readAll());
    QCOMPARE(letter.outcome, rtf::Outcome::Ok);
    // The fetched string of the same name hides the function here, hence the leading colons.
    QTextTable* t = ::firstTable(letter);
    QCOMPARE(t ? describe(t) : QString(), firstTable);
    const QString text = textOf(letter.body.get());
    QVERIFY2(text.contains(contains), qPrintable(text));
    QVERIFY(!text.contains(u"FALLBACK"_s));
}

// Runs with a QCoreApplication only, so everything the tests ask of the reader has to work without
// a GUI application.
QTEST_GUILESS_MAIN(TestRtfTables)
#include "tst_rtftables.moc"
