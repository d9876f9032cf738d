// Feeds arbitrary bytes to the RTF reader: it must neither crash, leak, hang nor blow up memory.
#include "rtfreader.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Text documents ask the application for fonts; one offscreen application serves every input.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv);
    // Broken pictures make the image decoders complain on every input; only crashes matter here.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const rtf::Letter letter =
        rtf::read(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    // Positions must stay countable: the merge walks the document by them.
    (void)letter.body->characterCount();
    (void)letter.body->toPlainText();
    return 0;
}
