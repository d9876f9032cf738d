#pragma once

// A face's vertical metrics as word processors take them, for the page layer to measure lines with.
// Qt's QFontMetricsF mixes the font's tables (its ascent and descent from OS/2, its leading from
// hhea), so its lineSpacing() is 18 % taller than a word processor's single line for Carlito, while
// for the Liberation faces it is the same. Word processors lay out by the hhea table.

#include <QFont>

namespace rtf {

struct LineMetrics {
    qreal ascent = 0;  // points, above the baseline
    qreal descent = 0; // points, below it
    qreal lineGap = 0; // points, the face's line gap
    // The face's single line (\sl240\slmult1, or no \sl): what multiple spacing multiplies.
    qreal single() const { return ascent + descent + lineGap; }
};

// Needs a QGuiApplication. `font` as the letter's formats give it (a point size); falls back to
// QFontMetricsF where the face has no hhea table.
LineMetrics lineMetrics(const QFont& font);

} // namespace rtf
