// Pictures: the data of a \pict (hex digits, or raw bytes after \bin) is collected while the group
// lasts and turned into an image when it ends. PNG, JPEG and device-independent bitmaps are
// decoded into images; metafiles are kept as drawings, their bytes played when the letter is
// painted (metafile.h), and anything we refuse to decode becomes a drawing of a light grey box of
// the picture's size, so the letter's layout stays as its writer made it. Neither costs pixels.
//
// Nothing here trusts the sizes a file claims: the data grows only with the bytes that are there,
// and a picture's pixel size is read from its own header and checked before anything is decoded.
#include "builder.h"
#include "metafile.h"
#include "pictureobjects.h"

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
// What Qt's image readers may allocate for one picture: the pixel limit at four bytes a pixel.
constexpr int kAllocationMB = int(kMaxPixels * 4 / (1024 * 1024)) + 1;

// Width and height as the picture's own header states them, or nothing when the header is not
// there or not what the format says it should be.
using Size = std::optional<std::pair<qint64, qint64>>;

bool acceptable(const Size& size)
{
    if (!size)
        return false;
    const auto [w, h] = *size;
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

// Decodes with the one reader the picture's format word names: bytes that claim to be a PNG are
// never handed to whatever other image reader happens to be installed. The reader reads the size
// from the header before anything is decoded; what it cannot read, or finds too large, is not
// decoded, and its allocation limit stands behind that.
QImage decode(const QByteArray& bytes, const char* format, bool* overBudget, qint64 budget)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    reader.setAllocationLimit(kAllocationMB);
    const QSize size = reader.size();
    if (!size.isValid() || !acceptable(std::pair<qint64, qint64>{size.width(), size.height()}))
        return {};
    // A few kilobytes of PNG can claim 32 megapixels of one colour: the pixels are charged before
    // they are decoded.
    if (qint64(size.width()) * size.height() * 4 > budget) {
        *overBudget = true;
        return {};
    }
    return reader.read();
}

QImage decodeDib(const QByteArray& dib)
{
    // Qt reads no bare DIB: our own check of its header, then Qt's BMP reader behind a file header.
    return metafile::decodeDib(dib);
}

// A device-dependent bitmap: bare rows of pixels, top down, each row `widthBytes` long. Only the
// depths whose pixels mean the same on every device are read.
QImage decodeWinBitmap(const PictureState& p)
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
        std::copy_n(p.data.constData() + y * stride, rowBytes,
                    reinterpret_cast<char*>(image.scanLine(y)));
    return image;
}

