#pragma once

#include <QListWidget>

#include <vector>

class ChatItem;

// The message list: a QListWidget of `ChatItem`s that it places and paints itself, one below the other, each
// as wide as the viewport. QListView would measure and place every row again on each insertion; a chat
// appends, so here a row's top is kept, and a row is laid out only when it is in or near the viewport: one
// that comes in out of view (a class's burst of notices, texts below a reader who scrolled back) holds a
// height guessed from its length until it comes into view. Showing new rows costs what they show, whatever
// the list holds. A change of width is taken as arrivals are: every row gets a height guessed for the new
// width, and only those in or near the viewport are laid out again. A list at its end follows what comes in
// and stays at its end as it changes size; a list the reader scrolled away from keeps the row at its top,
// and how far down into it the reader is, through arrivals and changes of width alike, until the reader
// scrolls back to the end. Rows of another kind take no room. GUI thread only.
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
    // How far above and below the viewport rows are laid out with those in it.
    int reach() const { return viewport()->height() / 2; }
    // Takes in rows [first, first + added), which have no height yet: the rows a list that follows will show
    // are laid out, the others estimated.
    void placeNewRows(size_t first, size_t added);
    // Lays out the last rows that a list at its end shows, those not yet laid out; the first row laid out,
    // or `none` when there was none.
    size_t fitTail(size_t none);
    // Places the rows from `row` on by their heights as they stand.
    void placeFrom(size_t row);
    // Lays out the rows in or near the viewport that hold an estimate, keeping what the reader sees in place:
    // the end for a list at its end, else the row at the viewport's top.
    void fitVisible();
    // The scroll bar's range for the content's height, and its value (kept within the range).
    void placeScrollBar(int value);
    // Fits the rows to the viewport's present width, when it has changed, keeping what the reader sees.
    void fitToWidth();
    void fitAll();

    // m_tops[row] is the row's top in the content, m_tops.back() the content's height.
    std::vector<int> m_tops { 0 };
    int m_width = -1; // the width the rows are fitted to
    bool m_following = true; // the reader is at the end: the list keeps to it
    bool m_adjusting = false; // the list sets its scroll bar itself
    bool m_appending = false; // rows come in through appendItems, which places them when all are in
    bool m_fitting = false; // fitVisible is at work
    bool m_removing = false; // between rows' removal from m_tops and from the model
};
