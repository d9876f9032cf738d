// Pictures: the data of a \pict (hex digits, or raw bytes after \bin) is collected while the group
// lasts and turned into an image when it ends. PNG, JPEG and device-independent bitmaps are
// decoded; metafiles, which Qt cannot draw, and anything we refuse to decode become a light grey
// box of the picture's size, so the letter's layout stays as its writer made it.
//
// Nothing here trusts the sizes a file claims: the data grows only with the bytes that are there,
// and a picture's pixel size is read from its own header and checked before anything is decoded.
#include "builder.h"

#include <QBuffer>
#include <QImageReader>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <optional>

namespace rtf {
namespace {

// Beyond these a picture is not decoded: no letter needs it, and decoding would cost hundreds of
// megabytes. 32 megapixels at four bytes each is also the most Qt's image readers allocate.
constexpr int kMaxSide = 10'000;
constexpr qint64 kMaxPixels = 32'000'000;
// Picture data kept per picture; a file holding more is not a letter template.
constexpr qsizetype kMaxPictureBytes = 64 * 1024 * 1024;
// The box standing in for a picture is drawn at most this large and scaled by the layout.
constexpr int kMaxBoxSide = 1024;

quint32 bigEndian32(const uchar *p) { return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]; }
quint16 bigEndian16(const uchar *p) { return quint16(p[0] << 8 | p[1]); }
qint32 littleEndian32(const uchar *p)
{
    return qint32(quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24);
}
qint16 littleEndian16(const uchar *p) { return qint16(p[0] | p[1] << 8); }
int unsigned16(const uchar *p) { return p[0] | p[1] << 8; }

void putLittleEndian32(char *p, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = char((v >> (8 * i)) & 0xff);
}

// Width and height as the picture's own header states them, or nothing when the header is not
// there or not what the format says it should be.
using Size = std::optional<std::pair<qint64, qint64>>;

Size pngSize(const QByteArray &data)
{
    // Signature, then the IHDR chunk: length, "IHDR", width, height.
    static constexpr char signature[] = "\x89PNG\r\n\x1a\n";
    if (data.size() < 24 || !data.startsWith(QByteArrayView(signature, 8)) || data.mid(12, 4) != "IHDR")
        return std::nullopt;
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    return std::pair<qint64, qint64>{bigEndian32(p + 16), bigEndian32(p + 20)};
}

Size jpegSize(const QByteArray &data)
{
    // The frame header (SOFn) holds the size; it comes before the first scan.
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    const qsizetype n = data.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8)
        return std::nullopt;
    qsizetype i = 2;
    while (i + 4 <= n) {
        if (p[i] != 0xFF)
            return std::nullopt;
        const uchar marker = p[i + 1];
        if (marker == 0xFF) { // fill byte
            ++i;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // no length follows
            i += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) // end of image, start of scan: no frame header
            return std::nullopt;
        const qsizetype length = bigEndian16(p + i + 2);
        if (length < 2)
            return std::nullopt;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (i + 9 > n || length < 7)
                return std::nullopt;
            return std::pair<qint64, qint64>{bigEndian16(p + i + 7), bigEndian16(p + i + 5)};
        }
        i += 2 + length;
    }
    return std::nullopt;
}

// A DIB is a BITMAPINFOHEADER (or the older BITMAPCOREHEADER), its colour table and its pixels.
struct DibHeader {
    qint64 width = 0;
    qint64 height = 0;
    quint32 pixelOffset = 0; // from the start of the DIB
};

