#include "ui/part/memberlistwidget.h"

#include "global/customevents.h"
#include "global/eventdeliverer.h"
#include "global/meetingkeys.h"
#include "global/meetingtimings.h"
#include "ui/part/meetingmemberitemform.h"
#include "win/qssmanager.h"

#include <bridge/bridge_init.h>
#include <bridge/dataauth.h>
#include <bridge/interface.h>

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kScrollStep = 20;
constexpr int kStatusWaiting = 2;
// Row widgets kept beyond those in view, for rows that come into view as the list scrolls.
constexpr int kSpareRows = 4;
// Rows beyond those that fit in the view at their smallest height: one cut at the top, one at the bottom.
constexpr int kPartRows = 2;

bool hosting()
{
    return CD && CD->data ? CD->data->get_data(kDataMeetingIsHost, bg::Value(true)).toBool() : true;
}

} // namespace

// One member's row: what it shows, and the widget showing it while it is in view.
class MemberListItem : public QListWidgetItem {
public:
    static constexpr int kType = QListWidgetItem::UserType + 1;
    explicit MemberListItem(const MemberRecord& record)
        : QListWidgetItem(nullptr, kType)
    {
        state.record = record;
    }

    MemberRowState state;
    MeetingMemberItemForm* row = nullptr;
};

MemberListWidget::MemberListWidget(QWidget* parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::NoSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    EventDeliverer::instance()->registerReceiver(UserEventType::RefreshMemItemState, this);
}

MemberListWidget::~MemberListWidget()
{
    EventDeliverer::instance()->unregisterReceiver(UserEventType::RefreshMemItemState, this);
    for (Slot& slot : m_slots)
        disconnect(slot.row, nullptr, this, nullptr);
}

MemberListItem* MemberListWidget::memberItem(int row) const
{
    QListWidgetItem* found = item(row);
    return found && found->type() == MemberListItem::kType ? static_cast<MemberListItem*>(found) : nullptr;
}

int MemberListWidget::heightFor(const MemberRowState& state) const
{
    const double scale = QssManager::dpiScale();
    return state.status == kStatusWaiting ? int(80 * scale) : int(35 * scale);
}

void MemberListWidget::addMember(const MemberRecord& record)
{
    auto* added = new MemberListItem(record);
    added->setSizeHint(QSize(0, heightFor(added->state)));
    m_byPeer.insert(record.peerId, added);
    if (record.host)
        insertItem(0, added);
    else
        addItem(added);
}

bool MemberListWidget::removeMember(const QString& peerId)
{
    const QList<MemberListItem*> found = m_byPeer.values(peerId);
    if (found.isEmpty())
        return false;
    // Of rows sharing a peer id, the last goes: the list's diff counts the first ones as kept.
    int last = -1;
    for (MemberListItem* candidate : found)
        last = std::max(last, row(candidate));
    // Taken out whole: the model tells the list, which lets the row's widget go, while the item is intact.
    delete takeItem(last);
    return true;
}

void MemberListWidget::clearMembers()
{
    clear();
    for (Slot& slot : m_slots) {
        disconnect(slot.row, nullptr, this, nullptr);
        slot.row->hide();
        slot.row->deleteLater();
    }
    m_slots.clear();
}

MeetingMemberItemForm* MemberListWidget::rowWidget(int row) const
{
    const MemberListItem* found = memberItem(row);
    return found ? found->row : nullptr;
}

const MemberRowState* MemberListWidget::rowState(int row) const
{
    const MemberListItem* found = memberItem(row);
    return found ? &found->state : nullptr;
}

// ---- rows and their widgets ----

void MemberListWidget::releaseSlot(Slot& slot)
{
    if (slot.item)
        slot.item->row = nullptr;
    slot.item = nullptr;
    slot.row->hide();
    // A kept widget names no member: nothing that looks rows up by member finds it.
    MemberRowState nobody;
    nobody.record.userId = -1;
    slot.row->setState(nobody);
}

void MemberListWidget::placeLater()
{
    if (m_placeQueued)
        return;
    m_placeQueued = true;
    QMetaObject::invokeMethod(
        this, [this] { placeRows(); }, Qt::QueuedConnection);
}

