/*
 * Works out a font's ascent and descent as fractions of its em, converts font sizes to pixels, and
 * shifts list numbers that are centred on or end at their position. Font figures come from the
 * font's own tables where these give a usable height, otherwise from measuring, and are cached for
 * the whole process. For lists, a paragraph's number is measured, its first line is moved left by
 * that amount, and the properties that asked for the shift are removed, so a second pass changes
 * nothing.
 */
#include "metrics.h"
#include "model.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QRawFont>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace page {
namespace {

int signed16(const QByteArray& table, int at)
{
    // A missing or short table reads as zeros, which sends measure() on to its next source.
    if (table.size() < at + 2)
        return 0;
    // Font tables are big-endian. The bytes FF 38 make 65336, which as a signed value is -200;
    // without the uchar casts a high byte would be sign-extended.
    return qint16((uchar(table[at]) << 8) | uchar(table[at + 1]));
}

FontMetrics measure(const QFont& font)
{
    const QRawFont raw = QRawFont::fromFont(font);
    const qreal em = raw.isValid() ? raw.unitsPerEm() : 0;
    if (em > 0) {
        const QByteArray hhea = raw.fontTable("hhea");
        // The descender is negative below the baseline, hence the sign change on return. With 1000
        // units to the em, ascender 800, descender -200 and gap 90 give 0.89 and 0.2; a negative
        // gap counts as none.
        const int ascender = signed16(hhea, 4);
        const int descender = signed16(hhea, 6);
        const int gap = signed16(hhea, 8);
        if (ascender - descender > 0)
            return {(ascender + std::max(gap, 0)) / em, -descender / em};
        // Fonts without those figures: the typographic ones, then what the font engine says.
        const QByteArray os2 = raw.fontTable("OS/2");
        const int typoAscender = signed16(os2, 68);
        const int typoDescender = signed16(os2, 70);
        const int typoGap = signed16(os2, 72);
        if (typoAscender - typoDescender > 0)
            return {(typoAscender + std::max(typoGap, 0)) / em, -typoDescender / em};
    }
    QFont sized = font;
    sized.setPointSizeF(100);
    // At the application's resolution, whatever device the font was made for: hinted metrics
    // round to that resolution's pixels.
    static const qreal dpi = QFontMetricsF(QFont()).fontDpi();
    static const QImage probe = [] {
        QImage image(1, 1, QImage::Format_RGB32);
        image.setDotsPerMeterX(qRound(dpi / 0.0254));
        image.setDotsPerMeterY(qRound(dpi / 0.0254));
        return image;
    }();
    const QFontMetricsF metrics(sized, &probe);
    // The pixels in 100 points, 133.3 at 96 dpi, so that the result is again a fraction of the em.
    const qreal size = metrics.height() > 0 ? 100.0 * dpi / 72.0 : 1.0;
    return {(metrics.ascent() + metrics.leading()) / size, metrics.descent() / size};
}

} // namespace

FontMetrics fontMetrics(const QFont& font)
{
    static QHash<QString, FontMetrics> known;
    // The size is left out of the key because the figures are fractions of the em and hold for
    // every size.
    const QString key = QStringLiteral("%1|%2|%3|%4")
                            .arg(font.family())
                            .arg(int(font.weight()))
                            .arg(int(font.style()))
                            .arg(font.styleName());
    auto it = known.constFind(key);
    if (it != known.constEnd())
        return *it;
    const FontMetrics metrics = measure(font);
    known.insert(key, metrics);
    return metrics;
}

qreal emPixels(const QFont& font, qreal dpi)
{
    // Pixel sizes count 96 to the inch: at 192 dpi, 16 pixels and 12 points both give 32.
    if (font.pixelSize() > 0)
        return font.pixelSize() * dpi / 96.0;
    const qreal points = font.pointSizeF() > 0 ? font.pointSizeF() : 12.0;
    return points * dpi / 72.0;
}

// Alignment 1 shifts by half the number's width, 2 by all of it, anything else by nothing. A
// centred number 20.03 wide gives 150.2 twips, rounded to 150, so 10 pixels.
qreal numberShift(const QTextBlock& block, const QPaintDevice* device)
{
    const QTextBlockFormat format = block.blockFormat();
    const int alignment = format.intProperty(rtf::prop::NumberAlignment);
    const int length = format.intProperty(rtf::prop::NumberLength);
    if ((alignment != 1 && alignment != 2) || length <= 0 || !block.document())
        return 0;
    const QFont base = block.document()->defaultFont();
    qreal width = 0; // in Qt's pixels
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const int from = fragment.position() - block.position();
        if (from >= length)
            break;
        // A fragment may run on past the number: with length 3 and a fragment starting at 2, one
        // character counts.
        const QString text = fragment.text().left(length - from);
        const QFont font = fragment.charFormat().font().resolve(base);
        if (device) {
            const QFontMetricsF metrics(font, device);
            width += metrics.horizontalAdvance(text) * 96.0 / device->logicalDpiX();
        } else {
            const QFontMetricsF metrics(font);
            width += metrics.horizontalAdvance(text) * 96.0 / metrics.fontDpi();
        }
    }
    // In whole twips, as the writer's own measures are.
    return std::lround(width * 15 / (alignment == 1 ? 2 : 1)) / 15.0;
}

QTextBlockFormat shiftedFirstLine(QTextBlockFormat format, qreal shift)
{
    // The first line can't move past the zero edge: margin 48 and indent -24 allow at most 24.
    const qreal by = std::min(shift, format.leftMargin() + format.textIndent());
    if (by <= 0)
        return format;
    format.setTextIndent(format.textIndent() - by);
    QList<QTextOption::Tab> tabs = format.tabPositions();
    for (QTextOption::Tab& t : tabs)
        t.position += by;
    if (!tabs.isEmpty())
        format.setTabPositions(tabs);
    return format;
}

void alignListNumbers(QTextDocument& document, const QPaintDevice* device)
{
    QTextCursor cursor(&document);
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
        QTextBlockFormat format = b.blockFormat();
        if (!format.hasProperty(rtf::prop::NumberAlignment))
            continue;
        // numberShift() reads the alignment and length from the block itself, so it must run
        // before the cleared format is set.
        format = shiftedFirstLine(format, numberShift(b, device));
        format.clearProperty(rtf::prop::NumberAlignment);
        format.clearProperty(rtf::prop::NumberLength);
        cursor.setPosition(b.position());
        cursor.setBlockFormat(format);
    }
}

} // namespace page
