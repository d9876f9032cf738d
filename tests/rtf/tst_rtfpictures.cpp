// Pictures, objects and fields in the RTF reader: what a letter shows of them, at what size, and
// that nothing in them is ever followed, opened or evaluated.
#include "richtextbox.h"
#include "pagelayout.h"
#include "documenttext.h"
#include "rtfreader.h"
#include "skips.h"
#include "pictureobjects.h"
#include "metafile.h"

#include <QApplication>
#include <QBuffer>
#include <QDesktopServices>
#include <QFile>
#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextObjectInterface>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QtTest>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

// What a picture in a document is: its displayed size, and the image behind it. A picture kept as a
// drawing is painted by the document's handler into an image of its size (no larger than
// kDrawnSide, keeping its proportions).
struct Shown {
    // Displayed size in layout pixels. It can differ from the image's own size: the 4 × 3 sample
    // with a goal of 600 × 450 twips is shown at 40 × 30.
    QSizeF size;
    // Null when the document holds no image under the picture's name, so tests check isNull() or
    // the image's size before they trust its pixels.
    QImage image;
    // True when the picture is kept as a drawing object and painted on demand, false when the
    // document stores decoded pixels.
    bool drawing = false;
};

// Caps the image that a test paints for a drawing, so that a picture claiming 10000 × 5000 costs
// 400 × 200 pixels here.
constexpr int kDrawnSide = 400;

// Calls the handler directly, without any layout, so the result depends only on the format's
// properties and the document's resources.
QImage drawn(QTextDocument* doc, const QTextCharFormat& format, QSizeF size)
{
    // handlerForObject() finds a handler only after one has been registered on this document's
    // layout, and the call below uses its result without a null check.
    rtf::installPictureHandlers(*doc);
    // The factor never exceeds 1, so small pictures are not enlarged: 96 × 48 stays as it is,
    // while 10000 × 5000 gets 400 / 10000 = 0.04 and becomes 400 × 200.
    const double scale = std::min(1.0, kDrawnSide / std::max(size.width(), size.height()));
    // A very flat picture could round to zero pixels on one side, which would make a null image
    // that cannot be painted on, hence the minimum of 1 × 1.
    const QSize pixels = (size * scale).toSize().expandedTo(QSize(1, 1));
    QImage image(pixels, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // The position passed is 0 wherever the picture stands, so the handler has to take everything
    // it needs from the document and the format.
    doc->documentLayout()
        ->handlerForObject(format.objectType())
        ->drawObject(&painter, QRectF(QPointF(), pixels), doc, 0, format);
    return image;
}

// The body's pictures, or with `frame` that frame's (a header's).
QList<Shown> picturesOf(QTextDocument* doc, const QTextFrame* frame = nullptr)
{
    // Walks blocks and their fragments in document order, so index 0 is the first picture.
    // Drawings and decoded images land in the same list and are told apart by the flag.
    QList<Shown> pictures;
    const int from = frame ? frame->firstPosition() : 0;
    // For the body the walk stops at bodyEnd(), so that pictures in a header's frame are not
    // counted with the body's.
    const int to = frame ? frame->lastPosition() : bodyEnd(doc);
    for (QTextBlock b = doc->findBlock(from); b.isValid() && b.position() <= to; b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (f.objectType() == rtf::drawing::ObjectType) {
                const QSizeF size(f.doubleProperty(rtf::drawing::Width),
                                  f.doubleProperty(rtf::drawing::Height));
                // Neighbouring characters with equal formats share one fragment, so a fragment may
                // stand for several pictures. One entry per character keeps the count right.
                for (int i = 0; i < it.fragment().length(); ++i)
                    pictures.append({size, drawn(doc, f, size), true});
                continue;
            }
            if (!f.isImageFormat())
                continue;
            // The format carries only a name and a size; the pixels are a resource of the document
            // under that name. If the resource is missing or is no QImage, value() gives a null
            // image.
            const QTextImageFormat image = f.toImageFormat();
            for (int i = 0; i < it.fragment().length(); ++i)
                pictures.append({QSizeF(image.width(), image.height()),
                                 doc->resource(QTextDocument::ImageResource, QUrl(image.name()))
                                     .value<QImage>()});
        }
    }
    return pictures;
}

// Every stretch of linked text as "text -> href", in document order.
QStringList linksOf(const QTextDocument* doc)
{
    // Goes through all blocks of the document, headers included. Text with one target still gives
    // several entries when it is split by a paragraph or by a change of format, since each
    // fragment is listed by itself.
    QStringList links;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                links << it.fragment().text() + u" -> "_s + it.fragment().charFormat().anchorHref();
    return links;
}

// A small picture with a red top-left and a blue bottom-right pixel, on green.
QImage sample(int w = 4, int h = 3)
{
    // With the default 4 × 3 the marks are at (0, 0) and (3, 2), and (1, 1) is green. A picture
    // that is flipped, has its colour channels swapped or is shifted therefore fails the pixel
    // checks in pictures().
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::green);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(w - 1, h - 1, qRgb(0, 0, 255));
    return image;
}

// Encodes in memory. The format has to be named because there is no file name to derive it from,
// and the buffer must be open for writing before save().
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// Rows with \bin call this twice, once for the length and once for the data, and rely on both
// calls giving the same bytes.
QByteArray png(const QImage& image = sample())
{
    return encoded(image, "png");
}
// JPEG is lossy, so tests compare only the size of such a picture and not its colours.
QByteArray jpeg(const QImage& image)
{
    return encoded(image, "jpeg");
}
// A DIB is a BMP file without its 14-byte file header.
QByteArray dib(const QImage& image = sample())
{
    return encoded(image, "bmp").mid(14);
}

// Hex as writers put it: lines of 128 digits.
QByteArray hex(const QByteArray& bytes)
{
    // 128 digits are 64 bytes to a line, and the last line may be shorter. The reader has to skip
    // the line ends between the digits.
    const QByteArray digits = bytes.toHex();
    QByteArray lines;
    for (qsizetype i = 0; i < digits.size(); i += 128)
        lines += digits.mid(i, 128) + "\r\n";
    return lines;
}

// Overwrites four existing bytes, most significant first: 100000 is 0x000186A0 and becomes 00 01
// 86 A0. The array must already reach to at + 3.
void putBigEndian32(QByteArray& b, qsizetype at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (24 - 8 * i));
}

// A PNG whose header claims `w` × `h` pixels; the rest is that of a small one.
QByteArray forgedPng(quint32 w, quint32 h)
{
    // A PNG starts with an 8-byte signature, then the first chunk's 4-byte length and 4-byte type.
    // Its width therefore lies at offset 16 and its height at 20.
    QByteArray b = png();
    putBigEndian32(b, 16, w);
    putBigEndian32(b, 20, h);
    return b;
}

// Makes the frame header of a real 16 × 16 JPEG claim another size. Both values are 16 bits wide,
// so 65535 is the largest claim possible.
QByteArray forgedJpeg(quint16 w, quint16 h)
{
    QByteArray b = jpeg(sample(16, 16));
    // FF C0 marks a baseline frame. After the marker come two bytes of length and one of
    // precision, then the height at +5 and the width at +7, high byte first: 60000 is 0xEA60 and
    // becomes EA 60.
    const qsizetype sof = b.indexOf("\xff\xc0");
    // A JPEG begins with another marker, so a valid hit is never at 0; not found would be -1 and
    // the writes below would go to wrong offsets.
    Q_ASSERT(sof > 0);
    b[sof + 5] = char(h >> 8);
    b[sof + 6] = char(h & 0xff);
    b[sof + 7] = char(w >> 8);
    b[sof + 8] = char(w & 0xff);
    return b;
}

// The DIB header starts with its own 4-byte size, so the width is at 4 and the height at 8, both
// low byte first. A negative height means rows stored from the top down; -100000 goes in as
// 0xFFFE7960, that is 60 79 FE FF.
QByteArray forgedDib(qint32 w, qint32 h)
{
    QByteArray b = dib();
    for (int i = 0; i < 4; ++i) {
        b[4 + i] = char(quint32(w) >> (8 * i));
        b[8 + i] = char(quint32(h) >> (8 * i));
    }
    return b;
}

QByteArray doc(const QByteArray& body)
{
    // The blank after \ansi ends the control word. Without it a body that begins with a letter,
    // such as "a{\pict", would be read as part of the word.
    return R"({\rtf1\ansi )" + body + "}";
}

// What a row expects: decoded pixels, the grey placeholder, or either of them where it is left
// open how far the decoder gets with the data.
enum class Seen { Picture, Box, Either };

// Recognises the placeholder by nine samples rather than by every pixel: the centre and two inner
// corners must have one colour, and the corners and edge middles tested must have the other.
bool isBox(const QImage& image)
{
    // One light grey inside, one darker grey round it.
    const int w = image.width(), h = image.height();
    // Below 3 × 3 there is no pixel inside a border one pixel wide, so there is nothing to
    // compare.
    if (w < 3 || h < 3)
        return false;
    // The centre stands for the filling and the top-left corner for the border; the other samples
    // must equal one of these two exactly.
    const QRgb inside = image.pixel(w / 2, h / 2);
    const QRgb border = image.pixel(0, 0);
    const auto grey = [](QRgb c) { return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c); };
    // The filling must be lighter than 200 but not pure white, so an empty white page is no box.
    // For 40 × 30 the samples are (20, 15), (1, 1) and (38, 28) inside, and (0, 0), (39, 29), (20,
    // 0) and (0, 15) on the border.
    return grey(inside) && grey(border) && qGray(inside) > 200 && qGray(inside) < 255 &&
           qGray(border) < qGray(inside) && image.pixel(1, 1) == inside &&
           image.pixel(w - 2, h - 2) == inside && image.pixel(w - 1, h - 1) == border &&
           image.pixel(w / 2, 0) == border && image.pixel(0, h / 2) == border;
}


