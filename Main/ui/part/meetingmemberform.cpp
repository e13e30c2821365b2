/*
 * Runs the meeting's side panel: the co-broadcast tile strip, the member list with its count, and
 * the switch between the list and chat pages, either of which can be popped out. Tiles live in a
 * fixed array of places that are built lazily, and are handed out from m_freePlaces in queue
 * order. m_shownTiles holds the tiles in use, in display order, and its index drives paging. Every
 * change to the strip ends in relayoutTiles, which publishes the tile count, hides every built
 * tile and then shows those on the current page. Custom events from the EventDeliverer hub clear
 * the panel, set the title, refresh the tiles and flag new chat.
 */
#include "ui/part/meetingmemberform.h"

#include "ui_meetingmemberform.h"

#include "global/customevents.h"
#include "global/datakeys.h"
#include "global/eventdeliverer.h"
#include "global/meetingkeys.h"
#include "global/meetingtimings.h"
#include "global/settings.h"
#include "ui/part/meetingchatroomform.h"
#include "ui/part/memberinteractform.h"
#include "ui/part/memberlistwidget.h"
#include "ui/part/tilepaging.h"
#include "win/qssmanager.h"

#include <bridge/bg_log.h>
#include <bridge/bridge_init.h>
#include <bridge/dataauth.h>
#include <bridge/interface.h>

#include <QButtonGroup>
#include <QGridLayout>
#include <QLayout>
#include <QTimer>

#include <algorithm>
#include <iterator>

namespace {

// Loaded once by a QssManager parented to the form, so the manager goes with the form.
constexpr char kStyleSheet[] = ":/qss/part/meetingmemberform.css";
constexpr char kSelfName[] = "我";

// The same array is used to register in the constructor and to unregister in the destructor, so
// the two always pair.
constexpr int kEvents[] = {
    UserEventType::CloseMeeting,
    UserEventType::V3ReadyToCreateMeeting,
    UserEventType::V3ReadyToAddMeeting,
    UserEventType::V3WindowsStateChange,
    UserEventType::ReciveChatMsg,
};

// With no CD or no data store, every read gives the fallback, so the form works before the bridge
// is up.
bg::Value dataValue(const char* key, const bg::Value& fallback)
{
    return CD && CD->data ? CD->data->get_data(key, fallback) : fallback;
}

} // namespace

