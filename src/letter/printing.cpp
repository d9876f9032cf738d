#include "printing.h"
#include "pictureobjects.h"

#include <QAbstractTextDocumentLayout>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <cups/cups.h>

#include <algorithm>
#include <sys/socket.h>

namespace letter {
namespace {

// The print system must answer within these, or the user hears that it does not; without them a
// print server that hangs would freeze the window.
constexpr int connectTimeoutMs = 3000;
constexpr double answerTimeoutSeconds = 4.0;

// A4 with the margins of a business letter: 25 mm left for filing and 20 mm right as the letter
// standard asks; 20 mm top and bottom, which leaves room for a header or footer line without
// wasting the page of a letter that brings its own letterhead as text.
constexpr qreal defaultLeftMm = 25.0;
constexpr qreal defaultRightMm = 20.0;
constexpr qreal defaultTopMm = 20.0;
constexpr qreal defaultBottomMm = 20.0;

// Where header and footer sit when they fit: half an inch from the paper's edge, the distance
// letter files use when they name none.
constexpr qreal headerDistanceMm = 12.7;

QString noPrintSystem()
{
    return QStringLiteral("Das Drucksystem ist nicht erreichbar oder antwortet nicht. Starten Sie "
                          "den Druckdienst (CUPS) oder den Computer neu und versuchen Sie es "
                          "erneut.");
}

QString noPrinter()
{
    return QStringLiteral("Es ist kein Drucker eingerichtet. Richten Sie in den "
                          "Systemeinstellungen einen Drucker ein und versuchen Sie es erneut.");
}

QString noDefaultPrinter()
{
    return QStringLiteral("Es ist kein Standarddrucker festgelegt. Legen Sie in den "
                          "Systemeinstellungen einen Ihrer Drucker als Standarddrucker fest und "
                          "versuchen Sie es erneut.");
}

QString printerStopped(const QString& queue)
{
    return QStringLiteral("Der Standarddrucker „%1“ ist angehalten. Setzen Sie den Drucker in den "
                          "Systemeinstellungen fort und versuchen Sie es erneut.")
        .arg(queue);
}

QString printerRejects(const QString& queue)
{
    return QStringLiteral("Der Standarddrucker „%1“ nimmt zurzeit keine Druckaufträge an. Lassen "
                          "Sie in den Systemeinstellungen wieder Aufträge für diesen Drucker zu "
                          "und versuchen Sie es erneut.")
        .arg(queue);
}

QString notHandedOver(const QString& queue)
{
    return QStringLiteral("Der Brief konnte nicht an den Drucker „%1“ übergeben werden. Prüfen "
                          "Sie den Drucker in den Systemeinstellungen und versuchen Sie es "
                          "erneut.")
        .arg(queue);
}

// A connection of our own to the print server, with the timeouts above.
class Connection {
public:
    Connection()
    {
        http_ = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                             connectTimeoutMs, nullptr);
        if (http_)
            httpSetTimeout(http_, answerTimeoutSeconds, [](http_t*, void*) { return 0; }, nullptr);
    }
    ~Connection()
    {
        if (http_)
            httpClose(http_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    http_t* get() const { return http_; }

private:
    http_t* http_ = nullptr;
};

// Whether libcups' last request succeeded: the statuses up to the last of the successful ones.
bool succeeded()
{
    return cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE;
}

// Whether the server answered the last request at all. Errors of the request ("no such printer",
// "none there") are answers; libcups reports a server it could not reach, or one that did not
// answer in time, among the server errors.
bool answered()
{
    return cupsLastError() < IPP_STATUS_ERROR_INTERNAL;
}

// Asks the server whether the queue is there, which also resets libcups' last status, so that
// afterwards it tells whether the job was handed over.
bool serverAnswers(const QString& queue)
{
    Connection connection;
    if (!connection.get())
        return false;
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                     "/printers/%s", queue.toUtf8().constData());
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-state");
    ipp_t* response = cupsDoRequest(connection.get(), request, "/");
    const bool gotAnswer = response != nullptr;
    ippDelete(response);
    return gotAnswer;
}

qreal twipsToMm(int twips)
{
    return twips * 25.4 / 1440.0;
}

// The sheet the letter asks for, in millimetres.
QPageLayout sheetFor(const rtf::PageSetup& page)
{
    QPageSize size(QPageSize::A4);
    bool landscape = page.landscape;
    if (page.paperWidth > 0 && page.paperHeight > 0) {
        const int shortSide = std::min(page.paperWidth, page.paperHeight);
        const int longSide = std::max(page.paperWidth, page.paperHeight);
        // Matches a standard size the printer knows by name where the file means one.
        size = QPageSize(QSizeF(twipsToMm(shortSide), twipsToMm(longSide)), QPageSize::Millimeter);
        landscape = landscape || page.paperWidth > page.paperHeight;
    }
    QMarginsF margins(page.marginLeft > 0 ? twipsToMm(page.marginLeft) : defaultLeftMm,
                      page.marginTop > 0 ? twipsToMm(page.marginTop) : defaultTopMm,
                      page.marginRight > 0 ? twipsToMm(page.marginRight) : defaultRightMm,
                      page.marginBottom > 0 ? twipsToMm(page.marginBottom) : defaultBottomMm);

    QPageLayout layout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(), QPageLayout::Millimeter);
    // Margins that leave no room to write in are a broken file, not the letter's wish.
    const QSizeF paper = layout.fullRect(QPageLayout::Millimeter).size();
    if (paper.width() - margins.left() - margins.right() < 20.0
        || paper.height() - margins.top() - margins.bottom() < 20.0)
        margins = QMarginsF(defaultLeftMm, defaultTopMm, defaultRightMm, defaultBottomMm);
    layout.setMode(QPageLayout::FullPageMode);
    layout.setMargins(margins);
    return layout;
}

// A copy of the document laid out on the printer itself, so fonts, indents and pictures come out
// at their real size, and the letter on screen keeps its own layout.
std::unique_ptr<QTextDocument> copyForPrinter(const QTextDocument& source, QPrinter& printer)
{
    std::unique_ptr<QTextDocument> copy(source.clone());
    copy->setUndoRedoEnabled(false);
    copy->documentLayout()->setPaintDevice(&printer);
    rtf::installPictureHandlers(*copy); // metafiles and boxes are drawn at the printer's resolution
    // The page's margins are the letter's margins; the editor's small inner margin is not.
    copy->setDocumentMargin(0);
    return copy;
}

// Leaves only the selection in the copy. The first paragraph keeps the format of the paragraph the
// selection starts in, as the user sees it on screen.
void keepOnly(QTextDocument& copy, int start, int length)
{
    QTextCursor selected(&copy);
    const int end = copy.characterCount() - 1;
    selected.setPosition(std::clamp(start, 0, end));
    const QTextBlockFormat firstBlock = selected.blockFormat();
    selected.setPosition(std::clamp(start + length, 0, end), QTextCursor::KeepAnchor);
    const QTextDocumentFragment fragment = selected.selection();

    QTextCursor all(&copy);
    all.select(QTextCursor::Document);
    all.insertFragment(fragment);
    QTextCursor(&copy).setBlockFormat(firstBlock);
}

// Paints the part of the document that lies in view with the view's top left corner at at.
void paintPart(QPainter& painter, QTextDocument& document, const QPointF& at, const QRectF& view)
{
    painter.save();
    painter.translate(at - view.topLeft());
    painter.setClipRect(view);
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = view;
    // Text without a colour of its own is black on paper, whatever the desktop's colours are.
    context.palette.setColor(QPalette::Text, Qt::black);
    document.documentLayout()->draw(&painter, context);
    painter.restore();
}

} // namespace

