// Reads arbitrary bytes as a letter and prints it as "Drucken" does, into a PDF file instead of
// the queue: composed by the page layer on the letter's own pages and painted page by page. It must
// neither crash nor take more than moments, whatever the file asks of the pages.
#include "printing.h"

#include <QDir>
#include <QFile>
#include <QTextDocument>

#include <cstdint>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const rtf::Letter letter =
        rtf::read(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    letter::PrintJob job;
    job.body = letter.body.get();
    job.page = letter.page;
    job.sections = letter.sections;
    job.facingPages = letter.facingPages;
    job.mirrorMargins = letter.mirrorMargins;
    static const QString pdf =
        QDir::temp().filePath(QStringLiteral("rbw-page-fuzzer-%1.pdf").arg(getpid()));
    QString media;
    bool onePaper = false;
    (void)letter::writeLetterPdf(job, pdf, &media, &onePaper);
    QFile::remove(pdf);
    return 0;
}
