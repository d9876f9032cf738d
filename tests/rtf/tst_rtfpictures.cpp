// Pictures, objects and fields in the RTF reader: what a letter shows of them, at what size, and
// that nothing in them is ever followed, opened or evaluated.
#include "richtextbox.h"
#include "documenttext.h"
#include "rtfreader.h"
#include "pictureobjects.h"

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
#include <QTextFragment>
#include <QTextImageFormat>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// What a picture in a document is: its displayed size, and the image behind it. A picture kept as a
// drawing is painted by the document's handler into an image of its size (no larger than
// kDrawnSide, keeping its proportions).
struct Shown {
    QSizeF size;
    QImage image;
    bool drawing = false;
};

constexpr int kDrawnSide = 400;

QImage drawn(QTextDocument *doc, const QTextCharFormat &format, QSizeF size)
{
    rtf::installPictureHandlers(*doc);
    const double scale = std::min(1.0, kDrawnSide / std::max(size.width(), size.height()));
    const QSize pixels = (size * scale).toSize().expandedTo(QSize(1, 1));
    QImage image(pixels, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    doc->documentLayout()->handlerForObject(format.objectType())->drawObject(&painter, QRectF(QPointF(), pixels), doc,
                                                                            0, format);
    return image;
}

QList<Shown> picturesOf(QTextDocument *doc)
{
    QList<Shown> pictures;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (f.objectType() == rtf::drawing::ObjectType) {
                const QSizeF size(f.doubleProperty(rtf::drawing::Width), f.doubleProperty(rtf::drawing::Height));
                for (int i = 0; i < it.fragment().length(); ++i)
                    pictures.append({size, drawn(doc, f, size), true});
                continue;
            }
            if (!f.isImageFormat())
                continue;
            const QTextImageFormat image = f.toImageFormat();
            for (int i = 0; i < it.fragment().length(); ++i)
                pictures.append({QSizeF(image.width(), image.height()),
                                 doc->resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>()});
        }
    }
    return pictures;
}

// Every stretch of linked text as "text -> href", in document order.
QStringList linksOf(const QTextDocument *doc)
{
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
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::green);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(w - 1, h - 1, qRgb(0, 0, 255));
    return image;
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray png(const QImage &image = sample()) { return encoded(image, "png"); }
QByteArray jpeg(const QImage &image) { return encoded(image, "jpeg"); }
// A DIB is a BMP file without its 14-byte file header.
QByteArray dib(const QImage &image = sample()) { return encoded(image, "bmp").mid(14); }

// Hex as writers put it: lines of 128 digits.
QByteArray hex(const QByteArray &bytes)
{
    const QByteArray digits = bytes.toHex();
    QByteArray lines;
    for (qsizetype i = 0; i < digits.size(); i += 128)
        lines += digits.mid(i, 128) + "\r\n";
    return lines;
}

void putBigEndian32(QByteArray &b, qsizetype at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char(v >> (24 - 8 * i));
}

// A PNG whose header claims `w` × `h` pixels; the rest is that of a small one.
QByteArray forgedPng(quint32 w, quint32 h)
{
    QByteArray b = png();
    putBigEndian32(b, 16, w);
    putBigEndian32(b, 20, h);
    return b;
}

QByteArray forgedJpeg(quint16 w, quint16 h)
{
    QByteArray b = jpeg(sample(16, 16));
    const qsizetype sof = b.indexOf("\xff\xc0");
    Q_ASSERT(sof > 0);
    b[sof + 5] = char(h >> 8);
    b[sof + 6] = char(h & 0xff);
    b[sof + 7] = char(w >> 8);
    b[sof + 8] = char(w & 0xff);
    return b;
}

QByteArray forgedDib(qint32 w, qint32 h)
{
    QByteArray b = dib();
    for (int i = 0; i < 4; ++i) {
        b[4 + i] = char(quint32(w) >> (8 * i));
        b[8 + i] = char(quint32(h) >> (8 * i));
    }
    return b;
}

