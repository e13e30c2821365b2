/*
 * Builds the two chat panes: a `ChatListWidget` that fills its widget edge to edge and only
 * displays rows, and an input editor whose document highlights emoji and which accepts pasted
 * content as plain text only.
 */
#include <chatwidgets/chatwidget.h>

#include "chatlistwidget.h"
#include "emojihighlighter.h"
#include "resourcedocument.h"

#include <QListWidget>
#include <QMimeData>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// The input's editor: its document loads resources only, and pastes come in as plain text.
class ChatTextEdit : public QTextEdit {
public:
    explicit ChatTextEdit(QWidget* parent)
        : QTextEdit(parent)
    {
        auto* document = new ResourceOnlyDocument(this);
        setDocument(document);
        document->installImageHandler();
        new EmojiHighlighter(document);
        // Rich text dropped or pasted in is refused, so the document keeps only text and the
        // images added through its cursor.
        setAcceptRichText(false);
    }

protected:
    void insertFromMimeData(const QMimeData* source) override
    {
        // Clipboard data without text, such as an image alone, inserts nothing.
        if (source->hasText())
            textCursor().insertText(source->text());
    }
};

} // namespace

ChatWidget::ChatWidget(QWidget* parent)
    : QWidget(parent)
    , m_list(new ChatListWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    // Rows cannot be selected or focused, and there is no horizontal scroll bar, since each row is
    // as wide as the viewport.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QListWidget* ChatWidget::listWidget() const { return m_list; }

EditWidget::EditWidget(QWidget* parent)
    : QWidget(parent)
    , m_edit(new ChatTextEdit(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_edit);
}
