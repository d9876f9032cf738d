#include "metrics.h"
#include "pagelayout.h"
#include "richtextbox.h"
#include "rtfreader.h"
#include "testfiles.h"
#include "tinypng.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGlyphRun>
#include <QPainter>
#include <QPdfWriter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <QWheelEvent>

#include <algorithm>
#include <map>

using letter::RichTextBox;

class TestRichTextBox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initialContent();
    void find_data();
    void find();
    void positionsShareOneCount();
    void selectionMembers();
    void colourValues_data();
    void colourValues();
    void longLetterWholeBeforeItIsLaidOut();
    void longLetterLaidOutToItsEndOnceShown();
    void resizedControlFitsTheSheetsAgain();
    void letterFitsTheLetterArea_data();
    void letterFitsTheLetterArea();
    void bodyKeepsAColumnBetweenTwoBoxes_data();
    void bodyKeepsAColumnBetweenTwoBoxes();
    void shownLinesHoldThePrintedCharacters_data();
    void shownLinesHoldThePrintedCharacters();
    void zoomKeysAndWheel();
    void opensAtTheFirstPage();
    void keysMoveThroughTheBody_data();
    void linesBreakAsComposedAfterEdits();
    void linesBreakAsComposed_data();
    void linesBreakAsComposed();
    void picturesStandAndShowInTheirLine();
    void headingRowRepeatedOnTheNextSheet();
    void bodyPageFieldsShowWhatPrints();
    void restComposedInSteps_data();
    void restComposedInSteps();
    void bodyPageFieldsBreakAsPrinted_data();
    void bodyPageFieldsBreakAsPrinted();
    void fullLastPageShowsNoPageMore_data();
    void fullLastPageShowsNoPageMore();
    void keysMoveThroughTheBody();
    void printJobKeepsTheReadersFormats();
    void lineHeightOfTheLettersFont_data();
    void lineHeightOfTheLettersFont();
    void readAheadShowsWhatLoadFileReads_data();
    void readAheadShowsWhatLoadFileReads();
    void readAheadOfAnotherFileIsDropped();
    void readAheadIsTakenOnce();
    void readAheadLetterBelongsToTheWindowThread();
};

namespace {

// A letter of many wrapped paragraphs, far longer than the control shows at once, which Qt lays
// out in steps behind the first screen; the marker stands in its last paragraph.
QByteArray longLetter(const char* marker)
{
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs22 ";
    for (int i = 0; i < 3000; ++i)
        rtf += "Absatz " + QByteArray::number(i) +
               ": Wir danken Ihnen f\\'fcr Ihre Bestellung und liefern die Federkiele, das "
               "Tintenfass und das Briefpapier noch in dieser Woche.\\par ";
    return rtf + "Zuletzt " + marker + "\\par}";
}

// The long letter, its last paragraph saying #ENDE#, loaded from a file in `dir` as the program
// loads Brief.rtf, into a box the size of the window's letter area.
bool loadLongLetter(RichTextBox& box, const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("Brief.rtf"));
    write(path, longLetter("#ENDE#"));
    if (QTest::currentTestFailed())
        return false;
    box.resize(575, 372);
    return bool(box.LoadFile(path));
}

bool laidOut(const QTextBlock& block)
{
    return block.layout() && block.layout()->lineCount() > 0;
}

// Two boxes as a DIN letter has them: the address field on the left, the reference block on the
// right, both anchored at the paragraph that follows them.
const QByteArray twoBoxes =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\paperw11906\\margl1134\\margr1134\\f0\\fs22 "
    "\\pard\\absw4820\\phpg\\posx1134\\pvpg\\posy2835 Frau\\par Gertrud Meier\\par "
    "\\pard\\absw4252\\phpg\\posx7087\\pvpg\\posy2835 Ihr Zeichen\\par Datum\\par "
    "\\pard Wir danken Ihnen f\\'fcr Ihre Bestellung und liefern die Federkiele, das Tintenfass und das "
    "Briefpapier noch in dieser Woche. Die Rechnung liegt der Sendung bei.\\par}";

// A letter whose footer holds a table as wide as the paper's text.
const QByteArray footerTable =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\paperw11906\\margl1134\\margr1134\\f0\\fs18 "
    "{\\footer \\trowd\\cellx3200\\cellx6400\\cellx9600\\pard\\intbl Tintenhof\\cell Federkielweg 3\\cell "
    "Beispielheim\\cell\\row\\pard\\par}\\pard Brief\\par}";

// A box as wide as the paper's text.
const QByteArray wideBox =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\paperw11906\\margl1134\\margr1134\\f0\\fs22 "
    "\\pard\\absw9600\\phpg\\posx1134\\pvpg\\posy1000 Kopf\\par\\pard Brief\\par}";

// A picture in the text as wide as the paper's text.
const QByteArray widePicture =
    "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\paperw11906\\margl1134\\margr1134\\f0\\fs22 "
    "\\pard{\\pict\\wmetafile8\\picw16933\\pich1693\\picwgoal9600\\pichgoal960 0100}\\par Brief\\par}";

// Shows the letter in a control of that size and waits until it is laid out to its end.
bool showLaidOut(RichTextBox& box, const QString& path, QSize size)
{
    box.resize(size);
    if (!box.LoadFile(path))
        return false;
    box.show();
    if (!QTest::qWaitForWindowExposed(&box))
        return false;
    return QTest::qWaitFor([&] { return laidOut(box.document()->lastBlock()); });
}

QList<QTextFrame*> framesIn(QTextFrame* frame)
{
    QList<QTextFrame*> all;
    for (QTextFrame* child : frame->childFrames())
        all << child << framesIn(child);
    return all;
}

} // namespace

void TestRichTextBox::initialContent()
{
    RichTextBox box;
    QCOMPARE(box.toPlainText(), QStringLiteral("RichTextBox1"));
    QCOMPARE(box.document()->blockCount(), 1);
    QTextCursor c(box.document());
    c.setPosition(1);
    QCOMPARE(c.charFormat().fontFamilies().toStringList().value(0),
             QStringLiteral("MS Sans Serif"));
    QCOMPARE(c.charFormat().fontPointSize(), 8.5);
}

void TestRichTextBox::find_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("found");

    QTest::newRow("at the start") << "#HEUTE# und"
                                  << "#HEUTE#" << 0 << 0;
    QTest::newRow("any letter case") << "Am #heute#"
                                     << "#HEUTE#" << 0 << 3;
    QTest::newRow("inside a word") << "Datum#HEUTE#wort"
                                   << "#HEUTE#" << 0 << 5;
    QTest::newRow("at the start position itself") << "ab#X#"
                                                  << "#X#" << 2 << 2;
    QTest::newRow("behind the start position only") << "#X# #X#"
                                                    << "#X#" << 1 << 4;
    QTest::newRow("none") << "nichts"
                          << "#X#" << 0 << -1;
    QTest::newRow("start past the end") << "#X#"
                                        << "#X#" << 10 << -1;
    QTest::newRow("in a later paragraph") << "eins\nzwei #X#"
                                          << "#X#" << 0 << 10;
}

