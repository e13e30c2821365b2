#include "chatitem.h"

#include "emojihighlighter.h"
#include "emojiobject.h"
#include "linebreaks.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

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
    const QColor& centerBackground, const QFont& font)
    : QListWidgetItem(nullptr, QListWidgetItem::UserType)
    , m_style(style)
    , m_content(std::move(content))
    , m_font(isTip() ? style.labelFont : font)
{
    m_background = isTip() ? centerBackground : (isRight() ? kBubbleRight : kBubbleLeft);
    m_text = isTip() && style.labelColor.isValid() ? style.labelColor : kBubbleText;
    const QFontMetrics text(m_font);
    m_charWidth = text.averageCharWidth();
    m_lineSpacing = text.lineSpacing();
    if (!isTip()) {
        m_headerHeight = QFontMetrics(style.labelFont).height();
        if (!style.time.isEmpty())
            m_headerHeight = qMax(m_headerHeight, QFontMetrics(style.timeFont).height());
    }
}

ChatItem::~ChatItem() = default;

const QTextDocument* ChatItem::document() const
{
    if (m_document)
        return m_document.get();
    m_document = std::make_unique<ResourceOnlyDocument>();
    m_document->setUndoRedoEnabled(false);
    m_document->setDefaultFont(m_font);
    m_document->setDocumentMargin(0);
    // Not laid out until the text is in and prepared for its lines below.
    m_document->setPageSize(QSizeF(0, 0));
    const QString markup = html();
    const bool emoji = mayHoldEmoji(markup);
    if (emoji)
        new EmojiHighlighter(m_document.get()); // formats the text as it comes in, before it is laid out
    m_document->setHtml(markup);
    m_plainText = m_document->toPlainText();
    QTextCursor edit(m_document.get());
    edit.beginEditBlock();
    if (emoji)
        EmojiObjectHandler::placeEmoji(*m_document);
    keepClosingMarksWithWhatPrecedes(*m_document);
    letLongRunsBreakAnywhere(*m_document);
    edit.endEditBlock();
    // Laid out for the width the row was last given: fitting the row to the list then needs no second layout.
    if (m_width > 0)
        m_document->setTextWidth(textLimit(m_width));
    return m_document.get();
}

QString ChatItem::shownText() const
{
    QString shown;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (block != m_document->begin())
            shown += QLatin1Char('\n');
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            shown += format.objectType() == EmojiObjectHandler::kObjectType
                ? format.stringProperty(EmojiObjectHandler::kSequenceProperty)
                : it.fragment().text().replace(QChar::Nbsp, QLatin1Char(' ')).remove(QChar(0x200B));
            shown += format.stringProperty(kCarriedTextProperty).replace(QChar::Nbsp, QLatin1Char(' '));
        }
    }
    return shown.replace(QChar::LineSeparator, QLatin1Char('\n'));
}

int ChatItem::textLimit(int width) const
{
    return qMax(kMinBubble, width - 2 * kMargin - (isTip() ? 0 : kAside)) - 2 * kPadding;
}

bool ChatItem::fit(int width)
{
    m_width = width;
    m_fitted = true;
    const int limit = textLimit(width);
    document();
    QTextDocument& laid = *m_document;
    const bool sameLines = m_textWidthLimit >= 0
        && (limit == m_textWidthLimit || (m_unbroken >= 0 && m_unbroken <= qMin(limit, m_textWidthLimit)));
    m_textWidthLimit = limit;
    if (!sameLines) {
        // Laid out once for the width there is. A text that stays unbroken is laid out again as wide as it
        // is, so that its bubble fits it whichever way its lines run (right to left ones stand at the right).
        if (laid.textWidth() != limit)
            laid.setTextWidth(limit);
        const qreal widest = laid.idealWidth(); // lays the document out, if it is not yet
        bool unbroken = true;
        for (QTextBlock block = laid.begin(); unbroken && block.isValid(); block = block.next())
            unbroken = !block.layout() || block.layout()->lineCount() <= 1;
        m_unbroken = unbroken ? widest : -1;
        if (unbroken && widest < limit)
            laid.setTextWidth(qMax<qreal>(1, widest));
    }
    const QSizeF text = laid.size();
    m_bubble = QSize(ceiling(text.width()) + 2 * kPadding, ceiling(text.height()) + 2 * kPadding);
    m_height = kMargin + (isTip() ? 0 : m_headerHeight + kHeaderGap) + m_bubble.height();
    return !sameLines;
}

void ChatItem::estimate(int width)
{
    m_width = width;
    m_fitted = false;
    // The markup's length for the text's: tags and entities make it longer, which errs on the tall side.
    const int limit = textLimit(width);
    const qreal length = qreal(m_content ? m_content->html().size() : 0) * m_charWidth;
    const int lines = qMax(1, ceiling(length / limit));
    m_bubble = QSize(qMin(limit, ceiling(length)) + 2 * kPadding, lines * m_lineSpacing + 2 * kPadding);
    m_height = kMargin + (isTip() ? 0 : m_headerHeight + kHeaderGap) + m_bubble.height();
}

void ChatItem::paint(QPainter& painter, const QRect& row, const QRect& exposed) const
{
    if (!m_fitted)
        return; // the list fits a row before it shows it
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
    m_document->documentLayout()->draw(&painter, context);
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
        document();
        return m_plainText;
    default:
        return QListWidgetItem::data(role);
    }
}