void MemberListWidget::placeRows()
{
    m_placeQueued = false;
    // A hidden list keeps its widgets where they are; it places its rows as it shows.
    if (!isVisible()) {
        makeSlotsLater();
        return;
    }
    // Rows on their way out are still in the model, no longer in the tops: the list places its rows once
    // they are gone.
    if (m_tops.size() != size_t(count()) + 1) {
        placeLater();
        return;
    }
    const int offset = verticalOffset();
    const int width = viewport()->width();
    int first = -1;
    int last = -1;
    if (count() > 0) {
        first = rowAt(std::max(0, offset));
        last = rowAt(offset + viewport()->height() - 1);
        if (last < 0)
            last = count() - 1;
    }
    QSet<MemberListItem*> inView;
    if (first >= 0) {
        for (int row = first; row <= last; ++row)
            inView.insert(memberItem(row));
    }
    for (Slot& slot : m_slots) {
        if (slot.item && !inView.contains(slot.item))
            releaseSlot(slot);
    }
    size_t spare = 0;
    for (int row = first; first >= 0 && row <= last; ++row) {
        MemberListItem* shown = memberItem(row);
        if (!shown)
            continue;
        if (!shown->row) {
            while (spare < m_slots.size() && m_slots[spare].item)
                ++spare;
            if (spare == m_slots.size())
                addSlot();
            Slot& slot = m_slots[spare];
            slot.item = shown;
            shown->row = slot.row;
            slot.row->setState(shown->state);
        }
        const QRect place = rowRect(row);
        shown->row->setGeometry(0, place.top(), width, place.height());
        shown->row->show();
    }
    // Keep widgets for a view full of rows and a few for the rows that scrolling brings; let the rest go.
    const size_t wanted = slotsWanted();
    int kept = 0;
    for (auto slot = m_slots.begin(); slot != m_slots.end();) {
        if (slot->item || ++kept <= kSpareRows || m_slots.size() <= wanted) {
            ++slot;
            continue;
        }
        disconnect(slot->row, nullptr, this, nullptr);
        slot->row->deleteLater();
        slot = m_slots.erase(slot);
    }
    makeSlotsLater();
}

size_t MemberListWidget::slotsWanted() const
{
    const int smallest = std::max(1, heightFor(MemberRowState()));
    return size_t(std::max(0, viewport()->height()) / smallest + kPartRows + kSpareRows);
}

MemberListWidget::Slot& MemberListWidget::addSlot()
{
    // Made in the viewport it shows in: moved there later, it and its styled children would be polished a
    // second time.
    auto* made = new MeetingMemberItemForm(viewport(), MeetingMemberItemForm::StateEvents::FromList);
    made->hide();
    connect(made, &MeetingMemberItemForm::stateChanged, this, [this, made] {
        for (const Slot& slot : m_slots) {
            if (slot.row == made && slot.item)
                slot.item->state = made->state();
        }
    });
    m_slots.push_back({ made, nullptr });
    return m_slots.back();
}

void MemberListWidget::makeSlotsLater()
{
    if (m_makeQueued || m_slots.size() >= slotsWanted())
        return;
    m_makeQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_makeQueued = false;
        if (m_slots.size() >= slotsWanted())
            return;
        // Styled now, while nothing waits: the rows a class brings at once then only show what they hold.
        addSlot().row->ensurePolished();
        makeSlotsLater();
    });
}

// ---- state events ----

bool MemberListWidget::event(QEvent* event)
{
    if (int(event->type()) == UserEventType::RefreshMemItemState) {
        const auto* refresh = static_cast<RefreshMemItemStateEvent*>(event);
        takeStateEvent(refresh->userId, refresh->kind, refresh->status);
        return true;
    }
    return QListWidget::event(event);
}

