#include "richtextbox.h"

#include <QApplication>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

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
};

void TestRichTextBox::initialContent()
{
    RichTextBox box;
    QCOMPARE(box.toPlainText(), QStringLiteral("RichTextBox1"));
    QCOMPARE(box.document()->blockCount(), 1);
    QTextCursor c(box.document());
    c.setPosition(1);
    QCOMPARE(c.charFormat().fontFamilies().toStringList().value(0), QStringLiteral("MS Sans Serif"));
    QCOMPARE(c.charFormat().fontPointSize(), 8.5);
}

void TestRichTextBox::find_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("found");

    QTest::newRow("at the start") << "#HEUTE# und" << "#HEUTE#" << 0 << 0;
    QTest::newRow("any letter case") << "Am #heute#" << "#HEUTE#" << 0 << 3;
    QTest::newRow("inside a word") << "Datum#HEUTE#wort" << "#HEUTE#" << 0 << 5;
    QTest::newRow("at the start position itself") << "ab#X#" << "#X#" << 2 << 2;
    QTest::newRow("behind the start position only") << "#X# #X#" << "#X#" << 1 << 4;
    QTest::newRow("none") << "nichts" << "#X#" << 0 << -1;
    QTest::newRow("start past the end") << "#X#" << "#X#" << 10 << -1;
    QTest::newRow("in a later paragraph") << "eins\nzwei #X#" << "#X#" << 0 << 10;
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

QTEST_MAIN(TestRichTextBox)
#include "tst_richtextbox.moc"
