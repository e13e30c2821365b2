/*
 * Keeps a chat document's images to the application's compiled resources and draws them as inline
 * objects. loadResource refuses any other name before Qt's own loader sees it. The handler,
 * registered for image objects at construction, turns a format's name into a resource URL and
 * takes an image or pixmap the document already holds, or else decodes the resource once into a
 * cache that every document shares. It then sizes the picture and draws it on the baseline, with
 * any characters the object carries after it; a name it cannot load shows as a grey frame.
 */
#include "resourcedocument.h"

#include "linebreaks.h"

#include <QAbstractTextDocumentLayout>
#include <QCache>
#include <QPainter>
#include <QPixmap>
#include <QTextImageFormat>

namespace {

// What the decoded resource images may hold, in KiB: the emoticons many times over.
constexpr int kDecodedImagesKiB = 8 * 1024;

} // namespace

bool ResourceOnlyDocument::isResource(const QUrl& name)
{
    // Only the "qrc" scheme, or no scheme with a path under ":/", passes; a name with any other
    // scheme, such as a file URL, is refused.
    return name.scheme() == QLatin1String("qrc")
        || (name.scheme().isEmpty() && name.path().startsWith(QLatin1String(":/")));
}

ResourceOnlyDocument::ResourceOnlyDocument(QObject* parent)
    : QTextDocument(parent)
{
    installImageHandler();
}

void ResourceOnlyDocument::installImageHandler()
{
    documentLayout()->registerHandler(QTextFormat::ImageObject, new ResourceImageHandler(this));
}

QVariant ResourceOnlyDocument::loadResource(int type, const QUrl& name)
{
    if (!isResource(name))
        return QVariant();
    return QTextDocument::loadResource(type, name);
}

QImage ResourceImageHandler::image(QTextDocument* document, const QTextFormat& format)
{
    const QString name = format.toImageFormat().name();
    // A bare ":/x.png" becomes "qrc:/x.png", so the check and the cache key treat both spellings
    // alike.
    const QUrl url(name.startsWith(QLatin1String(":/")) ? QLatin1String("qrc") + name : name);
    if (!ResourceOnlyDocument::isResource(url))
        return QImage();
    const QVariant data = document->resource(QTextDocument::ImageResource, url);
    if (data.userType() == QMetaType::QImage)
        return data.value<QImage>();
    if (data.userType() == QMetaType::QPixmap)
        return data.value<QPixmap>().toImage();
    // A compiled resource is decoded once for all documents: each would decode it again each time it lays
    // out or paints its text.
    static QCache<QString, QImage> decoded(kDecodedImagesKiB);
    const QString key = url.toString();
    if (const QImage* found = decoded.object(key))
        return *found;
    QImage image;
    if (data.userType() == QMetaType::QByteArray)
        image.loadFromData(data.toByteArray());
    if (image.isNull() && name.startsWith(QLatin1String(":/")))
        image.load(name);
    // The cost is in KiB plus one, so a 16 by 16 ARGB image of 1024 bytes costs 2; a null image is
    // never cached and is tried again on each call.
    if (!image.isNull())
        decoded.insert(key, new QImage(image), int(image.sizeInBytes() / 1024) + 1);
    return image;
}

QSizeF ResourceImageHandler::pictureSize(QTextDocument* document, const QTextFormat& format)
{
    const QTextImageFormat imageFormat = format.toImageFormat();
    const QImage picture = image(document, format);
    QSizeF size = picture.isNull() ? QSizeF(16, 16) : QSizeF(picture.size());
    // Each side is overridden on its own: a width of 32 on a 16 by 16 picture gives 32 by 16.
    if (imageFormat.hasProperty(QTextFormat::ImageWidth) && imageFormat.width() > 0)
        size.setWidth(imageFormat.width());
    if (imageFormat.hasProperty(QTextFormat::ImageHeight) && imageFormat.height() > 0)
        size.setHeight(imageFormat.height());
    return size;
}

QSizeF ResourceImageHandler::intrinsicSize(QTextDocument* document, int, const QTextFormat& format)
{
    return withCarriedText(pictureSize(document, format), document, format);
}

void ResourceImageHandler::drawObject(
    QPainter* painter, const QRectF& rect, QTextDocument* document, int, const QTextFormat& format)
{
    const QSizeF size = pictureSize(document, format);
    // The picture's bottom sits on the rect's bottom, the baseline; the carried text is drawn to
    // its right.
    const QRectF place(rect.left(), rect.bottom() - size.height(), size.width(), size.height());
    drawCarriedText(painter, rect, size.width(), document, format);
    const QImage picture = image(document, format);
    if (picture.isNull()) {
        painter->save();
        painter->setPen(QColor(128, 128, 128));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(place.adjusted(0.5, 0.5, -0.5, -0.5));
        painter->restore();
        return;
    }
    painter->drawImage(place, picture);
}
