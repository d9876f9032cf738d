// Writes the program's icon in the sizes the desktop's icon theme wants, from the one .ico the
// window uses, so that the two can never differ. Run by the build:
//
//     ico2png ICON.ico OUTDIR NAME SIZE...
//
// writes OUTDIR/<SIZE>x<SIZE>/apps/NAME.png for each SIZE, taken from the image of that size in
// the .ico (never scaled: a 16x16 icon drawn for 16 pixels looks better than a shrunk 32x32).
// Fails when the .ico has no image of a size asked for.

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QMap>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: ico2png ICON.ico OUTDIR NAME SIZE...\n");
        return 2;
    }
    const QString icon = args[1];
    const QDir out(args[2]);
    const QString name = args[3];

    QImageReader reader(icon, "ico");
    QMap<int, QImage> images;
    do {
        const QImage image = reader.read();
        if (image.isNull()) {
            std::fprintf(stderr, "ico2png: %s: %s\n", qPrintable(icon),
                         qPrintable(reader.errorString()));
            return 1;
        }
        if (image.width() == image.height() && !images.contains(image.width()))
            images.insert(image.width(), image);
    } while (reader.jumpToNextImage());

    for (qsizetype i = 4; i < args.size(); ++i) {
        bool ok = false;
        const int size = args[i].toInt(&ok);
        if (!ok || !images.contains(size)) {
            std::fprintf(stderr, "ico2png: %s has no %sx%s image\n", qPrintable(icon),
                         qPrintable(args[i]), qPrintable(args[i]));
            return 1;
        }
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        const QString file =
            out.filePath(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
        // The icon's mask becomes the PNG's alpha channel.
        const QImage png = images[size].convertToFormat(QImage::Format_ARGB32);
        if (!out.mkpath(folder) || !png.save(file, "PNG")) {
            std::fprintf(stderr, "ico2png: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
