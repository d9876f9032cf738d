#include "richtextbox.h"
#include "testfiles.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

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
    void resizedControlWrapsTheLetterAgain();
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

bool laidOut(const QTextBlock& block)
{
    return block.layout() && block.layout()->lineCount() > 0;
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
    const QString path = dir.filePath(QStringLiteral("Brief.rtf"));
    write(path, longLetter("#ENDE#"));
    RichTextBox box;
    box.resize(575, 372);
    QVERIFY(box.LoadFile(path));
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
    const QString path = dir.filePath(QStringLiteral("Brief.rtf"));
    write(path, longLetter("#ENDE#"));
    RichTextBox box;
    box.resize(575, 372);
    QVERIFY(box.LoadFile(path));
    box.show();
    QVERIFY(laidOut(box.document()->firstBlock()));
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    QTRY_VERIFY_WITH_TIMEOUT(laidOut(box.document()->lastBlock()), 20000);
    const qreal height = box.document()->documentLayout()->documentSize().height();
    QTRY_COMPARE(box.verticalScrollBar()->maximum(), qRound(height) - box.viewport()->height());
    // Laid out at the control's width: the paragraphs wrap.
    QVERIFY(box.document()->firstBlock().layout()->lineCount() > 1);
}

// A resize that changes the control's width wraps the letter anew, also back to a width it had.
void TestRichTextBox::resizedControlWrapsTheLetterAgain()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Brief.rtf"));
    write(path, longLetter("#ENDE#"));
    RichTextBox box;
    box.resize(575, 372);
    QVERIFY(box.LoadFile(path));
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QTextBlock first = box.document()->firstBlock();
    const int wide = first.layout()->lineCount();

    box.resize(300, 372);
    QTRY_VERIFY(first.layout()->lineCount() > wide);
    QCOMPARE(box.document()->pageSize().width(), qreal(box.viewport()->width()));
    box.resize(575, 372);
    QTRY_COMPARE(first.layout()->lineCount(), wide);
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
