/*
 * Walks an ICO or GIF byte by byte and collects its structural fields without decoding a single
 * pixel. Both readers wrap the input in Bytes, ask has() before they touch a range, and fill a
 * facts struct as they go. On the first problem they set error and return what was gathered so
 * far, so a caller must look at error before relying on the rest. ICO images are reached through
 * offsets in a directory, while GIF blocks have to be walked in sequence.
 */
#include "picturefacts.h"

namespace PictureFacts {

namespace {

// Little-endian reads that report running off the end instead of reading past it.
class Bytes {
public:
    explicit Bytes(const QByteArray& data) : m_data(data) { }

    bool has(qsizetype pos, qsizetype n) const
    {
        // A negative position is refused too, which matters because skipSubBlocks reports failure
        // as -1.
        return pos >= 0 && n >= 0 && pos + n <= m_data.size();
    }
    // The readers below do no range check of their own; has() must have covered the bytes first.
    quint8 u8(qsizetype pos) const { return static_cast<quint8>(m_data.at(pos)); }
    quint16 u16(qsizetype pos) const { return quint16(u8(pos) | (u8(pos + 1) << 8)); }
    quint32 u32(qsizetype pos) const { return quint32(u16(pos)) | (quint32(u16(pos + 2)) << 16); }
    QByteArray mid(qsizetype pos, qsizetype n) const { return m_data.mid(pos, n); }
    qsizetype size() const { return m_data.size(); }

private:
    // Only a reference is kept, so the array must outlive this object.
    const QByteArray& m_data;
};

} // namespace

IcoFacts readIco(const QByteArray& data)
{
    IcoFacts facts;
    const Bytes b(data);
    if (!b.has(0, 6)) {
        facts.error = QStringLiteral("shorter than the ICO header");
        return facts;
    }
    facts.reserved = b.u16(0);
    facts.type = b.u16(2);
    facts.count = b.u16(4);
    for (int i = 0; i < facts.count; ++i) {
        // Entries of 16 bytes follow the 6-byte header, so entry 1 starts at 22.
        const qsizetype at = 6 + 16 * qsizetype(i);
        if (!b.has(at, 16)) {
            facts.error = QStringLiteral("directory entry %1 cut off").arg(i);
            return facts;
        }
        IcoEntry e;
        e.width = b.u8(at) == 0 ? 256 : b.u8(at);
        e.height = b.u8(at + 1) == 0 ? 256 : b.u8(at + 1);
        e.colourCount = b.u8(at + 2);
        e.planes = b.u16(at + 4);
        e.bitCount = b.u16(at + 6);
        e.bytesInRes = b.u32(at + 8);
        e.imageOffset = b.u32(at + 12);
        // The minimum of 8 bytes guarantees that the signature comparison below stays inside the
        // image.
        if (!b.has(e.imageOffset, e.bytesInRes) || e.bytesInRes < 8) {
            facts.error = QStringLiteral("image %1 lies outside the file").arg(i);
            return facts;
        }
        e.isPng = b.mid(e.imageOffset, 8) == QByteArray("\x89PNG\r\n\x1a\n", 8);
        // Shorter non-PNG images keep the DIB fields at zero, since a 40-byte header would not
        // fit.
        if (!e.isPng && e.bytesInRes >= 40) {
            e.dibHeaderSize = b.u32(e.imageOffset);
            e.dibWidth = qint32(b.u32(e.imageOffset + 4));
            e.dibHeight = qint32(b.u32(e.imageOffset + 8));
            e.dibBitCount = b.u16(e.imageOffset + 14);
            e.dibCompression = b.u32(e.imageOffset + 16);
        }
        facts.entries.append(e);
    }
    return facts;
}

GifFacts readGif(const QByteArray& data)
{
    GifFacts facts;
    const Bytes b(data);
    if (!b.has(0, 13)) {
        facts.error = QStringLiteral("shorter than the GIF header");
        return facts;
    }
    facts.signature = b.mid(0, 6);
    facts.width = b.u16(6);
    facts.height = b.u16(8);
    const quint8 packed = b.u8(10);
    facts.globalTable = packed & 0x80;
    facts.globalTableSizeField = packed & 0x07;
    qsizetype pos = 13;
    // The table holds 3 bytes per colour: a size field of 7 gives 3 * 256 = 768 bytes, so the
    // blocks start at 781.
    if (facts.globalTable)
        pos += 3 * (qsizetype(1) << (facts.globalTableSizeField + 1));

    // Skips a chain of data sub-blocks; returns the position after the terminator or -1.
    const auto skipSubBlocks = [&b](qsizetype p) -> qsizetype {
        // Each block is a length byte plus that many data bytes. For 03 a b c 00 at 20, p goes to
        // 24, finds the zero and returns 25.
        while (b.has(p, 1)) {
            const quint8 n = b.u8(p);
            if (n == 0)
                return p + 1;
            p += 1 + n;
        }
        return -1;
    };

    GifFrame pending; // filled by a control extension, used by the next image
    while (true) {
        if (!b.has(pos, 1)) {
            facts.error = QStringLiteral("no trailer");
            return facts;
        }
        const quint8 introducer = b.u8(pos);
        if (introducer == 0x3B)
            return facts;
        if (introducer == 0x21) {
            if (!b.has(pos, 3)) {
                facts.error = QStringLiteral("extension cut off");
                return facts;
            }
            const quint8 label = b.u8(pos + 1);
            if (label == 0xF9 && b.has(pos, 8) && b.u8(pos + 2) == 4) {
                const quint8 flags = b.u8(pos + 3);
                pending.hasControl = true;
                // Flags of 0x09 give disposal 2 with the transparent flag set.
                pending.disposal = (flags >> 2) & 0x07;
                pending.transparentFlag = flags & 0x01;
                pending.delay = b.u16(pos + 4);
                pending.transparentIndex = b.u8(pos + 6);
            } else if (label == 0xFF && b.has(pos, 19) && b.u8(pos + 2) == 11 &&
                       b.mid(pos + 3, 11) == "NETSCAPE2.0" && b.u8(pos + 14) == 3 &&
                       b.u8(pos + 15) == 1) {
                facts.hasLoopExtension = true;
                facts.loopCount = b.u16(pos + 16);
            }
            // Starts at the first length byte, so unknown extensions are skipped the same way as
            // recognised ones.
            pos = skipSubBlocks(pos + 2);
        } else if (introducer == 0x2C) {
            if (!b.has(pos, 11)) {
                facts.error = QStringLiteral("image descriptor cut off");
                return facts;
            }
            GifFrame frame = pending;
            frame.left = b.u16(pos + 1);
            frame.top = b.u16(pos + 3);
            frame.width = b.u16(pos + 5);
            frame.height = b.u16(pos + 7);
            const quint8 flags = b.u8(pos + 9);
            frame.localTable = flags & 0x80;
            pos += 10;
            if (frame.localTable)
                pos += 3 * (qsizetype(1) << ((flags & 0x07) + 1));
            pos = skipSubBlocks(pos + 1); // + 1 for the LZW minimum code size
            facts.frames.append(frame);
            // Reset so that an image without its own control extension does not inherit the
            // previous one's values.
            pending = GifFrame();
        } else {
            facts.error = QStringLiteral("unknown block 0x%1 at %2")
                              .arg(introducer, 2, 16, QLatin1Char('0'))
                              .arg(pos);
            return facts;
        }
        // Must come before the next round, where has() would refuse -1 and the error would wrongly
        // read "no trailer".
        if (pos < 0) {
            facts.error = QStringLiteral("data sub-blocks cut off");
            return facts;
        }
    }
}

} // namespace PictureFacts
