// Loads arbitrary bytes as the letter area loads Brief.rtf: read, fitted to the control's width,
// laid out in a shown control, and the copy it hands to printing made. None of it may crash or
// take more than moments, whatever the file holds.
#include "richtextbox.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDir>
#include <QFile>

#include <cstdint>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString path =
        QDir::temp().filePath(QStringLiteral("rbw-letter-fuzzer-%1.rtf").arg(getpid()));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    letter::RichTextBox box;
    box.resize(800, 600);
    box.show();
    if (box.LoadFile(path)) {
        QApplication::processEvents(); // the first paint, and the layout behind the first screen
        (void)box.document()->documentLayout()->documentSize();
        const letter::PrintJob job = box.printJob();
        (void)(job.body ? job.body->characterCount() : 0);
    }
    QFile::remove(path);
    return 0;
}
