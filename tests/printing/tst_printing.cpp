// Prints through the real print system: a PDF-writing queue set up by scripts/cups-test-env, whose
// files the tests read back with the poppler tools and OCR. The fault cases put that queue (or the
// whole print system, as the program sees it) into each broken state and put it back afterwards.
#include "composer.h"
#include "form1.h"
#include "printing.h"
#include "printqueue.h"
#include "richtextbox.h"
#include "skips.h"
#include "startup.h"
#include "testfiles.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

#include <cups/cups.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// Read once at program start, from the variables scripts/cups-test-env exports. Either one being
// empty means there is no test queue, and initTestCase() checks for that before anything is
// printed.
const QString printerName = qEnvironmentVariable("RBW_PRINTER");
const QString pdfFolder = qEnvironmentVariable("RBW_PDF_DIR");

// A template only plain text, paragraphs and bold, which every reader of letter files shows.
const QByteArray letterRtf =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs24 "
    "#ANSCHRIFT#\\par\\par Musterstadt, den #HEUTE#\\par\\par #BRIEFANREDE#\\par\\par "
    "{\\b Ihre Bestellung Nummer 4711}\\par "
    "wir danken Ihnen f\\'fcr Ihre Bestellung aus dem Herbstkatalog.\\par\\par "
    "Mit freundlichen Gr\\'fc\\'dfen\\par Tintenhof Federkielsammlung\\par}";

// The texts from here to noPrintSystem are compared whole with what the window reports, quotation
// marks and full stops included, so a change of wording in the program has to be made here too.
// The queue's name is filled in for %1.
QString stopped(const QString& queue)
{
    return QStringLiteral("Der Standarddrucker „%1“ ist angehalten. Setzen Sie den Drucker in den "
                          "Systemeinstellungen fort und versuchen Sie es erneut.")
        .arg(queue);
}
QString rejecting(const QString& queue)
{
    return QStringLiteral("Der Standarddrucker „%1“ nimmt zurzeit keine Druckaufträge an. Lassen "
                          "Sie in den Systemeinstellungen wieder Aufträge für diesen Drucker zu "
                          "und versuchen Sie es erneut.")
        .arg(queue);
}
// Expected where the printer passed its check but the job was not taken: in fault() for a queue
// that starts rejecting in between, and in the scripted server test for a document refused for
// good.
QString notHandedOver(const QString& queue)
{
    return QStringLiteral("Der Brief konnte nicht an den Drucker „%1“ übergeben werden. Prüfen "
                          "Sie den Drucker in den Systemeinstellungen und versuchen Sie es "
                          "erneut.")
        .arg(queue);
}
const QString noPrinter = QStringLiteral(
    "Es ist kein Drucker eingerichtet. Richten Sie in den Systemeinstellungen einen Drucker ein "
    "und versuchen Sie es erneut.");
const QString noDefault = QStringLiteral(
    "Es ist kein Standarddrucker festgelegt. Legen Sie in den Systemeinstellungen einen Ihrer "
    "Drucker als Standarddrucker fest und versuchen Sie es erneut.");
const QString noPrintSystem = QStringLiteral(
    "Das Drucksystem ist nicht erreichbar oder antwortet nicht. Starten Sie den Druckdienst "
    "(CUPS) oder den Computer neu und versuchen Sie es erneut.");

// What a finished tool left behind. An exitCode of -1 means that it did not start, did not finish
// in time or crashed, which no exit code of a normally ended program on Unix can be mistaken for,
// as those run from 0 to 255.
struct Run {
    int exitCode = -1;
    QString output;
};

// Runs a program to its end and blocks meanwhile. The output is standard output alone when the
// program succeeds, so that callers can parse it without warnings mixed in, and gains standard
// error when it fails, so that the reason reaches the test log.
Run run(const QString& program, const QStringList& arguments, int timeoutMs = 60000)
{
    QProcess process;
    // The tools' messages in one language, to read them.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // False also when the program could not be started at all, so a tool that is not installed is
    // reported as not finished too. After the kill the second wait collects the child before
    // QProcess is destroyed.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {-1, QStringLiteral("%1 did not finish").arg(program)};
    }
    // After a crash exitCode() means nothing, so the exit status decides first.
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    QString output = QString::fromUtf8(process.readAllStandardOutput());
    if (code != 0)
        output += QString::fromUtf8(process.readAllStandardError());
    return {code, output};
}

// An administrative command for the print server: as root directly, otherwise as the environment
// script says (sudo without asking).
Run admin(const QStringList& command)
{
    // The variable holds a command prefix. With "sudo -n" the words become sudo, -n and then the
    // command, and sudo is the program started; with an empty variable the command's own first
    // word is. Skipping empty parts matters for that second case, as an empty string would
    // otherwise come first and be taken for the program. The command itself must not be empty.
    QStringList words = qEnvironmentVariable("RBW_CUPS_ADMIN").split(u' ', Qt::SkipEmptyParts);
    words << command;
    const QString program = words.takeFirst();
    return run(program, words);
}

// Puts the queue back the way scripts/test left it.
bool restoreQueue()
{
    // The script is sourced inside a shell of its own, to which its path is handed as $0, so a
    // path with blanks needs no quoting here. What the script exports ends with that shell: the
    // test process keeps the environment it was started with.
    const QString script = QStringLiteral(RBW_SOURCE_DIR "/scripts/cups-test-env");
    const Run r =
        run(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral(". \"$0\""), script});
    if (r.exitCode != 0)
        qWarning("restoring the print queue failed: %s", qPrintable(r.output));
    return r.exitCode == 0;
}

// Others may print on the same queue meanwhile (a benchmark, another build folder's run of the
// same checkout), so each test's job carries a title of its own, which the queue also puts into
// the file's name.
QString nameForPrinting(QTextDocument& document)
{
    // The process id keeps two test programs apart and the counter keeps apart the jobs of one, as
    // in RBWTest4242x3. Call this before taking a toHtml() snapshot for comparison, since the
    // title is part of the HTML a document gives.
    static int counter = 0;
    const QString title = QStringLiteral("RBWTest%1x%2").arg(::getpid()).arg(++counter);
    document.setMetaInformation(QTextDocument::DocumentTitle, title);
    return title;
}

// Prints and waits, within a bound, for the queue to finish the job of that title and its file to
// be written. Returns the file, or an empty string when nothing came out.
QString printAndCollect(const QString& title, const std::function<letter::PrintResult()>& print)
{
    // The callback prints only here, after the caller has evaluated the title argument, so
    // nameForPrinting() can stand directly in the call and the job still carries the title. Each
    // way to fail leaves a warning that says which step it was, and callers need only check for an
    // empty result.
    const letter::PrintResult printed = print();
    if (!printed.ok) {
        qWarning("printing failed: %s", qPrintable(printed.message));
        return {};
    }
    const printqueue::Collected collected = printqueue::waitForPdf(printerName, pdfFolder, title);
    if (collected.givenUp())
        qWarning("the queue did not finish the job (state %d)", collected.state);
    else if (collected.pdf.isEmpty())
        qWarning("no PDF for %s appeared in %s", qPrintable(title), qPrintable(pdfFolder));
    return collected.pdf;
}

// The window as the print tests start it: the program's folder is the test's, today is a fixed
// day, and what the window would tell the user goes into `messages`.
Form1::Environment windowEnvironment(const QString& folder, QStringList& messages)
{
    // The report callback keeps a reference to messages, so the list must outlive the form made
    // from this environment. The fixed day is what makes the letters say 14.03.26, which the tests
    // look for in the printed text.
    Form1::Environment env;
    env.programFolder = folder;
    env.today = [] { return QDate(2026, 3, 14); };
    env.report = [&messages](QWidget*, const QString& text) { messages << text; };
    return env;
}

// Clicks "Drucken"; what the window told the user, if anything, is why it did not print.
letter::PrintResult clickPrint(Form1& form, const QStringList& messages)
{
    // click() returns once the button's handler is done, so the messages can be looked at
    // directly. The list is not cleared first: a message from an earlier step on the same form,
    // such as the merge, also counts as a failure to print.
    form.cmdPrint->click();
    return messages.isEmpty() ? letter::PrintResult{}
                              : letter::PrintResult{false, messages.join(u'\n')};
}

// Gives -1 when pdfinfo fails or names no page count, which fails each comparison the tests make
// with it.
int pageCount(const QString& pdf)
{
    const Run info = run(QStringLiteral("pdfinfo"), {pdf});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(info.output);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// The page's size in millimetres as it is shown and rendered: a sheet the PDF turns a quarter
// (a landscape page the print path put on an upright sheet) counts the way round it is shown.
QSizeF pageSizeMm(const QString& pdf, int page)
{
    // Only the one page is asked for, because the pages of a letter with sections can differ in
    // size. pdfinfo then writes a line such as "Page 1 size: 595.28 x 841.89 pts", and 595.28 / 72
    // * 25.4 gives 210 mm. The " x " in the pattern keeps it off the line with the file's size in
    // bytes.
    const Run info =
        run(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QString::number(page),
                                        QStringLiteral("-l"), QString::number(page), pdf});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("size:\\s+([\\d.]+) x ([\\d.]+) pts")).match(info.output);
    // The default QSizeF is -1 by -1, which is no paper's size, so an unreadable file fails the
    // size checks instead of passing them.
    if (!m.hasMatch())
        return {};
    const QSizeF size(m.captured(1).toDouble() / 72.0 * 25.4,
                      m.captured(2).toDouble() / 72.0 * 25.4);
    const QRegularExpressionMatch r =
        QRegularExpression(QStringLiteral("rot:\\s+(\\d+)")).match(info.output);
    // Modulo 180 leaves 90 for both 90 and 270 degrees, where width and height change places, and
    // 0 for 0 and 180, where they stay.
    const int turn = r.hasMatch() ? r.captured(1).toInt() % 180 : 0;
    return turn == 90 ? size.transposed() : size;
}

