#pragma once

// Line metrics as word processors take them from a font. Private to the page layer.

#include <QFont>

namespace page {

// Per em of the font's size: the ascent with the font's line gap above it, and the descent. The
// single line height is their sum. These come from the font's horizontal header, as word
// processors on this system read it, not from the figures Qt's font engine reports, which for
// some fonts are the Windows metrics instead.
struct FontMetrics {
    qreal ascent = 0.9;
    qreal descent = 0.25;
};

FontMetrics fontMetrics(const QFont& font);

// The font's em in pixels of a device of that resolution.
qreal emPixels(const QFont& font, qreal dpi);

} // namespace page
