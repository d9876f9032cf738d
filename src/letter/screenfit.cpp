#include "screenfit.h"
#include "metrics.h"
#include "model.h"
#include "pictureobjects.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextImageFormat>
#include <QTextLayout>
#include <QTextTable>

#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <optional>

namespace letter {
namespace {

// Formats changed for the screen keep what the reader gave them in properties of their own, so
// that printing, which lays the letter out by the reader's formats, gets them back.
enum : int {
    ScreenOriginal = QTextFormat::UserProperty + 0x300, // QTextFormat: the frame's or table's own
    ScreenLineHeight,     // qreal: the reader's line height, absent when it gave none
    ScreenLineHeightType, // int: the reader's line height type
    ScreenFitted,         // bool, on a changed block format
    ScreenImageSize,      // QSizeF: the reader's size of a picture in the text
    ScreenNumbered,       // QTextFormat: a list paragraph's block format as the reader made it
};

// The narrowest column of body text a floating box may leave beside it, as a share of the letter
// area's width: narrower, a line held a word or two.
constexpr qreal narrowestColumnShare = 1.0 / 3.0;

// The format as the reader made it.
QTextFrameFormat originalOf(const QTextFrame& frame)
{
    const QTextFrameFormat format = frame.frameFormat();
    if (!format.hasProperty(ScreenOriginal))
        return format;
    return format.property(ScreenOriginal).value<QTextFormat>().toFrameFormat();
}

// One fitting of a letter. Qt lays out at once every paragraph between an edit's first change and
// its last, and fitting a letter that is already laid out changes its boxes and tables from the
// first to the last: a long letter was laid out whole before its first screen could be painted.
// While the fitting changes it, the letter has no page size, and so no layout; given its page
// back, it is laid out anew in steps, the first screen first, as a letter just loaded is.
class Fitting {
public:
    explicit Fitting(QTextDocument& document) : document_(document), edit_(&document)
    {
        // One edit for the whole fitting: the layout then goes once over what changed, not once
        // for every table and box.
        edit_.beginEditBlock();
    }
    ~Fitting()
    {
        edit_.endEditBlock();
        if (page_)
            document_.setPageSize(*page_);
    }
    Fitting(const Fitting&) = delete;
    Fitting& operator=(const Fitting&) = delete;