QByteArray doc(const QByteArray &body) { return R"({\rtf1\ansi )" + body + "}"; }

enum class Seen { Picture, Box, Either };

bool isBox(const QImage &image)
{
    // One light grey inside, one darker grey round it.
    const int w = image.width(), h = image.height();
    if (w < 3 || h < 3)
        return false;
    const QRgb inside = image.pixel(w / 2, h / 2);
    const QRgb border = image.pixel(0, 0);
    const auto grey = [](QRgb c) { return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c); };
    return grey(inside) && grey(border) && qGray(inside) > 200 && qGray(inside) < 255 && qGray(border) < qGray(inside)
           && image.pixel(1, 1) == inside && image.pixel(w - 2, h - 2) == inside && image.pixel(w - 1, h - 1) == border
           && image.pixel(w / 2, 0) == border && image.pixel(0, h / 2) == border;
}

constexpr char kCorpus[] = RBW_RTF_CORPUS;

} // namespace

Q_DECLARE_METATYPE(Seen)

class TestRtfPictures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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

public Q_SLOTS:
    void urlOpened(const QUrl &url) { m_opened << url; }

private:
    QList<QUrl> m_opened;
};

void TestRtfPictures::pictures_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QSizeF>("size"); // as shown, in pixels
    QTest::addColumn<Seen>("seen");

    const QByteArray goal = R"(\picw4\pich3\picwgoal600\pichgoal450 )"; // 40 × 30 px
    QTest::newRow("PNG at its goal size") << doc(R"(a{\pict\pngblip)" + goal + hex(png()) + "}b")
                                          << QSizeF(40, 30) << Seen::Picture;
    QTest::newRow("PNG without a goal: its pixels") << doc(R"({\pict\pngblip\picw4\pich3 )" + hex(png()) + "}")
                                                    << QSizeF(4, 3) << Seen::Picture;
    QTest::newRow("PNG without size words: as decoded") << doc(R"({\pict\pngblip )" + hex(png()) + "}")
                                                        << QSizeF(4, 3) << Seen::Picture;
    QTest::newRow("picscale applied to the goal")
        << doc(R"({\pict\pngblip\picscalex50\picscaley200)" + goal + hex(png()) + "}") << QSizeF(20, 60)
        << Seen::Picture;
    QTest::newRow("crop words ignored")
        << doc(R"({\pict\pngblip\piccropl100\piccropr100\piccropt50\piccropb50)" + goal + hex(png()) + "}")
        << QSizeF(40, 30) << Seen::Picture;
    QTest::newRow("JPEG") << doc(R"({\pict\jpegblip\picw16\pich16\picwgoal1200\pichgoal1200 )"
                                 + hex(jpeg(sample(16, 16))) + "}")
                          << QSizeF(80, 80) << Seen::Picture;
    QTest::newRow("DIB") << doc(R"({\pict\dibitmap0)" + goal + hex(dib()) + "}") << QSizeF(40, 30) << Seen::Picture;
    QTest::newRow("device-dependent bitmap, 1 bit")
        << doc(R"({\pict\wbitmap0\picw4\pich3\wbmbitspixel1\wbmplanes1\wbmwidthbytes2 0f00 f000 0f00})")
        << QSizeF(4, 3) << Seen::Picture;
    QTest::newRow("PNG as bin data") << doc(R"({\pict\pngblip)" + goal + R"(\bin)" + QByteArray::number(png().size())
                                            + " " + png() + "}")
                                     << QSizeF(40, 30) << Seen::Picture;
    QTest::newRow("bin data in a group of its own") << doc(R"({\pict\pngblip)" + goal + R"({\bin)"
                                                           + QByteArray::number(png().size()) + " " + png() + "}}")
                                                    << QSizeF(40, 30) << Seen::Picture;
    QByteArray spaced = hex(png());
    spaced.replace("0", "0 \t");
    QTest::newRow("blanks between hex digits") << doc(R"({\pict\pngblip)" + goal + spaced + "}") << QSizeF(40, 30)
                                               << Seen::Picture;
    QTest::newRow("odd trailing hex digit dropped") << doc(R"({\pict\pngblip)" + goal + hex(png()) + "f}")
                                                    << QSizeF(40, 30) << Seen::Picture;
    QTest::newRow("starred groups in the picture are no data")
        << doc(R"({\pict{\*\picprop{\sp{\sn x}{\sv 123}}}\pngblip)" + goal + R"({\*\blipuid 0123456789abcdef})"
               + hex(png()) + "}")
        << QSizeF(40, 30) << Seen::Picture;

    // Metafiles: a box of the picture's size
    QTest::newRow("WMF: box of its goal size") << doc(R"({\pict\wmetafile8\picw2540\pich1270\picwgoal1440\pichgoal720 )"
                                                      "0100090000035f00000000000000})")
                                               << QSizeF(96, 48) << Seen::Box;
    QTest::newRow("EMF without a goal: hundredths of a millimetre")
        << doc(R"({\pict\emfblip\picw2540\pich1270 0100000084000000})") << QSizeF(96, 48) << Seen::Box;
    QTest::newRow("Mac PICT") << doc(R"({\pict\macpict\picwgoal720\pichgoal720 0000})") << QSizeF(48, 48)
                              << Seen::Box;
    QTest::newRow("EMF scaled") << doc(R"({\pict\emfblip\picscalex50\picscaley50\picwgoal2880\pichgoal1440 01})")
                                << QSizeF(96, 48) << Seen::Box;

    // What is not decoded
    QTest::newRow("PNG claiming 100000 x 100000") << doc(R"({\pict\pngblip)" + goal + hex(forgedPng(100000, 100000)) + "}")
                                                  << QSizeF(40, 30) << Seen::Box;
    QTest::newRow("PNG claiming 4 x 4000000000")
        << doc(R"({\pict\pngblip)" + goal + hex(forgedPng(4, 4000000000u)) + "}") << QSizeF(40, 30) << Seen::Box;
    QTest::newRow("PNG claiming 9000 x 9000, over the pixel limit")
        << doc(R"({\pict\pngblip)" + goal + hex(forgedPng(9000, 9000)) + "}") << QSizeF(40, 30) << Seen::Box;
    QTest::newRow("JPEG claiming 60000 x 60000")
        << doc(R"({\pict\jpegblip)" + goal + hex(forgedJpeg(60000, 60000)) + "}") << QSizeF(40, 30) << Seen::Box;
    QTest::newRow("DIB claiming 100000 x -100000")
        << doc(R"({\pict\dibitmap0)" + goal + hex(forgedDib(100000, -100000)) + "}") << QSizeF(40, 30) << Seen::Box;
    QTest::newRow("device-dependent bitmap longer than its data")
        << doc(R"({\pict\wbitmap0\picw4000\pich3000\wbmbitspixel24\wbmwidthbytes12000 ffffff})")
        << QSizeF(4000, 3000) << Seen::Box;
    QTest::newRow("huge goal: shown no larger than 10000 px")
        << doc(R"({\pict\emfblip\picwgoal2000000000\pichgoal1000000000 01})") << QSizeF(10000, 5000) << Seen::Box;
    QTest::newRow("truncated PNG data") << doc(R"({\pict\pngblip)" + goal + hex(png().first(png().size() / 2)) + "}")
                                        << QSizeF(40, 30) << Seen::Either;
    QTest::newRow("PNG header only") << doc(R"({\pict\pngblip)" + goal + hex(png().first(24)) + "}") << QSizeF(40, 30)
                                     << Seen::Box;
    QTest::newRow("JPEG bytes under a PNG word") << doc(R"({\pict\pngblip)" + goal
                                                        + hex(jpeg(sample(16, 16))) + "}")
                                                 << QSizeF(40, 30) << Seen::Box;
    QTest::newRow("no format word") << doc(R"({\pict)" + goal + hex(png()) + "}") << QSizeF(40, 30) << Seen::Box;
    QTest::newRow("no data") << doc(R"({\pict\pngblip)" + goal + "}") << QSizeF(40, 30) << Seen::Box;
}

