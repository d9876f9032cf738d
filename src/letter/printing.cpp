#include "printing.h"

#include <QPrinter>
#include <QPrinterInfo>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace letter {

PrinterDC::PrinterDC() = default;
PrinterDC::~PrinterDC() = default;
PrinterDC::PrinterDC(PrinterDC&&) noexcept = default;
PrinterDC& PrinterDC::operator=(PrinterDC&&) noexcept = default;

PrinterDC currentPrinterDC()
{
    PrinterDC dc;
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull()) {
        dc.fault_ = QStringLiteral("Es ist kein Standarddrucker eingerichtet.");
        return dc;
    }
    dc.printer_ = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    return dc;
}

PrintResult print(const PrintJob& job, const PrinterDC& dc)
{
    if (!dc.printer())
        return {false, dc.fault()};
    if (job.selectionLength > 0) {
        QTextCursor cursor(const_cast<QTextDocument*>(job.body));
        cursor.setPosition(job.selectionStart);
        cursor.setPosition(job.selectionStart + job.selectionLength, QTextCursor::KeepAnchor);
        QTextDocument part;
        QTextCursor(&part).insertFragment(cursor.selection());
        part.print(dc.printer());
    } else {
        job.body->print(dc.printer());
    }
    return {};
}

} // namespace letter