std::optional<DibHeader> dibHeader(const QByteArray &data)
{
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    if (data.size() < 12)
        return std::nullopt;
    const quint32 headerSize = quint32(littleEndian32(p));
    DibHeader h;
    if (headerSize == 12) {
        h.width = littleEndian16(p + 4);
        h.height = littleEndian16(p + 6);
        const int bits = unsigned16(p + 10);
        h.pixelOffset = 12 + (bits <= 8 ? 3u << bits : 0u);
    } else if (headerSize >= 40 && headerSize <= 124 && data.size() >= 40) {
        h.width = littleEndian32(p + 4);
        h.height = littleEndian32(p + 8);
        const int bits = unsigned16(p + 14);
        const quint32 compression = quint32(littleEndian32(p + 16));
        quint32 colours = quint32(littleEndian32(p + 32));
        if (colours == 0 && bits <= 8)
            colours = 1u << bits;
        const quint32 masks = headerSize == 40 && (compression == 3 || compression == 6) ? (compression == 3 ? 12 : 16) : 0;
        // A colour table cannot be longer than the data; a claim that it is goes unused.
        const quint32 table = std::min<quint32>(colours, quint32(data.size() / 4)) * 4;
        h.pixelOffset = headerSize + masks + table;
    } else {
        return std::nullopt;
    }
    h.height = std::abs(h.height); // negative: rows stored top down
    return h;
}

bool acceptable(const Size &size)
{
    if (!size)
        return false;
    const auto [w, h] = *size;
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

// Decodes with the one reader the picture's format word names: bytes that claim to be a PNG are
// never handed to whatever other image reader happens to be installed.
QImage decode(const QByteArray &bytes, const char *format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    // Qt's reader reads the header too; a second opinion before anything is allocated.
    const QSize size = reader.size();
    if (size.isValid() && !acceptable(std::pair<qint64, qint64>{size.width(), size.height()}))
        return {};
    return reader.read();
}

QImage decodeDib(const QByteArray &dib)
{
    const auto header = dibHeader(dib);
    if (!header || !acceptable(std::pair{header->width, header->height}))
        return {};
    // A BMP file is the DIB behind a 14-byte file header saying where the pixels begin.
    QByteArray bmp(14, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    putLittleEndian32(bmp.data() + 2, quint32(std::min<qint64>(14 + qint64(dib.size()), 0xFFFFFFFF)));
    putLittleEndian32(bmp.data() + 10, 14 + std::min<quint32>(header->pixelOffset, quint32(dib.size())));
    bmp += dib;
    return decode(bmp, "bmp");
}

// A device-dependent bitmap: bare rows of pixels, top down, each row `widthBytes` long. Only the
// depths whose pixels mean the same on every device are read.
QImage decodeWinBitmap(const PictureState &p)
{
    if (!acceptable(std::pair<qint64, qint64>{p.width, p.height}))
        return {};
    QImage::Format format;
    switch (p.bitsPixel) {
    case 1:
        format = QImage::Format_Mono;
        break;
    case 24:
        format = QImage::Format_BGR888;
        break;
    case 32:
        format = QImage::Format_RGB32;
        break;
    default:
        return {};
    }
    const qint64 rowBytes = (qint64(p.width) * p.bitsPixel + 7) / 8;
    const qint64 stride = p.widthBytes > 0 ? p.widthBytes : (rowBytes + 1) / 2 * 2;
    if (stride < rowBytes || stride * p.height > p.data.size())
        return {};
    QImage image(p.width, p.height, format);
    if (image.isNull())
        return {};
    if (format == QImage::Format_Mono)
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < p.height; ++y)
        std::copy_n(p.data.constData() + y * stride, rowBytes, reinterpret_cast<char *>(image.scanLine(y)));
    return image;
}

QImage pictureImage(const PictureState &p)
{
    if (p.tooLong)
        return {};
    switch (p.format) {
    case PictureState::Format::Png:
        return acceptable(pngSize(p.data)) ? decode(p.data, "png") : QImage();
    case PictureState::Format::Jpeg:
        return acceptable(jpegSize(p.data)) ? decode(p.data, "jpeg") : QImage();
    case PictureState::Format::Dib:
        return decodeDib(p.data);
    case PictureState::Format::WinBitmap:
        return decodeWinBitmap(p);
    case PictureState::Format::Metafile:
    case PictureState::Format::Unknown:
        break;
    }
    return {};
}

// The size the picture is shown at, in the document's pixels (twips / 15, i.e. 96 dpi).
QSizeF displaySize(const PictureState &p, const QImage &image)
{
    const bool metafile = p.format == PictureState::Format::Metafile;
    const auto side = [&](int goal, int native, int decoded, int scale) {
        double px = 96; // an inch, when nothing says otherwise
        if (goal > 0)
            px = goal / 15.0;
        else if (native > 0)
            px = metafile ? native * 96.0 / 2540.0 : native; // metafiles: 0.01 mm
        else if (decoded > 0)
            px = decoded;
        return px * (scale > 0 ? scale : 100) / 100.0;
    };
    double w = side(p.goalWidth, p.width, image.width(), p.scaleX);
    double h = side(p.goalHeight, p.height, image.height(), p.scaleY);
    // No wider or taller than a picture we would decode, keeping its proportions.
    const double shrink = std::min({1.0, kMaxSide / w, kMaxSide / h});
    w = std::max(1.0, std::round(w * shrink));
    h = std::max(1.0, std::round(h * shrink));
    return {w, h};
}

QImage box(QSizeF size)
{
    const int w = std::clamp(int(size.width()), 1, kMaxBoxSide);
    const int h = std::clamp(int(size.height()), 1, kMaxBoxSide);
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor(0xE6, 0xE6, 0xE6));
    const QRgb border = qRgb(0xA0, 0xA0, 0xA0);
    for (int x = 0; x < w; ++x) {
        image.setPixel(x, 0, border);
        image.setPixel(x, h - 1, border);
    }
    for (int y = 0; y < h; ++y) {
        image.setPixel(0, y, border);
        image.setPixel(w - 1, y, border);
    }
    return image;
}

} // namespace