// Small metafiles written here: on a 1000 × 500 logical page, a red rectangle filling the top-left
// quarter (no outline), a blue line 20 units wide at y = 450, and "XXXX" in black, 100 units high,
// at (600, 100). Drawn into 200 × 100 pixels, the three are far enough apart to be told apart.
void put16(QByteArray& b, int v)
{
    // Low byte first, as metafiles store numbers. Negative values come out in two's complement:
    // -100 is 0xFF9C and becomes 9C FF.
    b += char(v & 0xff);
    b += char((v >> 8) & 0xff);
}
void put32(QByteArray& b, quint32 v)
{
    // The low half goes first, so 0x9AC6CDD7 is written as D7 CD C6 9A.
    put16(b, int(v & 0xffff));
    put16(b, int(v >> 16));
}

// Builds one WMF record: size, function number, parameter words, then raw bytes for what is not a
// list of words.
QByteArray wmfRecord(int function, const QList<int>& words, const QByteArray& tail = {})
{
    QByteArray r;
    // WMF sizes count 16-bit words and include the three words of size and function. Two
    // parameters give 3 + 2 = 5; the font's tail of 50 bytes gives 3 + 25 = 28. An odd tail is
    // rounded up and padded below to match.
    put32(r, quint32(3 + words.size() + (tail.size() + 1) / 2));
    put16(r, function);
    for (int w : words)
        put16(r, w);
    r += tail;
    if (tail.size() % 2)
        r += '\0';
    return r;
}

// Where the page's extent of 1000 × 500 is stated: in the placeable header, in the window records,
// or in both. All three must lead to the same drawing.
enum class WmfFrame { Placeable, Records, PlaceableAndRecords };

QByteArray wmf(WmfFrame frame = WmfFrame::Records)
{
    QByteArray records;
    // With the placeable header alone these records are left out, so the extent can only come from
    // the header's rectangle.
    if (frame != WmfFrame::Placeable) {
        // WMF parameters are stored in reverse order, so y comes before x here, and the rectangle
        // below is bottom, right, top, left.
        records += wmfRecord(0x020B, {0, 0});      // SETWINDOWORG y, x
        records += wmfRecord(0x020C, {500, 1000}); // SETWINDOWEXT y, x
    }
    // Objects have no number of their own in a WMF; each takes the lowest free slot in order of
    // creation. The select records (0x012D) rely on that, so adding a creation here would shift
    // the indices after it.
    records += wmfRecord(0x02FC, {0},
                         QByteArray("\xff\x00\x00\x00\x00\x00", 6)); // red solid brush: object 0
    // Style 5 is the null pen. Selected before the rectangle, it keeps an outline from widening
    // the red area that the pixel checks measure.
    records += wmfRecord(0x02FA, {5, 0, 0, 0, 0});                   // null pen: object 1
    records += wmfRecord(0x012D, {0});
    records += wmfRecord(0x012D, {1});
    records += wmfRecord(0x041B, {250, 500, 0, 0});      // RECTANGLE b, r, t, l
    // The colour is two words, low one first: 0 and 0x00ff make 0x00ff0000, which is blue, since
    // red is the lowest byte of such a colour.
    records += wmfRecord(0x02FA, {0, 20, 0, 0, 0x00ff}); // blue pen, 20 wide: object 2
    records += wmfRecord(0x012D, {2});
    records += wmfRecord(0x0214, {450, 0});    // MOVETO y, x
    records += wmfRecord(0x0213, {450, 1000}); // LINETO
    QByteArray font;
    // Height, width, escapement, orientation and weight. The negative height asks for a character
    // height of 100 units and not a cell height.
    for (int w : {-100, 0, 0, 0, 400})
        put16(font, w);
    // Eight single-byte attributes left at zero, then the face name in a field of 32 bytes. With
    // the five words above that makes 50 bytes.
    font += QByteArray(8, '\0') + QByteArray("Arial").leftJustified(32, '\0');
    records += wmfRecord(0x02FB, {}, font); // object 3
    records += wmfRecord(0x012D, {3});
    records += wmfRecord(0x0102, {1}); // transparent background
    // The text is four bytes long, so the coordinates follow it without padding: 64 00 is 100 for
    // y, 58 02 is 600 for x. The length is given explicitly because the bytes contain a zero.
    records +=
        wmfRecord(0x0521, {4},
                  QByteArray("XXXX") + QByteArray("\x64\x00\x58\x02", 4)); // TEXTOUT y 100, x 600
    records += wmfRecord(0x0000, {});

    QByteArray b;
    if (frame != WmfFrame::Records) {
        // The placeable header takes 22 bytes in front of the ordinary one: signature, handle, the
        // rectangle as left, top, right, bottom, units per inch, four reserved bytes and the
        // checksum.
        put32(b, 0x9AC6CDD7u);
        put16(b, 0);
        for (int v : {0, 0, 1000, 500})
            put16(b, v);
        put16(b, 1440);
        put32(b, 0);
        put16(b, 0); // checksum: not checked
    }
    // The ordinary header of 9 words, that is 18 bytes. The first record therefore starts at
    // offset 18 when there is no placeable header, and brokenMetafileIsBox_data() relies on it.
    put16(b, 1);
    put16(b, 9);
    put16(b, 0x300);
    // The file's size in words, counted from this header on; the placeable header does not belong
    // to it.
    put32(b, quint32((18 + records.size()) / 2));
    put16(b, 4);
    put32(b, 16);
    put16(b, 0);
    return b + records;
}

// Unlike the WMF records, these give their size in bytes, with the 8 bytes of type and size
// included, and every record is padded to a multiple of four.
QByteArray emfRecord(quint32 type, const QList<qint32>& values, const QByteArray& tail = {})
{
    QByteArray r;
    put32(r, type);
    put32(r, quint32(8 + 4 * values.size() + (tail.size() + 3) / 4 * 4));
    for (qint32 v : values)
        put32(r, quint32(v));
    r += tail;
    while (r.size() % 4)
        r += '\0';
    return r;
}