void TestRtfPictures::pictures()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QSizeF, size);
    QFETCH(Seen, seen);
    const rtf::Letter letter = rtf::read(rtf);
    QCOMPARE(letter.outcome, rtf::Outcome::Ok);
    const QList<Shown> shown = picturesOf(letter.body.get());
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].size, size);
    const QImage &image = shown[0].image;
    QVERIFY(!image.isNull());
    QVERIFY(image.width() <= 10'000 && image.height() <= 10'000);
    // Only decoded pictures are kept as pixels.
    if (seen != Seen::Either)
        QCOMPARE(shown[0].drawing, seen == Seen::Box);
    if (seen == Seen::Box)
        QVERIFY(isBox(image));
    if (seen != Seen::Picture)
        return;
    QVERIFY(!isBox(image));
    const QByteArray tag = QTest::currentDataTag();
    if (tag == "JPEG") {
        QCOMPARE(image.size(), QSize(16, 16));
    } else if (tag == "device-dependent bitmap, 1 bit") {
        QCOMPARE(image.size(), QSize(4, 3));
        QCOMPARE(image.pixel(0, 0), qRgb(0, 0, 0)); // 0x0f: four black pixels, then white
        QCOMPARE(image.pixel(0, 1), qRgb(255, 255, 255));
    } else {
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

    const QByteArray red = hex(png());
    QImage blueImage = sample();
    blueImage.setPixel(0, 0, qRgb(0, 0, 255));
    const QByteArray blue = hex(png(blueImage));
    const QByteArray emf = R"({\pict\emfblip\picw2540\pich2540\picwgoal1440\pichgoal1440 0100})";
    const QByteArray wmf = R"({\pict\wmetafile8\picw2540\pich2540\picwgoal1440\pichgoal1440 0100})";
    const auto shp = [](const QByteArray &pict) { return R"({\*\shppict)" + pict + "}"; };
    const auto non = [](const QByteArray &pict) { return R"({\nonshppict)" + pict + "}"; };
    const auto pngPict = [](const QByteArray &data) { return R"({\pict\pngblip\picw4\pich3 )" + data + "}"; };

    QTest::newRow("shppict shown, nonshppict skipped")
        << doc("a" + shp(pngPict(red)) + non(pngPict(blue)) + "b") << QSizeF(4, 3) << Seen::Picture << qRgb(255, 0, 0);
    QTest::newRow("nonshppict alone is shown") << doc("a" + non(pngPict(blue)) + "b") << QSizeF(4, 3) << Seen::Picture
                                               << qRgb(0, 0, 255);
    QTest::newRow("shppict metafile gives way to a bitmap")
        << doc("a" + shp(emf) + non(pngPict(blue)) + "b") << QSizeF(4, 3) << Seen::Picture << qRgb(0, 0, 255);
    QTest::newRow("two metafiles make one box") << doc("a" + shp(emf) + non(wmf) + "b") << QSizeF(96, 96) << Seen::Box
                                                << QRgb(0);
}

