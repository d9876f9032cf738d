// Whether a printed letter stands on the page as its writer laid it out. Each letter of
// tests/layout/letters (and a few letter-like corpus files from other writers) is loaded as the
// program loads Brief.rtf, printed through the program's own print path on the real default queue,
// and held against a word processor's printout of the same file (tests/layout/reference) by
// ../shared/tools/pagecompare, which reads both by OCR. A fixed set of generated letters
// (generated-letters.txt, written by gen-letters.py, their references made by LibreOffice as the
// test runs) is held to the figures it reached when it was chosen. The DIN letters are also merged, and their
// merged printout must carry the address in the envelope's window.
//
// OCR is slow, so initTestCase prints everything first and reads the printouts in parallel; the
// test functions then judge each letter by what was measured, and cleanupTestCase prints the
// figures of all letters as one table.
#include "kunden.h"
#include "merge.h"
#include "printing.h"
#include "printqueue.h"
#include "richtextbox.h"
#include "startup.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QThread>
#include <QUrl>

#include <cups/cups.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>

namespace {

const QString printerName = qEnvironmentVariable("RBW_PRINTER");
const QString pdfFolder = qEnvironmentVariable("RBW_PDF_DIR");
const QString sharedDir = QStringLiteral(RBW_SHARED_DIR);
const QString layoutDir = QStringLiteral(RBW_SOURCE_DIR "/tests/layout");

// What a letter must reach against its reference.
constexpr double within2mmNeeded = 0.90;

// Letters the page layer does not yet lay out as the word processor does, with what is still off.
// Each is an expected failure: once a letter reaches its goal the test says so (XPASS fails), and
// its row goes.
struct Shortfall {
    const char* letter;
    bool pages;     // the page count differs
    bool within2mm; // fewer than nine words in ten within 2 mm
    const char* why;
};
constexpr std::array<Shortfall, 0> shortfalls{}; // none at present

const Shortfall* shortfallOf(const QString& letter)
{
    for (const Shortfall& s : shortfalls)
        if (letter == QLatin1String(s.letter))
            return &s;
    return nullptr;
}
// The resolution the printouts are read at for the address: pagecompare's own.
constexpr int ocrDpi = 150;

// The envelope's window, in millimetres from the paper's top left corner: DIN 5008's address field,
// 85 x 45 mm, 20 mm from the left edge and 27 mm (form A) or 45 mm (form B) from the top. A word
// read by OCR may stand out of it by a little where its box takes in a descender or an underline.
constexpr double windowLeft = 20, windowWidth = 85, windowHeight = 45, slackMm = 1.0;

struct Letter {
    QString name; // as the figures name it
    QString rtf;  // the file
    QString reference;
    char form = 0; // 'A' or 'B' for the DIN letters, which are merged too; 0 for the corpus
    // For a generated letter: the share of words within 2 mm it must keep, and whether its pages
    // must be as many as the reference's; below 0 for the others, which must reach the goal.
    double figure = -1;
    bool samePages = true;
};

// Where the generated letters and their references are made for this run.
QString generatedDir;

struct Generated {
    QString name; // genSEED-WRITER
    int seed = 0;
    QString writer;
    double figure = 0;
    bool samePages = true;
};

QList<Generated> generatedLetters()
{
    QList<Generated> out;
    QFile list(layoutDir + QStringLiteral("/generated-letters.txt"));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return out;
    for (const QByteArray& raw : list.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // NAME, the share within 2 mm in percent, and "same" or "differ" for the pages.
        const QStringList f = line.split(u' ', Qt::SkipEmptyParts);
        if (f.size() < 3)
            continue;
        const QStringList parts = f[0].split(u'-');
        out.append({f[0], parts.value(0).mid(3).toInt(), parts.value(1), f[1].toDouble() / 100,
                    f[2] == QLatin1String("same")});
    }
    return out;
}

QList<Letter> letters()
{
    QList<Letter> all;
    const QDir dir(layoutDir + QStringLiteral("/letters"));
    for (const QString& file : dir.entryList({QStringLiteral("*.rtf")}, QDir::Files, QDir::Name)) {
        const QString base = QFileInfo(file).completeBaseName();
        const char form = base.contains(QLatin1String("-a-")) ? 'A' : 'B';
        all.append({base, dir.filePath(file),
                    layoutDir + QStringLiteral("/reference/") + base + QStringLiteral(".pdf"),
                    form});
    }
    QFile list(layoutDir + QStringLiteral("/corpus-letters.txt"));
    if (list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        for (const QByteArray& raw : list.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.isEmpty() || line.startsWith(u'#'))
                continue;
            // The file, and the reference's name where it is not the file's own.
            const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
            const QString file = fields.first();
            QString pdf = fields.value(1, file);
            pdf.replace(QRegularExpression(QStringLiteral("\\.rtf$"),
                                           QRegularExpression::CaseInsensitiveOption),
                        QString());
            all.append(
                {file, sharedDir + QStringLiteral("/rtf-corpus/") + file,
                 layoutDir + QStringLiteral("/reference/corpus/") + pdf + QStringLiteral(".pdf"),
                 0});
        }
    }
    for (const Generated& g : generatedLetters())
        all.append({g.name, generatedDir + u'/' + g.name + QStringLiteral(".rtf"),
                    generatedDir + QStringLiteral("/reference/") + g.name + QStringLiteral(".pdf"),
                    0, g.figure, g.samePages});
    return all;
}

