#include "fontmetrics.h"

#include <QFontMetricsF>
#include <QRawFont>
#include <QtEndian>

#include <algorithm>

namespace rtf {

LineMetrics lineMetrics(const QFont& font)
{
    const qreal points = font.pointSizeF() > 0 ? font.pointSizeF() : 12;
    // The tables of the face Qt draws the font with. They are the same at every size, and the
    // engine of the font's own size is the one its text is laid out and painted with: one engine
    // made for both, where another size made one more for every face of the letter.
    const QRawFont raw = QRawFont::fromFont(font);
    const QByteArray hhea = raw.fontTable("hhea");
    const QByteArray head = raw.fontTable("head");
    if (hhea.size() >= 10 && head.size() >= 20) {
        const auto s16 = [](const QByteArray& b, int at) {
            return qreal(qFromBigEndian<qint16>(b.constData() + at));
        };
        const qreal unitsPerEm = qFromBigEndian<quint16>(head.constData() + 18);
        if (unitsPerEm > 0) {
            const qreal scale = points / unitsPerEm;
            return LineMetrics{s16(hhea, 4) * scale, -s16(hhea, 6) * scale,
                               std::max(s16(hhea, 8), qreal(0)) * scale};
        }
    }
    QFont sized = font;
    sized.setPointSizeF(points);
    const QFontMetricsF m(sized);
    const qreal toPoints = 72.0 / m.fontDpi();
    return LineMetrics{m.ascent() * toPoints, m.descent() * toPoints, m.leading() * toPoints};
}

} // namespace rtf