// The page's words, read the way a person reads them: the page is rendered and read by OCR, so
// that what the print path makes of the text layer does not matter. Lines come out as lines.
QString pageText(const QString& pdf, int page)
{
    // The rendered image lives only as long as this folder, which is removed on return. With
    // -singlefile pdftoppm adds no page number to the name, so the image is at base plus .pgm
    // whatever page was asked for.
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("seite"));
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-gray"),
         QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
         QStringLiteral("-singlefile"), pdf, base});
    const Run ocr =
        run(QStringLiteral("tesseract"), {base + QStringLiteral(".pgm"), QStringLiteral("-"),
                                          QStringLiteral("-l"), QStringLiteral("deu")});
    // Blank lines are dropped and runs of blanks become one, so that the first and last entries
    // are the first and last printed lines. The header and footer tests depend on that when they
    // look at lines by their index.
    QStringList lines;
    for (const QString& line : ocr.output.split(u'\n')) {
        if (!line.trimmed().isEmpty())
            lines << line.simplified();
    }
    return lines.join(u'\n');
}

// A file that pdfinfo cannot read has a page count of -1, so the loop does not run and the result
// is empty.
QString allText(const QString& pdf)
{
    QStringList pages;
    for (int page = 1; page <= pageCount(pdf); ++page)
        pages << pageText(pdf, page);
    return pages.join(u'\n');
}

// Where within text, from from on, words occur with at most a few characters read wrongly (OCR
// takes an l for a |, now and then): the end of the best match, or -1.
qsizetype findRoughly(const QString& text, const QString& words, qsizetype from,
                      int* errors = nullptr)
{
    // A phrase that wraps in the letter still matches, because line ends become blanks. Each is
    // replaced by exactly one character, so a position in hay plus from is a position in text.
    const QString hay = QString(text.mid(from)).replace(u'\n', u' ');
    const qsizetype m = words.size();
    // One misreading is allowed in a short phrase and one more for every full 15 characters:
    // "Herrn" may have one, and the 59 characters of the sentence about the Herbstkatalog 59 / 15
    // + 1 = 4.
    const int allowed = int(m / 15) + 1;
    // Edit distance of words against any stretch of hay ending at each position.
    QList<int> previous(hay.size() + 1, 0), current(hay.size() + 1);
    // Row i holds, for each j, the fewest edits that turn the first i characters of words into
    // some stretch of hay ending at j. The row before the first is all zeros, which lets a match
    // start anywhere in hay at no cost.
    for (qsizetype i = 1; i <= m; ++i) {
        // Before any of hay is read, i characters of words can only be matched by leaving them all
        // out.
        current[0] = int(i);
        for (qsizetype j = 1; j <= hay.size(); ++j) {
            const int substitute = previous[j - 1] + (words[i - 1] == hay[j - 1] ? 0 : 1);
            // The three choices are to match or replace a character, to leave one of words out,
            // and to skip an extra one in hay. The smallest carries on.
            current[j] = std::min({substitute, previous[j] + 1, current[j - 1] + 1});
        }
        // The finished row becomes previous, so after the loop it is previous that holds the costs
        // for the whole of words; the loop below reads that one.
        std::swap(previous, current);
    }
    qsizetype best = -1;
    // Starting one above the limit and asking for strictly fewer errors leaves best at -1 unless a
    // match is within the limit, and takes the leftmost end among equally good ones. That leaves
    // inOrder() as much text as possible for its next phrase.
    int bestErrors = allowed + 1;
    for (qsizetype j = 0; j <= hay.size(); ++j) {
        if (previous[j] < bestErrors) {
            bestErrors = previous[j];
            best = j;
        }
    }
    // Set on failure as well, then to one more than was allowed.
    if (errors)
        *errors = bestErrors;
    return bestErrors <= allowed ? from + best : -1;
}

// Whether a page, its lines as OCR read them, begins with the header line and ends with the footer
// line the header and footer tests give their letters.
bool headedAndFooted(const QStringList& lines)
{
    // Splitting a string gives at least one entry, even for an empty page, so first and last exist
    // for lines made that way. Both phrases are over 15 characters long, so each may have two
    // misread ones.
    return findRoughly(lines.constFirst(), QStringLiteral("Kopfzeile Tintenhof"), 0) >= 0 &&
           findRoughly(lines.constLast(), QStringLiteral("Fußzeile Postfach"), 0) >= 0;
}

bool inOrder(const QString& text, const QStringList& phrases)
{
    // Each search starts where the last match ended, so phrases must follow each other without
    // overlapping. A phrase that stands only before an earlier one counts as missing.
    qsizetype from = 0;
    for (const QString& phrase : phrases) {
        const qsizetype end = findRoughly(text, phrase, from);
        if (end < 0) {
            qWarning("\"%s\" missing (or out of order) in:\n%s", qPrintable(phrase),
                     qPrintable(text));
            return false;
        }
        from = end;
    }
    return true;
}

// Where there is ink on the rendered page, in millimetres from the paper's top left corner.
struct Ink {
    // In millimetres, and null when the page is blank. Its right and bottom lie on the far edge of
    // the last inked pixel.
    QRectF box;
    QImage image;
    int dpi = 0;
    // Whether anything is printed between these heights.
    bool anyBetween(qreal topMm, qreal bottomMm) const
    {
        // Heights become pixel rows, cut down to whole ones and held within the image: at 50 dpi,
        // 12.7 mm is row 25. The row of the lower height is not looked at itself, so 0 to 12.5 mm
        // covers rows 0 to 23.
        const int from = std::max(0, int(topMm / 25.4 * dpi));
        const int to = std::min(image.height(), int(bottomMm / 25.4 * dpi));
        for (int y = from; y < to; ++y) {
            const uchar* row = image.constScanLine(y);
            for (int x = 0; x < image.width(); ++x)
                if (row[x] < 160)
                    return true;
        }
        return false;
    }
};

// quarterTurns turns the rendered page clockwise first, to read a landscape letter that the
// printer put on paper fed upright.
Ink inkOn(const QString& pdf, int page, int dpi = 50, int quarterTurns = 0)
{
    // At the default 50 dpi a pixel is 0.508 mm wide, which is why most of the checks on margins
    // allow about a millimetre. A test that needs finer measures has to ask for more dpi.
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("seite"));
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-q"), QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-gray"),
         QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
         QStringLiteral("-singlefile"), pdf, base});
    Ink ink;
    ink.dpi = dpi;
    ink.image = QImage(base + QStringLiteral(".pgm")).convertToFormat(QImage::Format_Grayscale8);
    // Turned before the measuring, so that box and image are both in the directions in which the
    // letter is read.
    if (quarterTurns != 0)
        ink.image = ink.image.transformed(QTransform().rotate(90 * quarterTurns));
    // The edges start beyond the opposite sides, so the first inked pixel sets all four. right
    // stays at -1 on a blank page and tells that case apart below.
    int left = ink.image.width(), top = ink.image.height(), right = -1, bottom = -1;
    for (int y = 0; y < ink.image.height(); ++y) {
        const uchar* row = ink.image.constScanLine(y);
        for (int x = 0; x < ink.image.width(); ++x) {
            // The same limit as in anyBetween(), where a grey below 160 is ink. Both must change
            // together, or a pixel could be in the box and still not be found between two heights.
            if (row[x] >= 160)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right >= 0) {
        const qreal mm = 25.4 / dpi;
        // One is added on the far sides because a pixel has a width: a lone pixel in column 50 at
        // 50 dpi reaches from 25.4 to 25.9 mm.
        ink.box =
            QRectF(QPointF(left * mm, top * mm), QPointF((right + 1) * mm, (bottom + 1) * mm));
    }
    return ink;
}

QFont letterFont(qreal points)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSizeF(points);
    return font;
}

// A letter of numbered paragraphs, each long enough to wrap, justified so that the text's right
// edge lies on the right margin.
std::unique_ptr<QTextDocument> longLetter(int paragraphs,
                                          Qt::Alignment alignment = Qt::AlignJustify)
{
    // The document is used without any window, so the font is set here rather than taken from the
    // application's default.
    auto doc = std::make_unique<QTextDocument>();
    doc->setDefaultFont(letterFont(12));
    QTextCursor cursor(doc.get());
    QTextBlockFormat block;
    block.setAlignment(alignment);
    cursor.setBlockFormat(block);
    // A new document already has one empty paragraph, which takes the first text. Inserting a
    // block for it as well would leave a blank paragraph at the top and move the ink the margin
    // checks measure.
    for (int i = 1; i <= paragraphs; ++i) {
        if (i > 1)
            cursor.insertBlock(block);
        // The number is filled up to three digits, as in "Absatz 007", because
        // longLetterPrintsOnAsManyPagesAsItNeeds() looks for exactly three.
        cursor.insertText(QStringLiteral("Absatz %1 Wir danken Ihnen herzlich für Ihre Bestellung "
                                         "und versenden die Federkiele noch in dieser Woche.")
                              .arg(i, 3, 10, QLatin1Char('0')));
    }
    return doc;
}

