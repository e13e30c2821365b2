#include "resourcedocument.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPixmap>
#include <QTextImageFormat>

bool ResourceOnlyDocument::isResource(const QUrl& name)
{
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
    const QUrl url(name.startsWith(QLatin1String(":/")) ? QLatin1String("qrc") + name : name);
    if (!ResourceOnlyDocument::isResource(url))
        return QImage();
    const QVariant data = document->resource(QTextDocument::ImageResource, url);
    QImage image;
    if (data.userType() == QMetaType::QImage)
        image = data.value<QImage>();
    else if (data.userType() == QMetaType::QPixmap)
        image = data.value<QPixmap>().toImage();
    else if (data.userType() == QMetaType::QByteArray)
        image.loadFromData(data.toByteArray());
    if (image.isNull() && name.startsWith(QLatin1String(":/")) && image.load(name))
        document->addResource(QTextDocument::ImageResource, url, image);
    return image;
}

QSizeF ResourceImageHandler::intrinsicSize(QTextDocument* document, int, const QTextFormat& format)
{
    const QTextImageFormat imageFormat = format.toImageFormat();
    const QImage picture = image(document, format);
    QSizeF size = picture.isNull() ? QSizeF(16, 16) : QSizeF(picture.size());
    if (imageFormat.hasProperty(QTextFormat::ImageWidth) && imageFormat.width() > 0)
        size.setWidth(imageFormat.width());
    if (imageFormat.hasProperty(QTextFormat::ImageHeight) && imageFormat.height() > 0)
        size.setHeight(imageFormat.height());
    return size;
}

void ResourceImageHandler::drawObject(
    QPainter* painter, const QRectF& rect, QTextDocument* document, int, const QTextFormat& format)
{
    const QImage picture = image(document, format);
    if (picture.isNull()) {
        painter->save();
        painter->setPen(QColor(128, 128, 128));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(rect.adjusted(0.5, 0.5, -0.5, -0.5));
        painter->restore();
        return;
    }
    painter->drawImage(rect, picture);
}
