// Set-up both fuzz targets share. Text documents ask the application for fonts, and the metafile
// player's text records need them too, so one offscreen application serves every input. Broken
// pictures make the image decoders complain on every input; only crashes matter here.
#include <QGuiApplication>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}
