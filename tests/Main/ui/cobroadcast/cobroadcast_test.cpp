// Co-broadcasting and screen casting in the meeting form: the host's invitations, answers, pulls and scene
// places, the viewer's dialog, push, registration and announcement, answers that overlap, the host's own
// audio stream and the screen-cast answers. Scripted WebRTC engine, fake chat service, local service.
#include "Main/ui/part/unusable_answers.h"
#include "Main/ui/viewer/viewer_support.h"

#include "ui_meetingmainform.h"

#include "global/datakeys.h"
#include "global/meetingprompt.h"
#include "global/menurunner.h"
#include "ui/messageboxdialog.h"
#include "ui/part/chatcommands.h"
#include "ui/part/meetingmemberform.h"
#include "ui/part/memberinteractform.h"

#include <studio/sourcewidget.h>

#include <QAction>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <json/reader.h>

#include <algorithm>
#include <set>

using namespace viewertest;
using answers::UnusableAnswer;

namespace {

// The row updates the form posts.
class RowStates : public QObject {
public:
    // One update as it was posted: the member's user id, kind and status. It compares field by
    // field, so an expectation can be written as a brace list such as {7, 0, 3}.
    struct State {
        qint64 userId;
        int kind;
        int status;
        bool operator==(const State& o) const { return userId == o.userId && kind == o.kind && status == o.status; }
    };
    // Registers for RefreshMemItemState when built and unregisters when destroyed. A RowStates
    // made just before an action therefore records only what is posted while it lives.
    RowStates() { EventDeliverer::instance()->registerReceiver(UserEventType::RefreshMemItemState, this); }
    ~RowStates() override { EventDeliverer::instance()->unregisterReceiver(UserEventType::RefreshMemItemState, this); }
    bool event(QEvent* event) override
    {
        // Every other event type goes on to QObject, so the receiver otherwise behaves as a plain
        // object.
        if (int(event->type()) != UserEventType::RefreshMemItemState)
            return QObject::event(event);
        const auto* refresh = static_cast<RefreshMemItemStateEvent*>(event);
        states.push_back({ refresh->userId, refresh->kind, refresh->status });
        return true;
    }
    std::vector<State> states;
};

// Three rounds of sending posted events and processing the rest. An event posted while a posted
// event is being handled, down to three levels, is thus handled before the test looks.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

class CoBroadcastFixture : public ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        // Four seats for co-broadcasters; tests that need none set zero. The two meeting keys
        // differ so a request shows which side made it: main-key for the host, client-key for a
        // viewer.
        setData(kRoomPusherNum, bg::Value(4LL));
        setData(kDataChatMicroNum, bg::Value(0LL));
        setData(kRoomMeetingKeyClient, bg::Value("client-key"));
        setData(kRoomMeetingKeyMain, bg::Value("main-key"));
    }
    void TearDown() override
    {
        // Clears the prompt hook and destroys the form first, then resets the host flags, before
        // the base fixture tears down what the form used.
        setMeetingPromptHook({});
        form.reset();
        setData(kRoomIsHost, bg::Value(false));
        setData(kRoomHostUserId, bg::Value(0LL));
        ViewerFixture::TearDown();
    }

    // A running meeting with its chat room: the host, this member, 小红 (7) and 小刚 (8).
    void startMeeting(bool host)
    {
        setData(kRoomIsHost, bg::Value(host));
        setData(kRoomHostUserId, bg::Value(kHostId));
        // The count before joining is the index of the join's own connection. That connection is
        // answered with success at once.
        const int connection = engine->connectionCount();
        join();
        ASSERT_TRUE(engine->waitForConnections(connection + 1));
        answer(connection, success());
        // Four peers by chat id: p-host is user 1, p-self is 5, p-other is 7 and p-third is 8.
        // Tests choose a sender by these chat ids.
        const char* peers = R"([{"id":"p-host","user_id":1,"handle":"主持人"},
            {"id":"p-self","user_id":5,"handle":"小明"},{"id":"p-other","user_id":7,"handle":"小红"},
            {"id":"p-third","user_id":8,"handle":"小刚"}])";
        ASSERT_TRUE(chat->fire([&](cr::UICallback& callback) { callback.onPeers(peers); }));
        settle();
        // Calls and notices caused by joining are dropped, so each test sees only what it causes
        // itself.
        chat->clearCalls();
        notices.clear();
    }

    // The commands sent through the chat room since the last clear, parsed.
    std::vector<Json::Value> sent() const
    {
        // Takes every recorded sendCommand call in order and reads its last argument as the
        // command's JSON text.
        std::vector<Json::Value> commands;
        for (const auto& call : chat->callsNamed("sendCommand")) {
            Json::Value value;
            Json::Reader().parse(call.args.back(), value);
            commands.push_back(value);
        }
        return commands;
    }
    std::vector<Json::Value> sentOfType(const char* type) const
    {
        // Keeps the commands whose "type" equals the given string, in the order they were sent.
        std::vector<Json::Value> found;
        for (const Json::Value& command : sent()) {
            if (command["type"].asString() == type)
                found.push_back(command);
        }
        return found;
    }

    void deliver(QEvent* event)
    {
        // Goes through the event hub as the program's own events do, then settles.
        EventDeliverer::instance()->deliver(event);
        settle();
    }

    void memberCommand(const char* chatId, const Json::Value& command)
    {
        // Sends the command text as if it came over the chat room from chatId, then settles so the
        // form's reaction is complete.
        this->command(chatId, chatcommand::text(command));
        settle();
    }
    void memberCommand(const char* chatId, const char* text)
    {
        this->command(chatId, text);
        settle();
    }

    // The host's member 7 or 8 invited and accepted.
    void accepted(qint64 id, int kind = 1)
    {
        // The host invites for `kind`, then the member accepts from its own chat id. Any id other
        // than 7 is answered from p-third, which is member 8.
        deliver(new ViewerMemberInviteEvent(id, kind, true));
        memberCommand(id == 7 ? "p-other" : "p-third", chatcommand::receiveInvitation(id, true));
    }

    const CoBroadcastRecord* recordOf(qint64 id) const
    {
        // Returns the first record with this user id, or null when the member has none.
        for (const CoBroadcastRecord& record : form->coBroadcasts()) {
            if (record.userId == id)
                return &record;
        }
        return nullptr;
    }

    MemberInteractForm* tileOf(qint64 id) const
    {
        // Searches only the tiles the right panel reports as shown, so a hidden tile counts as
        // absent.
        for (MemberInteractForm* tile : form->form()->widget_right->shownTiles()) {
            if (tile->userId() == id)
                return tile;
        }
        return nullptr;
    }

    static devservice::ScriptedReply sdpAnswer(const std::string& sdp, long long id)
    {
        // Builds the service's answer to an SDP exchange. The description goes base64-encoded
        // under "sdp" and the stream id under "id", as a 64-bit integer so ids past 2^31 survive.
        Json::Value result(Json::objectValue);
        result["sdp"] = QByteArray::fromStdString(sdp).toBase64().toStdString();
        result["id"] = Json::Int64(id);
        return devservice::ScriptedReply::success(result);
    }

    std::vector<devservice::RecordedRequest> requestsTo(const char* path) const
    {
        std::vector<devservice::RecordedRequest> found;
        for (const auto& request : s_service->requests()) {
            // A substring match, so a path also finds requests to longer paths that contain it.
            if (request.path.find(path) != std::string::npos)
                found.push_back(request);
        }
        return found;
    }

    bool waitRequests(const char* path, size_t count)
    {
        // Waits for the count, then for the network manager to go idle (up to 5000 ms), then 50 ms
        // and a settle. This lets the replies to those requests be handled before the caller
        // asserts. The result says only whether the count was reached.
        const bool reached = waitUntil([&] { return requestsTo(path).size() >= count; });
        NetManager::instance()->waitIdle(5000);
        QTest::qWait(50);
        settle();
        return reached;
    }
};

// Host ---------------------------------------------------------------------------------------------------

class CoBroadcastHost : public CoBroadcastFixture {
protected:
    void SetUp() override
    {
        CoBroadcastFixture::SetUp();
        // Every host test starts from a running meeting in which this side is the host.
        startMeeting(true);
    }
};

TEST_F(CoBroadcastHost, InviteAndWithdrawSendTheirCommandsAndKeepTheKind)
{
    // Invites 7 for kind 2 and 8 for kind 1, then withdraws 8. This yields three commands in that
    // order.
    deliver(new ViewerMemberInviteEvent(7, 2, true));
    deliver(new ViewerMemberInviteEvent(8, 1, true));
    deliver(new ViewerMemberInviteEvent(8, 1, false));
    const auto commands = sent();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0]["type"].asString(), "Invite.Lianmai");
    EXPECT_EQ(commands[0]["student_id"].asInt64(), 7);
    EXPECT_EQ(commands[0]["order_type"].asInt(), 2);
    EXPECT_EQ(commands[1]["order_type"].asInt(), 1);
    EXPECT_EQ(commands[2]["type"].asString(), "End.Lianmai");
    EXPECT_EQ(commands[2]["student_id"].asInt64(), 8);
    EXPECT_EQ(form->invitationKinds().value(7), 2);
    // The entry for 8 reads -1 rather than 0, so the withdrawn invitation is kept with -1 instead
    // of being dropped.
    EXPECT_EQ(form->invitationKinds().value(8), -1);
}

TEST_F(CoBroadcastHost, RepliesCountOnlyFromTheMemberItself)
{
    deliver(new ViewerMemberInviteEvent(7, 1, true));
    // From a sender the room does not know, and from another member speaking for 7.
    memberCommand("p-stranger", chatcommand::receiveInvitation(7, true));
    memberCommand("p-third", chatcommand::receiveInvitation(7, true));
    EXPECT_TRUE(form->coBroadcastMembers().empty());
    EXPECT_EQ(recordOf(7), nullptr);
    EXPECT_EQ(tileOf(7), nullptr);
}

TEST_F(CoBroadcastHost, MemberIdsBeyondDoublePrecisionAreHonoured)
{
    // 2^53 + 1: a double would read it as 2^53, and the member's own reply would then name another member.
    constexpr qint64 kWideId = 9007199254740993LL;
    ASSERT_TRUE(chat->fire([&](cr::UICallback& callback) {
        // The peer data carries the id as a bare integer literal, so only a 64-bit integer read
        // keeps its last digit.
        callback.onPeerJoined("p-wide", "wide", "pc", R"({"id":"p-wide","user_id":9007199254740993,"handle":"大"})");
    }));
    settle();
    ASSERT_TRUE(form->members().contains(QStringLiteral("p-wide")));
    EXPECT_EQ(form->members().value(QStringLiteral("p-wide")).userId, kWideId);
    // The invitation and the reply both name the wide id. A rounded id would not match the sender,
    // and the reply would be refused.
    deliver(new ViewerMemberInviteEvent(kWideId, 1, true));
    memberCommand("p-wide", chatcommand::receiveInvitation(kWideId, true));
    EXPECT_EQ(form->coBroadcastMembers().count(kWideId), 1u);
    ASSERT_NE(recordOf(kWideId), nullptr);
    EXPECT_NE(tileOf(kWideId), nullptr);
}

TEST_F(CoBroadcastHost, RefusalUpdatesTheRowAndTellsTheHost)
{
    const struct {
        int kind;
        const char* notice;
    } cases[] = { { 1, "提示|小红 拒绝了视频连麦请求" }, { 2, "提示|小红 拒绝了语音连麦请求" } };
    for (const auto& row : cases) {
        // Notices are cleared and a fresh RowStates is made for each kind, so every pass sees only
        // its own refusal.
        SCOPED_TRACE(row.kind);
        notices.clear();
        RowStates rows;
        deliver(new ViewerMemberInviteEvent(7, row.kind, true));
        memberCommand("p-other", chatcommand::receiveInvitation(7, false));
        EXPECT_EQ(notices, QStringList { QString::fromUtf8(row.notice) });
        ASSERT_EQ(rows.states.size(), 1u);
        // The refusal posts exactly one row update for member 7, with kind 0 and status 3.
        EXPECT_TRUE((rows.states[0] == RowStates::State { 7, 0, 3 }));
        EXPECT_TRUE(form->coBroadcastMembers().empty());
    }
}

TEST_F(CoBroadcastHost, AcceptedMemberGetsARecordAndATile)
{
    accepted(7);
    ASSERT_NE(recordOf(7), nullptr);
    // Right after acceptance the enabled mask is 3 and the placement -1. A placement of -1 is the
    // "as created" case of memberSourceStart below, which starts at the top-left corner.
    EXPECT_EQ(recordOf(7)->enabledMask, 3);
    EXPECT_EQ(recordOf(7)->placement, -1);
    EXPECT_EQ(form->coBroadcastMembers().at(7), QString::fromUtf8("小红"));
    EXPECT_NE(tileOf(7), nullptr);
    EXPECT_TRUE(form->waitingMembers().isEmpty());
}

