// Paints one letter file as "Drucken" would print it, into a PDF file instead of the queue:
//   rbw_compose_pdf FILE.rtf OUT.pdf
// loads FILE.rtf into the letter control as the window does (not shown) and writes the PDF that
// printing would hand to the print server, unmerged. For looking at and measuring a layout
// without a print server.
#include "printing.h"
#include "richtextbox.h"
#include "startup.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    // Nothing is shown: no window system needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fputs("usage: rbw_compose_pdf FILE.rtf OUT.pdf\n", stderr);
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
    QString media;
    if (!letter::writeLetterPdf(box.printJob(), args[2], &media)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args[2]));
        return 1;
    }
    std::printf("%s\n", qPrintable(media));
    return 0;
}
