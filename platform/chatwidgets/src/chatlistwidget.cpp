#include "chatlistwidget.h"

#include "chatitem.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <limits>

namespace {

constexpr int kScrollStep = 20;
// A reader this close to the end is at the end: a pixel or two short of it is no choice to read back.
constexpr int kEndSlack = 4;

} // namespace

ChatListWidget::ChatListWidget(QWidget* parent)
    : QListWidget(parent)
{
    // The reader's own scrolling decides whether the list follows new rows; the list's own changes of range
    // and value do not. The bar's value as it stands, not as emitted: laying out the rows that came into view
    // may have moved it since.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!m_adjusting)
            m_following = verticalScrollBar()->value() >= verticalScrollBar()->maximum() - kEndSlack;
    });
    // Removed rows draw those below them up, perhaps into view.
    connect(model(), &QAbstractItemModel::rowsRemoved, this, [this] {
        m_removing = false;
        fitVisible();
    });
}

ChatItem* ChatListWidget::chatItem(int row) const { return dynamic_cast<ChatItem*>(item(row)); }

void ChatListWidget::fitToWidth()
{
    if (viewport()->width() != m_width)
        fitAll();
}

void ChatListWidget::fitAll()
{
    // What the reader sees: the end, or the row at the viewport's top and how far down into it.
    const int value = verticalOffset();
    const int anchor = m_following ? -1 : rowAt(value);
    const int offset = anchor >= 0 ? value - m_tops[size_t(anchor)] : 0;
    m_width = viewport()->width();
    // Every row takes a height guessed for the new width; those in or near the view are laid out below, the
    // others as they come into view. The row at the top is laid out first, for its offset to hold.
    for (int row = 0; size_t(row) + 1 < m_tops.size(); ++row) {
        if (ChatItem* found = chatItem(row)) {
            if (row == anchor)
                found->fit(m_width);
            else
                found->estimate(m_width);
        }
    }
    placeFrom(0);
    m_adjusting = true;
    placeScrollBar(anchor >= 0 ? m_tops[size_t(anchor)] + std::min(offset, std::max(0, rowHeight(anchor) - 1))
            : m_following      ? std::numeric_limits<int>::max()
                               : value);
    m_adjusting = false;
    updateGeometries();
    viewport()->update();
}

void ChatListWidget::placeFrom(size_t row)
{
    for (; row + 1 < m_tops.size(); ++row) {
        const ChatItem* found = chatItem(int(row));
        m_tops[row + 1] = m_tops[row] + (found ? found->height() : 0);
    }
}

void ChatListWidget::placeNewRows(size_t first, size_t added)
{
    for (size_t row = first; row < first + added; ++row) {
        if (ChatItem* found = chatItem(int(row)))
            found->estimate(m_width);
    }
    placeFrom(std::min(first, m_following ? fitTail(first) : first));
    updateGeometries();
}

size_t ChatListWidget::fitTail(size_t none)
{
    size_t first = none;
    const int shown = viewport()->height() + reach();
    int covered = 0;
    for (int row = count() - 1; row >= 0 && covered < shown; --row) {
        if (ChatItem* found = chatItem(row)) {
            if (!found->isFitted(m_width)) {
                found->fit(m_width);
                first = size_t(row);
            }
            covered += found->height();
        }
    }
    return first;
}

void ChatListWidget::fitVisible()
{
    if (m_fitting || m_removing || m_width != viewport()->width() || m_tops.size() < 2)
        return;
    m_fitting = true;
    bool changed = false;
    for (;;) {
        QScrollBar* bar = verticalScrollBar();
        const int value = verticalOffset();
        const bool atEnd = value >= bar->maximum() - kEndSlack;
        const int anchor = rowAt(value);
        const int offset = anchor >= 0 ? value - m_tops[size_t(anchor)] : 0;
        const int bottom = value + viewport()->height() + reach();
        size_t first = m_tops.size();
        for (int row = std::max(0, rowAt(std::max(0, value - reach())));
             size_t(row) + 1 < m_tops.size() && m_tops[size_t(row)] < bottom; ++row) {
            ChatItem* found = chatItem(row);
            if (found && !found->isFitted(m_width)) {
                found->fit(m_width);
                first = std::min(first, size_t(row));
            }
        }
        if (first == m_tops.size())
            break;
        changed = true;
        placeFrom(first);
        m_adjusting = true;
        placeScrollBar(atEnd  ? std::numeric_limits<int>::max()
                : anchor >= 0 ? m_tops[size_t(anchor)] + offset
                              : value);
        m_adjusting = false;
    }
    m_fitting = false;
    if (changed)
        viewport()->update();
}

void ChatListWidget::rowsInserted(const QModelIndex& parent, int start, int end)
{
    if (!parent.isValid() && start >= 0 && end >= start && size_t(start) < m_tops.size()) {
        const size_t first = size_t(start);
        const size_t added = size_t(end - start + 1);
        m_tops.insert(m_tops.begin() + long(first) + 1, added, m_tops[first]);
        if (m_appending) {
            // Placed when the last of them is in.
        } else if (viewport()->width() != m_width) {
            // A hidden list's viewport changes its width without telling it.
            fitAll();
        } else {
            // The rows after the new ones keep their heights and move down by the new ones'.
            placeNewRows(first, added);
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
    placeNewRows(size_t(first), items.size());
    viewport()->update(rowRect(first).united(rowRect(count() - 1)));
}

void ChatListWidget::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    if (parent.isValid() || start < 0 || end < start || size_t(end) + 1 >= m_tops.size())
        return;
    m_removing = true; // the rows are still in the model, no longer in m_tops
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
    m_adjusting = true;
    placeScrollBar(m_following ? std::numeric_limits<int>::max() : verticalOffset());
    m_adjusting = false;
    fitVisible();
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

void ChatListWidget::placeScrollBar(int value)
{
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(kScrollStep);
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, m_tops.back() - viewport()->height()));
    bar->setValue(value);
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

void ChatListWidget::scrollContentsBy(int dx, int dy)
{
    viewport()->scroll(dx, dy);
    if (!m_adjusting)
        fitVisible(); // the reader scrolled rows into view
}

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