void Builder::pictureWord(Word id, int param)
{
    GroupState &s = st();
    const std::size_t depth = m_stack.size();
    PictureState &p = m_picture;
    const bool reading = s.dest == Dest::Picture;
    switch (id) {
    case Word::Picture:
        // Pictures show where text would; one inside another, or past the depth limit, does not.
        if (s.dest != Dest::Text || s.chr.hidden || m_pictureDepth != 0 || m_overflow > 0) {
            s.dest = Dest::Skip;
            break;
        }
        p = PictureState{};
        p.alternative = m_alternativeDepth != 0;
        m_pictureDepth = depth;
        s.dest = Dest::Picture;
        break;
    case Word::ShapePicture:
        if (s.dest == Dest::Text && m_shppictDepth == 0 && m_overflow == 0)
            m_shppictDepth = depth;
        break;
    case Word::NonShapePicture: {
        // The same picture for readers that do not read \shppict. Skipped right after a \shppict
        // we showed, unless that was a box and this may be a bitmap.
        if (s.dest != Dest::Text || m_overflow > 0) {
            s.dest = Dest::Skip;
            break;
        }
        Sink *pair = std::exchange(m_shppictSink, nullptr);
        const bool follows = pair == s.sink && pair->cursor.position() == m_shppictEnd && pair->pending.isEmpty();
        if (!follows)
            break;
        if (m_shppictBox && m_alternativeDepth == 0)
            m_alternativeDepth = depth;
        else
            s.dest = Dest::Skip;
        break;
    }
    case Word::PngBlip:
        if (reading)
            p.format = PictureState::Format::Png;
        break;
    case Word::JpegBlip:
        if (reading)
            p.format = PictureState::Format::Jpeg;
        break;
    case Word::DibBitmap:
        if (reading)
            p.format = PictureState::Format::Dib;
        break;
    case Word::WinBitmap:
        if (reading)
            p.format = PictureState::Format::WinBitmap;
        break;
    case Word::WinBitmapBitsPixel:
        if (reading)
            p.bitsPixel = param;
        break;
    case Word::WinBitmapWidthBytes:
        if (reading)
            p.widthBytes = param;
        break;
    case Word::WinMetafile:
    case Word::EmfBlip:
    case Word::MacPict:
    case Word::OtherMetafile:
        if (reading)
            p.format = PictureState::Format::Metafile;
        break;
    case Word::PictureWidth:
        if (reading)
            p.width = param;
        break;
    case Word::PictureHeight:
        if (reading)
            p.height = param;
        break;
    case Word::PictureGoalWidth:
        if (reading)
            p.goalWidth = param;
        break;
    case Word::PictureGoalHeight:
        if (reading)
            p.goalHeight = param;
        break;
    case Word::PictureScaleX:
        if (reading)
            p.scaleX = param;
        break;
    case Word::PictureScaleY:
        if (reading)
            p.scaleY = param;
        break;
    default:
        break;
    }
}

