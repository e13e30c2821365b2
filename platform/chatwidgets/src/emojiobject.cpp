#include "emojiobject.h"

#include "emojihighlighter.h"
#include "linebreaks.h"

#include <QAbstractTextDocumentLayout>
#include <QCache>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace {

// Longer than any sequence the font has a picture for (a family with skin tones is 19 UTF-16 units): a
// longer chain of joined pictographs stays text, which can break between its pictographs.
constexpr int kLongestSequence = 32;
// What the kept pictures may hold, in KiB: some thousands of emoji at the sizes of a chat.
constexpr int kPictureCacheKiB = 16 * 1024;
constexpr int kMeasureCacheEntries = 4096;

struct Measure {
    qreal advance = 0;
    qreal ascent = 0;
    qreal descent = 0;
};

// The sequence's font: the colour font alone, at the size of the text around it.
QFont sequenceFont(const QTextDocument* document, const QTextFormat& format)
{
    return EmojiHighlighter::wholeSequenceFont(format.toCharFormat().font().resolve(document->defaultFont()));
}

QString measureKey(const QString& sequence, const QFont& font) { return sequence + QChar(0) + font.key(); }

// Measuring a sequence shapes it, which decodes its picture: done once per sequence and size.
Measure measure(const QString& sequence, const QFont& font)
{
    static QCache<QString, Measure> cache(kMeasureCacheEntries);
    const QString key = measureKey(sequence, font);
    if (const Measure* found = cache.object(key))
        return *found;
    const QFontMetricsF metrics(font);
    const Measure made { metrics.horizontalAdvance(sequence), metrics.ascent(), metrics.descent() };
    cache.insert(key, new Measure(made));
    return made;
}

// The sequence's picture for a device of pixel ratio `ratio`, drawn on first use. An image, not a pixmap:
// plain memory, which the cache may keep past the application's end.
QImage picture(const QString& sequence, const QFont& font, qreal ratio)
{
    static QCache<QString, QImage> cache(kPictureCacheKiB);
    const QString key = measureKey(sequence, font) + QChar(0) + QString::number(ratio);
    if (const QImage* found = cache.object(key))
        return *found;
    const Measure size = measure(sequence, font);
    QImage drawn(QSize(std::max(1, int(std::ceil(size.advance * ratio))),
                     std::max(1, int(std::ceil((size.ascent + size.descent) * ratio)))),
        QImage::Format_ARGB32_Premultiplied);
    drawn.setDevicePixelRatio(ratio);
    drawn.fill(Qt::transparent);
    {
        QPainter painter(&drawn);
        painter.setFont(font);
        painter.drawText(QPointF(0, size.ascent), sequence);
    }
    cache.insert(key, new QImage(drawn), int(drawn.sizeInBytes() / 1024) + 1);
    return drawn;
}

} // namespace

void EmojiObjectHandler::placeEmoji(QTextDocument& document)
{
    bool placed = false;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        if (!mayHoldEmoji(text))
            continue;
        const QVector<EmojiRun> sequences = emojiSequences(text);
        // From the end, so that the places of those before stay as they are.
        for (auto it = sequences.crbegin(); it != sequences.crend(); ++it) {
            const QString sequence = text.mid(it->start, it->length);
            if (sequence.size() > kLongestSequence || !colourFontDrawsWhole(sequence))
                continue;
            QTextCursor cursor(&document);
            cursor.setPosition(block.position() + it->start + 1);
            QTextCharFormat format = cursor.charFormat(); // the sequence's first character's
            format.setObjectType(kObjectType);
            format.setProperty(kSequenceProperty, sequence);
            cursor.setPosition(block.position() + it->start);
            cursor.setPosition(block.position() + it->start + it->length, QTextCursor::KeepAnchor);
            cursor.insertText(QString(QChar::ObjectReplacementCharacter), format);
            placed = true;
        }
    }
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    if (placed && !layout->handlerForObject(kObjectType))
        layout->registerHandler(kObjectType, new EmojiObjectHandler(&document));
}

QSizeF EmojiObjectHandler::intrinsicSize(QTextDocument* document, int, const QTextFormat& format)
{
    // Sits on the baseline as high as the font's ascent; its picture reaches below as a glyph does.
    const Measure size = measure(format.stringProperty(kSequenceProperty), sequenceFont(document, format));
    return withCarriedText(QSizeF(size.advance, size.ascent), document, format);
}

void EmojiObjectHandler::drawObject(
    QPainter* painter, const QRectF& rect, QTextDocument* document, int, const QTextFormat& format)
{
    const QString sequence = format.stringProperty(kSequenceProperty);
    const QFont font = sequenceFont(document, format);
    const Measure size = measure(sequence, font);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1;
    painter->drawImage(QPointF(rect.left(), rect.bottom() - size.ascent), picture(sequence, font, ratio));
    drawCarriedText(painter, rect, size.advance, document, format);
}