// The process environment for the OCR: one thread per tesseract, as several run side by side.
QProcessEnvironment ocrEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return environment;
}

// Runs commands, as many at a time as the machine has cores (two at least); each one's output goes
// to its callback when it ends.
class Pool {
public:
    using Done = std::function<void(int exitCode, const QByteArray& out, const QByteArray& err)>;

    void add(const QString& program, const QStringList& arguments, Done done)
    {
        waiting_.append({program, arguments, std::move(done)});
    }

    void run()
    {
        const int slots = std::max(2, QThread::idealThreadCount());
        std::vector<std::pair<std::unique_ptr<QProcess>, Done>> running;
        while (!waiting_.isEmpty() || !running.empty()) {
            while (!waiting_.isEmpty() && int(running.size()) < slots) {
                Job job = waiting_.takeFirst();
                auto process = std::make_unique<QProcess>();
                process->setProcessEnvironment(ocrEnvironment());
                process->start(job.program, job.arguments);
                running.emplace_back(std::move(process), std::move(job.done));
            }
            for (auto it = running.begin(); it != running.end();) {
                QProcess& process = *it->first;
                if (process.state() != QProcess::NotRunning && !process.waitForFinished(50)) {
                    ++it;
                    continue;
                }
                const int code = process.exitStatus() == QProcess::NormalExit &&
                                         process.error() != QProcess::FailedToStart
                                     ? process.exitCode()
                                     : -1;
                it->second(code, process.readAllStandardOutput(), process.readAllStandardError());
                it = running.erase(it);
            }
        }
    }

private:
    struct Job {
        QString program;
        QStringList arguments;
        Done done;
    };
    QList<Job> waiting_;
};

// Others print on the same queue (it is the machine's default printer), so each job carries a title
// of its own, which the queue puts into the file's name.
QString nameForPrinting(QTextDocument& document)
{
    static int counter = 0;
    // Numbered in equal widths, so that no title begins another.
    const QString title =
        QStringLiteral("RBWLayout%1x%2").arg(::getpid()).arg(++counter, 3, 10, QLatin1Char('0'));
    document.setMetaInformation(QTextDocument::DocumentTitle, title);
    return title;
}

// Prints the letter area as "Drucken" does and waits, within a bound, for the queue's file.
// Returns the file, or why there is none. Whoever resets the shared queue (the print tests, the
// set-up script) cancels every job on it, ours too; a job cancelled that way is printed again.
QString printOnce(letter::RichTextBox& box, QString* why, bool* cancelled);