// Puts the socket up as a print server's on the local socket `path`.
bool listenOn(int fd, const QString& path)
{
    // The address is zeroed first, and qstrncpy ends the path with a zero byte inside sun_path, so
    // the path must fit into that array with its end included. Keep the names of sockets in the
    // test folder short.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
    return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
           ::listen(fd, 16) == 0;
}

// A print server that takes the connection and then never says a word.
class SilentServer {
public:
    // Nothing here calls accept(). Once the socket listens, the system completes a client's
    // connect on its own and keeps the connection waiting, so the client can send its request and
    // then waits for an answer that does not come. Check listening() before pointing CUPS_SERVER
    // at the path.
    explicit SilentServer(const QString& path) : path_(path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        listening_ = fd_ >= 0 && listenOn(fd_, path);
    }
    ~SilentServer()
    {
        if (fd_ >= 0)
            ::close(fd_);
        // Closing a local socket leaves its name in the file system, and a later bind to the same
        // path would fail on it.
        QFile::remove(path_);
    }
    bool listening() const { return listening_; }

private:
    QString path_;
    int fd_ = -1;
    bool listening_ = false;
};

// A print server of the test's own on a socket, which answers each request as `answer` says and
// notes the requests: their operation, and for a document the format it came in.
class ScriptedServer {
public:
    using Script = std::function<ipp_status_t(ipp_op_t operation, const QByteArray& format)>;

    // The thread is started in the body, when all members have been set up, because serve() uses
    // some that are declared after thread_. It is not started when the socket could not be put up,
    // so listening() has to be checked.
    ScriptedServer(const QString& path, Script answer) : path_(path), answer_(std::move(answer))
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        listening_ = fd_ >= 0 && listenOn(fd_, path);
        if (listening_)
            thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedServer()
    {
        // The order matters: the flag first, then the shutdown, which wakes the thread out of a
        // waiting accept(), then the join. The descriptor is closed only after the thread has
        // ended, so that its number cannot be given to something else while accept() may still use
        // it.
        stopping_ = true;
        if (fd_ >= 0)
            ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
        QFile::remove(path_);
    }
    bool listening() const { return listening_; }
    QStringList requests() const
    {
        // The serving thread appends to the list while the test may be reading, so the lock covers
        // the copy that is returned.
        const std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // Runs on the server's own thread and takes one connection at a time; others wait in the
    // listen queue. It ends when accept() fails, which is what the destructor's shutdown brings
    // about.
    void serve()
    {
        while (!stopping_) {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0)
                return;
            // A client may send several requests over one connection. The loop goes on until the
            // client closes it or a transfer fails, so a client that stays connected also keeps
            // the destructor waiting in its join.
            while (answerOne(client)) { }
            ::close(client);
        }
    }

    // A read on a socket may return fewer bytes than were asked for, so it is repeated until all
    // are there. A size of 0 succeeds without touching the socket, which the closing chunk of a
    // chunked body needs.
    static bool readExactly(int fd, char* into, qsizetype size)
    {
        while (size > 0) {
            const ssize_t got = ::read(fd, into, size_t(size));
            if (got <= 0)
                return false;
            into += got;
            size -= got;
        }
        return true;
    }
    // Reads byte by byte on purpose: a larger read could take in part of the body, which is read
    // from the socket separately afterwards. An empty result stands both for a blank line and for
    // a closed connection, and the caller tells them apart by where it is in the request.
    static QByteArray readLine(int fd)
    {
        QByteArray line;
        char c = 0;
        while (readExactly(fd, &c, 1)) {
            line += c;
            if (line.endsWith("\r\n"))
                return line.chopped(2);
        }
        return {};
    }

    // One HTTP request with its IPP message; false when the client is gone.
    bool answerOne(int client)
    {
        // A request does not begin with a blank line, so empty here means that the client has
        // closed the connection.
        QByteArray request = readLine(client);
        if (request.isEmpty())
            return false;
        qsizetype length = 0;
        bool chunked = false;
        bool expectsContinue = false;
        // The blank line after the headers ends the loop. Names are compared in lower case because
        // HTTP does not distinguish case in them, and the 15 cut off below is the length of
        // "content-length:".
        for (QByteArray header = readLine(client); !header.isEmpty(); header = readLine(client)) {
            const QByteArray lower = header.toLower();
            if (lower.startsWith("content-length:"))
                length = lower.mid(15).trimmed().toLongLong();
            else if (lower.startsWith("transfer-encoding:") && lower.contains("chunked"))
                chunked = true;
            else if (lower.startsWith("expect:") && lower.contains("100-continue"))
                expectsContinue = true;
        }
        // A client that sends this header holds its body back until it is told to go on, so the
        // answer has to go out before the body is read. MSG_NOSIGNAL turns a client that has gone
        // into an error return; otherwise SIGPIPE would end the test program.
        if (expectsContinue)
            ::send(client, "HTTP/1.1 100 Continue\r\n\r\n", 25, MSG_NOSIGNAL);
        QByteArray body;
        if (chunked) {
            for (;;) {
                // A chunk's size is a hexadecimal number that extensions may follow after a
                // semicolon, so a line "1a;x" announces 26 bytes.
                const qsizetype size = readLine(client).split(';').first().toLongLong(nullptr, 16);
                QByteArray chunk(size, Qt::Uninitialized);
                if (!readExactly(client, chunk.data(), size))
                    return false;
                body += chunk;
                // Each chunk's data ends in a line break that is not counted in its size. After
                // the closing chunk of size 0, the same call takes the blank line that ends the
                // body.
                readLine(client);
                if (size == 0)
                    break;
            }
        } else {
            body.resize(length);
            if (!readExactly(client, body.data(), length))
                return false;
        }

        // The place reached in the body while the message is parsed. It travels through the
        // context pointer, since the callback is handed to a C function and so cannot capture
        // anything.
        struct Reading {
            const QByteArray* bytes;
            qsizetype at;
        } reading{&body, 0};
        ipp_t* message = ippNew();
        ippReadIO(
            &reading,
            [](void* context, ipp_uchar_t* into, size_t size) -> ssize_t {
                auto* r = static_cast<Reading*>(context);
                // Gives no more than is left of the body, and 0 at its end. Of a Send-Document
                // request only the attributes at the front are parsed; the document that follows
                // them stays unread in body.
                const qsizetype n = std::min<qsizetype>(qsizetype(size), r->bytes->size() - r->at);
                std::memcpy(into, r->bytes->constData() + r->at, size_t(n));
                r->at += n;
                return n;
            },
            1, nullptr, message);
        const ipp_op_t operation = ippGetOperation(message);
        ipp_attribute_t* formatAttribute =
            ippFindAttribute(message, "document-format", IPP_TAG_MIMETYPE);
        // Only a document's format is noted, so other requests appear in the list by their
        // operation alone. The test compares entries such as "Send-Document application/pdf" word
        // for word.
        const QByteArray format = formatAttribute && operation == IPP_OP_SEND_DOCUMENT
                                      ? QByteArray(ippGetString(formatAttribute, 0, nullptr))
                                      : QByteArray();
        {
            // The lock has a block of its own, so it is released before the script is asked for
            // its answer.
            const std::lock_guard lock(mutex_);
            requests_ << QString::fromLatin1(ippOpString(operation)) +
                             (format.isEmpty() ? QString() : u' ' + QString::fromLatin1(format));
        }
        // Called on the server's thread, so whatever the script refers to must outlive this object
        // and must not be changed by the test meanwhile.
        const ipp_status_t status = answer_(operation, format);

        // The response is made from the request because it has to carry the same request id for
        // the client to accept it.
        ipp_t* response = ippNewResponse(message);
        ippSetStatusCode(response, status);
        // The successful status codes end at this one. A refusal carries its status and no job or
        // printer attributes.
        if (status <= IPP_STATUS_OK_EVENTS_COMPLETE) {
            // Counted up before use, so the first job is number 1. The CUPS library returns 0 for
            // a job that could not be created, so 0 must not be given out.
            if (operation == IPP_OP_CREATE_JOB)
                ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", ++lastJob_);
            if (operation == IPP_OP_GET_JOB_ATTRIBUTES)
                ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", IPP_JSTATE_PENDING);
            if (operation == IPP_OP_GET_PRINTER_ATTRIBUTES)
                ippAddInteger(response, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state",
                              IPP_PSTATE_IDLE);
        }
        // The response is written to memory first because its length has to stand in the header
        // ahead of it.
        QByteArray out;
        ippWriteIO(
            &out,
            [](void* context, ipp_uchar_t* from, size_t size) -> ssize_t {
                static_cast<QByteArray*>(context)->append(reinterpret_cast<const char*>(from),
                                                          qsizetype(size));
                return ssize_t(size);
            },
            1, nullptr, response);
        ippDelete(response);
        ippDelete(message);
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\n"
                                "Content-Length: " +
                                QByteArray::number(out.size()) + "\r\n\r\n";
        const QByteArray whole = head + out;
        // False when not everything could be sent, which makes serve() drop the connection.
        return ::send(client, whole.constData(), size_t(whole.size()), MSG_NOSIGNAL) ==
               whole.size();
    }

