#pragma once

#include "printing.h"

// What the printing library hands the program when it is loaded on the first print. Printing needs
// the print system's library and with it some twenty shared libraries that the window has no use
// for until the user prints; kept out of the program, they cost its start nothing.
namespace letter::plugin {

// Raised whenever the table below changes, so that a program never calls into a library that was
// built from other headers.
constexpr int version = 2;

struct Functions {
    int version;
    PrinterDC (*currentPrinterDC)();
    PrintResult (*print)(const PrintJob& job, const PrinterDC& dc);
    bool (*writeLetterPdf)(const PrintJob& job, const QString& fileName, QString* media,
                           bool* onePaper);
};

} // namespace letter::plugin

extern "C" {
// The one symbol the printing library exports.
__attribute__((visibility("default"))) const letter::plugin::Functions* rbw_printing_functions();
}
