// Set-up the fuzz targets share. Text documents ask the application for fonts, and the metafile
// player's text records need them too, so one offscreen application serves every input (one with
// widgets for the letter area's target). Broken pictures make the image decoders complain on every
// input; only crashes matter here.
#ifdef RBW_FUZZ_WIDGETS
#include <QApplication>
using Application = QApplication;
#else
#include <QGuiApplication>
using Application = QGuiApplication;
#endif

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Never destroyed: the widgets' input devices go with the application's statics at exit, and
    // destroyed after them they crash.
    static Application* app = new Application(*argc, *argv);
    (void)app;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}