PrinterDC::PrinterDC() = default;
PrinterDC::~PrinterDC() = default;
PrinterDC::PrinterDC(PrinterDC&&) noexcept = default;
PrinterDC& PrinterDC::operator=(PrinterDC&&) noexcept = default;

PrinterDC currentPrinterDC()
{
    PrinterDC dc;
    // Forgets the server libcups remembered, so each print asks the one the system names now.
    cupsSetServer(nullptr);

    QString queue;
    {
        Connection connection;
        if (!connection.get()) {
            dc.fault_ = noPrintSystem();
            return dc;
        }
        cups_dest_t* dests = nullptr;
        const int count = cupsGetDests2(connection.get(), &dests);
        if (count == 0 && !answered()) {
            dc.fault_ = noPrintSystem();
            return dc;
        }
        // The default as the user's settings and the server name it, in that order.
        const cups_dest_t* dest = cupsGetDest(nullptr, nullptr, count, dests);
        if (count == 0)
            dc.fault_ = noPrinter();
        else if (!dest)
            dc.fault_ = noDefaultPrinter();
        else {
            queue = QString::fromUtf8(dest->name);
            const char* state = cupsGetOption("printer-state", dest->num_options, dest->options);
            const char* accepting =
                cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
            if (state && qstrcmp(state, "5") == 0)
                dc.fault_ = printerStopped(queue);
            else if (accepting && qstrcmp(accepting, "false") == 0)
                dc.fault_ = printerRejects(queue);
        }
        cupsFreeDests(count, dests);
        if (!dc.fault_.isEmpty())
            return dc;
    }

    const QPrinterInfo info = QPrinterInfo::printerInfo(queue);
    if (info.isNull()) {
        dc.fault_ = notHandedOver(queue);
        return dc;
    }
    dc.queue_ = queue;
    dc.printer_ = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    return dc;
}

