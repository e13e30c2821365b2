// The side panel: tile pages, the viewer's own tile, member-list synchronisation, the meeting's events and
// popping the pages out and back.
#include "ui/part/meetingmemberform.h"

#include "sidepanel_support.h"

#include "global/customevents.h"
#include "global/datakeys.h"
#include "global/meetingkeys.h"
#include "global/settings.h"
#include "ui/part/meetingchatroomform.h"
#include "ui/part/meetingmemberitemform.h"
#include "ui/part/memberinteractform.h"
#include "ui/part/memberlistwidget.h"
#include "ui/part/singleshowdialog.h"

#include <chatwidgets/chatmanager.h>
#include <studio/sourcewidget.h>

#include <QCheckBox>
#include <QCursor>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextDocument>

#include <algorithm>

using namespace sidepanel;

namespace {

class MemberPanel : public testing::Test {
protected:
    void SetUp() override
    {
        setData(kDataMeetingIsHost, bg::Value(true));
        form.resize(318, 700);
        form.show();
        pager = child<QPushButton>(&form, "pushButton_showNext");
    }
    void TearDown() override { clearData({ kDataMeetingIsHost, kDataMeetingSelfUserId, kDataChatMicroNum }); }

    // The tile of a place (1 to 8); null while no member was put there yet.
    MemberInteractForm* tile(int number) const
    {
        return form.findChild<MemberInteractForm*>(QStringLiteral("widget_member_%1").arg(number));
    }
    QList<int> visibleTiles() const
    {
        QList<int> numbers;
        for (int i = 1; i <= 8; ++i) {
            if (tile(i) && tile(i)->isVisible())
                numbers.append(i);
        }
        return numbers;
    }
    static int seatsInUse() { return int(dataInteger(CD->data->get_data(kDataChatMicroNum, bg::Value(-1)))); }
    MemberListWidget* list() const { return child<MemberListWidget>(&form, "listWidget_viewer"); }
    // The widgets of the rows in view, top to bottom.
    QList<MeetingMemberItemForm*> rows() const
    {
        QList<MeetingMemberItemForm*> out;
        for (int i = 0; i < list()->count(); ++i) {
            if (MeetingMemberItemForm* row = list()->rowWidget(i))
                out.append(row);
        }
        return out;
    }
    QStringList rowPeers() const
    {
        QStringList peers;
        for (auto* row : rows())
            peers.append(row->memberData().peerId);
        return peers;
    }