void TestRichTextBox::find()
{
    QFETCH(QString, text);
    QFETCH(QString, search);
    QFETCH(int, start);
    QFETCH(int, found);

    RichTextBox box;
    box.setPlainText(text);
    QCOMPARE(box.Find(search, start), found);
    if (found >= 0) {
        // The match becomes the selection.
        QCOMPARE(box.SelStart(), found);
        QCOMPARE(box.SelLength(), int(search.size()));
    }
}

void TestRichTextBox::positionsShareOneCount()
{
    RichTextBox box;
    box.setPlainText(QStringLiteral("ab\ncd"));
    // A paragraph break counts one: "cd" starts at 3 for Find, SelStart and SelText alike.
    QCOMPARE(box.Find(QStringLiteral("cd"), 0), 3);
    QCOMPARE(box.SelStart(), 3);
    box.SelText(QStringLiteral("x\r\ny"));
    QCOMPARE(box.toPlainText(), QStringLiteral("ab\nx\ny"));
    QCOMPARE(box.document()->blockCount(), 3);
    QCOMPARE(box.SelStart(), 6); // the caret stands behind the inserted text
}

void TestRichTextBox::selectionMembers()
{
    RichTextBox box;
    box.setPlainText(QStringLiteral("Hallo Welt"));
    box.SelStart(6);
    box.SelLength(4);
    QCOMPARE(box.SelText(), QStringLiteral("Welt"));
    box.SelBold(true);
    QVERIFY(box.SelBold());
    box.SelStart(100); // past the end: the caret goes to the end
    QCOMPARE(box.SelStart(), 10);
    QCOMPARE(box.SelLength(), 0);
    box.SelStart(0);
    box.SelLength(1000);
    QCOMPARE(box.SelLength(), 10);
}

void TestRichTextBox::colourValues_data()
{
    QTest::addColumn<qint32>("ref");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("red") << qint32(0x0000ff) << QColor(255, 0, 0);
    QTest::newRow("teal") << qint32(0x808000) << QColor(0, 128, 128);
    QTest::newRow("dark blue") << qint32(0x800000) << QColor(0, 0, 128);
}

void TestRichTextBox::colourValues()
{
    QFETCH(qint32, ref);
    QFETCH(QColor, colour);
    RichTextBox box;
    box.setPlainText(QStringLiteral("Farbe"));
    box.SelStart(0);
    box.SelLength(5);
    box.SelColor(ref);
    QCOMPARE(box.SelColor(), ref);
    QTextCursor c(box.document());
    c.setPosition(3);
    QCOMPARE(c.charFormat().foreground().color(), colour);
}

// Find, SelStart and printing work on the whole letter whether or not Qt has laid it out yet.
void TestRichTextBox::longLetterWholeBeforeItIsLaidOut()
{
    QTemporaryDir dir;
    RichTextBox box;
    QVERIFY(loadLongLetter(box, dir));
    box.show(); // no event has run: the window is not painted yet

    const int end = box.Find(QStringLiteral("#ende#"), 0);
    QCOMPARE(end, int(box.toPlainText().lastIndexOf(QStringLiteral("#ENDE#"))));
    QVERIFY(end > 400000);
    QCOMPARE(box.SelText(), QStringLiteral("#ENDE#"));
    box.SelStart(box.document()->characterCount());
    QCOMPARE(box.SelStart(), box.document()->characterCount() - 1);
}

// The first screen is laid out when the control is shown; the rest follows on the event loop, so
// the scroll bar reaches the letter's end.
void TestRichTextBox::longLetterLaidOutToItsEndOnceShown()
{
    QTemporaryDir dir;
    RichTextBox box;
    QVERIFY(loadLongLetter(box, dir));
    box.show();
    QVERIFY(laidOut(box.document()->firstBlock()));
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    QTRY_VERIFY_WITH_TIMEOUT(laidOut(box.document()->lastBlock()), 20000);
    const qreal height = box.document()->documentLayout()->documentSize().height();
    QTRY_COMPARE(box.verticalScrollBar()->maximum(), qRound(height) - box.viewport()->height());
    // Laid out at the control's width: the paragraphs wrap.
    QVERIFY(box.document()->firstBlock().layout()->lineCount() > 1);
}

// A resize that changes the control's width fits the sheets to it anew; the lines break where
// they break on paper whatever the width.
void TestRichTextBox::resizedControlFitsTheSheetsAgain()
{
    QTemporaryDir dir;
    RichTextBox box;
    QVERIFY(loadLongLetter(box, dir));
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QTextBlock first = box.document()->firstBlock();
    const int lines = first.layout()->lineCount();
    const qreal wide = box.document()->documentLayout()->documentSize().height();

    box.resize(300, 372);
    QTRY_VERIFY(box.document()->documentLayout()->documentSize().height() < wide);
    QCOMPARE(first.layout()->lineCount(), lines);
    QVERIFY(box.document()->documentLayout()->documentSize().width() <= box.viewport()->width());
    QCOMPARE(box.horizontalScrollBar()->maximum(), 0);
    box.resize(575, 372);
    QTRY_COMPARE(box.document()->documentLayout()->documentSize().height(), wide);
    QCOMPARE(first.layout()->lineCount(), lines);
}

// A letter whose page fits the letter area shows without a horizontal scroll bar: its boxes and
// tables take the area's width where the paper's is wider.
void TestRichTextBox::letterFitsTheLetterArea_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<int>("width");
    const QString letters = QStringLiteral(RBW_SOURCE_DIR "/tests/layout/letters/");
    for (const char* name : {"word-din-a-2", "word-din-b-3", "lo-din-a-3", "lo-din-b-2"})
        for (int width : {575, 400})
            QTest::addRow("%s at %d pixels", name, width)
                << letters + QLatin1String(name) + QLatin1String(".rtf") << QByteArray() << width;
    QTest::newRow("table in the footer") << QString() << footerTable << 400;
    QTest::newRow("box as wide as the text") << QString() << wideBox << 400;
    QTest::newRow("picture as wide as the text") << QString() << widePicture << 400;
    QTest::newRow("tables nested in a table's cells")
        << QStringLiteral(RBW_CORPUS_DIR "/striprtf-py/nested_table.rtf") << QByteArray() << 400;
    QTest::newRow("table as wide as the area but for its cells' borders")
        << QStringLiteral(RBW_CORPUS_DIR "/striprtf-r/table-libre-japanese.rtf") << QByteArray()
        << 589;
}

void TestRichTextBox::letterFitsTheLetterArea()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, rtf);
    QFETCH(int, width);
    QTemporaryDir dir;
    if (file.isEmpty()) {
        file = dir.filePath(QStringLiteral("Brief.rtf"));
        write(file, rtf);
    }
    RichTextBox box;
    box.resize(width, 372);
    QVERIFY(box.LoadFile(file));
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QCOMPARE(box.horizontalScrollBar()->maximum(), 0); // already on the first screen
    QVERIFY(QTest::qWaitFor([&] { return laidOut(box.document()->lastBlock()); }));
    QTRY_VERIFY(box.document()->documentLayout()->documentSize().width() <=
                box.viewport()->width());
    QCOMPARE(box.horizontalScrollBar()->maximum(), 0);
}