TEST_F(CoBroadcastHost, WithoutASeatTheMemberWaitsAndIsEndedWhenItAnnounces)
{
    // With zero seats the accepted member can only wait.
    setData(kRoomPusherNum, bg::Value(0LL));
    accepted(7);
    EXPECT_EQ(form->waitingMembers(), QList<qint64> { 7 });
    EXPECT_EQ(recordOf(7), nullptr);
    EXPECT_EQ(tileOf(7), nullptr);
    chat->clearCalls();
    RowStates rows;
    const int connections = engine->connectionCount();
    // Announcing while waiting must make the host end the member with End.Lianmai. No pull
    // connection is made, the member leaves the waiting list, and a row update {7, 0, 3} is
    // posted.
    memberCommand("p-other", chatcommand::streamUrl(7, 77, true, true));
    const auto ends = sentOfType("End.Lianmai");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0]["student_id"].asInt64(), 7);
    EXPECT_TRUE(form->waitingMembers().isEmpty());
    EXPECT_EQ(engine->connectionCount(), connections);
    ASSERT_FALSE(rows.states.empty());
    EXPECT_TRUE((rows.states[0] == RowStates::State { 7, 0, 3 }));
}

// Notices from chat frames: while one is open the others wait behind it, never inside it; one like the open
// notice is not repeated, and only so many wait.
TEST_F(CoBroadcastHost, NoticesWaitForTheOpenOneAndOnlySoManyWait)
{
    // Twenty members join with chat ids p-m0..p-m19 and user ids 100..119, each named with its
    // index.
    constexpr int kMembers = 20;
    const auto chatIdOf = [](int i) { return "p-m" + std::to_string(i); };
    for (int i = 0; i < kMembers; ++i) {
        const std::string chatId = chatIdOf(i);
        const std::string peer = R"({"id":")" + chatId + R"(","user_id":)" + std::to_string(100 + i)
            + R"(,"handle":"成员)" + std::to_string(i) + R"("})";
        ASSERT_TRUE(
            chat->fire([&](cr::UICallback& callback) { callback.onPeerJoined(chatId, "m", "pc", peer); }));
    }
    settle();
    const auto invite = [this](int i) {
        ViewerMemberInviteEvent event(100 + i, 1, true);
        // Sent straight to the form, neither through the hub nor settled, so it takes effect at
        // once inside whatever loop is running.
        QCoreApplication::sendEvent(form.get(), &event);
    };
    const auto refuse = [&](int i) {
        // A refusal from member i, unsettled, so any notice it shows opens while the caller is
        // still running.
        command(chatIdOf(i).c_str(), chatcommand::text(chatcommand::receiveInvitation(100 + i, false)));
    };
    // In arrival order: every other member refuses, then the first is invited again and refuses again while
    // its own refusal is still open.
    const auto arriveLater = [&] {
        // Queued in this order on the form's thread: refusals from 1..19, then a new invitation
        // for 0 and its refusal. They run only when an event loop next takes queued calls.
        for (int i = 1; i < kMembers; ++i)
            QMetaObject::invokeMethod(
                form.get(), [&, i] { refuse(i); }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(
            form.get(), [&] { invite(0); }, Qt::QueuedConnection);
        QMetaObject::invokeMethod(
            form.get(), [&] { refuse(0); }, Qt::QueuedConnection);
    };
    // Expected: member 0's notice, which is the open one, then members
    // 1..kMaxWaitingMeetingNotices in arrival order. Later ones are dropped, and 0's second
    // refusal repeats the open notice, so it is dropped too.
    QStringList expected;
    for (int i = 0; i <= kMaxWaitingMeetingNotices; ++i)
        expected << QString::fromUtf8("成员%1 拒绝了视频连麦请求").arg(i);
    const auto openBoxes = [] {
        QList<MessageBoxDialog*> boxes;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<MessageBoxDialog*>(widget); box && box->isVisible())
                boxes << box;
        }
        return boxes;
    };

    // Runs twice on the same form: first with a sink that spins a nested loop, then with the real
    // message boxes. Each pass invites all twenty again first.
    for (const bool messageBox : { false, true }) {
        SCOPED_TRACE(messageBox ? "the message box" : "a sink that runs a loop, as a modal box would");
        for (int i = 0; i < kMembers; ++i)
            invite(i);
        QStringList shown;
        int depth = 0;
        int deepest = 0;
        if (!messageBox) {
            // The first notice queues the later arrivals. Every call spins a nested loop until its
            // queued quit, which lets queued arrivals run inside it. deepest stays 1 only if no
            // notice is shown from inside another.
            setMeetingNoticeSink([&](const QString&, const QString& text, int) {
                shown << text;
                deepest = std::max(deepest, ++depth);
                if (shown.size() == 1)
                    arriveLater();
                QEventLoop loop;
                QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
                loop.exec();
                --depth;
            });
            refuse(0);
            settle();
            EXPECT_EQ(deepest, 1);
        } else {
            setMeetingNoticeSink({});
            // Here the arrivals are queued before the first refusal, and settle runs them while
            // the first box is open.
            arriveLater();
            refuse(0);
            settle();
            // One box at a time, each shown once the one before is closed.
            for (QList<MessageBoxDialog*> boxes = openBoxes(); !boxes.isEmpty(); boxes = openBoxes()) {
                ASSERT_EQ(boxes.size(), 1);
                shown << boxes[0]->findChild<QLabel*>(QStringLiteral("label_messagebox_content"))->text();
                ASSERT_LE(shown.size(), kMembers);
                QTest::mouseClick(
                    boxes[0]->findChild<QPushButton*>(QStringLiteral("pushButton_messagebox_ok")),
                    Qt::LeftButton);
                settle();
            }
        }
        // Compared as joined strings, so a failure prints the whole sequence.
        EXPECT_EQ(shown.join('\n').toStdString(), expected.join('\n').toStdString());
    }
}

// A hostile member floods the host with every host command out of turn: a thousand of each from a member
// whose invitation was already answered and from one who is no member, queued behind the one refusal that
// counts, whose notice runs a loop as a modal box would; the meeting closes inside that loop, halfway through
// the flood. The program stays up, shows that one notice, opens no loop inside it, and nothing of the flood
// takes a seat, a tile or a place on the waiting list, or makes the host send anything.
TEST_F(CoBroadcastHost, AFloodOfCommandsOutOfTurnIsRefusedWhileTheMeetingCloses)
{
    // 1000 rounds of four commands from two senders queue 8000 calls.
    constexpr int kRounds = 1000;
    // Four host-side commands that are all out of turn. 7's invitation will already have been
    // answered, and p-stranger is in no peers list.
    const std::string outOfTurn[] = {
        chatcommand::text(chatcommand::receiveInvitation(7, true)),
        chatcommand::text(chatcommand::receiveInvitation(7, false)),
        chatcommand::text(chatcommand::streamUrl(7, 79, true, true)),
        chatcommand::text(chatcommand::streamUrlEnded(7)),
    };
    int fired = 0;
    const auto flood = [&] {
        for (int round = 0; round < kRounds; ++round) {
            for (const std::string& text : outOfTurn) {
                for (const char* from : { "p-other", "p-stranger" }) {
                    QMetaObject::invokeMethod(
                        form.get(),
                        [&, from, text] {
                            // fired adds 1 for each call the fake room let through to the form.
                            fired += chat->fire([&](cr::UICallback& callback) {
                                callback.onRecievedCommand(from, "handle", cr::quoted(text), 0);
                            });
                        },
                        Qt::QueuedConnection);
                }
            }
            // The close is queued after round 500's eight calls, so 4008 calls come before it and
            // the rest after.
            if (round == kRounds / 2) {
                QMetaObject::invokeMethod(
                    form.get(), [] { EventDeliverer::instance()->deliver(new CloseMeetingEvent); },
                    Qt::QueuedConnection);
            }
        }
    };
    QStringList shown;
    int depth = 0;
    int deepest = 0;
    // Only the first notice floods. Its nested loop quits on a call queued after the whole flood
    // and the close, so every flooded command and the close run inside that one notice.
    setMeetingNoticeSink([&](const QString&, const QString& text, int) {
        shown << text;
        deepest = std::max(deepest, ++depth);
        if (shown.size() == 1)
            flood();
        QEventLoop loop;
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
        loop.exec();
        --depth;
    });
    // This invitation is the one whose refusal counts. Calls are cleared afterwards, so only what
    // follows the refusal is checked.
    deliver(new ViewerMemberInviteEvent(7, 1, true));
    chat->clearCalls();
    memberCommand("p-other", chatcommand::receiveInvitation(7, false));
    settle();

    EXPECT_EQ(deepest, 1);
    ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
    EXPECT_TRUE(shown[0].contains(QString::fromUtf8("拒绝了视频连麦请求"))) << shown[0].toStdString();
    EXPECT_TRUE(form->isClosing());
    // At least the half before the close reached the form (the rest too, while the room lets it through);
    // none of it took effect.
    EXPECT_GE(fired, kRounds / 2 * 8);
    EXPECT_TRUE(form->coBroadcastMembers().empty());
    EXPECT_TRUE(form->waitingMembers().isEmpty());
    EXPECT_EQ(tileOf(7), nullptr);
    // The only command the host may have sent is one of type kStreamEnd.
    for (const Json::Value& command : sent())
        EXPECT_EQ(command["type"].asString(), chatcommand::kStreamEnd) << command.toStyledString();
}

// Where a member's source starts: the place the host left it, else by its placement on the left edge.
TEST(MemberSourceStart, FollowsThePlacementUnlessAPlaceIsRemembered)
{
    // Worked example: on a canvas 720 high with a picture of 180, the middle placement starts at y
    // 270 and the bottom at 540. x is 0, the left edge, in every computed case.
    const QSize canvas(1280, 720);
    const int picture = 180;
    const struct {
        const char* what;
        int placement;
        bool remembered;
        QPoint expected;
    } cases[] = {
        { "as created: the top-left corner", -1, false, QPoint(0, 0) },
        { "top", 0, false, QPoint(0, 0) },
        { "middle", 1, false, QPoint(0, (720 - 180) / 2) },
        { "bottom", 2, false, QPoint(0, 720 - 180) },
        { "an unknown placement: the corner", 5, false, QPoint(0, 0) },
        { "where the host left it", 2, true, QPoint(40, 50) },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        CoBroadcastRecord record;
        record.placement = row.placement;
        record.hasSavedPos = row.remembered;
        // savedPos is set on every row, so only hasSavedPos decides whether it is used.
        record.savedPos = QPoint(40, 50);
        EXPECT_EQ(memberSourceStart(record, canvas, picture), row.expected);
    }
}

TEST_F(CoBroadcastHost, AnnouncementPullsWhatBothSidesHaveAndPlacesTheSource)
{
    const struct {
        const char* what;
        bool video;
        QPoint expected;
    } cases[] = {
        { "voice: audio only, nothing on the scene", false, QPoint() },
        { "video: the top-left corner", true, QPoint(0, 0) },
        // Announced again: the source leaves the scene and comes back where it was.
        { "video again: where it was", true, QPoint(0, 0) },
    };
    // One accepted member is announced three times in a row, and each announcement makes a new
    // pull connection.
    accepted(7);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        const CoBroadcastRecord* record = recordOf(7);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->placement, -1);
        chat->clearCalls();
        RowStates rows;
        const int connection = engine->connectionCount();
        // Stream id 9000000001 is beyond 32 bits. It must come back in the record as the string
        // "9000000001" and in the listing as a 64-bit integer.
        memberCommand("p-other", chatcommand::streamUrl(7, 9000000001LL, true, row.video));
        ASSERT_TRUE(engine->waitForConnections(connection + 1));
        ASSERT_TRUE(engine->waitForCalls("createOffer", connection + 1));
        // Fetched again after the announcement, since the form may have changed its records
        // meanwhile.
        record = recordOf(7);
        ASSERT_TRUE(record->connection);
        // The published mask is 3 with video and 1 with audio only.
        EXPECT_EQ(record->publishedMask, row.video ? 3 : 1);
        EXPECT_EQ(record->streamUrl, QStringLiteral("9000000001"));
        const auto offers = engine->calls("createOffer");
        // Finds this announcement's own offer by its connection index, as the earlier pulls'
        // offers are in the same list.
        const auto offer = std::find_if(offers.begin(), offers.end(),
            [&](const zovwebrtc::EngineCall& call) { return call.connection == connection; });
        ASSERT_NE(offer, offers.end());
        // The offer asks for video only when the member sends it.
        EXPECT_EQ(offer->arguments.front(), row.video ? "true" : "false") << ::testing::PrintToString(offer->arguments);
        if (row.video) {
            ASSERT_NE(record->source, nullptr);
            QPoint position;
            ASSERT_TRUE(form->form()->widget_center->GetSourcePos(record->source, position));
            EXPECT_EQ(position, row.expected);
        } else {
            EXPECT_EQ(record->source, nullptr);
        }
        // Listed for the viewers with its 64-bit stream id.
        const auto lists = sentOfType("Lianmai_list");
        ASSERT_FALSE(lists.empty());
        ASSERT_EQ(lists.back()["members"].size(), 1u);
        EXPECT_EQ(lists.back()["members"][0]["stream_id"].asInt64(), 9000000001LL);
        ASSERT_FALSE(rows.states.empty());
        // The last row update gives kind 2 for video and 1 for voice, with status 3.
        EXPECT_TRUE((rows.states.back() == RowStates::State { 7, row.video ? 2 : 1, 3 }));
    }
}

