// In-process timings, each repetition one run of one task, medians taken by the benchmark library:
//   load/*      the letter control loading an RTF letter, against Qt's own HTML import of the same
//               letter into an equal text control (both in a shown window)
//   read/*      the same two without any control: RTF reader against QTextDocument::setHtml
//   merge/*     the three placeholders replaced as "Platzhalter ersetzen" does, in the program's
//               window, shown; and the same on the letter's document alone, without any control
//   print/*     the merged letter spooled to the default printer, as "Drucken" does
//   type/*      a character typed on page 10 of a 20-page letter with a letterhead and numbered
//               footer, in the shown window: the time until the pages shown are composed again,
//               and until the whole letter is
//   typing/*    a character typed into a 20-page letter in the shown window, from the key press
//               to the letter area's repaint done (its own letter, written here)
// The letters come from RBW_BENCH_INPUT (see make-letters.py). Run with QT_QPA_PLATFORM=offscreen.
#include "form1.h"
#include "pagelayout.h"
#include "lettertasks.h"
#include "printing.h"
#include "richtextbox.h"
#include "rtfreader.h"
#include "startup.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

QString inputDir;
bool cupsPrinting = false;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        std::exit(2);
    }
    return file.readAll();
}

QString letterPath(const std::string& name, const char* ext)
{
    return inputDir + u'/' + QString::fromStdString(name) + QLatin1String(ext);
}

// The program's window, and beside it a window with a plain text control of the letter control's
// size for Qt's HTML import. Both shown (offscreen) and settled before any timing.
struct Windows {
    Form1 form{[] {
        Form1::Environment env;
        env.report = [](QWidget*, const QString&) {};
        return env;
    }()};
    QWidget peerWindow;
    QTextEdit* peer = new QTextEdit(&peerWindow);

    Windows()
    {
        peerWindow.setGeometry(form.geometry());
        peer->setGeometry(form.rtfPrint->geometry());
        form.show();
        peerWindow.show();
        settle();
    }
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // As after a user's pause: the letter laid out to its end, the event queue empty.
    void settleFully()
    {
        form.rtfPrint->document()->documentLayout()->documentSize();
        settle();
    }
};

// Made in main, after the application object and gone before it.
Windows* theWindows = nullptr;

Windows& windows()
{
    return *theWindows;
}

void waitForIdleQueue()
{
    if (cupsPrinting)
        QProcess::execute(
            QStringLiteral("sh"),
            {QStringLiteral("-c"),
             QStringLiteral("while [ -n \"$(lpstat -o 2>/dev/null)\" ]; do sleep 0.1; done")});
}

// A letter of some twenty pages, with a letterhead and a footer that numbers its pages.
QByteArray twentyPages()
{
    QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}\\f0\\fs22"
                     "{\\header Tintenhof - Federkielsammlung\\par}"
                     "{\\footer Seite {\\field{\\*\\fldinst PAGE}{\\fldrslt 1}} von "
                     "{\\field{\\*\\fldinst NUMPAGES}{\\fldrslt 1}}\\par}";
    for (int i = 1; i <= 370; ++i)
        rtf += "Absatz " + QByteArray::number(i) + ": " +
               QByteArray("Ein Satz, der den Brief weiter fuellt. ").repeated(8) + "\\par ";
    return rtf + "}";
}

// Types one character a repetition in the middle of the letter (page 10), shown there; `whole`:
// the timing ends once the rest of the letter is composed too, not just the pages shown.
void composeAfterTyping(benchmark::State& state, bool whole)
{
    Windows& w = windows();
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Brief.rtf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(twentyPages()) < 0)
        std::exit(2);
    file.close();
    w.form.rtfPrint->LoadFile(path);
    QTextDocument* document = w.form.rtfPrint->document();
    auto* layout = qobject_cast<letter::PageLayout*>(document->documentLayout());
    if (!layout) {
        state.SkipWithError("the letter area has no page layout");
        return;
    }
    layout->composeAll();
    const int at = document->findBlockByNumber(185).position() + 10;
    QTextCursor caret(document);
    caret.setPosition(at);
    w.form.rtfPrint->setTextCursor(caret);
    w.form.rtfPrint->ensureCursorVisible();
    w.settleFully();
    state.counters["pages"] = layout->pageCount();
    for (auto _ : state) {
        QTextCursor typing = w.form.rtfPrint->textCursor();
        typing.insertText(QStringLiteral("x"));
        if (whole)
            layout->composeAll();
        state.PauseTiming();
        w.settle();
        state.ResumeTiming();
    }
}

void loadRtf(benchmark::State& state, const std::string& name)
{
    Windows& w = windows();
    const QString path = letterPath(name, ".rtf");
    for (auto _ : state) {
        const letter::LoadResult loaded = w.form.rtfPrint->LoadFile(path);
        if (!loaded) {
            state.SkipWithError("not loaded");
            break;
        }
        state.PauseTiming();
        Windows::settle();
        state.ResumeTiming();
    }
}