// Where two boxes on either side would leave the body between them only a few words wide, the
// body goes on below the first instead.
void TestRichTextBox::bodyKeepsAColumnBetweenTwoBoxes_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("boxes too wide to stand side by side") << 575;
    QTest::newRow("side by side with a sliver between") << 660;
    QTest::newRow("side by side with a narrow column") << 760;
    QTest::newRow("side by side with room between") << 1100;
}

void TestRichTextBox::bodyKeepsAColumnBetweenTwoBoxes()
{
    QFETCH(int, width);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Brief.rtf"));
    write(path, twoBoxes);
    RichTextBox box;
    QVERIFY(showLaidOut(box, path, QSize(width, 372)));

    const QTextBlock body = box.document()->findBlock(box.Find(QStringLiteral("Wir danken"), 0));
    QVERIFY(laidOut(body));
    const qreal textWidth = box.viewport()->width() - 2 * box.document()->documentMargin();
    for (int i = 0; i < body.layout()->lineCount(); ++i)
        QVERIFY2(body.layout()->lineAt(i).width() >= textWidth / 3 - 8,
                 qPrintable(QStringLiteral("line %1 is %2 pixels of %3")
                                .arg(i)
                                .arg(body.layout()->lineAt(i).width())
                                .arg(textWidth)));
    QCOMPARE(box.horizontalScrollBar()->maximum(), 0);
}

// Each line on the screen holds the characters of its line on paper, at every zoom. Qt counts a
// tab as the characters its width would hold, so lines with tabs need other counts than their
// characters.
void TestRichTextBox::shownLinesHoldThePrintedCharacters_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("width");
    QByteArray words, tabbed, tabs, columns;
    for (int i = 0; i < 40; ++i) {
        words += "Federkiel und Tintenfass ";
        tabbed += "Wort\\tab ";
        tabs += "\\tab ";
        columns += "Posten\\tab 12,50\\tab St\\'fcck\\par ";
    }
    QTest::newRow("words") << words << 575;
    QTest::newRow("words between tabs") << tabbed << 575;
    QTest::newRow("words between tabs, narrow") << tabbed << 400;
    QTest::newRow("tabs alone") << tabs << 575;
    QTest::newRow("columns set by tabs") << columns << 575;
}

void TestRichTextBox::shownLinesHoldThePrintedCharacters()
{
    QFETCH(QByteArray, body);
    QFETCH(int, width);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Brief.rtf"));
    write(path, "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs22 \\pard " + body +
                    "\\par}");
    RichTextBox box;
    QVERIFY(showLaidOut(box, path, QSize(width, 372)));
    const auto* layout = qobject_cast<const letter::PageLayout*>(box.document()->documentLayout());
    QVERIFY(layout);
    QTRY_VERIFY(layout->composedWhole());
    std::map<int, int> next; // a block's next screen line
    int lines = 0;
    for (const page::PlacedLine& placed : layout->composition()->placedLines()) {
        if (!placed.own || placed.block < 0)
            continue;
        const QTextBlock block = box.document()->findBlockByNumber(placed.block);
        const int index = next[placed.block]++;
        QVERIFY(index < block.layout()->lineCount());
        const QTextLine shown = block.layout()->lineAt(index);
        QCOMPARE(QString::number(shown.textStart()) + u'+' + QString::number(shown.textLength()),
                 QString::number(placed.start) + u'+' + QString::number(placed.length));
        ++lines;
    }
    QVERIFY(lines > 2);
}

