// Templates that anyone could hand a user: each must leave the program running, with the pointer
// back to normal, a German message where nothing could be read and the readable part shown where
// something could. Nothing in a template may make the program read another file, fetch an address
// or open a link on its own.
#include "asordinaryuser.h"
#include "form1.h"
#include "printing.h"
#include "richtextbox.h"
#include "screen.h"
#include "testfiles.h"
#include "tinypng.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QPageSize>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdio>
#include <cstdlib>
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
    QByteArray png = tinyPng();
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

QByteArray times(const QByteArray& piece, qsizetype count)
{
    return piece.repeated(count);
}

// Pieces numbered 0, 1, 2 ... in place of each '%': a file that repeats an item with a new index each time.
QByteArray numbered(const QByteArray& piece, qsizetype count, qint64 first = 0)
{
    QByteArray out;
    out.reserve(count * (piece.size() + 12));
    for (qsizetype i = 0; i < count; ++i)
        out += QByteArray(piece).replace('%', QByteArray::number(first + i));
    return out;
}

// The sanitizers reserve terabytes of address space and keep freed memory in quarantine: there
// the child runs without an address-space limit, and its resident set says less about the reader.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A line of /proc/self/status in kB ("VmHWM", "VmSize", ...).
long statusKilobytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// What a template may cost: a few times its size, plus a fixed allowance.
constexpr qint64 kFixedAllowanceKb = 64 * 1024;
constexpr qint64 kTimesSize = 3;
qint64 ceilingKilobytes(qint64 bytes)
{
    return kTimesSize * bytes / 1024 + kFixedAllowanceKb;
}

Form1::Environment environment(const QString& programFolder, QStringList* messages)
{
    Form1::Environment env;
    env.programFolder = programFolder;
    env.report = [messages](QWidget*, const QString& text) { *messages << text; };
    env.opener = [](WId, const QString&) { return false; };
    return env;
}

// The window shown with the whole letter laid out, as scrolling to its end would.
void settle(Form1& form)
{
    form.show();
    (void)QTest::qWaitForWindowExposed(&form);
    (void)form.rtfPrint->document()->documentLayout()->documentSize();
    form.rtfPrint->verticalScrollBar()->setValue(form.rtfPrint->verticalScrollBar()->maximum());
    form.repaint();
    QCoreApplication::processEvents();
}

// The child side of the memory test: the program's window opens the template in RBW_BUDGET_CHILD
// under an address-space limit, shows it, and reports its peak resident growth, whether the letter
// area stayed usable and the text it shows (in shown.txt beside the template).
int budgetChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const QString folder = qEnvironmentVariable("RBW_BUDGET_CHILD");
    const QString warmFolder = folder + QStringLiteral("/warm");
    QDir().mkpath(warmFolder);
    {
        QFile warm(warmFolder + QStringLiteral("/Brief.rtf"));
        if (!warm.open(QIODevice::WriteOnly))
            return 3;
        warm.write("{\\rtf1\\ansi Hallo}");
    }
    QStringList messages;
    {
        // Fonts, the platform and the window's own pictures are loaded once, before measuring.
        Form1 warm(environment(warmFolder, &messages));
        settle(warm);
    }
    messages.clear();
    const long before = statusKilobytes("VmHWM");
    const qint64 limitKb = qEnvironmentVariableIntValue("RBW_BUDGET_LIMIT_KB");
    if (limitKb > 0 && !kSanitized) {
        // Address space, not resident memory, is what the kernel can limit: the child's present
        // size plus what the template may cost plus room for a thread's stack.
        const rlim_t bytes = rlim_t(statusKilobytes("VmSize") + limitKb + 64 * 1024) * 1024;
        const rlimit limit{bytes, bytes};
        setrlimit(RLIMIT_AS, &limit);
    }
    Form1 form(environment(folder, &messages));
    settle(form);
    QTest::mouseClick(form.cmdReplace, Qt::LeftButton);
    const bool usable = form.rtfPrint->isEnabled() && !form.rtfPrint->isReadOnly();
    const long growth = statusKilobytes("VmHWM") - before;
    QFile shown(folder + QStringLiteral("/shown.txt"));
    if (shown.open(QIODevice::WriteOnly))
        shown.write(form.rtfPrint->toPlainText().left(4096).toUtf8());
    std::printf("growth=%ld usable=%d messages=%lld\n", growth, int(usable),
                qlonglong(messages.size()));
    return 0;
}