    QString path_;
    Script answer_;
    int fd_ = -1;
    bool listening_ = false;
    // Set by the thread that destroys the server and read by the serving one, hence atomic.
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
    // Guards requests_. It is mutable so that requests() can be const and still take the lock.
    mutable std::mutex mutex_;
    QStringList requests_;
    // Used by the serving thread alone, so it needs no lock.
    int lastJob_ = 0;
};

// The ways printing can be made to fail. ServerGone and ServerSilent only point this process at
// another socket through CUPS_SERVER. The others change the queue or stop the test's print server,
// and need restoreQueue() afterwards.
enum class Fault {
    Disabled,
    Rejecting,
    NoDefault,
    NoPrinter,
    ServerStopped,
    ServerGone,
    ServerSilent,
    RejectedAfterCheck,
};

} // namespace

// Lets QTest keep these types in the columns of its data tables. The macro has to stand outside
// any namespace, so it comes after the unnamed one has been closed.
Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(ipp_status_t)

class TestPrinting : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void mergedLetterPrintsFromTheWindow();
    void sampleLetterPrintsAsALetter();
    void longLetterPrintsOnAsManyPagesAsItNeeds();
    void selectionPrintsAlone();
    void pageOfTheTemplate_data();
    void pageOfTheTemplate();
    void sectionsPrintOnTheirOwnPaper_data();
    void sectionsPrintOnTheirOwnPaper();
    void textPrintsAtItsPointSize();
    void linesBreakByTheFontsOwnWidths_data();
    void linesBreakByTheFontsOwnWidths();
    void glyphsReachThePrinterAsOutlines();
    void headerAndFooterOnEveryPage();
    void templateHeaderAndFooterOnEveryPage();
    void textStaysTextThroughTheQueue();
    void refusedFormatIsAskedAgainByItsOwnAnswer_data();
    void refusedFormatIsAskedAgainByItsOwnAnswer();

    void fault_data();
    void fault();

private:
    letter::PrintResult printDocument(const QTextDocument& body, const rtf::PageSetup& page = {});

    // One folder for the whole run: the program's folder for the windows, the templates and the
    // sockets. Files of one test are still there in the next, and init() writes only Brief.rtf
    // anew.
    QTemporaryDir dir_;
    QByteArray savedServer_;
    // Kept beside savedServer_ because qgetenv() returns an empty value both for a variable that
    // is empty and for one that is not set, and cleanup() has to bring back the right one of the
    // two.
    bool hadServer_ = false;
    // Tells cleanup() that the queue has to be rebuilt. It is set before the command that changes
    // the queue, so that a command failing halfway is made good as well.
    bool queueChanged_ = false;
};

void TestPrinting::initTestCase()
{
    startup::registerFonts();
    QVERIFY(dir_.isValid());
    if (printerName.isEmpty() || pdfFolder.isEmpty()) {
        // The environment script says why it could not set the queue up, when it ran.
        const QString why =
            qEnvironmentVariableIsSet("RBW_PRINT_SKIPPED")
                ? QStringLiteral("no print server with a PDF queue: %1")
                      .arg(qEnvironmentVariable("RBW_PRINT_SKIPPED"))
                : QStringLiteral("no print server with a PDF queue: source scripts/cups-test-env "
                                 "first (installed by scripts/setup --test)");
        RBW_SKIP_OUTSIDE_CI(qPrintable(why));
    }
    // A queue left broken by an earlier run would fail everything below for the wrong reason.
    QVERIFY(restoreQueue());
    const letter::PrinterDC dc = letter::currentPrinterDC();
    QVERIFY2(dc.fault().isEmpty(), qPrintable(dc.fault()));
    // The program prints to the default printer. This makes sure that it is the test queue before
    // any letter goes out, so that nothing lands on a real printer of the machine.
    QCOMPARE(dc.queue(), printerName);
}

void TestPrinting::init()
{
    // QTest calls this before every row of a data table too, so each row starts with its own note
    // of the environment and an unchanged queue.
    hadServer_ = qEnvironmentVariableIsSet("CUPS_SERVER");
    savedServer_ = qgetenv("CUPS_SERVER");
    queueChanged_ = false;
    // Written each time, because some tests put the sample letter in its place.
    write(dir_.filePath(QStringLiteral("Brief.rtf")), letterRtf);
}

void TestPrinting::cleanup()
{
    // The environment goes first, because the commands below run as child processes that inherit
    // it. With CUPS_SERVER still pointing at a test socket they would not reach the real queue.
    if (hadServer_)
        qputenv("CUPS_SERVER", savedServer_);
    else
        qunsetenv("CUPS_SERVER");
    // The CUPS library remembers the server it has used. Without this reset it would go on asking
    // that one, whatever the environment now says.
    cupsSetServer(nullptr);
    if (queueChanged_) {
        // Only the NoDefault case creates this second printer. After the other cases the command
        // finds nothing to remove, so its result is not looked at.
        admin({QStringLiteral("lpadmin"), QStringLiteral("-x"),
               printerName + QStringLiteral("-AUSHILFE")});
        QVERIFY(restoreQueue());
        // A queue that does not come back is reported here, with the test that changed it, instead
        // of failing the tests that follow.
        const letter::PrinterDC dc = letter::currentPrinterDC();
        QVERIFY2(dc.fault().isEmpty(), qPrintable(dc.fault()));
    }
}

// Prints a bare document without a window. The page applies to the whole letter, as no sections
// are given, and a default PageSetup leaves paper and margins to the program. The printer is
// looked up anew on each call.
letter::PrintResult TestPrinting::printDocument(const QTextDocument& body,
                                                const rtf::PageSetup& page)
{
    letter::PrintJob job;
    job.body = &body;
    job.page = page;
    return letter::print(job, letter::currentPrinterDC());
}

// Goes the user's whole way, from merging the address into the template to clicking print, and
// reads the sheet back. It then checks that printing has left the letter on screen untouched.
void TestPrinting::mergedLetterPrintsFromTheWindow()
{
    QStringList messages;
    Form1::Environment env = windowEnvironment(dir_.path(), messages);
    Form1 form(env);
    form.cmdReplace->click();
    // The title is given before the snapshots below, since setting it afterwards would change the
    // HTML they are compared with.
    const QString title = nameForPrinting(*form.rtfPrint->document());
    const QString merged = form.rtfPrint->toHtml();
    const int caret = form.rtfPrint->textCursor().position();
    // Printing needs a page size and layout of its own, so a printer's page size left behind in
    // the visible document would show here.
    const QSizeF screenPage = form.rtfPrint->document()->pageSize();

    const QString pdf = printAndCollect(title, [&] { return clickPrint(form, messages); });
    QVERIFY(!pdf.isEmpty());
    QVERIFY(messages.isEmpty());
    QCOMPARE(pageCount(pdf), 1);

    const QString text = allText(pdf);
    QVERIFY(inOrder(text, {"Herrn", "Konrad Haberl", "Software-Entwicklung & Vertrieb",
                           "Kastanienweg 12", "D-11111 Beispielheim", "Musterstadt, den 14.03.26",
                           "Sehr geehrter Herr Haberl,", "Ihre Bestellung Nummer 4711",
                           "wir danken Ihnen für Ihre Bestellung aus dem Herbstkatalog.",
                           "Mit freundlichen Grüßen", "Tintenhof Federkielsammlung"}));
    // The template's placeholders are the only text with this sign in it, so one left on paper
    // means a field that was not filled in.
    QVERIFY2(!text.contains(u'#'), qPrintable(text));

    // An A4 letter on the business-letter margins, since the template names no page.
    const QSizeF paper = pageSizeMm(pdf, 1);
    QVERIFY2(qAbs(paper.width() - 210) < 1 && qAbs(paper.height() - 297) < 1,
             qPrintable(QStringLiteral("%1 x %2 mm").arg(paper.width()).arg(paper.height())));
    // Expected are 25 mm on the left and 20 mm at the top. The bounds leave room for the 0.5 mm
    // pixels, and more at the top, because letters begin a little below the upper edge of their
    // line.
    const QRectF ink = inkOn(pdf, 1).box;
    QVERIFY2(ink.left() > 24 && ink.left() < 26.5, qPrintable(QString::number(ink.left())));
    QVERIFY2(ink.top() > 19.5 && ink.top() < 23, qPrintable(QString::number(ink.top())));

    // The letter on screen is as it was.
    QCOMPARE(form.rtfPrint->toHtml(), merged);
    QCOMPARE(form.rtfPrint->textCursor().position(), caret);
    QCOMPARE(form.rtfPrint->SelLength(), 0);
    QCOMPARE(form.rtfPrint->document()->pageSize(), screenPage);
}

