#include "form1.h"
#include "merge.h"
#include "richtextbox.h"
#include "testfiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

using letter::RichTextBox;

namespace {

const QString anschrift1 = QStringLiteral(
    "Herrn\nKonrad Haberl\nSoftware-Entwicklung & Vertrieb\nKastanienweg 12\nD-11111 Beispielheim");

class Letter {
public:
    explicit Letter(const QByteArray& rtf)
    {
        const QString path = dir_.filePath(QStringLiteral("letter.rtf"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(rtf);
        file.close();
        box.LoadFile(path);
    }
    QString text() const { return box.toPlainText(); }
    QTextCharFormat formatAt(int position) const
    {
        QTextCursor c(box.document());
        c.setPosition(position + 1);
        return c.charFormat();
    }
    QTemporaryDir dir_;
    RichTextBox box;
};

QByteArray letterRtf(const char* body)
{
    return QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
                      "\\f0\\fs20 ") +
           body + '}';
}

void replace(RichTextBox& box, const char* placeholder, const QString& with, qint32 colour = 0,
             bool bold = false)
{
    merge::ReplacePlaceholder(box, QString::fromLatin1(placeholder), with, colour, bold);
}

} // namespace

class TestMerge : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void salutation_data();
    void salutation();
    void date_data();
    void date();

    void replacesEverywhere_data();
    void replacesEverywhere();
    void letterWithoutPlaceholder();
    void formattingOfThePlaceholder_data();
    void formattingOfThePlaceholder();
    void colourAndBoldWhenAskedFor();
    void addressBlockBecomesLines();
    void caretStaysAtItsNumber();
    void secondCallChangesNothing();

    void mergeAfterStartUp();
    void salutationOfEachEntry_data();
    void salutationOfEachEntry();
    void templateWithoutSalutation();
    void clickingTwice();
    void reselectThenMergeAnother();
    void typedPlaceholders();
    void dateUnderAnotherLocale();
};

void TestMerge::salutation_data()
{
    QTest::addColumn<QString>("anrede");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("line");

    QTest::newRow("entry 1") << "Herr"
                             << "Haberl Konrad"
                             << "Sehr geehrter Herr Haberl,";
    QTest::newRow("entry 2, small letters") << "frau"
                                            << "Meier Gertrud"
                                            << "Sehr geehrte Frau Meier,";
    QTest::newRow("entry 3, a firm") << "Firma"
                                     << "Schmitt Felix GmbH"
                                     << "Sehr geehrte Damen und Herren,";
    QTest::newRow("HERRN") << "HERRN"
                           << "Haberl Konrad"
                           << "Sehr geehrter Herr Haberl,";
    QTest::newRow("Herrn") << "Herrn"
                           << "Haberl Konrad"
                           << "Sehr geehrter Herr Haberl,";
    QTest::newRow("mixed case") << "fRaU"
                                << "Meier Gertrud"
                                << "Sehr geehrte Frau Meier,";
    QTest::newRow("blank after the word") << "Herr "
                                          << "Haberl Konrad"
                                          << "Sehr geehrte Damen und Herren,";
    QTest::newRow("blank before the word") << " Frau"
                                           << "Meier Gertrud"
                                           << "Sehr geehrte Damen und Herren,";
    QTest::newRow("with a title") << "Herr Dr."
                                  << "Haberl Konrad"
                                  << "Sehr geehrte Damen und Herren,";
    QTest::newRow("with a full stop") << "Frau."
                                      << "Meier Gertrud"
                                      << "Sehr geehrte Damen und Herren,";
    QTest::newRow("empty form of address") << ""
                                           << "Haberl Konrad"
                                           << "Sehr geehrte Damen und Herren,";
    QTest::newRow("name without a blank") << "Herr"
                                          << "Haberl"
                                          << "Sehr geehrter Herr Haberl,";
    QTest::newRow("several blanks: the first word") << "Frau"
                                                    << "von Meier Gertrud"
                                                    << "Sehr geehrte Frau von,";
    QTest::newRow("a tab is no blank") << "Herr"
                                       << "Haberl\tKonrad"
                                       << "Sehr geehrter Herr Haberl\tKonrad,";
    QTest::newRow("leading blank: empty surname") << "Herr"
                                                  << " Haberl Konrad"
                                                  << "Sehr geehrter Herr ,";
    QTest::newRow("empty name") << "Frau"
                                << ""
                                << "Sehr geehrte Frau ,";
}

void TestMerge::salutation()
{
    QFETCH(QString, anrede);
    QFETCH(QString, name);
    QFETCH(QString, line);
    const QString before = anrede;
    QCOMPARE(merge::GetSalutation(anrede, name), line);
    QCOMPARE(anrede, before); // the caller's text is not touched
}

void TestMerge::date_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("text");
    QTest::newRow("5 March 2002") << QDate(2002, 3, 5) << "05.03.02";
    QTest::newRow("31 December 1999") << QDate(1999, 12, 31) << "31.12.99";
    QTest::newRow("1 January 2000") << QDate(2000, 1, 1) << "01.01.00";
    QTest::newRow("22 December 2026") << QDate(2026, 12, 22) << "22.12.26";
}

