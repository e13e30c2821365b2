#include "chatlistwidget.h"

#include "chatitem.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {

constexpr int kScrollStep = 20;
// A reader this close to the end is at the end: a pixel or two short of it is no choice to read back.
constexpr int kEndSlack = 4;

} // namespace

ChatListWidget::ChatListWidget(QWidget* parent)
    : QListWidget(parent)
{
    // The reader's own scrolling decides whether the list follows new rows; the list's own changes of range
    // and value do not.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_adjusting)
            m_following = value >= verticalScrollBar()->maximum() - kEndSlack;
    });
}

ChatItem* ChatListWidget::chatItem(int row) const { return dynamic_cast<ChatItem*>(item(row)); }

int ChatListWidget::fitRow(int row)
{
    ChatItem* found = chatItem(row);
    if (!found)
        return 0;
    found->fit(m_width);
    return found->height();
}

void ChatListWidget::fitToWidth()
{
    if (viewport()->width() != m_width)
        fitAll();
}

void ChatListWidget::fitAll()
{
    m_width = viewport()->width();
    for (size_t row = 0; row + 1 < m_tops.size(); ++row)
        m_tops[row + 1] = m_tops[row] + fitRow(int(row));
    updateGeometries();
    viewport()->update();
}

void ChatListWidget::rowsInserted(const QModelIndex& parent, int start, int end)
{
    if (!parent.isValid() && start >= 0 && end >= start && size_t(start) < m_tops.size()) {
        const size_t first = size_t(start);
        const size_t added = size_t(end - start + 1);
        m_tops.insert(m_tops.begin() + long(first) + 1, added, m_tops[first]);
        if (m_appending) {
            // Laid out when the last of them is in.
        } else if (viewport()->width() != m_width) {
            // A hidden list's viewport changes its width without telling it.
            fitAll();
        } else {
            // The rows after the new ones keep their heights and move down by the new ones'.
            for (size_t row = first; row < first + added; ++row)
                m_tops[row + 1] = m_tops[row] + fitRow(int(row));
            const int shift = m_tops[first + added] - m_tops[first];
            for (size_t top = first + added + 1; top < m_tops.size(); ++top)
                m_tops[top] += shift;
            updateGeometries();
            const QRect changed = rowRect(start).united(rowRect(end));
            viewport()->update(
                end + 1 < count() ? QRect(0, changed.top(), m_width, viewport()->height()) : changed);
        }
    }
    QAbstractItemView::rowsInserted(parent, start, end);
}

void ChatListWidget::appendItems(const std::vector<QListWidgetItem*>& items)
{
    if (items.empty())
        return;
    const int first = count();
    m_appending = true;
    for (QListWidgetItem* item : items)
        addItem(item);
    m_appending = false;
    if (viewport()->width() != m_width) {
        fitAll();
        return;
    }
    for (size_t row = size_t(first); row + 1 < m_tops.size(); ++row)
        m_tops[row + 1] = m_tops[row] + fitRow(int(row));
    updateGeometries();
    viewport()->update(rowRect(first).united(rowRect(count() - 1)));
}

void ChatListWidget::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    if (parent.isValid() || start < 0 || end < start || size_t(end) + 1 >= m_tops.size())
        return;
    const int removed = m_tops[size_t(end) + 1] - m_tops[size_t(start)];
    m_tops.erase(m_tops.begin() + start + 1, m_tops.begin() + end + 2);
    for (size_t top = size_t(start) + 1; top < m_tops.size(); ++top)
        m_tops[top] -= removed;
    updateGeometries();
    viewport()->update();
}

void ChatListWidget::reset()
{
    m_tops.assign(1, 0);
    m_following = true;
    QListWidget::reset();
}

void ChatListWidget::doItemsLayout()
{
    fitToWidth();
    QAbstractItemView::doItemsLayout();
}

void ChatListWidget::resizeEvent(QResizeEvent* event)
{
    QAbstractItemView::resizeEvent(event);
    fitToWidth();
}

bool ChatListWidget::viewportEvent(QEvent* event)
{
    // The viewport narrows without the list changing size when the scroll bar comes in.
    if (event->type() == QEvent::Resize)
        fitToWidth();
    return QListWidget::viewportEvent(event);
}

void ChatListWidget::updateGeometries()
{
    QScrollBar* bar = verticalScrollBar();
    m_adjusting = true;
    bar->setSingleStep(kScrollStep);
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, m_tops.back() - viewport()->height()));
    if (m_following)
        bar->setValue(bar->maximum());
    m_adjusting = false;
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

void ChatListWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect area = event->rect();
    const int first = rowAt(std::max(0, area.top() + verticalOffset()));
    if (first < 0)
        return;
    for (int row = first; size_t(row) + 1 < m_tops.size(); ++row) {
        const QRect place = rowRect(row);
        if (place.top() > area.bottom())
            break;
        if (ChatItem* found = chatItem(row))
            found->paint(painter, place, area);
    }
}

void ChatListWidget::scrollContentsBy(int dx, int dy) { viewport()->scroll(dx, dy); }

int ChatListWidget::horizontalOffset() const { return 0; }

int ChatListWidget::verticalOffset() const { return verticalScrollBar()->value(); }

int ChatListWidget::rowAt(int y) const
{
    if (y < 0 || y >= m_tops.back())
        return -1;
    return int(std::upper_bound(m_tops.begin(), m_tops.end(), y) - m_tops.begin()) - 1;
}

QRect ChatListWidget::rowRect(int row) const
{
    if (row < 0 || size_t(row) + 1 >= m_tops.size())
        return QRect();
    return QRect(0, m_tops[size_t(row)] - verticalOffset(), m_width, rowHeight(row));
}

QRect ChatListWidget::visualRect(const QModelIndex& index) const
{
    return index.isValid() && index.parent() == rootIndex() ? rowRect(index.row()) : QRect();
}

QModelIndex ChatListWidget::indexAt(const QPoint& point) const
{
    const int row = rowAt(point.y() + verticalOffset());
    return row >= 0 && row < count() ? model()->index(row, 0, rootIndex()) : QModelIndex();
}

void ChatListWidget::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    const QRect place = visualRect(index);
    if (!place.isValid())
        return;
    const int height = viewport()->height();
    const int top = place.top() + verticalOffset();
    int value = verticalOffset();
    switch (hint) {
    case PositionAtTop:
        value = top;
        break;
    case PositionAtBottom:
        value = top + place.height() - height;
        break;
    case PositionAtCenter:
        value = top + (place.height() - height) / 2;
        break;
    case EnsureVisible:
        if (place.top() < 0)
            value = top;
        else if (place.bottom() >= height)
            value = std::min(top, top + place.height() - height);
        break;
    }
    verticalScrollBar()->setValue(value);
}

QModelIndex ChatListWidget::moveCursor(CursorAction, Qt::KeyboardModifiers) { return QModelIndex(); }

void ChatListWidget::setSelection(const QRect&, QItemSelectionModel::SelectionFlags) { }

QRegion ChatListWidget::visualRegionForSelection(const QItemSelection&) const { return QRegion(); }