    // Called before each change to the letter.
    void changing()
    {
        if (page_ || document_.pageSize().isNull())
            return;
        page_ = document_.pageSize();
        document_.setPageSize(QSizeF(0, 0));
    }

private:
    QTextDocument& document_;
    QTextCursor edit_;
    std::optional<QSizeF> page_; // the page the letter had, while it has none
};

// A table's own setter keeps its column count as the table has it.
void setFormatOf(QTextFrame& frame, const QTextFrameFormat& format)
{
    if (auto* table = qobject_cast<QTextTable*>(&frame))
        table->setFormat(format.toTableFormat());
    else
        frame.setFrameFormat(format);
}

void setScreenFormat(QTextFrame& frame, QTextFrameFormat format, Fitting& fitting)
{
    const QTextFrameFormat original = originalOf(frame);
    format.clearProperty(ScreenOriginal);
    if (format == original && !frame.frameFormat().hasProperty(ScreenOriginal))
        return;
    if (format == original) {
        fitting.changing();
        setFormatOf(frame, original);
        return;
    }
    format.setProperty(ScreenOriginal, QVariant::fromValue(QTextFormat(original)));
    if (format == frame.frameFormat())
        return;
    fitting.changing();
    setFormatOf(frame, format);
}

// The width a frame leaves its content, given the frame's outer width.
qreal contentWidth(const QTextFrameFormat& f, qreal outer)
{
    return outer - f.leftMargin() - f.rightMargin() - 2 * (f.border() + f.padding());
}

bool isAnchored(const QTextFrameFormat& f)
{
    return f.hasProperty(rtf::prop::AnchorKind);
}

// A table whose fixed columns are wider than its place has them narrowed in proportion.
void fitTable(QTextTable& table, qreal width, Fitting& fitting)
{
    const QTextTableFormat original = originalOf(table).toTableFormat();
    QTextTableFormat format = original;
    QList<QTextLength> columns = original.columnWidthConstraints();
    qreal fixed = 0;
    for (const QTextLength& c : columns)
        if (c.type() == QTextLength::FixedLength)
            fixed += c.rawValue();
    // A negative margin (a table whose cells' edges stand in the page margin) moves the table
    // left, but Qt's document still counts its columns' whole width from the text's edge; a pixel
    // is kept for rounding.
    qreal around = std::max<qreal>(original.leftMargin(), 0) +
                   std::max<qreal>(original.rightMargin(), 0) + 2 * original.border() +
                   original.cellSpacing() * (table.columns() + 1) + 1;
    // The cells' own borders come on top of their columns' widths.
    for (int c = 0; c < table.columns() && table.rows() > 0; ++c) {
        const QTextTableCellFormat cell = table.cellAt(0, c).format().toTableCellFormat();
        around += cell.leftBorder() + cell.rightBorder();
    }
    const qreal room = width - around;
    if (fixed > 0 && room > 0 && fixed > room) {
        const qreal scale = room / fixed;
        for (QTextLength& c : columns)
            if (c.type() == QTextLength::FixedLength)
                c = QTextLength(QTextLength::FixedLength, c.rawValue() * scale);
        format.setColumnWidthConstraints(columns);
    }
    setScreenFormat(table, format, fitting);
}

// A box floats beside the body as on paper where it leaves the body a column wide enough to read;
// otherwise it stands in the flow and the body goes on below it at the full width.
struct Box {
    QTextFrame* frame;
    QTextFrameFormat format; // the screen's
    bool right;
    qreal width; // its outer width on screen
};

void fitBoxes(QTextFrame& parent, qreal width, Fitting& fitting)
{
    const qreal narrowest = width * narrowestColumnShare;
    std::vector<Box> boxes;
    for (QTextFrame* child : parent.childFrames()) {
        const QTextFrameFormat original = originalOf(*child);
        if (!isAnchored(original) || qobject_cast<QTextTable*>(child))
            continue;
        QTextFrameFormat format = original;
        const int paperWidth = original.intProperty(rtf::prop::AnchorWidth);
        qreal outer = 0;
        if (paperWidth > 0 && original.width().type() == QTextLength::FixedLength) {
            // Clamped, not scaled: a box that fits keeps its width, so its lines break as on paper.
            outer = std::min(original.width().rawValue(), width);
            format.setWidth(outer);
        }
        const bool right = original.position() == QTextFrameFormat::FloatRight;
        boxes.push_back({child, format, right, outer});
    }

    for (size_t i = 0; i < boxes.size(); ++i) {
        Box& box = boxes[i];
        if (box.width <= 0) // as wide as its text: Qt keeps it within the area
            continue;
        bool inFlow = width - box.width < narrowest;
        // Two boxes on either side of the same lines, one just behind the other in the flow: the
        // body between them must still have its column, else the first takes its own lines.
        if (!inFlow && i + 1 < boxes.size()) {
            const Box& next = boxes[i + 1];
            // Nothing but the frames' own boundaries between them.
            const bool adjacent = next.width > 0 && next.right != box.right &&
                                  next.frame->firstPosition() - box.frame->lastPosition() <= 2;
            if (adjacent && width - box.width - next.width < narrowest)
                inFlow = true;
        }
        if (inFlow) {
            box.format.setPosition(QTextFrameFormat::InFlow);
            // Standing on its own lines, a box of the right side stays at the right.
            if (box.right)
                box.format.setLeftMargin(box.format.leftMargin() + width - box.width);
            box.format.setWidth(box.width + (box.right ? width - box.width : 0));
        }
    }
    for (Box& box : boxes)
        setScreenFormat(*box.frame, box.format, fitting);
}

// Sets the size properties back to what the reader gave: 0 where it gave none.
void restoreSize(QTextCharFormat& picture, std::pair<int, int> properties, QSizeF given)
{
    const auto put = [&](int property, qreal value) {
        if (value > 0)
            picture.setProperty(property, value);
        else
            picture.clearProperty(property);
    };
    put(properties.first, given.width());
    put(properties.second, given.height());
}

// The properties that hold a picture's shown size: Qt's own for an image, the reader's for a
// drawing; none for other characters.
std::optional<std::pair<int, int>> sizeProperties(const QTextCharFormat& format)
{
    if (format.isImageFormat())
        return std::pair<int, int>(QTextFormat::ImageWidth, QTextFormat::ImageHeight);
    if (format.objectType() == rtf::drawing::ObjectType)
        return std::pair<int, int>(rtf::drawing::Width, rtf::drawing::Height);
    return std::nullopt;
}

// The size the reader gave the picture; an image it gave none is as large as its pixels.
QSizeF pictureSize(const QTextDocument& document, const QTextCharFormat& format,
                   std::pair<int, int> properties)
{
    QSizeF size = format.hasProperty(ScreenImageSize)
                      ? format.property(ScreenImageSize).toSizeF()
                      : QSizeF(format.doubleProperty(properties.first),
                               format.doubleProperty(properties.second));
    if (format.isImageFormat() && (size.width() <= 0 || size.height() <= 0)) {
        const QVariant pixels =
            document.resource(QTextDocument::ImageResource, QUrl(format.toImageFormat().name()));
        const QSizeF natural = pixels.canConvert<QImage>() ? QSizeF(pixels.value<QImage>().size())
                                                           : QSizeF(pixels.value<QPixmap>().size());
        if (natural.isEmpty())
            return size;
        if (size.width() <= 0 && size.height() <= 0)
            size = natural;
        else if (size.width() <= 0)
            size.setWidth(natural.width() * size.height() / natural.height());
        else
            size.setHeight(natural.height() * size.width() / natural.width());
    }
    return size;
}

// A picture in the text wider than its lines is shown narrower, in proportion.
void fitPictures(QTextFrame& frame, qreal width, Fitting& fitting)
{
    QTextDocument& document = *frame.document();
    QTextCursor cursor(&document);
    for (auto it = frame.begin(); !it.atEnd(); ++it) {
        const QTextBlock block = it.currentBlock();
        if (!block.isValid())
            continue;
        const QTextBlockFormat b = block.blockFormat();
        const qreal room =
            width - b.leftMargin() - b.rightMargin() - std::max<qreal>(b.textIndent(), 0);
        for (auto f = block.begin(); !f.atEnd(); ++f) {
            const QTextFragment fragment = f.fragment();
            QTextCharFormat picture = fragment.charFormat();
            const auto properties = sizeProperties(picture);
            if (!properties)
                continue;
            const QSizeF original = pictureSize(document, picture, *properties);
            if (original.isEmpty())
                continue;
            const bool narrower = room > 0 && original.width() > room;
            if (narrower) {
                if (!picture.hasProperty(ScreenImageSize))
                    picture.setProperty(ScreenImageSize,
                                        QSizeF(picture.doubleProperty(properties->first),
                                               picture.doubleProperty(properties->second)));
                picture.setProperty(properties->first, room);
                picture.setProperty(properties->second,
                                    original.height() * room / original.width());
            } else if (picture.hasProperty(ScreenImageSize)) {
                // Room enough again: the reader's size as it gave it.
                const QSizeF given = picture.property(ScreenImageSize).toSizeF();
                picture.clearProperty(ScreenImageSize);
                restoreSize(picture, *properties, given);
            }
            if (picture == fragment.charFormat())
                continue;
            fitting.changing();
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(picture);
        }
    }
}

void fitFrames(QTextFrame& parent, qreal width, Fitting& fitting);

// The table fitted, then what its cells hold (a table in a cell, as a form's layout nests them)
// fitted to its cell's column.
void fitTableAndCells(QTextTable& table, qreal width, Fitting& fitting)
{
    fitTable(table, width, fitting);
    const QTextTableFormat format = table.format();
    const QList<QTextLength> columns = format.columnWidthConstraints();
    qreal fixed = 0;
    int open = 0;
    for (int c = 0; c < table.columns(); ++c) {
        if (c < columns.size() && columns[c].type() != QTextLength::VariableLength)
            fixed += columns[c].value(width);
        else
            ++open;
    }
    const auto columnWidth = [&](int c) {
        if (c < columns.size() && columns[c].type() != QTextLength::VariableLength)
            return columns[c].value(width);
        return std::max<qreal>(width - fixed, 0) / std::max(open, 1);
    };
    for (QTextFrame* child : table.childFrames()) {
        const QTextTableCell cell = table.cellAt(child->firstPosition());
        if (!cell.isValid())
            continue;
        qreal room = 0;
        for (int c = cell.column(); c < cell.column() + cell.columnSpan(); ++c)
            room += columnWidth(c);
        const QTextTableCellFormat cf = cell.format().toTableCellFormat();
        room -= cf.hasProperty(QTextFormat::TableCellLeftPadding) ? cf.leftPadding()
                                                                  : format.cellPadding();
        room -= cf.hasProperty(QTextFormat::TableCellRightPadding) ? cf.rightPadding()
                                                                   : format.cellPadding();
        room = std::max<qreal>(room, 1);
        if (auto* nested = qobject_cast<QTextTable*>(child))
            fitTableAndCells(*nested, room, fitting);
        else
            fitFrames(*child, room, fitting);
    }
}

void fitFrames(QTextFrame& parent, qreal width, Fitting& fitting)
{
    fitBoxes(parent, width, fitting);
    fitPictures(parent, width, fitting);
    for (QTextFrame* child : parent.childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(child)) {
            fitTableAndCells(*table, width, fitting);
            continue;
        }
        const QTextFrameFormat f = child->frameFormat();
        const qreal outer = f.width().type() == QTextLength::FixedLength ? f.width().rawValue()
                            : f.width().type() == QTextLength::PercentageLength
                                ? width * f.width().rawValue() / 100
                                : width;
        fitFrames(*child, std::max<qreal>(contentWidth(f, outer), 1), fitting);
    }
}

} // namespace