TEST_F(CoBroadcastHost, EndingsRemoveTheMemberAndOnlyItsOwnLeaveIsReported)
{
    accepted(7);
    accepted(8);
    memberCommand("p-other", chatcommand::streamUrl(7, 71, true, true));
    memberCommand("p-third", chatcommand::streamUrl(8, 81, true, true));
    ASSERT_NE(recordOf(7)->source, nullptr);
    notices.clear();
    chat->clearCalls();

    // The host ends both at once; the two endings arrive afterwards.
    deliver(new ViewerMemberInviteEvent(7, 1, false));
    deliver(new ViewerMemberInviteEvent(8, 1, false));
    memberCommand("p-other", chatcommand::streamUrlEnded(7));
    memberCommand("p-third", chatcommand::streamUrlEnded(8));
    EXPECT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();
    EXPECT_TRUE(form->coBroadcastMembers().empty());
    // 7's record stays but is emptied: no source, no connection, no stream url.
    EXPECT_EQ(recordOf(7)->source, nullptr);
    EXPECT_FALSE(recordOf(7)->connection);
    EXPECT_TRUE(recordOf(7)->streamUrl.isEmpty());
    EXPECT_EQ(tileOf(7), nullptr);
    EXPECT_EQ(tileOf(8), nullptr);
    const auto lists = sentOfType("Lianmai_list");
    ASSERT_FALSE(lists.empty());
    EXPECT_EQ(lists.back()["members"].size(), 0u);

    // A member that ends by itself is reported.
    accepted(7);
    // 7 is accepted again, announced with voice only, then ends by itself. This is the case that
    // must give the disconnection notice.
    memberCommand("p-other", chatcommand::streamUrl(7, 72, true, false));
    memberCommand("p-other", chatcommand::streamUrlEnded(7));
    EXPECT_EQ(notices, QStringList { QString::fromUtf8("提示|小红 断开了连麦") });
}

TEST_F(CoBroadcastHost, FailedPullAnswerEndsTheMember)
{
    accepted(7);
    const int connection = engine->connectionCount();
    memberCommand("p-other", chatcommand::streamUrl(7, 73, true, true));
    ASSERT_TRUE(engine->waitForConnections(connection + 1));
    chat->clearCalls();
    // Failure code 3. Its message is what follows the error prefix in the notice.
    answer(connection, devservice::ScriptedReply::failure(3, "no such stream"));
    settle();
    EXPECT_EQ(notices, QStringList { QString::fromUtf8("提示|连麦失败，请重试。\n错误: no such stream") });
    const auto ends = sentOfType("End.Lianmai");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0]["student_id"].asInt64(), 7);
    // The request named the stream and the connection.
    const auto requests = requestsTo("/test/getRtcSdp");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().members["stream_id"].asInt64(), 73);
    // The host's SDP request carries the main key under the query name meetting_key.
    EXPECT_NE(requests.back().query.find("meetting_key=main-key"), std::string::npos);
}

TEST_F(CoBroadcastHost, AnswerNestedPastAnyStackLimitGivesNoDescription)
{
    accepted(7);
    const int connection = engine->connectionCount();
    memberCommand("p-other", chatcommand::streamUrl(7, 76, true, true));
    ASSERT_TRUE(engine->waitForConnections(connection + 1));
    // The answer's text reaches the form as the service sent it.
    devservice::ScriptedReply deep = devservice::ScriptedReply::success(
        Json::Value(R"({"sdp":"dj0w","id":)" + std::string(1001, '[') + std::string(1001, ']') + "}"));
    deep.encrypt = true;
    answer(connection, deep);
    settle();
    const auto remote = engine->remoteDescriptions(connection);
    EXPECT_TRUE(std::all_of(remote.begin(), remote.end(), [](const std::string& sdp) { return sdp.empty(); }))
        << ::testing::PrintToString(remote);
    EXPECT_FALSE(form->isClosing());
}

// An answer to the host's audio offer without a usable description or stream id fails the push: nothing is
// registered or listed, and the push goes. Turning the microphone on again starts the next one.
TEST_F(CoBroadcastHost, UnusableHostAudioAnswerFailsThePush)
{
    // Registrations succeed, so the main stream registers and the host's audio push can follow it.
    s_service->script("/room/addMeettingStreamer", devservice::ScriptedReply::success());
    int connection = engine->connectionCount();
    form->SlotStreamStarted();
    ASSERT_TRUE(waitRequests("/room/addMeettingStreamer", 1));
    // The number of registrations so far. None of the unusable answers may add one.
    const size_t registrations = requestsTo("/room/addMeettingStreamer").size();
    for (const UnusableAnswer& row : answers::unusablePublishAnswers()) {
        SCOPED_TRACE(row.what);
        // After a row has made the push go, delivering V3ControlMicroAudioEvent(false) starts the
        // next push. Its connection index is taken first.
        if (!form->hostAudioPush()) {
            connection = engine->connectionCount();
            deliver(new V3ControlMicroAudioEvent(false));
        }
        ASSERT_TRUE(form->hostAudioPush());
        ASSERT_TRUE(engine->waitForConnections(connection + 1));
        notices.clear();
        answer(connection, row.reply);
        settle();
        // Each row's notice is the host-audio failure text followed by that row's own problem
        // text.
        EXPECT_EQ(notices,
            QStringList {
                QString::fromUtf8("提示|主持端音频推送失败。\n错误: ") + QString::fromUtf8(row.problem) });
        EXPECT_TRUE(engine->remoteDescriptions(connection).empty());
        EXPECT_FALSE(form->hostAudioPush());
        EXPECT_EQ(form->hostAudioStreamerId(), 0);
        EXPECT_EQ(requestsTo("/room/addMeettingStreamer").size(), registrations);
    }
}

// A member's pull whose answer holds no usable description fails as a refused one: the member is ended and
// the pull gets nothing; the member's ending then closes its co-broadcast without news.
TEST_F(CoBroadcastHost, PullAnswerWithoutAUsableDescriptionEndsTheMember)
{
    // Each row runs a fresh acceptance and announcement of stream 73 for 7, on a new connection.
    for (const UnusableAnswer& row : answers::unusableDescriptions()) {
        SCOPED_TRACE(row.what);
        accepted(7);
        const int connection = engine->connectionCount();
        memberCommand("p-other", chatcommand::streamUrl(7, 73, true, true));
        ASSERT_TRUE(engine->waitForConnections(connection + 1));
        chat->clearCalls();
        notices.clear();
        answer(connection, row.reply);
        settle();
        EXPECT_EQ(notices,
            QStringList {
                QString::fromUtf8("提示|连麦失败，请重试。\n错误: ") + QString::fromUtf8(row.problem) });
        const auto ends = sentOfType("End.Lianmai");
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0]["student_id"].asInt64(), 7);
        EXPECT_TRUE(engine->remoteDescriptions(connection).empty());
        // The member's own ending, after the host ended it, must add no second notice.
        memberCommand("p-other", chatcommand::streamUrlEnded(7));
        EXPECT_EQ(notices.size(), 1);
        EXPECT_TRUE(form->coBroadcastMembers().empty());
    }
}

// A member's pull whose answer the engine refuses, or that fails or is lost after its answer was applied,
// ends that member as an unusable answer does, with its notice, and the member is told why; member 8's pull
// plays on, and the meeting.
TEST_F(CoBroadcastHost, PullWhoseConnectionFailsEndsThatMemberAlone)
{
    // Member 8's pull is made first and must survive every row.
    accepted(8);
    const int other = engine->connectionCount();
    memberCommand("p-third", chatcommand::streamUrl(8, 83, true, true));
    ASSERT_TRUE(engine->waitForConnections(other + 1));
    constexpr char kFailsLater[] = "a usable answer, and then the pull fails";
    constexpr char kLostLater[] = "a usable answer, the pull up, and then lost";
    constexpr char kLost[] = "连接已中断";
    std::vector<UnusableAnswer> rows = answers::refusedDescriptions();
    // Two extra rows start from a usable answer. In one the connection then fails; in the other it
    // connects and is then lost. kLost is the problem text the lost row expects.
    rows.push_back({ kFailsLater, sdpAnswer(answers::sessionDescription({ "video", "audio" }), 0),
        answers::kConnectionFailed });
    rows.push_back({ kLostLater, sdpAnswer(answers::sessionDescription({ "video", "audio" }), 0), kLost });
    for (const UnusableAnswer& row : rows) {
        SCOPED_TRACE(row.what);
        accepted(7);
        const int connection = engine->connectionCount();
        memberCommand("p-other", chatcommand::streamUrl(7, 73, true, true));
        ASSERT_TRUE(engine->waitForConnections(connection + 1));
        chat->clearCalls();
        notices.clear();
        answer(connection, row.reply);
        // For the two extra rows the engine plays the failure or the loss after the answer. The
        // refused rows fail on the answer alone.
        if (std::string(row.what) == kFailsLater) {
            ASSERT_TRUE(engine->play(connection, { zovwebrtc::ScriptStep::state(zovwebrtc::kStateFailed) }));
        }
        if (std::string(row.what) == kLostLater) {
            ASSERT_TRUE(engine->play(connection,
                { zovwebrtc::ScriptStep::state(zovwebrtc::kStateConnected),
                    zovwebrtc::ScriptStep::state(zovwebrtc::kStateLost) }));
        }
        // The notice may come asynchronously from the engine, hence the wait.
        ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
        settle();
        EXPECT_EQ(notices,
            QStringList {
                QString::fromUtf8("提示|连麦失败，请重试。\n错误: ") + QString::fromUtf8(row.problem) });
        const auto ends = sentOfType("End.Lianmai");
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0]["student_id"].asInt64(), 7);
        // The End.Lianmai reason says what happened: connection_lost only for the lost row,
        // connection_failed for all others.
        EXPECT_EQ(ends[0]["reason"].asString(),
            std::string(row.problem) == kLost ? "connection_lost" : "connection_failed");
        memberCommand("p-other", chatcommand::streamUrlEnded(7));
        EXPECT_EQ(notices.size(), 1);
        EXPECT_EQ(form->coBroadcastMembers().count(7), 0u);
        // 7's connection is closed every time. 8's must stay open, which is checked after the
        // loop.
        EXPECT_TRUE(waitUntil([&] { return engine->closed(connection); }));
    }
    EXPECT_EQ(form->coBroadcastMembers().count(8), 1u);
    ASSERT_NE(recordOf(8), nullptr);
    EXPECT_NE(recordOf(8)->connection, nullptr);
    EXPECT_FALSE(engine->closed(other));
    EXPECT_FALSE(form->isClosing());
}

// The host's own audio push whose answer the engine refuses goes with its notice: nothing is registered.
TEST_F(CoBroadcastHost, HostAudioPushWhoseConnectionFailsGoes)
{
    s_service->script("/room/addMeettingStreamer", devservice::ScriptedReply::success());
    int connection = engine->connectionCount();
    form->SlotStreamStarted();
    ASSERT_TRUE(waitRequests("/room/addMeettingStreamer", 1));
    for (const UnusableAnswer& row : answers::refusedDescriptions()) {
        SCOPED_TRACE(row.what);
        if (!form->hostAudioPush()) {
            connection = engine->connectionCount();
            deliver(new V3ControlMicroAudioEvent(false));
        }
        ASSERT_TRUE(form->hostAudioPush());
        ASSERT_TRUE(engine->waitForConnections(connection + 1));
        notices.clear();
        // The registration, asked with the answer, succeeds: the failed push is still not listed.
        const size_t registrations = requestsTo("/room/addMeettingStreamer").size();
        s_service->script("/room/addMeettingStreamer", devservice::ScriptedReply::success());
        answer(connection, row.reply);
        ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
        ASSERT_TRUE(waitRequests("/room/addMeettingStreamer", registrations + 1));
        EXPECT_EQ(notices,
            QStringList {
                QString::fromUtf8("提示|主持端音频推送失败。\n错误: ") + QString::fromUtf8(row.problem) });
        // Although that registration succeeded, the push is gone and no streamer id is kept.
        EXPECT_FALSE(form->hostAudioPush());
        EXPECT_EQ(form->hostAudioStreamerId(), 0);
        EXPECT_TRUE(waitUntil([&] { return engine->closed(connection); }));
        EXPECT_FALSE(form->isClosing());
    }
}