// The child side of the limits test: the window opens the template in RBW_LIMITS_CHILD and shows
// it, then the letter is printed as "Drucken" prints it, into printed.pdf beside the template and
// on the default queue where there is one. Reports the paper named to the queue, whether each
// print went through, and the text shown (in shown.txt).
int limitsChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    const QString folder = qEnvironmentVariable("RBW_LIMITS_CHILD");
    QStringList messages;
    Form1 form(environment(folder, &messages));
    settle(form);
    QFile shown(folder + QStringLiteral("/shown.txt"));
    if (shown.open(QIODevice::WriteOnly))
        shown.write(form.rtfPrint->toPlainText().left(4096).toUtf8());
    QString media;
    bool onePaper = false;
    const bool written = letter::writeLetterPdf(
        form.rtfPrint->printJob(), folder + QStringLiteral("/printed.pdf"), &media, &onePaper);
    const letter::PrinterDC dc = letter::currentPrinterDC();
    const int queued = dc.queue().isEmpty() ? -1 : int(form.rtfPrint->SelPrint(dc).ok);
    std::printf("media=%s written=%d queued=%d messages=%lld\n", qPrintable(media), int(written),
                queued, qlonglong(messages.size()));
    return 0;
}

// The paper of each page of a PDF file, in millimetres, short side first.
QList<QSizeF> pdfPapers(const QByteArray& pdf)
{
    QList<QSizeF> papers;
    static const QRegularExpression box(
        QStringLiteral("/MediaBox \\[\\s*0\\s+0\\s+([0-9.]+)\\s+([0-9.]+)\\s*\\]"));
    for (auto it = box.globalMatch(QString::fromLatin1(pdf)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const qreal w = m.captured(1).toDouble() * 25.4 / 72,
                    h = m.captured(2).toDouble() * 25.4 / 72;
        papers << QSizeF(std::min(w, h), std::max(w, h));
    }
    return papers;
}

// The measures of a paper the print system names: a standard size's, or those of "Custom.WxHmm".
QSizeF namedPaper(const QString& media)
{
    static const QRegularExpression custom(QStringLiteral("^Custom\\.([0-9.]+)x([0-9.]+)mm$"));
    if (const QRegularExpressionMatch m = custom.match(media); m.hasMatch())
        return QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
    for (int id = 0; id <= int(QPageSize::LastPageSize); ++id)
        if (QPageSize::key(QPageSize::PageSizeId(id)) == media)
            return QPageSize::size(QPageSize::PageSizeId(id), QPageSize::Millimeter);
    return {};
}

// A table nested `depth` deep, each level's cell holding the next level's table, `inner` in the
// deepest cell.
QByteArray nestedTables(int depth, const QByteArray& inner = {})
{
    QByteArray out;
    for (int k = 1; k <= depth; ++k)
        out += "\\pard\\intbl\\itap" + QByteArray::number(k) + " L" + QByteArray::number(k) +
               (k > 1 ? "\\nestcell " : "\\cell ");
    out += inner;
    for (int k = depth; k > 1; --k)
        out += "\\pard\\intbl\\itap" + QByteArray::number(k) +
               "{\\*\\nesttableprops\\trowd\\cellx" + QByteArray::number(9000 - 100 * k) +
               "\\nestrow}";
    return out + "\\pard\\intbl\\itap1\\trowd\\cellx9000\\row\\pard ";
}

QByteArray textBox(const QByteArray& text)
{
    return "{\\shp{\\*\\shpinst\\shpleft0\\shpright3000\\shptop0\\shpbottom1000{\\shptxt " + text +
           "}}}";
}

// A table whose cell holds a text box holding a table whose cell holds a text box, and so on.
QByteArray boxesAndCells(int depth)
{
    if (depth == 0)
        return "innen";
    return "\\pard\\intbl T" + QByteArray::number(depth) + " " +
           textBox(boxesAndCells(depth - 1) + "\\par ") + "\\cell\\trowd\\cellx4000\\row\\pard ";
}

// Runs this test program again as the child that the variable `role` calls on the template in
// `folder`, and gives what it wrote to its standard output. Fails the running row when the child
// does not end within five minutes (a hang fails the row, not the suite) or ends in error; `what`
// says what the row asked of it.
void runChild(const QTemporaryDir& folder, const QString& role, QProcessEnvironment env,
              const QString& what, QByteArray* out)
{
    env.insert(role, folder.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForFinished(300000)) {
        child.kill();
        child.waitForFinished();
        QFAIL(qPrintable(QStringLiteral("the program did not %1 within five minutes").arg(what)));
    }
    *out = child.readAllStandardOutput();
    QVERIFY2(
        child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
        qPrintable(
            QStringLiteral("the program did not %1: %2").arg(what, QString::fromLatin1(*out))));
}

// The letter's text as the child saw it in the letter area holds what the row shows.
void checkShown(const QTemporaryDir& folder, const QString& shown)
{
    QFile text(folder.filePath(QStringLiteral("shown.txt")));
    QVERIFY(text.open(QIODevice::ReadOnly));
    const QString letter = QString::fromUtf8(text.readAll());
    QVERIFY2(letter.contains(shown), qPrintable(letter.left(200)));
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
    void memoryBudget_data();
    void memoryBudget();
    void limits_data();
    void limits();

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
    run->form = std::make_unique<Form1>(environment(dir_.path(), &run->messages));
    return run;
}

void TestBadInput::templates_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Expect>("expect");
    QTest::addColumn<QString>("shown");  // text the letter must show, with Expect::Text
    QTest::addColumn<QString>("absent"); // text it must not show

    const QByteArray r = "{\\rtf1\\ansi ";
    QByteArray random(64 * 1024, '\0');
    QRandomGenerator rng(20261222);
    for (char& c : random)
        c = char(rng.bounded(256));
    QByteArray utf16("\xff\xfe", 2);
    for (QChar c : QStringLiteral("{\\rtf1 Hallo}"))
        utf16 += char(c.unicode()) + QByteArray(1, '\0');

    QTest::newRow("empty file") << QByteArray() << Expect::Message << ""
                                << "";
    QTest::newRow("a PDF") << QByteArray("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj<<>>endobj\n%%EOF")
                           << Expect::Message << ""
                           << "";
    static const char zip[] = "PK\x03\x04\x14\x00\x00\x00\x08\x00word/document.xml";
    QTest::newRow("a ZIP") << QByteArray(zip, sizeof zip - 1) << Expect::Message << ""
                           << "";
    QTest::newRow("UTF-16 text") << utf16 << Expect::Message << ""
                                 << "";
    QTest::newRow("random bytes") << random << Expect::Message << ""
                                  << "";
    QTest::newRow("cut inside a group") << r + "Hallo {\\b Welt" << Expect::Text << "Hallo Welt"
                                        << "";
    QTest::newRow("cut inside \\'h") << r + "Gr\\'f" << Expect::Text << "Gr"
                                     << "";
    QTest::newRow("cut inside \\u") << r + "A\\u82" << Expect::Text << "A"
                                    << "";
    QTest::newRow("cut inside a picture")
        << r + "Vor {\\pict\\pngblip 89504e470d0a1a0a0000" << Expect::Text << "Vor"
        << "";
    QTest::newRow("one brace too many") << r + "Eins}} Zwei}" << Expect::Text << "Eins"
                                        << "";
    QTest::newRow("braces never closed") << r + "{{{{ Text" << Expect::Text << "Text"
                                         << "";
    QTest::newRow("\\bin claiming more than the file")
        << r + "Vor {\\pict\\wbitmap0\\bin999999999 abc}} Nach}" << Expect::Text << "Vor"
        << "";
    QTest::newRow("numbers with 30 digits")
        << r + "\\fs999999999999999999999999999999 Text \\li-999999999999999999999999999999 mehr}"
        << Expect::Text << "Text"
        << "999";
    QTest::newRow("invalid \\'zz") << r + "A\\'zzB}" << Expect::Text << "A"
                                   << "";
    QTest::newRow("\\u for surrogates and out of range")
        << r + "x\\u-10240?\\u55296?y\\u99999?z}" << Expect::Text << "x"
        << "";
    QTest::newRow("a picture claiming 100000 x 100000")
        << r + "Vor {\\pict\\pngblip\\picw100000\\pich100000 " + hex(pngClaiming(100000, 100000)) +
               "} Nach}"
        << Expect::Text << "Vor"
        << "";
    QTest::newRow("an embedded object shows its result only")
        << r + "Vor {\\object\\objemb{\\*\\objclass Word.Document.8}{\\*\\objdata "
               "d0cf11e0a1b11ae1}{\\result Ergebnis}} Nach}"
        << Expect::Text << "Ergebnis"
        << "Word.Document";
    QTest::newRow("a linked object shows its result only")
        << r + "{\\object\\objlink{\\*\\objclass Excel.Sheet}{\\*\\objdata 00}"
               "{\\result Tabelle}}}"
        << Expect::Text << "Tabelle"
        << "Excel";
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
        "{\\field{\\*\\fldinst INCLUDEPICTURE \"" +
        web +
        "\" \\\\d}{\\fldrslt Bild aus dem Netz}}\\par "
        "{\\field{\\*\\fldinst INCLUDEPICTURE \"" +
        local +
        "\"}{\\fldrslt Bild von der Platte}}\\par "
        "{\\field{\\*\\fldinst INCLUDETEXT \"" +
        local +
        "\"}{\\fldrslt Text von der Platte}}\\par "
        "{\\field{\\*\\fldinst INCLUDETEXT \"" +
        web +
        "\"}{\\fldrslt Text aus dem Netz}}\\par "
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
    const auto run =
        open("{\\rtf1\\ansi Hier "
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
    const QByteArray deep =
        "{\\rtf1 " + QByteArray(1000000, '{') + "tief" + QByteArray(1000000, '}') + " oben}";
    const auto run = open(deep);
    QVERIFY(run->messages.isEmpty());
    QVERIFY(run->text().contains(QStringLiteral("tief")));
    QVERIFY(run->text().contains(QStringLiteral("oben")));
    qInfo("a million nested groups (%lld bytes): peak memory grew by %ld kB",
          qlonglong(deep.size()), peakKilobytes() - before);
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
    qInfo(
        "a 100 MB template: peak memory grew by %ld kB while loading it (read whole, then parsed)",
        peakKilobytes() - before);
}

void TestBadInput::memoryBudget_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown"); // the readable part the letter area must show

    const QByteArray r = "{\\rtf1\\ansi Anfang ";
    const QByteArray end = " Ende}";
    const auto row = [&](const char* what, const QByteArray& middle) {
        QTest::newRow(what) << r + middle + end << QStringLiteral("Anfang");
    };
    const QByteArray cells64 = numbered("\\cellx%00", 64, 1);

    row("90,000 empty headers", times("{\\header a}", 90000));
    row("200 metafiles of 4 bytes claiming 10 x 10 inches",
        times("{\\pict\\wmetafile8\\picw25400\\pich25400\\picwgoal14400\\pichgoal14400 01000900}",
              200));
    row("a quarter million empty paragraphs", times("\\par ", 250000));
    row("a character format change on every letter", times("{\\b a}{\\i a}", 100000));
    row("a megabyte of text in one paragraph", times("Hallo Welt ", 100000));
    row("line breaks", times("\\line ", 200000));
    row("tabs", times("\\tab ", 200000));
    row("page breaks", times("\\page ", 200000));
    row("64-cell rows of empty cells",
        "\\trowd" + cells64 + times(times("\\intbl\\cell ", 64) + "\\row ", 2500));
    row("one \\cellx repeated", "\\trowd" + times("\\cellx1", 150000) + "\\intbl a\\cell\\row ");
    row("nested tables, a thousand times over",
        times(numbered("\\intbl\\itap% a\\nestcell{\\*\\nesttableprops\\trowd\\cellx100\\nestrow}",
                       8, 1) +
                  "\\pard\\par ",
              1000));
    row("lists with many levels",
        "{\\*\\listtable" +
            times("{\\list\\listid1" +
                      times("{\\listlevel\\levelnfc0{\\leveltext\\'01\\'00;}}", 10) + "}",
                  2500) +
            "}");
    row("one list with a hundred thousand levels",
        "{\\*\\listtable{\\list\\listid1" + times("{\\listlevel}", 100000) + "}}");
    row("list overrides with huge numbers",
        "{\\*\\listoverridetable" +
            numbered("{\\listoverride\\listid1\\ls%}", 50000, 2000000000 - 50000) + "}");
    row("a list counter for every paragraph",
        "{\\*\\listtable{\\list\\listid1{\\listlevel\\levelnfc0{\\leveltext\\'01\\'00;}}}}"
        "{\\*\\listoverridetable" +
            numbered("{\\listoverride\\listid1\\ls%}", 20000, 1) + "}" +
            numbered("\\ls%\\ilvl0 a\\par ", 20000, 1));
    row("old-style numbering on every paragraph",
        numbered("{\\*\\pn\\pnlvlbody\\pndec\\pnstart%}a\\par ", 50000, 1));
    row("fields nested in fields",
        times("{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt a", 20000) +
            QByteArray(40000, '}'));
    row("a field instruction of a megabyte",
        "{\\field{\\*\\fldinst HYPERLINK \"" + QByteArray(1 << 20, 'x') + "\"}{\\fldrslt a}}");
    row("a link on every letter",
        numbered("{\\field{\\*\\fldinst HYPERLINK \"http://x/%\"}{\\fldrslt a}}", 20000));
    row("fonts with huge indexes",
        "{\\fonttbl" + numbered("{\\f% A;}", 60000, 2000000000 - 60000) + "}");
    row("font words without names", "{\\fonttbl" + numbered("\\f%", 100000, 1) + "}");
    row("a colour table of a million entries", "{\\colortbl" + QByteArray(1 << 20, ';') + "}");
    row("styles with huge indexes",
        "{\\stylesheet" + numbered("{\\s% a;}", 60000, 2000000000 - 60000) + "}");
    row("tab stops piling up paragraph by paragraph", times("\\tx1 a\\par ", 100000));
    row("a hundred thousand tab stops", times("\\tx1", 100000) + " a\\par ");
    row("bookmarks", numbered("{\\*\\bkmkstart b%}a{\\*\\bkmkend b%}", 30000));
    row("document information repeated", times("{\\info{\\title Titel}{\\author Autor}}", 30000));
    row("a title of a megabyte", "{\\info{\\title " + QByteArray(1 << 20, 't') + "}}");
    row("\\bin data outside pictures", times("\\bin4 abcd", 100000));
    row("\\u on every character", times("\\u8364?", 150000));
    row("a section break on every line", times("\\sect a", 150000));
    row("footnotes", times("{\\footnote a}", 100000));
    row("documents nested in documents",
        times("{\\rtf1{\\fonttbl{\\f1 A;}}{\\colortbl;\\red1;}", 8000) + QByteArray(8000, '}'));
}