void TestMerge::date()
{
    QFETCH(QDate, day);
    QFETCH(QString, text);
    QCOMPARE(merge::formatDate(day), text);
}

void TestMerge::replacesEverywhere_data()
{
    QTest::addColumn<QByteArray>("letter");
    QTest::addColumn<QString>("placeholder");
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<QString>("merged");

    QTest::newRow("at position 0") << letterRtf("#HEUTE# ist heute") << "#HEUTE#"
                                   << "05.03.02"
                                   << "05.03.02 ist heute";
    QTest::newRow("two back to back") << letterRtf("Am #HEUTE##HEUTE#.") << "#HEUTE#"
                                      << "05.03.02"
                                      << "Am 05.03.0205.03.02.";
    QTest::newRow("in small letters") << letterRtf("Am #heute# und #HeUtE#") << "#HEUTE#"
                                      << "05.03.02"
                                      << "Am 05.03.02 und 05.03.02";
    QTest::newRow("inside a word") << letterRtf("Datum#HEUTE#wort") << "#HEUTE#"
                                   << "05.03.02"
                                   << "Datum05.03.02wort";
    QTest::newRow("in several paragraphs")
        << letterRtf("#HEUTE#\\par Text\\par Bis #HEUTE#\\par") << "#HEUTE#"
        << "05.03.02"
        << "05.03.02\nText\nBis 05.03.02\n";
    QTest::newRow("across a change of format")
        << letterRtf("{\\b #BRIEF}{\\i ANREDE#} und") << "#BRIEFANREDE#"
        << "Sehr geehrte Frau Meier,"
        << "Sehr geehrte Frau Meier, und";
    QTest::newRow("umlauts around it") << letterRtf("Gr\\'fc\\'dfe #HEUTE# \\'e4") << "#HEUTE#"
                                       << "05.03.02"
                                       << "Grüße 05.03.02 ä";
}

void TestMerge::replacesEverywhere()
{
    QFETCH(QByteArray, letter);
    QFETCH(QString, placeholder);
    QFETCH(QString, replacement);
    QFETCH(QString, merged);

    Letter l(letter);
    merge::ReplacePlaceholder(l.box, placeholder, replacement, 0, false);
    QCOMPARE(l.text(), merged);
    QCOMPARE(l.box.SelLength(), 0);
}

void TestMerge::letterWithoutPlaceholder()
{
    Letter l(letterRtf("Ein Brief ohne Platzhalter."));
    const QString before = l.text();
    l.box.SelStart(4);
    l.box.SelLength(5);
    replace(l.box, "#HEUTE#", QStringLiteral("05.03.02"));
    QCOMPARE(l.text(), before);
    QCOMPARE(l.box.SelStart(), 4); // the selection collapsed to its start
    QCOMPARE(l.box.SelLength(), 0);
}

void TestMerge::formattingOfThePlaceholder_data()
{
    QTest::addColumn<QByteArray>("letter");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<qreal>("points");

    QTest::newRow("bold") << letterRtf("Vor {\\b #HEUTE#} nach") << true << false << QColor()
                          << 10.0;
    QTest::newRow("red") << letterRtf("Vor {\\cf1 #HEUTE#} nach") << false << false
                         << QColor(Qt::red) << 10.0;
    QTest::newRow("italic and larger")
        << letterRtf("Vor {\\i\\fs32 #HEUTE#} nach") << false << true << QColor() << 16.0;
    QTest::newRow("two formats: the first character's")
        << letterRtf("Vor {\\b #HEU}TE# nach") << true << false << QColor() << 10.0;
}

void TestMerge::formattingOfThePlaceholder()
{
    QFETCH(QByteArray, letter);
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    QFETCH(QColor, colour);
    QFETCH(qreal, points);

    Letter l(letter);
    replace(l.box, "#HEUTE#", QStringLiteral("05.03.02"));
    QCOMPARE(l.text(), QStringLiteral("Vor 05.03.02 nach"));
    for (int i = 4; i < 12; ++i) {
        const QTextCharFormat f = l.formatAt(i);
        QCOMPARE(f.fontWeight() >= QFont::Bold, bold);
        QCOMPARE(f.fontItalic(), italic);
        QCOMPARE(f.fontPointSize(), points);
        if (colour.isValid())
            QCOMPARE(f.foreground().color(), colour);
    }
    // Nothing spills onto the text behind it.
    const QTextCharFormat after = l.formatAt(13);
    QVERIFY(after.fontWeight() < QFont::Bold);
    QVERIFY(!after.fontItalic());
    QVERIFY(after.foreground().color() != QColor(Qt::red));
}

