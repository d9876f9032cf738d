// Feeds arbitrary bytes to the metafile player, as a Windows metafile and as an enhanced one: it
// must neither crash, leak, hang nor blow up memory, whatever the records claim.
// The offscreen application it needs is set up in offscreen.cpp.
#include "metafile.h"

#include <QImage>
#include <QPainter>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // A small target keeps the painting cheap; the mapping to it is what the records decide.
    static QImage image(64, 48, QImage::Format_ARGB32_Premultiplied);
    for (const auto kind : {rtf::metafile::Kind::Wmf, rtf::metafile::Kind::Emf}) {
        QPainter painter(&image);
        rtf::metafile::draw(painter, QRectF(2, 2, 60, 44), bytes, kind);
    }
    return 0;
}
