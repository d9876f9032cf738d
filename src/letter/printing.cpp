#include "printing.h"

#include "composer.h"

#include <QDir>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryFile>
#include <QTextDocument>

#include <cups/cups.h>

#include <algorithm>
#include <utility>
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

// The ServerName a client.conf gives, or nothing.
QByteArray serverNameIn(const QString& conf)
{
    QFile file(conf);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    while (!file.atEnd()) {
        const QList<QByteArray> words = file.readLine().simplified().split(' ');
        if (words.size() == 2 && words[0].compare("ServerName", Qt::CaseInsensitive) == 0)
            return words[1];
    }
    return {};
}

// The print server the system names now, found as libcups finds it when it starts: CUPS_SERVER,
// else the user's client.conf, else the system's, else the local socket. Found anew for each
// connection, so a print server named since the last print is the one asked, and libcups' own
// choice for the rest of the process stays as it is.
QByteArray serverName()
{
    QByteArray name = qgetenv("CUPS_SERVER");
    if (name.isEmpty())
        name = serverNameIn(QDir::home().filePath(QStringLiteral(".cups/client.conf")));
    if (name.isEmpty()) {
        const QString root = qEnvironmentVariableIsEmpty("CUPS_SERVERROOT")
                                 ? QStringLiteral("/etc/cups")
                                 : qEnvironmentVariable("CUPS_SERVERROOT");
        name = serverNameIn(root + QStringLiteral("/client.conf"));
    }
    if (name.isEmpty())
        name = QFile::exists(QStringLiteral("/run/cups/cups.sock"))
                   ? QByteArray("/run/cups/cups.sock")
                   : QByteArray("localhost");
    return name;
}

