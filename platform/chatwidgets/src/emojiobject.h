#pragma once

#include <QObject>
#include <QTextFormat>
#include <QTextObjectInterface>

class QTextDocument;

// The emoji of the chat list's texts, drawn as pictures. Each emoji sequence that the colour emoji font draws
// whole becomes an inline object; its picture is drawn from that font once per sequence, size and pixel ratio
// and kept in a bounded cache that all the texts share. Laying a text out then never reads the font's
// glyphs, whose PNG images Qt decodes anew each time it measures or draws them (a third of the time of a
// chat with emoji), and painting it draws a kept picture. The handler is owned by the document it draws for;
// GUI thread only.
class EmojiObjectHandler : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    static constexpr int kObjectType = QTextFormat::UserObject + 1;
    // The object's sequence, as the text had it.
    static constexpr int kSequenceProperty = QTextFormat::UserProperty + 1;

    // Stands an emoji object in for each sequence of `document` that the colour font draws whole and that is
    // no longer than a real one; other emoji stay text. Each object keeps the format of its text.
    static void placeEmoji(QTextDocument& document);

    using QObject::QObject;
    QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int position,
        const QTextFormat& format) override;
};
