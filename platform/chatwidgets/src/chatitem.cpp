#include "chatitem.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace {

constexpr int kMargin = 6; // left and right of a row; half of it above and below
constexpr int kAside = 40; // a message's bubble leaves this much of the row to the other side
constexpr int kMinBubble = 40;
constexpr int kPadding = 8; // around the text inside its bubble
constexpr int kHeaderGap = 2; // between a message's label line and its bubble
constexpr int kLabelGap = 6; // between the label and the time
const QColor kBubbleLeft(0x3A, 0x3A, 0x3A);
const QColor kBubbleRight(0x35, 0x97, 0xFF);
const QColor kBubbleText(0xE6, 0xE6, 0xE6);
const QColor kLabelDefault(150, 150, 150);

int ceiling(qreal value) { return int(std::ceil(value)); }

// A word longer than this many characters is longer than any row: it is given a place to break every
// kBreakEvery characters. Qt's line breaking looks for a word's end before it breaks a word anywhere, for
// each line again: for a word of thousands of characters that costs many times the layout of the lines
// themselves.
constexpr int kLongWord = 32;
constexpr int kBreakEvery = 8;
constexpr QChar kZeroWidthSpace(0x200B);

// The length of the character of `html` at `at`, outside a tag: an entity ("&amp;", "&#8203;") is one
// character; a surrogate pair is one.
int characterLength(const QString& html, int at)
{
    if (html[at] == QLatin1Char('&')) {
        for (int end = at + 1; end < html.size() && end - at <= 10; ++end) {
            if (html[end] == QLatin1Char(';'))
                return end - at + 1;
            if (html[end] == QLatin1Char('<') || html[end].isSpace())
                break;
        }
    } else if (html[at].isHighSurrogate() && at + 1 < html.size() && html[at + 1].isLowSurrogate()) {
        return 2;
    }
    return 1;
}

// `html` with a zero-width space every kBreakEvery characters of each word longer than kLongWord (text
// outside tags, up to a blank or a tag). What shows is unchanged; lines may break inside such words there.
QString withBreaksInLongWords(const QString& html)
{
    QString out;
    bool copying = false; // `out` holds html up to `at`, once a long word was found
    int at = 0;
    while (at < html.size()) {
        int end = at + 1;
        bool longWord = false;
        if (html[at] == QLatin1Char('<')) {
            const int close = html.indexOf(QLatin1Char('>'), at);
            end = close < 0 ? html.size() : close + 1;
        } else if (!html[at].isSpace()) {
            // A word: its characters up to a blank or a tag.
            end = at;
            int characters = 0;
            while (end < html.size() && html[end] != QLatin1Char('<') && !html[end].isSpace()) {
                end += characterLength(html, end);
                ++characters;
            }
            longWord = characters > kLongWord;
        }
        if (longWord && !copying) {
            copying = true;
            out.reserve(html.size() + html.size() / kBreakEvery);
            out += QStringView(html).left(at);
        }
        if (!longWord) {
            if (copying)
                out += QStringView(html).mid(at, end - at);
            at = end;
            continue;
        }
        for (int counted = 0; at < end; ++counted) {
            if (counted > 0 && counted % kBreakEvery == 0)
                out += kZeroWidthSpace;
            const int length = characterLength(html, at);
            out += QStringView(html).mid(at, length);
            at += length;
        }
    }
    return copying ? out : html;
}

// A label of the header line, plain text in its font and colour; its width.
int drawLabel(QPainter& painter, int left, const QRect& line, const QString& text, const QFont& font,
    const QColor& color)
{
    const int width = QFontMetrics(font).horizontalAdvance(text);
    painter.setFont(font);
    painter.setPen(color.isValid() ? color : kLabelDefault);
    painter.drawText(QRect(left, line.top(), width, line.height()),
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    return width;
}

} // namespace

