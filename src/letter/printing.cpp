#include "printing.h"

#include "composer.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>
#include <QTextDocument>

#include <cups/cups.h>

#include <algorithm>
#include <sys/socket.h>

namespace letter {
namespace {

// The print system must answer within these, or the user hears that it does not; without them a
// print server that hangs would freeze the window.
constexpr int connectTimeoutMs = 3000;
constexpr double answerTimeoutSeconds = 4.0;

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
            httpSetTimeout(
                http_, answerTimeoutSeconds, [](http_t*, void*) { return 0; }, nullptr);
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

// The job's name in the queue: the letter's title, or "Brief".
QString jobTitle(const PrintJob& job)
{
    const QString title = job.body->metaInformation(QTextDocument::DocumentTitle);
    return title.isEmpty() ? QStringLiteral("Brief") : title;
}

// The resolution the letter is composed and painted in: the one Qt's printers work in.
constexpr int resolution = 1200;

// Paints the composed pages into a PDF file, each page on its own paper.
bool writePdf(const page::Composition& composition, QPdfWriter& writer)
{
    QPainter painter;
    for (int i = 0; i < int(composition.pages().size()); ++i) {
        const page::Page& sheet = composition.pages()[i];
        const qreal w = composition.mm(sheet.paper.width());
        const qreal h = composition.mm(sheet.paper.height());
        const QPageSize size(QSizeF(std::min(w, h), std::max(w, h)), QPageSize::Millimeter,
                             QString(), QPageSize::FuzzyMatch);
        const QPageLayout layout(size, w > h ? QPageLayout::Landscape : QPageLayout::Portrait,
                                 QMarginsF());
        writer.setPageLayout(layout);
        if (i == 0) {
            if (!painter.begin(&writer))
                return false;
        } else if (!writer.newPage())
            return false;
        composition.paint(painter, i);
    }
    return painter.end();
}

// The print system's name of a page's paper: a standard size by its name, any other by its
// measures.
QString mediaName(const page::Composition& composition, const page::Page& sheet)
{
    const qreal w = composition.mm(sheet.paper.width());
    const qreal h = composition.mm(sheet.paper.height());
    const QPageSize size(QSizeF(std::min(w, h), std::max(w, h)), QPageSize::Millimeter, QString(),
                         QPageSize::FuzzyMatch);
    if (size.id() != QPageSize::Custom)
        return size.key();
    return QStringLiteral("Custom.%1x%2mm")
        .arg(std::min(w, h), 0, 'f', 1)
        .arg(std::max(w, h), 0, 'f', 1);
}

// The paper of the first page, and whether every page is on that paper the same way round.
QString mediaName(const page::Composition& composition, bool* onePaper)
{
    if (composition.pages().empty())
        return QStringLiteral("A4");
    const page::Page& front = composition.pages().front();
    const QString first = mediaName(composition, front);
    const auto landscape = [](const page::Page& sheet) {
        return sheet.paper.width() > sheet.paper.height();
    };
    if (onePaper) {
        *onePaper = std::all_of(composition.pages().begin(), composition.pages().end(),
                                [&](const page::Page& sheet) {
                                    return mediaName(composition, sheet) == first &&
                                           landscape(sheet) == landscape(front);
                                });
    }
    return first;
}

// Hands the file to the queue as one job over a connection with our timeouts; the job's id, or 0.
int submit(const QString& queue, const QString& title, const QByteArray& pdf, const QString& media,
           bool onePaper)
{
    Connection connection;
    if (!connection.get())
        return 0;
    const QByteArray name = queue.toUtf8();
    const QByteArray jobTitle = title.toUtf8();
    // The paper of the first page, so that the queue does not fit the letter to a paper of its own.
    cups_option_t* options = nullptr;
    int count = cupsAddOption("media", media.toUtf8().constData(), 0, &options);
    // Where the queue turns the PDF into PostScript, Ghostscript's way makes the letter's embedded
    // fonts into bitmap glyphs at 300 dpi; Poppler's keeps them as outlines, so the letter prints
    // at the printer's own resolution. Queues that take the PDF as it is ignore the option.
    count = cupsAddOption("pdftops-renderer", "pdftops", count, &options);
    const int id =
        cupsCreateJob(connection.get(), name.constData(), jobTitle.constData(), count, options);
    cupsFreeOptions(count, options);
    if (id <= 0)
        return 0;
    // The print system's first step lays every page of a PDF onto the job's one paper, so a letter
    // whose sections change paper or turn would come out all on the first page's. Such a letter
    // goes in as a PDF already past that step: each page then keeps its own paper on its way to
    // the printer, and the job's paper is only where the printer starts.
    const char* format = onePaper ? CUPS_FORMAT_PDF : "application/vnd.cups-pdf";
    bool sent = cupsStartDocument(connection.get(), name.constData(), id, jobTitle.constData(),
                                  format, 1) == HTTP_STATUS_CONTINUE;
    sent = sent && cupsWriteRequestData(connection.get(), pdf.constData(), size_t(pdf.size())) ==
                       HTTP_STATUS_CONTINUE;
    const ipp_status_t finished = cupsFinishDocument(connection.get(), name.constData());
    if (!sent || finished > IPP_STATUS_OK_EVENTS_COMPLETE) {
        cupsCancelJob2(connection.get(), name.constData(), id, 0);
        return 0;
    }
    return id;
}

// Whether the job of that id is still on its way: not stopped, cancelled or aborted.
bool jobAlive(int id)
{
    Connection connection;
    if (!connection.get())
        return false;
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                     "/jobs/%d", id);
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "job-state");
    ipp_t* response = cupsDoRequest(connection.get(), request, "/");
    if (!response)
        return false;
    ipp_attribute_t* state = ippFindAttribute(response, "job-state", IPP_TAG_ENUM);
    const int value = state ? ippGetInteger(state, 0) : 0;
    ippDelete(response);
    return value != 0 && value != IPP_JSTATE_STOPPED && value != IPP_JSTATE_CANCELED &&
           value != IPP_JSTATE_ABORTED;
}

} // namespace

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
    dc.printer_ = std::make_shared<QPrinter>(info, QPrinter::HighResolution);
    return dc;
}

