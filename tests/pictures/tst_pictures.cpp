/*
 * Checks two icon files and an animated GIF in two ways: their raw structure through readIco and
 * readGif, and their decoded images through Qt's own readers. The byte tests pin exact header
 * values, sizes and delays; the Qt tests confirm that the same files load with the expected
 * dimensions and transparency. The icon tests run once per row of a shared table, and the GIF
 * frame test once per frame. Every test loads its files afresh, so none depends on another having
 * run.
 */
#include "picturefacts.h"

#include <QFile>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QSize>
#include <QtTest>

using namespace PictureFacts;

namespace {

QString picturePath(const QString& name)
{
    // RBW_PICTURES_DIR has to be defined as a string literal, because it is joined to the slash at
    // compile time.
    return QStringLiteral(RBW_PICTURES_DIR "/") + name;
}

QByteArray pictureBytes(const QString& name)
{
    QFile file(picturePath(name));
    // An unreadable file becomes an empty array, which readIco and readGif then report as shorter
    // than the header.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The pointer over the publisher link is made from hand.ico with this pixel as hot spot;
// resources/make-pictures.py draws the fingertip there.
constexpr int kHandHotSpotX = 7;
constexpr int kHandHotSpotY = 0;

constexpr int kLogoWidth = 88;
constexpr int kLogoHeight = 31;
constexpr int kLogoFrames = 3;
constexpr int kLogoDelay = 150; // hundredths of a second
constexpr int kLogoTransparentIndex = 255;

} // namespace

using SizeList = QList<QSize>;

// Qt Test runs the private slots; one ending in _data supplies the rows for the test of the same
// name and is not a test itself.
class TestPictures : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void icoBytes_data();
    void icoBytes();
    void icoReadByQt_data();
    void icoReadByQt();
    void handHotSpotIsTheFingertip();

    void gifHeader();
    void gifFrames_data();
    void gifFrames();
    void gifReadByQt();

private:
    // Kept out of the slots, otherwise Qt Test would run it as a test of its own.
    void iconRows();
};

void TestPictures::iconRows()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<SizeList>("sizes");
    // The order of the sizes matters: both icon tests compare them one by one with the images in
    // file order.
    QTest::newRow("window icon") << QStringLiteral("icon.ico")
                                 << SizeList{QSize(32, 32), QSize(16, 16)};
    QTest::newRow("link hand") << QStringLiteral("hand.ico") << SizeList{QSize(32, 32)};
}

void TestPictures::icoBytes_data()
{
    iconRows();
}

void TestPictures::icoBytes()
{
    QFETCH(QString, file);
    QFETCH(SizeList, sizes);

    const QByteArray bytes = pictureBytes(file);
    QVERIFY2(!bytes.isEmpty(), qPrintable(picturePath(file)));
    const IcoFacts facts = readIco(bytes);
    // With no error there is one entry per counted image, so once the count matches, at(i) below
    // stays in range.
    QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
    QCOMPARE(facts.reserved, 0);
    QCOMPARE(facts.type, 1); // an icon, not a cursor: the hot spot comes from the program
    QCOMPARE(facts.count, sizes.size());

    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const IcoEntry& e = facts.entries.at(i);
        const QSize size = sizes.at(i);
        QCOMPARE(QSize(e.width, e.height), size);
        QCOMPARE(e.colourCount, 16);
        QCOMPARE(e.planes, 1);
        QCOMPARE(e.bitCount, 4);
        // Old-style bitmap data, which every icon reader understands, not PNG.
        QVERIFY(!e.isPng);
        QCOMPARE(e.dibHeaderSize, 40u);
        QCOMPARE(e.dibWidth, size.width());
        QCOMPARE(e.dibHeight, 2 * size.height());
        QCOMPARE(e.dibBitCount, 4);
        QCOMPARE(e.dibCompression, 0u);
        // Header, 16 palette entries, 4-bit colour rows and 1-bit mask rows, each padded to 32 bits.
        const int colourStride = (size.width() * 4 + 31) / 32 * 4;
        // Rounds up to whole 32-bit words: 16 pixels need 16 bits of mask but take 4 bytes.
        const int maskStride = (size.width() + 31) / 32 * 4;
        // For 32x32 the strides are 16 and 4, giving 40 + 64 + 20 * 32 = 744 bytes; for 16x16 they
        // are 8 and 4, giving 296.
        QCOMPARE(e.bytesInRes, quint32(40 + 16 * 4 + (colourStride + maskStride) * size.height()));
    }
}

void TestPictures::icoReadByQt_data()
{
    iconRows();
}

void TestPictures::icoReadByQt()
{
    QFETCH(QString, file);
    QFETCH(SizeList, sizes);

    QImageReader reader(picturePath(file));
    QCOMPARE(reader.imageCount(), sizes.size());
    for (const QSize& size : sizes) {
        const QImage image = reader.read();
        QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(image.size(), size);
        // The mask makes the corner see-through; something in the middle is drawn.
        QVERIFY(image.hasAlphaChannel());
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(image.pixel(size.width() / 2, size.height() / 2)), 255);
        // Reading an icon does not advance to the next size, so the reader is moved on by hand.
        // After the last size there is nowhere to go and the result is ignored.
        reader.jumpToNextImage();
    }

    // QIcon must offer every size as well, not just the image reader.
    const QIcon icon(picturePath(file));
    QVERIFY(!icon.isNull());
    for (const QSize& size : sizes)
        QVERIFY2(icon.availableSizes().contains(size), qPrintable(QString::number(size.width())));
}

