// Painting a composed page: what composing decided, in its order, and nothing decided anew.
#include "composer.h"

#include "ink.h"

#include <QPainter>

namespace page {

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
                if (item.pieces)
                    break;
                painter.setPen(text);
                if (!item.rect.isEmpty()) {
                    painter.save();
                    painter.setClipRect(item.rect, Qt::IntersectClip);
                    item.layout->lineAt(item.line).draw(&painter, item.offset);
                    painter.restore();
                } else
                    item.layout->lineAt(item.line).draw(&painter, item.offset);
                break;
            case Item::Kind::Run:
                painter.save();
                painter.setPen(item.pen);
                if (!item.rect.isEmpty())
                    painter.setClipRect(item.rect, Qt::IntersectClip);
                painter.drawGlyphRun(item.offset, item.run);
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
