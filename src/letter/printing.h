#pragma once

#include "rtfreader.h"

#include <QString>

#include <vector>

class QTextDocument;

namespace letter {

// The current printer's device context: the system's default queue, or why there is none to print
// on. Read anew for each print; it holds no state of the program's.
class PrinterDC {
public:
    PrinterDC() = default;

    // The print system's name of the queue; empty when there is no default printer to print on.
    const QString& queue() const { return queue_; }
    // Empty when there is a default printer to print on; otherwise why not, in German.
    const QString& fault() const { return fault_; }

private:
    friend PrinterDC currentPrinterDC();
    QString queue_;
    QString fault_;
};

// The device context of the system's default printer, as it stands now. Asks the print system
// with short timeouts, so a print system that is down or does not answer costs a few seconds at
// most; a default printer that is paused or refuses jobs counts as no printer to print on.
PrinterDC currentPrinterDC();

struct PrintJob {
    const QTextDocument* body = nullptr;
    int selectionStart = 0;
    int selectionLength = 0;            // 0: the whole letter
    rtf::PageSetup page;                // the page when sections is empty
    std::vector<rtf::Section> sections; // the letter's sections with their pages
    bool facingPages = false;
    bool mirrorMargins = false; // left and right margins swap on left pages
};

struct PrintResult {
    bool ok = true;
    QString message; // German, for the user, when not ok
};

// Prints the job in one print job on the context's printer, composed by the page layer on the
// letter's own pages: each section's paper and margins where the letter sets them, otherwise A4
// with business-letter margins; the headers and footers the body holds (see model.h) as the pages
// ask. The documents handed in are not changed.
PrintResult print(const PrintJob& job, const PrinterDC& dc);

// The job as print() hands it to the queue: its composed pages painted into a PDF file. Sets
// media to the print system's name of the paper the job asks for (its first page's), and onePaper
// to whether every page is on that paper. False when it cannot be written.
bool writeLetterPdf(const PrintJob& job, const QString& fileName, QString* media = nullptr,
                    bool* onePaper = nullptr);

} // namespace letter