QString printAndCollect(letter::RichTextBox& box, QString* why)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool cancelled = false;
        why->clear();
        const QString pdf = printOnce(box, why, &cancelled);
        if (!cancelled)
            return pdf;
    }
    return {};
}

QString printOnce(letter::RichTextBox& box, QString* why, bool* cancelled)
{
    const QString title = nameForPrinting(*box.document());
    const letter::PrintResult printed = box.SelPrint(letter::currentPrinterDC());
    if (!printed.ok) {
        *why = QStringLiteral("printing failed: ") + printed.message;
        return {};
    }
    const printqueue::Collected collected = printqueue::waitForPdf(printerName, pdfFolder, title);
    if (collected.givenUp()) {
        *why = QStringLiteral("the queue did not finish the job (%1)")
                   .arg(collected.state == IPP_JSTATE_ABORTED ? QStringLiteral("aborted")
                                                              : QStringLiteral("cancelled"));
        *cancelled = collected.state == IPP_JSTATE_CANCELED;
    } else if (collected.pdf.isEmpty()) {
        *why = QStringLiteral("no PDF for %1 appeared in %2").arg(title, pdfFolder);
    }
    return collected.pdf;
}

// A word as OCR read it, in millimetres from the paper's top left corner.
struct Word {
    int page = 0;
    QString line; // which line of its page OCR put it in
    QRectF box;
    QString text;
    QString key;
};

// Compares words as pagecompare does: letter case and punctuation at the ends do not count.
QString keyOf(const QString& word)
{
    QString w = word.normalized(QString::NormalizationForm_KC).toCaseFolded();
    static const QRegularExpression ends(QStringLiteral("^[\\W_]+|[\\W_]+$"),
                                         QRegularExpression::UseUnicodePropertiesOption);
    const QString stripped = QString(w).remove(ends);
    return stripped.isEmpty() ? w : stripped;
}

// The words of tesseract's TSV output for the pages that a marker line "=== N" introduces.
QList<Word> parseOcr(const QByteArray& output)
{
    QList<Word> words;
    int page = 0;
    const double mm = 25.4 / ocrDpi;
    for (const QByteArray& raw : output.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(QLatin1String("=== "))) {
            page = line.mid(4).toInt();
            continue;
        }
        const QStringList c = line.split(u'\t');
        if (c.size() < 12 || c[0] != QLatin1String("5") || c[11].trimmed().isEmpty())
            continue;
        if (c[10].toDouble() < 30)
            continue;
        const QRectF box(c[6].toInt() * mm, c[7].toInt() * mm, c[8].toInt() * mm,
                         c[9].toInt() * mm);
        words.append({page, c[2] + u'.' + c[3] + u'.' + c[4], box, c[11], keyOf(c[11])});
    }
    return words;
}

// A shell command that renders each page of the PDF and reads it with tesseract, each page's TSV
// introduced by "=== N".
QStringList ocrCommand(const QString& pdf, const QString& scratch)
{
    const QString script =
        QStringLiteral("set -e; pdftoppm -r %1 -gray -png \"$1\" \"$2/p\" 2>/dev/null; n=0; "
                       "for f in $(ls \"$2\"/p*.png | sort); do n=$((n+1)); echo \"=== $n\"; "
                       "tesseract \"$f\" - -l deu --psm 3 tsv 2>/dev/null; done")
            .arg(ocrDpi);
    return {QStringLiteral("-c"), script, QStringLiteral("sh"), pdf, scratch};
}

struct Measured {
    QString error; // why nothing could be measured
    QString printed;
    int refPages = 0;
    int pages = 0;
    int words = 0;
    double found = 0, samePage = 0, within2mm = 0, within5mm = 0, linesKept = 0;
};

struct Merged {
    QString error;
    QStringList placeholdersLeft; // in the letter's text after the merge
    QMap<QString, int> before;    // each placeholder's count in the letter before the merge
    QList<Word> words;            // the merged printout as read
};

