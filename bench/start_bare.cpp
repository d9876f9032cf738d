// A bare Qt window with the letter's text (Brief.txt beside the program) in a plain text control,
// the yardstick for the program's start. Ends after its first paint.
#include "firstpaint.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QFile file(QCoreApplication::applicationDirPath() + QStringLiteral("/Brief.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return 2;

    QPlainTextEdit edit;
    edit.setPlainText(QString::fromUtf8(file.readAll()));
    edit.resize(591, 558); // the program's window size
    QuitAfterFirstPaint quit(edit);
    edit.show();
    return app.exec();
}
