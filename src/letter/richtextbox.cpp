#include "richtextbox.h"
#include "pictureobjects.h"
#include "screenfit.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollBar>
#include <QThread>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QPainter>
#include <QTextFrame>

#include <cmath>
#include <QTextImageFormat>
#include <QTextTable>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include <cerrno>
#include <cstring>

#include <fcntl.h>

namespace letter {
namespace {

// What the control shows before anything is loaded.
constexpr char initialContent[] =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1031{\\fonttbl{\\f0\\fswiss\\fcharset0 MS Sans "
    "Serif;}}\\viewkind4\\uc1\\pard\\lang1031\\f0\\fs17 RichTextBox1}";

// Keeps the timer events that drive a document layout's steps in the background from arriving.
// The timers go on running, so the steps resume when the filter goes.
class TimerHold : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::Timer; }
};

QString readError(int error)
{
    if (error == EACCES || error == EPERM)
        return QStringLiteral("Sie haben keine Berechtigung, die Datei zu lesen.");
    return QStringLiteral("Die Datei konnte nicht gelesen werden (%1).")
        .arg(QString::fromLocal8Bit(std::strerror(error)));
}

// A letter file read, or why it could not be.
struct ReadFile {
    LoadResult result;
    rtf::Letter letter; // read when result says so
};

// Touches nothing but the file and the document it makes, so it can run on any thread.
ReadFile readFile(const QString& path, const rtf::OpeningFormats& opening = {})
{
    ReadFile read;
    LoadResult& result = read.result;
    const QFileInfo info(path);
    QByteArray bytes;
    if (!info.exists()) {
        result.error = LoadError::Missing;
        result.reason = QStringLiteral("Die Datei ist nicht vorhanden.");
    } else if (info.isDir()) {
        result.error = LoadError::IsFolder;
        result.reason = QStringLiteral("Unter diesem Namen liegt ein Ordner, keine Datei.");
    } else {
        // Opened by hand for the system's own reason when it fails, which QFile does not keep.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        QFile file;
        if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            result.error = LoadError::Unreadable;
            result.reason = readError(fd < 0 ? errno : EIO);
        } else {
            bytes = file.readAll();
            if (file.error() != QFileDevice::NoError) {
                result.error = LoadError::Unreadable;
                result.reason = readError(EIO);
            }
        }
    }

    if (!result)
        return read;
    read.letter = rtf::read(bytes, opening);
    result.outcome = read.letter.outcome;
    if (read.letter.outcome == rtf::Outcome::NotRtf) {
        result.error = LoadError::NotRtf;
        result.reason = QStringLiteral("Die Datei ist kein RTF-Dokument.");
        read.letter.body->clear();
    }
    return read;
}

// The file readAhead is reading. Owned by the application object, so a read nobody asked for is
// waited for and dropped when the program ends.
class ReadingAhead : public QObject {
public:
    ReadingAhead(const QString& path, QObject* parent) : QObject(parent), path_(path)
    {
        QThread* const home = thread();
        future_ = std::async(std::launch::async, [path, home, opening = opening_] {
            // Told however the reading ends, so that take() never waits for an opening to come.
            const auto ended = qScopeGuard([&opening] {
                const std::lock_guard lock(opening->mutex);
                opening->read = true;
                opening->told.notify_one();
            });
            ReadFile read = readFile(path, [&opening](QList<rtf::OpeningRun> runs) {
                const std::lock_guard lock(opening->mutex);
                opening->runs = std::move(runs);
                opening->told.notify_one();
            });
            // The document is made on the reading thread; it is shown on the window's.
            if (read.letter.body)
                read.letter.body->moveToThread(home);
            return read;
        });
    }
    ~ReadingAhead() override
    {
        if (future_.valid())
            future_.wait();
    }

    const QString& path() const { return path_; }