void TestRtfPictures::shapeOverFallback()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QSizeF, size);
    QFETCH(Seen, seen);
    QFETCH(QRgb, topLeft);
    const rtf::Letter letter = rtf::read(rtf);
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
    const QByteArray full = doc(R"(a{\pict\pngblip\picwgoal600\pichgoal450 )" + png().toHex() + "}");
    const rtf::Letter letter = rtf::read(full.first(full.size() / 2));
    QCOMPARE(letter.outcome, rtf::Outcome::Damaged);
    QCOMPARE(textOf(letter.body.get()), u"a\uFFFC"_s);
    const QList<Shown> shown = picturesOf(letter.body.get());
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].size, QSizeF(40, 30));
}

void TestRtfPictures::pictureInHeader()
{
    const rtf::Letter letter =
        rtf::read(doc(R"({\header\pard Logo {\pict\pngblip\picw4\pich3 )" + hex(png()) + R"(}\par}Brief)"));
    QCOMPARE(textOf(letter.body.get()), u"Brief"_s);
    QVERIFY(picturesOf(letter.body.get()).isEmpty());
    QVERIFY(letter.header);
    QCOMPARE(textOf(letter.header.get()), u"Logo \uFFFC\n"_s);
    const QList<Shown> shown = picturesOf(letter.header.get());
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].image.pixel(0, 0), qRgb(255, 0, 0)); // the header document holds the image
}