// The host's own audio: pushed once the main stream is registered, registered itself, then listed.
TEST_F(CoBroadcastHost, HostAudioIsRegisteredAndListedAsAudioUrl)
{
    s_service->script("/room/addMeettingStreamer", devservice::ScriptedReply::success());
    const int connection = engine->connectionCount();
    form->SlotStreamStarted();
    // The host audio push is the connection made after the main stream starts.
    ASSERT_TRUE(waitUntil([&] { return engine->connectionCount() > connection; }));
    ASSERT_TRUE(form->hostAudioPush());
    EXPECT_TRUE(engine->waitForCalls("addAudioTrack", 1));

    // An audio-only description, to be answered with stream id 8800000000.
    const std::string audioAnswer = answers::sessionDescription({ "audio" });
    s_service->script("/test/getRtcSdp", sdpAnswer(audioAnswer, 8800000000LL));
    s_service->script("/room/addMeettingStreamer", devservice::ScriptedReply::success());
    const size_t registrations = requestsTo("/room/addMeettingStreamer").size();
    // ICE completion lets the offer go to the service. Its answer is applied and the returned id
    // is then registered.
    ASSERT_TRUE(engine->play(connection, { zovwebrtc::ScriptStep::iceComplete() }));
    ASSERT_TRUE(waitRequests("/room/addMeettingStreamer", registrations + 1));
    EXPECT_EQ(engine->remoteDescriptions(connection), std::vector<std::string> { audioAnswer });
    const auto sdp = requestsTo("/test/getRtcSdp").back();
    // The push's own SDP request names stream 0, whereas a pull names the member's stream.
    EXPECT_EQ(sdp.members["stream_id"].asInt64(), 0);
    EXPECT_NE(sdp.query.find("meetting_key=main-key"), std::string::npos);
    const auto registration = requestsTo("/room/addMeettingStreamer").back();
    EXPECT_EQ(registration.members["title"].asString(), "主持端单独音频流");
    EXPECT_EQ(registration.members["stream_id"].asInt64(), 8800000000LL);
    EXPECT_EQ(form->hostAudioStreamerId(), 8800000000LL);

    chat->clearCalls();
    // Once registered, a member's announcement makes the listing carry the host audio id as
    // teacher.audio_url.
    accepted(7);
    memberCommand("p-other", chatcommand::streamUrl(7, 74, true, true));
    const auto lists = sentOfType("Lianmai_list");
    ASSERT_FALSE(lists.empty());
    EXPECT_EQ(lists.back()["teacher"]["audio_url"].asInt64(), 8800000000LL);
}

// The host's own audio push lost after it was up goes with its notice and is no longer listed; the microphone
// switched off and on pushes anew.
TEST_F(CoBroadcastHost, HostAudioPushLostAfterItWasUpGoes)
{
    s_service->script("/room/addMeettingStreamer", devservice::ScriptedReply::success());
    const int connection = engine->connectionCount();
    form->SlotStreamStarted();
    ASSERT_TRUE(waitUntil([&] { return engine->connectionCount() > connection; }));
    s_service->script("/test/getRtcSdp", sdpAnswer(answers::sessionDescription({ "audio" }), 8800000000LL));
    s_service->script("/room/addMeettingStreamer", devservice::ScriptedReply::success());
    ASSERT_TRUE(engine->play(connection, { zovwebrtc::ScriptStep::iceComplete() }));
    ASSERT_TRUE(waitUntil([&] { return form->hostAudioStreamerId() == 8800000000LL; }));
    notices.clear();
    // Connected and then lost, after the id was registered.
    ASSERT_TRUE(engine->play(connection,
        { zovwebrtc::ScriptStep::state(zovwebrtc::kStateConnected),
            zovwebrtc::ScriptStep::state(zovwebrtc::kStateLost) }));
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices, QStringList { QString::fromUtf8("提示|主持端音频推送失败。\n错误: 连接已中断") });
    EXPECT_FALSE(form->hostAudioPush());
    EXPECT_EQ(form->hostAudioStreamerId(), 0);
    EXPECT_TRUE(waitUntil([&] { return engine->closed(connection); }));
    EXPECT_FALSE(form->isClosing());

    // V3ControlMicroAudioEvent true and then false must make a new push connection beyond the lost
    // one.
    deliver(new V3ControlMicroAudioEvent(true));
    deliver(new V3ControlMicroAudioEvent(false));
    EXPECT_TRUE(waitUntil([&] { return engine->connectionCount() > connection + 1; }));
    EXPECT_TRUE(form->hostAudioPush());
}

// Answers that overlap reach the connection each was asked for.
TEST_F(CoBroadcastHost, OverlappingExchangesEachGetTheirOwnAnswer)
{
    s_service->script("/room/addMeettingStreamer", devservice::ScriptedReply::success());
    const int audio = engine->connectionCount();
    form->SlotStreamStarted();
    ASSERT_TRUE(waitUntil([&] { return engine->connectionCount() > audio; }));
    accepted(7);
    accepted(8);
    // Every offer holds one media line (sound alone), so that each answer suits whichever connection gets it.
    const int first = engine->connectionCount();
    memberCommand("p-other", chatcommand::streamUrl(7, 75, true, false));
    ASSERT_TRUE(engine->waitForConnections(first + 1));
    const int second = engine->connectionCount();
    memberCommand("p-third", chatcommand::streamUrl(8, 85, true, false));
    ASSERT_TRUE(engine->waitForConnections(second + 1));
    // Each request names its stream: 0 for the host's audio, the member's stream for a pull.
    const std::map<long long, int> connectionOf { { 0, audio }, { 75, first }, { 85, second } };

    // Three answers labelled A, B and C, all with id 600. The service hands them out in the order
    // the requests reach it.
    const std::string replies[] = { answers::sessionDescription({ "audio" }, "A"),
        answers::sessionDescription({ "audio" }, "B"), answers::sessionDescription({ "audio" }, "C") };
    for (const std::string& text : replies)
        s_service->script("/test/getRtcSdp", sdpAnswer(text, 600));
    s_service->script("/room/addMeettingStreamer", devservice::ScriptedReply::success());
    const size_t before = requestsTo("/test/getRtcSdp").size();
    const size_t remotes = engine->calls("setRemoteDescription").size();
    // Each connection's offer is awaited, then its ICE completion sends its SDP request. Answers
    // are later matched by stream id, not by the order of this loop.
    for (int connection : { audio, first, second }) {
        ASSERT_TRUE(engine->waitForCall(connection, "createOffer"));
        ASSERT_TRUE(engine->play(connection, { zovwebrtc::ScriptStep::iceComplete() }));
    }
    ASSERT_TRUE(waitRequests("/test/getRtcSdp", before + 3));
    ASSERT_TRUE(waitUntil([&] { return engine->calls("setRemoteDescription").size() >= remotes + 3; }));

    // The service answered the requests in the order it got them: request i got answer i.
    const auto requests = requestsTo("/test/getRtcSdp");
    ASSERT_EQ(requests.size(), before + 3);
    std::set<long long> streams;
    // The stream id of request i names one connection, which must hold replies[i] and nothing
    // else. Three distinct stream ids mean no connection got two answers.
    for (size_t i = 0; i < 3; ++i) {
        const long long stream = requests[before + i].members["stream_id"].asInt64();
        streams.insert(stream);
        ASSERT_TRUE(connectionOf.count(stream)) << stream;
        EXPECT_EQ(
            engine->remoteDescriptions(connectionOf.at(stream)), std::vector<std::string> { replies[i] })
            << stream;
    }
    EXPECT_EQ(streams.size(), 3u);
    EXPECT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();
}

// A right click on a co-broadcasting member's source opens that member's menu; a member off the scene has
// no source, and a null handle opens nothing.
TEST_F(CoBroadcastHost, AMembersSourceOpensTheMemberMenu)
{
    accepted(7);
    accepted(8);
    const int connection = engine->connectionCount();
    memberCommand("p-other", chatcommand::streamUrl(7, 71, true, true));
    ASSERT_TRUE(engine->waitForConnections(connection + 1));
    ASSERT_NE(recordOf(7)->source, nullptr);
    ASSERT_NE(recordOf(8), nullptr);
    // 8 was accepted but never announced, so it has a record and no source.
    EXPECT_EQ(recordOf(8)->source, nullptr);
    EXPECT_EQ(form->sourceMenuFor(recordOf(7)->source), MeetingMainForm::SourceMenu::Member);
    EXPECT_EQ(form->sourceMenuFor(nullptr), MeetingMainForm::SourceMenu::None);
}

// A member that leaves the room while co-broadcasting goes from the scene, its pull and the list.
TEST_F(CoBroadcastHost, AMemberLeavingTheRoomEndsItsCoBroadcast)
{
    accepted(7);
    accepted(8);
    const int connection = engine->connectionCount();
    memberCommand("p-other", chatcommand::streamUrl(7, 71, true, true));
    memberCommand("p-third", chatcommand::streamUrl(8, 81, true, true));
    ASSERT_TRUE(engine->waitForConnections(connection + 2));
    ASSERT_NE(recordOf(7)->source, nullptr);
    chat->clearCalls();
    notices.clear();

    // p-other leaves the room, with empty peer data.
    ASSERT_TRUE(chat->fire([](cr::UICallback& callback) { callback.onPeerLeft("p-other", "{}"); }));
    settle();
    const CoBroadcastRecord* left = recordOf(7);
    // The record may be dropped or kept emptied; either is accepted.
    if (left) {
        EXPECT_EQ(left->source, nullptr);
        EXPECT_FALSE(left->connection);
        EXPECT_TRUE(left->streamUrl.isEmpty());
    }
    EXPECT_EQ(form->coBroadcastMembers().count(7), 0u);
    EXPECT_EQ(tileOf(7), nullptr);
    EXPECT_TRUE(waitUntil([&] { return engine->closed(connection); }));
    const auto lists = sentOfType("Lianmai_list");
    ASSERT_FALSE(lists.empty());
    ASSERT_EQ(lists.back()["members"].size(), 1u);
    EXPECT_EQ(lists.back()["members"][0]["user_id"].asInt64(), 8);
    // The other member is untouched; nobody is told of an ending that was a departure.
    ASSERT_NE(recordOf(8), nullptr);
    EXPECT_NE(recordOf(8)->source, nullptr);
    // connection + 1 is 8's pull, the second one made.
    EXPECT_FALSE(engine->closed(connection + 1));
    EXPECT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();
}

// Closing ends the meeting in one place: nothing of its co-broadcast, screen cast, room or host audio is
// left for the next meeting, and every connection it made is let go of.
TEST_F(CoBroadcastHost, ClosingLeavesNothingOfTheMeetingBehind)
{
    s_service->script("/room/addMeettingStreamer", devservice::ScriptedReply::success());
    const int hostAudio = engine->connectionCount();
    form->SlotStreamStarted();
    ASSERT_TRUE(waitUntil([&] { return engine->connectionCount() > hostAudio; }));
    ASSERT_TRUE(form->hostAudioPush());
    accepted(7);
    const int pull = engine->connectionCount();
    memberCommand("p-other", chatcommand::streamUrl(7, 71, true, true));
    ASSERT_TRUE(engine->waitForConnections(pull + 1));
    // Adds a pending voice invitation for 8 and screen-cast requester 9, so the close has every
    // list to empty.
    deliver(new ViewerMemberInviteEvent(8, 2, true));
    form->addScreenCastRequester(9);
    ASSERT_FALSE(form->coBroadcasts().isEmpty());
    ASSERT_FALSE(form->invitationKinds().isEmpty());
    ASSERT_FALSE(form->members().isEmpty());
    const MeetingContext* running = form->meetingContext();

    deliver(new CloseMeetingEvent);
    EXPECT_TRUE(form->isClosing());
    // Closing replaces the running meeting context with a new object.
    EXPECT_NE(form->meetingContext(), running);
    EXPECT_TRUE(form->coBroadcasts().isEmpty());
    EXPECT_TRUE(form->coBroadcastMembers().empty());
    EXPECT_TRUE(form->invitationKinds().isEmpty());
    EXPECT_TRUE(form->waitingMembers().isEmpty());
    EXPECT_TRUE(form->screenCastRequesters().isEmpty());
    EXPECT_EQ(form->screenCast().userId, -1);
    EXPECT_FALSE(form->hostAudioPush());
    EXPECT_FALSE(form->mainPull());
    EXPECT_TRUE(form->members().isEmpty());
    EXPECT_TRUE(form->roomId().isEmpty());
    EXPECT_EQ(form->selfMemberId(), 0);
    EXPECT_TRUE(form->form()->widget_center->sources().empty());
    // Connection 0 is the join's main pull; with it go the host audio push and 7's pull.
    for (int connection : { 0, hostAudio, pull })
        EXPECT_TRUE(waitUntil([&] { return engine->closed(connection); })) << connection;
}