ChatItem::ChatItem(const ChatManagerStruct& style, std::unique_ptr<zov::MsgCtx> content,
    const QColor& centerBackground, const QFont& font, int width)
    : QListWidgetItem(nullptr, QListWidgetItem::UserType)
    , m_style(style)
    , m_content(std::move(content))
{
    m_background = isTip() ? centerBackground : (isRight() ? kBubbleRight : kBubbleLeft);
    m_text = isTip() && style.labelColor.isValid() ? style.labelColor : kBubbleText;
    m_document.setUndoRedoEnabled(false);
    m_document.setDefaultFont(isTip() ? style.labelFont : font);
    m_document.setDocumentMargin(0);
    // Laid out as it is taken in, for the width the list has: fitting the row to the list then needs no
    // second layout (a long text laid out unbroken first cost as much again).
    m_document.setTextWidth(textLimit(width));
    m_document.setHtml(withBreaksInLongWords(html()));
    if (!isTip()) {
        m_headerHeight = QFontMetrics(style.labelFont).height();
        if (!style.time.isEmpty())
            m_headerHeight = qMax(m_headerHeight, QFontMetrics(style.timeFont).height());
    }
}

int ChatItem::textLimit(int width) const
{
    return qMax(kMinBubble, width - 2 * kMargin - (isTip() ? 0 : kAside)) - 2 * kPadding;
}

bool ChatItem::fit(int width)
{
    m_width = width;
    const int limit = textLimit(width);
    const bool sameLines = m_textWidthLimit >= 0
        && (limit == m_textWidthLimit || (m_unbroken >= 0 && m_unbroken <= qMin(limit, m_textWidthLimit)));
    m_textWidthLimit = limit;
    if (!sameLines) {
        // Laid out once for the width there is. A text that stays unbroken is laid out again as wide as it
        // is, so that its bubble fits it whichever way its lines run (right to left ones stand at the right).
        if (m_document.textWidth() != limit)
            m_document.setTextWidth(limit);
        m_unbroken = -1;
        if (m_document.lineCount() == m_document.blockCount()) {
            m_unbroken = m_document.idealWidth();
            if (m_unbroken < limit)
                m_document.setTextWidth(qMax<qreal>(1, m_unbroken));
        }
    }
    const QSizeF text = m_document.size();
    m_bubble = QSize(ceiling(text.width()) + 2 * kPadding, ceiling(text.height()) + 2 * kPadding);
    m_height = kMargin + (isTip() ? 0 : m_headerHeight + kHeaderGap) + m_bubble.height();
    return !sameLines;
}

void ChatItem::paint(QPainter& painter, const QRect& row, const QRect& exposed) const
{
    int top = row.top() + kMargin / 2;
    if (!isTip()) {
        paintHeader(painter, QRect(row.left() + kMargin, top, row.width() - 2 * kMargin, m_headerHeight));
        top += m_headerHeight + kHeaderGap;
    }
    const int left = isTip() ? row.left() + (row.width() - m_bubble.width()) / 2
        : isRight()          ? row.right() + 1 - kMargin - m_bubble.width()
                             : row.left() + kMargin;
    const QRect bubble(QPoint(left, top), m_bubble);
    if (m_background.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_background);
        painter.drawRoundedRect(bubble, 6, 6);
    }
    painter.save();
    const QPoint origin = bubble.topLeft() + QPoint(kPadding, kPadding);
    painter.translate(origin);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, m_text);
    // Only the lines in the exposed part: a long text is many times the viewport's height.
    context.clip = QRectF(exposed.translated(-origin));
    m_document.documentLayout()->draw(&painter, context);
    painter.restore();
}

void ChatItem::paintHeader(QPainter& painter, const QRect& line) const
{
    const bool timed = !m_style.time.isEmpty();
    const QFontMetrics label(m_style.labelFont);
    const int width = label.horizontalAdvance(m_style.label)
        + (timed ? kLabelGap + QFontMetrics(m_style.timeFont).horizontalAdvance(m_style.time) : 0);
    int left = isRight() ? line.right() + 1 - width : line.left();
    left += drawLabel(painter, left, line, m_style.label, m_style.labelFont, m_style.labelColor) + kLabelGap;
    if (timed)
        drawLabel(painter, left, line, m_style.time, m_style.timeFont, m_style.timeColor);
}

QVariant ChatItem::data(int role) const
{
    switch (role) {
    case Qt::SizeHintRole:
        return QSize(m_width, m_height);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return m_document.toPlainText();
    default:
        return QListWidgetItem::data(role);
    }
}