// Ctrl with the wheel or with +, - and 0 zooms the sheets between half and twice their size, and
// back to the area's width; the lines stay as they print.
void TestRichTextBox::zoomKeysAndWheel()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Brief.rtf"));
    write(path, footerTable);
    RichTextBox box;
    QVERIFY(showLaidOut(box, path, QSize(575, 372)));
    auto* layout = qobject_cast<letter::PageLayout*>(box.document()->documentLayout());
    QVERIFY(layout);
    QVERIFY(layout->fitsWidth());
    const qreal fitted = layout->zoom();
    const int lines = box.document()->firstBlock().layout()->lineCount();

    QTest::keyClick(&box, Qt::Key_Plus, Qt::ControlModifier);
    QVERIFY(!layout->fitsWidth());
    QVERIFY(layout->zoom() > fitted);
    for (int i = 0; i < 30; ++i)
        QTest::keyClick(&box, Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(layout->zoom(), letter::PageLayout::maxZoom);
    QVERIFY(box.horizontalScrollBar()->maximum() > 0);
    QWheelEvent down(QPointF(10, 10), box.viewport()->mapToGlobal(QPointF(10, 10)), QPoint(),
                     QPoint(0, -120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    for (int i = 0; i < 30; ++i)
        QApplication::sendEvent(box.viewport(), &down);
    QCOMPARE(layout->zoom(), letter::PageLayout::minZoom);
    QCOMPARE(box.document()->firstBlock().layout()->lineCount(), lines);
    QTest::keyClick(&box, Qt::Key_0, Qt::ControlModifier);
    QVERIFY(layout->fitsWidth());
    QCOMPARE(layout->zoom(), fitted);
    QCOMPARE(box.horizontalScrollBar()->maximum(), 0);
}

// A letter opens at its first page, also one whose first paragraph is the one Qt keeps before a
// frame, which the page layer gives no room: the caret stands at the top, not past the pages.
void TestRichTextBox::opensAtTheFirstPage()
{
    RichTextBox box;
    QVERIFY(showLaidOut(box,
                        QStringLiteral(RBW_SOURCE_DIR "/tests/layout/letters/word-din-a-2.rtf"),
                        QSize(575, 372)));
    QCOMPARE(box.SelStart(), 0);
    QCOMPARE(box.verticalScrollBar()->value(), 0);
    QVERIFY(box.verticalScrollBar()->maximum() > 0);
    QVERIFY(box.viewport()->rect().contains(box.cursorRect()));
    // The letter opens with its letterhead's table: the caret stands in its first line, within
    // the margins, not in the sheet's corner.
    const auto* layout = qobject_cast<letter::PageLayout*>(box.document()->documentLayout());
    const QRectF sheet = layout->sheets().front();
    QVERIFY2(box.cursorRect().left() > sheet.left() + 20 &&
                 box.cursorRect().top() > sheet.top() + 20,
             qPrintable(QStringLiteral("caret at %1,%2, sheet at %3,%4")
                            .arg(box.cursorRect().left())
                            .arg(box.cursorRect().top())
                            .arg(sheet.left())
                            .arg(sheet.top())));
}

// The keys that move the caret far move it through the body as it stands on the pages: the
// headers and footers, which the document keeps after the body, are not where the letter ends.
void TestRichTextBox::keysMoveThroughTheBody_data()
{
    QTest::addColumn<QKeySequence::StandardKey>("key");
    QTest::addColumn<bool>("selects");
    QTest::newRow("Ctrl+End") << QKeySequence::MoveToEndOfDocument << false;
    QTest::newRow("Ctrl+Shift+End") << QKeySequence::SelectEndOfDocument << true;
    QTest::newRow("Page Down") << QKeySequence::MoveToNextPage << false;
    QTest::newRow("Shift+Page Down") << QKeySequence::SelectNextPage << true;
}

void TestRichTextBox::keysMoveThroughTheBody()
{
    QFETCH(QKeySequence::StandardKey, key);
    QFETCH(bool, selects);
    RichTextBox box;
    QVERIFY(showLaidOut(box,
                        QStringLiteral(RBW_SOURCE_DIR "/tests/layout/letters/word-din-a-2.rtf"),
                        QSize(575, 372)));
    QTextDocument* doc = box.document();
    int bodyEnd = doc->characterCount() - 1;
    for (QTextFrame* frame : doc->rootFrame()->childFrames())
        if (frame->frameFormat().hasProperty(rtf::prop::StoryKind))
            bodyEnd = std::min(bodyEnd, frame->firstPosition() - 1);
    QVERIFY(bodyEnd < doc->characterCount() - 1); // the letter has its headers and footers
    const QRect before = box.cursorRect();
    const QKeySequence sequence(key);
    QTest::keyClick(&box, Qt::Key(sequence[0].key()), sequence[0].keyboardModifiers());
    const int moved = box.textCursor().position();
    QCOMPARE(box.textCursor().hasSelection(), selects);
    if (selects)
        QCOMPARE(box.textCursor().anchor(), 0);
    QVERIFY(box.viewport()->rect().contains(box.cursorRect()));
    if (key == QKeySequence::MoveToEndOfDocument || key == QKeySequence::SelectEndOfDocument) {
        QCOMPARE(moved, bodyEnd);
        return;
    }
    // A screen further down, not a line or a page.
    const int scrolled = box.verticalScrollBar()->value();
    QVERIFY2(scrolled > box.viewport()->height() / 2, qPrintable(QString::number(scrolled)));
    QVERIFY(scrolled < box.viewport()->height() * 3 / 2);
    QVERIFY(moved > 0 && moved < bodyEnd);
    QCOMPARE(box.cursorRect().top() + scrolled - before.top() > box.viewport()->height() / 2, true);
}

namespace {

// Where the screen's lines break against where the page layer's do: the body's lines of every
// block, in order, must start at the same characters.
QString screenBreaksOtherwise(RichTextBox& box)
{
    auto* layout = qobject_cast<letter::PageLayout*>(box.document()->documentLayout());
    layout->composeAll();
    std::map<int, std::vector<int>> composed; // block: its lines' first characters
    for (const page::PlacedLine& line : layout->composition()->placedLines())
        if (line.own && line.block >= 0)
            composed[line.block].push_back(line.start);
    for (auto& [number, starts] : composed) {
        std::sort(starts.begin(), starts.end());
        const QTextLayout* lines = box.document()->findBlockByNumber(number).layout();
        QString shown;
        for (int i = 0; i < lines->lineCount(); ++i)
            shown += QString::number(lines->lineAt(i).textStart()) + u' ';
        QString want;
        for (int start : starts)
            want += QString::number(start) + u' ';
        if (!shown.startsWith(want))
            return QStringLiteral("block %1: composed %2, shown %3").arg(number).arg(want, shown);
        // And each line's words stand on its sheet, however they are spread.
        for (int i = 0; i < lines->lineCount(); ++i) {
            QRectF ink;
            for (const QGlyphRun& run : lines->lineAt(i).glyphRuns())
                ink = ink.united(run.boundingRect());
            if (ink.width() > layout->documentSize().width())
                return QStringLiteral("block %1: line %2 spread over %3 px")
                    .arg(number)
                    .arg(i)
                    .arg(ink.width());
        }
    }
    return {};
}

} // namespace

// Lines Qt would end elsewhere than the page layer, given their characters by count.
void TestRichTextBox::linesBreakAsComposed_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("tabs before the line's end")
        << QByteArray("\\pard 100g\\tab milk \\tab\\tab\\tab\\tab\\tab\\tab\\tab\\tab\\tab # bring "
                      "to the boil, stir well and serve it warm with the cream and the tarts\\par");
    const QByteArray words = "In Sie und Lieferung Abend freundlich Monat. Zahlung kommenden wir "
                             "gewohnt senden Ersatz zu schnell die f\\'fcr Abteilung Sie f\\'fcr? "
                             "Schnell Block einmal Papier freundlich wir Ware Besuch gern. ";
    QTest::newRow("right-aligned, wider on screen")
        << "\\pard\\qr\\li567\\ri567\\fi-283 " + words + words + words + "\\par";
    QTest::newRow("centred, wider on screen")
        << "\\pard\\qc\\li567\\ri567 " + words + words + words + "\\par";
    // Carlito at 12 points is wider on screen than on paper.
    QTest::newRow("justified, wider on screen") << QByteArray(
        "\\pard\\qj\\li567\\ri283\\fi283\\f1\\fs24 Schule Gespr\\'e4ch Zahlung zu von schnell "
        "in Sie Versand Vertrag Gespr\\'e4ch erhalten vereinbarten selbstverst\\'e4ndlich "
        "Katalog! Sie gern wir Papier Besuch Holzkasten Ihnen Angebot Abend? Vereinbarten "
        "Abteilung Angebot wir herzlich Anfrage Ihre herzlich von gern! Verein und zu "
        "erhalten einmal freundlich Besuch Haus Ihnen Laden. Fr\\'fchjahr nach Nachlass "
        "schnell von Ihre umgehend f\\'fcr der berechnen Laden berechnen Zahlung noch. "
        "F\\'fcr Fr\\'fchjahr empfehlen noch Feder gewohnt nach in umgehend bitte die nach? "
        "Tinte herzlich Vertrag bitte finden Lieferung freuen Pr\\'fcfung Preise herzlich "
        "und besonders Angebot! Gewohnt Vertrag senden Bedingungen gern pr\\'fcfen in Feder "
        "f\\'fcr Herbst bei erhalten Abteilung.\\par");
}

void TestRichTextBox::linesBreakAsComposed()
{
    QFETCH(QByteArray, body);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Brief.rtf"));
    write(path,
          "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\fswiss Carlito;}}\\f0\\fs22 " +
              body + "}");
    RichTextBox box;
    QVERIFY(showLaidOut(box, path, QSize(575, 372)));
    QCOMPARE(screenBreaksOtherwise(box), QString());
    // The screen's faces differ from the printer's by their size.
    for (const qreal zoom : {1.0, 1.5, 2.0}) {
        qobject_cast<letter::PageLayout*>(box.document()->documentLayout())->setZoom(zoom);
        QCOMPARE(screenBreaksOtherwise(box), QString());
    }
}

// The screen keeps the lines of the blocks an edit does not touch; each edit must still leave every
// line where the page layer breaks it, on the page edited and on the pages after it.
void TestRichTextBox::linesBreakAsComposedAfterEdits()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Brief.rtf"));
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs22 ";
    for (int i = 0; i < 60; ++i)
        rtf += "Absatz " + QByteArray::number(i) +
               ": Wir danken Ihnen f\\'fcr Ihre Bestellung und liefern die Federkiele, das "
               "Tintenfass und das Briefpapier noch in dieser Woche, wie vereinbart.\\par ";
    write(path, rtf + '}');
    RichTextBox box;
    QVERIFY(showLaidOut(box, path, QSize(575, 372)));
    QCOMPARE(screenBreaksOtherwise(box), QString());
    QTextCursor at(box.document()->findBlockByNumber(3));
    at.movePosition(QTextCursor::EndOfWord);
    box.setTextCursor(at);
    // Words that push a word onto the next line, a paragraph of its own, the break taken back.
    QTest::keyClicks(&box, QStringLiteral(" und noch viel mehr Tinte"));
    QCOMPARE(screenBreaksOtherwise(box), QString());
    const auto* layout = qobject_cast<const letter::PageLayout*>(box.document()->documentLayout());
    QCOMPARE(layout->blocksLaidOut(), 1);
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(screenBreaksOtherwise(box), QString());
    QCOMPARE(layout->blocksLaidOut(), 2);
    QTest::keyClick(&box, Qt::Key_Backspace);
    QCOMPARE(screenBreaksOtherwise(box), QString());
    box.selectAll();
    box.SelBold(true);
    QCOMPARE(screenBreaksOtherwise(box), QString());
    QTest::keyClick(&box, Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(screenBreaksOtherwise(box), QString());
}

// A picture the reader keeps as pixels takes its room in its line and is painted there, as it
// prints.
void TestRichTextBox::picturesStandAndShowInTheirLine()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Brief.rtf"));
    write(path, "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs22 Vor "
                "{\\pict\\pngblip\\picw2\\pich2\\picwgoal1440\\pichgoal1440 " +
                    tinyPng().toHex() + "} Nach\\par}");
    RichTextBox box;
    QVERIFY(showLaidOut(box, path, QSize(575, 372)));
    const QTextBlock block = box.document()->firstBlock();
    const int picture = int(block.text().indexOf(QChar::ObjectReplacementCharacter));
    QVERIFY(picture > 0);
    const QTextLine line = block.layout()->lineForTextPosition(picture);
    // An inch at the zoom shown.
    const auto* layout = qobject_cast<letter::PageLayout*>(box.document()->documentLayout());
    const qreal inch = 96 * layout->zoom();
    QVERIFY2(line.cursorToX(picture + 1) - line.cursorToX(picture) > inch * 0.9,
             qPrintable(QString::number(line.cursorToX(picture + 1) - line.cursorToX(picture))));
    const QImage shown = box.viewport()->grab().toImage();
    int red = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            red += shown.pixel(x, y) == qRgb(255, 0, 0);
    QVERIFY2(red > inch * inch * 0.8, qPrintable(QString::number(red)));
}

