#include "warmup.h"

#include "metrics.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QTextDocument>
#include <QTextLayout>

namespace letter {

void prepareLetterFonts(const QList<rtf::OpeningRun>& opening, const std::function<bool()>& reading,
                        const QList<int>& resolutions)
{
    const QFont base = QTextDocument().defaultFont();
    QHash<QFont, QString> texts;
    for (const rtf::OpeningRun& run : opening)
        texts[run.format.font().resolve(base)].append(run.characters);
    // The line metrics the page layer reads from each face's tables, once a face.
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        page::fontMetrics(it.key());
    // A face at a resolution is a size of its own, with an engine of its own.
    QList<std::pair<QFont, QString>> glyphs;
    for (const int dpi : resolutions) {
        QImage device(1, 1, QImage::Format_RGB32);
        device.setDotsPerMeterX(qRound(dpi / 0.0254));
        device.setDotsPerMeterY(qRound(dpi / 0.0254));
        for (auto it = texts.cbegin(); it != texts.cend(); ++it) {
            const QFont font(it.key(), &device);
            // A printer's resolution needs the engine alone: nothing is drawn at it on screen.
            if (dpi > 300)
                QFontMetricsF(font).height();
            else
                glyphs.append({font, it.value()});
        }
    }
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

} // namespace letter