void MemberListWidget::takeStateEvent(qint64 userId, int kind, int status)
{
    const bool host = hosting();
    // Every row of the member's: one account may be in the room twice.
    for (int row = 0; row < count(); ++row) {
        MemberListItem* member = memberItem(row);
        if (!member || member->state.record.userId != userId)
            continue;
        const MemberStateChange change = applyMemberState(member->state, kind, status, host);
        if (change.hideTipLater) {
            QTimer::singleShot(meetingTimings().rowTipHideMs, this,
                [this, peer = member->state.record.peerId, serial = member->state.tipSerial] {
                    hideTip(peer, serial);
                });
        }
        if (member->row)
            member->row->setState(member->state);
        if (change.resize)
            member->setSizeHint(QSize(0, heightFor(member->state))); // the list places its rows again
    }
}

void MemberListWidget::hideTip(const QString& peerId, quint64 serial)
{
    for (MemberListItem* member : m_byPeer.values(peerId)) {
        if (member->state.tipSerial != serial)
            continue;
        member->state.tip.clear();
        if (member->row)
            member->row->setState(member->state);
    }
}

// ---- the model's changes ----

void MemberListWidget::rowsInserted(const QModelIndex& parent, int start, int end)
{
    if (!parent.isValid() && start >= 0 && end >= start && size_t(start) < m_tops.size()) {
        const size_t first = size_t(start);
        const size_t added = size_t(end - start + 1);
        m_tops.insert(m_tops.begin() + long(first) + 1, added, m_tops[first]);
        for (size_t row = first; row < first + added; ++row) {
            const QListWidgetItem* inserted = item(int(row));
            m_tops[row + 1] = m_tops[row] + (inserted ? std::max(0, inserted->sizeHint().height()) : 0);
        }
        const int shift = m_tops[first + added] - m_tops[first];
        for (size_t top = first + added + 1; top < m_tops.size(); ++top)
            m_tops[top] += shift;
        rowsMoved(int(first));
    }
    QAbstractItemView::rowsInserted(parent, start, end);
}

void MemberListWidget::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    if (parent.isValid() || start < 0 || end < start || size_t(end) + 1 >= m_tops.size())
        return;
    for (int row = start; row <= end; ++row) {
        MemberListItem* gone = memberItem(row);
        if (!gone)
            continue;
        m_byPeer.remove(gone->state.record.peerId, gone);
        for (Slot& slot : m_slots) {
            if (slot.item == gone)
                releaseSlot(slot);
        }
    }
    const int removed = m_tops[size_t(end) + 1] - m_tops[size_t(start)];
    m_tops.erase(m_tops.begin() + start + 1, m_tops.begin() + end + 2);
    for (size_t top = size_t(start) + 1; top < m_tops.size(); ++top)
        m_tops[top] -= removed;
    rowsMoved(start);
}

void MemberListWidget::dataChanged(
    const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles)
{
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    if (!topLeft.isValid() || !bottomRight.isValid() || topLeft.parent().isValid()
        || !(roles.isEmpty() || roles.contains(Qt::SizeHintRole)))
        return;
    const int first = std::max(0, topLeft.row());
    const int last = std::min(bottomRight.row(), int(m_tops.size()) - 2);
    bool changed = false;
    for (int row = first; row <= last; ++row) {
        const QListWidgetItem* found = item(row);
        const int height = found ? std::max(0, found->sizeHint().height()) : 0;
        changed = changed || height != rowHeight(row);
    }
    if (!changed)
        return;
    retop(first);
    updateGeometries();
    viewport()->update();
    placeRows();
}

void MemberListWidget::beginChanges() { m_changing = true; }

void MemberListWidget::endChanges()
{
    m_changing = false;
    if (m_changedFrom < 0)
        return;
    const int from = std::min(m_changedFrom, int(m_tops.size()) - 1);
    m_changedFrom = -1;
    rowsMoved(from);
}

void MemberListWidget::rowsMoved(int row)
{
    if (m_changing) {
        m_changedFrom = m_changedFrom < 0 ? row : std::min(m_changedFrom, row);
        return;
    }
    updateGeometries();
    updateFrom(row);
    placeLater();
}

void MemberListWidget::updateFrom(int row)
{
    // The rows from `row` on moved: what shows of them is painted again, nothing above them.
    const int top = m_tops[std::min(size_t(row), m_tops.size() - 1)] - verticalOffset();
    if (top < viewport()->height())
        viewport()->update(QRect(0, std::max(0, top), viewport()->width(), viewport()->height()));
}