void loadHtml(benchmark::State& state, const std::string& name)
{
    Windows& w = windows();
    const QString path = letterPath(name, ".html");
    for (auto _ : state) {
        // What LoadFile does too: read the file, build a document, hand it to the control.
        const QString html = QString::fromUtf8(readAll(path));
        auto* doc = new QTextDocument(w.peer);
        doc->setHtml(html);
        QTextDocument* old = w.peer->document()->parent() == w.peer ? w.peer->document() : nullptr;
        w.peer->setDocument(doc);
        delete old;
        state.PauseTiming();
        Windows::settle();
        state.ResumeTiming();
    }
}

void readRtf(benchmark::State& state, const std::string& name)
{
    const QByteArray bytes = readAll(letterPath(name, ".rtf"));
    for (auto _ : state) {
        rtf::Letter letter = rtf::read(bytes);
        benchmark::DoNotOptimize(letter.body.get());
    }
}

void readHtml(benchmark::State& state, const std::string& name)
{
    const QString html = QString::fromUtf8(readAll(letterPath(name, ".html")));
    for (auto _ : state) {
        QTextDocument doc;
        doc.setHtml(html);
        benchmark::DoNotOptimize(&doc);
    }
}

void mergeLetter(benchmark::State& state, const std::string& name)
{
    Windows& w = windows();
    const QString path = letterPath(name, ".rtf");
    for (auto _ : state) {
        state.PauseTiming();
        w.form.rtfPrint->LoadFile(path);
        w.settleFully();
        const int before = countPlaceholders(*w.form.rtfPrint->document());
        state.ResumeTiming();
        mergeFirstCustomer(*w.form.rtfPrint, QDate(2026, 12, 24));
        state.PauseTiming();
        const int after = countPlaceholders(*w.form.rtfPrint->document());
        state.counters["placeholders"] = before;
        if (before == 0 || after != 0) {
            state.SkipWithError("placeholders not all found or not all replaced");
            state.ResumeTiming();
            break;
        }
        state.ResumeTiming();
    }
}

void mergeDocument(benchmark::State& state, const std::string& name)
{
    const QByteArray bytes = readAll(letterPath(name, ".rtf"));
    for (auto _ : state) {
        state.PauseTiming();
        auto letter = std::make_unique<rtf::Letter>(rtf::read(bytes));
        const int before = countPlaceholders(*letter->body);
        merge::DocumentCursor control(*letter->body);
        state.ResumeTiming();
        mergeFirstCustomer(control, QDate(2026, 12, 24));
        state.PauseTiming();
        const int after = countPlaceholders(*letter->body);
        state.counters["placeholders"] = before;
        letter.reset();
        if (before == 0 || after != 0) {
            state.SkipWithError("placeholders not all found or not all replaced");
            state.ResumeTiming();
            break;
        }
        state.ResumeTiming();
    }
}

void printLetter(benchmark::State& state, const std::string& name)
{
    Windows& w = windows();
    const QString path = letterPath(name, ".rtf");
    QTemporaryDir out;
    for (auto _ : state) {
        state.PauseTiming();
        w.form.rtfPrint->LoadFile(path);
        mergeFirstCustomer(*w.form.rtfPrint, QDate(2026, 12, 24));
        w.settleFully();
        waitForIdleQueue(); // the previous job's conversion would otherwise run alongside
        state.ResumeTiming();
        if (cupsPrinting) {
            // "Drucken": the default printer's device context, then the letter control prints.
            const letter::PrintResult printed =
                w.form.rtfPrint->SelPrint(letter::currentPrinterDC());
            if (!printed.ok) {
                state.SkipWithError("not printed");
                break;
            }
        } else {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(out.filePath(QStringLiteral("letter.pdf")));
            w.form.rtfPrint->document()->print(&printer);
        }
    }
    state.SetLabel(cupsPrinting ? "CUPS queue" : "PDF file, no print server");
    waitForIdleQueue();
}

// A plain letter of `pages` A4 pages: a header and a footer with the page number, paragraphs of
// running text.
QByteArray letterOfPages(int pages)
{
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\paperw11906\\paperh16838"
                     "\\margl1417\\margr1134\\margt1417\\margb1134\\fs22"
                     "{\\header\\pard\\qr Tintenhof Federkielsammlung\\par}"
                     "{\\footer\\pard\\qc Seite {\\field{\\*\\fldinst PAGE}{\\fldrslt 1}}\\par}\n";
    const QByteArray sentence =
        "Wir bedanken uns f\\'fcr Ihre Bestellung und liefern die Federkiele, "
        "die Tinte und das Papier rechtzeitig zum vereinbarten Termin. ";
    // About 5.7 paragraphs of six sentences fill a page at this size.
    for (int p = 0; p < pages * 57 / 10; ++p) {
        rtf += "\\pard\\sa120 ";
        for (int s = 0; s < 6; ++s)
            rtf += sentence;
        rtf += "\\par\n";
    }
    return rtf + '}';
}

