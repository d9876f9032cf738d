// The merge command in the window, and the letter control it works through.
#include "form1.h"
#include "letterformats.h"
#include "merge.h"
#include "richtextbox.h"
#include "testfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

using letter::RichTextBox;
using lettertest::formatted;
using lettertest::letterRtf;

namespace {

// Checks the merge twice over: on the bare letter control, and through the window with a button
// click. The control tests write RTF to a temporary file, load it and replace placeholders
// directly. The window tests put a template in a temporary program folder, start the form there
// with a fixed date, click and compare the plain text. Each test builds its own letter or window,
// so no letter text passes from one to the next.
const QString anschrift1 = QStringLiteral(
    "Herrn\nKonrad Haberl\nSoftware-Entwicklung & Vertrieb\nKastanienweg 12\nD-11111 Beispielheim");

// The box is declared after the directory, so it is destroyed first and the letter's file outlasts
// the control that loaded it.
class Letter {
public:
    explicit Letter(const QByteArray& rtf)
    {
        const QString path = dir_.filePath(QStringLiteral("letter.rtf"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(rtf);
        // QFile buffers what is written; closing flushes it, so that LoadFile reads the complete
        // letter.
        file.close();
        box.LoadFile(path);
    }
    QString text() const { return box.toPlainText(); }
    QTemporaryDir dir_;
    RichTextBox box;
};

void replace(RichTextBox& box, const char* placeholder, const QString& with, qint32 colour = 0,
             bool bold = false)
{
    merge::ReplacePlaceholder(box, QString::fromLatin1(placeholder), with, colour, bold);
}

} // namespace

// Qt Test runs the private slots in the order declared; a slot ending in _data is not a test but
// supplies the rows for the one it is named after.
class TestMergeCommand : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void controlMergesAsTheDocumentDoes_data();
    void controlMergesAsTheDocumentDoes();
    void caretShownOnceAtTheEnd();
    void caretStaysAtItsNumber();

    void mergeAfterStartUp();
    void salutationOfEachEntry_data();
    void salutationOfEachEntry();
    void templateWithoutSalutation();
    void clickingTwice();
    void reselectThenMergeAnother();
    void typedPlaceholders();
    void dateUnderAnotherLocale();
};

void TestMergeCommand::controlMergesAsTheDocumentDoes_data()
{
    QTest::addColumn<QByteArray>("letter");
    // Covers a placeholder inside a bold or coloured run, two standing directly side by side, and
    // one in lower case.
    QTest::newRow("formats and paragraphs")
        << letterRtf("\\qc {\\b #ANSCHRIFT#} Am {\\cf1 #HEUTE#}\\par\\ql #HEUTE##heute#");
    QTest::newRow("no placeholder") << letterRtf("Ein Brief ohne Platzhalter.");
}

void TestMergeCommand::controlMergesAsTheDocumentDoes()
{
    QFETCH(QByteArray, letter);
    customers::Kunden kunden;
    kunden.fill();
    // Takes the base type, so the control and the bare document get exactly the same calls in the
    // same order.
    const auto mergeInto = [&](merge::TextControl& control) {
        merge::ReplacePlaceholder(control, QStringLiteral("#ANSCHRIFT#"), kunden(1).Anschrift, 0,
                                  false);
        merge::ReplacePlaceholder(control, QStringLiteral("#HEUTE#"), QStringLiteral("05.03.02"),
                                  0x0000ff, true);
    };
    Letter l(letter);
    // Both sides start with characters 5 to 7 selected. The merge must leave no selection, even in
    // the row where nothing is replaced.
    l.box.SelStart(5);
    l.box.SelLength(3);
    mergeInto(l.box);
    // The document alone, read from the same file, merged the same way.
    const rtf::Letter read = rtf::read(letter);
    merge::DocumentCursor alone(*read.body);
    alone.SelStart(5);
    alone.SelLength(3);
    mergeInto(alone);
    // (The printed letter: the control's own copy of it carries formats for the screen too.)
    QCOMPARE(formatted(*l.box.printJob().body), formatted(*read.body));
    QCOMPARE(l.box.SelStart(), alone.SelStart());
    QCOMPARE(l.box.SelLength(), 0);
    QCOMPARE(l.box.textCursor().position(), alone.cursor().position());
}

void TestMergeCommand::caretShownOnceAtTheEnd()
{
    // Fifty placeholders: the visible caret does not go to each of them and back.
    QByteArray body;
    for (int i = 0; i < 50; ++i)
        body += "Am #HEUTE# und ";
    Letter l(letterRtf(body.constData()));
    l.box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&l.box));
    l.box.SelStart(2);
    // Counting starts after the caret is set to 2, so that move is not included. Position 2 lies
    // before the first placeholder, which begins at 3, so no replacement shifts it.
    int moves = 0;
    int selections = 0;
    connect(&l.box, &QTextEdit::cursorPositionChanged, this, [&] { ++moves; });
    connect(&l.box, &QTextEdit::selectionChanged, this, [&] { ++selections; });
    replace(l.box, "#HEUTE#", QStringLiteral("05.03.02"));
    QVERIFY2(moves <= 1, qPrintable(QString::number(moves)));
    QVERIFY2(selections <= 1, qPrintable(QString::number(selections)));
    QCOMPARE(l.box.textCursor().position(), 2);
    QVERIFY(!l.box.textCursor().hasSelection());
    QVERIFY(!l.text().contains(u'#'));
}

