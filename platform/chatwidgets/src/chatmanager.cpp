/*
 * ChatManager connects a chat widget's message list and an edit widget's text editor. Outgoing
 * text is read from the editor's document as HTML, and emoticon images are inserted at the
 * editor's cursor. Incoming messages become `ChatItem` rows added to the list: in one
 * `appendItems` change when the list is a `ChatListWidget`, otherwise one at a time. The row
 * accessors read back a row's style, HTML, shown text or document. Either widget may be null, and
 * each method then does nothing or returns an empty value, null or zero.
 */
#include <chatwidgets/chatmanager.h>

#include "chatitem.h"
#include "chatlistwidget.h"

#include <QListWidget>
#include <QTextBlock>
#include <QTextEdit>

namespace {

// The input as HTML of our own making: text escaped, each emoticon as <img src="PATH"/>, lines as <br/>, and
// blanks kept as typed.
QString inputHtml(const QTextDocument& document)
{
    // pre-wrap keeps runs of spaces and leading blanks, which HTML would otherwise collapse.
    QString html = QStringLiteral("<p style=\"white-space:pre-wrap;\">");
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // Blocks are joined, not ended, by <br/>: two blocks "a" and "b" give "a<br/>b", with no
        // break after the last one.
        if (block != document.begin())
            html += QLatin1String("<br/>");
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat()) {
                const QString tag = QStringLiteral("<img src=\"%1\"/>").arg(format.toImageFormat().name());
                // Adjacent images with the same format merge into one fragment, one object
                // character each, so a fragment of length 2 holds the same face twice and gets two
                // tags.
                for (int i = 0; i < fragment.length(); ++i)
                    html += tag;
            } else {
                // Escaping comes first, so the <br/> put in for a line break inside a block is not
                // escaped itself.
                html += fragment.text().toHtmlEscaped().replace(QChar::LineSeparator, QLatin1String("<br/>"));
            }
        }
    }
    return html + QLatin1String("</p>");
}

const ChatItem* itemAt(QListWidget* list, int row)
{
    // Null for a missing list, an out-of-range row, or a row that is not a `ChatItem`.
    return list ? dynamic_cast<const ChatItem*>(list->item(row)) : nullptr;
}

} // namespace

ChatManager::ChatManager(ChatWidget* chat, EditWidget* edit, HistWidget*, QObject* parent)
    : QObject(parent)
    , m_chat(chat)
    , m_edit(edit)
{
}

ChatManager::~ChatManager() = default;

void ChatManager::setCenterMsgBackColor(const QColor& color) { m_centerBackground = color; }

QListWidget* ChatManager::chatListWidget() const { return m_chat ? m_chat->listWidget() : nullptr; }

QTextEdit* ChatManager::editTextEdit() const { return m_edit ? m_edit->textEdit() : nullptr; }

zov::MsgSendCtx* ChatManager::getSendCtx()
{
    QTextEdit* edit = editTextEdit();
    if (!edit)
        return nullptr;
    // Each call replaces the held context, so the pointer returned by an earlier call no longer
    // points to a live object.
    m_sendCtx = std::make_unique<zov::MsgSendCtx>(inputHtml(*edit->document()));
    return m_sendCtx.get();
}

void ChatManager::clearContent()
{
    if (QTextEdit* edit = editTextEdit())
        edit->clear();
}

void ChatManager::slot_addFace(const QString& path)
{
    QTextEdit* edit = editTextEdit();
    if (!edit)
        return;
    QTextImageFormat face;
    face.setName(path);
    // The image's name is the path, which `inputHtml` later writes back as the tag's src.
    edit->textCursor().insertImage(face);
}

void ChatManager::sendMsgPosAndStyle(ChatManagerStruct& style, zov::MsgCtx* content)
{
    // Ownership is taken before the list check, so `content` is freed even when there is no list.
    std::unique_ptr<zov::MsgCtx> owned(content);
    QListWidget* list = chatListWidget();
    if (!list)
        return;
    // The list lays the row out as it comes into view, and follows it when the reader is at the end.
    list->addItem(new ChatItem(style, std::move(owned), m_centerBackground, list->font()));
}

void ChatManager::sendItems(std::vector<ChatManagerItem> items)
{
    QListWidget* list = chatListWidget();
    if (!list)
        return;
    std::vector<QListWidgetItem*> rows;
    rows.reserve(items.size());
    for (ChatManagerItem& item : items) {
        rows.push_back(new ChatItem(item.style, std::move(item.content), m_centerBackground, list->font()));
    }
    // A `ChatListWidget` lays out and repaints once for the whole batch; a plain list takes the
    // rows one by one.
    if (auto* chat = qobject_cast<ChatListWidget*>(list)) {
        chat->appendItems(rows);
        return;
    }
    for (QListWidgetItem* row : rows)
        list->addItem(row);
}

int ChatManager::itemCount() const
{
    QListWidget* list = chatListWidget();
    return list ? list->count() : 0;
}

ChatManagerStruct ChatManager::itemStyle(int row) const
{
    const ChatItem* item = itemAt(chatListWidget(), row);
    // A row that is not a `ChatItem` gives a default-constructed style.
    return item ? item->style() : ChatManagerStruct();
}

QString ChatManager::itemHtml(int row) const
{
    const ChatItem* item = itemAt(chatListWidget(), row);
    return item ? item->html() : QString();
}

QString ChatManager::itemShownText(int row) const
{
    const ChatItem* item = itemAt(chatListWidget(), row);
    return item ? item->shownText() : QString();
}

const QTextDocument* ChatManager::itemDocument(int row) const
{
    const ChatItem* item = itemAt(chatListWidget(), row);
    return item ? item->document() : nullptr;
}