// Counts the paints of the letter area's viewport, so that a timing can wait for the next.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The 20-page letter in the letter area, the caret in the middle of its tenth page, that page on
// the screen.
bool prepareTyping(Windows& w, benchmark::State& state, int& pages)
{
    letter::RichTextBox& box = *w.form.rtfPrint;
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("letter-20-pages.rtf"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(letterOfPages(20)) < 0) {
        state.SkipWithError("cannot write the letter");
        return false;
    }
    file.close();
    box.LoadFile(path);
    auto* layout = qobject_cast<letter::PageLayout*>(box.document()->documentLayout());
    if (!layout) {
        state.SkipWithError("the letter area has no page layout");
        return false;
    }
    layout->composeAll();
    w.settle();
    pages = int(layout->sheets().size());
    const QRectF tenth = layout->sheets()[std::min(pages, 10) - 1];
    box.verticalScrollBar()->setValue(int(tenth.center().y()) - box.viewport()->height() / 2);
    w.settle();
    QTextCursor caret = box.cursorForPosition(box.viewport()->rect().center());
    box.setTextCursor(caret);
    box.setFocus();
    w.settleFully();
    return true;
}

void typeCharacter(benchmark::State& state, const std::string&)
{
    Windows& w = windows();
    letter::RichTextBox& box = *w.form.rtfPrint;
    // Loaded once for all repetitions, each of which types one more character.
    static int pages = 0;
    if (pages == 0 && !prepareTyping(w, state, pages))
        return;
    PaintCounter counter;
    box.viewport()->installEventFilter(&counter);
    for (auto _ : state) {
        const int before = counter.paints;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        QCoreApplication::sendEvent(&box, &press);
        QCoreApplication::sendEvent(&box, &release);
        while (counter.paints == before)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.PauseTiming();
        // What the keystroke left behind (the caret's blink), untimed; typing comes faster than
        // the pause after which the pages behind the screen are composed again.
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    box.viewport()->removeEventFilter(&counter);
    state.counters["pages"] = pages;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    startup::registerFonts();
    startup::installGermanTranslations(app);
    inputDir = qEnvironmentVariable("RBW_BENCH_INPUT");
    if (inputDir.isEmpty()) {
        std::fputs("RBW_BENCH_INPUT names the folder with the letters\n", stderr);
        return 2;
    }
    cupsPrinting = qEnvironmentVariable("RBW_BENCH_PRINT") != u"pdf" &&
                   !QPrinterInfo::defaultPrinter().isNull();
    const int repetitions = qEnvironmentVariableIntValue("RBW_BENCH_REPETITIONS") > 0
                                ? qEnvironmentVariableIntValue("RBW_BENCH_REPETITIONS")
                                : 7;

    const auto add = [&](const std::string& label, auto function, const std::string& name,
                         int reps) {
        benchmark::RegisterBenchmark((label + '/' + name).c_str(), function, name)
            ->Iterations(1)
            ->Repetitions(reps)
            ->ReportAggregatesOnly(true)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    };
    for (const std::string name : {"letter-1300k", "letter-2600k"}) {
        add("load/RichTextBox::LoadFile", loadRtf, name, repetitions);
        add("load/QTextDocument::setHtml", loadHtml, name, repetitions);
        add("read/rtf::read", readRtf, name, repetitions);
        add("read/QTextDocument::setHtml", readHtml, name, repetitions);
        add("merge/ReplacePlaceholder", mergeLetter, name, repetitions);
        add("merge/DocumentCursor", mergeDocument, name, repetitions);
    }
    add("print/RichTextBox::SelPrint", printLetter, "letter-1300k", std::max(3, repetitions - 2));
    benchmark::RegisterBenchmark("type/character on page 10 of 20, pages shown", composeAfterTyping,
                                 false)
        ->Iterations(20)
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly(true)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("type/character on page 10 of 20, whole letter",
                                 composeAfterTyping, true)
        ->Iterations(20)
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly(true)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("typing/repaint after typing/letter-20-pages", typeCharacter,
                                 std::string("letter-20-pages"))
        ->Iterations(1)
        ->Repetitions(std::max(40, 5 * repetitions))
        ->ComputeStatistics(
            "max",
            [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
        ->ReportAggregatesOnly(true)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);

    benchmark::Initialize(&argc, argv);
    {
        Windows w;
        theWindows = &w;
        benchmark::RunSpecifiedBenchmarks();
        theWindows = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