// Takes the sample letter that comes with the program through the same way as the merged one, and
// looks at its layout and colours as well as its words.
void TestPrinting::sampleLetterPrintsAsALetter()
{
    // QFile::copy() does not overwrite, and init() has just written a template of that name.
    QFile::remove(dir_.filePath(QStringLiteral("Brief.rtf")));
    QVERIFY(QFile::copy(QStringLiteral(RBW_SOURCE_DIR "/resources/Brief.rtf"),
                        dir_.filePath(QStringLiteral("Brief.rtf"))));
    QStringList messages;
    Form1::Environment env = windowEnvironment(dir_.path(), messages);
    Form1 form(env);
    form.cmdReplace->click();
    const QString title = nameForPrinting(*form.rtfPrint->document());

    const QString pdf = printAndCollect(title, [&] { return clickPrint(form, messages); });
    QVERIFY(!pdf.isEmpty());
    QCOMPARE(pageCount(pdf), 1);
    const QSizeF paper = pageSizeMm(pdf, 1);
    QVERIFY(qAbs(paper.width() - 210) < 1 && qAbs(paper.height() - 297) < 1);
    QVERIFY(inOrder(allText(pdf), {"Tintenhof - Federkielsammlung", "Herrn", "Konrad Haberl",
                                   "D-11111 Beispielheim", "Musterstadt, den 14.03.26",
                                   "Sehr geehrter Herr Haberl,", "vielen Dank für Ihre Bestellung",
                                   "am 14.03.26, auf die Reise", "Mit freundlichen Grüßen",
                                   "Johanna Weißgerber"}));

    // The template's margins (2.5 cm left, 2 cm right and top), the letterhead flush right, and
    // nothing of our own on the page.
    const Ink ink = inkOn(pdf, 1);
    const QString where = QStringLiteral("ink %1..%2 x %3..%4 mm")
                              .arg(ink.box.left())
                              .arg(ink.box.right())
                              .arg(ink.box.top())
                              .arg(ink.box.bottom());
    // The right edge is 210 - 20 = 190 mm and the lower limit further down 297 - 20 = 277 mm.
    QVERIFY2(qAbs(ink.box.left() - 25) < 1.2, qPrintable(where));
    QVERIFY2(qAbs(ink.box.right() - 190) < 1.2, qPrintable(where));
    QVERIFY2(ink.box.top() > 19.5 && ink.box.top() < 22.5, qPrintable(where));
    QVERIFY2(ink.box.bottom() < 277, qPrintable(where));

    // Its colours: the letterhead in dark blue, the salutation in dark red.
    QTemporaryDir render;
    const QString base = render.filePath(QStringLiteral("farbig"));
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("50"),
         QStringLiteral("-singlefile"), pdf, base});
    // Rendered without -gray this time, so pdftoppm writes a .ppm file with colours.
    const QImage page = QImage(base + QStringLiteral(".ppm")).convertToFormat(QImage::Format_RGB32);
    int blue = 0, red = 0;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // A pixel counts when one channel stands out from the other two by more than 60; dark
            // blue of 0, 0, 128 does. Black text and its grey edges have about equal channels and
            // count for neither. Each comparison adds 0 or 1.
            blue += c.blue() > c.red() + 60 && c.blue() > c.green() + 60;
            red += c.red() > c.blue() + 60 && c.red() > c.green() + 60;
        }
    }
    QVERIFY2(blue > 20 && red > 20,
             qPrintable(QStringLiteral("%1 blue, %2 red pixels").arg(blue).arg(red)));
}

// Compares the number of printed pages with a layout made here, and then checks that no paragraph
// is lost, repeated or moved at a page break.
void TestPrinting::longLetterPrintsOnAsManyPagesAsItNeeds()
{
    const auto doc = longLetter(120, Qt::AlignLeft);
    // What the letter needs on A4 with its margins, laid out the way the printer lays it out.
    QPrinter reference(QPrinter::HighResolution);
    reference.setOutputFormat(QPrinter::PdfFormat);
    std::unique_ptr<QTextDocument> measured(doc->clone());
    // Text is measured with the metrics of the paint device, so the copy has to be laid out for a
    // printer's resolution and not for the screen's to break its lines in the same places.
    measured->documentLayout()->setPaintDevice(&reference);
    // A text document adds a margin of its own by default. It must be 0 here because the page size
    // set below is already the area for text, 165 by 257 mm.
    measured->setDocumentMargin(0);
    const qreal dpmm = reference.resolution() / 25.4;
    measured->setPageSize(QSizeF((210 - 25 - 20) * dpmm, (297 - 20 - 20) * dpmm));
    const int expected = measured->pageCount();
    // With three pages there is at least one between the first and the last, so the checks cover
    // that kind of page too.
    QVERIFY(expected >= 3);

    const QString pdf = printAndCollect(nameForPrinting(*doc), [&] { return printDocument(*doc); });
    QVERIFY(!pdf.isEmpty());
    QCOMPARE(pageCount(pdf), expected);

    // Every paragraph once, in order, across the pages.
    QString all;
    for (int page = 1; page <= expected; ++page)
        all += pageText(pdf, page) + u'\n';
    // Unlike findRoughly() this allows no misreading: one paragraph number that OCR gets wrong
    // fails the test.
    const QRegularExpression number(QStringLiteral("Absatz (\\d{3}) Wir danken"));
    // The number expected next. It goes up after each match, so a gap or a repetition fails at the
    // paragraph where it occurs. After 120 matches it stands at 121, hence the - 1 in the last
    // comparison.
    int next = 1;
    for (auto it = number.globalMatch(all); it.hasNext(); ++next)
        QCOMPARE(it.next().captured(1).toInt(), next);
    QCOMPARE(next - 1, 120);

    // Nothing but the letter's text on any page: no page numbers, no marks in the margins.
    for (int page = 1; page <= expected; ++page) {
        // The bounds are the margins of 25, 190, 20 and 277 mm, each widened by half a millimetre,
        // which is about one pixel at this resolution.
        const Ink ink = inkOn(pdf, page);
        QVERIFY2(ink.box.left() > 24.5 && ink.box.right() < 190.5 && ink.box.top() > 19.5 &&
                     ink.box.bottom() < 277.5,
                 qPrintable(QStringLiteral("page %1: ink %2..%3 x %4..%5 mm")
                                .arg(page)
                                .arg(ink.box.left())
                                .arg(ink.box.right())
                                .arg(ink.box.top())
                                .arg(ink.box.bottom())));
    }
}

// The selection begins inside the second paragraph and ends inside the third, so both a paragraph
// cut at its start and one cut at its end have to come out right, including the bold words.
void TestPrinting::selectionPrintsAlone()
{
    letter::RichTextBox box;
    write(
        dir_.filePath(QStringLiteral("Auswahl.rtf")),
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs24 Erster Absatz vor der Auswahl.\\par "
        "Zweiter Absatz mit {\\b fettem Anfang} der Auswahl.\\par "
        "Dritter Absatz, Ende der Auswahl hier und nicht weiter.\\par "
        "Vierter Absatz nach der Auswahl.\\par}");
    QVERIFY(box.LoadFile(dir_.filePath(QStringLiteral("Auswahl.rtf"))));
    const QString whole = box.toPlainText();
    // A position in the plain text can serve as a position in the control here, because each
    // paragraph break counts as one character in both.
    const int start = whole.indexOf(QStringLiteral("mit fettem"));
    const int end = whole.indexOf(QStringLiteral(" und nicht weiter"));
    QVERIFY(start > 0 && end > start);
    box.SelStart(start);
    box.SelLength(end - start);
    const QString title = nameForPrinting(*box.document());
    const QString html = box.toHtml();

    const QString pdf =
        printAndCollect(title, [&] { return box.SelPrint(letter::currentPrinterDC()); });
    QVERIFY(!pdf.isEmpty());
    QCOMPARE(pageCount(pdf), 1);
    const QString text = allText(pdf);
    const QString selected =
        QStringLiteral("mit fettem Anfang der Auswahl. Dritter Absatz, Ende der Auswahl hier");
    int errors = 0;
    QVERIFY2(findRoughly(text, selected, 0, &errors) >= 0, qPrintable(text));
    // Being found is not enough, as findRoughly() also finds the selection inside a longer text.
    // Each misread character changes the length by one at most, so with a clean reading even one
    // extra word such as "Zweiter" goes beyond the limit.
    QVERIFY2(qAbs(QString(text).replace(u'\n', u' ').size() - selected.size()) <= errors + 1,
             qPrintable(text)); // and nothing else
    for (const char* outside : {"Erster", "Zweiter", "weiter", "Vierter"})
        QVERIFY2(!text.contains(QLatin1String(outside)), qPrintable(text));
    QCOMPARE(box.SelStart(), start);
    QCOMPARE(box.SelLength(), end - start);
    QCOMPARE(box.toHtml(), html);
}

// The setups are in twips, 1440 to the inch, so 1701 is 30 mm. Their margins come in the order
// left, right, top, bottom, while QMarginsF takes left, top, right, bottom. In the A5 row all four
// differ, so any two mixed up would show.
void TestPrinting::pageOfTheTemplate_data()
{
    QTest::addColumn<rtf::PageSetup>("page");
    QTest::addColumn<QSizeF>("paper");      // mm
    QTest::addColumn<QMarginsF>("margins"); // mm

    // A paper width and height of 0 stand for paper the template does not name, and A4 is expected
    // for it, here as in the row with margins only.
    QTest::newRow("nothing set: A4, business-letter margins")
        << rtf::PageSetup{} << QSizeF(210, 297) << QMarginsF(25, 20, 20, 20);
    QTest::newRow("A4 with its own margins")
        << rtf::PageSetup{11906, 16838, 1418, 1134, 1134, 1134, false} << QSizeF(210, 297)
        << QMarginsF(25.01, 20, 20, 20);
    QTest::newRow("US letter, inch margins, wide left")
        << rtf::PageSetup{12240, 15840, 2880, 1440, 1440, 1440, false} << QSizeF(215.9, 279.4)
        << QMarginsF(50.8, 25.4, 25.4, 25.4);
    QTest::newRow("A5 landscape") << rtf::PageSetup{11906, 8391, 1701, 567, 851, 1134, true}
                                  << QSizeF(210, 148) << QMarginsF(30, 15.01, 10, 20);
    QTest::newRow("margins only: A4 with those margins")
        << rtf::PageSetup{0, 0, 567, 567, 2268, 567, false} << QSizeF(210, 297)
        << QMarginsF(10, 40, 10, 10);
}

