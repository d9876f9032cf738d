#pragma once

// Metafile pictures (Windows metafiles and enhanced metafiles) drawn onto a QPainter by a player
// of our own.
//
// Why our own: Debian's libwmf reads only the old format and draws through device layers of its
// own (gd, X, PostScript), not onto a painter; libemf2svg only turns enhanced metafiles into SVG
// text, which would need a second parser to draw; libuemf parses records but draws nothing.
// A letter's metafiles use a small, stable set of records, so a bounded player of a few hundred
// lines that paints straight onto the painter the page is painted with is faster (no detour through
// SVG or an image), prints as vectors, and is one piece of code whose every read we can check:
// the data is hostile, and every count and size in it is checked against the bytes that are there.

#include <QByteArrayView>
#include <QImage>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace rtf::metafile {

enum class Kind : int {
    Wmf = 1, // Windows metafile, with or without the placeable header
    Emf = 2, // enhanced metafile; in EMF+ dual files the EMF records are drawn
};

// How the RTF file describes a Windows metafile: the mapping mode of \wmetafileN and \picw/\pich,
// which for the anisotropic and isotropic modes are hundredths of a millimetre and for the others
// the picture's extent in the mode's own units. They give the picture's frame where the metafile
// itself sets none.
struct WmfHints {
    int mapMode = 8;
    QSizeF extent;
};

// Draws the metafile so that its frame fills `target` (in the painter's current coordinates).
// Returns false, after drawing a plain box over `target`, when the data is no metafile of that
// kind or it breaks off before anything of it is drawn. The painter's state is as it was afterwards.
bool draw(QPainter& painter, const QRectF& target, QByteArrayView data, Kind kind,
          const WmfHints& hints = {});

// The box that stands for a picture that cannot be shown.
void drawBox(QPainter& painter, const QRectF& target);

// A device-independent bitmap (its BITMAPINFO, colour table and pixels) decoded through Qt's BMP
// reader. `bits` empty: the pixels follow the colour table in `info`. A null image when the header
// is broken, the pixels are not all there, or the bitmap is larger than a letter's picture may be.
QImage decodeDib(QByteArrayView info, QByteArrayView bits = {});

// The pixel size a DIB's header states, or an invalid size.
QSize dibSize(QByteArrayView info);

} // namespace rtf::metafile