const QStringList placeholders = {QStringLiteral("#ANSCHRIFT#"), QStringLiteral("#BRIEFANREDE#"),
                                  QStringLiteral("#HEUTE#")};

// How often the test letters hold each placeholder: the address in the address field, the
// salutation in the body, the date in the information block and in the header of the following
// pages.
const QMap<QString, int> placeholdersInEachLetter = {{QStringLiteral("#ANSCHRIFT#"), 1},
                                                     {QStringLiteral("#BRIEFANREDE#"), 1},
                                                     {QStringLiteral("#HEUTE#"), 2}};

int occurrences(const QString& text, const QString& what)
{
    return int(text.count(what, Qt::CaseInsensitive));
}

// The first customer, merged as "Platzhalter ersetzen" merges.
const customers::TKunde& customer()
{
    static customers::Kunden kunden;
    static bool filled = false;
    if (!filled) {
        kunden.fill();
        filled = true;
    }
    return kunden(1);
}

void mergeCustomer(letter::RichTextBox& box)
{
    const customers::TKunde& kunde = customer();
    merge::ReplacePlaceholder(box, placeholders[0], kunde.Anschrift, 0, false);
    merge::ReplacePlaceholder(box, placeholders[1], merge::GetSalutation(kunde.Anrede, kunde.Name),
                              0, false);
    merge::ReplacePlaceholder(box, placeholders[2], merge::formatDate(QDate::currentDate()), 0,
                              false);
}

QString percent(double share)
{
    return QString::number(100 * share, 'f', 1) + u'%';
}

} // namespace

// Runs a program to its end; returns why it failed, or nothing.
QString runToEnd(const QString& program, const QStringList& arguments, int seconds)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted())
        return QStringLiteral("cannot start %1").arg(program);
    if (!process.waitForFinished(seconds * 1000)) {
        process.kill();
        process.waitForFinished();
        return QStringLiteral("%1 did not finish").arg(program);
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("%1 failed: %2")
            .arg(program, QString::fromUtf8(process.readAll()).trimmed());
    return {};
}

// Writes the generated letters and has LibreOffice make what it makes of them: the RTF of the
// flat ODT ones, and the reference printout of each. Returns why that could not be done.
QString makeGenerated(const QString& profile)
{
    const QList<Generated> wanted = generatedLetters();
    if (wanted.isEmpty())
        return {};
    std::map<int, QStringList> writers;
    for (const Generated& g : wanted)
        writers[g.seed] << g.writer;
    for (const auto& [seed, which] : writers) {
        const QString why = runToEnd(QStringLiteral("python3"),
                                     {layoutDir + QStringLiteral("/gen-letters.py"), generatedDir,
                                      QString::number(seed), QStringLiteral("1"),
                                      QStringLiteral("--writers=") + which.join(u',')},
                                     60);
        if (!why.isEmpty())
            return why;
    }
    const auto office = [&](const QString& format, const QString& outdir,
                            const QStringList& files) {
        return runToEnd(QStringLiteral("soffice"),
                        QStringList{QStringLiteral("-env:UserInstallation=") +
                                        QUrl::fromLocalFile(profile).toString(),
                                    QStringLiteral("--headless"), QStringLiteral("--norestore"),
                                    QStringLiteral("--convert-to"), format,
                                    QStringLiteral("--outdir"), outdir} +
                            files,
                        600);
    };
    QStringList flat, rtf;
    for (const Generated& g : wanted) {
        if (g.writer == QLatin1String("lo"))
            flat << generatedDir + QStringLiteral("/lo/") + g.name + QStringLiteral(".fodt");
        rtf << generatedDir + u'/' + g.name + QStringLiteral(".rtf");
    }
    if (!flat.isEmpty())
        if (const QString why = office(QStringLiteral("rtf"), generatedDir, flat); !why.isEmpty())
            return why + QStringLiteral(" (LibreOffice makes the generated letters' references: "
                                        "libreoffice-writer-nogui)");
    if (const QString why =
            office(QStringLiteral("pdf"), generatedDir + QStringLiteral("/reference"), rtf);
        !why.isEmpty())
        return why;
    return {};
}

class TestLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void printsAsTheReference_data();
    void printsAsTheReference();
    void mergeLeavesNoPlaceholder_data();
    void mergeLeavesNoPlaceholder();
    void addressStandsInTheWindow_data();
    void addressStandsInTheWindow();

private:
    void addLetterRows(bool dinOnly);
    QString takeOver(const QString& queued, const QString& name);

    QTemporaryDir scratch_;
    QList<Letter> letters_;
    std::map<QString, Measured> measured_;
    std::map<QString, Merged> merged_;
    QStringList leftInQueue_; // printouts that could not be taken out of the queue's folder
};

// Moves the queue's file into this run's own folder at once: the queue's folder is shared, and
// others clear it now and then.
QString TestLayout::takeOver(const QString& queued, const QString& name)
{
    if (queued.isEmpty())
        return {};
    const QString mine =
        scratch_.filePath(QString(name).replace(u'/', u'_') + QStringLiteral(".pdf"));
    QFile::remove(mine);
    if (!QFile::copy(queued, mine)) {
        leftInQueue_ << queued;
        return queued;
    }
    QFile::remove(queued);
    return mine;
}

void TestLayout::initTestCase()
{
    startup::registerFonts();
    QVERIFY(scratch_.isValid());
    const bool ci = qEnvironmentVariable("CI") == QLatin1String("true");
    const QString pagecompare = sharedDir + QStringLiteral("/tools/pagecompare");
    if (!QFileInfo(pagecompare).isExecutable()) {
        const QByteArray why =
            QStringLiteral("no %1 beside the repository: nothing to measure with")
                .arg(pagecompare)
                .toUtf8();
        if (ci)
            QFAIL(why.constData());
        QSKIP(why.constData());
    }
    if (printerName.isEmpty() || pdfFolder.isEmpty()) {
        const char* why = "no print server with a PDF queue: source scripts/cups-test-env first "
                          "(installed by scripts/setup --test)";
        if (ci)
            QFAIL(why);
        QSKIP(why);
    }
    {
        const letter::PrinterDC dc = letter::currentPrinterDC();
        QVERIFY2(dc.fault().isEmpty(), qPrintable(dc.fault()));
        QCOMPARE(dc.queue(), printerName);
    }

    generatedDir = scratch_.filePath(QStringLiteral("generated"));
    if (const QString why = makeGenerated(scratch_.filePath(QStringLiteral("office")));
        !why.isEmpty()) {
        if (ci)
            QFAIL(qPrintable(why));
        QSKIP(qPrintable(why));
    }
    letters_ = letters();
    QVERIFY(!letters_.isEmpty());

    // Everything is printed first, one job after the other, then read side by side.
    Pool pool;
    for (const Letter& l : letters_) {
        Measured& m = measured_[l.name];
        if (!QFileInfo::exists(l.reference)) {
            m.error = QStringLiteral("no reference %1: run tests/layout/make-reference.sh")
                          .arg(l.reference);
            continue;
        }
        letter::RichTextBox box;
        const letter::LoadResult loaded = box.LoadFile(l.rtf);
        if (!loaded) {
            m.error = QStringLiteral("could not load %1: %2").arg(l.rtf, loaded.reason);
            continue;
        }
        m.printed = takeOver(printAndCollect(box, &m.error), l.name);
        if (m.printed.isEmpty())
            continue;
        pool.add(pagecompare, {l.reference, m.printed, QStringLiteral("--json")},
                 [&m](int code, const QByteArray& out, const QByteArray& err) {
                     const QByteArray json = out.split('\n').value(0);
                     const QJsonObject r = QJsonDocument::fromJson(json).object();
                     if (code != 0 || r.isEmpty()) {
                         m.error = QStringLiteral("pagecompare failed (%1): %2")
                                       .arg(code)
                                       .arg(QString::fromUtf8(err + out).trimmed());
                         return;
                     }
                     m.refPages = r[u"ref_pages"].toInt();
                     m.pages = r[u"pages"].toInt();
                     m.words = r[u"words"].toInt();
                     m.found = r[u"found"].toDouble();
                     m.samePage = r[u"same_page"].toDouble();
                     m.within2mm = r[u"within_2mm"].toDouble();
                     m.within5mm = r[u"within_5mm"].toDouble();
                     m.linesKept = r[u"lines_kept"].toDouble();
                 });

        if (!l.form)
            continue;
        Merged& g = merged_[l.name];
        const QString text = box.document()->toPlainText();
        for (const QString& p : placeholders)
            g.before[p] = occurrences(text, p);
        mergeCustomer(box);
        const QString after = box.document()->toPlainText();
        for (const QString& p : placeholders) {
            if (occurrences(after, p) > 0)
                g.placeholdersLeft << p;
        }
        const QString pdf =
            takeOver(printAndCollect(box, &g.error), l.name + QStringLiteral("-merged"));
        if (pdf.isEmpty())
            continue;
        const QString pages = scratch_.filePath(l.name);
        QDir().mkpath(pages);
        pool.add(
            QStringLiteral("sh"), ocrCommand(pdf, pages),
            [&g](int code, const QByteArray& out, const QByteArray& err) {
                if (code != 0)
                    g.error =
                        QStringLiteral("OCR failed (%1): %2").arg(code).arg(QString::fromUtf8(err));
                else
                    g.words = parseOcr(out);
            });
    }
    pool.run();
}