void fitToWidth(QTextDocument& document, qreal width)
{
    if (width <= 0)
        return;
    Fitting fitting(document);
    fitFrames(*document.rootFrame(), width, fitting);
}

namespace {

// How far above and below the baseline a word processor sets a face's single line, in pixels at
// 96 dpi, the ascent with the line gap; and whether Qt's own line differs from it enough to show.
struct LineSpan {
    qreal above = 0;
    qreal below = 0;
    bool differs = false;
};

class LineSpans {
public:
    explicit LineSpans(const QFont& base) : base_(base) { }

    LineSpan of(const QTextCharFormat& format)
    {
        const QFont font = format.font().resolve(base_);
        // A face's line grows with its size: it is worked out once a face, per point, and scaled,
        // for reading a face's tables and making its engine cost far more than the rest.
        const qreal size = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75;
        if (size <= 0)
            return {};
        const QString key = font.families().join(u',') + u'|' + QString::number(font.weight()) +
                            u'|' + QString::number(int(font.style())) + u'|' +
                            QString::number(font.stretch());
        auto known = spans_.constFind(key);
        if (known == spans_.constEnd()) {
            // Measured as the page layer measures a line on paper.
            const page::FontMetrics m = page::fontMetrics(font);
            constexpr qreal pixels = 96.0 / 72.0;
            LineSpan span{m.ascent * pixels, m.descent * pixels, false};
            // Qt's single line: the face's ascent, descent and leading as its engine reports
            // them.
            const QFontMetricsF qt(font);
            const qreal qtLine = qt.lineSpacing() * 96.0 / qt.fontDpi() / size;
            span.differs = std::abs(qtLine - (span.above + span.below)) > 0.05 * qtLine;
            known = spans_.insert(key, span);
        }
        return {known->above * size, known->below * size, known->differs};
    }