// The seats a closed meeting's co-broadcasters took are free in the next meeting.
TEST_F(CoBroadcastHost, TheNextMeetingStartsWithEverySeatFree)
{
    // Two seats, both taken by 7 and 8 before closing.
    setData(kRoomPusherNum, bg::Value(2LL));
    accepted(7);
    accepted(8);
    ASSERT_EQ(form->coBroadcastMembers().size(), 2u);
    deliver(new CloseMeetingEvent);
    ASSERT_TRUE(form->isClosing());

    // A fresh meeting, in which 7 must be seated at once, so the closed meeting's seats are not
    // counted against it.
    startMeeting(true);
    accepted(7);
    EXPECT_EQ(form->coBroadcastMembers().count(7), 1u);
    EXPECT_TRUE(form->waitingMembers().isEmpty());
    EXPECT_NE(tileOf(7), nullptr);
}

// A second join replaces the running meeting: its members' sources leave the scene with their pulls.
TEST_F(CoBroadcastHost, ASecondJoinLeavesNothingOfTheReplacedMeetingOnTheScene)
{
    accepted(7);
    const int pull = engine->connectionCount();
    memberCommand("p-other", chatcommand::streamUrl(7, 71, true, true));
    ASSERT_TRUE(engine->waitForConnections(pull + 1));
    ASSERT_FALSE(form->form()->widget_center->sources().empty());

    // A second join while the meeting runs. The form must not end up closing.
    join();
    settle();
    EXPECT_FALSE(form->isClosing());
    EXPECT_TRUE(form->coBroadcasts().isEmpty());
    EXPECT_TRUE(form->form()->widget_center->sources().empty());
    EXPECT_TRUE(waitUntil([&] { return engine->closed(pull); }));
}

// The failure notice runs an event loop, and the meeting may close inside it.
TEST_F(CoBroadcastHost, MeetingClosedDuringTheFailedPullNoticeIsNotTouchedAfterwards)
{
    accepted(7);
    const int connection = engine->connectionCount();
    memberCommand("p-other", chatcommand::streamUrl(7, 73, true, true));
    ASSERT_TRUE(engine->waitForConnections(connection + 1));
    // The sink records the notice and closes the meeting synchronously inside it, so the code
    // after the notice runs on a closed meeting.
    setMeetingNoticeSink([this](const QString& title, const QString& text, int) {
        notices << title + QStringLiteral("|") + text;
        CloseMeetingEvent closing;
        QCoreApplication::sendEvent(form.get(), &closing);
    });
    chat->clearCalls();
    answer(connection, devservice::ScriptedReply::failure(3, "no such stream"));
    settle();
    EXPECT_EQ(notices, QStringList { QString::fromUtf8("提示|连麦失败，请重试。\n错误: no such stream") });
    EXPECT_TRUE(form->isClosing());
    EXPECT_TRUE(form->coBroadcasts().isEmpty());
    // Once the meeting closed inside the notice, no End.Lianmai is sent for the failed pull.
    EXPECT_TRUE(sentOfType("End.Lianmai").empty());
    EXPECT_TRUE(waitUntil([&] { return engine->closed(connection); }));
}

// Each new announcement replaces the member's pull; the form keeps track of the living connections only.
TEST_F(CoBroadcastHost, ReannouncedStreamsReplaceThePullAndTheTrackedListStaysSmall)
{
    accepted(7);
    const int first = engine->connectionCount();
    // Twelve announcements with stream ids 100..111, each making a new connection.
    for (int i = 0; i < 12; ++i)
        memberCommand("p-other", chatcommand::streamUrl(7, 100 + i, true, true));
    ASSERT_TRUE(engine->waitForConnections(first + 12));
    // The first eleven connections are closed as each is replaced, and only the twelfth lives.
    for (int i = 0; i < 11; ++i)
        EXPECT_TRUE(waitUntil([&] { return engine->closed(first + i); })) << i;
    EXPECT_FALSE(engine->closed(first + 11));
    ASSERT_TRUE(recordOf(7)->connection);
    EXPECT_LE(form->trackedConnectionCount(), 3) << "the main pull, the member's pull, and at most one gone";
}

// The camera's menu: a meeting closed while it is open makes no mirror.
TEST_F(CoBroadcastHost, CameraMenuChoiceAfterTheMeetingClosedMakesNoMirror)
{
    // A 64 by 48 camera source under a name used only by this test.
    form->OnCameraReady(QStringLiteral("camera-under-test"), 64, 48);
    ASSERT_NE(form->cameraSource(), nullptr);
    // The runner closes the meeting while the menu is up, then returns the first action as if it
    // were chosen.
    setMenuRunner([&](QMenu& menu, QPoint) -> QAction* {
        deliver(new CloseMeetingEvent);
        return menu.actions().value(0);
    });
    form->OnSourceContextMenuRequested(form->cameraSource());
    setMenuRunner({});
    EXPECT_TRUE(form->isClosing());
    EXPECT_EQ(form->cameraMirror(), nullptr);
}

// Who may give which command ------------------------------------------------------------------------------

// Where the sender stands when its command arrives; member 7 unless it is the host or a stranger.
enum class From {
    // Sent from p-stranger, a chat id in no peers list.
    NotMember,
    // 7, known to the room but never invited.
    Member,
    Invited,
    Refused,
    Withdrawn,
    Accepted,
    CoBroadcasting,
    EndedByHost, // co-broadcasting, then ended by the host; its own ending has not come yet
    EndedWhileWaiting, // accepted while every seat was taken, announced, and so ended by the host
    // Sent from p-host as user kHostId. Host must stay the last enumerator, because the case list
    // stops at it.
    Host,
};
// Indexed by int(From) to print and name cases, so the names must follow the enumerators' order.
const char* const kFromNames[] = { "NotMember", "Member", "Invited", "Refused", "Withdrawn", "Accepted",
    "CoBroadcasting", "EndedByHost", "EndedWhileWaiting", "Host" };

struct CommandRow {
    const char* name;
    bool host; // the host's table, else a viewer's
    // Builds the command for a given sender id. Viewer rows either ignore the id or use it as the
    // member the command speaks for. takenFrom lists the states in which the form must act on the
    // command.
    std::function<Json::Value(qint64 sender)> make;
    std::set<From> takenFrom;
    int kind = 1; // what member 7 is invited for: 1 video, 2 voice
};

// A co-broadcaster list holding only the given member, on stream 71 with audio and video on.
Json::Value lianmaiListOf(qint64 member)
{
    chatcommand::LianmaiListInput input;
    input.members = { { member, QString::fromUtf8("小红") } };
    input.streams.insert(member, { 71, QString::fromUtf8("小红"), true, true });
    return chatcommand::lianmaiList(input);
}

const std::vector<CommandRow>& commandRows()
{
    using namespace chatcommand;
    // The viewer's own user id, the 5 of p-self. Viewer rows address this side with it.
    constexpr qint64 self = 5;
    const std::set<From> anyMember { From::Member, From::Invited, From::Refused, From::Withdrawn,
        From::Accepted, From::CoBroadcasting, From::EndedByHost, From::EndedWhileWaiting };
    // A member ends its own co-broadcast from any state of the flow; one that refused, or was never
    // invited, has none.
    const std::set<From> inTheFlow { From::Invited, From::Withdrawn, From::Accepted, From::CoBroadcasting,
        From::EndedByHost, From::EndedWhileWaiting };
    // Built on the first call and kept, so a case can refer to its row by index from the parameter
    // list, the printer and the name generator.
    static const std::vector<CommandRow> rows {
        { "ReplyYes", true, [](qint64 id) { return receiveInvitation(id, true); }, { From::Invited } },
        { "ReplyNo", true, [](qint64 id) { return receiveInvitation(id, false); }, { From::Invited } },
        { "StreamUrl", true, [](qint64 id) { return streamUrl(id, 79, true, true); },
            { From::Accepted, From::CoBroadcasting } },
        // Invited for voice, announcing video: taken, its video left out (checked on every row of kind 2).
        { "VoiceStreamUrlWithVideo", true, [](qint64 id) { return streamUrl(id, 79, true, true); },
            { From::Accepted, From::CoBroadcasting }, 2 },
        { "StreamUrlEnded", true, [](qint64 id) { return streamUrlEnded(id); }, inTheFlow },
        { "InviteLianmai", false, [](qint64) { return inviteLianmai(self, 1); }, { From::Host } },
        { "EndLianmai", false, [](qint64) { return endLianmai(self); }, { From::Host } },
        { "HostUrl", false,
            [](qint64) {
                // HostUrl is built by hand, with stream id 99.
                Json::Value command(Json::objectValue);
                command["type"] = kHostUrl;
                command["stream_id"] = 99;
                return command;
            },
            { From::Host } },
        { "StreamEnd", false, [](qint64) { return streamEnd(); }, { From::Host } },
        { "LianmaiList", false, [](qint64) { return lianmaiListOf(7); }, { From::Host } },
        { "ViewerStreamUrl", false, [](qint64 id) { return streamUrl(id, 79, true, true); }, anyMember },
        { "ViewerStreamUrlEnded", false, [](qint64 id) { return streamUrlEnded(id); }, anyMember },
    };
    return rows;
}

struct Authorization {
    size_t row;
    From from;
};

// Lets gtest print a case as "<row> from <state>".
void PrintTo(const Authorization& authorization, std::ostream* out)
{
    *out << commandRows()[authorization.row].name << " from " << kFromNames[int(authorization.from)];
}

class CommandAuthorization : public CoBroadcastFixture, public ::testing::WithParamInterface<Authorization> {
protected:
    // Member 7 brought into the state by the frames and events that lead there, invited for `kind`; a viewer
    // sees the same frames go by, the host's own included.
    void bringMember(From from, bool host, int kind)
    {
        // These three states need no setup.
        if (from == From::NotMember || from == From::Member || from == From::Host)
            return;
        if (from == From::EndedWhileWaiting)
            setData(kRoomPusherNum, bg::Value(0LL));
        // On the host the invitation is its own event; on a viewer it arrives as the host's frame.
        if (host)
            deliver(new ViewerMemberInviteEvent(7, kind, true));
        else
            memberCommand("p-host", chatcommand::inviteLianmai(7, kind));
        if (from == From::Refused || from == From::Withdrawn) {
            if (from == From::Refused)
                memberCommand("p-other", chatcommand::receiveInvitation(7, false));
            else
                endByHost(host);
            return;
        }
        if (from == From::Invited)
            return;
        // Every later state passes through acceptance.
        memberCommand("p-other", chatcommand::receiveInvitation(7, true));
        if (from == From::Accepted)
            return;
        // Announced: the host takes it, or, with no seat, ends it at once.
        memberCommand("p-other", chatcommand::streamUrl(7, 71, true, true));
        if (from == From::EndedWhileWaiting) {
            // On the host the form ended the member itself on the announcement; a viewer sees the
            // host's End.Lianmai frame.
            if (!host)
                memberCommand("p-host", chatcommand::endLianmai(7));
            return;
        }
        // The host's listing frame, so that 7 is co-broadcasting on both sides.
        memberCommand("p-host", lianmaiListOf(7));
        if (from == From::EndedByHost)
            endByHost(host);
    }

    void endByHost(bool host)
    {
        // Always ends with kind 1, whatever kind the invitation had.
        if (host)
            deliver(new ViewerMemberInviteEvent(7, 1, false));
        else
            memberCommand("p-host", chatcommand::endLianmai(7));
    }

    // Nothing of member 7's video is taken: no pull asks for it, no source shows it, no listing or row
    // state gives it.
    void expectNoVideoFrom7(const RowStates& rows) const
    {
        for (const auto& call : engine->calls("createOffer")) {
            // Connection 0 is the join's main pull. Every other offer must leave video out.
            if (call.connection != 0) { // not the main pull
                EXPECT_EQ(call.arguments.front(), "false") << "connection " << call.connection;
            }
        }
        const CoBroadcastRecord* record = recordOf(7);
        EXPECT_TRUE(!record || !record->source);
        EXPECT_TRUE(form->form()->widget_center->sources().empty());
        for (const Json::Value& list : sentOfType("Lianmai_list")) {
            for (const Json::Value& member : list["members"])
                EXPECT_FALSE(member["video"].asBool()) << list.toStyledString();
        }
        for (const RowStates::State& state : rows.states)
            EXPECT_NE(state.kind, 2);
    }