// Runs one template in a child process under a memory limit: the limit stops it if the reader
// amplifies past what it may, where measuring alone would only see it afterwards.
void TestBadInput::memoryBudget()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    write(folder.filePath(QStringLiteral("Brief.rtf")), bytes);

    const qint64 ceiling = ceilingKilobytes(bytes.size());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RBW_BUDGET_LIMIT_KB"), QString::number(ceiling));
    // One malloc arena: each further one reserves 64 MB of address space, which the limit counts.
    env.insert(QStringLiteral("MALLOC_ARENA_MAX"), QStringLiteral("1"));
    QByteArray out;
    runChild(folder, QStringLiteral("RBW_BUDGET_CHILD"), env,
             QStringLiteral("survive the template under a limit of %1 kB").arg(ceiling), &out);
    if (QTest::currentTestFailed())
        return;
    long growth = -1;
    int usable = 0;
    qlonglong messages = -1;
    QVERIFY2(std::sscanf(out.constData(), "growth=%ld usable=%d messages=%lld", &growth, &usable,
                         &messages) == 3,
             out.constData());

    // A line for the table of memory figures in docs/security.md.
    qInfo("| %s | %lld kB | %ld kB | %lld kB |", QTest::currentDataTag(),
          qlonglong(bytes.size() / 1024), growth, qlonglong(ceiling));
    QCOMPARE(messages, 0);
    QVERIFY(usable);
    checkShown(folder, shown);
    if (QTest::currentTestFailed())
        return;
    if (!kSanitized)
        QVERIFY2(
            growth <= ceiling,
            qPrintable(QStringLiteral("%1 kB over a ceiling of %2 kB").arg(growth).arg(ceiling)));
}

