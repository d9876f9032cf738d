// Templates that anyone could hand a user: each must leave the program running, with the pointer
// back to normal, a German message where nothing could be read and the readable part shown where
// something could. Nothing in a template may make the program read another file, fetch an address
// or open a link on its own.
#include "asordinaryuser.h"
#include "form1.h"
#include "screen.h"

#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

#include <sys/resource.h>

namespace {

enum class Expect { Message, Text };

struct Opened : QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls << url; }
};

QByteArray hex(const QByteArray& bytes)
{
    return bytes.toHex();
}

// A PNG whose header claims a size that no letter could hold.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    QImage small(2, 2, QImage::Format_RGB32);
    small.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "PNG");
    // IHDR's width and height follow the 8-byte signature, the chunk length and its type.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = char(width >> (24 - 8 * i));
        png[20 + i] = char(height >> (24 - 8 * i));
    }
    return png;
}

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

class TestBadInput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void templates_data();
    void templates();
    void nothingFetchedOrRead();
    void linksNeverOpenOnTheirOwn();
    void templateRemovedBetweenSelections();
    void millionNestedGroups();
    void hundredMegabytes();

private:
    struct Run {
        QStringList messages;
        std::unique_ptr<Form1> form;
        QString text() const { return form->rtfPrint->toPlainText(); }
    };
    std::unique_ptr<Run> open(const QByteArray& bytes);

    QTemporaryDir dir_;
    QString path_;
    Opened opened_;
};