    // The same, for a format of the document by its index there: a long letter has thousands of
    // fragments but a handful of formats, and working out a format's font is what costs.
    LineSpan of(int index, const QTextCharFormat& format)
    {
        const auto known = byIndex_.constFind(index);
        if (known != byIndex_.constEnd())
            return *known;
        const LineSpan span = of(format);
        byIndex_.insert(index, span);
        return span;
    }

private:
    QFont base_;
    QHash<int, LineSpan> byIndex_; // of one document
    // Kept for the program's run: the template is read again for every customer, and reading a
    // face's tables costs more than the rest of the work together.
    static inline QHash<QString, LineSpan> spans_;
};

// The word processor's height of the block's lines, in Qt's units, or none where Qt's is as tall
// or the block holds something other than text (a picture sets its own line's height).
std::optional<qreal> letterLineHeight(const QTextBlock& block, LineSpans& spans)
{
    const QTextBlockFormat format = block.blockFormat();
    qreal above = 0;
    qreal below = 0;
    bool differs = false;
    const auto take = [&](int index, const QTextCharFormat& f) {
        const LineSpan span = spans.of(index, f);
        above = std::max(above, span.above);
        below = std::max(below, span.below);
        differs = differs || span.differs;
    };
    bool any = false;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat f = fragment.charFormat();
        if (f.isImageFormat() || f.objectType() != QTextFormat::NoObject)
            return std::nullopt;
        take(fragment.charFormatIndex(), f);
        any = true;
    }
    if (!any) // an empty line is as high as its paragraph mark
        take(block.charFormatIndex(), block.charFormat());
    if (!differs)
        return std::nullopt;
    const qreal natural = above + below;
    const qreal value = format.lineHeight();
    switch (format.lineHeightType()) {
    case QTextBlockFormat::SingleHeight:
        return natural;
    case QTextBlockFormat::ProportionalHeight:
        return natural * value / 100.0;
    case QTextBlockFormat::MinimumHeight:
        return std::max(natural, value);
    case QTextBlockFormat::LineDistanceHeight:
        return natural + value;
    default: // an exact height is the same on screen
        return std::nullopt;
    }
}

} // namespace