    // What a command taken on the host leaves behind.
    struct Trace {
        // Counts after a command: row updates, commands sent, notices, seated members, waiting
        // members, and whether 7 has a tile. Equal traces mean nothing observable changed.
        size_t rows = 0;
        size_t sent = 0;
        int notices = 0;
        size_t seated = 0;
        int waiting = 0;
        bool tile = false;
        bool operator==(const Trace& o) const
        {
            return rows == o.rows && sent == o.sent && notices == o.notices && seated == o.seated
                && waiting == o.waiting && tile == o.tile;
        }
    };
    Trace trace(const RowStates& rows) const
    {
        return { rows.states.size(), sent().size(), int(notices.size()), form->coBroadcastMembers().size(),
            int(form->waitingMembers().size()), tileOf(7) != nullptr };
    }
};

TEST_P(CommandAuthorization, TakenOnlyFromTheSendersItsRowNames)
{
    const CommandRow& row = commandRows()[GetParam().row];
    const From from = GetParam().from;
    // Any prompt a viewer opens is answered 0 at once, so no case waits on a question.
    setMeetingPromptHook([](const MeetingPrompt&) { return 0; });
    startMeeting(row.host);
    bringMember(from, row.host, row.kind);
    // The host sends as p-host, a stranger as p-stranger, and every member state as p-other.
    const char* chatId = from == From::Host ? "p-host" : from == From::NotMember ? "p-stranger" : "p-other";
    const qint64 sender = from == From::Host ? kHostId : 7;
    // Whether the row names this state as one whose command must be acted on.
    const bool taken = row.takenFrom.count(from) > 0;

    chat->clearCalls();
    notices.clear();
    RowStates rows;
    const Trace before = trace(rows);
    DebugLines debug;
    memberCommand(chatId, row.make(sender));
    // Ignored with one log line, and nothing else.
    EXPECT_EQ(debug.starting(QString::fromUtf8("[命令发送者无此权限，不处理]:")).size(), taken ? 0 : 1);
    if (row.host) {
        // On the host a taken command must change the trace and a refused one must leave it equal.
        // Viewer rows are judged by the log line alone.
        EXPECT_EQ(trace(rows) == before, !taken);
        if (row.kind == 2)
            expectNoVideoFrom7(rows);
    }
}

// Every row against every state: 12 rows by 10 states gives 120 cases.
std::vector<Authorization> everyCommandFromEverySender()
{
    std::vector<Authorization> cases;
    for (size_t row = 0; row < commandRows().size(); ++row) {
        for (int from = 0; from <= int(From::Host); ++from)
            cases.push_back({ row, From(from) });
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, CommandAuthorization, ::testing::ValuesIn(everyCommandFromEverySender()),
    [](const ::testing::TestParamInfo<Authorization>& info) {
        // Gives case names such as ReplyYesFromInvited.
        return std::string(commandRows()[info.param.row].name) + "From" + kFromNames[int(info.param.from)];
    });

// A member's ending reaches the host from every state of the flow: one the host ended while it waited for a
// seat, one whose invitation was withdrawn unanswered, and one the host ended and invited again before the
// ending came. Each is taken without news, and the member's next co-broadcast ends with the news. Member 8
// co-broadcasts throughout, untouched.
TEST_F(CoBroadcastHost, EndingsAreTakenFromEveryStateAndTheNextOneIsReported)
{
    const struct {
        const char* what;
        std::function<void()> before;
    } cases[] = {
        { "accepted without a seat, announced, ended by the host",
            [this] {
                // Seats are 0, so 7 waits and its announcement makes the host end it (its kind
                // turns -1). The seats are back at 4 before its own ending arrives.
                setData(kRoomPusherNum, bg::Value(0LL));
                accepted(7);
                memberCommand("p-other", chatcommand::streamUrl(7, 71, true, true));
                ASSERT_EQ(form->invitationKinds().value(7), -1);
                setData(kRoomPusherNum, bg::Value(4LL));
                memberCommand("p-other", chatcommand::streamUrlEnded(7));
            } },
        { "invitation withdrawn unanswered",
            [this] {
                deliver(new ViewerMemberInviteEvent(7, 1, true));
                deliver(new ViewerMemberInviteEvent(7, 1, false));
            } },
        { "ended by the host and invited again before its ending came",
            [this] {
                accepted(7);
                memberCommand("p-other", chatcommand::streamUrl(7, 72, true, true));
                deliver(new ViewerMemberInviteEvent(7, 1, false));
                deliver(new ViewerMemberInviteEvent(7, 1, true));
                memberCommand("p-other", chatcommand::streamUrlEnded(7));
                memberCommand("p-other", chatcommand::receiveInvitation(7, true));
            } },
    };
    // Member 8 co-broadcasts with a pull and a source throughout.
    accepted(8);
    const int pullOf8 = engine->connectionCount();
    memberCommand("p-third", chatcommand::streamUrl(8, 81, true, true));
    ASSERT_TRUE(engine->waitForConnections(pullOf8 + 1));
    ASSERT_NE(recordOf(8)->source, nullptr);
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        notices.clear();
        DebugLines debug;
        row.before();
        EXPECT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();

        // Its next co-broadcast, ended by itself, is news.
        if (form->coBroadcastMembers().count(7) == 0)
            accepted(7);
        memberCommand("p-other", chatcommand::streamUrl(7, 73, true, true));
        ASSERT_TRUE(recordOf(7) && recordOf(7)->connection);
        memberCommand("p-other", chatcommand::streamUrlEnded(7));
        EXPECT_EQ(notices, QStringList { QString::fromUtf8("提示|小红 断开了连麦") });
        EXPECT_EQ(form->coBroadcastMembers().count(7), 0u);
        // No ending in any state may be logged as refused.
        EXPECT_TRUE(debug.starting(QString::fromUtf8("[命令发送者无此权限，不处理]:")).isEmpty());

        // The other member's co-broadcast is as it was.
        EXPECT_EQ(form->coBroadcastMembers().count(8), 1u);
        ASSERT_NE(recordOf(8), nullptr);
        EXPECT_NE(recordOf(8)->source, nullptr);
        EXPECT_FALSE(engine->closed(pullOf8));
        EXPECT_NE(tileOf(8), nullptr);
    }
}

// Viewer -------------------------------------------------------------------------------------------------

class CoBroadcastViewer : public CoBroadcastFixture {
protected:
    void SetUp() override
    {
        // A test-pattern camera for the video push.
        qputenv("TAVICAST_SYNTHETIC_CAMERA", "Tavicast Test Camera");
        CoBroadcastFixture::SetUp();
        startMeeting(false);
        // Each prompt is recorded as text|ok|cancel. whileOpen then runs while the prompt is open,
        // and answerWith is its answer.
        setMeetingPromptHook([this](const MeetingPrompt& prompt) {
            prompts << prompt.text + QStringLiteral("|") + prompt.okText + QStringLiteral("|") + prompt.cancelText;
            if (whileOpen)
                whileOpen();
            return answerWith;
        });
    }

    void TearDown() override
    {
        CoBroadcastFixture::TearDown();
        // The camera variable is unset only after the base teardown.
        qunsetenv("TAVICAST_SYNTHETIC_CAMERA");
    }

    // The host's invitation of this viewer: order 1 for video, 2 for voice.
    void invite(int order) { memberCommand("p-host", chatcommand::inviteLianmai(kSelfId, order)); }

    // The panel's tiles a viewer sees: its own, co-broadcasting with video, and member 8's.
    void showOwnAndAnotherTile()
    {
        const int connection = engine->connectionCount();
        invite(1);
        ASSERT_TRUE(engine->waitForConnections(connection + 1));
        // A played 64 by 36 frame makes the own tile appear.
        ASSERT_TRUE(engine->play(connection, { zovwebrtc::ScriptStep::frame(64, 36) }));
        ASSERT_TRUE(waitUntil([&] { return tileOf(kSelfId) != nullptr; }));
        memberCommand("p-third", chatcommand::streamUrl(8, 86, true, true));
        ASSERT_EQ(visibleTiles(), 2);
    }
    int visibleTiles() const
    {
        // Counts every tile visible within the panel, not only those it reports as shown.
        MeetingMemberForm* panel = form->form()->widget_right;
        int visible = 0;
        for (MemberInteractForm* tile : panel->findChildren<MemberInteractForm*>())
            visible += tile->isVisibleTo(panel) ? 1 : 0;
        return visible;
    }

    QStringList prompts;
    // 1 accepts the invitation; 0 refuses it.
    int answerWith = 1;
    std::function<void()> whileOpen;
};

TEST_F(CoBroadcastViewer, AcceptedInvitationPushesRegistersAndAnnounces)
{
    const struct {
        int order;
        const char* prompt;
        bool video;
    } cases[] = {
        { 1, "主持人邀请进行视频连麦，是否接受？|接受|拒绝", true },
        { 2, "主持人邀请进行语音连麦，是否接受？|接受|拒绝", false },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.order);
        prompts.clear();
        chat->clearCalls();
        const int connection = engine->connectionCount();
        const int cameras = int(engine->calls("addCameraTrack").size());
        invite(row.order);
        EXPECT_EQ(prompts, QStringList { QString::fromUtf8(row.prompt) });
        const auto replies = sentOfType("Receive.invitation");
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_TRUE(replies[0]["accept"].asBool());
        EXPECT_EQ(replies[0]["student_id"].asInt64(), kSelfId);
        ASSERT_TRUE(engine->waitForConnections(connection + 1));
        ASSERT_TRUE(form->coBroadcastPush());
        EXPECT_TRUE(form->isCoBroadcasting());
        EXPECT_TRUE(engine->waitForCalls("createOffer", connection + 1));
        // In the first case the push is connection 1, after the main pull. addAudioTrack calls
        // accumulate across cases: 1, then 2.
        EXPECT_TRUE(engine->waitForCalls("addAudioTrack", connection == 1 ? 1 : 2));
        EXPECT_EQ(int(engine->calls("addCameraTrack").size()), cameras + (row.video ? 1 : 0));

        const std::string pushAnswer = row.video ? answers::sessionDescription({ "audio", "video" })
                                                 : answers::sessionDescription({ "audio" });
        s_service->script("/test/getRtcSdp", sdpAnswer(pushAnswer, 9100000000LL));
        s_service->script("/room/addMeettingStreamer", devservice::ScriptedReply::success());
        const size_t registrations = requestsTo("/room/addMeettingStreamer").size();
        QElapsedTimer sinceConnected; // started before the push's delay can start
        sinceConnected.start();
        ASSERT_TRUE(engine->play(connection, { zovwebrtc::ScriptStep::iceComplete() }));
        ASSERT_TRUE(waitRequests("/room/addMeettingStreamer", registrations + 1));
        const auto sdp = requestsTo("/test/getRtcSdp").back();
        // The viewer's request carries client-key and, being a push, stream 0.
        EXPECT_NE(sdp.query.find("meetting_key=client-key"), std::string::npos);
        EXPECT_EQ(sdp.members["stream_id"].asInt64(), 0);
        const auto registration = requestsTo("/room/addMeettingStreamer").back();
        EXPECT_EQ(registration.members["title"].asString(), "连麦流");
        EXPECT_EQ(registration.members["stream_id"].asInt64(), 9100000000LL);
        EXPECT_EQ(engine->remoteDescriptions(connection), std::vector<std::string> { pushAnswer });

        // Announced after the delay, not before (a busy machine may have let the delay pass already).
        const bool announced = !sentOfType("stream_url").empty();
        // Checked only when less time than the delay has passed.
        if (sinceConnected.elapsed() < meetingTimings().delayedCommandMs) {
            EXPECT_FALSE(announced) << "announced before the delay";
        }
        ASSERT_TRUE(waitUntil([&] { return !sentOfType("stream_url").empty(); }));
        const Json::Value url = sentOfType("stream_url").front();
        EXPECT_EQ(url["user_id"].asInt64(), kSelfId);
        // Both url and stream_id carry the registered id.
        EXPECT_EQ(url["url"].asInt64(), 9100000000LL);
        EXPECT_EQ(url["stream_id"].asInt64(), 9100000000LL);
        EXPECT_TRUE(url["audio"].asBool());
        EXPECT_EQ(url["video"].asBool(), row.video);

        // The own tile appears once the push is up: a picture for video, the connection for voice.
        ASSERT_TRUE(engine->play(connection,
            { row.video ? zovwebrtc::ScriptStep::frame(64, 36) : zovwebrtc::ScriptStep::state(zovwebrtc::kStateConnected) }));
        ASSERT_TRUE(waitUntil([&] { return tileOf(kSelfId) != nullptr; }));
        // The tile is bound to a source only for video.
        EXPECT_EQ(tileOf(kSelfId)->isSourceBound(), row.video);

        // The host ends it: the ending announcement goes at once and the tile goes.
        chat->clearCalls();
        memberCommand("p-host", chatcommand::endLianmai(kSelfId));
        const auto ended = sentOfType("stream_url");
        ASSERT_EQ(ended.size(), 1u);
        // The ending announcement has an empty url and video false.
        EXPECT_EQ(ended[0]["url"].asString(), "");
        EXPECT_FALSE(ended[0]["video"].asBool());
        EXPECT_FALSE(form->coBroadcastPush());
        EXPECT_FALSE(form->isCoBroadcasting());
        EXPECT_EQ(tileOf(kSelfId), nullptr);
    }
}

