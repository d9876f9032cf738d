// Painting a composed page: what composing decided, in its order, and nothing decided anew.
#include "composer.h"

#include "ink.h"

#include <QPainter>
#include <QPainterPath>
#include <QRawFont>

namespace page {
namespace {

// A character that no installed face has comes out as the face's glyph 0, which in many faces
// (Liberation's among them) is empty: the word would vanish from the page without trace. It
// prints as a hollow box in its advance instead, as word processors print it.
void drawMissingGlyphs(QPainter& painter, QPointF offset, const QGlyphRun& run)
{
    const QList<quint32> glyphs = run.glyphIndexes();
    if (!glyphs.contains(0))
        return;
    const QRawFont font = run.rawFont();
    if (!font.pathForGlyph(0).isEmpty())
        return; // the face draws a box of its own
    const QList<QPointF> positions = run.positions();
    const QList<QPointF> advance = font.advancesForGlyphIndexes(QList<quint32>{0});
    const qreal em = font.pixelSize();
    const qreal width = advance.isEmpty() ? em / 2 : advance.first().x();
    if (width <= 0)
        return;
    painter.save();
    QPen pen = painter.pen();
    pen.setWidthF(em / 25);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
        if (glyphs[i] != 0)
            continue;
        const QPointF at = offset + positions[i];
        painter.drawRect(QRectF(at.x() + width * 0.1, at.y() - em * 0.7, width * 0.8, em * 0.7));
    }
    painter.restore();
}

void drawMissingGlyphs(QPainter& painter, QPointF offset, const QTextLine& line)
{
    for (const QGlyphRun& run : line.glyphRuns())
        drawMissingGlyphs(painter, offset, run);
}

} // namespace

void Composition::paint(QPainter& painter, int page) const
{
    paint(painter, page, {});
}

void Composition::paint(QPainter& painter, int page,
                        const std::function<void(const PlacedLine&)>& ownLine) const
{
    if (page < 0 || page >= int(d_->ink.size()))
        return;
    const Ink& ink = d_->ink[page];
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Text without a colour of its own is black on paper, whatever the desktop's colours are.
    const QPen text(Qt::black);
    for (int layer = 0; layer <= 2; ++layer) {
        for (const Item& item : ink.items) {
            if (item.layer != layer)
                continue;
            const bool own = ownLine && item.placed >= 0 && d_->placed[item.placed].own;
            if (own && item.kind == Item::Kind::Run)
                continue;
            if (own && item.kind == Item::Kind::Text) {
                painter.save();
                ownLine(d_->placed[item.placed]);
                painter.restore();
                continue;
            }
            if (item.kind == Item::Kind::Text && !item.layout)
                continue; // composed for a view that draws it itself
            switch (item.kind) {
            case Item::Kind::Text:
                if (item.pieces || item.blank)
                    break;
                painter.setPen(text);
                painter.save();
                if (!item.rect.isEmpty())
                    painter.setClipRect(item.rect, Qt::IntersectClip);
                item.layout->lineAt(item.line).draw(&painter, item.offset);
                if (item.beyondLatin)
                    drawMissingGlyphs(painter, item.offset, item.layout->lineAt(item.line));
                painter.restore();
                break;
            case Item::Kind::Run:
                painter.save();
                painter.setPen(item.pen);
                if (!item.rect.isEmpty())
                    painter.setClipRect(item.rect, Qt::IntersectClip);
                painter.drawGlyphRun(item.offset, item.run);
                drawMissingGlyphs(painter, item.offset, item.run);
                painter.restore();
                break;
            case Item::Kind::Fill:
                painter.fillRect(item.rect, item.brush);
                break;
            case Item::Kind::Stroke:
                painter.setPen(item.pen);
                painter.drawLine(item.segment);
                break;
            case Item::Kind::Glyphs:
                painter.setPen(text);
                painter.setFont(item.font);
                painter.drawText(item.offset, item.text);
                break;
            case Item::Kind::Picture:
                painter.drawImage(item.rect, item.image, item.source);
                break;
            }
        }
        if (layer == 1 && ownLine) {
            for (int i = ink.ownPlaced; i < ink.ownPlaced + ink.ownCount; ++i) {
                painter.save();
                ownLine(d_->placed[i]);
                painter.restore();
            }
        }
    }
    painter.restore();
}

} // namespace page