void TestMerge::colourAndBoldWhenAskedFor()
{
    Letter l(letterRtf("Vor #HEUTE# nach"));
    replace(l.box, "#HEUTE#", QStringLiteral("05.03.02"), 0x0000ff, true);
    QCOMPARE(l.formatAt(4).foreground().color(), QColor(255, 0, 0));
    QVERIFY(l.formatAt(4).fontWeight() >= QFont::Bold);
    QVERIFY(l.formatAt(13).fontWeight() < QFont::Bold);

    // Colour 0 and bold false leave a bold placeholder bold: neither can be taken away.
    Letter bold(letterRtf("{\\b\\cf1 #HEUTE#}"));
    replace(bold.box, "#HEUTE#", QStringLiteral("05.03.02"), 0, false);
    QVERIFY(bold.formatAt(0).fontWeight() >= QFont::Bold);
    QCOMPARE(bold.formatAt(0).foreground().color(), QColor(Qt::red));
}

void TestMerge::addressBlockBecomesLines()
{
    Letter l(letterRtf("\\qc\\b #ANSCHRIFT#\\b0  Danach"));
    customers::Kunden kunden;
    kunden.fill();
    replace(l.box, "#ANSCHRIFT#", kunden(1).Anschrift);
    QCOMPARE(l.text(), anschrift1 + QStringLiteral(" Danach"));
    // Five paragraphs, each centred and bold like the placeholder; the text behind the
    // placeholder goes on directly behind the town line.
    QCOMPARE(l.box.document()->blockCount(), 5);
    for (QTextBlock b = l.box.document()->begin(); b.isValid(); b = b.next())
        QCOMPARE(b.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QVERIFY(l.formatAt(l.text().indexOf(u'&')).fontWeight() >= QFont::Bold);
    QVERIFY(l.formatAt(l.text().indexOf(QStringLiteral("Danach"))).fontWeight() < QFont::Bold);
}

void TestMerge::caretStaysAtItsNumber()
{
    // One placeholder at 10, a replacement 20 characters longer, the caret at 100.
    QByteArray body = "0123456789#HEUTE#";
    while (body.size() < 130)
        body += "abcdefghij";
    Letter l(letterRtf(body.constData()));
    const QString wordAtCaret = l.text().mid(100, 10);
    l.box.SelStart(100);
    replace(l.box, "#HEUTE#", QString(27, u'x'));
    QCOMPARE(l.box.SelStart(), 100);
    QCOMPARE(l.box.SelLength(), 0);
    QCOMPARE(l.text().mid(120, 10), wordAtCaret);
}

void TestMerge::secondCallChangesNothing()
{
    Letter l(letterRtf("#ANSCHRIFT#\\par #HEUTE#"));
    customers::Kunden kunden;
    kunden.fill();
    replace(l.box, "#ANSCHRIFT#", kunden(1).Anschrift);
    const QString once = l.text();
    replace(l.box, "#ANSCHRIFT#", kunden(1).Anschrift);
    QCOMPARE(l.text(), once);
}

namespace {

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

void TestMerge::mergeAfterStartUp()
{
    Window w;
    w.merge();
    QCOMPARE(w.text(), anschrift1 + QStringLiteral("\n05.03.02\nSehr geehrter Herr Haberl,\n"
                                                   "Text am 05.03.02."));
    QCOMPARE(w.form->rtfPrint->SelLength(), 0);
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestMerge::salutationOfEachEntry_data()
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

void TestMerge::salutationOfEachEntry()
{
    QFETCH(int, position);
    QFETCH(QString, line);
    QFETCH(QString, firstAddressLine);
    Window w(letterRtf("#ANSCHRIFT#\\par #BRIEFANREDE#"));
    w.form->cmbKunde->setListIndex(position);
    w.merge();
    const QStringList lines = w.text().split(u'\n');
    QCOMPARE(lines.first(), firstAddressLine);
    QCOMPARE(lines.last(), line);
}

void TestMerge::templateWithoutSalutation()
{
    Window w(letterRtf("#ANSCHRIFT#\\par Am #HEUTE#"));
    w.merge();
    QCOMPARE(w.text(), anschrift1 + QStringLiteral("\nAm 05.03.02"));
}

void TestMerge::clickingTwice()
{
    Window w;
    w.merge();
    const QString once = w.text();
    w.merge();
    QCOMPARE(w.text(), once);
}

void TestMerge::reselectThenMergeAnother()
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

void TestMerge::typedPlaceholders()
{
    Window w(letterRtf("Brief"));
    w.form->show();
    w.form->rtfPrint->setFocus();
    w.form->rtfPrint->moveCursor(QTextCursor::End);
    QTest::keyClicks(w.form->rtfPrint, QStringLiteral(" an #briefanrede# am #Heute#"));
    w.merge();
    QCOMPARE(w.text(), QStringLiteral("Brief an Sehr geehrter Herr Haberl, am 05.03.02"));
}

void TestMerge::dateUnderAnotherLocale()
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Window w(letterRtf("#HEUTE#"), QDate(1999, 12, 31));
    w.merge();
    QLocale::setDefault(before);
    QCOMPARE(w.text(), QStringLiteral("31.12.99"));
}

QTEST_MAIN(TestMerge)
#include "tst_merge.moc"