// A table's heading row stands again at the top of every page the table reaches. The letter area
// shows each of the document's lines once, at its first place; the repeats are the page layer's
// to paint, as on paper.
void TestRichTextBox::headingRowRepeatedOnTheNextSheet()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Brief.rtf"));
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs22 "
                     "\\trowd\\trhdr\\cellx4000\\cellx8000\\pard\\intbl Posten\\cell "
                     "Menge\\cell\\row ";
    for (int i = 0; i < 80; ++i)
        rtf += "\\trowd\\cellx4000\\cellx8000\\pard\\intbl Federkiel " + QByteArray::number(i) +
               "\\cell " + QByteArray::number(i) + "\\cell\\row ";
    write(path, rtf + "\\pard\\par}");
    RichTextBox box;
    QVERIFY(showLaidOut(box, path, QSize(575, 372)));
    auto* layout = qobject_cast<letter::PageLayout*>(box.document()->documentLayout());
    layout->composeAll();
    const page::Composition* composition = layout->composition();
    QVERIFY(composition->pages().size() >= 2);
    const int heading = box.document()->find(QStringLiteral("Posten")).block().blockNumber();
    std::vector<const page::PlacedLine*> placings;
    for (const page::PlacedLine& line : composition->placedLines())
        if (line.block == heading)
            placings.push_back(&line);
    QVERIFY(placings.size() >= 2);
    QCOMPARE(placings[0]->page, 0);
    QVERIFY(placings[0]->own);
    const page::PlacedLine& again = *placings[1];
    QCOMPARE(again.page, 1);
    QVERIFY(!again.own);
    // Painted by the page layer, the view drawing the lines it owns: ink where the heading stands.
    const qreal k = composition->resolution() / 96.0;
    QImage sheet((composition->pages()[1].paper / k).toSize(), QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.scale(1 / k, 1 / k);
    composition->paint(painter, 1, [](const page::PlacedLine&) {});
    painter.end();
    const QRect words = QRectF(again.position / k, QSizeF(again.width, again.height) / k)
                            .toAlignedRect()
                            .intersected(sheet.rect());
    int dark = 0;
    for (int y = words.top(); y <= words.bottom(); ++y)
        for (int x = words.left(); x <= words.right(); ++x)
            dark += qGray(sheet.pixel(x, y)) < 128;
    QVERIFY2(dark > 20, qPrintable(QString::number(dark)));
}

