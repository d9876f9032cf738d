// A bare Qt window with a letter (Brief.html beside the program, its picture beside it) in a rich
// text control, read through setHtml: the yardstick for the program's start with the same letter
// as RTF. Ends after its first paint.
#include "firstpaint.h"

#include <QApplication>
#include <QFile>
#include <QTextEdit>
#include <QUrl>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QString folder = QCoreApplication::applicationDirPath();
    QFile file(folder + QStringLiteral("/Brief.html"));
    if (!file.open(QIODevice::ReadOnly))
        return 2;

    QTextEdit edit;
    edit.document()->setBaseUrl(QUrl::fromLocalFile(folder + QStringLiteral("/")));
    edit.setHtml(QString::fromUtf8(file.readAll()));
    edit.resize(591, 558); // the program's window size
    QuitAfterFirstPaint quit(edit);
    edit.show();
    return app.exec();
}
