#pragma once

#include "rtfreader.h"

#include <QString>

#include <memory>

class QPrinter;
class QTextDocument;

namespace letter {

// The current printer's device context: a printer set up for the system's default queue. Read
// anew for each print; it holds no state of the program's.
class PrinterDC {
public:
    PrinterDC();
    ~PrinterDC();
    PrinterDC(PrinterDC&&) noexcept;
    PrinterDC& operator=(PrinterDC&&) noexcept;

    QPrinter* printer() const { return printer_.get(); }
    // Empty when there is a default printer to print on; otherwise why not, in German.
    const QString& fault() const { return fault_; }

private:
    friend PrinterDC currentPrinterDC();
    std::unique_ptr<QPrinter> printer_;
    QString fault_;
};

// The device context of the system's default printer, as it stands now.
PrinterDC currentPrinterDC();

struct PrintJob {
    const QTextDocument* body = nullptr;
    int selectionStart = 0;
    int selectionLength = 0; // 0: the whole letter
    const QTextDocument* header = nullptr;
    const QTextDocument* footer = nullptr;
    rtf::PageSetup page;
};

struct PrintResult {
    bool ok = true;
    QString message; // German, for the user, when not ok
};

PrintResult print(const PrintJob& job, const PrinterDC& dc);

} // namespace letter