MeetingMemberForm::MeetingMemberForm(QWidget* parent)
    : QWidget(parent)
    , ui(std::make_unique<Ui::MeetingMemberForm>())
{
    // The ui must exist before initForm, which sizes and hides its widgets.
    ui->setupUi(this);
    (new QssManager(this, false))->loadStyleSheet(QString::fromLatin1(kStyleSheet));
    // initForm runs before any event is registered, so the first event sees an empty strip and a
    // sized panel.
    initForm();
    for (int type : kEvents)
        EventDeliverer::instance()->registerReceiver(type, this);

    // The chat form's signals are passed through unchanged, so the meeting form can connect to
    // this panel alone.
    connect(ui->widget_chat, &MeetingChatRoomForm::SignalForbiddenAll, this,
        &MeetingMemberForm::SignalForbiddenAll);
    connect(ui->widget_chat, &MeetingChatRoomForm::sig_hideChatroomDialog, this,
        &MeetingMemberForm::sig_hideChatroomDialog);

    ui->pushButton_showNext->hide();
    // Parented to the form and exclusive, so exactly one of the two page buttons is checked; the
    // other handlers and the event code rely on that.
    auto* pages = new QButtonGroup(this);
    pages->setExclusive(true);
    pages->addButton(ui->pushButton_pagebtn_memberlist);
    pages->addButton(ui->pushButton_pagebtn_chatroom);
    ui->pushButton_pagebtn_memberlist->setCheckable(true);
    ui->pushButton_pagebtn_chatroom->setCheckable(true);
    ui->pushButton_pagebtn_memberlist->setChecked(true);
    ui->stackedWidget->setCurrentWidget(ui->page_member_list);
    ui->listWidget_viewer->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

MeetingMemberForm::~MeetingMemberForm()
{
    for (int type : kEvents)
        EventDeliverer::instance()->unregisterReceiver(type, this);
}

void MeetingMemberForm::initForm()
{
    // Heights are scaled by the DPI factor, so at 1.5 both bars are 150 px.
    const double scale = QssManager::dpiScale();
    ui->pushButton_dropdown->setCheckable(true);
    ui->widget_interactMain->setFixedHeight(int(100 * scale));
    ui->widget_non_interact->setFixedHeight(int(100 * scale));
    m_shownTiles.clear();
    // Every place starts out free; no tile is built here.
    freeAllPlaces();
    // The arrows stay hidden: "换一批" is the strip's one paging control.
    ui->pushButton_show_pre->hide();
    ui->pushButton_show_next->hide();
    // The frames keep their 15 px width with the arrows hidden, so the strip does not shift
    // sideways.
    ui->frame_pre->setFixedWidth(15);
    ui->frame_next->setFixedWidth(15);
    relayoutTiles();
    updateListVisibility();
}

// ---- tiles ----

MemberInteractForm* MeetingMemberForm::tileAt(int place)
{
    // A built tile is kept for the life of the form, so a place is built only once.
    if (MemberInteractForm* built = m_tiles[place])
        return built;
    auto* tile = new MemberInteractForm(ui->widget_showmember);
    tile->setObjectName(QStringLiteral("widget_member_%1").arg(place + 1));
    const double scale = QssManager::dpiScale();
    // 90 logical pixels, scaled like the bars above.
    tile->setFixedSize(int(90 * scale), int(90 * scale));
    tile->hide();
    QssManager::scaleLikeItsWindow(tile);
    // Every tile's context-menu request is forwarded as the panel's signal.
    connect(tile, &MemberInteractForm::ContextMenuRequested, this,
        &MeetingMemberForm::MemberContextMenuRequested);
    // The strip keeps the places in order, whichever was built first.
    const int index = int(std::count_if(m_tiles.begin(), m_tiles.begin() + place,
        [](MemberInteractForm* other) { return other != nullptr; }));
    // Worked example: with places 0 and 3 built, building place 2 counts one built tile before it,
    // so it goes in at index 1, between tile 0 and tile 3.
    ui->horizontalLayout_6->insertWidget(index, tile);
    m_tiles[place] = tile;
    return tile;
}

std::vector<MemberInteractForm*> MeetingMemberForm::builtTiles() const
{
    // Only built places are listed, in place order, not in the order they are shown.
    std::vector<MemberInteractForm*> built;
    std::copy_if(m_tiles.begin(), m_tiles.end(), std::back_inserter(built),
        [](MemberInteractForm* tile) { return tile != nullptr; });
    return built;
}

std::vector<MemberInteractForm*> MeetingMemberForm::freeTiles() const
{
    std::vector<MemberInteractForm*> free;
    // A free place whose tile is not yet built yields nothing, so the result can be shorter than
    // m_freePlaces.
    for (int place : m_freePlaces) {
        if (m_tiles[place])
            free.push_back(m_tiles[place]);
    }
    return free;
}

void MeetingMemberForm::freeAllPlaces()
{
    // The queue is reset to 0..7, and the front is handed out first.
    m_freePlaces.clear();
    for (int place = 0; place < kTileCount; ++place)
        m_freePlaces.push_back(place);
}

void MeetingMemberForm::relayoutTiles()
{
    const int n = int(m_shownTiles.size());
    // The count is published before the early return, so a strip with no tiles also reports 0.
    if (CD && CD->data)
        CD->data->set_data(kDataChatMicroNum, bg::Value(n));
    BG_LOGD("[当前正在连麦成员数量]:%d", n);
    // With no tiles in use, the empty note takes the strip's place and the pager is hidden.
    if (n == 0) {
        ui->widget_interactMain->hide();
        ui->widget_non_interact->show();
        ui->pushButton_showNext->hide();
        return;
    }
    ui->widget_non_interact->hide();
    // Every built tile is hidden first, so tiles that left the strip or the page do not stay
    // visible.
    for (MemberInteractForm* tile : builtTiles())
        tile->hide();
    for (int i = 0; i < n; ++i) {
        // The position in m_shownTiles, not the place, decides the page, so the self tile at the
        // front is on page 0.
        if (!tilepaging::isOnPage(i, m_tilePage))
            continue;
        m_shownTiles[i]->refresh();
        m_shownTiles[i]->show();
    }
    ui->widget_showmember->update();
    ui->widget_interactMain->show();
    // The pager shows only when the tiles fill more than one page.
    ui->pushButton_showNext->setVisible(n > tilepaging::kTilesPerPage);
    if (n > tilepaging::kTilesPerPage)
        ui->pushButton_showNext->setText(tilepaging::pagerText(m_tilePage, n));
}

void MeetingMemberForm::setTilePage(int page)
{
    m_tilePage = page;
    relayoutTiles();
}

void MeetingMemberForm::clampTilePage()
{
    m_tilePage = tilepaging::clampPage(m_tilePage, int(m_shownTiles.size()));
}

void MeetingMemberForm::on_pushButton_showNext_clicked()
{
    // The pager button steps with tilepaging::nextPageWrapped; the two arrow buttons, hidden by
    // initForm, use nextPage and previousPage.
    setTilePage(tilepaging::nextPageWrapped(m_tilePage, int(m_shownTiles.size())));
}

void MeetingMemberForm::on_pushButton_show_next_clicked()
{
    setTilePage(tilepaging::nextPage(m_tilePage, int(m_shownTiles.size())));
}

void MeetingMemberForm::on_pushButton_show_pre_clicked()
{
    setTilePage(tilepaging::previousPage(m_tilePage, int(m_shownTiles.size())));
}

void MeetingMemberForm::clearTiles()
{
    for (MemberInteractForm* tile : builtTiles()) {
        // The preview is ended before the tile is unbound, while the tile still has its user id.
        tile->finalizePreview();
        tile->hide();
        // A user id of -1 keeps a cleared tile from matching any member lookup by id.
        tile->setUserId(-1);
        tile->setMemberName(QString());
        tile->setStatusIcon(false, 0);
    }
    m_shownTiles.clear();
    freeAllPlaces();
    // The page goes back to the first; no clamp is needed with the strip empty.
    m_tilePage = 0;
    // The strip, its pager and the count of tiles in use follow.
    relayoutTiles();
}

void MeetingMemberForm::resetTilesForHost() { clearTiles(); }

void MeetingMemberForm::resetTilesForViewer()
{
    // clearTiles refills the queue as 0..7, so the erase below removes place 0.
    resetTilesForHost();
    // The first place is the local viewer's own.
    m_freePlaces.erase(m_freePlaces.begin());
}

MemberInteractForm* MeetingMemberForm::shownTileOf(qint64 userId) const
{
    // A linear search of the tiles in use; at most eight.
    const auto found = std::find_if(m_shownTiles.begin(), m_shownTiles.end(),
        [userId](MemberInteractForm* tile) { return tile->userId() == userId; });
    return found == m_shownTiles.end() ? nullptr : *found;
}

void MeetingMemberForm::addSelfTile(const QString& sourceId)
{
    MemberInteractForm* self = tileAt(0);
    // Adding self twice does not duplicate it; the name, id and source below are still refreshed.
    if (std::find(m_shownTiles.begin(), m_shownTiles.end(), self) == m_shownTiles.end()) {
        // Self goes to the front, so it is always the first tile in display order.
        m_shownTiles.insert(m_shownTiles.begin(), self);
        // A tile is never shown and free at once.
        m_freePlaces.erase(std::remove(m_freePlaces.begin(), m_freePlaces.end(), 0), m_freePlaces.end());
    }
    self->setMemberName(QString::fromUtf8(kSelfName));
    // The local user id is read from the data store, with 0 when it is absent.
    self->setUserId(dataInteger(dataValue(kDataMeetingSelfUserId, bg::Value(0LL))));
    // With an empty source the tile shows a status icon instead of a preview.
    if (sourceId.isEmpty())
        self->setStatusIcon(true, 1);
    else
        self->initSource(sourceId.toUtf8().constData());
    relayoutTiles();
}

MemberInteractForm* MeetingMemberForm::takeFreeTile(qint64 userId, const QString& name)
{
    // With every place in use, the member is logged and left off the strip; the caller then
    // changes nothing.
    if (m_freePlaces.empty()) {
        BG_LOGW("no free co-broadcast tile for member %lld; not shown", static_cast<long long>(userId));
        return nullptr;
    }
    const int place = m_freePlaces.front();
    // The front of the queue is taken. Example: after a viewer reset the queue is 1..7, so the
    // first member gets place 1.
    m_freePlaces.erase(m_freePlaces.begin());
    MemberInteractForm* tile = tileAt(place);
    tile->setUserId(userId);
    tile->setMemberName(name);
    // The new tile goes at the end, so it falls on the last page.
    m_shownTiles.push_back(tile);
    return tile;
}

void MeetingMemberForm::addMemberTile(qint64 userId, const QString& name)
{
    // A member who already has a tile keeps it; only the layout is redone.
    if (!shownTileOf(userId)) {
        MemberInteractForm* tile = takeFreeTile(userId, name);
        if (!tile)
            return;
        // A member tile starts with no bound source; initializeTileSource binds one later by user
        // id.
        tile->setSourceBound(false);
    }
    relayoutTiles();
}

void MeetingMemberForm::addInvitingTile(qint64 userId, const QString& name)
{
    if (!shownTileOf(userId)) {
        MemberInteractForm* tile = takeFreeTile(userId, name);
        if (!tile)
            return;
        // An inviting tile shows the status icon that addSelfTile uses for an empty source.
        tile->setStatusIcon(true, 1);
    }
    relayoutTiles();
}

void MeetingMemberForm::releaseTile(MemberInteractForm* tile, bool toFreeTiles)
{
    tile->hide();
    // Removing from m_shownTiles shifts the later tiles forward, which can move them onto earlier
    // pages.
    m_shownTiles.erase(std::remove(m_shownTiles.begin(), m_shownTiles.end(), tile), m_shownTiles.end());
    const auto place = std::find(m_tiles.begin(), m_tiles.end(), tile);
    if (toFreeTiles && place != m_tiles.end())
        m_freePlaces.push_back(int(place - m_tiles.begin()));
    // The page is clamped before the layout, so shrinking the strip never leaves the page past its
    // end.
    clampTilePage();
    relayoutTiles();
}

void MeetingMemberForm::removeMemberTile(qint64 userId)
{
    MemberInteractForm* tile = shownTileOf(userId);
    if (!tile)
        return;
    // A member being removed has its preview ended, its icon cleared and its id set to 0 before
    // release; dropMemberTile releases the tile with all three as they were.
    tile->finalizePreview();
    tile->setStatusIcon(false, 0);
    tile->setUserId(0);
    releaseTile(tile, true);
}

void MeetingMemberForm::dropMemberTile(qint64 userId)
{
    if (MemberInteractForm* tile = shownTileOf(userId))
        releaseTile(tile, true);
}

void MeetingMemberForm::removeSelfTile()
{
    BG_LOGD("[删除自身的item]");
    // An unbuilt or unshown self tile is left as is, so the call can be repeated.
    MemberInteractForm* self = m_tiles[0];
    if (!self || std::find(m_shownTiles.begin(), m_shownTiles.end(), self) == m_shownTiles.end())
        return;
    BG_LOGD("[删除自身的item成功]");
    self->finalizePreview();
    // Place 0 is not queued again: it stays kept for self, and addSelfTile takes it back.
    releaseTile(self, false);
}

void MeetingMemberForm::initializeTileSource(qint64 userId, const char* sourceId)
{
    // Every built tile is searched, shown or not, so each tile bound to the id is matched.
    for (MemberInteractForm* tile : builtTiles()) {
        if (tile->userId() == userId)
            tile->initSource(sourceId);
    }
}

void MeetingMemberForm::finalizeTileSource(qint64 userId)
{
    for (MemberInteractForm* tile : builtTiles()) {
        if (tile->userId() == userId)
            tile->finalizePreview();
    }
}

void MeetingMemberForm::updateMemberTile(qint64 userId, bool present, int kind)
{
    for (MemberInteractForm* tile : builtTiles()) {
        if (tile->userId() == userId)
            tile->setStatusIcon(present, kind);
    }
}

void MeetingMemberForm::clearAll()
{
    // Rows go after tiles, and the count is shown last from the emptied list.
    clearTiles();
    ui->listWidget_viewer->clearMembers();
    m_records.clear();
    showMemberCount();
}

// ---- member list ----

void MeetingMemberForm::syncMemberList(const QVector<MemberRecord>& members)
{
    // The diff is taken against the old records before they are replaced.
    const MemberListDiff diff = diffMemberList(m_records, members);
    m_records = members;
    MemberListWidget* list = ui->listWidget_viewer;
    // Rows go by peer id: one account in the room twice (a computer and a phone) keeps the row that stays.
    list->beginChanges();
    // Removals come before additions, and both are keyed by peer id.
    for (const MemberRecord& gone : diff.gone)
        list->removeMember(gone.peerId);
    for (const MemberRecord& record : diff.added)
        list->addMember(record);
    list->endChanges();
    showMemberCount();
}

void MeetingMemberForm::showMemberCount()
{
    // The same text goes to the page button and to the detached list's title.
    const QString count = QString::fromUtf8("成员列表 (%1)").arg(ui->listWidget_viewer->count());
    ui->pushButton_pagebtn_memberlist->setText(count);
    ui->label_viewer->setText(count);
    // The rows in view are there when this returns, in the list's size of the moment.
    if (updateListVisibility()) {
        // When the list has just been shown or hidden, the layout is applied at once, so placeRows
        // works with the list's new size.
        if (QLayout* layout = ui->widget_memberlist->layout())
            layout->activate();
    }
    ui->listWidget_viewer->placeRows();
}

bool MeetingMemberForm::updateListVisibility()
{
    const bool empty = ui->listWidget_viewer->count() == 0;
    // Taken before setVisible: it reports whether the list's shown state flips.
    const bool changed = ui->listWidget_viewer->isHidden() != empty;
    ui->listWidget_viewer->setVisible(!empty);
    ui->widget_listViewer_empty->setVisible(empty);
    return changed;
}

void MeetingMemberForm::setForbiddenAllChecked(bool checked)
{
    ui->widget_chat->setSilenceAllChecked(checked);
}

void MeetingMemberForm::setMeetingTitle(const QString& title, bool host)
{
    // The title is the host's text, relayed by the service: shown as text, never as markup.
    ui->label_meetingTitle->setText(
        QString::fromUtf8("<p><b>直播主题</b>：%1</p>").arg(title.toHtmlEscaped()));
    ui->widget_viewer_title->hide();
    ui->listWidget_viewer->show();
    // Only the host sees the mute-all control.
    ui->widget_chat->setSilenceAllVisible(host);
    relayoutTiles();
}

// ---- pages ----

void MeetingMemberForm::on_pushButton_pagebtn_memberlist_clicked()
{
    // While the list is popped out, its button shows the empty page in its place.
    ui->stackedWidget->setCurrentWidget(m_memberListDetached ? ui->page_empty : ui->page_member_list);
}

void MeetingMemberForm::on_pushButton_pagebtn_chatroom_clicked()
{
    ui->stackedWidget->setCurrentWidget(m_chatRoomDetached ? ui->page_empty : ui->page_chatroom);
}

void MeetingMemberForm::on_pushButton_dropdown_clicked() { emit sig_hideMemberListDialog(); }

void MeetingMemberForm::showCheckedPageLater()
{
    // The page of the checked button is shown, so popping out one page never covers the other.
    QTimer::singleShot(meetingTimings().pageSwitchMs, this, [this] {
        if (ui->pushButton_pagebtn_chatroom->isChecked())
            on_pushButton_pagebtn_chatroom_clicked();
        else
            on_pushButton_pagebtn_memberlist_clicked();
    });
}

QList<QWidget*> MeetingMemberForm::setChatRoomDetached()
{
    m_chatRoomDetached = true;
    showCheckedPageLater();
    // The chat form's title buttons are returned for the pop-out window to show.
    return ui->widget_chat->titleButtons();
}

int MeetingMemberForm::chatRoomTitleBarHeight() const { return ui->widget_chat->titleBarHeight(); }

MeetingChatRoomForm* MeetingMemberForm::chatRoomForm() const { return ui->widget_chat; }

void MeetingMemberForm::setChatRoomEmbedded(bool embedded) { ui->widget_chat->setTitleBarVisible(!embedded); }

QWidget* MeetingMemberForm::setMemberListDetached()
{
    m_memberListDetached = true;
    showCheckedPageLater();
    // The list widget itself is returned; the pop-out window takes it.
    return ui->widget_memberlist;
}

QList<QWidget*> MeetingMemberForm::memberListTitleButtons() const { return { ui->pushButton_dropdown }; }

int MeetingMemberForm::memberListTitleBarHeight() const { return ui->widget_viewer_title->height(); }

void MeetingMemberForm::setMemberListEmbedded(bool embedded)
{
    ui->widget_viewer_title->setVisible(!embedded);
}

void MeetingMemberForm::clearChatRoomDetached() { m_chatRoomDetached = false; }

void MeetingMemberForm::clearMemberListDetached() { m_memberListDetached = false; }

namespace {

void putBack(QWidget* page, QWidget* content)
{
    auto* layout = qobject_cast<QGridLayout*>(page->layout());
    // A page with no grid layout gets a new one; a page that has one reuses it.
    if (!layout)
        layout = new QGridLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Cell 0,0 with no margins, so the content fills the page.
    layout->addWidget(content, 0, 0);
}

} // namespace

// Only pages whose detached flag is clear are put back, so clearChatRoomDetached and
// clearMemberListDetached must be called first.
void MeetingMemberForm::reattachPages()
{
    if (!m_memberListDetached) {
        putBack(ui->page_member_list, ui->widget_memberlist);
        // Back in the panel, each page hides its own title bar, as the page buttons label it.
        ui->widget_viewer_title->hide();
    }
    if (!m_chatRoomDetached) {
        putBack(ui->page_chatroom, ui->widget_chat);
        ui->widget_chat->setTitleBarVisible(false);
    }
    if (ui->pushButton_pagebtn_chatroom->isChecked())
        on_pushButton_pagebtn_chatroom_clicked();
    else
        on_pushButton_pagebtn_memberlist_clicked();
}

// ---- events ----

bool MeetingMemberForm::event(QEvent* event)
{
    switch (int(event->type())) {
    case UserEventType::CloseMeeting:
        clearAll();
        return true;
    case UserEventType::V3ReadyToCreateMeeting:
        setMeetingTitle(static_cast<V3ReadyToCreateMeetingEvent*>(event)->title, true);
        return true;
    case UserEventType::V3ReadyToAddMeeting:
        setMeetingTitle(static_cast<V3ReadyToAddMeetingEvent*>(event)->title, false);
        return true;
    case UserEventType::V3WindowsStateChange:
        // Only tiles on the current page are refreshed; those on other pages are refreshed by
        // relayoutTiles when their page is shown.
        for (int i = 0; i < int(m_shownTiles.size()); ++i) {
            if (tilepaging::isOnPage(i, m_tilePage))
                m_shownTiles[i]->refresh();
        }
        return true;
    case UserEventType::ReciveChatMsg:
        // With chat not in view, the chat button's text is changed to flag the new message.
        if (!ui->pushButton_pagebtn_chatroom->isChecked())
            ui->pushButton_pagebtn_chatroom->setText(QString::fromUtf8("点赞互动"));
        return true;
    default:
        return QWidget::event(event);
    }
}