// Fills pages with justified text, so that the edges of the ink show where the margins really are.
void TestPrinting::pageOfTheTemplate()
{
    QFETCH(rtf::PageSetup, page);
    QFETCH(QSizeF, paper);
    QFETCH(QMarginsF, margins);

    const auto doc = longLetter(60);
    const QString pdf =
        printAndCollect(nameForPrinting(*doc), [&] { return printDocument(*doc, page); });
    QVERIFY(!pdf.isEmpty());
    // Only a first page that is full reaches down to the bottom margin, which the last check
    // needs. A second page proves that it is.
    QVERIFY(pageCount(pdf) >= 2);

    // A landscape letter comes out on a sheet fed upright, its text turned, as a printer prints it.
    const QSizeF size = pageSizeMm(pdf, 1);
    const QString sizeText = QStringLiteral("%1 x %2 mm").arg(size.width()).arg(size.height());
    const bool upright =
        qAbs(size.width() - paper.width()) < 1 && qAbs(size.height() - paper.height()) < 1;
    // Accepted for landscape paper only: A5 landscape, 210 by 148 mm, may come out as 148 by 210.
    // An upright letter that comes out turned fails.
    const bool turned = paper.width() > paper.height() && qAbs(size.width() - paper.height()) < 1 &&
                        qAbs(size.height() - paper.width()) < 1;
    QVERIFY2(upright || turned, qPrintable(sizeText));

    // Justified text fills the first page from margin to margin. Glyphs start a hair inside the
    // line's box, and the last line ends somewhere within the last line's height of the bottom.
    const QRectF ink = inkOn(pdf, 1, 50, turned ? 1 : 0).box;
    const QString where = QStringLiteral("ink %1..%2 x %3..%4 mm")
                              .arg(ink.left())
                              .arg(ink.right())
                              .arg(ink.top())
                              .arg(ink.bottom());
    QVERIFY2(qAbs(ink.left() - margins.left()) < 1.2, qPrintable(where));
    QVERIFY2(qAbs(ink.right() - (paper.width() - margins.right())) < 1.2, qPrintable(where));
    QVERIFY2(ink.top() > margins.top() - 0.6 && ink.top() < margins.top() + 2.5, qPrintable(where));
    QVERIFY2(ink.bottom() < paper.height() - margins.bottom() + 0.6 &&
                 ink.bottom() > paper.height() - margins.bottom() - 8,
             qPrintable(where));
}

void TestPrinting::sectionsPrintOnTheirOwnPaper_data()
{
    QTest::addColumn<rtf::PageSetup>("first");
    QTest::addColumn<rtf::PageSetup>("second");

    // The left margin is 25 mm on the upright A4 and 20 mm on the landscape pages. The check
    // allows 1.5 mm, so a page printed with the other section's margin fails.
    const rtf::PageSetup a4{11906, 16838, 1417, 1134, 1134, 1134, false};
    const rtf::PageSetup a5Landscape{11906, 8391, 1134, 1134, 1134, 1134, true};
    const rtf::PageSetup a4Landscape{16838, 11906, 1134, 1134, 1134, 1134, true};
    QTest::newRow("A4 upright, then A5 landscape") << a4 << a5Landscape;
    QTest::newRow("A5 landscape, then A4 upright") << a5Landscape << a4;
    QTest::newRow("A4 upright, then A4 landscape") << a4 << a4Landscape;
}

// Unlike pageOfTheTemplate() this accepts no turned sheet. pageSizeMm() already takes the page's
// rotation into account, so each page has to show the way round its section asks for.
void TestPrinting::sectionsPrintOnTheirOwnPaper()
{
    QFETCH(rtf::PageSetup, first);
    QFETCH(rtf::PageSetup, second);

    // A letter of two sections, each on its own page.
    QTextDocument body;
    body.setDefaultFont(letterFont(12));
    QTextCursor cursor(&body);
    cursor.insertText(QStringLiteral("Erster Abschnitt"));
    QTextBlockFormat next;
    // The mark on the second paragraph is what makes it the start of a new section. The entries in
    // job.sections are in the order of the sections in the text.
    next.setProperty(rtf::prop::SectionStart, 1);
    cursor.insertBlock(next);
    cursor.insertText(QStringLiteral("Zweiter Abschnitt"));
    const QString title = nameForPrinting(body);
    letter::PrintJob job;
    job.body = &body;
    job.sections.resize(2);
    job.sections[0].page = first;
    job.sections[1].page = second;
    const QString pdf =
        printAndCollect(title, [&] { return letter::print(job, letter::currentPrinterDC()); });
    QVERIFY(!pdf.isEmpty());
    QCOMPARE(pageCount(pdf), 2);

    // Each page on its own paper the way round its section has it, its text at the section's
    // margins.
    const rtf::PageSetup pages[] = {first, second};
    for (int i = 0; i < 2; ++i) {
        const rtf::PageSetup& p = pages[i];
        // The longer and the shorter side, whichever of the two the setup names first; landscape
        // alone then decides which is the width. For 11906 by 8391 twips that gives 210 and 148
        // mm.
        const qreal w = std::max(p.paperWidth, p.paperHeight) / 1440.0 * 25.4;
        const qreal h = std::min(p.paperWidth, p.paperHeight) / 1440.0 * 25.4;
        const QSizeF paper = p.landscape ? QSizeF(w, h) : QSizeF(h, w);
        const QSizeF size = pageSizeMm(pdf, i + 1);
        QVERIFY2(qAbs(size.width() - paper.width()) < 1 && qAbs(size.height() - paper.height()) < 1,
                 qPrintable(QStringLiteral("page %1: %2 x %3 mm")
                                .arg(i + 1)
                                .arg(size.width())
                                .arg(size.height())));
        const QRectF ink = inkOn(pdf, i + 1).box;
        const qreal left = p.marginLeft / 1440.0 * 25.4;
        const qreal top = p.marginTop / 1440.0 * 25.4;
        QVERIFY2(qAbs(ink.left() - left) < 1.5 && ink.top() > top - 0.6 && ink.top() < top + 5,
                 qPrintable(QStringLiteral("page %1: ink from %2, %3 mm")
                                .arg(i + 1)
                                .arg(ink.left())
                                .arg(ink.top())));
    }
}

// Prints plain capitals, which have flat tops and nothing below the line, so the height of the ink
// is the height of a capital and can be compared with the font's own.
void TestPrinting::textPrintsAtItsPointSize()
{
    QTextDocument doc;
    const QFont font = letterFont(36);
    doc.setDefaultFont(font);
    QTextCursor(&doc).insertText(QStringLiteral("HHHH"));

    // The height of a capital on paper, from the font itself at a printer's resolution.
    QImage fine(1, 1, QImage::Format_Mono);
    fine.setDotsPerMeterX(qRound(1200 / 0.0254));
    fine.setDotsPerMeterY(qRound(1200 / 0.0254));
    const qreal capMm = QFontMetricsF(font, &fine).capHeight() / 1200 * 25.4;
    QVERIFY(capMm > 8 && capMm < 11); // about 0.72 of 36 pt

    const QString pdf = printAndCollect(nameForPrinting(doc), [&] { return printDocument(doc); });
    QVERIFY(!pdf.isEmpty());
    // At 200 dpi a pixel is 0.127 mm. The usual 50 dpi, with 0.508 mm, would be coarser than the
    // 0.4 mm allowed below.
    const QRectF ink = inkOn(pdf, 1, 200).box;
    QVERIFY2(
        qAbs(ink.height() - capMm) < 0.4,
        qPrintable(
            QStringLiteral("capitals %1 mm high, expected %2 mm").arg(ink.height()).arg(capMm)));
}

void TestPrinting::linesBreakByTheFontsOwnWidths_data()
{
    QTest::addColumn<int>("halfPoints");
    QTest::addColumn<int>("width"); // of the text, in twips
    QTest::addColumn<int>("lines");

    // Twenty words of five n in Liberation Serif, where an n is half an em and a space a quarter:
    // 54.75 em, 12045 twips at 11 points and 10950 at 10. A few twips decide the break, as in
    // the word processor.
    QTest::newRow("11 pt, five twips too narrow") << 22 << 12040 << 2;
    QTest::newRow("11 pt, five twips to spare") << 22 << 12050 << 1;
    QTest::newRow("10 pt, five twips to spare") << 20 << 10955 << 1;
    QTest::newRow("10 pt, five twips too narrow") << 20 << 10945 << 2;
}

// Writes the PDF directly and not through the queue, so the line breaks are the program's own
// work.
void TestPrinting::linesBreakByTheFontsOwnWidths()
{
    QFETCH(int, halfPoints);
    QFETCH(int, width);
    QFETCH(int, lines);
    const QString words = QStringList(20, QStringLiteral("nnnnn")).join(u' ');
    const QString file = dir_.filePath(QStringLiteral("Breite.rtf"));
    // The paper is 2000 twips wider than the text because both side margins are 1000, so a width
    // of 12040 gives paper of 14040. \\fs counts in half points, which makes 22 a size of 11
    // points.
    write(file, QStringLiteral("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\froman Liberation Serif;}}"
                               "\\paperw%1\\paperh16838\\margl1000\\margr1000\\f0\\fs%2 %3\\par}")
                    .arg(width + 2000)
                    .arg(halfPoints)
                    .arg(words)
                    .toLatin1());
    letter::RichTextBox box;
    QVERIFY(box.LoadFile(file));
    const QString pdf = dir_.filePath(QStringLiteral("Breite.pdf"));
    QVERIFY(letter::writeLetterPdf(box.printJob(), pdf));
    const Run text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    QCOMPARE(text.exitCode, 0);
    // pdftotext writes a printed line as a line of text, so the lines that hold one of the words
    // are counted; blank lines and the page's end do not count.
    int seen = 0;
    for (const QString& line : text.output.split(u'\n'))
        seen += line.contains(QStringLiteral("nnnnn")) ? 1 : 0;
    QCOMPARE(seen, lines);
}