void TestLayout::cleanupTestCase()
{
    // RBW_LAYOUT_KEEP=1 keeps the printouts to look at.
    if (qEnvironmentVariableIntValue("RBW_LAYOUT_KEEP") == 1) {
        scratch_.setAutoRemove(false);
        qInfo().noquote() << "printouts kept in" << scratch_.path();
    }
    for (const QString& pdf : std::as_const(leftInQueue_))
        QFile::remove(pdf);
    if (measured_.empty())
        return;
    // One table of all figures, to read at a glance and to paste.
    qInfo().noquote() << "letter | pages ref/ours | words | found | same page | within 2 mm | "
                         "within 5 mm | lines kept";
    for (const Letter& l : letters_) {
        const Measured& m = measured_[l.name];
        if (!m.error.isEmpty()) {
            qInfo().noquote() << l.name << "| not measured:" << m.error;
            continue;
        }
        qInfo().noquote() << QStringLiteral("%1 | %2/%3 | %4 | %5 | %6 | %7 | %8 | %9")
                                 .arg(l.name)
                                 .arg(m.refPages)
                                 .arg(m.pages)
                                 .arg(m.words)
                                 .arg(percent(m.found), percent(m.samePage), percent(m.within2mm),
                                      percent(m.within5mm), percent(m.linesKept));
    }
}

void TestLayout::addLetterRows(bool dinOnly)
{
    QTest::addColumn<QString>("name");
    for (const Letter& l : letters()) {
        if (!dinOnly || l.form)
            QTest::newRow(qPrintable(l.name)) << l.name;
    }
}

void TestLayout::printsAsTheReference_data()
{
    addLetterRows(false);
}