void TestMergeCommand::caretStaysAtItsNumber()
{
    // One placeholder at 10, a replacement 20 characters longer, the caret at 100.
    QByteArray body = "0123456789#HEUTE#";
    while (body.size() < 130)
        body += "abcdefghij";
    Letter l(letterRtf(body.constData()));
    const QString wordAtCaret = l.text().mid(100, 10);
    l.box.SelStart(100);
    // The placeholder has 7 characters and the replacement 27, so the text behind it moves by 20:
    // what stood at 100 is then at 120, while the caret keeps the number 100.
    replace(l.box, "#HEUTE#", QString(27, u'x'));
    QCOMPARE(l.box.SelStart(), 100);
    QCOMPARE(l.box.SelLength(), 0);
    QCOMPARE(l.box.textCursor().position(), 100);
    QCOMPARE(l.text().mid(120, 10), wordAtCaret);
}

namespace {

// The template must be on disk before the form is made, as the form shows it from the start. The
// report callback holds this object's address, so a Window must stay where it was built. The form
// is declared last and thus destroyed first, while the messages and the folder still exist.
struct Window {
    explicit Window(
        const QByteArray& templ = letterRtf("#ANSCHRIFT#\\par #HEUTE#\\par #BRIEFANREDE#\\par"
                                            " Text am #heute#."),
        QDate today = QDate(2002, 3, 5))
    {
        write(dir.path() + QStringLiteral("/Brief.rtf"), templ);
        Form1::Environment env;
        env.programFolder = dir.path();
        env.today = [today] { return today; };
        env.report = [this](QWidget*, const QString& text) { messages << text; };
        form = std::make_unique<Form1>(env);
    }
    QString text() const { return form->rtfPrint->toPlainText(); }
    void merge() { QTest::mouseClick(form->cmdReplace, Qt::LeftButton); }

    QTemporaryDir dir;
    QStringList messages;
    std::unique_ptr<Form1> form;
};

} // namespace

// No entry is chosen here: the form starts with the first one selected. The override cursor must
// be gone again once the merge is done.
void TestMergeCommand::mergeAfterStartUp()
{
    Window w;
    w.merge();
    QCOMPARE(w.text(), anschrift1 + QStringLiteral("\n05.03.02\nSehr geehrter Herr Haberl,\n"
                                                   "Text am 05.03.02."));
    QCOMPARE(w.form->rtfPrint->SelLength(), 0);
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestMergeCommand::salutationOfEachEntry_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("firstAddressLine");
    QTest::newRow("Haberl Konrad") << 0 << "Sehr geehrter Herr Haberl,"
                                   << "Herrn";
    QTest::newRow("Meier Gertrud") << 1 << "Sehr geehrte Frau Meier,"
                                   << "Frau";
    QTest::newRow("Schmitt Felix GmbH") << 2 << "Sehr geehrte Damen und Herren,"
                                        << "Firma";
}

void TestMergeCommand::salutationOfEachEntry()
{
    QFETCH(int, position);
    QFETCH(QString, line);
    QFETCH(QString, firstAddressLine);
    // With the address first and the salutation last, the first and last lines of the text are the
    // two to compare.
    Window w(letterRtf("#ANSCHRIFT#\\par #BRIEFANREDE#"));
    w.form->cmbKunde->setListIndex(position);
    w.merge();
    const QStringList lines = w.text().split(u'\n');
    QCOMPARE(lines.first(), firstAddressLine);
    QCOMPARE(lines.last(), line);
}

void TestMergeCommand::templateWithoutSalutation()
{
    Window w(letterRtf("#ANSCHRIFT#\\par Am #HEUTE#"));
    w.merge();
    QCOMPARE(w.text(), anschrift1 + QStringLiteral("\nAm 05.03.02"));
}

// The first click leaves no placeholder behind, so the second finds nothing to replace.
void TestMergeCommand::clickingTwice()
{
    Window w;
    w.merge();
    const QString once = w.text();
    w.merge();
    QCOMPARE(w.text(), once);
}

// Choosing another entry brings the template back, placeholders included; without that the second
// merge would have nothing to fill and Haberl's address would remain.
void TestMergeCommand::reselectThenMergeAnother()
{
    Window w;
    const QString templ = w.text();
    w.merge();
    w.form->cmbKunde->setListIndex(1);
    QCOMPARE(w.text(), templ);
    w.merge();
    QVERIFY(w.text().startsWith(QStringLiteral("Frau\nGertrud Meier\n")));
    QVERIFY(w.text().contains(QStringLiteral("Sehr geehrte Frau Meier,")));
    QVERIFY(!w.text().contains(QStringLiteral("Haberl")));
}

// Sends real key events, so the placeholders arrive as a user types them, in other letter case
// than the template's.
void TestMergeCommand::typedPlaceholders()
{
    Window w(letterRtf("Brief"));
    w.form->show();
    w.form->rtfPrint->setFocus();
    w.form->rtfPrint->moveCursor(QTextCursor::End);
    QTest::keyClicks(w.form->rtfPrint, QStringLiteral(" an #briefanrede# am #Heute#"));
    w.merge();
    QCOMPARE(w.text(), QStringLiteral("Brief an Sehr geehrter Herr Haberl, am 05.03.02"));
}

void TestMergeCommand::dateUnderAnotherLocale()
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Window w(letterRtf("#HEUTE#"), QDate(1999, 12, 31));
    w.merge();
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // the changed default locale to whatever runs next.
    QLocale::setDefault(before);
    QCOMPARE(w.text(), QStringLiteral("31.12.99"));
}

// The widgets need the application object this macro creates. The moc file is included below
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestMergeCommand)
#include "tst_mergecommand.moc"