// Copies the code units in the host's byte order and without a terminator.
QByteArray utf16(const QString& s)
{
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

// `scale`: the shapes are given at `scale` times their size and a world transform takes them back.
QByteArray emf(bool dual = false, int scale = 1)
{
    QByteArray records;
    // The comment's first value, 16, is the number of bytes that follow it. The array's length is
    // given explicitly because the bytes contain zeros.
    if (dual) // an EMF+ record in a comment, as dual files begin
        records += emfRecord(
            70, {16}, QByteArray("EMF+\x01\x40\x01\x00\x1c\x00\x00\x00\x10\x00\x00\x00", 16));
    // The matrix is written before any shape because it acts on the records that follow it. With a
    // scale of 4 its two factors are 0.25: the rectangle's right edge is given as 2000 and comes
    // back to 500.
    if (scale != 1) {
        QByteArray xform;
        const float k = 1.0f / float(scale), zero = 0;
        for (float f : {k, zero, zero, k, zero, zero}) {
            quint32 v;
            // Copies the bits of the float, which is what the file stores; a conversion would turn
            // 0.25 into 0.
            std::memcpy(&v, &f, 4);
            put32(xform, v);
        }
        records += emfRecord(35, {}, xform);
    }
    const auto s = [&](int v) { return v * scale; };
    // EMF objects carry their handle as the first value, and numbering starts at 1 because 0
    // stands for the metafile itself. Parameters are in natural order here, x before y.
    records += emfRecord(39, {1, 0, 0x0000ff, 0}); // brush 1: solid red
    records += emfRecord(37, {1});
    // The top bit marks a stock object of the system, which needs no creation record.
    records += emfRecord(37, {qint32(0x80000008)});       // NULL_PEN
    records += emfRecord(43, {0, 0, s(500), s(250)});     // RECTANGLE
    records += emfRecord(38, {2, 0, s(20), 0, 0xff0000}); // pen 2: blue, 20 wide
    records += emfRecord(37, {2});
    records += emfRecord(27, {0, s(450)});       // MOVETOEX
    records += emfRecord(54, {s(1000), s(450)}); // LINETO
    QByteArray logfont;
    // Seven 4-byte values: height, width, escapement, orientation and weight, then eight
    // single-byte attributes as two zeros. That makes the 28 bytes subtracted two lines below.
    for (qint32 v : {-s(100), 0, 0, 0, 400, 0, 0})
        put32(logfont, quint32(v));
    // The face name has room for 32 UTF-16 units, that is 64 bytes; the remainder up to 320 bytes
    // is left at zero.
    logfont += utf16(u"Arial"_s).leftJustified(64, '\0');
    logfont += QByteArray(320 - 28 - 64, '\0');
    records += emfRecord(82, {3}, logfont); // font 3
    records += emfRecord(37, {3});
    records += emfRecord(18, {1}); // transparent background
    // EXTTEXTOUTW: bounds, graphics mode, scales, then the text's reference, count, offset, options,
    // rectangle and the offset of advances (none).
    QByteArray text;
    for (qint32 v : {0, 0, -1, -1, 1})
        put32(text, quint32(v));
    put32(text, 0);
    put32(text, 0);
    // The text's offset counts from the start of the record: 8 bytes of type and size, 20 of
    // bounds and mode, 8 of scales and 40 for these ten values make 76. Adding a field before the
    // text changes this number.
    for (qint32 v : {s(600), s(100), 4, 76, 0, 0, 0, -1, -1, 0})
        put32(text, quint32(v));
    text += utf16(u"XXXX"_s);
    records += emfRecord(84, {}, text);
    records += emfRecord(14, {0, 0, 16});

    QByteArray b;
    put32(b, 1);
    put32(b, 88);
    // Bounds in device units, then the frame in hundredths of a millimetre: 100000 × 50000 is 1000
    // × 500 mm. The device given at the end has 1000 × 500 pixels on 1000 × 500 mm, so one unit is
    // one pixel and one millimetre.
    for (qint32 v : {0, 0, 999, 499, 0, 0, 100000, 50000})
        put32(b, quint32(v));
    // The signature, at offset 8 + 32 = 40. The row with a wrong signature overwrites the byte at
    // that offset.
    put32(b, 0x464D4520u);
    put32(b, 0x10000);
    put32(b, quint32(88 + records.size()));
    put32(b, 20);
    put16(b, 4);
    put16(b, 0);
    // No description and no palette, then the device's size in pixels and in millimetres. These
    // seven values bring the header to the 88 bytes it claims.
    for (qint32 v : {0, 0, 0, 1000, 500, 1000, 500})
        put32(b, quint32(v));
    return b + records;
}

// Whether the picture, drawn into 200 × 100 pixels, shows the red rectangle, the blue line and the
// text where they belong.
void expectDrawing(const QImage& image)
{
    // The 1000 × 500 page is divided by 5: the rectangle ends at (100, 50), the line lies at y =
    // 90 and is 4 pixels thick, and the text starts at (120, 20). A failed check here leaves only
    // this helper; the calling test goes on but counts as failed.
    QCOMPARE(image.size(), QSize(200, 100));
    const auto red = [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60; };
    const auto blue = [](QRgb c) { return qBlue(c) > 200 && qRed(c) < 60 && qGreen(c) < 60; };
    // Three points inside the rectangle, two of them near opposite corners, and then two points 5
    // pixels past its right and bottom edges. Together they pin its size and place.
    QVERIFY(red(image.pixel(50, 25)));
    QVERIFY(red(image.pixel(5, 5)));
    QVERIFY(red(image.pixel(95, 45)));
    QVERIFY(!red(image.pixel(105, 25)));
    QVERIFY(!red(image.pixel(50, 55)));
    // Points near both ends show that the line runs across the whole width; the one 10 pixels
    // above it shows that it is not too thick.
    QVERIFY(blue(image.pixel(10, 90)));
    QVERIFY(blue(image.pixel(190, 90)));
    QVERIFY(!blue(image.pixel(100, 80)));
    // Counts dark pixels instead of comparing glyphs, since the font in use differs between
    // machines. The area starts at x = 115 because the red of the rectangle has a grey value of 87
    // and would count as dark too.
    int dark = 0;
    for (int y = 20; y < 45; ++y)
        for (int x = 115; x < 200; ++x)
            dark += qGray(image.pixel(x, y)) < 100;
    QVERIFY2(dark > 40, qPrintable(u"%1 dark pixels where the text is"_s.arg(dark)));
    // The band between the rectangle's end at 50 and the line's start at about 88 must be pure
    // white, which catches stray outlines, backgrounds and misplaced text.
    for (int y = 55; y < 80; ++y)
        for (int x = 0; x < 200; ++x)
            QVERIFY(image.pixel(x, y) == qRgb(255, 255, 255));
}

// Draws a metafile without any document or reader around it, on white so that untouched areas can
// be recognised. Pass `ok` to learn what draw() reported; with null the result is dropped.
QImage drawnMetafile(QByteArrayView data, rtf::metafile::Kind kind, bool* ok = nullptr)
{
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const bool drawn = rtf::metafile::draw(painter, QRectF(0, 0, 200, 100), data, kind);
    if (ok)
        *ok = drawn;
    return image;
}

// The body of a document drawn by its layout, as the letter area and the printout draw it.
QImage laidOut(QTextDocument* doc, QSize size)
{
    // Without a margin the first line starts at (0, 0), so callers can cut the picture out at
    // fixed coordinates. The margin and the text width stay changed on the document passed in.
    doc->setDocumentMargin(0);
    doc->setTextWidth(size.width());
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    doc->drawContents(&painter, QRectF(QPointF(), size));
    return image;
}

// The path is set by the build. Tests that use it check first that the directory exists.
constexpr char kCorpus[] = RBW_RTF_CORPUS;

} // namespace

// The types have to be known to QVariant, because QtTest keeps the data columns in it for
// addColumn() and QFETCH.
Q_DECLARE_METATYPE(Seen)
Q_DECLARE_METATYPE(rtf::metafile::Kind)

class TestRtfPictures : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs each private slot as a test; a slot ending in _data is run before its namesake
    // and supplies its rows.
    void pictures_data();
    void pictures();
    void shapeOverFallback_data();
    void shapeOverFallback();
    void cutInsidePicture();
    void pictureInHeader();
    void pictureIsOneCharacter();
    void pictureSurvivesCopy();
    void fieldsAndObjects_data();
    void fieldsAndObjects();
    void links_data();
    void links();
    void linkKeepsResultFormat_data();
    void linkKeepsResultFormat();
    void letterControlFollowsNoLink();
    void corpus_data();
    void corpus();
    void metafileDrawn_data();
    void metafileDrawn();
    void brokenMetafileIsBox_data();
    void brokenMetafileIsBox();
    void metafileInLetter_data();
    void metafileInLetter();
    void drawingAtDeviceResolution();
    void handlerInstalledAfterLayout();
    void drawingSurvivesCloneCopyAndHtml();
    void drawingInLetterControl();
    void claimedSizeCostsNoMemory();
    void corpusMetafiles_data();
    void corpusMetafiles();

public Q_SLOTS:
    // Kept out of the private slots, so QtTest does not run it as a test. QDesktopServices calls
    // it by name, so letterControlFollowsNoLink() must be changed along with it.
    void urlOpened(const QUrl& url) { m_opened << url; }

private:
    // Addresses that reached the desktop services; the test expects it to stay empty.
    QList<QUrl> m_opened;
};