// A connection of our own to the print server, with the timeouts above.
class Connection {
public:
    Connection()
    {
        QByteArray host = serverName();
        int port = ippPort();
        // A host may name its port ("printhost:8631", "[::1]:8631"); a socket's path and a bare
        // IPv6 address keep their colons.
        const qsizetype colon = host.lastIndexOf(':');
        if (!host.startsWith('/') && colon > 0 && host.indexOf(']', colon) < 0 &&
            (host.startsWith('[') || host.indexOf(':') == colon)) {
            bool number = false;
            const int given = host.mid(colon + 1).toInt(&number);
            if (number) {
                port = given;
                host.truncate(colon);
            }
        }
        http_ = httpConnect2(host.constData(), port, nullptr, AF_UNSPEC, cupsEncryption(), 1,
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

// The server's answer to one request, which it owns; its status is the answer's own.
class Answer {
public:
    explicit Answer(ipp_t* response = nullptr) : response_(response) { }
    ~Answer() { ippDelete(response_); }
    Answer(Answer&& other) noexcept : response_(std::exchange(other.response_, nullptr)) { }
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;

    ipp_t* get() const { return response_; }
    // Whether the server answered at all; errors of the request ("no such printer", "not that
    // format") are answers, a server that could not be reached or did not answer in time gives
    // none, and one that fails in itself counts as none.
    bool answered() const
    {
        return response_ && ippGetStatusCode(response_) < IPP_STATUS_ERROR_INTERNAL;
    }
    bool ok() const
    {
        return response_ && ippGetStatusCode(response_) <= IPP_STATUS_OK_EVENTS_COMPLETE;
    }

private:
    ipp_t* response_;
};

// Sends the request (which it frees) and waits for its answer.
Answer ask(const Connection& connection, ipp_t* request, const char* resource = "/")
{
    return Answer(cupsDoRequest(connection.get(), request, resource));
}

// A request about the queue, by the name the print server knows it by.
ipp_t* queueRequest(ipp_op_t operation, const QByteArray& queue)
{
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                     "/printers/%s", queue.constData());
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    return request;
}

// Whether the server answers about the queue, within the timeouts.
bool serverAnswers(const QString& queue)
{
    Connection connection;
    if (!connection.get())
        return false;
    ipp_t* request = queueRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, queue.toUtf8());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-state");
    return ask(connection, request).answered();
}

// The job's name in the queue: the letter's title, or "Brief".
QString jobTitle(const PrintJob& job)
{
    const QString title = job.body->metaInformation(QTextDocument::DocumentTitle);
    return title.isEmpty() ? QStringLiteral("Brief") : title;
}

// The resolution the letter is composed and painted in: a pixel a twip. Qt sets a face in whole
// pixels, and at 1440 dpi every size in half points is one, so lines are as wide as the font's own
// widths make them (at 1200 dpi an 11-point face is a fifth of a percent narrower, and lines end a
// word later than in the word processor). The letter area composes in it too.
constexpr int resolution = 1440;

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

// A job handed to the queue, or why not.
struct Submitted {
    int id = 0; // 0 when the queue did not take it
    // Whether the server answered each request of the job: a job it refused was answered, one it
    // could not be asked about or that went unanswered was not.
    bool answered = false;
};

// Hands the file to the queue as one job over a connection with our timeouts.
Submitted submit(const QString& queue, const QString& title, const QByteArray& pdf,
                 const QString& media, bool onePaper)
{
    Connection connection;
    if (!connection.get())
        return {};
    const QByteArray name = queue.toUtf8();
    const QByteArray resource = "/printers/" + name;
    const QByteArray jobTitle = title.toUtf8();

    ipp_t* create = queueRequest(IPP_OP_CREATE_JOB, name);
    ippAddString(create, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr,
                 jobTitle.constData());
    // The paper of the first page, so that the queue does not fit the letter to a paper of its own.
    cups_option_t* options = nullptr;
    int count = cupsAddOption("media", media.toUtf8().constData(), 0, &options);
    // Where the queue turns the PDF into PostScript, Ghostscript's way makes the letter's embedded
    // fonts into bitmap glyphs at 300 dpi, and Poppler's own PostScript keeps them as outlines but
    // drops what tells a glyph's character, so a PDF the queue makes of it again had no text to
    // search or copy. Poppler's way through cairo keeps both: outlines, and glyphs named after
    // their characters. Only a glyph that stands for no character of the font's own (a ligature
    // some fonts keep outside their character map, which has no text in our PDF either) becomes
    // an image, at the printer's resolution. Queues that take the PDF as it is ignore the option.
    count = cupsAddOption("pdftops-renderer", "pdftocairo", count, &options);
    cupsEncodeOptions2(create, count, options, IPP_TAG_OPERATION);
    cupsEncodeOptions2(create, count, options, IPP_TAG_JOB);
    cupsFreeOptions(count, options);
    const Answer created = ask(connection, create, resource.constData());
    ipp_attribute_t* idAttribute =
        created.ok() ? ippFindAttribute(created.get(), "job-id", IPP_TAG_INTEGER) : nullptr;
    const int id = idAttribute ? ippGetInteger(idAttribute, 0) : 0;
    if (id <= 0)
        return {0, created.answered()};

    // The print system's first step lays every page of a PDF onto the job's one paper, so a letter
    // whose sections change paper or turn would come out all on the first page's. Such a letter
    // goes in as a PDF already past that step: each page then keeps its own paper on its way to
    // the printer, and the job's paper is only where the printer starts.
    const char* format = onePaper ? CUPS_FORMAT_PDF : "application/vnd.cups-pdf";
    ipp_t* send = queueRequest(IPP_OP_SEND_DOCUMENT, name);
    ippAddInteger(send, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
    ippAddString(send, IPP_TAG_OPERATION, IPP_TAG_NAME, "document-name", nullptr,
                 jobTitle.constData());
    ippAddString(send, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format);
    ippAddBoolean(send, IPP_TAG_OPERATION, "last-document", 1);
    bool sent = cupsSendRequest(connection.get(), send, resource.constData(),
                                CUPS_LENGTH_VARIABLE) == HTTP_STATUS_CONTINUE;
    ippDelete(send);
    sent = sent && cupsWriteRequestData(connection.get(), pdf.constData(), size_t(pdf.size())) ==
                       HTTP_STATUS_CONTINUE;
    const Answer handedOver(cupsGetResponse(connection.get(), resource.constData()));
    if (!sent || !handedOver.ok()) {
        // The job would otherwise wait in the queue for a document that never comes. Whatever the
        // server says to this, the job's own answer is what tells whether it answered.
        cupsCancelJob2(connection.get(), name.constData(), id, 0);
        return {0, handedOver.answered()};
    }
    return {id, true};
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
    const Answer answer = ask(connection, request);
    ipp_attribute_t* state =
        answer.ok() ? ippFindAttribute(answer.get(), "job-state", IPP_TAG_ENUM) : nullptr;
    const int value = state ? ippGetInteger(state, 0) : 0;
    return value != 0 && value != IPP_JSTATE_STOPPED && value != IPP_JSTATE_CANCELED &&
           value != IPP_JSTATE_ABORTED;
}

} // namespace

PrinterDC currentPrinterDC()
{
    PrinterDC dc;
    Connection connection;
    if (!connection.get()) {
        dc.fault_ = noPrintSystem();
        return dc;
    }
    // Asked first, so that a server that does not answer is told from one without printers.
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-name");
    if (!ask(connection, request).answered()) {
        dc.fault_ = noPrintSystem();
        return dc;
    }
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(connection.get(), &dests);
    // The default as the user's settings and the server name it, in that order.
    const cups_dest_t* dest = cupsGetDest(nullptr, nullptr, count, dests);
    if (count == 0)
        dc.fault_ = noPrinter();
    else if (!dest)
        dc.fault_ = noDefaultPrinter();
    else {
        const QString queue = QString::fromUtf8(dest->name);
        const char* state = cupsGetOption("printer-state", dest->num_options, dest->options);
        const char* accepting =
            cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
        if (state && qstrcmp(state, "5") == 0)
            dc.fault_ = printerStopped(queue);
        else if (accepting && qstrcmp(accepting, "false") == 0)
            dc.fault_ = printerRejects(queue);
        else
            dc.queue_ = queue;
    }
    cupsFreeDests(count, dests);
    return dc;
}

bool writeLetterPdf(const PrintJob& job, const QString& fileName, QString* media, bool* onePaper)
{
    if (!job.body)
        return false;
    // The letter as it is printed: the selection alone where there is one. The whole letter is
    // composed from the letter itself, which composing copies anyway.
    std::unique_ptr<QTextDocument> selection;
    if (job.selectionLength > 0)
        selection = page::selectionOnly(*job.body, job.selectionStart, job.selectionLength);
    const page::Letter composed = page::Letter::of(selection ? *selection : *job.body, job.sections,
                                                   job.page, job.facingPages, job.mirrorMargins);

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
    if (dc.queue().isEmpty())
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
    Submitted submitted = submit(dc.queue(), title, pdf, media, onePaper);
    // A queue that refuses a PDF past the fitting step still gets the letter, on the first page's
    // paper; a server that did not answer is not asked again.
    if (submitted.id <= 0 && !onePaper && submitted.answered)
        submitted = submit(dc.queue(), title, pdf, media, true);
    if (submitted.id <= 0 || !jobAlive(submitted.id))
        return {false, notHandedOver(dc.queue())};
    return {};
}

} // namespace letter