    MeetingMemberForm form;
    QPushButton* pager = nullptr;
};

MemberRecord member(qint64 id, const char* peer, bool host = false, const char* device = "PC")
{
    return { id, QString::fromLatin1(peer), QStringLiteral("member %1").arg(id), QString::fromLatin1(device),
        host };
}

TEST_F(MemberPanel, TilePages)
{
    const struct {
        int n;
        QList<QList<int>> pages; // visible tiles page by page, "换一批" stepping through them
        QStringList texts;
    } cases[] = {
        { 0, { {} }, {} },
        { 3, { { 1, 2, 3 } }, {} },
        { 4, { { 1, 2, 3 }, { 4 } }, { "换一批(1/2)", "换一批(2/2)" } },
        { 7, { { 1, 2, 3 }, { 4, 5, 6 }, { 7 } }, { "换一批(1/3)", "换一批(2/3)", "换一批(3/3)" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        form.resetTilesForHost();
        for (int i = 0; i < c.n; ++i)
            form.addMemberTile(100 + i, QStringLiteral("m%1").arg(i));
        if (c.n == 0)
            form.syncMemberList({}); // nothing lays the strip out otherwise
        form.removeMemberTile(12345); // unknown: nothing at all
        EXPECT_EQ(seatsInUse(), c.n);
        EXPECT_EQ(child<QWidget>(&form, "widget_non_interact")->isVisible(), c.n == 0);
        EXPECT_EQ(child<QWidget>(&form, "widget_interactMain")->isVisible(), c.n > 0);
        for (int page = 0; page <= c.pages.size(); ++page) {
            const int shown = page % c.pages.size(); // the last press wraps to the first page
            SCOPED_TRACE(page);
            EXPECT_EQ(form.tilePage(), shown);
            EXPECT_EQ(visibleTiles(), c.pages[shown]);
            EXPECT_EQ(pager->isVisible(), !c.texts.isEmpty());
            if (!c.texts.isEmpty()) {
                EXPECT_EQ(pager->text(), c.texts[shown]);
                pager->click();
            }
        }
    }
}

// A tile is built the first time a member is put in its place, in the strip's order whatever the order of
// building, and kept; the viewer's own place is the first.
TEST_F(MemberPanel, TilesAreBuiltAsMembersCome)
{
    EXPECT_TRUE(form.findChildren<MemberInteractForm*>().isEmpty()) << "no tile before the first member";
    form.resetTilesForViewer();
    form.addMemberTile(10, QStringLiteral("host"));
    form.addMemberTile(11, QStringLiteral("m11"));
    EXPECT_EQ(form.findChildren<MemberInteractForm*>().size(), 2);
    ASSERT_NE(tile(2), nullptr);
    ASSERT_NE(tile(3), nullptr);
    EXPECT_EQ(tile(1), nullptr) << "the viewer's own place waits for the viewer";
    form.addSelfTile(QString());
    ASSERT_NE(tile(1), nullptr);
    QLayout* strip = child<QWidget>(&form, "widget_showmember")->layout();
    EXPECT_EQ(strip->indexOf(tile(1)), 0);
    EXPECT_EQ(strip->indexOf(tile(2)), 1);
    EXPECT_EQ(strip->indexOf(tile(3)), 2);
    EXPECT_EQ(visibleTiles(), (QList<int> { 1, 2, 3 }));

    // The next meeting reuses what was built.
    form.clearAll();
    form.resetTilesForHost();
    for (int i = 1; i <= 3; ++i)
        form.addMemberTile(i, QStringLiteral("m%1").arg(i));
    EXPECT_EQ(form.findChildren<MemberInteractForm*>().size(), 3);
}

TEST_F(MemberPanel, RemovingTheOnlyTileOfTheLastPage)
{
    form.resetTilesForHost();
    for (int i = 1; i <= 4; ++i)
        form.addMemberTile(i, QStringLiteral("m%1").arg(i));
    pager->click();
    ASSERT_EQ(visibleTiles(), QList<int> { 4 });

    tile(4)->initSource("source-4");
    form.removeMemberTile(4);
    EXPECT_EQ(form.tilePage(), 0);
    EXPECT_EQ(visibleTiles(), (QList<int> { 1, 2, 3 }));
    EXPECT_FALSE(pager->isVisible());
    EXPECT_EQ(seatsInUse(), 3);
    EXPECT_FALSE(tile(4)->isSourceBound());
    EXPECT_EQ(tile(4)->userId(), 0);
    // The released tile is the last to be handed out again.
    EXPECT_EQ(form.freeTiles().back(), tile(4));
}

TEST_F(MemberPanel, ViewerOwnTileComesFirstAndStaysReserved)
{
    setData(kDataMeetingSelfUserId, bg::Value(77LL));
    form.resetTilesForViewer();
    form.addMemberTile(10, QStringLiteral("host"));
    form.addSelfTile(QString());
    ASSERT_EQ(form.shownTiles().front(), tile(1));
    EXPECT_EQ(tile(1)->userId(), 77);
    EXPECT_EQ(child<QLabel>(tile(1), "label_name")->text(), QStringLiteral("我"));
    EXPECT_EQ(tile(1)->findChild<QLabel*>("label_member_status")->movie() != nullptr, true);

    // Seven tiles for the others: an eighth member finds none and changes nothing.
    for (int i = 11; i <= 16; ++i)
        form.addMemberTile(i, QStringLiteral("m%1").arg(i));
    EXPECT_EQ(form.shownTiles().size(), 8u);
    EXPECT_TRUE(form.freeTiles().empty());
    const int page = form.tilePage();
    form.addMemberTile(99, QStringLiteral("one too many"));
    EXPECT_EQ(form.shownTiles().size(), 8u);
    EXPECT_EQ(form.tilePage(), page);
    for (auto* shown : form.shownTiles())
        EXPECT_NE(shown->userId(), 99);

    form.addSelfTile(QStringLiteral("self-source"));
    EXPECT_EQ(form.shownTiles().size(), 8u);
    EXPECT_EQ(child<SourceWidget>(tile(1), "widget_stream")->sourceId(), QStringLiteral("self-source"));
    form.removeSelfTile();
    EXPECT_EQ(form.shownTiles().size(), 7u);
    const auto isFree = [&](MemberInteractForm* tile) {
        const std::vector<MemberInteractForm*> free = form.freeTiles();
        return std::find(free.begin(), free.end(), tile) != free.end();
    };
    EXPECT_FALSE(isFree(tile(1)));
    form.removeMemberTile(10);
    EXPECT_FALSE(isFree(tile(1)));
    EXPECT_EQ(form.freeTiles().size(), 1u);
}

TEST_F(MemberPanel, NinthCoBroadcasterOfTheHostIsNotShown)
{
    form.resetTilesForHost();
    for (int i = 1; i <= 9; ++i)
        form.addInvitingTile(i, QStringLiteral("m%1").arg(i));
    EXPECT_EQ(form.shownTiles().size(), 8u);
    EXPECT_EQ(seatsInUse(), 8);
    EXPECT_EQ(form.shownTiles().back()->userId(), 8);
    // Adding a member who has a tile only lays the strip out again.
    form.addMemberTile(3, QStringLiteral("renamed"));
    EXPECT_EQ(form.shownTiles().size(), 8u);
    EXPECT_EQ(child<QLabel>(tile(3), "label_name")->text(), QStringLiteral("m3"));
}

TEST_F(MemberPanel, TileSourcesFollowTheirMember)
{
    form.resetTilesForHost();
    form.addMemberTile(5, QStringLiteral("m5"));
    form.initializeTileSource(5, "s5");
    EXPECT_TRUE(tile(1)->isSourceBound());
    form.updateMemberTile(5, true, 2);
    EXPECT_FALSE(child<QLabel>(tile(1), "label_member_status")->isHidden());
    form.finalizeTileSource(5);
    EXPECT_FALSE(tile(1)->isSourceBound());
    // A dropped tile keeps its member, source and state; only the strip lets it go.
    form.initializeTileSource(5, "s5");
    form.dropMemberTile(5);
    EXPECT_TRUE(form.shownTiles().empty());
    EXPECT_EQ(tile(1)->userId(), 5);
    EXPECT_TRUE(tile(1)->isSourceBound());
}

TEST_F(MemberPanel, SyncKeepsRowsOfMembersWhoStay)
{
    const QVector<MemberRecord> first { member(5, "p5"), member(3, "p3", true),
        member(9, "p9", false, "Phone") };
    form.syncMemberList(first);
    ASSERT_EQ(rows().size(), 3);
    // The host's row goes on top, the others in their order.
    EXPECT_EQ(rowPeers(), (QStringList { "p3", "p5", "p9" }));
    EXPECT_EQ(
        child<QPushButton>(&form, "pushButton_pagebtn_memberlist")->text(), QStringLiteral("成员列表 (3)"));
    EXPECT_EQ(child<QLabel>(&form, "label_viewer")->text(), QStringLiteral("成员列表 (3)"));
    EXPECT_TRUE(list()->isVisible());
    EXPECT_FALSE(child<QWidget>(&form, "widget_listViewer_empty")->isVisible());
    const QList<MeetingMemberItemForm*> before = rows();
    EXPECT_TRUE(child<QLabel>(before[2], "label_mmitem_type_logo")->styleSheet().contains("phone"));

    form.syncMemberList(first);
    EXPECT_EQ(rows(), before);

    // Member 5 rejoins with a new peer id: a new row at the bottom, the old one goes.
    form.syncMemberList({ member(3, "p3", true), member(9, "p9", false, "Phone"), member(5, "p5b") });
    EXPECT_EQ(rowPeers(), (QStringList { "p3", "p9", "p5b" }));
    EXPECT_EQ(rows()[0], before[0]);
    EXPECT_EQ(rows()[1], before[2]);
    EXPECT_TRUE(child<QLabel>(rows()[1], "label_mmitem_type_logo")->styleSheet().contains("phone"));
    EXPECT_TRUE(child<QLabel>(rows()[2], "label_mmitem_type_logo")->styleSheet().contains("_pc"));
    EXPECT_EQ(form.memberRecords().size(), 3);
    // No widget still names the member gone.
    for (auto* row : form.findChildren<MeetingMemberItemForm*>())
        EXPECT_NE(row->memberData().peerId, QStringLiteral("p5"));

    // The meeting ends: rows and records go, and the same list builds the rows again.
    form.clearAll();
    EXPECT_EQ(list()->count(), 0);
    EXPECT_TRUE(form.memberRecords().isEmpty());
    EXPECT_TRUE(child<QWidget>(&form, "widget_listViewer_empty")->isVisible());
    form.syncMemberList(first);
    EXPECT_EQ(rowPeers(), (QStringList { "p3", "p5", "p9" }));
    for (int i = 1; i <= 8; ++i)
        EXPECT_TRUE(!tile(i) || tile(i)->userId() == -1) << i;
}

// One account in the room twice, from a computer and a phone: the rows go by peer id, so when one of the two
// leaves, the other's row stays.
TEST_F(MemberPanel, OneAccountTwiceKeepsTheRowThatStays)
{
    const MemberRecord host = member(1, "p1", true);
    const MemberRecord computer = member(7, "pc7");
    const MemberRecord phone = member(7, "phone7", false, "Phone");
    for (const MemberRecord& leaving : { computer, phone }) {
        SCOPED_TRACE(leaving.peerId.toStdString());
        form.clearAll();
        form.syncMemberList({ host, computer, phone });
        ASSERT_EQ(rowPeers(), (QStringList { "p1", "pc7", "phone7" }));
        const MemberRecord& staying = leaving.peerId == computer.peerId ? phone : computer;
        form.syncMemberList({ host, staying });
        EXPECT_EQ(rowPeers(), (QStringList { "p1", staying.peerId }));
        EXPECT_EQ(child<QLabel>(&form, "label_viewer")->text(), QStringLiteral("成员列表 (2)"));
    }
}

// A class of a thousand: widgets only for the rows in view, whichever rows the scroll bar brings into view,
// each showing its own member in its place; what a row showed comes back with it; all leave at once.
TEST_F(MemberPanel, ThousandMembersHaveWidgetsOnlyInView)
{
    ShortTimings timings;
    setData(kDataMeetingPusherNum, bg::Value(8));
    QVector<MemberRecord> members { member(1, "p1", true) };
    for (int i = 2; i <= 1000; ++i)
        members.append(member(i, QByteArray("p" + QByteArray::number(i)).constData()));
    form.syncMemberList(members);
    ASSERT_EQ(list()->count(), 1000);
    EXPECT_EQ(child<QLabel>(&form, "label_viewer")->text(), QStringLiteral("成员列表 (1000)"));
    const int inView = list()->viewport()->height() / list()->item(0)->sizeHint().height() + 1;
    ASSERT_GT(inView, 5);
    const auto checkRowsInView = [&] {
        const QRect viewport = list()->viewport()->rect();
        int shown = 0;
        for (int i = 0; i < list()->count(); ++i) {
            const QRect place = list()->visualItemRect(list()->item(i));
            MeetingMemberItemForm* row = list()->rowWidget(i);
            if (!place.intersects(viewport)) {
                EXPECT_EQ(row, nullptr) << i;
                continue;
            }
            ++shown;
            EXPECT_NE(row, nullptr) << i;
            if (!row)
                continue;
            EXPECT_TRUE(row->isVisible()) << i;
            EXPECT_EQ(row->geometry(), place) << i;
            EXPECT_EQ(row->memberData().peerId, QStringLiteral("p%1").arg(i + 1)) << i;
            EXPECT_EQ(child<QLabel>(row, "label_mmitem_name")->text().left(7), QStringLiteral("member "))
                << i;
        }
        EXPECT_GE(shown, inView - 1);
        EXPECT_LE(form.findChildren<MeetingMemberItemForm*>().size(), shown + 8);
    };
    checkRowsInView();

    // Member 500 asks to cast its screen and member 3 is invited, both out of view (the first by the room,
    // the second while its row was in view).
    MeetingMemberItemForm* third = list()->rowWidget(2);
    ASSERT_NE(third, nullptr);
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(third, &enter);
    child<QPushButton>(third, "pushButton_mmitem_video")->click();
    QScrollBar* bar = list()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    settle();
    checkRowsInView();
    EXPECT_EQ(list()->rowWidget(2), nullptr);
    EventDeliverer::instance()->deliver(new RefreshMemItemStateEvent(500, 3, 2));
    settle();
    EXPECT_GT(list()->item(499)->sizeHint().height(), 2 * list()->item(0)->sizeHint().height());
    list()->scrollToItem(list()->item(499));
    settle();
    checkRowsInView();
    ASSERT_NE(list()->rowWidget(499), nullptr);
    EXPECT_TRUE(child<QWidget>(list()->rowWidget(499), "widget_mmitem_for_screen")->isVisible());
    EXPECT_FALSE(child<QWidget>(list()->rowWidget(498), "widget_mmitem_for_screen")->isVisible());
    bar->setValue(0);
    settle();
    checkRowsInView();
    ASSERT_NE(list()->rowWidget(2), nullptr);
    EXPECT_EQ(list()->rowWidget(2)->kind(), 2);
    EXPECT_TRUE(child<QPushButton>(list()->rowWidget(2), "pushButton_mmitem_video")->isChecked());
    EXPECT_EQ(child<QLabel>(list()->rowWidget(2), "label_tips")->text(), QStringLiteral("等待视频连麦中..."));
    EXPECT_FALSE(child<QPushButton>(list()->rowWidget(1), "pushButton_mmitem_video")->isChecked());
    bar->setValue(bar->maximum());
    settle();
    checkRowsInView();

    // One leaves from the middle and one joins; then all but the host leave at once.
    members.removeAt(600);
    members.append(member(5000, "p5000"));
    form.syncMemberList(members);
    EXPECT_EQ(list()->count(), 1000);
    EXPECT_EQ(list()->rowState(599)->record.peerId, QStringLiteral("p600"));
    EXPECT_EQ(list()->rowState(600)->record.peerId, QStringLiteral("p602"));
    EXPECT_EQ(list()->rowState(999)->record.peerId, QStringLiteral("p5000"));
    bar->setValue(bar->maximum());
    ASSERT_NE(list()->rowWidget(999), nullptr);
    EXPECT_EQ(list()->rowWidget(999)->memberData().peerId, QStringLiteral("p5000"));
    form.syncMemberList({ members.front() });
    EXPECT_EQ(rowPeers(), QStringList { "p1" });
    EXPECT_EQ(child<QLabel>(&form, "label_viewer")->text(), QStringLiteral("成员列表 (1)"));
    EXPECT_EQ(list()->verticalScrollBar()->maximum(), 0);
    clearData({ kDataMeetingPusherNum });
}

// A class joining at once fills the view in one sync of the list: its rows take widgets the list made while
// it had nothing to do, none made then.
TEST_F(MemberPanel, AClassFillingTheViewFindsItsRowWidgetsMade)
{
    const QVector<MemberRecord> alone { member(1, "p1", true) };
    form.syncMemberList(alone);
    const int inView = list()->viewport()->height() / list()->item(0)->sizeHint().height() + 1;
    ASSERT_GT(inView, 5);
    ASSERT_TRUE(waitUntil([&] { return list()->rowWidgetCount() >= inView; }));
    const QList<MeetingMemberItemForm*> made = form.findChildren<MeetingMemberItemForm*>();

    QVector<MemberRecord> members = alone;
    for (int i = 2; i <= 100; ++i)
        members.append(member(i, QByteArray("p" + QByteArray::number(i)).constData(), false, "Phone"));
    form.syncMemberList(members);
    for (int i = 0; i < inView - 1; ++i) {
        MeetingMemberItemForm* row = list()->rowWidget(i);
        ASSERT_NE(row, nullptr) << i;
        EXPECT_TRUE(row->isVisible()) << i;
        EXPECT_EQ(row->memberData().peerId, QStringLiteral("p%1").arg(i + 1)) << i;
        EXPECT_TRUE(made.contains(row)) << "row " << i << " has a widget made in the sync";
    }
    EXPECT_EQ(form.findChildren<MeetingMemberItemForm*>().size(), made.size());
}

TEST_F(MemberPanel, RowGrowsWhileAScreenCastRequestWaits)
{
    ScaleOverride scale(1.5);
    MeetingMemberForm scaled;
    scaled.show();
    scaled.syncMemberList({ member(4, "p4") });
    auto* list = child<MemberListWidget>(&scaled, "listWidget_viewer");
    EXPECT_EQ(list->item(0)->sizeHint().height(), 52);
    EventDeliverer::instance()->deliver(new RefreshMemItemStateEvent(4, 3, 2));
    settle();
    EXPECT_EQ(list->item(0)->sizeHint().height(), 120);
    ASSERT_NE(list->rowWidget(0), nullptr);
    EXPECT_EQ(list->rowWidget(0)->height(), 120);
    EXPECT_TRUE(child<QWidget>(list->rowWidget(0), "widget_mmitem_for_screen")->isVisible());
    EventDeliverer::instance()->deliver(new RefreshMemItemStateEvent(4, 3, 0));
    settle();
    EXPECT_EQ(list->item(0)->sizeHint().height(), 52);
    // A row taken out while its state event is on its way reaches no deleted item.
    EventDeliverer::instance()->deliver(new RefreshMemItemStateEvent(4, 3, 2));
    scaled.syncMemberList({});
    settle();
    EXPECT_EQ(list->count(), 0);
}

// The pointer rests on a member's row while the row changes under it: the host ends the member's
// co-broadcast from the row, then the member above leaves and the next member's row comes under the pointer.
// Each time the row shows the host's buttons at once, and a click where × is kicks.
TEST_F(MemberPanel, ARowChangedUnderARestingPointerShowsItsButtonsAndTakesTheClick)
{
    // The pointer leaves the screen afterwards: the other tests know nothing of it.
    struct PointerAway {
        ~PointerAway()
        {
            QCursor::setPos(-100, -100);
            settle();
        }
    } pointerAway;
    setData(kDataMeetingSelfUserId, bg::Value(1LL));
    setData(kDataMeetingPusherNum, bg::Value(8));
    QVector<MemberRecord> members { member(1, "p1", true), member(5, "p5"), member(7, "p7"),
        member(9, "p9") };
    form.syncMemberList(members);
    settle();
    MeetingMemberItemForm* row = list()->rowWidget(2);
    ASSERT_NE(row, nullptr);
    const QPoint resting = row->mapToGlobal(row->rect().center());
    QCursor::setPos(resting);
    settle();
    ASSERT_TRUE(row->underMouse());
    // The host invites member 7 to co-broadcast its video, and the member comes in.
    child<QPushButton>(row, "pushButton_mmitem_video")->click();
    EventDeliverer::instance()->deliver(new RefreshMemItemStateEvent(7, 2, 3));
    settle();
    ASSERT_EQ(list()->rowWidget(2), row);
    ASSERT_EQ(row->kind(), 2);
    ASSERT_TRUE(child<QPushButton>(row, "pushButton_mmitem_video")->isChecked());

    // Where the row's hover buttons are, and the button a click there reaches, the way a real click is
    // routed.
    const auto buttonAt = [&](const char* name) -> QPushButton* {
        MeetingMemberItemForm* under = list()->rowWidget(2);
        if (!under)
            return nullptr;
        auto* button = child<QPushButton>(under, name);
        return button->isVisible() ? button : nullptr;
    };
    const auto clickWhereTheKickIs = [&](MeetingMemberItemForm* under, const QPoint& at) {
        QWidget* target = under->childAt(at);
        QTest::mouseClick(
            target ? target : under, Qt::LeftButton, {}, target ? target->mapFrom(under, at) : at);
    };

    // The host ends the co-broadcast from the row; the room confirms it.
    child<QPushButton>(row, "pushButton_mmitem_video")->click();
    EXPECT_NE(buttonAt("pushButton_mmitem_delete"), nullptr) << "at once";
    EventDeliverer::instance()->deliver(new RefreshMemItemStateEvent(7, 0, 3));
    settle();
    QPushButton* kick = buttonAt("pushButton_mmitem_delete");
    ASSERT_NE(kick, nullptr);
    EXPECT_NE(buttonAt("pushButton_mmitem_video"), nullptr);
    EXPECT_NE(buttonAt("pushButton_mmitem_audio"), nullptr);
    QSignalSpy kicked(kick, &QPushButton::clicked);
    const QPoint kickPlace = kick->mapTo(row, kick->rect().center());
    clickWhereTheKickIs(row, kickPlace);
    EXPECT_EQ(kicked.count(), 1);

    // Member 5 leaves: member 9's row takes the place under the pointer.
    members.removeAt(1);
    form.syncMemberList(members);
    settle();
    ASSERT_EQ(list()->rowState(2)->record.peerId, QStringLiteral("p9"));
    MeetingMemberItemForm* moved = list()->rowWidget(2);
    ASSERT_NE(moved, nullptr);
    ASSERT_TRUE(moved->geometry().contains(moved->parentWidget()->mapFromGlobal(resting)));
    kick = buttonAt("pushButton_mmitem_delete");
    ASSERT_NE(kick, nullptr);
    QSignalSpy kickedNext(kick, &QPushButton::clicked);
    clickWhereTheKickIs(moved, kick->mapTo(moved, kick->rect().center()));
    EXPECT_EQ(kickedNext.count(), 1);
    // The row the pointer left shows none.
    MeetingMemberItemForm* above = list()->rowWidget(1);
    ASSERT_NE(above, nullptr);
    EXPECT_FALSE(child<QPushButton>(above, "pushButton_mmitem_delete")->isVisible());
    clearData({ kDataMeetingPusherNum });
}

TEST_F(MemberPanel, MeetingEvents)
{
    auto* chat = form.chatRoomForm();
    auto* silence = child<QCheckBox>(chat, "checkBox_silenceAll");
    auto* title = child<QLabel>(&form, "label_meetingTitle");

    form.resetTilesForHost();
    EventDeliverer::instance()->deliver(
        new V3ReadyToCreateMeetingEvent(QStringLiteral("<i>周会</i>"), QString(), QRect(), 2, 0, 10));
    settle();
    EXPECT_EQ(title->text(), QStringLiteral("<p><b>直播主题</b>：&lt;i&gt;周会&lt;/i&gt;</p>"));
    EXPECT_FALSE(silence->isHidden());
    EXPECT_EQ(seatsInUse(), 0);

    form.addMemberTile(1, QStringLiteral("m1"));
    form.initializeTileSource(1, "s1");
    auto* stream = child<SourceWidget>(tile(1), "widget_stream");
    const int binds = stream->initializeCount();
    EventDeliverer::instance()->deliver(new V3WindowsStateChangeEvent);
    settle();
    EXPECT_EQ(stream->initializeCount(), binds + 1);

    EventDeliverer::instance()->deliver(new CloseMeetingEvent);
    settle();
    EXPECT_TRUE(form.shownTiles().empty());
    EXPECT_FALSE(tile(1)->isSourceBound());

    form.resetTilesForViewer();
    EventDeliverer::instance()->deliver(new V3ReadyToAddMeetingEvent(QStringLiteral("u"), 1, QString(),
        QString(), QString(), QStringLiteral("晨会"), QString(), QString(), QString(), 0, 0));
    settle();
    EXPECT_TRUE(title->text().contains(QStringLiteral("晨会")));
    EXPECT_TRUE(silence->isHidden());
}

TEST_F(MemberPanel, SilenceAllIsRelayedBothWays)
{
    EventDeliverer::instance()->deliver(
        new V3ReadyToCreateMeetingEvent(QStringLiteral("t"), QString(), QRect(), 2, 0, 10));
    settle();
    auto* silence = child<QCheckBox>(form.chatRoomForm(), "checkBox_silenceAll");
    QSignalSpy forbidden(&form, &MeetingMemberForm::SignalForbiddenAll);
    // The room reports its state while the member list is on show: the box follows all the same.
    form.setForbiddenAllChecked(true);
    EXPECT_TRUE(silence->isChecked());
    EXPECT_EQ(forbidden.count(), 0);
    child<QPushButton>(&form, "pushButton_pagebtn_chatroom")->click();
    silence->click();
    ASSERT_EQ(forbidden.count(), 1);
    EXPECT_FALSE(forbidden.at(0).at(0).toBool());
}

// A text that arrives while the member list is on show is in view when the chat comes back, however long the
// chat has grown; for the host's panel and the viewer's alike.
TEST_F(MemberPanel, TextReceivedBehindTheMemberListIsInViewOnReturn)
{
    auto* memberButton = child<QPushButton>(&form, "pushButton_pagebtn_memberlist");
    auto* chatButton = child<QPushButton>(&form, "pushButton_pagebtn_chatroom");
    ChatManager* chat = form.chatRoomForm()->chatManager();
    QListWidget* list = chat->chatListWidget();
    const auto receive = [](const QString& text) {
        EventDeliverer::instance()->deliver(
            new ReciveChatMsg(QStringLiteral("peer"), QStringLiteral("主持人"), text, 0));
        settle();
    };
    // The last row lies in full in the viewport, and its bubble is drawn in its place.
    const auto lastInView = [&] {
        const QRect last = list->visualItemRect(list->item(list->count() - 1));
        if (!list->isVisible() || !list->viewport()->rect().contains(last))
            return false;
        const QImage shot = list->viewport()->grab().toImage();
        return QColor(shot.pixel(12, last.bottom() - 8)) == QColor(0x3A, 0x3A, 0x3A);
    };
    for (const bool host : { true, false }) {
        SCOPED_TRACE(host ? "host" : "viewer");
        if (host)
            EventDeliverer::instance()->deliver(
                new V3ReadyToCreateMeetingEvent(QStringLiteral("t"), QString(), QRect(), 2, 0, 10));
        else
            EventDeliverer::instance()->deliver(new V3ReadyToAddMeetingEvent(QStringLiteral("u"), 1,
                QString(), QString(), QString(), QStringLiteral("t"), QString(), QString(), QString(), 0, 0));
        settle();
        chatButton->click();
        settle();
        for (int i = 0; list->verticalScrollBar()->maximum() == 0 || i < 5; ++i) {
            ASSERT_LT(i, 200);
            receive(QStringLiteral("message %1").arg(i));
        }
        ASSERT_TRUE(lastInView());

        for (int away = 1; away <= 2; ++away) {
            SCOPED_TRACE(away);
            memberButton->click();
            settle();
            for (int i = 0; i < away; ++i)
                receive(QStringLiteral("while away %1").arg(i));
            chatButton->click();
            settle();
            EXPECT_EQ(chat->itemDocument(list->count() - 1)->toPlainText(),
                QStringLiteral("while away %1").arg(away - 1));
            EXPECT_TRUE(lastInView());
        }
    }
}

TEST_F(MemberPanel, PagesPopOutAndComeBack)
{
    ShortTimings timings;
    auto* stack = child<QStackedWidget>(&form, "stackedWidget");
    auto* memberButton = child<QPushButton>(&form, "pushButton_pagebtn_memberlist");
    auto* chatButton = child<QPushButton>(&form, "pushButton_pagebtn_chatroom");
    auto* pageEmpty = child<QWidget>(&form, "page_empty");
    auto* pageChat = child<QWidget>(&form, "page_chatroom");
    auto* pageMembers = child<QWidget>(&form, "page_member_list");
    auto* viewerTitle = child<QWidget>(&form, "widget_viewer_title");
    ASSERT_EQ(stack->currentWidget(), pageMembers);

    // The chat room goes into a window of its own while the member list is on show.
    const QList<QWidget*> chatButtons = form.setChatRoomDetached();
    EXPECT_EQ(
        chatButtons, QList<QWidget*> { child<QPushButton>(form.chatRoomForm(), "pushButton_mcrf_close") });
    form.setChatRoomEmbedded(false);
    QPointer<SingleShowDialog> chatWindow = new SingleShowDialog(form.chatRoomForm(), chatButtons,
        form.chatRoomTitleBarHeight(), QStringLiteral(":/qss/part/meetingchatroomform.css"));
    QSignalSpy closeChat(&form, &MeetingMemberForm::sig_hideChatroomDialog);
    QTest::qWait(3 * meetingTimings().pageSwitchMs);
    EXPECT_EQ(stack->currentWidget(), pageMembers);
    EXPECT_TRUE(child<QWidget>(form.chatRoomForm(), "widget_chatTitle")->isVisibleTo(form.chatRoomForm()));
    chatButton->click();
    EXPECT_EQ(stack->currentWidget(), pageEmpty);
    EXPECT_EQ(child<QLabel>(&form, "label_empty_note")->text(), QStringLiteral("此界面已单独显示"));
    child<QPushButton>(form.chatRoomForm(), "pushButton_mcrf_close")->click();
    EXPECT_EQ(closeChat.count(), 1);

    // Then the member list, while the chat page is checked.
    QWidget* memberContent = form.setMemberListDetached();
    EXPECT_EQ(memberContent, child<QWidget>(&form, "widget_memberlist"));
    EXPECT_EQ(
        form.memberListTitleButtons(), QList<QWidget*> { child<QPushButton>(&form, "pushButton_dropdown") });
    form.setMemberListEmbedded(false);
    QPointer<SingleShowDialog> memberWindow
        = new SingleShowDialog(memberContent, form.memberListTitleButtons(), form.memberListTitleBarHeight(),
            QStringLiteral(":/qss/part/meetingmemberform.css"));
    EXPECT_TRUE(viewerTitle->isVisibleTo(memberContent));
    QTest::qWait(3 * meetingTimings().pageSwitchMs);
    EXPECT_EQ(stack->currentWidget(), pageEmpty);
    memberButton->click();
    EXPECT_EQ(stack->currentWidget(), pageEmpty);

    // Both windows close: each content returns to its page, with its title bar hidden.
    form.clearChatRoomDetached();
    form.reattachPages();
    EXPECT_EQ(form.chatRoomForm()->parentWidget(), pageChat);
    EXPECT_FALSE(child<QWidget>(form.chatRoomForm(), "widget_chatTitle")->isVisibleTo(form.chatRoomForm()));
    EXPECT_EQ(stack->currentWidget(), pageEmpty); // the member list is still out
    form.clearMemberListDetached();
    form.reattachPages();
    EXPECT_EQ(memberContent->parentWidget(), pageMembers);
    EXPECT_FALSE(viewerTitle->isVisibleTo(memberContent));
    EXPECT_EQ(stack->currentWidget(), pageMembers);
    chatButton->click();
    EXPECT_EQ(stack->currentWidget(), pageChat);
    delete chatWindow;
    delete memberWindow;
    EXPECT_NE(form.chatRoomForm(), nullptr);
}

} // namespace