void TestRtfPictures::pictureIsOneCharacter()
{
    // Placeholders are found by position: a picture counts as one character.
    const rtf::Letter letter = rtf::read(doc(R"(Sehr {\pict\pngblip )" + hex(png()) + R"(}\'abName\'bb)"));
    QCOMPARE(letter.body->find(u"«Name»"_s).selectionStart(), 6);
}

void TestRtfPictures::pictureSurvivesCopy()
{
    // Printing lays out a copy of the letter; the copy must still have the picture.
    const rtf::Letter letter = rtf::read(doc(R"({\pict\pngblip\picwgoal600\pichgoal450 )" + hex(png()) + "}"));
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
    const auto field = [](const QByteArray &inst, const QByteArray &result) {
        return R"({\field{\*\fldinst )" + inst + R"(}{\fldrslt )" + result + "}}";
    };

    // Fields by their stored result
    QTest::newRow("PAGE") << doc("Seite " + field("PAGE", "3")) << u"Seite 3"_s;
    QTest::newRow("DATE") << doc(field(R"(DATE \\@ "dd.MM.yyyy")", "01.02.2003")) << u"01.02.2003"_s;
    QTest::newRow("MERGEFIELD") << doc(field("MERGEFIELD Name", R"(\'abName\'bb)")) << u"«Name»"_s;
    QTest::newRow("SYMBOL") << doc(field(R"(SYMBOL 183 \\f "Symbol" \\s 10)", R"({\f3\'b7})")) << u"·"_s;
    QTest::newRow("INCLUDETEXT with a local path")
        << doc(field(R"(INCLUDETEXT "/etc/passwd")", "gespeichert")) << u"gespeichert"_s;
    QTest::newRow("INCLUDETEXT with a web address")
        << doc(field(R"(INCLUDETEXT "http://example.invalid/x.txt")", "gespeichert")) << u"gespeichert"_s;
    QTest::newRow("INCLUDEPICTURE with a local path")
        << doc(field(R"(INCLUDEPICTURE "C:\\\\Bilder\\\\logo.png" \\* MERGEFORMAT)", pict)) << u"\uFFFC"_s;
    QTest::newRow("INCLUDEPICTURE with a web address")
        << doc(field(R"(INCLUDEPICTURE "http://example.invalid/logo.png" \\* MERGEFORMATINET \\d)", pict))
        << u"\uFFFC"_s;
    QTest::newRow("INCLUDEPICTURE without result") << doc("a" + QByteArray(R"({\field{\*\fldinst INCLUDEPICTURE "/etc/x.png"}})") + "b")
                                                   << u"ab"_s;
    QTest::newRow("field without result shows nothing") << doc(R"(a{\field{\*\fldinst PAGE}}b)") << u"ab"_s;
    QTest::newRow("fldlock and flddirty ignored")
        << doc(R"({\field\fldlock\flddirty{\*\fldinst PAGE}{\fldrslt 7}})") << u"7"_s;
    QTest::newRow("result keeps its paragraphs") << doc(field("INCLUDETEXT x", R"(eins\par zwei)")) << u"eins\nzwei"_s;
    QTest::newRow("instruction not in its own group")
        << doc(R"(a{\field\fldinst PAGE {\fldrslt 9}}b)") << u"a9b"_s;

    // The instruction never shows
    QTest::newRow("instruction with breaks and symbols")
        << doc(field(R"(IF 1 = 1 "ja\par\tab\line\~\emdash" "nein")", "ja")) << u"ja"_s;
    QTest::newRow("objects, shapes and unicode versions in an instruction")
        << doc(field(R"(IF {\object{\result eins}} {\shp{\shptxt zwei}} {\upr{drei}{\*\ud{vier}}} {\pict\pngblip 00})",
                     "ok"))
        << u"ok"_s;
    QTest::newRow("field in the instruction") << doc(field(R"(IF {\field{\*\fldinst MERGEFIELD a}{\fldrslt innen}} = 1)",
                                                           R"(au\'dfen)"))
                                              << u"außen"_s;
    QTest::newRow("instruction in a header") << doc(R"({\header Seite )" + field("PAGE", "1") + "}x") << u"x"_s;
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
        << doc(R"({\object\objemb{\*\objclass Zeichnung.Bild}{\*\objdata 0105}{\result )" + pict + "}}") << u"\uFFFC"_s;
    QTest::newRow("picture of the object outside its result")
        << doc(R"(a{\object\objemb{\*\objclass Zeichnung.Bild})" + pict + R"({\*\objdata 0105}}b)") << u"ab"_s;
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
    QCOMPARE(linksOf(letter.body.get()), QStringList());
    QCOMPARE(picturesOf(letter.body.get()).size(), qsizetype(text.count(QChar::ObjectReplacementCharacter)));
}

void TestRtfPictures::links_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("links");

    const auto link = [](const QByteArray &inst, const QByteArray &result) {
        return doc(R"(vor {\field{\*\fldinst )" + inst + R"(}{\fldrslt )" + result + "}} nach");
    };

    QTest::newRow("quoted address") << link(R"(HYPERLINK "http://example.org/a?b=1&c=2")", "hier")
                                    << u"vor hier nach"_s << QStringList{u"hier -> http://example.org/a?b=1&c=2"_s};
    QTest::newRow("unquoted address") << link("HYPERLINK http://example.org/ ", "hier") << u"vor hier nach"_s
                                      << QStringList{u"hier -> http://example.org/"_s};
    QTest::newRow("bookmark only") << link(R"(HYPERLINK \\l "Anfang")", "oben") << u"vor oben nach"_s
                                   << QStringList{u"oben -> #Anfang"_s};
    QTest::newRow("address and bookmark") << link(R"(HYPERLINK "http://example.org/" \\l "teil2" \\o "Tipp")", "dort")
                                          << u"vor dort nach"_s << QStringList{u"dort -> http://example.org/#teil2"_s};
    QTest::newRow("lower-case word, target frame")
        << link(R"(hyperlink "http://example.org/" \\t "_blank")", "da") << u"vor da nach"_s
        << QStringList{u"da -> http://example.org/"_s};
    QTest::newRow("escaped characters in the address")
        << link(R"(HYPERLINK "http://example.org/M\'e4rz/\u8364?/\{x\}")", R"(M\'e4rz)") << u"vor März nach"_s
        << QStringList{u"März -> http://example.org/März/€/{x}"_s};
    QTest::newRow("backslashes in a quoted path")
        << link(R"(HYPERLINK "..\\\\Briefe\\\\Mai.rtf")", "Mai") << u"vor Mai nach"_s
        << QStringList{u"Mai -> ..\\Briefe\\Mai.rtf"_s};
    QTest::newRow("file link kept as href") << link(R"(HYPERLINK "file:///etc/passwd")", "Datei")
                                            << u"vor Datei nach"_s << QStringList{u"Datei -> file:///etc/passwd"_s};
    QTest::newRow("javascript link kept as href") << link(R"x(HYPERLINK "javascript:alert(1)")x", "Skript")
                                                  << u"vor Skript nach"_s
                                                  << QStringList{u"Skript -> javascript:alert(1)"_s};
    QTest::newRow("instruction split over groups with formatting")
        << link(R"({\rtlch\f0 HYPER}{\b LINK "http://example.org/"}{\*\datafield 00d0c9ea79f9bace118c8200aa004ba90b02})",
                "x")
        << u"vor x nach"_s << QStringList{u"x -> http://example.org/"_s};
    QTest::newRow("instruction not in its own group")
        << doc(R"(vor {\field\fldinst HYPERLINK "http://example.org/"{\fldrslt hier}} nach)") << u"vor hier nach"_s
        << QStringList{u"hier -> http://example.org/"_s};
    QTest::newRow("address from a field in the instruction")
        << link(R"(HYPERLINK "{\field{\*\fldinst MERGEFIELD Netz}{\fldrslt http://example.org/m}}")", "Netz")
        << u"vor Netz nach"_s << QStringList{u"Netz -> http://example.org/m"_s};
    QTest::newRow("field in the result is linked too")
        << link(R"(HYPERLINK \\l "Ziel")", R"({\field{\*\fldinst { PAGEREF "Ziel" }}{\fldrslt 42}})")
        << u"vor 42 nach"_s << QStringList{u"42 -> #Ziel"_s};
    QTest::newRow("link in the result keeps its own target")
        << link(R"(HYPERLINK "http://a.example/")", R"(a {\field{\*\fldinst HYPERLINK "http://b.example/"}{\fldrslt b}})")
        << u"vor a b nach"_s << QStringList{u"a  -> http://a.example/"_s, u"b -> http://b.example/"_s};
    QTest::newRow("paragraph in the result") << link(R"(HYPERLINK "http://example.org/")", R"(eins\par zwei)")
                                             << u"vor eins\nzwei nach"_s
                                             << QStringList{u"eins -> http://example.org/"_s,
                                                            u"zwei -> http://example.org/"_s};
    QTest::newRow("picture as the link") << link(R"(HYPERLINK "http://example.org/")",
                                                 R"({\pict\pngblip )" + hex(png()) + "}")
                                         << u"vor \uFFFC nach"_s << QStringList{u"\uFFFC -> http://example.org/"_s};
    QTest::newRow("link without result") << doc(R"(a{\field{\*\fldinst HYPERLINK "http://example.org/"}}b)")
                                         << u"ab"_s << QStringList();
    QTest::newRow("no address") << link("HYPERLINK", "nichts") << u"vor nichts nach"_s << QStringList();
    QTest::newRow("a word starting with HYPERLINK is another field")
        << link(R"(HYPERLINKS "http://example.org/")", "x") << u"vor x nach"_s << QStringList();
    QTest::newRow("link in a file cut short") << QByteArray(R"({\rtf1 {\field{\*\fldinst HYPERLINK "http://e.org/"}{\fldrslt ab)")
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

    const auto link = [](const QByteArray &result) {
        return QByteArray(R"({\rtf1{\colortbl;\red0\green0\blue255;}{\field{\*\fldinst HYPERLINK "http://e.org/"})"
                          R"({\fldrslt )")
               + result + "}}}";
    };
    QTest::newRow("plain result: no underline added") << link("X") << int(QTextFormat::TextUnderlineStyle)
                                                      << QVariant();
    QTest::newRow("plain result: no colour added") << link("X") << int(QTextFormat::ForegroundBrush) << QVariant();
    QTest::newRow("the result's underline") << link(R"({\ul X})") << int(QTextFormat::TextUnderlineStyle)
                                            << QVariant(int(QTextCharFormat::SingleUnderline));
    QTest::newRow("the result's colour") << link(R"({\cf1 X})") << int(QTextFormat::ForegroundBrush)
                                         << QVariant(QBrush(QColor(0, 0, 255)));
    QTest::newRow("the result's bold") << link(R"({\b X})") << int(QTextFormat::FontWeight)
                                       << QVariant(int(QFont::Bold));
    QTest::newRow("the result's size") << link(R"({\fs20 X})") << int(QTextFormat::FontPointSize) << QVariant(10.0);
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
    for (const char *scheme : {"http", "https", "file", "javascript", "mailto"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "urlOpened");
    const auto unset = qScopeGuard([] {
        for (const char *scheme : {"http", "https", "file", "javascript", "mailto"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    });

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath(u"Brief.rtf"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({\rtf1 {\field{\*\fldinst HYPERLINK "http://example.invalid/"}{\fldrslt Netzadresse}} und )"
               R"({\field{\*\fldinst HYPERLINK "file:///etc/passwd"}{\fldrslt Datei}}})");
    file.close();

    letter::RichTextBox box;
    box.resize(400, 200);
    box.setVisible(true); // RichTextBox::show() is its own
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QVERIFY(box.LoadFile(file.fileName()));
    QCOMPARE(linksOf(box.document()).size(), 2);

    for (const QString &word : {u"Netzadresse"_s, u"Datei"_s}) {
        QTextCursor c = box.document()->find(word);
        QVERIFY(!c.isNull());
        c.setPosition(c.selectionStart() + 2);
        const QPoint at = box.cursorRect(c).center();
        for (Qt::KeyboardModifiers m : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
            QTest::mouseClick(box.viewport(), Qt::LeftButton, m, at);
            QTest::mouseDClick(box.viewport(), Qt::LeftButton, m, at);
        }
    }
    QCoreApplication::processEvents();
    QCOMPARE(m_opened, QList<QUrl>());
}

void TestRtfPictures::corpus_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("count");
    QTest::addColumn<QSizeF>("size"); // of the first picture
    QTest::addColumn<Seen>("seen");

    QTest::newRow("PNG in hex") << u"rtfjs/simplepng_source.rtf"_s << 1 << QSizeF(32, 23) << Seen::Picture;
    QTest::newRow("PNG in bin data") << u"rtfjs/simplepngbin.rtf"_s << 1 << QSizeF(32, 23) << Seen::Picture;
    QTest::newRow("JPEG, two inches") << u"pandoc/image.rtf"_s << 1 << QSizeF(192, 192) << Seen::Picture;
    QTest::newRow("JPEGs over their WMF fallbacks") << u"tika/testRTFRegularImages.rtf"_s << -1 << QSizeF(40, 27)
                                                    << Seen::Picture;
    QTest::newRow("EMF over WMF: one drawing") << u"rtf2latex2e/Word_Graphic.rtf"_s << 1 << QSizeF(250, 149)
                                               << Seen::Picture;
}

void TestRtfPictures::corpus()
{
    QFETCH(QString, file);
    QFETCH(int, count); // -1: as many as the file has \shppict groups
    QFETCH(QSizeF, size);
    QFETCH(Seen, seen);
    if (!QFileInfo(QString::fromUtf8(kCorpus)).isDir())
        QSKIP(qPrintable(u"No RTF corpus at %1"_s.arg(QString::fromUtf8(kCorpus))));
    QFile f(QString::fromUtf8(kCorpus) + u'/' + file);
    QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
    const QByteArray bytes = f.readAll();
    const rtf::Letter letter = rtf::read(bytes);
    const QList<Shown> shown = picturesOf(letter.body.get());
    if (count < 0)
        count = int(bytes.count("\\shppict"));
    QCOMPARE(shown.size(), qsizetype(count));
    QCOMPARE(shown[0].size, size);
    QCOMPARE(isBox(shown[0].image), seen == Seen::Box);
    QVERIFY(!textOf(letter.body.get()).contains(u"pngblip"_s));
}

QTEST_MAIN(TestRtfPictures)
#include "tst_rtfpictures.moc"