TEST_F(CoBroadcastViewer, OwnMemberMenuEndsTheOwnCoBroadcast)
{
    QList<QStringList> menus;
    // The runner records each menu's texts and chooses its first action.
    setMenuRunner([&](QMenu& menu, QPoint) -> QAction* {
        QStringList texts;
        for (QAction* action : menu.actions())
            texts << action->text();
        menus << texts;
        return menu.actions().value(0);
    });
    const int connection = engine->connectionCount();
    invite(1);
    ASSERT_TRUE(engine->waitForConnections(connection + 1));
    ASSERT_TRUE(form->isCoBroadcasting());

    // Another member's row opens nothing on a viewer.
    form->OnMemberContextMenuRequested(kSelfId + 1);
    EXPECT_TRUE(menus.isEmpty());

    chat->clearCalls();
    form->OnMemberContextMenuRequested(kSelfId);
    ASSERT_EQ(menus.size(), 1);
    // The menu holds a single action, which, once chosen, ends the own co-broadcast.
    EXPECT_EQ(menus[0], QStringList { QStringLiteral("结束连麦") });
    const auto ended = sentOfType("stream_url");
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0]["user_id"].asInt64(), kSelfId);
    EXPECT_EQ(ended[0]["url"].asString(), "");
    EXPECT_FALSE(form->isCoBroadcasting());
    EXPECT_FALSE(form->coBroadcastPush());
    setMenuRunner({});
}

// Invitations that come while the question is open change it and never open another inside it; one
// withdrawn and made again is asked anew once the closed question has returned.
TEST_F(CoBroadcastViewer, InvitationsWhileTheQuestionIsOpenNeverOpenAnother)
{
    const struct {
        const char* what;
        std::vector<Json::Value> arrivals;
        int prompts;
    } cases[] = {
        { "invited again and again, video last",
            [] {
                std::vector<Json::Value> invitations;
                for (int i = 0; i < 20; ++i)
                    invitations.push_back(chatcommand::inviteLianmai(kSelfId, i % 2 ? 1 : 2));
                return invitations;
            }(),
            1 },
        { "withdrawn, then invited to video",
            { chatcommand::endLianmai(kSelfId), chatcommand::inviteLianmai(kSelfId, 1) }, 2 },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        prompts.clear();
        chat->clearCalls();
        const int cameras = int(engine->calls("addCameraTrack").size());
        int depth = 0;
        int deepest = 0;
        // Runs inside the open question, and only the first prompt replays the arrivals. A depth
        // above 1 would mean a question was opened inside it.
        whileOpen = [&] {
            deepest = std::max(deepest, ++depth);
            if (prompts.size() == 1) {
                for (const Json::Value& arrival : row.arrivals)
                    memberCommand("p-host", arrival);
            }
            --depth;
        };
        // The first question is for voice, and the arrivals change it.
        invite(2);
        whileOpen = nullptr;
        EXPECT_EQ(deepest, 1);
        EXPECT_EQ(prompts.size(), row.prompts);
        const auto replies = sentOfType("Receive.invitation");
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_TRUE(replies[0]["accept"].asBool());
        // The invitation answered is the last one: video.
        EXPECT_TRUE(form->isCoBroadcasting());
        EXPECT_TRUE(engine->waitForCalls("addCameraTrack", cameras + 1));
        memberCommand("p-host", chatcommand::endLianmai(kSelfId));
        EXPECT_FALSE(form->isCoBroadcasting());
    }
}

TEST_F(CoBroadcastViewer, RefusedInvitationAnswersNo)
{
    answerWith = 0;
    const int connections = engine->connectionCount();
    invite(2);
    const auto replies = sentOfType("Receive.invitation");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_FALSE(replies[0]["accept"].asBool());
    EXPECT_EQ(engine->connectionCount(), connections);
    EXPECT_FALSE(form->isInvitationPending());
}

TEST_F(CoBroadcastViewer, WithdrawalOrCloseWhileTheDialogIsOpenLeavesNothingBehind)
{
    const struct {
        const char* what;
        bool close;
    } cases[] = { { "End.Lianmai", false }, { "the meeting closes", true } };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        chat->clearCalls();
        const int connections = engine->connectionCount();
        // While the question is open the hub closes the meeting or the host withdraws the
        // invitation. The accepting answer that follows must then do nothing.
        whileOpen = [&] {
            if (row.close)
                deliver(new CloseMeetingEvent);
            else
                memberCommand("p-host", chatcommand::endLianmai(kSelfId));
        };
        invite(1);
        EXPECT_EQ(prompts.size(), 1);
        prompts.clear();
        EXPECT_TRUE(sentOfType("Receive.invitation").empty());
        EXPECT_EQ(engine->connectionCount(), connections);
        EXPECT_FALSE(form->coBroadcastPush());
        EXPECT_FALSE(form->isInvitationPending());
    }
}

TEST_F(CoBroadcastViewer, FailedRegistrationEndsTheCoBroadcast)
{
    const int connection = engine->connectionCount();
    invite(1);
    ASSERT_TRUE(engine->waitForConnections(connection + 1));
    ASSERT_TRUE(engine->waitForCall(connection, "createOffer"));
    chat->clearCalls();
    s_service->script("/test/getRtcSdp", sdpAnswer(answers::sessionDescription({ "audio", "video" }), 9200));
    // The registration fails with code 12.
    s_service->script("/room/addMeettingStreamer", devservice::ScriptedReply::failure(12, "streamer refused"));
    const size_t registrations = requestsTo("/room/addMeettingStreamer").size();
    ASSERT_TRUE(engine->play(connection, { zovwebrtc::ScriptStep::iceComplete() }));
    ASSERT_TRUE(waitRequests("/room/addMeettingStreamer", registrations + 1));
    EXPECT_EQ(notices,
        QStringList { QString::fromUtf8("提示|[观看端]开启连麦失败。\n[接口AddMeetingStreamer]错误: streamer refused") });
    const auto urls = sentOfType("stream_url");
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0]["url"].asString(), "");
    EXPECT_FALSE(form->coBroadcastPush());
    EXPECT_FALSE(form->isCoBroadcasting());
    // The connection may be closed already or may close a little later.
    EXPECT_TRUE(engine->closed(connection) || waitUntil([&] { return engine->closed(connection); }));
    EXPECT_EQ(tileOf(kSelfId), nullptr);
    // Nothing is announced later either.
    QTest::qWait(meetingTimings().delayedCommandMs + 200);
    EXPECT_EQ(sentOfType("stream_url").size(), 1u);
}

TEST_F(CoBroadcastViewer, VideoInvitationWithoutACameraIsAFailedPush)
{
    // Without the synthetic camera no camera is available.
    qunsetenv("TAVICAST_SYNTHETIC_CAMERA");
    const int connections = engine->connectionCount();
    invite(1);
    // Accepted, then ended at once: the host's row and tile go back to normal on the ending announcement.
    const auto replies = sentOfType("Receive.invitation");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0]["accept"].asBool());
    const auto ended = sentOfType("stream_url");
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0]["url"].asString(), "");
    EXPECT_EQ(ended[0]["user_id"].asInt64(), kSelfId);
    EXPECT_EQ(notices,
        QStringList { QString::fromUtf8("提示|[观看端]开启连麦失败。\n[摄像头]错误: 没有可用的摄像头") });
    EXPECT_FALSE(form->isCoBroadcasting());
    EXPECT_FALSE(form->coBroadcastPush());
    EXPECT_EQ(tileOf(kSelfId), nullptr);
    QTest::qWait(100);
    // Even after 100 ms no connection was made for the failed video push.
    EXPECT_EQ(engine->connectionCount(), connections);

    // A voice invitation needs no camera.
    notices.clear();
    invite(2);
    ASSERT_TRUE(engine->waitForConnections(connections + 1));
    EXPECT_TRUE(form->isCoBroadcasting());
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(CoBroadcastViewer, OwnVideoTileShowsTheOwnPicture)
{
    const int connection = engine->connectionCount();
    invite(1);
    ASSERT_TRUE(engine->waitForConnections(connection + 1));
    ASSERT_TRUE(engine->play(connection, { zovwebrtc::ScriptStep::frame(64, 36) }));
    ASSERT_TRUE(waitUntil([&] { return tileOf(kSelfId) != nullptr; }));
    MemberInteractForm* tile = tileOf(kSelfId);
    ASSERT_TRUE(tile->isSourceBound());
    auto* stream = tile->findChild<SourceWidget*>(QStringLiteral("widget_stream"));
    ASSERT_NE(stream, nullptr);
    form->show();
    // The pictures the push's connection reports are what its tile shows.
    const auto lit = [&] {
        engine->play(connection, { zovwebrtc::ScriptStep::frame(64, 36) });
        QCoreApplication::processEvents();
        const QImage image = stream->grab().toImage();
        int bright = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                bright += qGray(image.pixel(x, y)) > 40 ? 1 : 0;
        return bright;
    };
    int bright = 0;
    EXPECT_TRUE(waitUntil([&] {
        bright = lit();
        // Passes once more than 20 bright samples are seen, within 5 seconds.
        return bright > 20;
    }, 5000)) << bright;
}

TEST_F(CoBroadcastViewer, FailedSdpExchangeEndsTheCoBroadcast)
{
    const int connection = engine->connectionCount();
    invite(2);
    ASSERT_TRUE(engine->waitForConnections(connection + 1));
    chat->clearCalls();
    // The exchange fails with code 4.
    answer(connection, devservice::ScriptedReply::failure(4, "no forwarder"));
    settle();
    EXPECT_EQ(notices, QStringList { QString::fromUtf8("提示|[观看端]开启连麦失败。\n[接口GetRtcSdp]错误: no forwarder") });
    // The only announcement is the ending.
    EXPECT_EQ(sentOfType("stream_url").size(), 1u);
    EXPECT_FALSE(form->coBroadcastPush());
}

// An answer to the own push's offer without a usable description or stream id is a failed exchange: the
// push is neither registered nor announced, and the co-broadcast ends.
TEST_F(CoBroadcastViewer, UnusableAnswerEndsTheCoBroadcast)
{
    for (const UnusableAnswer& row : answers::unusablePublishAnswers()) {
        SCOPED_TRACE(row.what);
        const int connection = engine->connectionCount();
        const size_t registrations = requestsTo("/room/addMeettingStreamer").size();
        invite(2);
        ASSERT_TRUE(engine->waitForConnections(connection + 1));
        chat->clearCalls();
        notices.clear();
        answer(connection, row.reply);
        settle();
        EXPECT_EQ(notices,
            QStringList { QString::fromUtf8("提示|[观看端]开启连麦失败。\n[接口GetRtcSdp]错误: ")
                + QString::fromUtf8(row.problem) });
        EXPECT_TRUE(engine->remoteDescriptions(connection).empty());
        EXPECT_EQ(requestsTo("/room/addMeettingStreamer").size(), registrations);
        const auto urls = sentOfType("stream_url");
        ASSERT_EQ(urls.size(), 1u);
        EXPECT_EQ(urls[0]["url"].asString(), "");
        EXPECT_FALSE(form->coBroadcastPush());
        EXPECT_FALSE(form->isCoBroadcasting());
    }
}

// The own push whose answer the engine refuses ends the co-broadcast with its notice, and the host hears the
// ending; the meeting plays on.
TEST_F(CoBroadcastViewer, PushWhoseConnectionFailsEndsTheCoBroadcast)
{
    for (const UnusableAnswer& row : answers::refusedDescriptions()) {
        SCOPED_TRACE(row.what);
        const int connection = engine->connectionCount();
        invite(2);
        ASSERT_TRUE(engine->waitForConnections(connection + 1));
        chat->clearCalls();
        notices.clear();
        s_service->script("/room/addMeettingStreamer", devservice::ScriptedReply::success());
        answer(connection, row.reply);
        ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
        settle();
        EXPECT_EQ(notices,
            QStringList { QString::fromUtf8("提示|[观看端]开启连麦失败。\n[连接]错误: ")
                + QString::fromUtf8(row.problem) });
        const auto urls = sentOfType("stream_url");
        ASSERT_FALSE(urls.empty());
        EXPECT_EQ(urls.back()["url"].asString(), "");
        EXPECT_FALSE(form->coBroadcastPush());
        EXPECT_FALSE(form->isCoBroadcasting());
        EXPECT_TRUE(waitUntil([&] { return engine->closed(connection); }));
        EXPECT_FALSE(form->isClosing());
    }
}