void TestBadInput::limits_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown"); // text the window must show
    QTest::addColumn<QString>("media"); // the paper named to the queue; empty: not asked

    const QByteArray r = "{\\rtf1\\ansi ";
    const auto row = [](const char* what, const QByteArray& bytes, const char* shown,
                        const char* media = "") {
        QTest::newRow(what) << bytes << QString::fromUtf8(shown) << QString::fromUtf8(media);
    };
    // Frames in frames: each level once doubled the time Qt takes to lay the letter out.
    row("cells after the document's end, 20 times", "{\\rtf1 x}" + times("{\\nestcell}", 20), "x");
    row("cells after the document's end, 100 times", "{\\rtf1 x}" + times("{\\nestcell}", 100),
        "x");
    row("tables nested 40 deep", r + nestedTables(40) + "Ende}", "L40");
    row("a text box in a cell 40 deep",
        r + nestedTables(40, "\\pard\\intbl\\itap40 " + textBox("Kasten")) + "Ende}", "Kasten");
    row("text boxes and cells in one another, 12 deep", r + boxesAndCells(12) + "Ende}", "innen");
    // Numbers whose sums and differences once overflowed.
    row("first page number at the largest int",
        "{\\rtf1\\pgnstarts2147483647\\pgnrestart a\\page b}", "b");
    row("shape edges at the largest int",
        "{\\rtf1{\\shp{\\*\\shpinst\\shpleft-9\\shpright2147483647\\shptop-9\\shpbottom2147483647"
        "{\\shptxt x}}} Ende}",
        "Ende");
    row("frame position and size at the largest int",
        "{\\rtf1\\pard\\posx2147483647\\posy2147483647\\absw2147483647\\absh-2147483647"
        "\\dxfrtext2147483647 Rahmen\\par\\pard Ende}",
        "Ende");
    // Paper between 7 and 200 cm a side, and the queue told the paper the pages have.
    row("paper 1 twip high", "{\\rtf1\\paperh1 Text}", "Text", "Custom.70.0x215.9mm");
    row("paper as wide as the largest int", "{\\rtf1\\paperw2147483647 Text}", "Text",
        "Custom.279.4x2000.0mm");
    row("paper 1 by 1 twip", "{\\rtf1\\paperw1\\paperh1 Text}", "Text", "Custom.70.0x70.0mm");
    row("margins at the largest int",
        "{\\rtf1\\margl2147483647\\margr2147483647\\margt2147483647\\margb2147483647 Text}", "Text",
        "A4");
    // Shapes of work that once grew faster than the file.
    row("font sizes cycling, 24,000 runs",
        r + "Anfang " + times(numbered("{\\fs%0 a}", 300, 1), 80) + " Ende}", "Anfang");
    row("a section break on every line", r + "Anfang " + times("\\sect a", 20000) + " Ende}",
        "Anfang");
    row("a tall heading row repeated on every page",
        r + "\\trowd\\trhdr\\trrh-14000\\cellx4000\\intbl Kopf\\cell\\row " +
            times("\\trowd\\cellx4000\\intbl a\\cell\\row ", 2000) + "\\pard Ende}",
        "Ende");
    row("a picture claiming 30 megapixels in a few bytes",
        r + "Vor {\\pict\\pngblip " + hex(pngClaiming(5000, 6000)) + "} Nach}", "Vor");
    row("40,000 line breaks in one paragraph", r + "Anfang " + times("\\line ", 40000) + " Ende}",
        "Anfang");
    // Headers and footers print on every page: a long company footer over many pages, and one
    // that prints each page's number, which lays it out page by page.
    const QByteArray footer =
        QByteArray("Muster GmbH, Sitz Musterstadt, HRB 12345. ").repeated(120);
    row("a 5,000-character footer on 1,000 pages",
        r + "{\\footer\\fs8 " + footer + "\\par}Anfang " + times("a\\page ", 1000) + "}", "Anfang");
    row("a 5,000-character footer with the page's number on 1,000 pages",
        r + "{\\footer\\fs8 Seite {\\field{\\*\\fldinst PAGE}{\\fldrslt 1}} " + footer +
            "\\par}Anfang " + times("a\\page ", 1000) + "}",
        "Anfang");
}

