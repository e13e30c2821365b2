#pragma once

#include <QListWidget>

#include <vector>

class ChatItem;

// The message list: a QListWidget of `ChatItem`s that it places and paints itself, one below the other, each
// as wide as the viewport. QListView would measure and place every row again on each insertion; a chat
// appends, so here a row is laid out once, when it comes in, and its top is kept: showing a new row costs the
// same whatever the list holds. A change of width lays out again only the rows whose lines it changes. A list
// at its end follows what comes in and stays at its end as it changes size; a list the reader scrolled away
// from stays where it is, until the reader scrolls back to the end. Rows of another kind take no room.
// GUI thread only.
class ChatListWidget : public QListWidget {
    Q_OBJECT
public:
    explicit ChatListWidget(QWidget* parent = nullptr);

    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void doItemsLayout() override;
    void reset() override;
    // Appends `items` (taken over) in order as one change: the new rows are laid out, and the list placed and
    // repainted, once for all of them.
    void appendItems(const std::vector<QListWidgetItem*>& items);

protected:
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;

private:
    ChatItem* chatItem(int row) const;
    int rowHeight(int row) const { return m_tops[size_t(row) + 1] - m_tops[size_t(row)]; }
    // Row containing content height `y`, or -1.
    int rowAt(int y) const;
    QRect rowRect(int row) const;
    // Lays row out for the present width; its height.
    int fitRow(int row);
    // Fits every row to the viewport's present width, when it has changed; a list at its end stays there.
    void fitToWidth();
    void fitAll();

    // m_tops[row] is the row's top in the content, m_tops.back() the content's height.
    std::vector<int> m_tops { 0 };
    int m_width = -1; // the width the rows are fitted to
    bool m_following = true; // the reader is at the end: the list keeps to it
    bool m_adjusting = false; // the list sets its scroll bar itself
    bool m_appending = false; // rows come in through appendItems, which lays them out when all are in
};
