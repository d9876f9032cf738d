#include "warmup.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QTextDocument>
#include <QTextLayout>

namespace letter {

void prepareLetterFonts(const QList<rtf::OpeningRun>& opening, const std::function<bool()>& reading)
{
    const QFont base = QTextDocument().defaultFont();
    QHash<QFont, QString> texts;
    for (const rtf::OpeningRun& run : opening)
        texts[run.format.font().resolve(base)].append(run.characters);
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

} // namespace letter
