#pragma once

#include "ui/part/memberrecord.h"

#include <QListWidget>
#include <QMultiHash>

#include <vector>

class MeetingMemberItemForm;
class MemberListItem;

// The meeting's member list: one item per member, which keeps the member's row state, and row widgets
// (`MeetingMemberItemForm`, styled and with the host's buttons) only for the rows in view. As the list
// scrolls or changes, the widgets of rows gone out of view show the rows come into it. Widgets for a view
// full of rows are made ahead, one a turn of the event loop, so that a class filling the view at once only
// shows its rows. Rows lie one below the other, each as high as its item's size hint and as wide as the
// viewport; their tops are kept, so a member coming or going costs what the rows in view cost, whatever the
// list holds. The list takes its members' state events (`RefreshMemItemStateEvent`) for every row, in view or
// not. GUI thread only.
class MemberListWidget : public QListWidget {
    Q_OBJECT
public:
    explicit MemberListWidget(QWidget* parent = nullptr);
    ~MemberListWidget() override;

    // Adds a member's row: the host's on top, the others at the bottom.
    void addMember(const MemberRecord& record);
    // Removes the row of the member with this peer id (the last of them, should there be several); false when
    // there is none.
    bool removeMember(const QString& peerId);
    // Removes every row, and the row widgets with them.
    void clearMembers();
    // Between these, rows come and go without the list measuring its scroll range and repainting for each:
    // endChanges() does so once, for all of them.
    void beginChanges();
    void endChanges();
    // Gives the rows now in view their widgets. The list does so itself as it scrolls, resizes or shows,
    // and after a change once control is back in the event loop; a caller that changed the list calls it to
    // have the rows in place at once.
    void placeRows();

    // The widget showing `row`, null when the row is out of view.
    MeetingMemberItemForm* rowWidget(int row) const;
    // What `row` shows, null when there is no such row.
    const MemberRowState* rowState(int row) const;
    // The row widgets there are, showing a row or kept for the next.
    int rowWidgetCount() const { return int(m_slots.size()); }

    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void doItemsLayout() override;
    void reset() override;

protected:
    bool event(QEvent* event) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void dataChanged(
        const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;

private:
    // A row widget and the item it shows, null while it is kept for the next.
    struct Slot {
        MeetingMemberItemForm* row = nullptr;
        MemberListItem* item = nullptr;
    };

    MemberListItem* memberItem(int row) const;
    int rowHeight(int row) const { return m_tops[size_t(row) + 1] - m_tops[size_t(row)]; }
    int rowAt(int y) const; // the row containing content height `y`, or -1
    QRect rowRect(int row) const;
    int heightFor(const MemberRowState& state) const;
    // Row tops from `row` on, after the heights of rows from there changed.
    void retop(int row);
    void updateFrom(int row);
    // After rows from `row` on moved: the scroll range and what shows of them, now or at endChanges().
    void rowsMoved(int row);
    void releaseSlot(Slot& slot);
    // A new row widget, hidden, kept for the next row.
    Slot& addSlot();
    // How many row widgets the list keeps at the least: a view full of rows at their smallest and spare ones.
    size_t slotsWanted() const;
    // Makes the widgets the list wants, one a turn while the event loop runs: a class joining at once then
    // finds its rows' widgets made and styled.
    void makeSlotsLater();
    void placeLater();
    void takeStateEvent(qint64 userId, int kind, int status);
    void hideTip(const QString& peerId, quint64 serial);

    std::vector<int> m_tops { 0 }; // m_tops[row] is the row's top in the content, back() the content's height
    std::vector<Slot> m_slots;
    QMultiHash<QString, MemberListItem*> m_byPeer;
    bool m_placeQueued = false;
    bool m_makeQueued = false;
    bool m_changing = false; // between beginChanges() and endChanges()
    int m_changedFrom = -1; // the first row moved meanwhile, -1 for none
};
