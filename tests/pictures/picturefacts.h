#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Reads the format facts of the program's pictures straight from their bytes, so that the
// checks do not depend on how forgiving Qt's image plugins happen to be.
namespace PictureFacts {

struct IcoEntry {
    int width = 0; // 0 in the directory means 256; already translated here
    int height = 0;
    int colourCount = 0;
    int planes = 0;
    int bitCount = 0;
    quint32 bytesInRes = 0;
    quint32 imageOffset = 0;
    bool isPng = false;
    // From the BITMAPINFOHEADER of the image, when it is a DIB.
    quint32 dibHeaderSize = 0;
    qint32 dibWidth = 0;
    qint32 dibHeight = 0; // colour bitmap and mask together: twice the icon height
    int dibBitCount = 0;
    quint32 dibCompression = 0;
};

struct IcoFacts {
    QString error; // empty when the file could be walked completely
    int reserved = -1;
    int type = -1;
    int count = -1;
    QList<IcoEntry> entries;
};

IcoFacts readIco(const QByteArray& bytes);

struct GifFrame {
    bool hasControl = false; // a Graphic Control Extension came right before the image
    int disposal = 0;
    int delay = 0; // hundredths of a second
    bool transparentFlag = false;
    int transparentIndex = 0;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool localTable = false;
};

struct GifFacts {
    QString error; // empty when the file could be walked up to its trailer
    QByteArray signature;
    int width = 0;
    int height = 0;
    bool globalTable = false;
    int globalTableSizeField = 0; // the table has 2^(field + 1) entries
    bool hasLoopExtension = false;
    int loopCount = -1;
    QList<GifFrame> frames;
};

GifFacts readGif(const QByteArray& bytes);

} // namespace PictureFacts