// The host that lost or never had the own push's stream ends the co-broadcast saying so: the viewer is told
// as when its push fails on its own side, and hears no more of it once it ended (its own side noticing
// later, or the host's word coming after its own side told it). An ending by choice, one whose reason is
// none of the connection's, or one from another member, tells nothing.
TEST_F(CoBroadcastViewer, PushEndedByTheHostForItsConnectionIsToldOnce)
{
    // The two notices a viewer may get: the push lost, and the push never set up.
    const QString lost = QString::fromUtf8("提示|[观看端]连麦已中断。\n[连接]错误: 连接已中断");
    const QString failed = QString::fromUtf8("提示|[观看端]开启连麦失败。\n[连接]错误: 连接未能建立");
    Json::Value unknownReason = chatcommand::endLianmai(kSelfId);
    // A reason with a trailing space is none the viewer knows, so it must end the co-broadcast
    // silently.
    unknownReason["reason"] = "connection_lost ";
    enum class OwnSide { Silent, LostBefore, LostAfter };
    const struct {
        const char* what;
        const char* sender;
        Json::Value ending;
        OwnSide ownSide;
        QString notice; // empty: none
        bool ends;
    } cases[] = {
        { "lost", "p-host", chatcommand::endLianmai(kSelfId, CoBroadcastEnding::ConnectionLost),
            OwnSide::Silent, lost, true },
        { "never up", "p-host", chatcommand::endLianmai(kSelfId, CoBroadcastEnding::ConnectionFailed),
            OwnSide::Silent, failed, true },
        { "chosen", "p-host", chatcommand::endLianmai(kSelfId), OwnSide::Silent, QString(), true },
        { "a reason of no connection", "p-host", unknownReason, OwnSide::Silent, QString(), true },
        { "from another member", "p-third",
            chatcommand::endLianmai(kSelfId, CoBroadcastEnding::ConnectionLost), OwnSide::Silent, QString(),
            false },
        { "the own side lost it first", "p-host",
            chatcommand::endLianmai(kSelfId, CoBroadcastEnding::ConnectionLost), OwnSide::LostBefore, lost,
            true },
        { "the own side losing it afterwards", "p-host",
            chatcommand::endLianmai(kSelfId, CoBroadcastEnding::ConnectionLost), OwnSide::LostAfter, lost,
            true },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        const int connection = engine->connectionCount();
        invite(2);
        ASSERT_TRUE(engine->waitForConnections(connection + 1));
        s_service->script("/test/getRtcSdp", sdpAnswer(answers::sessionDescription({ "audio" }), 9400));
        s_service->script("/room/addMeettingStreamer", devservice::ScriptedReply::success());
        ASSERT_TRUE(engine->play(connection, { zovwebrtc::ScriptStep::iceComplete() }));
        ASSERT_TRUE(waitUntil([&] { return !sentOfType("stream_url").empty(); }));
        ASSERT_TRUE(engine->play(connection, { zovwebrtc::ScriptStep::state(zovwebrtc::kStateConnected) }));
        // Connected and idle before the ending, so every case starts from a running push.
        ASSERT_TRUE(engine->waitIdle(connection));
        chat->clearCalls();
        notices.clear();
        // The own side reports the loss first, so the host's later word must not add a second
        // notice.
        if (row.ownSide == OwnSide::LostBefore) {
            ASSERT_TRUE(engine->play(connection, { zovwebrtc::ScriptStep::state(zovwebrtc::kStateLost) }));
            ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
        }
        memberCommand(row.sender, row.ending);
        // The loss is played after the host's ending, and no notice may follow it.
        if (row.ownSide == OwnSide::LostAfter)
            engine->play(connection, { zovwebrtc::ScriptStep::state(zovwebrtc::kStateLost) });
        settle();
        EXPECT_EQ(notices, row.notice.isEmpty() ? QStringList() : QStringList { row.notice });
        EXPECT_EQ(form->isCoBroadcasting(), !row.ends);
        EXPECT_EQ(sentOfType("stream_url").size(), row.ends ? 1u : 0u);
        // Where the ending was ignored, the host ends the co-broadcast properly, so the next case
        // starts clean.
        if (!row.ends) {
            memberCommand("p-host", chatcommand::endLianmai(kSelfId));
            EXPECT_FALSE(form->isCoBroadcasting());
        }
        EXPECT_TRUE(waitUntil([&] { return engine->closed(connection); }));
        EXPECT_FALSE(form->isClosing());
    }
}

// A push registered and failing before its announcement's delay is over is never announced: the host hears
// only its ending.
TEST_F(CoBroadcastViewer, PushThatFailsBeforeItsAnnouncementIsNotAnnounced)
{
    const int connection = engine->connectionCount();
    invite(2);
    ASSERT_TRUE(engine->waitForConnections(connection + 1));
    chat->clearCalls();
    s_service->script("/test/getRtcSdp", sdpAnswer(answers::sessionDescription({ "audio" }), 9300));
    s_service->script("/room/addMeettingStreamer", devservice::ScriptedReply::success());
    const size_t registrations = requestsTo("/room/addMeettingStreamer").size();
    ASSERT_TRUE(engine->play(connection, { zovwebrtc::ScriptStep::iceComplete() }));
    ASSERT_TRUE(waitRequests("/room/addMeettingStreamer", registrations + 1));
    // The push is registered but not yet announced.
    ASSERT_TRUE(sentOfType("stream_url").empty());
    ASSERT_TRUE(engine->play(connection, { zovwebrtc::ScriptStep::state(zovwebrtc::kStateFailed) }));
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
    // A command sent after the same delay, from now: the announcement's time is past once it has gone.
    form->sendCommandLater(meetingTimings().delayedCommandMs, chatcommand::streamEnd());
    ASSERT_TRUE(waitUntil([&] { return !sentOfType("stream_end").empty(); }));
    // The only stream_url is the ending's, with an empty url.
    const auto urls = sentOfType("stream_url");
    ASSERT_EQ(urls.size(), 1u);
    EXPECT_EQ(urls[0]["url"].asString(), "");
    EXPECT_FALSE(form->isCoBroadcasting());
}

TEST_F(CoBroadcastViewer, OtherMembersTilesFollowTheirAnnouncements)
{
    memberCommand("p-other", chatcommand::streamUrl(7, 76, true, true));
    EXPECT_NE(tileOf(7), nullptr);
    memberCommand("p-other", chatcommand::streamUrlEnded(7));
    EXPECT_EQ(tileOf(7), nullptr);
}

// Every tile of a meeting goes with it, whichever way the closing comes: through the event hub, as "结束"
// and the host's "stream_end" close it, or to the meeting form alone.
TEST_F(CoBroadcastViewer, TilesGoWithTheMeetingClosedThroughTheHub)
{
    showOwnAndAnotherTile();
    deliver(new CloseMeetingEvent);
    ASSERT_TRUE(form->isClosing());
    EXPECT_EQ(visibleTiles(), 0);
}

TEST_F(CoBroadcastViewer, TilesGoWithTheMeetingFormsOwnClosing)
{
    showOwnAndAnotherTile();
    CloseMeetingEvent closing;
    // Sent to the form alone, bypassing the hub.
    QCoreApplication::sendEvent(form.get(), &closing);
    settle();
    ASSERT_TRUE(form->isClosing());
    EXPECT_EQ(visibleTiles(), 0);
}

// A viewer's first list of co-broadcasters may come before the room's members: the tiles follow them.
class CoBroadcastViewerJoining : public CoBroadcastFixture { };

TEST_F(CoBroadcastViewerJoining, CommandsAreLoggedByTypeAndTilesWaitForTheMemberList)
{
    DebugLines debug;
    // No startMeeting here, so the join's main pull is connection 0.
    setData(kRoomHostUserId, bg::Value(kHostId));
    join();
    ASSERT_TRUE(engine->waitForConnections(1));
    answer(0, success());
    ASSERT_TRUE(chat->fire(
        [](cr::UICallback& callback) { callback.onPeers(R"([{"id":"p-host","user_id":1,"handle":"主持人"}])"); }));
    // A raw listing naming 7 before the room has told of 7.
    memberCommand("p-host", R"({"type":"Lianmai_list","members":[{"user_id":7}]})");
    EXPECT_EQ(tileOf(7), nullptr) << "only the host is known yet";
    const char* everyone = R"([{"id":"p-host","user_id":1,"handle":"主持人"},
        {"id":"p-self","user_id":5,"handle":"小明"},{"id":"p-other","user_id":7,"handle":"小红"}])";
    ASSERT_TRUE(chat->fire([&](cr::UICallback& callback) { callback.onPeers(everyone); }));
    settle();
    EXPECT_NE(tileOf(7), nullptr);

    // Exactly one log line with the viewer's command-start prefix, naming the command's type.
    const QStringList started = debug.starting(QString::fromUtf8("[观看端命令处理开始]:"));
    ASSERT_EQ(started.size(), 1);
    EXPECT_TRUE(started[0].contains(QStringLiteral("Lianmai_list"))) << started[0].toStdString();
}

// Screen cast ---------------------------------------------------------------------------------------------

class ScreenCast : public CoBroadcastFixture { };

TEST_F(ScreenCast, AnswersReachEveryRequester)
{
    startMeeting(true);
    const struct {
        const char* what;
        QList<qint64> requesters;
        qint64 member;
        bool accept;
        std::vector<std::pair<qint64, bool>> answers;
        QList<qint64> left;
        qint64 casting;
    } cases[] = {
        { "refuse", { 7, 8 }, 7, false, { { 7, false } }, { 8 }, -1 },
        { "accept with nobody waiting", {}, 7, true, { { 7, true } }, {}, 7 },
        { "accept one of the waiting", { 7, 8, 9 }, 8, true, { { 8, true }, { 7, false }, { 9, false } }, {}, 8 },
        { "accept a member that did not ask", { 7 }, 10, true, { { 10, true }, { 7, false } }, {}, 10 },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        // Clears any caster left from the previous case; with -1 this changes nothing.
        form->removeScreenCastSource(form->screenCast().userId);
        for (qint64 id : row.requesters)
            form->addScreenCastRequester(id);
        chat->clearCalls();
        deliver(new ViewerMemberToupingEvent(row.member, row.accept));
        std::vector<std::pair<qint64, bool>> answers;
        // Answers in sending order: the chosen member first, then one refusal for each other
        // requester, in request order.
        for (const Json::Value& command : sentOfType("Receive.Touping"))
            answers.emplace_back(command["student_id"].asInt64(), command["accept"].asBool());
        EXPECT_EQ(answers, row.answers);
        // Nothing other than those answers is sent.
        EXPECT_EQ(sent().size(), row.answers.size());
        EXPECT_EQ(form->screenCastRequesters(), row.left);
        EXPECT_EQ(form->screenCast().userId, row.casting);
        if (row.accept) {
            EXPECT_EQ(form->screenCast().enabledMask, 3);
        }
        // Any remaining requesters are refused, so the next case starts with none.
        while (!form->screenCastRequesters().isEmpty())
            deliver(new ViewerMemberToupingEvent(form->screenCastRequesters().front(), false));
    }

    chat->clearCalls();
    // After the loop member 10 is casting.
    deliver(new ViewerMemberToupingEndEvent(10));
    const auto ends = sentOfType("End.Touping");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0]["student_id"].asInt64(), 10);

    // Removing the source of nobody, or of another member, changes nothing.
    for (qint64 other : { qint64(-1), qint64(7) }) {
        form->removeScreenCastSource(other);
        EXPECT_EQ(form->screenCast().userId, 10);
    }
    form->removeScreenCastSource(10);
    EXPECT_EQ(form->screenCast().userId, -1);
}

TEST_F(ScreenCast, WithoutAChatRoomNothingIsSentAndEndingChangesNothing)
{
    // Without startMeeting the form has no chat room to send through.
    form->addScreenCastRequester(7);
    deliver(new ViewerMemberToupingEvent(7, false));
    deliver(new ViewerMemberToupingEndEvent(7));
    EXPECT_TRUE(chat->callsNamed("sendCommand").empty());
    EXPECT_EQ(form->screenCast().userId, -1);
    EXPECT_TRUE(form->screenCastRequesters().isEmpty());
}

} // namespace