void TestRtfPictures::pictures_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QSizeF>("size"); // as shown, in pixels
    QTest::addColumn<Seen>("seen");

    // Goals are in twips, 15 to a pixel at 96 dpi: 600 / 15 = 40 and 450 / 15 = 30. The blank at
    // the end closes the last control word, so that hex digits can follow directly.
    const QByteArray goal = R"(\picw4\pich3\picwgoal600\pichgoal450 )"; // 40 × 30 px
    QTest::newRow("PNG at its goal size")
        << doc(R"(a{\pict\pngblip)" + goal + hex(png()) + "}b") << QSizeF(40, 30) << Seen::Picture;
    QTest::newRow("PNG without a goal: its pixels")
        << doc(R"({\pict\pngblip\picw4\pich3 )" + hex(png()) + "}") << QSizeF(4, 3)
        << Seen::Picture;
    QTest::newRow("PNG without size words: as decoded")
        << doc(R"({\pict\pngblip )" + hex(png()) + "}") << QSizeF(4, 3) << Seen::Picture;
    // Each axis is scaled by its own percentage: 40 × 50 % = 20 and 30 × 200 % = 60.
    QTest::newRow("picscale applied to the goal")
        << doc(R"({\pict\pngblip\picscalex50\picscaley200)" + goal + hex(png()) + "}")
        << QSizeF(20, 60) << Seen::Picture;
    QTest::newRow("crop words ignored")
        << doc(R"({\pict\pngblip\piccropl100\piccropr100\piccropt50\piccropb50)" + goal +
               hex(png()) + "}")
        << QSizeF(40, 30) << Seen::Picture;
    QTest::newRow("JPEG") << doc(R"({\pict\jpegblip\picw16\pich16\picwgoal1200\pichgoal1200 )" +
                                 hex(jpeg(sample(16, 16))) + "}")
                          << QSizeF(80, 80) << Seen::Picture;
    QTest::newRow("DIB") << doc(R"({\pict\dibitmap0)" + goal + hex(dib()) + "}") << QSizeF(40, 30)
                         << Seen::Picture;
    // Every row takes two bytes though four pixels need only half of one. The rows begin with the
    // nibbles 0, f and 0, so they are black, white and black.
    QTest::newRow("device-dependent bitmap, 1 bit")
        << doc(R"({\pict\wbitmap0\picw4\pich3\wbmbitspixel1\wbmplanes1\wbmwidthbytes2 0f00 f000 0f00})")
        << QSizeF(4, 3) << Seen::Picture;
    // \bin gives the number of raw bytes that follow after exactly one blank. These bytes may
    // contain braces and backslashes, so the reader has to count them and not parse them.
    QTest::newRow("PNG as bin data") << doc(R"({\pict\pngblip)" + goal + R"(\bin)" +
                                            QByteArray::number(png().size()) + " " + png() + "}")
                                     << QSizeF(40, 30) << Seen::Picture;
    QTest::newRow("bin data in a group of its own")
        << doc(R"({\pict\pngblip)" + goal + R"({\bin)" + QByteArray::number(png().size()) + " " +
               png() + "}}")
        << QSizeF(40, 30) << Seen::Picture;
    QByteArray spaced = hex(png());
    // Puts a blank and a tab after each zero digit, also between the two digits of one byte, so
    // pairs have to be formed across blanks.
    spaced.replace("0", "0 \t");
    QTest::newRow("blanks between hex digits")
        << doc(R"({\pict\pngblip)" + goal + spaced + "}") << QSizeF(40, 30) << Seen::Picture;
    QTest::newRow("odd trailing hex digit dropped")
        << doc(R"({\pict\pngblip)" + goal + hex(png()) + "f}") << QSizeF(40, 30) << Seen::Picture;
    // Both groups contain characters that are valid hex digits. If they were taken as data, they
    // would stand before the PNG's signature and spoil it.
    QTest::newRow("starred groups in the picture are no data")
        << doc(R"({\pict{\*\picprop{\sp{\sn x}{\sv 123}}}\pngblip)" + goal +
               R"({\*\blipuid 0123456789abcdef})" + hex(png()) + "}")
        << QSizeF(40, 30) << Seen::Picture;

    // Metafiles: a box of the picture's size
    QTest::newRow("WMF: box of its goal size")
        << doc(R"({\pict\wmetafile8\picw2540\pich1270\picwgoal1440\pichgoal720 )"
               "0100090000035f00000000000000})")
        << QSizeF(96, 48) << Seen::Box;
    // Without a goal the size of a metafile is read as hundredths of a millimetre: 2540 is one
    // inch, thus 96 pixels, and 1270 is 48.
    QTest::newRow("EMF without a goal: hundredths of a millimetre")
        << doc(R"({\pict\emfblip\picw2540\pich1270 0100000084000000})") << QSizeF(96, 48)
        << Seen::Box;
    QTest::newRow("Mac PICT") << doc(R"({\pict\macpict\picwgoal720\pichgoal720 0000})")
                              << QSizeF(48, 48) << Seen::Box;
    // The goal is 192 × 96 pixels, and the scale of 50 % halves it to 96 × 48.
    QTest::newRow("EMF scaled")
        << doc(R"({\pict\emfblip\picscalex50\picscaley50\picwgoal2880\pichgoal1440 01})")
        << QSizeF(96, 48) << Seen::Box;

    // What is not decoded
    QTest::newRow("PNG claiming 100000 x 100000")
        << doc(R"({\pict\pngblip)" + goal + hex(forgedPng(100000, 100000)) + "}") << QSizeF(40, 30)
        << Seen::Box;
    // 4000000000 does not fit into a signed 32-bit number, so this claim would turn negative in an
    // int.
    QTest::newRow("PNG claiming 4 x 4000000000")
        << doc(R"({\pict\pngblip)" + goal + hex(forgedPng(4, 4000000000u)) + "}") << QSizeF(40, 30)
        << Seen::Box;
    // Each side is under 10000, but together they make 81 million pixels, so a limit on the sides
    // alone would not stop it.
    QTest::newRow("PNG claiming 9000 x 9000, over the pixel limit")
        << doc(R"({\pict\pngblip)" + goal + hex(forgedPng(9000, 9000)) + "}") << QSizeF(40, 30)
        << Seen::Box;
    QTest::newRow("JPEG claiming 60000 x 60000")
        << doc(R"({\pict\jpegblip)" + goal + hex(forgedJpeg(60000, 60000)) + "}") << QSizeF(40, 30)
        << Seen::Box;
    QTest::newRow("DIB claiming 100000 x -100000")
        << doc(R"({\pict\dibitmap0)" + goal + hex(forgedDib(100000, -100000)) + "}")
        << QSizeF(40, 30) << Seen::Box;
    // Claims 3000 rows of 12000 bytes, that is 36 MB, with three bytes of data. With no goal the
    // box takes the claimed pixel size.
    QTest::newRow("device-dependent bitmap longer than its data")
        << doc(R"({\pict\wbitmap0\picw4000\pich3000\wbmbitspixel24\wbmwidthbytes12000 ffffff})")
        << QSizeF(4000, 3000) << Seen::Box;
    // The goal is about 133 million pixels wide. Both sides are reduced by the same factor, so the
    // 2 : 1 proportion stays: 10000 × 5000.
    QTest::newRow("huge goal: shown no larger than 10000 px")
        << doc(R"({\pict\emfblip\picwgoal2000000000\pichgoal1000000000 01})") << QSizeF(10000, 5000)
        << Seen::Box;
    // Half of the data may decode partly or not at all, so only the size is fixed and the picture
    // may be pixels or a box.
    QTest::newRow("truncated PNG data")
        << doc(R"({\pict\pngblip)" + goal + hex(png().first(png().size() / 2)) + "}")
        << QSizeF(40, 30) << Seen::Either;
    // The first 24 bytes end right after the height, so the size is readable but no pixel data
    // follows.
    QTest::newRow("PNG header only") << doc(R"({\pict\pngblip)" + goal + hex(png().first(24)) + "}")
                                     << QSizeF(40, 30) << Seen::Box;
    // The format word decides what the data is decoded as; the content is not examined to find
    // another format.
    QTest::newRow("JPEG bytes under a PNG word")
        << doc(R"({\pict\pngblip)" + goal + hex(jpeg(sample(16, 16))) + "}") << QSizeF(40, 30)
        << Seen::Box;
    QTest::newRow("no format word")
        << doc(R"({\pict)" + goal + hex(png()) + "}") << QSizeF(40, 30) << Seen::Box;
    QTest::newRow("no data") << doc(R"({\pict\pngblip)" + goal + "}") << QSizeF(40, 30)
                             << Seen::Box;
}

void TestRtfPictures::pictures()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QSizeF, size);
    QFETCH(Seen, seen);
    const rtf::Letter letter = rtf::read(rtf);
    // A picture that cannot be decoded does not make the letter damaged: the rows that expect a
    // box go through this check too.
    QCOMPARE(letter.outcome, rtf::Outcome::Ok);
    const QList<Shown> shown = picturesOf(letter.body.get());
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].size, size);
    const QImage& image = shown[0].image;
    QVERIFY(!image.isNull());
    QVERIFY(image.width() <= 10'000 && image.height() <= 10'000);
    // Only decoded pictures are kept as pixels.
    if (seen != Seen::Either)
        QCOMPARE(shown[0].drawing, seen == Seen::Box);
    if (seen == Seen::Box)
        QVERIFY(isBox(image));
    // Only rows with a decoded picture go on; a box has been checked above, and for Either there
    // is nothing further to compare.
    if (seen != Seen::Picture)
        return;
    QVERIFY(!isBox(image));
    // The row's name selects the checks below. Renaming the JPEG row or the 1-bit row sends it to
    // the last branch, where the comparison with the sample's size or colours fails.
    const QByteArray tag = QTest::currentDataTag();
    if (tag == "JPEG") {
        QCOMPARE(image.size(), QSize(16, 16));
    } else if (tag == "device-dependent bitmap, 1 bit") {
        QCOMPARE(image.size(), QSize(4, 3));
        QCOMPARE(image.pixel(0, 0), qRgb(0, 0, 0)); // 0x0f: four black pixels, then white
        QCOMPARE(image.pixel(0, 1), qRgb(255, 255, 255));
    } else {
        // The stored image keeps its own 4 × 3 pixels even when it is shown at 40 × 30; only the
        // format carries the larger size.
        QCOMPARE(image.size(), QSize(4, 3));
        QCOMPARE(image.pixel(0, 0), qRgb(255, 0, 0));
        QCOMPARE(image.pixel(1, 1), qRgb(0, 255, 0));
        QCOMPARE(image.pixel(3, 2), qRgb(0, 0, 255));
    }
}

void TestRtfPictures::shapeOverFallback_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<Seen>("seen");
    QTest::addColumn<QRgb>("topLeft"); // of a picture

    // The two pictures differ only in the top-left pixel, and the names give its colour. That
    // pixel tells which of the two alternatives was shown.
    const QByteArray red = hex(png());
    QImage blueImage = sample();
    blueImage.setPixel(0, 0, qRgb(0, 0, 255));
    const QByteArray blue = hex(png(blueImage));
    // The data of both metafiles is only a stub, so each of them can show nothing but a box, here
    // 1440 / 15 = 96 pixels square.
    const QByteArray emf = R"({\pict\emfblip\picw2540\pich2540\picwgoal1440\pichgoal1440 0100})";
    const QByteArray wmf = R"({\pict\wmetafile8\picw2540\pich2540\picwgoal1440\pichgoal1440 0100})";
    const auto shp = [](const QByteArray& pict) { return R"({\*\shppict)" + pict + "}"; };
    const auto non = [](const QByteArray& pict) { return R"({\nonshppict)" + pict + "}"; };
    const auto pngPict = [](const QByteArray& data) {
        return R"({\pict\pngblip\picw4\pich3 )" + data + "}";
    };

    QTest::newRow("shppict shown, nonshppict skipped")
        << doc("a" + shp(pngPict(red)) + non(pngPict(blue)) + "b") << QSizeF(4, 3) << Seen::Picture
        << qRgb(255, 0, 0);
    QTest::newRow("nonshppict alone is shown")
        << doc("a" + non(pngPict(blue)) + "b") << QSizeF(4, 3) << Seen::Picture << qRgb(0, 0, 255);
    // The first alternative is normally the one shown. Here it is a metafile and the fallback is a
    // bitmap, so the fallback replaces it.
    QTest::newRow("shppict metafile gives way to a bitmap")
        << doc("a" + shp(emf) + non(pngPict(blue)) + "b") << QSizeF(4, 3) << Seen::Picture
        << qRgb(0, 0, 255);
    // The last column is a filler, since the colour is compared only for rows that expect a
    // picture.
    QTest::newRow("two metafiles make one box")
        << doc("a" + shp(emf) + non(wmf) + "b") << QSizeF(96, 96) << Seen::Box << QRgb(0);
}

void TestRtfPictures::shapeOverFallback()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QSizeF, size);
    QFETCH(Seen, seen);
    QFETCH(QRgb, topLeft);
    const rtf::Letter letter = rtf::read(rtf);
    // Exactly one object character between the letters proves that the unused alternative leaves
    // no trace in the text.
    QCOMPARE(textOf(letter.body.get()), u"a\uFFFCb"_s);
    const QList<Shown> shown = picturesOf(letter.body.get());
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].size, size);
    QCOMPARE(isBox(shown[0].image), seen == Seen::Box);
    if (seen == Seen::Picture)
        QCOMPARE(shown[0].image.pixel(0, 0), topLeft);
}