void prepareLetterFonts(const QList<rtf::OpeningRun>& opening, const std::function<bool()>& reading)
{
    const QFont base = QTextDocument().defaultFont();
    LineSpans spans(base);
    QHash<QFont, QString> texts;
    for (const rtf::OpeningRun& run : opening) {
        spans.of(run.format);
        texts[run.format.font().resolve(base)].append(run.characters);
    }
    QList<std::pair<QFont, QString>> glyphs;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        glyphs.append({it.key(), it.value()});
    prepareGlyphs(glyphs, reading);
}

void prepareGlyphs(const QList<std::pair<QFont, QString>>& texts, const std::function<bool()>& more)
{
    // The painter places a glyph at a quarter of a pixel, and a font engine keeps a glyph drawn at
    // each of the four apart. Where the text lands does not matter: an image's painter takes the
    // glyphs it draws from the same engines a window's does.
    QImage scratch(8, 8, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    for (const auto& [font, text] : texts) {
        // Each size of a face has an engine of its own, made when a line is first laid out in it.
        QFontMetricsF(font).height();
        if (text.isEmpty() || (more && !more()))
            continue;
        QTextLayout layout(text, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (int quarter = 0; quarter < 4; ++quarter)
            layout.draw(&painter, QPointF(quarter / 4.0, 0));
    }
}

// Qt's FixedHeight puts the baseline at four fifths of the line, as word processors and the page
// layer do for a line of one face.
void useLetterLineHeights(QTextDocument& document)
{
    LineSpans spans(document.defaultFont());
    QTextCursor cursor(&document);
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
        QTextBlockFormat format = b.blockFormat();
        if (format.hasProperty(ScreenFitted))
            continue;
        const std::optional<qreal> height = letterLineHeight(b, spans);
        if (!height)
            continue;
        if (format.hasProperty(QTextFormat::LineHeight)) {
            format.setProperty(ScreenLineHeight, format.lineHeight());
            format.setProperty(ScreenLineHeightType, format.lineHeightType());
        }
        format.setProperty(ScreenFitted, true);
        format.setLineHeight(*height, QTextBlockFormat::FixedHeight);
        cursor.setPosition(b.position());
        cursor.setBlockFormat(format);
    }
}

void alignListNumbers(QTextDocument& document)
{
    QTextCursor cursor(&document);
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
        const QTextBlockFormat given = b.blockFormat();
        if (!given.hasProperty(rtf::prop::NumberAlignment) || given.hasProperty(ScreenNumbered))
            continue;
        QTextBlockFormat format = page::shiftedFirstLine(given, page::numberShift(b, nullptr));
        format.setProperty(ScreenNumbered, QTextFormat(given));
        cursor.setPosition(b.position());
        cursor.setBlockFormat(format);
    }
}