void TestPrinting::glyphsReachThePrinterAsOutlines()
{
    // Where the queue makes PostScript of the letter, its fonts must stay outlines: glyphs made
    // into bitmaps at the print system's 300 dpi print coarser than the printer can, and read
    // back worse.
    QTextDocument doc;
    doc.setDefaultFont(letterFont(11));
    QTextCursor(&doc).insertText(QStringLiteral("Sehr geehrte Frau Mustermann,"));
    const QString pdf = printAndCollect(nameForPrinting(doc), [&] { return printDocument(doc); });
    QVERIFY(!pdf.isEmpty());
    // pdffonts lists a type for each font in the file. Glyphs turned into bitmaps appear as Type
    // 3, while Liberation Sans kept as outlines appears as TrueType.
    const Run fonts = run(QStringLiteral("pdffonts"), {pdf});
    QCOMPARE(fonts.exitCode, 0);
    QVERIFY2(fonts.output.contains(QStringLiteral("TrueType")), qPrintable(fonts.output));
    QVERIFY2(!fonts.output.contains(QStringLiteral("Type 3")), qPrintable(fonts.output));
}

// Builds the letter by hand, with a header and a footer attached to the document, and checks on
// every page both the text read and the exact heights of the ink.
void TestPrinting::headerAndFooterOnEveryPage()
{
    const auto doc = longLetter(80);
    QTextDocument header, footer;
    header.setDefaultFont(letterFont(10));
    footer.setDefaultFont(letterFont(10));
    QTextCursor(&header).insertText(QStringLiteral("Kopfzeile Tintenhof"));
    QTextCursor(&footer).insertText(QStringLiteral("Fußzeile Postfach"));
    // Kept in the letter as the reader keeps a template's.
    page::appendStory(*doc, header, rtf::StoryKind::Header);
    page::appendStory(*doc, footer, rtf::StoryKind::Footer);

    const rtf::PageSetup page{11906, 16838, 1418, 1134, 1701, 1701, false}; // 3 cm top and bottom
    const QString pdf =
        printAndCollect(nameForPrinting(*doc), [&] { return printDocument(*doc, page); });
    QVERIFY(!pdf.isEmpty());
    const int pages = pageCount(pdf);
    QVERIFY(pages >= 2);
    for (int p = 1; p <= pages; ++p) {
        const QString text = pageText(pdf, p);
        const QStringList lines = text.split(u'\n');
        QVERIFY2(headedAndFooted(lines), qPrintable(text));
        // This holds for the last page too, so the number of paragraphs has to leave more than a
        // few lines there. Keep that in mind when changing the text or the margins.
        QVERIFY2(lines.size() > 10, qPrintable(text));
        // The line after the header has to open a paragraph on each page, so no page break may
        // fall inside one. It also shows that nothing is printed between the header and the text.
        QVERIFY2(lines[1].startsWith(QStringLiteral("Absatz")), qPrintable(text));
        // In the margins, clear of the text: the header half an inch from the top edge, the footer
        // ending half an inch from the bottom edge.
        const Ink ink = inkOn(pdf, p);
        // With margins of 30 mm the header belongs between 12.7 and 30 mm, and the footer between
        // 297 - 30 = 267 and 297 - 12.7 = 284.3 mm. The two checks after these use slightly
        // different heights, which keeps ink on the boundary itself from failing them.
        QVERIFY(ink.anyBetween(12.7, 30));
        QVERIFY(ink.anyBetween(267, 284.3));
        QVERIFY(!ink.anyBetween(0, 12.5));
        QVERIFY(!ink.anyBetween(284.6, 297));
        QVERIFY2(ink.box.top() > 12.5 && ink.box.top() < 14.5,
                 qPrintable(QString::number(ink.box.top())));
    }
}

void TestPrinting::templateHeaderAndFooterOnEveryPage()
{
    // The letter control keeps the template's header and footer at the letter's end; printed,
    // they head and foot every page and are not printed after the body.
    QByteArray rtf =
        "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\paperw11906\\paperh16838\\margt1701\\margb1701"
        "{\\header\\pard\\fs20 Kopfzeile Tintenhof\\par}{\\footer\\pard\\fs20 Fu\\'dfzeile Postfach\\par}";
    for (int i = 1; i <= 80; ++i)
        rtf += "\\pard Absatz " + QByteArray::number(i) +
               " Wir danken Ihnen herzlich f\\'fcr Ihre Bestellung.\\par ";
    rtf += "}";
    write(dir_.filePath(QStringLiteral("Kopf.rtf")), rtf);
    letter::RichTextBox box;
    QVERIFY(box.LoadFile(dir_.filePath(QStringLiteral("Kopf.rtf"))));
    // Nothing is selected in the control, and SelPrint() then has to print the whole letter, which
    // the page count below confirms.
    const QString pdf = printAndCollect(nameForPrinting(*box.document()),
                                        [&] { return box.SelPrint(letter::currentPrinterDC()); });
    QVERIFY(!pdf.isEmpty());
    const int pages = pageCount(pdf);
    QVERIFY(pages >= 2);
    for (int p = 1; p <= pages; ++p) {
        const QString text = pageText(pdf, p);
        const QStringList lines = text.split(u'\n');
        QVERIFY2(headedAndFooted(lines), qPrintable(text));
        // Counted exactly, since headedAndFooted() would not notice the header's text appearing a
        // second time, for instance after the body on the last page.
        QCOMPARE(text.count(QStringLiteral("Kopfzeile")), 1);
    }
}

void TestPrinting::textStaysTextThroughTheQueue()
{
    // The queue makes PostScript of the letter and a PDF of that again; the letter's text must
    // come out of it as text, word for word, to be searched and copied.
    QFile::remove(dir_.filePath(QStringLiteral("Brief.rtf")));
    QVERIFY(QFile::copy(QStringLiteral(RBW_SOURCE_DIR "/resources/Brief.rtf"),
                        dir_.filePath(QStringLiteral("Brief.rtf"))));
    QStringList messages;
    Form1 form(windowEnvironment(dir_.path(), messages));
    form.cmdReplace->click();
    const QString title = nameForPrinting(*form.rtfPrint->document());
    const QString pdf = printAndCollect(title, [&] { return clickPrint(form, messages); });
    QVERIFY(!pdf.isEmpty());
    const Run text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    QCOMPARE(text.exitCode, 0);
    // Line and page breaks differ between the file and the control, so both are split at any white
    // space, which includes the form feed pdftotext puts after a page. The words themselves must
    // then agree exactly.
    const QRegularExpression blanks(QStringLiteral("\\s+"));
    QCOMPARE(text.output.split(blanks, Qt::SkipEmptyParts),
             form.rtfPrint->toPlainText().split(blanks, Qt::SkipEmptyParts));
}

void TestPrinting::refusedFormatIsAskedAgainByItsOwnAnswer_data()
{
    QTest::addColumn<ipp_status_t>("refusal");    // the answer to the PDF past the fitting step
    QTest::addColumn<ipp_status_t>("cancelling"); // the answer to cancelling its job
    QTest::addColumn<bool>("printed");
    QTest::addColumn<QStringList>("documents");

    // In both rows the answer to the cancelling differs from the refusal and would lead to the
    // opposite decision. Going by the last answer received, the program would give up in the first
    // row, although a plain PDF would be taken. It must go by the refusal itself.
    const QString pastFitting = QStringLiteral("Send-Document application/vnd.cups-pdf");
    QTest::newRow("format refused, the cancel fails: sent again as a plain PDF")
        << IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED << IPP_STATUS_ERROR_INTERNAL << true
        << QStringList{pastFitting, QStringLiteral("Send-Document application/pdf")};
    QTest::newRow("server fails on the document, the cancel goes through: not asked again")
        << IPP_STATUS_ERROR_INTERNAL << IPP_STATUS_OK << false << QStringList{pastFitting};
}