void TestRtfPictures::cutInsidePicture()
{
    // The file ends in the middle of the picture's data: it shows at its size all the same.
    const QByteArray full =
        doc(R"(a{\pict\pngblip\picwgoal600\pichgoal450 )" + png().toHex() + "}");
    // About 50 characters stand before the digits and well over 100 digits follow, so half of the
    // text ends among the digits, after both goal words. The closing braces are gone as well,
    // which is why the outcome is Damaged.
    const rtf::Letter letter = rtf::read(full.first(full.size() / 2));
    QCOMPARE(letter.outcome, rtf::Outcome::Damaged);
    QCOMPARE(textOf(letter.body.get()), u"a\uFFFC"_s);
    const QList<Shown> shown = picturesOf(letter.body.get());
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].size, QSizeF(40, 30));
}

void TestRtfPictures::pictureInHeader()
{
    const rtf::Letter letter = rtf::read(
        doc(R"({\header\pard Logo {\pict\pngblip\picw4\pich3 )" + hex(png()) + R"(}\par}Brief)"));
    // The header lies in the same document but in a frame of its own, so neither its text nor its
    // picture may turn up in the body.
    QCOMPARE(textOf(letter.body.get()), u"Brief"_s);
    QVERIFY(picturesOf(letter.body.get()).isEmpty());
    const QTextFrame* header = storyFrame(letter.body.get(), rtf::StoryKind::Header);
    QVERIFY(header);
    QCOMPARE(textOf(header), u"Logo \uFFFC"_s);
    const QList<Shown> shown = picturesOf(letter.body.get(), header);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].image.pixel(0, 0),
             qRgb(255, 0, 0)); // the letter's document holds the header's image
}

void TestRtfPictures::pictureIsOneCharacter()
{
    // Placeholders are found by position: a picture counts as one character.
    const rtf::Letter letter =
        rtf::read(doc(R"(Sehr {\pict\pngblip )" + hex(png()) + R"(}\'abName\'bb)"));
    // "Sehr " takes positions 0 to 4 and the picture position 5, so the placeholder starts at 6.
    QCOMPARE(letter.body->find(u"«Name»"_s).selectionStart(), 6);
}

void TestRtfPictures::pictureSurvivesCopy()
{
    // Printing lays out a copy of the letter; the copy must still have the picture.
    const rtf::Letter letter =
        rtf::read(doc(R"({\pict\pngblip\picwgoal600\pichgoal450 )" + hex(png()) + "}"));
    // clone() has to bring along the image resource and not just the format with its name; the
    // pixel check below would otherwise meet a null image.
    std::unique_ptr<QTextDocument> copy(letter.body->clone());
    const QList<Shown> shown = picturesOf(copy.get());
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].size, QSizeF(40, 30));
    QCOMPARE(shown[0].image.pixel(0, 0), qRgb(255, 0, 0));
}

void TestRtfPictures::fieldsAndObjects_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");

    const QByteArray pict = R"({\pict\pngblip\picw4\pich3 )" + hex(png()) + "}";
    // Puts the instruction into a starred group and the stored result beside it, which is how most
    // rows build their field.
    const auto field = [](const QByteArray& inst, const QByteArray& result) {
        return R"({\field{\*\fldinst )" + inst + R"(}{\fldrslt )" + result + "}}";
    };

    // Fields by their stored result
    QTest::newRow("PAGE") << doc("Seite " + field("PAGE", "3")) << u"Seite 3"_s;
    QTest::newRow("DATE") << doc(field(R"(DATE \\@ "dd.MM.yyyy")", "01.02.2003"))
                          << u"01.02.2003"_s;
    QTest::newRow("MERGEFIELD") << doc(field("MERGEFIELD Name", R"(\'abName\'bb)")) << u"«Name»"_s;
    QTest::newRow("SYMBOL") << doc(field(R"(SYMBOL 183 \\f "Symbol" \\s 10)", R"({\f3\'b7})"))
                            << u"·"_s;
    QTest::newRow("INCLUDETEXT with a local path")
        << doc(field(R"(INCLUDETEXT "/etc/passwd")", "gespeichert")) << u"gespeichert"_s;
    QTest::newRow("INCLUDETEXT with a web address")
        << doc(field(R"(INCLUDETEXT "http://example.invalid/x.txt")", "gespeichert"))
        << u"gespeichert"_s;
    // Backslashes are escaped twice: four in the RTF are two in the instruction's text, and within
    // quotes those stand for one.
    QTest::newRow("INCLUDEPICTURE with a local path")
        << doc(field(R"(INCLUDEPICTURE "C:\\\\Bilder\\\\logo.png" \\* MERGEFORMAT)", pict))
        << u"\uFFFC"_s;
    QTest::newRow("INCLUDEPICTURE with a web address")
        << doc(field(R"(INCLUDEPICTURE "http://example.invalid/logo.png" \\* MERGEFORMATINET \\d)",
                     pict))
        << u"\uFFFC"_s;
    // There is no stored result, so nothing shows, not even a placeholder: the reader does not
    // turn to the path for a substitute.
    QTest::newRow("INCLUDEPICTURE without result")
        << doc("a" + QByteArray(R"({\field{\*\fldinst INCLUDEPICTURE "/etc/x.png"}})") + "b")
        << u"ab"_s;
    QTest::newRow("field without result shows nothing")
        << doc(R"(a{\field{\*\fldinst PAGE}}b)") << u"ab"_s;
    QTest::newRow("fldlock and flddirty ignored")
        << doc(R"({\field\fldlock\flddirty{\*\fldinst PAGE}{\fldrslt 7}})") << u"7"_s;
    QTest::newRow("result keeps its paragraphs")
        << doc(field("INCLUDETEXT x", R"(eins\par zwei)")) << u"eins\nzwei"_s;
    // Here the instruction is not enclosed, so its text has to end where the group of the result
    // begins.
    QTest::newRow("instruction not in its own group")
        << doc(R"(a{\field\fldinst PAGE {\fldrslt 9}}b)") << u"a9b"_s;

    // The instruction never shows
    QTest::newRow("instruction with breaks and symbols")
        << doc(field(R"(IF 1 = 1 "ja\par\tab\line\~\emdash" "nein")", "ja")) << u"ja"_s;
    QTest::newRow("objects, shapes and unicode versions in an instruction")
        << doc(field(
               R"(IF {\object{\result eins}} {\shp{\shptxt zwei}} {\upr{drei}{\*\ud{vier}}} {\pict\pngblip 00})",
               "ok"))
        << u"ok"_s;
    QTest::newRow("field in the instruction")
        << doc(field(R"(IF {\field{\*\fldinst MERGEFIELD a}{\fldrslt innen}} = 1)", R"(au\'dfen)"))
        << u"außen"_s;
    QTest::newRow("instruction in a header")
        << doc(R"({\header Seite )" + field("PAGE", "1") + "}x") << u"x"_s;
    QTest::newRow("instruction outside a field") << doc(R"(a{\*\fldinst PAGE}b)") << u"ab"_s;

    // Objects by their stored rendering
    QTest::newRow("embedded object shows its result")
        << doc(R"(a{\object\objemb\objw100\objh100{\*\objclass Package}{\*\objdata 01050000020000000800000050616b6167650000}{\result x}}b)")
        << u"axb"_s;
    QTest::newRow("linked object shows its result")
        << doc(R"({\object\objlink\objautlink\objupdate{\*\objclass Tabelle.Blatt.1}{\*\objdata 0105}{\*\objalias C:\\Tabelle.dat})"
               R"({\result verkn\'fcpft}})")
        << u"verknüpft"_s;
    QTest::newRow("object result may be a picture")
        << doc(R"({\object\objemb{\*\objclass Zeichnung.Bild}{\*\objdata 0105}{\result )" + pict +
               "}}")
        << u"\uFFFC"_s;
    // Only what stands inside \result counts as the object's rendering, so this picture is left
    // out although it belongs to the object.
    QTest::newRow("picture of the object outside its result")
        << doc(R"(a{\object\objemb{\*\objclass Zeichnung.Bild})" + pict + R"({\*\objdata 0105}}b)")
        << u"ab"_s;
    QTest::newRow("object without result shows nothing")
        << doc(R"(a{\object\objemb{\*\objclass Zeichnung}{\*\objdata 0105}}b)") << u"ab"_s;
}

void TestRtfPictures::fieldsAndObjects()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    const rtf::Letter letter = rtf::read(rtf);
    QCOMPARE(letter.outcome, rtf::Outcome::Ok);
    QCOMPARE(textOf(letter.body.get()), text);
    // None of these rows contains a HYPERLINK, so no text may have become a link, not even where
    // the instruction holds a web address.
    QCOMPARE(linksOf(letter.body.get()), QStringList());
    // Each object character must have a picture behind it and each picture a character, so the
    // expected text also gives the expected count.
    QCOMPARE(picturesOf(letter.body.get()).size(),
             qsizetype(text.count(QChar::ObjectReplacementCharacter)));
}