// The empty paragraph Qt keeps after the letter's last mark holds the caret, but opens no page
// the printout does not have: a letter whose last page is full shows as many sheets as it prints.
// Page fields in the body show the numbers their page prints, not the results the file stored;
// the letter's own text, which the user edits and the merge fills, keeps the stored results.
void TestRichTextBox::bodyPageFieldsShowWhatPrints()
{
    const auto letterWith = [](const QByteArray& first, const QByteArray& second) {
        const QByteArray line = "\\pard Seite {\\field{\\*\\fldinst PAGE}{\\fldrslt %1}} von "
                                "{\\field{\\*\\fldinst NUMPAGES}{\\fldrslt %2}}\\par ";
        return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs22 " +
               QByteArray(line).replace("%1", first).replace("%2", second) + "\\page " +
               QByteArray(line).replace("%1", second).replace("%2", second) + "}";
    };
    QTemporaryDir dir;
    // As the file stored them (of another version of the letter), and as they print.
    const QString stale = dir.filePath(QStringLiteral("Brief.rtf"));
    const QString printed = dir.filePath(QStringLiteral("Gedruckt.rtf"));
    write(stale, letterWith("9", "7"));
    write(printed, letterWith("1", "2"));
    RichTextBox box, reference;
    QVERIFY(showLaidOut(box, stale, QSize(575, 372)));
    QVERIFY(showLaidOut(reference, printed, QSize(575, 372)));
    auto* layout = qobject_cast<letter::PageLayout*>(box.document()->documentLayout());
    auto* referenceLayout =
        qobject_cast<letter::PageLayout*>(reference.document()->documentLayout());
    layout->composeAll();
    referenceLayout->composeAll();
    QCOMPARE(layout->composition()->pages().size(), size_t(2));
    QStringList shown;
    for (int i = 0; i < int(layout->composition()->placedLines().size()); ++i)
        if (!layout->shownText(i).trimmed().isEmpty())
            shown << QString::number(layout->composition()->placedLines()[size_t(i)].page) +
                         QLatin1Char(':') + layout->shownText(i).trimmed();
    QCOMPARE(shown,
             QStringList({QStringLiteral("0:Seite 1 von 2"), QStringLiteral("1:Seite 2 von 2")}));
    // Painted as the letter that stored what prints.
    const auto painted = [](letter::PageLayout* l) {
        QImage image(l->documentSize().toSize(), QImage::Format_RGB32);
        QPainter painter(&image);
        l->draw(&painter, QAbstractTextDocumentLayout::PaintContext());
        return image;
    };
    QCOMPARE(painted(layout), painted(referenceLayout));
    // The letter itself keeps the stored results.
    QVERIFY(box.toPlainText().startsWith(QStringLiteral("Seite 9 von 7")));
    QVERIFY(box.Find(QStringLiteral("Seite 7 von 7"), 0) > 0);
    QCOMPARE(box.SelText(), QStringLiteral("Seite 7 von 7"));
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&box);
    QVERIFY(iface && iface->textInterface());
    QAccessibleTextInterface* text = iface->textInterface();
    QVERIFY(text->text(0, text->characterCount()).contains(QStringLiteral("Seite 9 von 7")));
}

void TestRichTextBox::restComposedInSteps_data()
{
    QTest::addColumn<bool>("typing");   // a key typed at the start while steps are pending
    QTest::addColumn<bool>("toTheEnd"); // Ctrl+End while steps are pending
    QTest::newRow("steps alone") << false << false;
    QTest::newRow("typing while steps are pending") << true << false;
    QTest::newRow("Ctrl+End while steps are pending") << false << true;
}

