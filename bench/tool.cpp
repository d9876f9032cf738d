// One letter task a process, for timings and memory measured from outside the process:
//   rbw_bench_tool text FILE.rtf          the letter's plain text, UTF-8, to stdout
//   rbw_bench_tool load FILE.rtf          loads it into the letter control, then ends
//   rbw_bench_tool count FILE.rtf         placeholders before and after the merge
//   rbw_bench_tool print FILE.rtf         loads, merges and prints on the default printer
//   rbw_bench_tool print-pdf FILE.rtf OUT the same, but into a PDF file (for machines without a
//                                         print server)
//   rbw_bench_tool queue-pdf FILE.rtf OUT loads, merges and writes the PDF file printing hands
//                                         the queue (composed on the letter's pages)
// The letter control is created as in the window but not shown.
#include "lettertasks.h"
#include "printing.h"
#include "richtextbox.h"
#include "startup.h"

#include <QApplication>
#include <QPrinter>
#include <QTextStream>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fputs("usage: rbw_bench_tool text|load|count|print|print-pdf|queue-pdf FILE.rtf "
                   "[OUT.pdf]\n",
                   stderr);
        return 2;
    }
    startup::registerFonts();
    const QString& task = args[1];
    letter::RichTextBox box;
    const letter::LoadResult loaded = box.LoadFile(args[2]);
    if (!loaded) {
        std::fprintf(stderr, "cannot load %s: %s\n", qPrintable(args[2]),
                     qPrintable(loaded.reason));
        return 1;
    }
    if (task == u"load")
        return 0;
    if (task == u"text") {
        QTextStream(stdout) << box.toPlainText() << '\n';
        return 0;
    }
    if (task == u"count") {
        const int before = countPlaceholders(*box.document());
        mergeFirstCustomer(box, QDate(2026, 12, 24));
        std::printf("%d %d\n", before, countPlaceholders(*box.document()));
        return 0;
    }
    mergeFirstCustomer(box, QDate::currentDate());
    if (task == u"print") {
        const letter::PrintResult printed = box.SelPrint(letter::currentPrinterDC());
        if (!printed.ok) {
            std::fprintf(stderr, "not printed: %s\n", qPrintable(printed.message));
            return 1;
        }
        return 0;
    }
    if (task == u"queue-pdf" && args.size() > 3)
        return letter::writeLetterPdf(box.printJob(), args[3]) ? 0 : 1;
    if (task == u"print-pdf" && args.size() > 3) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(args[3]);
        box.document()->print(&printer);
        return 0;
    }
    std::fprintf(stderr, "unknown task %s\n", qPrintable(task));
    return 2;
}