void TestRtfPictures::links_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("links");

    // Surrounds the field with plain text, so that a link running over either end of the result
    // shows in the list of links.
    const auto link = [](const QByteArray& inst, const QByteArray& result) {
        return doc(R"(vor {\field{\*\fldinst )" + inst + R"(}{\fldrslt )" + result + "}} nach");
    };

    QTest::newRow("quoted address")
        << link(R"(HYPERLINK "http://example.org/a?b=1&c=2")", "hier") << u"vor hier nach"_s
        << QStringList{u"hier -> http://example.org/a?b=1&c=2"_s};
    QTest::newRow("unquoted address")
        << link("HYPERLINK http://example.org/ ", "hier") << u"vor hier nach"_s
        << QStringList{u"hier -> http://example.org/"_s};
    // A target with only a bookmark becomes a fragment address, "#Anfang"; together with an
    // address it is appended after "#".
    QTest::newRow("bookmark only") << link(R"(HYPERLINK \\l "Anfang")", "oben")
                                   << u"vor oben nach"_s << QStringList{u"oben -> #Anfang"_s};
    QTest::newRow("address and bookmark")
        << link(R"(HYPERLINK "http://example.org/" \\l "teil2" \\o "Tipp")", "dort")
        << u"vor dort nach"_s << QStringList{u"dort -> http://example.org/#teil2"_s};
    QTest::newRow("lower-case word, target frame")
        << link(R"(hyperlink "http://example.org/" \\t "_blank")", "da") << u"vor da nach"_s
        << QStringList{u"da -> http://example.org/"_s};
    QTest::newRow("escaped characters in the address")
        << link(R"(HYPERLINK "http://example.org/M\'e4rz/\u8364?/\{x\}")", R"(M\'e4rz)")
        << u"vor März nach"_s << QStringList{u"März -> http://example.org/März/€/{x}"_s};
    QTest::newRow("backslashes in a quoted path")
        << link(R"(HYPERLINK "..\\\\Briefe\\\\Mai.rtf")", "Mai") << u"vor Mai nach"_s
        << QStringList{u"Mai -> ..\\Briefe\\Mai.rtf"_s};
    QTest::newRow("file link kept as href")
        << link(R"(HYPERLINK "file:///etc/passwd")", "Datei") << u"vor Datei nach"_s
        << QStringList{u"Datei -> file:///etc/passwd"_s};
    // The raw string needs a delimiter of its own because the address contains a closing
    // parenthesis followed by a quote, which would end an ordinary one.
    QTest::newRow("javascript link kept as href")
        << link(R"x(HYPERLINK "javascript:alert(1)")x", "Skript") << u"vor Skript nach"_s
        << QStringList{u"Skript -> javascript:alert(1)"_s};
    // The keyword itself is divided between two groups, so it can be recognised only after the
    // text of all groups has been joined. The digits of \datafield must not get into it.
    QTest::newRow("instruction split over groups with formatting")
        << link(
               R"({\rtlch\f0 HYPER}{\b LINK "http://example.org/"}{\*\datafield 00d0c9ea79f9bace118c8200aa004ba90b02})",
               "x")
        << u"vor x nach"_s << QStringList{u"x -> http://example.org/"_s};
    QTest::newRow("instruction not in its own group")
        << doc(R"(vor {\field\fldinst HYPERLINK "http://example.org/"{\fldrslt hier}} nach)")
        << u"vor hier nach"_s << QStringList{u"hier -> http://example.org/"_s};
    QTest::newRow("address from a field in the instruction")
        << link(
               R"(HYPERLINK "{\field{\*\fldinst MERGEFIELD Netz}{\fldrslt http://example.org/m}}")",
               "Netz")
        << u"vor Netz nach"_s << QStringList{u"Netz -> http://example.org/m"_s};
    QTest::newRow("field in the result is linked too")
        << link(R"(HYPERLINK \\l "Ziel")",
                R"({\field{\*\fldinst { PAGEREF "Ziel" }}{\fldrslt 42}})")
        << u"vor 42 nach"_s << QStringList{u"42 -> #Ziel"_s};
    // The inner target holds for its own result only. The first entry has two blanks before the
    // arrow because the linked text is "a " with its blank.
    QTest::newRow("link in the result keeps its own target")
        << link(R"(HYPERLINK "http://a.example/")",
                R"(a {\field{\*\fldinst HYPERLINK "http://b.example/"}{\fldrslt b}})")
        << u"vor a b nach"_s
        << QStringList{u"a  -> http://a.example/"_s, u"b -> http://b.example/"_s};
    // Both paragraphs carry the same target. They are two entries because the text is collected
    // block by block.
    QTest::newRow("paragraph in the result")
        << link(R"(HYPERLINK "http://example.org/")", R"(eins\par zwei)")
        << u"vor eins\nzwei nach"_s
        << QStringList{u"eins -> http://example.org/"_s, u"zwei -> http://example.org/"_s};
    QTest::newRow("picture as the link")
        << link(R"(HYPERLINK "http://example.org/")", R"({\pict\pngblip )" + hex(png()) + "}")
        << u"vor \uFFFC nach"_s << QStringList{u"\uFFFC -> http://example.org/"_s};
    QTest::newRow("link without result")
        << doc(R"(a{\field{\*\fldinst HYPERLINK "http://example.org/"}}b)") << u"ab"_s
        << QStringList();
    QTest::newRow("no address") << link("HYPERLINK", "nichts") << u"vor nichts nach"_s
                                << QStringList();
    QTest::newRow("a word starting with HYPERLINK is another field")
        << link(R"(HYPERLINKS "http://example.org/")", "x") << u"vor x nach"_s << QStringList();
    // None of the groups is closed, yet the text read so far keeps its link.
    QTest::newRow("link in a file cut short")
        << QByteArray(R"({\rtf1 {\field{\*\fldinst HYPERLINK "http://e.org/"}{\fldrslt ab)")
        << u"ab"_s << QStringList{u"ab -> http://e.org/"_s};
}

void TestRtfPictures::links()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, text);
    QFETCH(QStringList, links);
    const rtf::Letter letter = rtf::read(rtf);
    QCOMPARE(textOf(letter.body.get()), text);
    QCOMPARE(linksOf(letter.body.get()), links);
}

void TestRtfPictures::linkKeepsResultFormat_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<int>("property");
    QTest::addColumn<QVariant>("expected"); // invalid: not set

    const auto link = [](const QByteArray& result) {
        // The colour table has an empty first entry, so \cf1 means blue. Each result is a single
        // X, which formatOfX() looks up.
        return QByteArray(
                   R"({\rtf1{\colortbl;\red0\green0\blue255;}{\field{\*\fldinst HYPERLINK "http://e.org/"})"
                   R"({\fldrslt )") +
               result + "}}}";
    };
    // An unset property makes the variant invalid. The two plain rows make sure that being a link
    // adds no look of its own to the text.
    QTest::newRow("plain result: no underline added")
        << link("X") << int(QTextFormat::TextUnderlineStyle) << QVariant();
    QTest::newRow("plain result: no colour added")
        << link("X") << int(QTextFormat::ForegroundBrush) << QVariant();
    QTest::newRow("the result's underline")
        << link(R"({\ul X})") << int(QTextFormat::TextUnderlineStyle)
        << QVariant(int(QTextCharFormat::SingleUnderline));
    QTest::newRow("the result's colour") << link(R"({\cf1 X})") << int(QTextFormat::ForegroundBrush)
                                         << QVariant(QBrush(QColor(0, 0, 255)));
    QTest::newRow("the result's bold")
        << link(R"({\b X})") << int(QTextFormat::FontWeight) << QVariant(int(QFont::Bold));
    // \fs counts half points, so 20 is 10 points.
    QTest::newRow("the result's size")
        << link(R"({\fs20 X})") << int(QTextFormat::FontPointSize) << QVariant(10.0);
}

void TestRtfPictures::linkKeepsResultFormat()
{
    QFETCH(QByteArray, rtf);
    QFETCH(int, property);
    QFETCH(QVariant, expected);
    const rtf::Letter letter = rtf::read(rtf);
    const QTextCharFormat f = formatOfX(letter.body.get());
    QVERIFY(f.isAnchor());
    QCOMPARE(f.anchorHref(), u"http://e.org/"_s);
    QCOMPARE(f.property(property), expected);
}

void TestRtfPictures::letterControlFollowsNoLink()
{
    // Clicking a link in the letter only moves the caret: nothing is handed to the desktop.
    for (const char* scheme : {"http", "https", "file", "javascript", "mailto"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "urlOpened");
    // The handlers are global and name this object. The guard removes them on every way out,
    // including the early return of a failed QVERIFY.
    const auto unset = qScopeGuard([] {
        for (const char* scheme : {"http", "https", "file", "javascript", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    });

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(u"Brief.rtf"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(
        R"({\rtf1 {\field{\*\fldinst HYPERLINK "http://example.invalid/"}{\fldrslt Netzadresse}} und )"
        R"({\field{\*\fldinst HYPERLINK "file:///etc/passwd"}{\fldrslt Datei}}})");
    // Closing writes the buffered text to disk before LoadFile() opens the file by its name.
    file.close();

    letter::RichTextBox box;
    box.resize(400, 200);
    box.setVisible(true); // RichTextBox::show() is its own
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QVERIFY(box.LoadFile(file.fileName()));
    QCOMPARE(linksOf(box.document()).size(), 2);

    for (const QString& word : {u"Netzadresse"_s, u"Datei"_s}) {
        QTextCursor c = box.document()->find(word);
        QVERIFY(!c.isNull());
        // Two characters into the word, the point is surely inside the link and not on its edge,
        // where a click might count as beside it.
        c.setPosition(c.selectionStart() + 2);
        const QPoint at = box.cursorRect(c).center();
        // Clicks with Ctrl are tried as well, since many editors open links that way while a plain
        // click only places the caret.
        for (Qt::KeyboardModifiers m :
             {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
            QTest::mouseClick(box.viewport(), Qt::LeftButton, m, at);
            QTest::mouseDClick(box.viewport(), Qt::LeftButton, m, at);
        }
    }
    // Lets events that the clicks have queued run before the list is checked, so that a delayed
    // opening would be seen too.
    QCoreApplication::processEvents();
    QCOMPARE(m_opened, QList<QUrl>());
}

void TestRtfPictures::corpus_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("count");
    QTest::addColumn<QSizeF>("size"); // of the first picture
    QTest::addColumn<Seen>("seen");

    QTest::newRow("PNG in hex") << u"rtfjs/simplepng_source.rtf"_s << 1 << QSizeF(32, 23)
                                << Seen::Picture;
    QTest::newRow("PNG in bin data")
        << u"rtfjs/simplepngbin.rtf"_s << 1 << QSizeF(32, 23) << Seen::Picture;
    QTest::newRow("JPEG, two inches")
        << u"pandoc/image.rtf"_s << 1 << QSizeF(192, 192) << Seen::Picture;
    QTest::newRow("JPEGs over their WMF fallbacks")
        << u"tika/testRTFRegularImages.rtf"_s << -1 << QSizeF(40, 27) << Seen::Picture;
    // The EMF stands over a WMF fallback and only one of them may show. Seen::Picture means here
    // that real content is drawn, not that pixels are stored.
    QTest::newRow("EMF over WMF: one drawing")
        << u"rtf2latex2e/Word_Graphic.rtf"_s << 1 << QSizeF(250, 149) << Seen::Picture;
}

void TestRtfPictures::corpus()
{
    QFETCH(QString, file);
    QFETCH(int, count); // -1: as many as the file has \shppict groups
    QFETCH(QSizeF, size);
    QFETCH(Seen, seen);
    if (!QFileInfo(QString::fromUtf8(kCorpus)).isDir())
        RBW_SKIP_OUTSIDE_CI(qPrintable(u"No RTF corpus at %1"_s.arg(QString::fromUtf8(kCorpus))));
    QFile f(QString::fromUtf8(kCorpus) + u'/' + file);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
    const QByteArray bytes = f.readAll();
    const rtf::Letter letter = rtf::read(bytes);
    const QList<Shown> shown = picturesOf(letter.body.get());
    // The backslash belongs to the pattern, so \nonshppict is not counted: there the word is
    // preceded by "non".
    if (count < 0)
        count = int(bytes.count("\\shppict"));
    QCOMPARE(shown.size(), qsizetype(count));
    QCOMPARE(shown[0].size, size);
    QCOMPARE(isBox(shown[0].image), seen == Seen::Box);
    // A control word in the text would mean that a picture's group had been read as plain text.
    QVERIFY(!textOf(letter.body.get()).contains(u"pngblip"_s));
}

void TestRtfPictures::metafileDrawn_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<rtf::metafile::Kind>("kind");
    using K = rtf::metafile::Kind;
    // The first three rows describe one drawing with its extent stated in different places, so a
    // single expectation serves for all of them.
    QTest::newRow("WMF, window set by its records") << wmf(WmfFrame::Records) << K::Wmf;
    QTest::newRow("WMF, placeable header only") << wmf(WmfFrame::Placeable) << K::Wmf;
    QTest::newRow("WMF, placeable header and records")
        << wmf(WmfFrame::PlaceableAndRecords) << K::Wmf;
    QTest::newRow("EMF") << emf() << K::Emf;
    QTest::newRow("EMF+ dual: its EMF records") << emf(true) << K::Emf;
    // All coordinates are four times as large, so a reader that ignores the transform would draw
    // the shapes far outside their places.
    QTest::newRow("EMF with a world transform") << emf(false, 4) << K::Emf;
}

void TestRtfPictures::metafileDrawn()
{
    QFETCH(QByteArray, data);
    QFETCH(rtf::metafile::Kind, kind);
    // Starts out false, so the test passes only if draw() reports success itself;
    // brokenMetafileIsBox() starts with true for the same reason.
    bool ok = false;
    const QImage image = drawnMetafile(data, kind, &ok);
    QVERIFY(ok);
    expectDrawing(image);
}

void TestRtfPictures::brokenMetafileIsBox_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<rtf::metafile::Kind>("kind");
    using K = rtf::metafile::Kind;
    QByteArray longRecord = wmf();
    // Offset 18 is the first record's size, low byte first. FF 7F makes it 32767 words instead of
    // 5.
    longRecord[18] = '\xff'; // the first record claims more words than there are
    longRecord[19] = '\x7f';
    QByteArray wrongSignature = emf();
    // Offset 40 is the first byte of the signature that emf() writes after the bounds and the
    // frame.
    wrongSignature[40] = 'X';
    QByteArray hugeCounts = emf();
    // every record's size becomes 0xfffffff0, past the data
    for (qsizetype at = 88; at + 8 <= hugeCounts.size();) {
        // The old size is read before it is overwritten, because the loop needs it to reach the
        // next record. Two of its four bytes suffice: the longest record here has 332 bytes.
        const qsizetype size = quint8(hugeCounts[at + 4]) | quint8(hugeCounts[at + 5]) << 8;
        hugeCounts[at + 4] = '\xf0';
        hugeCounts[at + 5] = hugeCounts[at + 6] = hugeCounts[at + 7] = '\xff';
        at += size;
    }
    QTest::newRow("empty WMF") << QByteArray() << K::Wmf;
    QTest::newRow("empty EMF") << QByteArray() << K::Emf;
    QTest::newRow("WMF header cut short") << wmf().first(10) << K::Wmf;
    QTest::newRow("WMF whose first record is longer than the data") << longRecord << K::Wmf;
    // 60 bytes include the signature at 40 but not the whole header of 88 bytes.
    QTest::newRow("EMF header cut short") << emf().first(60) << K::Emf;
    QTest::newRow("EMF without its signature") << wrongSignature << K::Emf;
    QTest::newRow("EMF records past the data") << hugeCounts << K::Emf;
    // Both formats begin with the value 1, so the first word alone does not tell them apart.
    QTest::newRow("an EMF read as a WMF") << emf() << K::Wmf;
    QTest::newRow("a PNG read as an EMF") << png() << K::Emf;
}

void TestRtfPictures::brokenMetafileIsBox()
{
    QFETCH(QByteArray, data);
    QFETCH(rtf::metafile::Kind, kind);
    bool ok = true;
    const QImage image = drawnMetafile(data, kind, &ok);
    QVERIFY(!ok);
    // Although draw() returned false, it has painted: a failed metafile leaves the box in the
    // target and not an empty area.
    QVERIFY(isBox(image));
}

void TestRtfPictures::metafileInLetter_data()
{
    QTest::addColumn<QByteArray>("rtf");
    // 3000 / 15 = 200 and 1500 / 15 = 100, the size that expectDrawing() requires.
    const QByteArray goal = R"(\picw2540\pich1270\picwgoal3000\pichgoal1500 )"; // 200 × 100 px
    QTest::newRow("wmetafile8") << doc(R"({\pict\wmetafile8)" + goal + hex(wmf()) + "}");
    QTest::newRow("wmetafile8 with placeable header")
        << doc(R"({\pict\wmetafile8)" + goal + hex(wmf(WmfFrame::Placeable)) + "}");
    QTest::newRow("emfblip") << doc(R"({\pict\emfblip)" + goal + hex(emf()) + "}");
    QTest::newRow("emfblip as bin data")
        << doc(R"({\pict\emfblip)" + goal + R"(\bin)" + QByteArray::number(emf().size()) + " " +
               emf() + "}");
    // The fallback is a stub that could only show as a box, so the drawing proves that the EMF was
    // chosen.
    QTest::newRow("EMF shppict over its WMF fallback")
        << doc(R"({\*\shppict{\pict\emfblip)" + goal + hex(emf()) +
               R"(}}{\nonshppict{\pict\wmetafile8)" + goal + "0100090000035f00000000000000}}");
}

void TestRtfPictures::metafileInLetter()
{
    // Painted by the document's layout, where the line puts it.
    QFETCH(QByteArray, rtf);
    const rtf::Letter letter = rtf::read(rtf);
    QCOMPARE(textOf(letter.body.get()), u"\uFFFC"_s);
    // The layout needs the handler to learn the object's size, so it is installed before the
    // document is laid out and painted.
    rtf::installPictureHandlers(*letter.body);
    const QImage page = laidOut(letter.body.get(), QSize(300, 140));
    // The picture stands on the first line, at its left edge; the line is as tall as it.
    expectDrawing(page.copy(0, 0, 200, 100));
}

void TestRtfPictures::drawingAtDeviceResolution()
{
    // Printing lays a clone out for the printer: the picture is as large on paper as on screen,
    // and drawn at the printer's resolution, not scaled up from screen pixels.
    const rtf::Letter letter =
        rtf::read(doc(R"({\pict\emfblip\picwgoal3000\pichgoal1500 )" + hex(emf()) + "}"));
    std::unique_ptr<QTextDocument> clone(letter.body->clone());
    QImage device(1, 1, QImage::Format_RGB32);
    // 288 dpi is three times the screen's 96, and the image wants dots per metre, hence the
    // division by 0.0254. The device is one pixel large because only its resolution matters.
    device.setDotsPerMeterX(qRound(288 / 0.0254));
    device.setDotsPerMeterY(qRound(288 / 0.0254));
    // The resolution is set before the document is laid out, so that sizes given in screen pixels
    // are converted for this device.
    clone->documentLayout()->setPaintDevice(&device);
    rtf::installPictureHandlers(*clone);
    QImage page(900, 400, QImage::Format_RGB32);
    page.setDotsPerMeterX(device.dotsPerMeterX());
    page.setDotsPerMeterY(device.dotsPerMeterY());
    page.fill(Qt::white);
    clone->setDocumentMargin(0);
    clone->setTextWidth(900);
    {
        // The painter's scope ends before the page is examined, so that painting on the image is
        // finished by then.
        QPainter painter(&page);
        clone->drawContents(&painter);
    }
    // Three times the screen's 96 dpi: 600 x 300 device pixels; the line is as sharp as drawn there.
    expectDrawing(
        page.copy(0, 0, 600, 300).scaled(200, 100, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    // The line at y = 90 lies at 270 here and ends at 600. One point beyond that end and one just
    // before it show that the width is 600 and not 200.
    QVERIFY(page.pixel(620, 270) == qRgb(255, 255, 255)); // nothing past its right edge
    QVERIFY(page.pixel(580, 270) != qRgb(255, 255, 255)); // the blue line runs to it
}

int redPixels(const QImage& image)
{
    // Uses the same thresholds as expectDrawing(). Blended edge pixels may fall short of them, so
    // callers compare with a lower bound.
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            red += qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
        }
    return red;
}

void TestRtfPictures::handlerInstalledAfterLayout()
{
    // A document an editor laid out before its handler came had no size for the picture;
    // installing the handler lays it out again.
    const rtf::Letter letter =
        rtf::read(doc(R"({\pict\emfblip\picwgoal3000\pichgoal1500 )" + hex(emf()) + "}"));
    QTextEdit edit;
    edit.resize(400, 300);
    edit.setDocument(letter.body.get());
    edit.setVisible(true);
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    // The handler is not there yet, so nothing of the metafile may appear. This also shows that
    // the later count comes from installing it.
    QCOMPARE(redPixels(edit.viewport()->grab().toImage()), 0);
    rtf::installPictureHandlers(*letter.body);
    rtf::installPictureHandlers(*letter.body); // twice does no harm
    // The rectangle has 100 × 50 = 5000 pixels; 2000 leaves room for edges and for a part scrolled
    // out of view.
    QVERIFY(redPixels(edit.viewport()->grab().toImage()) > 2000);
    // The letter owns the document and the editor only borrows it, so the editor lets go of it
    // before either of them is destroyed.
    edit.setDocument(nullptr);
}

void TestRtfPictures::drawingSurvivesCloneCopyAndHtml()
{
    const rtf::Letter letter = rtf::read(
        doc(R"(vor {\pict\emfblip\picwgoal3000\pichgoal1500 )" + hex(emf()) + R"(} nach)"));
    // Printing paints a clone: it keeps the object's format and the metafile's bytes.
    std::unique_ptr<QTextDocument> clone(letter.body->clone());
    QTextCursor c(clone.get());
    // "vor " takes positions 0 to 3, so the picture is the character from 4 to 5. With the cursor
    // at 5, charFormat() gives the format of the character before it, the picture's.
    c.setPosition(4);
    c.setPosition(5, QTextCursor::KeepAnchor);
    QCOMPARE(c.selectedText(), u"\uFFFC"_s);
    const QTextCharFormat f = c.charFormat();
    QCOMPARE(f.objectType(), rtf::drawing::ObjectType);
    QCOMPARE(f.intProperty(rtf::drawing::Contents), int(rtf::drawing::Kind::Emf));
    // The format holds only the name; the metafile's bytes are a resource of the document and have
    // to arrive in the clone unchanged.
    QCOMPARE(
        clone->resource(QTextDocument::UserResource, QUrl(f.stringProperty(rtf::drawing::Resource)))
            .toByteArray(),
        emf());
    // value() gives an empty entry when there is no picture, so the size check fails in an orderly
    // way where an index would run past the list.
    expectDrawing(picturesOf(clone.get()).value(0).image.scaled(200, 100));

    // The letter's text as HTML and as a copied selection: the text around the picture stays.
    const QString html = letter.body->toHtml();
    QVERIFY(html.contains(u"vor"_s) && html.contains(u"nach"_s));
    QTextCursor all(letter.body.get());
    all.select(QTextCursor::Document);
    const QTextDocumentFragment fragment = all.selection();
    QVERIFY(fragment.toPlainText().startsWith(u"vor "_s));
    // Pasted back into the letter, the picture is drawn from the same bytes.
    all.movePosition(QTextCursor::End);
    // The fragment goes back into the document it came from, so the name in its format finds the
    // resource that is already there.
    all.insertFragment(fragment);
    QCOMPARE(picturesOf(letter.body.get()).size(), 2);
    expectDrawing(picturesOf(letter.body.get()).value(1).image.scaled(200, 100));
}

void TestRtfPictures::drawingInLetterControl()
{
    // The letter area installs the handler on every letter it shows.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(u"Brief.rtf"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(doc(R"({\pict\wmetafile8\picwgoal3000\pichgoal1500 )" + hex(wmf()) + "}"));
    file.close();
    letter::RichTextBox box;
    box.resize(400, 300);
    box.setVisible(true);
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // The second round shows that the handler also works after a letter has replaced another one.
    // The layout is fetched anew each time, because loading may have changed it.
    for (int load = 0; load < 2; ++load) { // and again for the next letter
        QVERIFY(box.LoadFile(file.fileName()));
        // The rectangle is 100 × 50 pixels on a sheet shown at its own size; the area shows the
        // sheet at the zoom that fits its width.
        const auto* layout = qobject_cast<letter::PageLayout*>(box.document()->documentLayout());
        QVERIFY(layout);
        const qreal zoom = layout->zoom();
        // At a zoom of 1.5 the rectangle would be 150 × 75 = 11250 pixels, and the check below
        // asks for more than 9000. The missing fifth allows for blended edges.
        const int rectangle = qRound(100 * zoom) * qRound(50 * zoom);
        const int red = redPixels(box.viewport()->grab().toImage());
        QVERIFY2(red > rectangle * 4 / 5,
                 qPrintable(u"%1 red pixels of %2"_s.arg(red).arg(rectangle)));
    }
}

void TestRtfPictures::claimedSizeCostsNoMemory()
{
    // 200 tiny metafiles and 200 broken pictures, each claiming ten by ten inches.
    QByteArray body;
    // 14400 twips are 960 pixels. Kept as 32-bit pixels, one such picture would take about 3.7 MB
    // and all 400 nearly 1.5 GB.
    for (int i = 0; i < 200; ++i)
        body += R"({\pict\wmetafile8\picw25400\pich25400\picwgoal14400\pichgoal14400 01000900})"
                R"({\pict\pngblip\picwgoal14400\pichgoal14400 89504e47})";
    const rtf::Letter letter = rtf::read(doc(body));
    QTextDocument* d = letter.body.get();
    int drawings = 0;
    qsizetype bytes = 0;
    for (QTextBlock b = d->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            QVERIFY(!f.isImageFormat()); // nothing kept as pixels
            if (f.objectType() != rtf::drawing::ObjectType)
                continue;
            // Counts characters and not fragments, since equal neighbours would be joined in one
            // fragment.
            drawings += it.fragment().length();
            QCOMPARE(f.doubleProperty(rtf::drawing::Width), 960.0);
            const QString name = f.stringProperty(rtf::drawing::Resource);
            // An empty name means that the drawing has no stored bytes, which is how the broken
            // PNGs have to end up for the total below to be right.
            if (!name.isEmpty())
                bytes += d->resource(QTextDocument::UserResource, QUrl(name)).toByteArray().size();
        }
    QCOMPARE(drawings, 400);
    // Four bytes for each of the 200 metafiles. The two kinds alternate, so each metafile is a
    // fragment of its own and is counted once.
    QCOMPARE(bytes, qsizetype(200 * 4)); // what the file holds, and no more
}

void TestRtfPictures::corpusMetafiles_data()
{
    QTest::addColumn<QString>("file");
    // A lower bound, because a file may also contain drawings that turn out to be nearly empty and
    // are not counted.
    QTest::addColumn<int>("drawings"); // at least
    QTest::newRow("EMF diagrams") << u"rtfjs/wmf-and-emf_source.rtf"_s << 2;
    QTest::newRow("Word drawing as EMF") << u"rtf2latex2e/Word_Graphic.rtf"_s << 1;
    QTest::newRow("embedded files' icons as EMF") << u"tika/testRTFEmbeddedFiles.rtf"_s << 5;
    QTest::newRow("WMF shapes") << u"rtfpipe/Issue46.rtf"_s << 1;
    QTest::newRow("WMF charts with turned text") << u"rtfpipe/rtf2xml/old3_from_web.rtf"_s << 2;
    QTest::newRow("WMF equations") << u"rtf2latex2e/science.rtf"_s << 2;
}

void TestRtfPictures::corpusMetafiles()
{
    // Each metafile draws something of its own: neither the box nor nothing.
    QFETCH(QString, file);
    QFETCH(int, drawings);
    if (!QFileInfo(QString::fromUtf8(kCorpus)).isDir())
        RBW_SKIP_OUTSIDE_CI(qPrintable(u"No RTF corpus at %1"_s.arg(QString::fromUtf8(kCorpus))));
    QFile f(QString::fromUtf8(kCorpus) + u'/' + file);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
    const rtf::Letter letter = rtf::read(f.readAll());
    const QList<Shown> shown = picturesOf(letter.body.get());
    int seen = 0;
    for (const Shown& s : shown) {
        // Decoded pictures in the same files are passed over; only drawings say something about
        // the metafile code.
        if (!s.drawing)
            continue;
        QVERIFY2(!isBox(s.image), qPrintable(u"picture %1 is a box"_s.arg(seen)));
        int marked = 0;
        // Drawings are painted on white, so each pixel of another colour was put there by the
        // metafile.
        for (int y = 0; y < s.image.height(); ++y)
            for (int x = 0; x < s.image.width(); ++x)
                marked += s.image.pixel(x, y) != qRgb(255, 255, 255);
        seen += marked > 20; // an empty equation draws nothing, as it should
    }
    QVERIFY2(seen >= drawings, qPrintable(u"%1 drawings with something in them"_s.arg(seen)));
}

// Creates a QApplication and not just a core application, as the tests show widgets and draw text.
QTEST_MAIN(TestRtfPictures)
#include "tst_rtfpictures.moc"
