#pragma once

#include <QTextDocument>
#include <QTextObjectInterface>

// A document that loads and draws images only from the application's compiled resources (":/…" or "qrc:"):
// a name from a chat text never makes it read a file or anything else. Other images show as an empty frame.
class ResourceOnlyDocument : public QTextDocument {
public:
    explicit ResourceOnlyDocument(QObject* parent = nullptr);
    static bool isResource(const QUrl& name);
    // Takes image drawing over from the layout's own handler, which would load a refused name from disk.
    // Call again after the document is given to an editor.
    void installImageHandler();

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

// Draws the images of a `ResourceOnlyDocument`, each on the baseline, with the characters it carries after
// it (see `keepClosingMarksWithWhatPrecedes`).
class ResourceImageHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;
    QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int position,
        const QTextFormat& format) override;

private:
    static QImage image(QTextDocument* document, const QTextFormat& format);
    static QSizeF pictureSize(QTextDocument* document, const QTextFormat& format);
};