bool writeLetterPdf(const PrintJob& job, const QString& fileName, QString* media, bool* onePaper)
{
    if (!job.body)
        return false;
    // The letter as it is printed: the selection alone where there is one, with the stories the
    // letter keeps in documents of their own added as its headers and footers.
    std::unique_ptr<QTextDocument> letter =
        job.selectionLength > 0
            ? page::selectionOnly(*job.body, job.selectionStart, job.selectionLength)
            : std::unique_ptr<QTextDocument>(job.body->clone());
    if (job.header && !job.header->isEmpty())
        page::appendStory(*letter, *job.header, rtf::StoryKind::Header);
    if (job.footer && !job.footer->isEmpty())
        page::appendStory(*letter, *job.footer, rtf::StoryKind::Footer);
    page::Letter composed;
    composed.document = letter.get();
    composed.sections = job.sections;
    if (composed.sections.empty()) {
        rtf::Section only;
        only.page = job.page;
        composed.sections.push_back(only);
    }
    composed.facingPages = job.facingPages;
    composed.mirrorMargins = job.mirrorMargins;

    QPdfWriter writer(fileName);
    writer.setResolution(resolution);
    writer.setTitle(jobTitle(job));
    writer.setCreator(QStringLiteral("Rundbriefwerkstatt"));
    const std::unique_ptr<page::Composition> composition = page::compose(composed, writer);
    if (!writePdf(*composition, writer))
        return false;
    if (media)
        *media = mediaName(*composition, onePaper);
    return true;
}

PrintResult print(const PrintJob& job, const PrinterDC& dc)
{
    if (!dc.printer())
        return {false, dc.fault().isEmpty() ? noPrinter() : dc.fault()};
    if (!job.body)
        return {};

    QTemporaryFile file;
    if (!file.open())
        return {false, notHandedOver(dc.queue())};
    QString media;
    bool onePaper = true;
    if (!writeLetterPdf(job, file.fileName(), &media, &onePaper))
        return {false, notHandedOver(dc.queue())};
    file.seek(0);
    const QByteArray pdf = file.readAll();
    const QString title = jobTitle(job);

    // libcups hands the job over without a timeout of its own; make sure the server is there.
    if (!serverAnswers(dc.queue()))
        return {false, noPrintSystem()};
    int id = submit(dc.queue(), title, pdf, media, onePaper);
    // A queue that takes no PDF past the fitting step still gets the letter, on the first page's
    // paper.
    if (id <= 0 && !onePaper && answered())
        id = submit(dc.queue(), title, pdf, media, true);
    if (id <= 0 || !jobAlive(id))
        return {false, notHandedOver(dc.queue())};
    return {};
}

} // namespace letter
