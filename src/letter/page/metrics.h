#pragma once

// Line metrics as word processors take them from a font: the one measure of a line, on paper and
// on screen (the letter area's line heights use it too).

#include <QFont>
#include <QTextBlockFormat>

class QPaintDevice;
class QTextBlock;
class QTextDocument;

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

// How far the block's first line starts early for its list number, where the reader marked the
// number centred or right-aligned (rtf::prop::NumberAlignment), in Qt's pixels (96 dpi): half the
// number's width or all of it, its fonts measured on `device` (the screen's where null). 0 for
// any other block.
qreal numberShift(const QTextBlock& block, const QPaintDevice* device);

// The format with its first line starting `shift` pixels early, no earlier than the page's
// margin, and its tab stops, which count from the line's start, as much later.
QTextBlockFormat shiftedFirstLine(QTextBlockFormat format, qreal shift);

// Aligns the list numbers of every block of the document so, for laying it out on `device`, and
// drops the marks: a second call changes nothing.
void alignListNumbers(QTextDocument& document, const QPaintDevice* device);

} // namespace page