// A long letter shows its first page at once and the rest in steps on the event loop, each
// appending pages, the area growing with them; at the end it shows what composing the letter
// whole from its start shows, also where it was typed in while steps were still pending.
void TestRichTextBox::restComposedInSteps()
{
    QFETCH(bool, typing);
    QFETCH(bool, toTheEnd);
    QByteArray body;
    for (int i = 0; i < 2000; ++i)
        body += "\\pard Absatz " + QByteArray::number(i) +
                " mit etwas Text, der die Seite f\\'fcllt, und noch ein wenig mehr.\\par ";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Brief.rtf"));
    const QByteArray rtf =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs22 " + body + "}";
    write(path, rtf);
    RichTextBox box;
    box.resize(575, 372);
    QVERIFY(box.LoadFile(path));
    // Watched from the moment it is shown: the steps wait for the first paint, then each comes
    // on its own turn of the event loop.
    box.show();
    auto* layout = qobject_cast<letter::PageLayout*>(box.document()->documentLayout());
    QVERIFY(layout);
    std::vector<size_t> pages;
    bool typed = false;
    QElapsedTimer waited;
    waited.start();
    while (!layout->composedWhole() && waited.elapsed() < 60000) {
        const size_t now = layout->composition()->pages().size();
        if (pages.empty() || pages.back() != now) {
            if (!pages.empty() && !typed)
                QVERIFY2(now > pages.back(), "pages are appended"); // the ones before stay
            pages.push_back(now);
        }
        if (typing && !typed && pages.size() >= 2) {
            QTest::keyClick(box.viewport(), Qt::Key_X);
            typed = true;
        }
        if (toTheEnd && pages.size() >= 2) {
            // The last page's place is known at once: the caret goes onto the last sheet.
            QTest::keyClick(box.viewport(), Qt::Key_End, Qt::ControlModifier);
            QVERIFY(layout->composedWhole());
            const QTextBlock last = box.document()->findBlock(box.textCursor().position());
            QVERIFY(last.isValid() && last.layout()->lineCount() > 0);
            QVERIFY(layout->sheets().back().contains(last.layout()->position()));
            QVERIFY(box.viewport()->rect().intersects(box.cursorRect()));
            break;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QVERIFY(layout->composedWhole());
    QVERIFY2(toTheEnd || pages.size() >= 3, qPrintable(QString::number(pages.size())));
    QCOMPARE(box.toPlainText().startsWith(u'x'), typing);
    const int sheets = int(layout->composition()->pages().size());
    QVERIFY(sheets >= 10);
    QCOMPARE(int(layout->sheets().size()), sheets);
    QVERIFY(layout->documentSize().height() > layout->sheets().back().bottom());

    const rtf::Letter read = rtf::read(rtf);
    QPdfWriter device(dir.filePath(QStringLiteral("ungenutzt.pdf")));
    device.setResolution(letter::PageLayout::referenceDpi);
    const auto scratch = page::compose(page::Letter::of(*box.document(), read.sections, read.page,
                                                        read.facingPages, read.mirrorMargins),
                                       device, page::ForView{0, true});
    QCOMPARE(int(scratch->pages().size()), sheets);
    const auto& want = scratch->placedLines();
    const auto& got = layout->composition()->placedLines();
    QCOMPARE(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        QCOMPARE(got[i].block, want[i].block);
        QCOMPARE(got[i].start, want[i].start);
        QCOMPARE(got[i].length, want[i].length);
        QCOMPARE(got[i].page, want[i].page);
        QCOMPARE(got[i].position, want[i].position);
    }
}

// A page number in the body whose stored result is wider or narrower than the number it prints
// takes the printed number's room, so the paragraph's lines break on screen where they do on
// paper: as in the same letter stored with that number.
void TestRichTextBox::bodyPageFieldsBreakAsPrinted_data()
{
    QTest::addColumn<QByteArray>("alignment");
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("left, stored wider") << QByteArray("\\ql") << QByteArray("12345678");
    QTest::newRow("centred, stored wider") << QByteArray("\\qc") << QByteArray("88888888");
    QTest::newRow("right, stored as words") << QByteArray("\\qr") << QByteArray("neun von zehn");
}

void TestRichTextBox::bodyPageFieldsBreakAsPrinted()
{
    QFETCH(QByteArray, alignment);
    QFETCH(QByteArray, stored);
    const auto letterWith = [&](const QByteArray& result) {
        QByteArray words;
        for (int i = 0; i < 12; ++i)
            words += "Wort" + QByteArray::number(i) + " ";
        return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs22 \\pard" + alignment +
               " " + words + "Seite {\\field{\\*\\fldinst PAGE}{\\fldrslt " + result + "}} " +
               words + words + "\\par}";
    };
    QTemporaryDir dir;
    const QString stale = dir.filePath(QStringLiteral("Brief.rtf"));
    const QString printed = dir.filePath(QStringLiteral("Gedruckt.rtf"));
    write(stale, letterWith(stored));
    write(printed, letterWith("1"));
    RichTextBox box, reference;
    QVERIFY(showLaidOut(box, stale, QSize(575, 372)));
    QVERIFY(showLaidOut(reference, printed, QSize(575, 372)));
    const auto lines = [](RichTextBox& b) {
        auto* layout = qobject_cast<letter::PageLayout*>(b.document()->documentLayout());
        layout->composeAll();
        QStringList shown;
        for (int i = 0; i < int(layout->composition()->placedLines().size()); ++i)
            shown << layout->shownText(i).trimmed();
        return shown;
    };
    const QStringList want = lines(reference);
    QVERIFY(want.size() >= 3);
    QCOMPARE(lines(box), want);
}

void TestRichTextBox::fullLastPageShowsNoPageMore_data()
{
    QTest::addColumn<QByteArray>("before"); // before the lines
    QTest::addColumn<int>("pages");
    QTest::newRow("the last mark") << QByteArray() << 1;
    QTest::newRow("with a footer in the margin")
        << QByteArray("{\\footer \\pard\\plain\\f0\\fs16 Fuss\\par}") << 1;
    QTest::newRow("on a second page")
        << QByteArray("\\pard\\plain\\f0\\fs22 Erste Seite\\par\\page ") << 2;
}

void TestRichTextBox::fullLastPageShowsNoPageMore()
{
    QFETCH(QByteArray, before);
    QFETCH(int, pages);
    // Twenty lines of 24 points fill an A5 page with margins of 2 cm all round (481.9 points).
    QByteArray lines;
    for (int i = 0; i < 20; ++i)
        lines +=
            "\\pard\\plain\\sl-480\\slmult0\\f0\\fs22 Zeile " + QByteArray::number(i) + "\\par ";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Brief.rtf"));
    write(path, "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\paperw8391\\paperh11906"
                "\\margl1134\\margr1134\\margt1134\\margb1134 " +
                    before + lines + "}");
    RichTextBox box;
    QVERIFY(showLaidOut(box, path, QSize(575, 372)));
    auto* layout = qobject_cast<letter::PageLayout*>(box.document()->documentLayout());
    QVERIFY(layout);
    const auto printed = [&] {
        const letter::PrintJob job = box.printJob();
        QPdfWriter writer(dir.filePath(QStringLiteral("Brief.pdf")));
        writer.setResolution(letter::PageLayout::referenceDpi);
        return int(page::compose(page::Letter::of(*job.body, job.sections, job.page,
                                                  job.facingPages, job.mirrorMargins),
                                 writer)
                       ->pages()
                       .size());
    };
    const auto shown = [&] {
        layout->composeAll();
        return layout->pageCount();
    };
    QCOMPARE(printed(), pages);
    QCOMPARE(shown(), pages);

    // The caret still reaches the end, on the last sheet, and typing there goes on the letter.
    QTest::keyClick(box.viewport(), Qt::Key_End, Qt::ControlModifier);
    const QTextBlock last = box.document()->find(QStringLiteral("Zeile 19")).block();
    QCOMPARE(box.textCursor().block(), last.next());
    QVERIFY(layout->sheets().back().intersects(box.cursorRect().translated(
        box.horizontalScrollBar()->value(), box.verticalScrollBar()->value())));
    QTest::keyClicks(box.viewport(), QStringLiteral("Gruss"));
    QCOMPARE(last.next().text(), QStringLiteral("Gruss"));
    // A line of its own now, which has no room left on the full page.
    QCOMPARE(printed(), pages + 1);
    QCOMPARE(shown(), pages + 1);
}

// Printing gets the letter's text, positions and formats as the reader made them: the screen
// shows the letter as it is, with no formats of its own.
void TestRichTextBox::printJobKeepsTheReadersFormats()
{
    const QByteArray rtf =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Calibri;}}\\paperw11906\\margl1134\\margr1134"
        "\\f0\\fs22 {\\footer \\trowd\\cellx3200\\cellx6400\\cellx9600\\pard\\intbl a\\cell b\\cell "
        "c\\cell\\row\\pard\\par}"
        "\\pard\\absw4820\\phpg\\posx1134\\pvpg\\posy2835 Frau\\par "
        "\\pard\\absw4252\\phpg\\posx7087\\pvpg\\posy2835 Datum\\par "
        "\\pard\\sl276\\slmult1 Sehr geehrte Frau Meier,\\par\\pard Gr\\'fc\\'dfe\\par"
        "{\\pict\\wmetafile8\\picw16933\\pich1693\\picwgoal9600\\pichgoal960 0100}\\par"
        // A number aligned on its right edge, which the screen measures with its own fonts.
        "{\\*\\listtable{\\list{\\listlevel\\levelnfc0\\leveljc2{\\leveltext\\'02\\'00.;}}"
        "\\listid7}}{\\*\\listoverridetable{\\listoverride\\listid7\\ls1}}"
        "\\pard\\ls1\\li720\\fi-360\\tx720 Posten\\par}";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Brief.rtf"));
    write(path, rtf);
    const rtf::Letter read = rtf::read(rtf);
    RichTextBox box;
    QVERIFY(showLaidOut(box, path, QSize(400, 372)));

    const letter::PrintJob job = box.printJob();
    QCOMPARE(job.body->toPlainText(), read.body->toPlainText());
    QCOMPARE(job.body->toPlainText(), box.toPlainText());
    QCOMPARE(job.body->blockCount(), read.body->blockCount());
    for (QTextBlock a = job.body->begin(), b = read.body->begin(); a.isValid();
         a = a.next(), b = b.next()) {
        QCOMPARE(a.position(), b.position());
        QCOMPARE(a.blockFormat(), b.blockFormat());
        for (auto x = a.begin(), y = b.begin(); !x.atEnd() && !y.atEnd(); ++x, ++y)
            QCOMPARE(x.fragment().charFormat(), y.fragment().charFormat());
    }
    const QList<QTextFrame*> printed = framesIn(job.body->rootFrame());
    const QList<QTextFrame*> reader = framesIn(read.body->rootFrame());
    QCOMPARE(printed.size(), reader.size());
    for (qsizetype i = 0; i < printed.size(); ++i)
        QCOMPARE(printed[i]->frameFormat(), reader[i]->frameFormat());
    QCOMPARE(job.body, box.document());
}

// A face whose Qt line is taller than a word processor's has the word processor's height on
// screen, as the printout has it, at the sheets' scale; an exact height stays as it is.
void TestRichTextBox::lineHeightOfTheLettersFont_data()
{
    QTest::addColumn<QByteArray>("spacing");
    QTest::addColumn<qreal>("factor"); // of the face's single line; 0: exactly 18 pt
    QTest::newRow("single") << QByteArray() << 1.0;
    QTest::newRow("multiple 1.15") << QByteArray("\\sl276\\slmult1") << 1.15;
    QTest::newRow("double") << QByteArray("\\sl480\\slmult1") << 2.0;
    QTest::newRow("at least less than single") << QByteArray("\\sl100") << 1.0;
    QTest::newRow("exactly 18 pt") << QByteArray("\\sl-360") << 0.0;
}

