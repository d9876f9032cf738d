// Painting the pictures kept as drawings. The layout asks the handler for an object's size and has
// it draw the object where the line puts it; the bytes of a metafile stay in the document as a
// resource and are played each time the picture is painted, so a picture costs what its file holds
// whatever size it claims, and it prints as vectors at the printer's resolution.
#include "pictureobjects.h"

#include "metafile.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPaintDevice>
#include <QImage>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QTextObjectInterface>
#include <QUrl>

#include <algorithm>

namespace rtf {
namespace {

// Like Qt's own pictures: sized at 96 dpi, scaled to a printer's resolution when the document is
// laid out for one.
QSizeF onDevice(QSizeF size, const QTextDocument* doc)
{
    if (QPaintDevice* device = doc->documentLayout()->paintDevice())
        size = QSizeF(size.width() * device->logicalDpiX() / 96.0,
                      size.height() * device->logicalDpiY() / 96.0);
    return size;
}

class DrawingHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    explicit DrawingHandler(QObject* parent) : QObject(parent) { }

    QSizeF intrinsicSize(QTextDocument* doc, int, const QTextFormat& format) override
    {
        return onDevice(
            QSizeF(format.doubleProperty(drawing::Width), format.doubleProperty(drawing::Height)),
            doc);
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int,
                    const QTextFormat& format) override
    {
        const auto kind = drawing::Kind(format.intProperty(drawing::Contents));
        if (kind != drawing::Kind::Wmf && kind != drawing::Kind::Emf) {
            metafile::drawBox(*painter, rect);
            return;
        }
        const QByteArray bytes = doc->resource(QTextDocument::UserResource,
                                               QUrl(format.stringProperty(drawing::Resource)))
                                     .toByteArray();
        metafile::WmfHints hints;
        if (format.hasProperty(drawing::MapMode))
            hints.mapMode = format.intProperty(drawing::MapMode);
        hints.extent =
            QSizeF(format.intProperty(drawing::ExtentX), format.intProperty(drawing::ExtentY));
        metafile::draw(*painter, rect, bytes,
                       kind == drawing::Kind::Emf ? metafile::Kind::Emf : metafile::Kind::Wmf,
                       hints);
    }
};

// The pictures the reader keeps as pixels (QTextImageFormat), for a layout that is not Qt's own:
// Qt's brings its own handler for them, a layout of ours none, and without one a picture took no
// room in its line and was not painted.
class ImageHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    explicit ImageHandler(QObject* parent) : QObject(parent) { }

    static QImage imageOf(QTextDocument* doc, const QTextFormat& format)
    {
        return doc->resource(QTextDocument::ImageResource, QUrl(format.toImageFormat().name()))
            .value<QImage>();
    }

    QSizeF intrinsicSize(QTextDocument* doc, int, const QTextFormat& format) override
    {
        const QTextImageFormat image = format.toImageFormat();
        QSizeF size(image.width(), image.height());
        if (size.width() <= 0 || size.height() <= 0)
            size = imageOf(doc, format).size();
        return onDevice(size, doc);
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int,
                    const QTextFormat& format) override
    {
        const QImage image = imageOf(doc, format);
        if (image.isNull())
            return;
        painter->save();
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(rect, image);
        painter->restore();
    }
};

} // namespace

void installPictureHandlers(QTextDocument& document)
{
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    if (!layout->handlerForObject(QTextFormat::ImageObject))
        layout->registerHandler(QTextFormat::ImageObject, new ImageHandler(layout));
    if (qobject_cast<DrawingHandler*>(
            dynamic_cast<QObject*>(layout->handlerForObject(drawing::ObjectType))))
        return;
    // The layout owns the handler: a new layout (setDocumentLayout) needs the call again.
    layout->registerHandler(drawing::ObjectType, new DrawingHandler(layout));
    // Lines laid out before had no size for the pictures; a letter without any needs nothing.
    const QList<QTextFormat> formats = document.allFormats();
    const bool drawings = std::any_of(formats.begin(), formats.end(), [](const QTextFormat& f) {
        return f.isImageFormat() ||
               (f.isCharFormat() && f.toCharFormat().objectType() == drawing::ObjectType);
    });
    if (drawings)
        document.markContentsDirty(0, document.characterCount());
}

} // namespace rtf

#include "pictureobjects.moc"