void TestPictures::handHotSpotIsTheFingertip()
{
    // The conversion gives every pixel an alpha value to test. A file that fails to load leaves a
    // null image, which the size check stops before any pixel is read.
    const QImage hand =
        QImage(picturePath(QStringLiteral("hand.ico"))).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(hand.size(), QSize(32, 32));

    // The hot spot is the black outline at the very top of the finger...
    const QRgb tip = hand.pixel(kHandHotSpotX, kHandHotSpotY);
    QCOMPARE(qAlpha(tip), 255);
    // Grey runs from 0 for black to 255 for white, so this accepts only a dark pixel.
    QVERIFY(qGray(tip) < 64);
    // ...and nothing of the hand lies above it or far to its side on the same row.
    int topmost = hand.height();
    // A topmost equal to the height means no visible row found yet. The first row with a visible
    // pixel is still scanned to its end, so all its visible pixels must lie in columns 5 to 9.
    for (int y = 0; y < hand.height() && topmost == hand.height(); ++y) {
        for (int x = 0; x < hand.width(); ++x) {
            if (qAlpha(hand.pixel(x, y)) != 0) {
                topmost = y;
                QVERIFY2(qAbs(x - kHandHotSpotX) <= 2, qPrintable(QString::number(x)));
            }
        }
    }
    QCOMPARE(topmost, kHandHotSpotY);
}

void TestPictures::gifHeader()
{
    const GifFacts facts = readGif(pictureBytes(QStringLiteral("logo.gif")));
    QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
    QCOMPARE(facts.signature, QByteArray("GIF89a"));
    QCOMPARE(facts.width, kLogoWidth);
    QCOMPARE(facts.height, kLogoHeight);
    QVERIFY(facts.globalTable);
    QCOMPARE(facts.globalTableSizeField, 7); // 256 entries
    QVERIFY(facts.hasLoopExtension);
    // The field starts at -1, so a 0 here can only have been read from the file.
    QCOMPARE(facts.loopCount, 0); // 0 means forever
    QCOMPARE(facts.frames.size(), kLogoFrames);
}

void TestPictures::gifFrames_data()
{
    QTest::addColumn<int>("index");
    // Row names count from 1 but the index from 0: "frame 1" fetches index 0.
    for (int i = 0; i < kLogoFrames; ++i)
        QTest::addRow("frame %d", i + 1) << i;
}

void TestPictures::gifFrames()
{
    QFETCH(int, index);

    const GifFacts facts = readGif(pictureBytes(QStringLiteral("logo.gif")));
    QVERIFY2(facts.error.isEmpty(), qPrintable(facts.error));
    // Guards the at() below when the file holds fewer frames than expected.
    QVERIFY(index < facts.frames.size());
    const GifFrame& f = facts.frames.at(index);
    // Each frame covers the whole picture, with no offset and no partial update.
    QCOMPARE(f.left, 0);
    QCOMPARE(f.top, 0);
    QCOMPARE(f.width, kLogoWidth);
    QCOMPARE(f.height, kLogoHeight);
    QVERIFY(!f.localTable);
    // Without a control extension the values below would be mere defaults.
    QVERIFY(f.hasControl);
    QCOMPARE(f.delay, kLogoDelay);
    QVERIFY(f.transparentFlag);
    QCOMPARE(f.transparentIndex, kLogoTransparentIndex);
}

void TestPictures::gifReadByQt()
{
    QImageReader reader(picturePath(QStringLiteral("logo.gif")));
    QVERIFY(reader.supportsAnimation());
    QCOMPARE(reader.imageCount(), kLogoFrames);
    QCOMPARE(reader.loopCount(), -1); // Qt's way of saying "forever"

    for (int i = 0; i < kLogoFrames; ++i) {
        // For an animation, read() moves on to the next frame by itself, so no jump is needed
        // here.
        const QImage frame = reader.read();
        QVERIFY2(!frame.isNull(), qPrintable(reader.errorString()));
        QCOMPARE(frame.size(), QSize(kLogoWidth, kLogoHeight));
        // Qt counts in milliseconds and the file in hundredths of a second: 150 becomes 1500.
        QCOMPARE(reader.nextImageDelay(), kLogoDelay * 10);
        // Rounded corners are see-through, the button face is not.
        QCOMPARE(qAlpha(frame.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(frame.pixel(kLogoWidth - 1, kLogoHeight - 1)), 0);
        QCOMPARE(qAlpha(frame.pixel(kLogoWidth / 2, kLogoHeight / 2)), 255);
    }
}

// Supplies main() and the application object. The moc include after it is needed because the
// Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestPictures)
#include "tst_pictures.moc"
