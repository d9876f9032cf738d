#pragma once

// The letter area's document layout: the letter page by page as the page layer composes it for
// printing, each sheet white on a grey ground. The page layer decides where every line breaks
// and stands; this layout gives the document's own block layouts exactly those lines at those
// places, scaled to the screen, so that the text edit's caret, selection, input methods and
// accessibility work on the letter as it prints.

#include "composer.h"
#include "model.h"

#include <QAbstractTextDocumentLayout>
#include <QBasicTimer>
#include <QFont>
#include <QImage>
#include <QRectF>

#include <limits>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class QPdfWriter;
class QTextLayout;
class QBuffer;

namespace letter {

class PageLayout : public QAbstractTextDocumentLayout {
    Q_OBJECT
public:
    explicit PageLayout(QTextDocument* document);
    ~PageLayout() override;

    // The letter's sections and page options, as the reader found them; composes it anew.
    void setLetter(std::vector<rtf::Section> sections, bool facingPages, bool mirrorMargins);

    // The scale of the sheets: 1 shows them at their size on a 96 dpi screen. Zooming leaves
    // fitting the sheet's width to the area.
    // The resolution printing composes in (a pixel a twip, where every font size in half points
    // is a whole number of pixels): the screen composes in it too, so that its lines break where
    // the paper's do.
    static constexpr int referenceDpi = 1440;
    // The resolution of sheets `paper` pixels wide (at 96 dpi) fitted to a view `width` wide.
    static int fittedDpi(int width, qreal paper);

    static constexpr qreal minZoom = 0.5;
    static constexpr qreal maxZoom = 2.0;
    qreal zoom() const { return zoom_; }
    void setZoom(qreal zoom);
    void fitWidth(); // the sheets as wide as the area allows, within the zoom's range
    bool fitsWidth() const { return fit_; }

    // Where each sheet stands, in the layout's coordinates.
    const std::vector<QRectF>& sheets() const { return sheets_; }
    // Whether point stands on a sheet.
    bool onSheet(const QPointF& point) const;

    // Composes the whole letter now, if only its opening is composed or an edit is pending.
    void composeAll();
    bool composedWhole() const { return composition_ && !composition_->partial() && !dirty_; }
    const page::Composition* composition() const { return composition_.get(); }

    // The blocks whose lines the last placing laid out anew; the others kept theirs.
    int blocksLaidOut() const { return blocksLaidOut_; }

    // The grey around the sheets.
    static QColor ground();

    // The text a placed line of the body shows: its page fields with the numbers its page
    // prints, the rest as the letter holds it.
    QString shownText(int placed) const;

    // QAbstractTextDocumentLayout
    void draw(QPainter* painter, const PaintContext& context) override;
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override;
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    QRectF blockBoundingRect(const QTextBlock& block) const override;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void compose(int pageLimit, int restAfter = 0); // the rest after restAfter ms, if partial
    void place(); // the document's blocks onto the composed lines, at the current zoom
    void fontsForScreen();
    void drawOwnLine(QPainter* painter, const page::PlacedLine& line, const QTransform& screen,
                     const PaintContext& context);
    const QTextLayout* fieldLine(int placed) const;
    qreal scale() const; // screen pixels per pixel of the composition
    int viewWidth() const;
    void changeSize();

    page::Letter letter_; // what is composed: the document, its sections and page options

    std::unique_ptr<QBuffer> sink_;
    std::unique_ptr<QPdfWriter> reference_; // the printer's resolution, to compose on
    QImage screen_;                         // the screen's resolution at the zoom, for the fonts
    std::unique_ptr<page::Composition> composition_;
    bool dirty_ = false; // the document changed since it was composed
    // The first position an edit changed since the letter was composed (INT_MAX: none), from
    // whose page on it is composed again; 0 composes it whole.
    int composeFrom_ = 0;
    // Where what the edits changed since ends, in the document's count now (-1: nothing).
    int composeTo_ = -1;
    int composedRevision_ = -1;
    QBasicTimer composeTimer_;
    int stepPages_ = 0; // the pages the next step of composing the rest appends
    // The copy of the letter the steps compose on, made in steps before the first, and once made.
    std::unique_ptr<page::LetterCopy> copying_;
    std::shared_ptr<QTextDocument> copied_;

    qreal zoom_ = 1;
    bool fit_ = true;
    int placedWidth_ = -1; // the view width the blocks were last placed for
    // The document's default font as last given the screen's resolution (fontsForScreen).
    QFont screenFont_;
    int screenFontDpi_ = 0;
    bool settingFont_ = false;
    qreal placedZoom_ = 0;
    qreal placedScale_ = 0; // scale() when the blocks were last laid out
    // The characters changed since the blocks were last placed, in the document's count now: the
    // blocks outside keep their lines where the page layer breaks them alike.
    int changedFrom_ = 0;
    int changedTo_ = std::numeric_limits<int>::max();
    int shownPage_ = 0; // the last page painted so far
    int blocksLaidOut_ = 0;

    std::vector<QRectF> sheets_;
    std::vector<int> pageFirstLine_; // the first placed line of each page, and the end
    std::vector<std::pair<int, int>> screenOfPlaced_; // placed line: block, line
    // What each block's lines were laid out for: the width the page layer set each in, and how
    // far it was moved to stand where its alignment puts it. Qt keeps neither as given (a
    // line's width is cut to 64ths of a pixel, or unbounded where its characters were counted).
    struct LaidLine {
        float width = 0;
        qreal shift = 0;
    };
    std::unordered_map<const QTextLayout*, std::vector<LaidLine>> laid_;
    // Placed body lines that hold page fields, drawn with their page's numbers (null: none).
    mutable std::map<int, std::unique_ptr<QTextLayout>> fieldLines_;
    QSizeF size_;
};

} // namespace letter