    // The letter, once read. A long one tells the formats of its opening before it is done, and
    // the fonts they name are made ready for showing it; while the rest is read, the glyphs of its
    // opening and of the window's texts too.
    ReadFile take(const QList<std::pair<QFont, QString>>& windowTexts)
    {
        std::optional<QList<rtf::OpeningRun>> runs;
        {
            std::unique_lock lock(opening_->mutex);
            opening_->told.wait(lock, [this] { return opening_->runs || opening_->read; });
            runs = std::move(opening_->runs);
        }
        const auto reading = [this] {
            const std::lock_guard lock(opening_->mutex);
            return !opening_->read;
        };
        if (runs)
            prepareLetterFonts(*runs, reading);
        prepareGlyphs(windowTexts, reading);
        return future_.get();
    }

private:
    struct Opening {
        std::mutex mutex;
        std::condition_variable told;
        std::optional<QList<rtf::OpeningRun>> runs;
        bool read = false;
    };
    QString path_;
    std::shared_ptr<Opening> opening_ = std::make_shared<Opening>();
    std::future<ReadFile> future_;
};

QPointer<ReadingAhead> readingAhead;

} // namespace

RichTextBox::RichTextBox(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(true);
    setTabChangesFocus(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    showLetter(rtf::read(QByteArrayView(initialContent)));
}

RichTextBox::~RichTextBox() = default;

void RichTextBox::showLetter(rtf::Letter letter)
{
    // The editor deletes only the document it made itself. Each letter is parented here, and the
    // one it replaces goes at once: choosing customer after customer kept every letter loaded
    // before in memory until the window closed.
    QTextDocument* doc = letter.body.release();
    doc->setParent(this);
    // The reader's document has no page width, and Qt lays out its first step as soon as the
    // document gets a layout: every paragraph on one endless line, to be thrown away when the
    // control gives the document its own width a moment later. Without a page size there is no
    // layout until then.
    doc->setPageSize(QSizeF(0, 0));
    QTextDocument* previous = document()->parent() == this ? document() : nullptr;
    // Formats for the screen only, which printJob() hands over as the reader made them. Made
    // before the document has a layout and an undo history, they cost neither a layout pass nor
    // an undo step.
    useLetterLineHeights(*doc);
    alignListNumbers(*doc);
    const bool scrollBar = surelyScrolls(*doc);
    fitLetter(doc, expectedViewportWidth(scrollBar));
    doc->setUndoRedoEnabled(true);
    rtf::installPictureHandlers(*doc); // before the editor lays it out
    // The editor lays the first screen out for the viewport as it finds it, and a control that
    // has not been shown since its last resize has not placed it yet; once the vertical scroll bar
    // the letter needs has come, it lays it out again, but keeps the horizontal bar set from the
    // first layout's width until the whole letter is laid out. Placed first, with the bar a
    // letter surely needs, the viewport has the width the letter is laid out for once.
    const Qt::ScrollBarPolicy policy = verticalScrollBarPolicy();
    if (scrollBar && policy == Qt::ScrollBarAsNeeded)
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setViewportMargins(viewportMargins()); // places the viewport and the bars for the size now
    setDocument(doc);
    setVerticalScrollBarPolicy(policy);
    laidOutFor_ = viewport()->size();
    // The control may not have placed its viewport yet: fitted again for the width it has.
    if (fittedFor_ != viewport()->width())
        fitLetter(doc, viewport()->width());
    delete previous;
    if (layoutStepHold_)
        holdLayoutSteps(true);
    page_ = letter.page;
    sections_ = std::move(letter.sections);
    facingPages_ = letter.facingPages;
    mirrorMargins_ = letter.mirrorMargins;
}

// When the control is shown, the letter is laid out down to the bottom of the first screen; Qt lays
// out the rest in steps on the event loop. Those steps would come before the window's first
// paint, which waits for the window system to map the window, so a long letter kept the first
// screen from showing. Until the first paint they wait.
void RichTextBox::showEvent(QShowEvent* event)
{
    QTextEdit::showEvent(event);
    if (!painted_)
        holdLayoutSteps(true);
}

// The style draws the frame's lines with a pen of one pixel's width centred on the control's
// edges, which on a screen scaled by a fraction (125 %, 150 %) lies half outside the control
// and half under the letter's paper: only the sides that happen to fall on whole screen pixels
// showed. The lines are drawn once more half a pixel further in, where they cover the frame's
// own pixels.
bool RichTextBox::event(QEvent* event)
{
    const bool handled = QTextEdit::event(event);
    if (event->type() == QEvent::Paint) {
        QPainter painter(this);
        // The pixels painted into, which are the screen's or those of an image being rendered.
        const qreal ratio = painter.paintEngine()->paintDevice()->devicePixelRatioF();
        if (ratio != std::floor(ratio)) {
            painter.translate(0.5, 0.5);
            drawFrame(&painter);
        }
    }
    return handled;
}

void RichTextBox::paintEvent(QPaintEvent* event)
{
    QTextEdit::paintEvent(event);
    if (!painted_) {
        painted_ = true;
        holdLayoutSteps(false);
    }
}

// Qt lays the letter out anew on every resize, also on the one a window's controls get when it is
// first shown, though the letter was laid out for that very size when it was loaded: the first
// screen of a letter with tables was laid out twice before it could be painted.
void RichTextBox::resizeEvent(QResizeEvent* event)
{
    if (lineWrapMode() == WidgetWidth && viewport()->size() == laidOutFor_ &&
        document()->pageSize().width() == viewport()->width()) {
        QAbstractScrollArea::resizeEvent(event);
        return;
    }
    if (viewport()->width() != fittedFor_)
        fitLetter(document(), viewport()->width());
    QTextEdit::resizeEvent(event);
    laidOutFor_ = viewport()->size();
}

// The letter's boxes and tables fitted to the letter area's width, so that a letter whose page
// fits shows without a horizontal scroll bar.
void RichTextBox::fitLetter(QTextDocument* doc, int viewportWidth)
{
    fittedFor_ = viewportWidth;
    fitToWidth(*doc, viewportWidth - 2 * doc->documentMargin());
}

namespace {

// Whether the letter is surely taller than `height` pixels on screen: its paragraphs in the flow,
// each at least one line of its face's size (or of its tallest picture) with its spacing, and its
// tables' rows at least a line each, one under the other. The lines a paragraph wraps to, boxes
// and what a cell holds below its first line only add to that.
bool surelyTallerThan(const QTextDocument& doc, qreal height)
{
    constexpr qreal pixelsPerPoint = 96.0 / 72.0;
    const qreal defaultSize = doc.defaultFont().pointSizeF();
    const auto lineOf = [&](const QTextBlock& block) {
        const QTextCharFormat mark = block.charFormat();
        qreal line =
            (mark.hasProperty(QTextFormat::FontPointSize) ? mark.fontPointSize() : defaultSize) *
            pixelsPerPoint;
        for (auto f = block.begin(); !f.atEnd(); ++f) {
            const QTextCharFormat c = f.fragment().charFormat();
            if (c.isImageFormat())
                line = std::max(line, c.toImageFormat().height());
        }
        return std::max<qreal>(line, 0);
    };
    height -= 2 * doc.documentMargin();
    qreal total = 0;
    for (auto it = doc.rootFrame()->begin(); !it.atEnd() && total <= height; ++it) {
        if (const QTextBlock block = it.currentBlock(); block.isValid()) {
            const QTextBlockFormat format = block.blockFormat();
            total += lineOf(block) + std::max<qreal>(format.topMargin(), 0) +
                     std::max<qreal>(format.bottomMargin(), 0);
        } else if (const auto* table = qobject_cast<QTextTable*>(it.currentFrame())) {
            for (int row = 0; row < table->rows() && total <= height; ++row)
                total += lineOf(table->cellAt(row, 0).firstCursorPosition().block());
        }
    }
    return total > height;
}

} // namespace

// Whether `doc` surely needs the vertical scroll bar in this control.
bool RichTextBox::surelyScrolls(const QTextDocument& doc) const
{
    if (verticalScrollBarPolicy() != Qt::ScrollBarAsNeeded)
        return verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
    const QMargins frame = contentsMargins();
    return surelyTallerThan(doc, height() - frame.top() - frame.bottom());
}

// The viewport's width once the control has placed it, with or without the vertical scroll bar: a
// control that has not been shown since its last resize has not placed it. A letter fitted for
// the width without the scroll bar its own length then brings was fitted and laid out once more.
int RichTextBox::expectedViewportWidth(bool scrollBar) const
{
    const QMargins frame = contentsMargins();
    const int width = this->width() - frame.left() - frame.right();
    return scrollBar ? width - verticalScrollBar()->sizeHint().width() : width;
}

void RichTextBox::readAhead(const QString& path)
{
    delete readingAhead;
    readingAhead = new ReadingAhead(path, QCoreApplication::instance());
}

LoadResult RichTextBox::LoadFile(const QString& path)
{
    ReadFile read;
    if (readingAhead) {
        // Taken once: a later LoadFile reads the file again, as it may have changed since.
        const std::unique_ptr<ReadingAhead> ahead(readingAhead.data());
        if (ahead->path() == path)
            read = ahead->take(textsToPrepare_);
        else
            read = readFile(path);
    } else
        read = readFile(path);

    if (!read.result) {
        showLetter(rtf::read(QByteArrayView()));
        return read.result;
    }
    showLetter(std::move(read.letter));
    return read.result;
}

void RichTextBox::holdLayoutSteps(bool hold)
{
    if (!hold) {
        layoutStepHold_.reset(); // a filter that is deleted is taken off the layout
        return;
    }
    if (!layoutStepHold_)
        layoutStepHold_ = std::make_unique<TimerHold>();
    document()->documentLayout()->installEventFilter(layoutStepHold_.get());
}

// Outside a run of edits the members work on the visible selection and show where they leave it;
// within one, on the run's own.
merge::DocumentCursor RichTextBox::selection() const
{
    return edits_ ? *edits_ : merge::DocumentCursor(*document(), textCursor());
}

template<typename Change> void RichTextBox::changeSelection(Change change)
{
    if (edits_) {
        change(*edits_);
        return;
    }
    merge::DocumentCursor visible(*document(), textCursor());
    change(visible);
    setTextCursor(visible.cursor());
}

int RichTextBox::Find(const QString& text, int start)
{
    merge::DocumentCursor search = selection();
    const int found = search.Find(text, start);
    if (found >= 0)
        changeSelection([&](merge::DocumentCursor& s) { s = search; });
    return found;
}

int RichTextBox::SelStart() const
{
    return selection().SelStart();
}

void RichTextBox::SelStart(int position)
{
    changeSelection([position](merge::DocumentCursor& s) { s.SelStart(position); });
}

int RichTextBox::SelLength() const
{
    return selection().SelLength();
}

void RichTextBox::SelLength(int length)
{
    changeSelection([length](merge::DocumentCursor& s) { s.SelLength(length); });
}

QString RichTextBox::SelText() const
{
    return selection().SelText();
}

void RichTextBox::SelText(const QString& text)
{
    changeSelection([&text](merge::DocumentCursor& s) { s.SelText(text); });
}

qint32 RichTextBox::SelColor() const
{
    return selection().SelColor();
}

void RichTextBox::SelColor(qint32 colour)
{
    changeSelection([colour](merge::DocumentCursor& s) { s.SelColor(colour); });
}

bool RichTextBox::SelBold() const
{
    return selection().SelBold();
}

void RichTextBox::SelBold(bool bold)
{
    changeSelection([bold](merge::DocumentCursor& s) { s.SelBold(bold); });
}

// Without a page size the document's layout leaves edits alone; giving the size back lays the
// letter out once, in steps, as after loading.
void RichTextBox::beginEdits()
{
    if (edits_)
        return;
    edits_.emplace(*document(), textCursor());
    editsPageSize_ = document()->pageSize();
    document()->setPageSize(QSizeF(0, 0));
}

void RichTextBox::endEdits()
{
    if (!edits_)
        return;
    // The caret goes back before the layout does: moving it away from where it stood repaints
    // the old selection, which would lay the letter out up to there.
    const QTextCursor caret = edits_->cursor();
    edits_.reset();
    setTextCursor(caret);
    document()->setPageSize(editsPageSize_);
}

PrintResult RichTextBox::SelPrint(const PrinterDC& dc)
{
    return letter::print(printJob(), dc);
}

PrintJob RichTextBox::printJob() const
{
    const QTextCursor cursor = textCursor();
    PrintJob job;
    job.body = document();
    if (fittedForScreen(*document())) {
        printCopy_ = printableCopy(*document());
        job.body = printCopy_.get();
    }
    job.selectionStart = cursor.selectionStart();
    job.selectionLength = cursor.selectionEnd() - cursor.selectionStart();
    job.page = page_;
    job.sections = sections_;
    job.facingPages = facingPages_;
    job.mirrorMargins = mirrorMargins_;
    return job;
}

} // namespace letter