// The same pages, and nine words in ten where the word processor put them.
void TestLayout::printsAsTheReference()
{
    QFETCH(QString, name);
    const Measured& m = measured_[name];
    QVERIFY2(m.error.isEmpty(), qPrintable(m.error));
    // RBW_LAYOUT_KEEP=1 keeps the printout to look at.
    const QString figures =
        QStringLiteral("%1: pages %2/%3, words %4, found %5, on the same page %6, within 2 mm %7, "
                       "within 5 mm %8, lines kept %9")
            .arg(name)
            .arg(m.refPages)
            .arg(m.pages)
            .arg(m.words)
            .arg(percent(m.found), percent(m.samePage), percent(m.within2mm), percent(m.within5mm),
                 percent(m.linesKept));
    qInfo().noquote() << figures;
    QVERIFY2(m.words > 0, "OCR read no words in the reference");
    const auto generated = std::find_if(letters_.cbegin(), letters_.cend(), [&](const Letter& l) {
        return l.name == name && l.figure >= 0;
    });
    if (generated != letters_.cend()) {
        // A generated letter keeps what it reached: it may rise, not fall.
        if (generated->samePages)
            QVERIFY2(m.pages == m.refPages,
                     qPrintable(QStringLiteral("page count differs; ") + figures));
        QVERIFY2(m.within2mm >= generated->figure,
                 qPrintable(QStringLiteral("fewer than %1 of the words within 2 mm; ")
                                .arg(percent(generated->figure)) +
                            figures));
        return;
    }
    const Shortfall* known = shortfallOf(name);
    if (known && known->pages)
        QEXPECT_FAIL("", known->why, Continue);
    QVERIFY2(m.pages == m.refPages, qPrintable(QStringLiteral("page count differs; ") + figures));
    if (known && known->within2mm)
        QEXPECT_FAIL("", known->why, Continue);
    QVERIFY2(m.within2mm >= within2mmNeeded,
             qPrintable(QStringLiteral("fewer than %1 of the words within 2 mm; ")
                            .arg(percent(within2mmNeeded)) +
                        figures));
}

void TestLayout::mergeLeavesNoPlaceholder_data()
{
    addLetterRows(true);
}

// Every placeholder is reached: the ones in the address frame, the information block's text box and
// the header as well as the body's. Checked in the letter and on paper.
void TestLayout::mergeLeavesNoPlaceholder()
{
    QFETCH(QString, name);
    const Merged& g = merged_[name];
    // Every shortcoming at once, so one run tells the whole story of a letter.
    QStringList problems;
    for (auto it = placeholdersInEachLetter.cbegin(); it != placeholdersInEachLetter.cend(); ++it) {
        const int loaded = g.before.value(it.key());
        qInfo().noquote() << QStringLiteral(
                                 "%1: %2 %3 times in the loaded letter (the file has %4)")
                                 .arg(name, it.key())
                                 .arg(loaded)
                                 .arg(it.value());
        if (loaded != it.value())
            problems << QStringLiteral("the loaded letter has %1 %2 times, the file %3 times")
                            .arg(it.key())
                            .arg(loaded)
                            .arg(it.value());
    }
    if (!g.placeholdersLeft.isEmpty())
        problems << QStringLiteral("left in the letter after the merge: ") +
                        g.placeholdersLeft.join(u", ");

    if (!g.error.isEmpty())
        problems << g.error;
    else if (g.words.isEmpty())
        problems << QStringLiteral("OCR read nothing in the merged printout");
    QStringList printed;
    for (const Word& w : g.words) {
        // The date's placeholder is matched in capitals only: "heute" is a word of the letters.
        if (w.key.contains(QLatin1String("anschrift")) ||
            w.key.contains(QLatin1String("briefanrede")) || w.text.contains(QLatin1String("HEUTE")))
            printed << QStringLiteral("\"%1\" on page %2 at %3, %4 mm")
                           .arg(w.text)
                           .arg(w.page)
                           .arg(w.box.left(), 0, 'f', 1)
                           .arg(w.box.top(), 0, 'f', 1);
    }
    if (!printed.isEmpty())
        problems << QStringLiteral("placeholders on the merged printout: ") + printed.join(u"; ");
    // The date went into the header of the following pages too.
    const QString date = merge::formatDate(QDate::currentDate());
    const bool dateOnPage2 = std::any_of(g.words.cbegin(), g.words.cend(), [&](const Word& w) {
        return w.page == 2 && w.box.top() < 30 && w.text.contains(date);
    });
    if (!g.words.isEmpty() && !dateOnPage2)
        problems << QStringLiteral("no %1 in the header of page 2").arg(date);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
}

void TestLayout::addressStandsInTheWindow_data()
{
    addLetterRows(true);
}

