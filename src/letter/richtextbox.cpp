#include "richtextbox.h"
#include "pagelayout.h"
#include "pictureobjects.h"
#include "warmup.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollBar>
#include <QThread>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QTextTable>
#include <QUrl>
#include <QWheelEvent>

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
    ReadFile take(const QList<std::pair<QFont, QString>>& windowTexts, int screenDpi)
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
            prepareLetterFonts(*runs, reading, {screenDpi, PageLayout::referenceDpi});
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
    // Sheets are taller than the area is wide: the letter always scrolls, and the sheets' width
    // is fitted to the area with the bar in place.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setMouseTracking(true);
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
    // Without a page width there is nothing to compose until the control gives the document its
    // own width (see PageLayout::documentChanged).
    doc->setPageSize(QSizeF(0, 0));
    QTextDocument* previous = document()->parent() == this ? document() : nullptr;
    auto* layout = new PageLayout(doc);
    if (const auto* before = qobject_cast<const PageLayout*>(document()->documentLayout());
        before && !before->fitsWidth())
        layout->setZoom(before->zoom());
    doc->setDocumentLayout(layout);
    page_ = letter.page;
    sections_ = std::move(letter.sections);
    facingPages_ = letter.facingPages;
    mirrorMargins_ = letter.mirrorMargins;
    layout->setLetter(printedSections(), facingPages_, mirrorMargins_);
    doc->setUndoRedoEnabled(true);
    rtf::installPictureHandlers(*doc);     // before the editor lays it out
    setViewportMargins(viewportMargins()); // places the viewport and the bars for the size now
    setDocument(doc);
    delete previous;
    if (layoutStepHold_)
        holdLayoutSteps(true);
}

// The resolution the letter's first page will be shown at, fitted to the area, for a page of A4
// or Letter width (8.27 and 8.5 inches, near enough for a guess).
int RichTextBox::expectedScreenDpi() const
{
    const QMargins frame = contentsMargins();
    const int width =
        this->width() - frame.left() - frame.right() - verticalScrollBar()->sizeHint().width();
    return PageLayout::fittedDpi(width, 8.27 * 96);
}

std::vector<rtf::Section> RichTextBox::printedSections() const
{
    if (!sections_.empty())
        return sections_;
    rtf::Section only;
    only.page = page_;
    return {only};
}

PageLayout* RichTextBox::pageLayout() const
{
    return qobject_cast<PageLayout*>(document()->documentLayout());
}

void RichTextBox::zoomBy(int steps)
{
    PageLayout* layout = pageLayout();
    if (!layout)
        return;
    QScrollBar* bar = verticalScrollBar();
    const qreal at = bar->maximum() > 0 ? qreal(bar->value()) / bar->maximum() : 0;
    if (steps == 0)
        layout->fitWidth();
    else
        layout->setZoom(std::round(layout->zoom() * 10 + steps) / 10);
    bar->setValue(qRound(at * bar->maximum()));
}

void RichTextBox::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        const int delta = event->angleDelta().y();
        if (delta != 0)
            zoomBy(delta > 0 ? 1 : -1);
        event->accept();
        return;
    }
    QTextEdit::wheelEvent(event);
}

int RichTextBox::bodyEnd() const
{
    int end = document()->characterCount() - 1;
    for (QTextFrame* frame : document()->rootFrame()->childFrames())
        if (frame->frameFormat().hasProperty(rtf::prop::StoryKind))
            end = std::min(end, frame->firstPosition() - 1);
    return end;
}

void RichTextBox::keyPressEvent(QKeyEvent* event)
{
    // The document's end is the last footer's, which prints on the pages, not after them.
    const bool select = event->matches(QKeySequence::SelectEndOfDocument);
    if (select || event->matches(QKeySequence::MoveToEndOfDocument)) {
        // The last page's place is known once every page is, also while the rest is composed.
        if (PageLayout* layout = pageLayout())
            layout->composeAll();
        QTextCursor cursor = textCursor();
        cursor.setPosition(bodyEnd(), select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
        setTextCursor(cursor);
        ensureCursorVisible();
        event->accept();
        return;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        switch (event->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            zoomBy(1);
            event->accept();
            return;
        case Qt::Key_Minus:
            zoomBy(-1);
            event->accept();
            return;
        case Qt::Key_0:
            zoomBy(0);
            event->accept();
            return;
        default:
            break;
        }
    }
    QTextEdit::keyPressEvent(event);
}

// The I-beam over the sheets, the arrow over the grey around them.
void RichTextBox::mouseMoveEvent(QMouseEvent* event)
{
    QTextEdit::mouseMoveEvent(event);
    if (const PageLayout* layout = pageLayout()) {
        const QPointF at = event->position() +
                           QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
        viewport()->setCursor(layout->onSheet(at) ? Qt::IBeamCursor : Qt::ArrowCursor);
    }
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
            read = ahead->take(textsToPrepare_, expectedScreenDpi());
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
    job.selectionStart = cursor.selectionStart();
    job.selectionLength = cursor.selectionEnd() - cursor.selectionStart();
    job.page = page_;
    job.sections = sections_;
    job.facingPages = facingPages_;
    job.mirrorMargins = mirrorMargins_;
    return job;
}

} // namespace letter
