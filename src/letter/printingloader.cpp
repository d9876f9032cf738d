// The program's side of printing: printing.h's functions, forwarded to the printing library, which
// is loaded when the first of them is called (see printingplugin.h).
#include "printingplugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace letter {
namespace {

struct Loaded {
    const plugin::Functions* functions = nullptr;
    QString fault; // German, for the user, when there is no library to print with
};

QString missingLibrary()
{
    return QStringLiteral("Das Programm ist unvollständig installiert: Die Druckfunktion (%1) "
                          "fehlt oder kann nicht geladen werden. Installieren Sie das Programm "
                          "erneut und versuchen Sie es noch einmal.")
        .arg(QStringLiteral(RBW_PRINTING_LIBRARY));
}

Loaded load()
{
    // Beside the program, as it is installed and built; never along a search path, where another
    // file of that name could stand in for it.
    const QString path =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(RBW_PRINTING_LIBRARY));
    QLibrary library(path);
    // The library stays loaded: what it hands out may be freed by its own code at any time.
    library.setLoadHints(QLibrary::PreventUnloadHint);
    using Entry = const plugin::Functions* (*)();
    const auto entry = reinterpret_cast<Entry>(library.resolve("rbw_printing_functions"));
    const plugin::Functions* functions = entry ? entry() : nullptr;
    if (!functions || functions->version != plugin::version) {
        qWarning("%s: %s", qPrintable(path),
                 functions ? "built for another version of the program"
                           : qPrintable(library.errorString()));
        return {nullptr, missingLibrary()};
    }
    return {functions, QString()};
}

const Loaded& printing()
{
    static const Loaded loaded = load();
    return loaded;
}

} // namespace

PrinterDC currentPrinterDC()
{
    const Loaded& loaded = printing();
    if (!loaded.functions) {
        PrinterDC dc;
        dc.fault_ = loaded.fault;
        return dc;
    }
    return loaded.functions->currentPrinterDC();
}

PrintResult print(const PrintJob& job, const PrinterDC& dc)
{
    const Loaded& loaded = printing();
    if (!loaded.functions)
        return {false, loaded.fault};
    return loaded.functions->print(job, dc);
}

bool writeLetterPdf(const PrintJob& job, const QString& fileName, QString* media, bool* onePaper)
{
    const Loaded& loaded = printing();
    return loaded.functions && loaded.functions->writeLetterPdf(job, fileName, media, onePaper);
}

} // namespace letter