// Loads each template in the window and prints it, in a child process: a template that hangs
// the program fails its row after a generous wait instead of stopping the suite. How long each
// takes is the benchmark's to measure (bench/hostile.py), not this test's.
void TestBadInput::limits()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    QFETCH(QString, media);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    write(folder.filePath(QStringLiteral("Brief.rtf")), bytes);

    QByteArray out;
    runChild(folder, QStringLiteral("RBW_LIMITS_CHILD"), QProcessEnvironment::systemEnvironment(),
             QStringLiteral("load and print the template"), &out);
    if (QTest::currentTestFailed())
        return;
    char named[128] = {};
    int written = 0, queued = 0;
    qlonglong messages = -1;
    QVERIFY2(std::sscanf(out.constData(), "media=%127s written=%d queued=%d messages=%lld", named,
                         &written, &queued, &messages) == 4,
             out.constData());
    QCOMPARE(messages, 0);
    checkShown(folder, shown);
    if (QTest::currentTestFailed())
        return;

    QVERIFY(written);
    QFile printed(folder.filePath(QStringLiteral("printed.pdf")));
    QVERIFY(printed.open(QIODevice::ReadOnly));
    const QList<QSizeF> papers = pdfPapers(printed.readAll());
    QVERIFY(!papers.isEmpty());
    // The paper the queue is told is the paper of the pages, and a paper a page can have.
    const QSizeF paper = namedPaper(QString::fromLatin1(named));
    QVERIFY2(paper.isValid(), named);
    QVERIFY2(std::abs(paper.width() - papers.front().width()) < 0.5 &&
                 std::abs(paper.height() - papers.front().height()) < 0.5,
             qPrintable(QStringLiteral("%1 for pages of %2 x %3 mm")
                            .arg(QString::fromLatin1(named))
                            .arg(papers.front().width())
                            .arg(papers.front().height())));
    for (const QSizeF& page : papers)
        QVERIFY(page.width() >= 70 - 0.5 && page.height() <= 2000 + 0.5);
    if (!media.isEmpty())
        QCOMPARE(QString::fromLatin1(named), media);
    if (queued < 0)
        qInfo("no default printer: printed into a file only");
    else
        QVERIFY2(queued == 1, "the queue did not take the letter");
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("RBW_BUDGET_CHILD"))
        return budgetChild(argc, argv);
    if (qEnvironmentVariableIsSet("RBW_LIMITS_CHILD"))
        return limitsChild(argc, argv);
    QApplication app(argc, argv);
    TestBadInput test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_badinput.moc"