PrintResult print(const PrintJob& job, const PrinterDC& dc)
{
    if (!dc.printer())
        return {false, dc.fault().isEmpty() ? noPrinter() : dc.fault()};
    if (!job.body)
        return {};
    QPrinter& printer = *dc.printer();

    const QPageLayout sheet = sheetFor(job.page);
    printer.setFullPage(true);
    if (!printer.setPageLayout(sheet)) {
        // A printer that does not take the whole layout still takes the paper and its direction.
        printer.setPageSize(sheet.pageSize());
        printer.setPageOrientation(sheet.orientation());
    }
    printer.setCopyCount(1);
    printer.setPrintRange(QPrinter::AllPages);
    printer.setColorMode(QPrinter::Color);
    const QString title = job.body->metaInformation(QTextDocument::DocumentTitle);
    printer.setDocName(title.isEmpty() ? QStringLiteral("Brief") : title);

    // In full page mode the painter's origin is the paper's corner, in the printer's pixels.
    const int resolution = printer.resolution();
    const QRectF paper = printer.pageLayout().fullRectPixels(resolution);
    const QMarginsF margins = sheet.marginsPixels(resolution);
    const QRectF area = paper.marginsRemoved(margins);
    const qreal headerDistance = headerDistanceMm / 25.4 * resolution;

    std::unique_ptr<QTextDocument> body = copyForPrinter(*job.body, printer);
    if (job.selectionLength > 0)
        keepOnly(*body, job.selectionStart, job.selectionLength);
    body->setPageSize(area.size());
    const int pages = std::max(1, body->pageCount());

    std::unique_ptr<QTextDocument> header, footer;
    if (job.header && !job.header->isEmpty()) {
        header = copyForPrinter(*job.header, printer);
        header->setTextWidth(area.width());
    }
    if (job.footer && !job.footer->isEmpty()) {
        footer = copyForPrinter(*job.footer, printer);
        footer->setTextWidth(area.width());
    }

    // Qt hands the job over without a timeout of its own; make sure the server is there first.
    if (!serverAnswers(dc.queue()))
        return {false, noPrintSystem()};

    QPainter painter;
    if (!painter.begin(&printer))
        return {false, notHandedOver(dc.queue())};
    bool pageFailed = false;
    for (int page = 0; page < pages && !pageFailed; ++page) {
        if (page > 0 && !printer.newPage()) {
            pageFailed = true;
            break;
        }
        paintPart(painter, *body, area.topLeft(),
                  QRectF(0, page * area.height(), area.width(), area.height()));
        if (header) {
            // In the top margin: at the usual distance from the edge, higher up when it is taller.
            const qreal height = header->size().height();
            const qreal top = std::max(0.0, std::min(headerDistance, area.top() - height));
            paintPart(painter, *header, QPointF(area.left(), top),
                      QRectF(0, 0, area.width(), area.top() - top));
        }
        if (footer) {
            // In the bottom margin, ending at the usual distance from the edge where it fits.
            const qreal height = footer->size().height();
            const qreal top = std::max(area.bottom(), paper.bottom() - headerDistance - height);
            paintPart(painter, *footer, QPointF(area.left(), top),
                      QRectF(0, 0, area.width(), paper.bottom() - top));
        }
    }
    const bool ended = painter.end();
    if (pageFailed || !ended || printer.printerState() == QPrinter::Error
        || printer.printerState() == QPrinter::Aborted || !succeeded())
        return {false, notHandedOver(dc.queue())};
    return {};
}

} // namespace letter