void Builder::pictureData(const Token &t)
{
    PictureState &p = m_picture;
    if (p.tooLong)
        return;
    switch (t.type) {
    case Token::Type::Text: {
        // Two hex digits a byte; line breaks and blanks between them mean nothing.
        const qsizetype start = p.data.size();
        if (start + t.bytes.size() / 2 + 1 > kMaxPictureBytes) {
            p.tooLong = true;
            p.data.clear();
            return;
        }
        const qsizetype most = start + (t.bytes.size() + 1) / 2 + 1; // what these digits can make
        if (most > p.data.capacity())
            p.data.reserve(std::max(most, 2 * p.data.capacity()));
        p.data.resize(most);
        char *out = p.data.data() + start;
        for (char c : t.bytes) {
            const int v = hexValue(c);
            if (v < 0)
                continue;
            if (p.nibble < 0) {
                p.nibble = v;
            } else {
                *out++ = char(p.nibble << 4 | v);
                p.nibble = -1;
            }
        }
        p.data.truncate(out - p.data.constData());
        break;
    }
    case Token::Type::Binary:
        if (p.data.size() + t.bytes.size() > kMaxPictureBytes) {
            p.tooLong = true;
            p.data.clear();
            return;
        }
        p.data.append(t.bytes);
        break;
    default:
        break; // \'hh and the like are no picture data
    }
}

void Builder::closePictures(std::size_t depth)
{
    if (m_pictureDepth != 0 && m_pictureDepth >= depth) {
        const GroupState &g = m_stack[m_pictureDepth - 1];
        m_pictureDepth = 0;
        showPicture(*g.sink, g.chr);
        m_picture = PictureState{}; // gives the data back
    }
    if (m_alternativeDepth >= depth)
        m_alternativeDepth = 0;
    if (m_shppictDepth >= depth)
        m_shppictDepth = 0;
}

void Builder::showPicture(Sink &s, const CharState &c)
{
    const PictureState &p = m_picture;
    const QImage image = pictureImage(p);
    if (p.alternative) {
        // Replaces the box the \shppict left, if nothing came between, and only by a real picture.
        if (image.isNull() || s.cursor.position() != m_shppictEnd || !s.pending.isEmpty())
            return;
        s.cursor.deletePreviousChar();
    }

    const QSizeF size = displaySize(p, image);
    // The pixels the letter keeps draw on the budget like everything else a file only claims.
    const QImage shown = image.isNull() ? box(size) : image;
    if (!spend(shown.sizeInBytes()))
        return;
    startContent(s);
    flushPending(s);
    const QUrl name(QStringLiteral("rtfpict:%1").arg(++m_pictures));
    s.doc->addResource(QTextDocument::ImageResource, name, shown);
    QTextImageFormat format;
    format.merge(charFormat(c)); // so the text after it, typed there, has the letter's format
    format.setName(name.toString());
    format.setWidth(size.width());
    format.setHeight(size.height());
    s.cursor.insertImage(format);

    if (m_shppictDepth != 0 && !p.alternative) {
        m_shppictSink = &s;
        m_shppictEnd = s.cursor.position();
        m_shppictBox = image.isNull();
    }
}

} // namespace rtf