bool fittedForScreen(const QTextDocument& document)
{
    const auto fitted = [](const QTextFrame& frame, const auto& self) -> bool {
        if (frame.frameFormat().hasProperty(ScreenOriginal))
            return true;
        for (const QTextFrame* child : frame.childFrames())
            if (self(*child, self))
                return true;
        return false;
    };
    if (fitted(*document.rootFrame(), fitted))
        return true;
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
        if (b.blockFormat().hasProperty(ScreenFitted) ||
            b.blockFormat().hasProperty(ScreenNumbered))
            return true;
        for (auto f = b.begin(); !f.atEnd(); ++f)
            if (f.fragment().charFormat().hasProperty(ScreenImageSize))
                return true;
    }
    return false;
}

std::unique_ptr<QTextDocument> printableCopy(const QTextDocument& document)
{
    std::unique_ptr<QTextDocument> copy(document.clone());
    const auto restore = [](QTextFrame& frame, const auto& self) -> void {
        if (frame.frameFormat().hasProperty(ScreenOriginal))
            setFormatOf(frame, originalOf(frame));
        for (QTextFrame* child : frame.childFrames())
            self(*child, self);
    };
    restore(*copy->rootFrame(), restore);
    QTextCursor cursor(copy.get());
    for (QTextBlock b = copy->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat image = fragment.charFormat();
            const auto properties = sizeProperties(image);
            if (!image.hasProperty(ScreenImageSize) || !properties)
                continue;
            const QSizeF given = image.property(ScreenImageSize).toSizeF();
            image.clearProperty(ScreenImageSize);
            restoreSize(image, *properties, given);
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(image);
        }
        QTextBlockFormat f = b.blockFormat();
        if (f.hasProperty(ScreenNumbered)) {
            // The reader's indent and stops, with the line heights fitted for the screen yet.
            const QTextBlockFormat given =
                f.property(ScreenNumbered).value<QTextFormat>().toBlockFormat();
            f.clearProperty(ScreenNumbered);
            for (const int property :
                 {int(QTextFormat::TextIndent), int(QTextFormat::TabPositions)})
                if (given.hasProperty(property))
                    f.setProperty(property, given.property(property));
                else
                    f.clearProperty(property);
            if (!f.hasProperty(ScreenFitted)) {
                cursor.setPosition(b.position());
                cursor.setBlockFormat(f);
                continue;
            }
        }
        if (!f.hasProperty(ScreenFitted))
            continue;
        if (f.hasProperty(ScreenLineHeight))
            f.setLineHeight(f.doubleProperty(ScreenLineHeight),
                            f.intProperty(ScreenLineHeightType));
        else {
            f.clearProperty(QTextFormat::LineHeight);
            f.clearProperty(QTextFormat::LineHeightType);
        }
        f.clearProperty(ScreenLineHeight);
        f.clearProperty(ScreenLineHeightType);
        f.clearProperty(ScreenFitted);
        cursor.setPosition(b.position());
        cursor.setBlockFormat(f);
    }
    return copy;
}

} // namespace letter
