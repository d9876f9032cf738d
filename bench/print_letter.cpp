// Prints one letter file as the program prints its template, for the page-layout comparison
// (bench/layout.py):
//   rbw_bench_print_letter FILE.rtf TITLE
// loads FILE.rtf into the letter control (created as in the window, not shown), names the print
// job TITLE and prints the whole letter with SelPrint on the default printer, unmerged. The queue
// puts the title into the name of the file it writes, which is how the caller finds it.
#include "printing.h"
#include "richtextbox.h"
#include "startup.h"

#include <QApplication>
#include <QTextDocument>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fputs("usage: rbw_bench_print_letter FILE.rtf TITLE\n", stderr);
        return 2;
    }
    startup::registerFonts();
    letter::RichTextBox box;
    const letter::LoadResult loaded = box.LoadFile(args[1]);
    if (!loaded) {
        std::fprintf(stderr, "cannot load %s: %s\n", qPrintable(args[1]),
                     qPrintable(loaded.reason));
        return 1;
    }
    box.document()->setMetaInformation(QTextDocument::DocumentTitle, args[2]);
    const letter::PrintResult printed = box.SelPrint(letter::currentPrinterDC());
    if (!printed.ok) {
        std::fprintf(stderr, "not printed: %s\n", qPrintable(printed.message));
        return 1;
    }
    return 0;
}