void TestBadInput::initTestCase()
{
    QVERIFY(dir_.isValid());
    path_ = dir_.filePath(QStringLiteral("Brief.rtf"));
    for (const char* scheme : {"file", "javascript", "http", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &opened_, "open");
}

void TestBadInput::cleanupTestCase()
{
    for (const char* scheme : {"file", "javascript", "http", "https"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

std::unique_ptr<TestBadInput::Run> TestBadInput::open(const QByteArray& bytes)
{
    QFile::remove(path_);
    QDir(dir_.path()).rmdir(QStringLiteral("Brief.rtf"));
    QFile file(path_);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    file.close();

    auto run = std::make_unique<Run>();
    Form1::Environment env;
    env.programFolder = dir_.path();
    env.report = [r = run.get()](QWidget*, const QString& text) { r->messages << text; };
    env.opener = [](WId, const QString&) { return false; };
    run->form = std::make_unique<Form1>(env);
    return run;
}

void TestBadInput::templates_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Expect>("expect");
    QTest::addColumn<QString>("shown"); // text the letter must show, with Expect::Text
    QTest::addColumn<QString>("absent"); // text it must not show

    const QByteArray r = "{\\rtf1\\ansi ";
    QByteArray random(64 * 1024, '\0');
    QRandomGenerator rng(20261222);
    for (char& c : random)
        c = char(rng.bounded(256));
    QByteArray utf16("\xff\xfe", 2);
    for (QChar c : QStringLiteral("{\\rtf1 Hallo}"))
        utf16 += char(c.unicode()) + QByteArray(1, '\0');

    QTest::newRow("empty file") << QByteArray() << Expect::Message << "" << "";
    QTest::newRow("a PDF") << QByteArray("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj<<>>endobj\n%%EOF")
                           << Expect::Message << "" << "";
    static const char zip[] = "PK\x03\x04\x14\x00\x00\x00\x08\x00word/document.xml";
    QTest::newRow("a ZIP") << QByteArray(zip, sizeof zip - 1)
                           << Expect::Message << "" << "";
    QTest::newRow("UTF-16 text") << utf16 << Expect::Message << "" << "";
    QTest::newRow("random bytes") << random << Expect::Message << "" << "";
    QTest::newRow("cut inside a group") << r + "Hallo {\\b Welt" << Expect::Text << "Hallo Welt"
                                        << "";
    QTest::newRow("cut inside \\'h") << r + "Gr\\'f" << Expect::Text << "Gr" << "";
    QTest::newRow("cut inside \\u") << r + "A\\u82" << Expect::Text << "A" << "";
    QTest::newRow("cut inside a picture") << r + "Vor {\\pict\\pngblip 89504e470d0a1a0a0000"
                                          << Expect::Text << "Vor" << "";
    QTest::newRow("one brace too many") << r + "Eins}} Zwei}" << Expect::Text << "Eins" << "";
    QTest::newRow("braces never closed") << r + "{{{{ Text" << Expect::Text << "Text" << "";
    QTest::newRow("\\bin claiming more than the file")
        << r + "Vor {\\pict\\wbitmap0\\bin999999999 abc}} Nach}" << Expect::Text << "Vor" << "";
    QTest::newRow("numbers with 30 digits")
        << r + "\\fs999999999999999999999999999999 Text \\li-999999999999999999999999999999 mehr}"
        << Expect::Text << "Text" << "999";
    QTest::newRow("invalid \\'zz") << r + "A\\'zzB}" << Expect::Text << "A" << "";
    QTest::newRow("\\u for surrogates and out of range")
        << r + "x\\u-10240?\\u55296?y\\u99999?z}" << Expect::Text << "x" << "";
    QTest::newRow("a picture claiming 100000 x 100000")
        << r + "Vor {\\pict\\pngblip\\picw100000\\pich100000 " + hex(pngClaiming(100000, 100000)) +
               "} Nach}"
        << Expect::Text << "Vor" << "";
    QTest::newRow("an embedded object shows its result only")
        << r + "Vor {\\object\\objemb{\\*\\objclass Word.Document.8}{\\*\\objdata "
               "d0cf11e0a1b11ae1}{\\result Ergebnis}} Nach}"
        << Expect::Text << "Ergebnis" << "Word.Document";
    QTest::newRow("a linked object shows its result only")
        << r + "{\\object\\objlink{\\*\\objclass Excel.Sheet}{\\*\\objdata 00}"
               "{\\result Tabelle}}}"
        << Expect::Text << "Tabelle" << "Excel";
}

void TestBadInput::templates()
{
    QFETCH(QByteArray, bytes);
    QFETCH(Expect, expect);
    QFETCH(QString, shown);
    QFETCH(QString, absent);

    const auto run = open(bytes);
    QCOMPARE(Screen::mousePointer(), Screen::MousePointer::Default);
    QVERIFY(!QGuiApplication::overrideCursor());
    if (expect == Expect::Message) {
        QCOMPARE(run->messages.size(), 1);
        QVERIFY(run->messages.first().contains(path_));
        QVERIFY(run->text().isEmpty());
    } else {
        QVERIFY2(run->messages.isEmpty(), qPrintable(run->messages.join(u'\n')));
        QVERIFY2(run->text().contains(shown), qPrintable(run->text()));
        if (!absent.isEmpty())
            QVERIFY2(!run->text().contains(absent), qPrintable(run->text()));
    }
    // The letter area stays usable.
    QVERIFY(run->form->rtfPrint->isEnabled() && !run->form->rtfPrint->isReadOnly());
    QTest::mouseClick(run->form->cmdReplace, Qt::LeftButton);
}

void TestBadInput::nothingFetchedOrRead()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QByteArray web = "http://127.0.0.1:" + QByteArray::number(server.serverPort()) + "/x";
    QTemporaryDir other;
    const QString secretPath = other.filePath(QStringLiteral("geheim.txt"));
    QFile secret(secretPath);
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("GEHEIMER INHALT");
    secret.close();
    const QByteArray local = QFile::encodeName(secretPath);

    const auto run = open(
        "{\\rtf1\\ansi "
        "{\\field{\\*\\fldinst INCLUDEPICTURE \"" + web + "\" \\\\d}{\\fldrslt Bild aus dem Netz}}\\par "
        "{\\field{\\*\\fldinst INCLUDEPICTURE \"" + local + "\"}{\\fldrslt Bild von der Platte}}\\par "
        "{\\field{\\*\\fldinst INCLUDETEXT \"" + local + "\"}{\\fldrslt Text von der Platte}}\\par "
        "{\\field{\\*\\fldinst INCLUDETEXT \"" + web + "\"}{\\fldrslt Text aus dem Netz}}\\par "
        "{\\object\\objautlink{\\*\\objclass Package}{\\*\\objdata 00}{\\result Verknuepft}}}");

    QTest::qWait(200); // give a stray connection the chance to arrive
    QVERIFY(!server.hasPendingConnections());
    QVERIFY(!run->text().contains(QStringLiteral("GEHEIM")));
    for (const char* result :
         {"Bild aus dem Netz", "Bild von der Platte", "Text von der Platte", "Text aus dem Netz"})
        QVERIFY2(run->text().contains(QString::fromLatin1(result)), qPrintable(run->text()));
    QVERIFY(!run->text().contains(QStringLiteral("INCLUDE")));
}

void TestBadInput::linksNeverOpenOnTheirOwn()
{
    opened_.urls.clear();
    const auto run = open("{\\rtf1\\ansi Hier "
                          "{\\field{\\*\\fldinst HYPERLINK \"file:///etc/passwd\"}{\\fldrslt Datei}}"
                          " und {\\field{\\*\\fldinst HYPERLINK \"javascript:alert(1)\"}"
                          "{\\fldrslt Skript}} und "
                          "{\\field{\\*\\fldinst HYPERLINK \"http://tintenhof.example\"}"
                          "{\\fldrslt Netz}}}");
    run->form->show();
    QVERIFY(QTest::qWaitForWindowExposed(run->form.get()));
    for (const char* word : {"Datei", "Skript", "Netz"}) {
        letter::RichTextBox* box = run->form->rtfPrint;
        const int at = box->toPlainText().indexOf(QString::fromLatin1(word));
        QVERIFY(at >= 0);
        QTextCursor c(box->document());
        c.setPosition(at + 1);
        const QPoint point = box->cursorRect(c).center();
        QTest::mouseClick(box->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        QTest::mouseClick(box->viewport(), Qt::LeftButton, Qt::ControlModifier, point);
    }
    QVERIFY2(opened_.urls.isEmpty(), qPrintable(opened_.urls.value(0).toString()));
}

void TestBadInput::templateRemovedBetweenSelections()
{
    const auto run = open("{\\rtf1 Vorlage}");
    QCOMPARE(run->text(), QStringLiteral("Vorlage"));
    QVERIFY(QFile::remove(path_));
    run->form->cmbKunde->setListIndex(1);
    QCOMPARE(run->messages.size(), 1);
    QVERIFY(run->text().isEmpty());

    // Put back (changed): the next selection shows it.
    QFile file(path_);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{\\rtf1 Neue Vorlage}");
    file.close();
    run->form->cmbKunde->setListIndex(2);
    QCOMPARE(run->text(), QStringLiteral("Neue Vorlage"));
    QCOMPARE(Screen::mousePointer(), Screen::MousePointer::Default);
}

void TestBadInput::millionNestedGroups()
{
    const long before = peakKilobytes();
    const QByteArray deep = "{\\rtf1 " + QByteArray(1000000, '{') + "tief" +
                            QByteArray(1000000, '}') + " oben}";
    const auto run = open(deep);
    QVERIFY(run->messages.isEmpty());
    QVERIFY(run->text().contains(QStringLiteral("tief")));
    QVERIFY(run->text().contains(QStringLiteral("oben")));
    qInfo("a million nested groups (%lld bytes): peak memory grew by %ld kB", qlonglong(deep.size()),
          peakKilobytes() - before);
}

void TestBadInput::hundredMegabytes()
{
    // A letter with a 100 MB block of data in it: a skipped destination and a picture, with the
    // letter's text around them.
    QByteArray big;
    big.reserve(100 * 1024 * 1024 + 1024);
    big += "{\\rtf1\\ansi Anfang\\par {\\*\\datastore ";
    const QByteArray letters(1024 * 1024, 'a');
    for (int i = 0; i < 60; ++i)
        big += letters;
    big += "}{\\pict\\pngblip ";
    const QByteArray zeros(1024 * 1024, '0');
    for (int i = 0; i < 40; ++i)
        big += zeros;
    big += "} Ende}";
    const long before = peakKilobytes();
    const auto run = open(big);
    big.clear();
    big.squeeze();
    QVERIFY(run->messages.isEmpty());
    QVERIFY(run->text().contains(QStringLiteral("Anfang")));
    QVERIFY(run->text().contains(QStringLiteral("Ende")));
    qInfo("a 100 MB template: peak memory grew by %ld kB while loading it (read whole, then parsed)",
          peakKilobytes() - before);
}

QTEST_MAIN(TestBadInput)
#include "tst_badinput.moc"