void MemberListWidget::retop(int row)
{
    for (size_t at = size_t(row); at + 1 < m_tops.size(); ++at) {
        const QListWidgetItem* found = item(int(at));
        m_tops[at + 1] = m_tops[at] + (found ? std::max(0, found->sizeHint().height()) : 0);
    }
}

void MemberListWidget::reset()
{
    // The model's items are gone already: the widgets let go of them without looking.
    for (Slot& slot : m_slots)
        slot.item = nullptr;
    for (Slot& slot : m_slots)
        releaseSlot(slot);
    m_byPeer.clear();
    m_tops.assign(1, 0);
    QListWidget::reset();
    m_tops.assign(size_t(count()) + 1, 0);
    retop(0);
    for (int row = 0; row < count(); ++row) {
        if (MemberListItem* member = memberItem(row))
            m_byPeer.insert(member->state.record.peerId, member);
    }
    updateGeometries();
    placeLater();
}

// ---- the view ----

void MemberListWidget::doItemsLayout()
{
    // Rows are placed as they come; QListView would measure every row again.
    QAbstractItemView::doItemsLayout();
    placeLater();
}

void MemberListWidget::resizeEvent(QResizeEvent* event)
{
    // Called for the viewport's resizing as well: it changes size without the list when the scroll bar
    // comes or goes.
    QAbstractItemView::resizeEvent(event);
    updateGeometries();
    placeRows();
}

void MemberListWidget::showEvent(QShowEvent* event)
{
    QListWidget::showEvent(event);
    placeRows();
}

void MemberListWidget::updateGeometries()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(kScrollStep);
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, m_tops.back() - viewport()->height()));
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

void MemberListWidget::paintEvent(QPaintEvent* event)
{
    // The rows' background and rule, as the style sheet draws an item; the widgets show the rest.
    QPainter painter(viewport());
    const QRect area = event->rect();
    const int first = rowAt(std::max(0, area.top() + verticalOffset()));
    if (first < 0)
        return;
    QStyleOptionViewItem option = viewOptions();
    for (int row = first; size_t(row) + 1 < m_tops.size(); ++row) {
        const QRect place = rowRect(row);
        if (place.top() > area.bottom())
            break;
        option.rect = place;
        itemDelegate()->paint(&painter, option, model()->index(row, 0, rootIndex()));
    }
}

void MemberListWidget::scrollContentsBy(int dx, int dy)
{
    viewport()->scroll(dx, dy);
    placeRows();
}

int MemberListWidget::horizontalOffset() const { return 0; }

int MemberListWidget::verticalOffset() const { return verticalScrollBar()->value(); }

int MemberListWidget::rowAt(int y) const
{
    if (y < 0 || y >= m_tops.back())
        return -1;
    return int(std::upper_bound(m_tops.begin(), m_tops.end(), y) - m_tops.begin()) - 1;
}

QRect MemberListWidget::rowRect(int row) const
{
    if (row < 0 || size_t(row) + 1 >= m_tops.size())
        return QRect();
    return QRect(0, m_tops[size_t(row)] - verticalOffset(), viewport()->width(), rowHeight(row));
}

QRect MemberListWidget::visualRect(const QModelIndex& index) const
{
    return index.isValid() && index.parent() == rootIndex() ? rowRect(index.row()) : QRect();
}

QModelIndex MemberListWidget::indexAt(const QPoint& point) const
{
    const int row = rowAt(point.y() + verticalOffset());
    return row >= 0 && row < count() ? model()->index(row, 0, rootIndex()) : QModelIndex();
}

void MemberListWidget::scrollTo(const QModelIndex& index, ScrollHint hint)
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

QModelIndex MemberListWidget::moveCursor(CursorAction, Qt::KeyboardModifiers) { return QModelIndex(); }

void MemberListWidget::setSelection(const QRect&, QItemSelectionModel::SelectionFlags) { }

QRegion MemberListWidget::visualRegionForSelection(const QItemSelection&) const { return QRegion(); }