// The merged address lines stand in the address field, where the envelope's window shows them.
void TestLayout::addressStandsInTheWindow()
{
    QFETCH(QString, name);
    const Merged& g = merged_[name];
    QVERIFY2(g.error.isEmpty(), qPrintable(g.error));
    const char form = name.contains(QLatin1String("-a-")) ? 'A' : 'B';
    const QRectF window(windowLeft, form == 'A' ? 27 : 45, windowWidth, windowHeight);
    const QRectF allowed = window.adjusted(-slackMm, -slackMm, slackMm, slackMm);

    // Each line of the address, as the line OCR read on the first page that holds most of its
    // words; of several such (the town is in the sender's line and the footer too, the surname in
    // the salutation) the one nearest the window.
    std::map<QString, QList<const Word*>> lines;
    for (const Word& w : g.words) {
        if (w.page == 1)
            lines[w.line].append(&w);
    }
    auto distanceToWindow = [&](const QRectF& box) {
        const QPointF c = box.center();
        const double dx = std::max({window.left() - c.x(), 0.0, c.x() - window.right()});
        const double dy = std::max({window.top() - c.y(), 0.0, c.y() - window.bottom()});
        return std::hypot(dx, dy);
    };
    QStringList missing, outside;
    QRectF address;
    int expected = 0, found = 0;
    for (const QString& line : customer().Anschrift.split(QStringLiteral("\r\n"))) {
        QStringList keys;
        for (const QString& token : line.split(u' ', Qt::SkipEmptyParts)) {
            if (keyOf(token).size() >= 2) // "&" and the like, which OCR may or may not read
                keys << keyOf(token);
        }
        expected += int(keys.size());
        QList<const Word*> best;
        double bestDistance = 0;
        for (const auto& [id, words] : lines) {
            QList<const Word*> matched;
            QRectF box;
            for (const QString& key : keys) {
                for (const Word* w : words) {
                    if (w->key == key && !matched.contains(w)) {
                        matched << w;
                        box = box.isNull() ? w->box : box.united(w->box);
                        break;
                    }
                }
            }
            if (matched.isEmpty())
                continue;
            const double distance = distanceToWindow(box);
            if (matched.size() > best.size() ||
                (matched.size() == best.size() && distance < bestDistance)) {
                best = matched;
                bestDistance = distance;
            }
        }
        if (best.size() < keys.size())
            missing << line;
        for (const Word* w : best) {
            address = address.isNull() ? w->box : address.united(w->box);
            if (!allowed.contains(w->box))
                outside << QStringLiteral("\"%1\" at %2, %3 mm")
                               .arg(w->text)
                               .arg(w->box.left(), 0, 'f', 1)
                               .arg(w->box.top(), 0, 'f', 1);
        }
        found += int(best.size());
    }
    qInfo().noquote() << QStringLiteral("%1: address words read %2/%3, outside the window %4; "
                                        "address from %5, %6 to %7, %8 mm; window from %9, %10 to "
                                        "%11, %12 mm")
                             .arg(name)
                             .arg(found)
                             .arg(expected)
                             .arg(outside.size())
                             .arg(address.left(), 0, 'f', 1)
                             .arg(address.top(), 0, 'f', 1)
                             .arg(address.right(), 0, 'f', 1)
                             .arg(address.bottom(), 0, 'f', 1)
                             .arg(window.left(), 0, 'f', 0)
                             .arg(window.top(), 0, 'f', 0)
                             .arg(window.right(), 0, 'f', 0)
                             .arg(window.bottom(), 0, 'f', 0);
    // OCR may miss a word; most of the address must be there to judge where it stands.
    QVERIFY2(found * 5 >= expected * 4,
             qPrintable(QStringLiteral("address lines not read whole on page 1: ") +
                        missing.join(u"; ")));
    QVERIFY2(outside.isEmpty(), qPrintable(QStringLiteral("address words outside the window: ") +
                                           outside.join(u"; ")));
}

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