void TestPrinting::refusedFormatIsAskedAgainByItsOwnAnswer()
{
    QFETCH(ipp_status_t, refusal);
    QFETCH(ipp_status_t, cancelling);
    QFETCH(bool, printed);
    QFETCH(QStringList, documents);

    // A letter whose sections are on different paper, which goes to the queue past its fitting
    // step first.
    QTextDocument body;
    QTextCursor cursor(&body);
    cursor.insertText(QStringLiteral("Erster Abschnitt"));
    QTextBlockFormat next;
    next.setProperty(rtf::prop::SectionStart, 1);
    cursor.insertBlock(next);
    cursor.insertText(QStringLiteral("Zweiter Abschnitt"));
    letter::PrintJob job;
    job.body = &body;
    job.sections.resize(2);
    job.sections[0].page = {11906, 16838, 1417, 1134, 1134, 1134, false};
    job.sections[1].page = {11906, 8391, 1134, 1134, 1134, 1134, true};
    // The printer is looked up while CUPS_SERVER still leads to the real print system, because the
    // scripted server gives only the barest attributes. Only the sending of the job meets the
    // script.
    const letter::PrinterDC dc = letter::currentPrinterDC();
    QVERIFY2(dc.fault().isEmpty(), qPrintable(dc.fault()));

    const QString socket = dir_.filePath(QStringLiteral("skript.sock"));
    // The script runs on the server's thread and refers to refusal and cancelling. Both are
    // declared before the server, so they are still there when its destructor ends the thread, and
    // nothing changes them meanwhile.
    ScriptedServer server(socket, [&](ipp_op_t operation, const QByteArray& format) {
        if (operation == IPP_OP_SEND_DOCUMENT && format == "application/vnd.cups-pdf")
            return refusal;
        if (operation == IPP_OP_CANCEL_JOB)
            return cancelling;
        return IPP_STATUS_OK;
    });
    QVERIFY(server.listening());
    // cleanup() puts the variable back, also when a check below fails and leaves the function
    // early.
    qputenv("CUPS_SERVER", QFile::encodeName(socket));
    const letter::PrintResult result = letter::print(job, dc);
    const QStringList requests = server.requests();
    QVERIFY2(result.ok == printed, qPrintable(result.message + u'\n' + requests.join(u'\n')));
    if (!printed)
        QCOMPARE(result.message, notHandedOver(printerName));
    // Creating and cancelling jobs also appears in the list, so only the documents are kept. Their
    // number and order have to match too, which shows a second attempt that should not have been
    // made.
    QCOMPARE(requests.filter(QStringLiteral("Send-Document")), documents);
}

void TestPrinting::fault_data()
{
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("queue disabled") << Fault::Disabled << stopped(printerName);
    QTest::newRow("queue rejecting jobs") << Fault::Rejecting << rejecting(printerName);
    QTest::newRow("printers, but none the default") << Fault::NoDefault << noDefault;
    QTest::newRow("no printer at all") << Fault::NoPrinter << noPrinter;
    QTest::newRow("print system stopped") << Fault::ServerStopped << noPrintSystem;
    QTest::newRow("print system not there (server named by CUPS_SERVER)")
        << Fault::ServerGone << noPrintSystem;
    QTest::newRow("print system not answering") << Fault::ServerSilent << noPrintSystem;
    QTest::newRow("job refused after the printer was chosen")
        << Fault::RejectedAfterCheck << notHandedOver(printerName);
}

// Breaks the print system in one way, clicks print and expects exactly one message, in reasonable
// time, with the letter, selection and caret as before and no job left in the queue.
void TestPrinting::fault()
{
    QFETCH(Fault, fault);
    QFETCH(QString, message);

    QStringList messages;
    Form1::Environment env = windowEnvironment(dir_.path(), messages);
    // Declared outside the switch so that the silent server stays up until after the click.
    std::unique_ptr<SilentServer> silent;

    // A QVERIFY2 that fails inside a lambda leaves only the lambda, so the test would simply go
    // on. The check of currentTestFailed() after the switch is what stops it.
    auto setUp = [&](const QStringList& command) {
        queueChanged_ = true;
        const Run r = admin(command);
        QVERIFY2(r.exitCode == 0, qPrintable(command.join(u' ') + u'\n' + r.output));
    };
    switch (fault) {
    case Fault::Disabled:
        setUp({QStringLiteral("cupsdisable"), printerName});
        break;
    case Fault::Rejecting:
        setUp({QStringLiteral("cupsreject"), printerName});
        break;
    case Fault::NoDefault:
        // A second printer stays; the default one goes, and with it the default.
        setUp({QStringLiteral("lpadmin"), QStringLiteral("-p"),
               printerName + QStringLiteral("-AUSHILFE"), QStringLiteral("-E"),
               QStringLiteral("-v"), QStringLiteral("cups-pdf:/RBW"), QStringLiteral("-P"),
               QStringLiteral("%1/ppd/%2.ppd")
                   .arg(qEnvironmentVariable("CUPS_SERVERROOT", QStringLiteral("/etc/cups")),
                        printerName)});
        setUp({QStringLiteral("lpadmin"), QStringLiteral("-x"), printerName});
        break;
    case Fault::NoPrinter:
        setUp({QStringLiteral("lpadmin"), QStringLiteral("-x"), printerName});
        // With other printers on the machine the program would rightly report a missing default
        // instead of no printer at all.
        if (!run(QStringLiteral("lpstat"), {QStringLiteral("-e")}).output.trimmed().isEmpty())
            RBW_SKIP_OUTSIDE_CI("this machine has printers of its own besides the test queue");
        break;
    case Fault::ServerStopped: {
        // Only the tests' own server that scripts/cups-test-env started, by the id it noted, never
        // the machine's.
        QFile noted(qEnvironmentVariable("RBW_CUPS_DIR") + QStringLiteral("/cupsd.pid"));
        const QByteArray pid =
            noted.open(QIODevice::ReadOnly) ? noted.readAll().trimmed() : QByteArray();
        // A process id can be given to another process after the server has ended, so the name the
        // system has for it is compared before anything is killed. An id that could not be read is
        // caught first in the condition below.
        QFile comm(QStringLiteral("/proc/%1/comm").arg(QString::fromLatin1(pid)));
        if (pid.isEmpty() || !comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != "cupsd")
            RBW_SKIP_OUTSIDE_CI("the print server was not started by scripts/cups-test-env");
        setUp({QStringLiteral("kill"), QStringLiteral("-TERM"), QString::fromLatin1(pid)});
        QElapsedTimer waited;
        waited.start();
        // The server takes a moment to shut down, so it is asked every 50 ms for up to 20 seconds.
        // run() sets the language to C, which makes this English sentence reliable.
        while (run(QStringLiteral("lpstat"), {QStringLiteral("-r")})
                   .output.contains(QStringLiteral("scheduler is running")) &&
               waited.elapsed() < 20000)
            QThread::msleep(50);
        // Asked once more because the loop also ends when the time is up.
        QVERIFY(!run(QStringLiteral("lpstat"), {QStringLiteral("-r")})
                     .output.contains(QStringLiteral("scheduler is running")));
        break;
    }
    case Fault::ServerGone:
        // Nothing creates a socket of that name, so connecting fails at once. ServerSilent is the
        // opposite case, in which the connection succeeds and only the answer is missing.
        qputenv("CUPS_SERVER", QFile::encodeName(dir_.filePath(QStringLiteral("kein-cupsd.sock"))));
        break;
    case Fault::ServerSilent:
        silent = std::make_unique<SilentServer>(dir_.filePath(QStringLiteral("stumm.sock")));
        QVERIFY(silent->listening());
        qputenv("CUPS_SERVER", QFile::encodeName(dir_.filePath(QStringLiteral("stumm.sock"))));
        break;
    case Fault::RejectedAfterCheck:
        // This runs during the click, when the window asks for its printer. The printer is
        // examined while the queue still takes jobs, and the queue is closed only then, so the
        // refusal comes when the job is handed over. It does not go through setUp(), so it sets
        // queueChanged_ itself.
        env.printer = [this] {
            letter::PrinterDC dc = letter::currentPrinterDC();
            queueChanged_ = true;
            admin({QStringLiteral("cupsreject"), printerName});
            return dc;
        };
        break;
    }
    if (QTest::currentTestFailed())
        return;

    Form1 form(env);
    form.cmdReplace->click();
    QVERIFY(form.rtfPrint->Find(QStringLiteral("Bestellung Nummer"), 0) > 0);
    const int selStart = form.rtfPrint->SelStart();
    const int selLength = form.rtfPrint->SelLength();
    const int caret = form.rtfPrint->textCursor().position();
    const QString title = nameForPrinting(*form.rtfPrint->document());
    const QString html = form.rtfPrint->toHtml();

    // The time matters most for the silent server: the program has to stop waiting by itself, and
    // the whole click has to stay under 20 seconds.
    QElapsedTimer clock;
    clock.start();
    form.cmdPrint->click();
    const qint64 took = clock.elapsed();
    qInfo("answered in %lld ms", took);

    // Compared as a list, so a second message fails the test just as a missing one does.
    QCOMPARE(messages, QStringList{message});
    QVERIFY2(took < 20000, qPrintable(QStringLiteral("the click took %1 ms").arg(took)));
    QCOMPARE(form.rtfPrint->toHtml(), html);
    QCOMPARE(form.rtfPrint->SelStart(), selStart);
    QCOMPARE(form.rtfPrint->SelLength(), selLength);
    QCOMPARE(form.rtfPrint->textCursor().position(), caret);

    // Nothing was queued behind the user's back.
    if (hadServer_)
        qputenv("CUPS_SERVER", savedServer_);
    else
        qunsetenv("CUPS_SERVER");
    // The server is put back here and not left to cleanup(), because the question below has to go
    // to the real print system, where a stray job would be. A server stopped by the test is
    // started again first for the same reason.
    cupsSetServer(nullptr);
    if (fault == Fault::ServerStopped)
        QVERIFY(restoreQueue());
    // The title belongs to this letter alone, so jobs of others on the same queue do not matter; 0
    // is the answer expected when no job carries it.
    QCOMPARE(printqueue::jobState(printerName, title), 0);
}

QTEST_MAIN(TestPrinting)
#include "tst_printing.moc"