// `budget`: the bytes the picture's pixels may take; more sets `overBudget` and decodes nothing.
QImage pictureImage(const PictureState& p, bool* overBudget, qint64 budget)
{
    if (p.tooLong)
        return {};
    switch (p.format) {
    case PictureState::Format::Png:
        return decode(p.data, "png", overBudget, budget);
    case PictureState::Format::Jpeg:
        return decode(p.data, "jpeg", overBudget, budget);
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
QSizeF displaySize(const PictureState& p, const QImage& image)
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

} // namespace

void Builder::pictureWord(Word id, int param)
{
    GroupState& s = st();
    const std::size_t depth = m_stack.size();
    PictureState& p = m_pict.picture;
    const bool reading = s.dest == Dest::Picture;
    switch (id) {
    case Word::Picture:
        // Pictures show where text would; one inside another, or past the depth limit, does not.
        if (s.dest != Dest::Text || s.chr.hidden || m_pict.depth != 0 || m_overflow > 0) {
            s.dest = Dest::Skip;
            break;
        }
        p = PictureState{};
        p.alternative = m_pict.alternativeDepth != 0;
        m_pict.depth = depth;
        s.dest = Dest::Picture;
        break;
    case Word::ShapePicture:
        if (s.dest == Dest::Text && m_pict.shppictDepth == 0 && m_overflow == 0)
            m_pict.shppictDepth = depth;
        break;
    case Word::NonShapePicture: {
        // The same picture for readers that do not read \shppict. Skipped right after a \shppict
        // we showed, unless that was a box and this may be a bitmap.
        if (s.dest != Dest::Text || m_overflow > 0) {
            s.dest = Dest::Skip;
            break;
        }
        Sink* pair = std::exchange(m_pict.shppictSink, nullptr);
        const bool follows = pair == s.sink && pair->cursor.position() == m_pict.shppictEnd &&
                             pair->pending.isEmpty();
        if (!follows)
            break;
        if (m_pict.shppictBox && m_pict.alternativeDepth == 0)
            m_pict.alternativeDepth = depth;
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
        if (reading) {
            p.format = PictureState::Format::Metafile;
            p.metafile = PictureState::Metafile::Wmf;
            p.mapMode = param;
        }
        break;
    case Word::EmfBlip:
        if (reading) {
            p.format = PictureState::Format::Metafile;
            p.metafile = PictureState::Metafile::Emf;
        }
        break;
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

void Builder::pictureData(const Token& t)
{
    PictureState& p = m_pict.picture;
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
        char* out = p.data.data() + start;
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
    if (m_pict.depth != 0 && m_pict.depth >= depth) {
        const GroupState& g = m_stack[m_pict.depth - 1];
        m_pict.depth = 0;
        showPicture(*g.sink, g.chr);
        m_pict.picture = PictureState{}; // gives the data back
    }
    if (m_pict.alternativeDepth >= depth)
        m_pict.alternativeDepth = 0;
    if (m_pict.shppictDepth >= depth)
        m_pict.shppictDepth = 0;
}

void Builder::showPicture(Sink& s, const CharState& c)
{
    const PictureState& p = m_pict.picture;
    bool overBudget = false;
    const QImage image = pictureImage(p, &overBudget, m_budget);
    if (overBudget) {
        spend(m_budget + 1); // the reading ends here, as when anything else overdraws the budget
        return;
    }
    if (p.alternative) {
        // Replaces the box the \shppict left, if nothing came between, and only by a real picture.
        if (image.isNull() || s.cursor.position() != m_pict.shppictEnd || !s.pending.isEmpty())
            return;
        s.cursor.deletePreviousChar();
    }

    const QSizeF size = displaySize(p, image);
    // What the letter keeps draws on the budget like everything else: a decoded picture's pixels,
    // a metafile's bytes; a box costs its format alone.
    if (!spend(image.isNull() ? qint64(p.data.size()) + kDrawingCost : image.sizeInBytes()))
        return;
    startContent(s);
    flushPending(s);
    if (!image.isNull()) {
        const QUrl name(QStringLiteral("rtfpict:%1").arg(++m_pict.shown));
        s.doc->addResource(QTextDocument::ImageResource, name, image);
        QTextImageFormat format;
        format.merge(charFormat(c)); // so the text after it, typed there, has the letter's format
        format.setName(name.toString());
        format.setWidth(size.width());
        format.setHeight(size.height());
        s.cursor.insertImage(format);
    } else {
        // Kept as a drawing, painted when the letter is (pictureobjects.h): a metafile's own
        // bytes, or nothing at all for the box that stands for a picture we cannot show.
        QTextCharFormat format = charFormat(c);
        format.setObjectType(drawing::ObjectType);
        format.setProperty(drawing::Width, size.width());
        format.setProperty(drawing::Height, size.height());
        drawing::Kind kind = drawing::Kind::Box;
        if (p.format == PictureState::Format::Metafile && !p.tooLong && !p.data.isEmpty()) {
            if (p.metafile == PictureState::Metafile::Wmf)
                kind = drawing::Kind::Wmf;
            else if (p.metafile == PictureState::Metafile::Emf)
                kind = drawing::Kind::Emf;
        }
        format.setProperty(drawing::Contents, int(kind));
        if (kind != drawing::Kind::Box) {
            const QString name = QStringLiteral("rtfmeta:%1").arg(++m_pict.shown);
            s.doc->addResource(QTextDocument::UserResource, QUrl(name), p.data);
            format.setProperty(drawing::Resource, name);
            format.setProperty(drawing::ExtentX, p.width);
            format.setProperty(drawing::ExtentY, p.height);
            if (kind == drawing::Kind::Wmf)
                format.setProperty(drawing::MapMode, p.mapMode);
        }
        s.cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
    }

    if (m_pict.shppictDepth != 0 && !p.alternative) {
        m_pict.shppictSink = &s;
        m_pict.shppictEnd = s.cursor.position();
        m_pict.shppictBox = image.isNull();
    }
}

} // namespace rtf