void TestRichTextBox::lineHeightOfTheLettersFont()
{
    QFETCH(QByteArray, spacing);
    QFETCH(qreal, factor);
    QByteArray rtf =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Calibri;}}\\f0\\fs22\\pard" + spacing + " ";
    for (int i = 0; i < 20; ++i)
        rtf += "Wir danken Ihnen f\\'fcr Ihre Bestellung. ";
    rtf += "\\par}";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Brief.rtf"));
    write(path, rtf);
    RichTextBox box;
    QVERIFY(showLaidOut(box, path, QSize(400, 372)));

    const QTextBlock block = box.document()->firstBlock();
    QVERIFY(block.layout()->lineCount() > 3);
    const QFont font = block.begin().fragment().charFormat().font();
    const page::FontMetrics m = page::fontMetrics(font);
    const qreal single = (m.ascent + m.descent) * font.pointSizeF();
    const auto* layout = qobject_cast<letter::PageLayout*>(box.document()->documentLayout());
    QVERIFY(layout);
    const qreal expected =
        (factor > 0 ? single * factor * 96 / 72 : 18 * 96 / 72.0) * layout->zoom();
    const qreal pitch = (block.layout()->lineAt(3).y() - block.layout()->lineAt(0).y()) / 3;
    QVERIFY2(qAbs(pitch - expected) < 0.5,
             qPrintable(QStringLiteral("%1 pixels a line, not %2").arg(pitch).arg(expected)));
    // The merge's positions are the reader's.
    QCOMPARE(box.Find(QStringLiteral("Bestellung"), 0),
             int(rtf::read(rtf).body->toPlainText().indexOf(QStringLiteral("Bestellung"))));
}

// Reading ahead changes when the file is read, never what the letter area ends up with.
void TestRichTextBox::readAheadShowsWhatLoadFileReads_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("folder");
    QTest::newRow("letter with a table and a list")
        << QByteArray("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs22 "
                      "Sehr geehrte #BRIEFANREDE#,\\par{\\pntext 1.\\tab}{\\*\\pn\\pnlvlbody"
                      "\\pndec}\\fi-360\\li360 Federkiele\\par\\pard\\trowd\\cellx2000\\cellx4000 "
                      "Menge\\cell Preis\\cell\\row\\pard Ende\\par}")
        << false;
    // Long enough to tell its opening's formats while it is read (rtf::kOpeningParagraphs).
    QByteArray longLetter = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1 Times New Roman;}}\\f1\\fs28"
                            "\\b Titel\\par\\plain\\f0 ";
    for (int i = 0; i < 100; ++i)
        longLetter += i % 7 ? "Zeile\\par " : "{\\i\\fs30 kursiv}\\par ";
    QTest::newRow("long letter") << longLetter + "}" << false;
    QTest::newRow("file cut short") << QByteArray("{\\rtf1\\ansi {\\b fett") << false;
    QTest::newRow("not RTF") << QByteArray("%PDF-1.4") << false;
    QTest::newRow("empty file") << QByteArray() << false;
    QTest::newRow("folder of that name") << QByteArray() << true;
    QTest::newRow("no such file") << QByteArray() << false;
}

void TestRichTextBox::readAheadShowsWhatLoadFileReads()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, folder);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Brief.rtf"));
    if (folder)
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Brief.rtf")));
    else if (QTest::currentDataTag() != QLatin1String("no such file"))
        write(path, bytes);

    RichTextBox plain;
    const letter::LoadResult expected = plain.LoadFile(path);
    RichTextBox box;
    RichTextBox::readAhead(path);
    const letter::LoadResult loaded = box.LoadFile(path);

    QCOMPARE(loaded.error, expected.error);
    QCOMPARE(loaded.outcome, expected.outcome);
    QCOMPARE(loaded.reason, expected.reason);
    QCOMPARE(box.toHtml(), plain.toHtml());
    QCOMPARE(box.pageSetup().paperWidth, plain.pageSetup().paperWidth);
    QCOMPARE(box.sections().size(), plain.sections().size());
}

// The window's folder was not the one read ahead: the letter comes from the file asked for.
void TestRichTextBox::readAheadOfAnotherFileIsDropped()
{
    QTemporaryDir dir;
    const QString other = dir.filePath(QStringLiteral("Anderer.rtf"));
    const QString path = dir.filePath(QStringLiteral("Brief.rtf"));
    write(other, "{\\rtf1 Falscher Brief\\par}");
    write(path, "{\\rtf1 Richtiger Brief\\par}");
    RichTextBox box;
    RichTextBox::readAhead(other);
    QVERIFY(box.LoadFile(path));
    QCOMPARE(box.toPlainText().trimmed(), QStringLiteral("Richtiger Brief"));
    // Nor does the dropped read turn up later.
    QVERIFY(box.LoadFile(other));
    QCOMPARE(box.toPlainText().trimmed(), QStringLiteral("Falscher Brief"));
}

// Choosing the next customer loads the template again: from the file as it is then.
void TestRichTextBox::readAheadIsTakenOnce()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Brief.rtf"));
    write(path, "{\\rtf1 Erste Fassung\\par}");
    RichTextBox box;
    RichTextBox::readAhead(path);
    QVERIFY(box.LoadFile(path));
    QCOMPARE(box.toPlainText().trimmed(), QStringLiteral("Erste Fassung"));
    write(path, "{\\rtf1 Zweite Fassung\\par}");
    QVERIFY(box.LoadFile(path));
    QCOMPARE(box.toPlainText().trimmed(), QStringLiteral("Zweite Fassung"));
}

// The letter was made on another thread; shown, searched, edited and laid out to its end it
// behaves as one read on the window's thread.
void TestRichTextBox::readAheadLetterBelongsToTheWindowThread()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Brief.rtf"));
    write(path, longLetter("#ENDE#"));
    RichTextBox box;
    box.resize(575, 372);
    RichTextBox::readAhead(path);
    QVERIFY(box.LoadFile(path));
    QCOMPARE(box.document()->thread(), box.thread());
    QCOMPARE(box.document()->parent(), &box);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    QVERIFY(box.Find(QStringLiteral("#ende#"), 0) > 400000);
    box.SelText(QStringLiteral("Schluss"));
    QVERIFY(box.toPlainText().trimmed().endsWith(QStringLiteral("Zuletzt Schluss")));
    QCOMPARE(box.document()->documentLayout()->thread(), box.thread());
    QTRY_VERIFY_WITH_TIMEOUT(laidOut(box.document()->lastBlock()), 20000);
}

QTEST_MAIN(TestRichTextBox)
#include "tst_richtextbox.moc"
