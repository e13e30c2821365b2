// A viewer's meeting in the meeting form: the SDP answers, the chat-room commands of both roles, delays
// that end with the meeting, and frames from the connection's thread.
#include "viewer_support.h"

#include "global/chatroomendpoints.h"
#include "global/meetingprompt.h"
#include "media/painterwidget.h"
#include "ui/part/chatcommands.h"
#include "ui/part/meetingchatroomform.h"

#include "Main/event_recorder.h"
#include "Main/ui/part/unusable_answers.h"
#include "platform/chatroom/chatroom_harness.h"

#include <chatroom/roomending.h>

#include <chatwidgets/chatmanager.h>

#include <QAbstractButton>
#include <QPushButton>
#include <QTextEdit>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace viewertest;

namespace {

int callsNamed(const zovwebrtc::ScriptedEngine& engine, const char* name) { return int(engine.calls(name).size()); }

class ViewerAnswers : public ViewerFixture { };

TEST_F(ViewerAnswers, FirstFailureAsksToJoinAgainLaterOnesSayTheStreamBroke)
{
    const struct {
        const char* what;
        int successesFirst;
        const char* notice;
    } cases[] = {
        { "the first answer fails", 0, "提示|加入直播失败。\n错误: no stream" },
        { "a later answer fails", 1, "提示|直播已断开" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        notices.clear();
        const int connection = engine->connectionCount();
        join();
        ASSERT_TRUE(engine->waitForConnections(connection + 1));
        for (int i = 0; i < row.successesFirst; ++i)
            answer(connection, success());
        EXPECT_FALSE(form->isClosing());
        answer(connection, devservice::ScriptedReply::failure(1, "no stream"));
        EXPECT_EQ(notices, QStringList { QString::fromUtf8(row.notice) });
        EXPECT_TRUE(form->isClosing());
        EXPECT_EQ(form->mainPull(), nullptr);
    }
}

TEST_F(ViewerAnswers, ChatRoomJoinedOnceOverRepeatedAnswers)
{
    join(78187493520LL);
    ASSERT_TRUE(engine->waitForConnections(1));
    for (int i = 0; i < 3; ++i)
        answer(0, success());
    EXPECT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();
    EXPECT_EQ(chat->callsNamed("joinRoom").size(), 1u);
    EXPECT_EQ(chat->callsNamed("wsConnect").size(), 1u);
    EXPECT_EQ(form->selfMemberId(), kSelfId);
    EXPECT_TRUE(engine->waitForCalls("setRemoteDescription", 3));
    EXPECT_EQ(engine->calls("setRemoteDescription").back().arguments.back(), pullAnswer());
    // The request named the stream with its 64-bit id and the connection by its id.
    const auto requests = s_service->requests();
    const auto sdp = std::find_if(requests.begin(), requests.end(),
        [](const devservice::RecordedRequest& r) { return r.path.rfind("/test/getRtcSdp", 0) == 0; });
    ASSERT_NE(sdp, requests.end());
    EXPECT_EQ(sdp->members["stream_id"].asInt64(), 78187493520LL);
    EXPECT_EQ(sdp->members["type"].asInt(), 1);
    EXPECT_FALSE(form->isClosing());
}

TEST_F(ViewerAnswers, ThreeFailedJoinsCloseTheMeeting)
{
    chat->succeed = false;
    DebugLines log;
    join();
    ASSERT_TRUE(engine->waitForConnections(1));
    answer(0, success());
    EXPECT_EQ(chat->callsNamed("joinRoom").size(), 3u);
    EXPECT_EQ(log.starting(QStringLiteral("joinRoom fail! error: ")).size(), 3);
    EXPECT_EQ(notices, QStringList { QString::fromUtf8("提示|加入聊天室失败") });
    EXPECT_TRUE(form->isClosing());
    // The room password never reaches the log.
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(QStringLiteral("room-secret"))) << line.toStdString();
}

// A room client whose administration calls succeed and whose socket cannot be opened.
class NoSocketRoom : public cr::Backend {
public:
    std::string createRoom(const cr::ChatRoom::ReqCreateRoom&, std::string&) override { return "1001"; }
    bool joinRoom(const std::string&, int64_t, const std::string&, cr::ChatRoom::RespJoinRoom& response,
        std::string&) override
    {
        response = { "token", 5 };
        ++joins;
        return true;
    }
    bool wsConnect(const std::string&, const std::string&, const std::string&, int64_t, const std::string&,
        bool) override
    {
        return false;
    }
    bool sendText(const std::string&) override { return false; }
    bool sendCommand(const std::string&) override { return false; }
    bool kickout(const cr::ChatRoom::ReqKickOut&, std::string&) override { return false; }
    bool forbiddenWords(const cr::ChatRoom::ReqForbiddenWords&, std::string&) override { return false; }
    bool disposeRoom(const std::string&, const std::string&, const std::string&, std::string&) override
    {
        return false;
    }
    static inline int joins = 0;
};

TEST_F(ViewerAnswers, ViewerWhoseChatSocketCannotOpenEndsItsMeeting)
{
    NoSocketRoom::joins = 0;
    cr::setBackendFactory([](cr::UICallback*) { return std::make_unique<NoSocketRoom>(); });
    join();
    ASSERT_TRUE(engine->waitForConnections(1));
    answer(0, success());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(notices, QStringList { QString::fromUtf8("提示|加入聊天室失败") });
    EXPECT_TRUE(form->isClosing());
    // The address does not get better with another join.
    EXPECT_EQ(NoSocketRoom::joins, 1);
    cr::setBackendFactory(nullptr);
}

// The room's connection closing before it opened fails the join as a refused join does: the refused member
// leaves the room and the join is tried again, three joins in all, then "加入聊天室失败" closes the meeting.
// A connection that opened and is lost later ends the meeting without a word, and is not joined again.
TEST_F(ViewerAnswers, AChatConnectionClosedBeforeItOpenedIsAFailedJoin)
{
    const struct {
        const char* what;
        int refusals;
        bool opensAfter;
        const char* notice; // empty: none
    } cases[] = {
        { "refused once, then open", 1, true, "" },
        { "refused twice, then open", 2, true, "" },
        { "refused three times", 3, false, "提示|加入聊天室失败" },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        notices.clear();
        const int connection = engine->connectionCount();
        join();
        ASSERT_TRUE(engine->waitForConnections(connection + 1));
        chat->clearCalls();
        answer(connection, success());
        for (int i = 0; i < row.refusals; ++i) {
            ASSERT_FALSE(form->isClosing());
            ASSERT_TRUE(chat->fire([](cr::UICallback& callback) { callback.onDisconnected(); }));
            QCoreApplication::sendPostedEvents();
        }
        QCoreApplication::sendPostedEvents(); // a closing the last refusal posted
        const size_t joins = size_t(std::min(row.refusals + 1, 3));
        EXPECT_EQ(chat->callsNamed("joinRoom").size(), joins);
        EXPECT_EQ(chat->callsNamed("wsConnect").size(), joins);
        const auto leaves = chat->callsNamed("kickout");
        ASSERT_EQ(leaves.size(), size_t(row.refusals)) << "each refused member leaves";
        EXPECT_EQ(leaves[0].args[3], std::to_string(kSelfId));
        EXPECT_EQ(notices, row.notice[0] ? QStringList { QString::fromUtf8(row.notice) } : QStringList());
        EXPECT_EQ(form->isClosing(), !row.opensAfter);
        if (!row.opensAfter)
            continue;

        ASSERT_TRUE(chat->fire([](cr::UICallback& callback) { callback.onConnected(); }));
        ASSERT_TRUE(chat->fire([](cr::UICallback& callback) { callback.onDisconnected(); }));
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(form->isClosing());
        EXPECT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();
        EXPECT_EQ(chat->callsNamed("joinRoom").size(), joins);
    }
}

// A refusal heard as the meeting closes is the closed meeting's: nothing is joined or shown for it.
TEST_F(ViewerAnswers, AChatConnectionRefusedAsTheMeetingClosesIsLeftAlone)
{
    join();
    ASSERT_TRUE(engine->waitForConnections(1));
    answer(0, success());
    ASSERT_TRUE(chat->fire([](cr::UICallback& callback) { callback.onDisconnected(); }));
    CloseMeetingEvent close;
    QCoreApplication::sendEvent(form.get(), &close);
    ASSERT_TRUE(form->isClosing());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(chat->callsNamed("joinRoom").size(), 1u);
    EXPECT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();
}

// The host's room made and joined at the local service through the real client; the socket address is not
// one it can open.
TEST_F(ViewerAnswers, HostWithoutAUsableChatSocketAddressEndsItsMeeting)
{
    installChatRoomEndpoints();
    setData(kRoomIsHost, bg::Value(true));
    setData(kRoomPusherNum, bg::Value(4LL));
    const QString base = QString::fromStdString(s_service->baseUrl());
    for (const char* address : { "", "chat.example.org:81/ws", "http://127.0.0.1:1/ws", "ws://[::1" }) {
        SCOPED_TRACE(address);
        notices.clear();
        const int connection = engine->connectionCount();
        join(4242, base, QString::fromUtf8(address));
        ASSERT_TRUE(engine->waitForConnections(connection + 1));
        answer(connection, success());
        ASSERT_TRUE(form->isHost());
        ASSERT_FALSE(form->isClosing());
        // The host's own room goes through the real client from here.
        cr::setBackendFactory(nullptr);
        notices.clear();
        EventRecorder closing({ UserEventType::CloseMeeting });
        form->SlotStreamStarted();
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(notices, QStringList { QString::fromUtf8("提示|加入聊天室失败") });
        EXPECT_EQ(closing.types.size(), 1);
        EXPECT_TRUE(form->isClosing());
        // A fresh fake for the next meeting's viewer side (the old one uninstalls itself as it goes).
        chat.reset();
        chat = std::make_unique<cr::FakeChatService>();
        chat->join.memberId = kSelfId;
    }
    setData(kRoomIsHost, bg::Value(false));
}

TEST_F(ViewerAnswers, AnswerForAnUnknownConnectionIsOnlyLogged)
{
    join();
    ASSERT_TRUE(engine->waitForConnections(1));
    answer(0, success());
    ASSERT_TRUE(waitUntil([&] { return callsNamed(*engine, "setRemoteDescription") >= 1; }));
    DebugLines log;
    emit NetManager::instance()->SRVGetRtcSdpResult(
        false, QString(), 1, QStringLiteral("failed"), QStringLiteral("{not-a-connection}"), QString());
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_EQ(chat->callsNamed("joinRoom").size(), 1u);
    EXPECT_EQ(callsNamed(*engine, "setRemoteDescription"), 1);
    EXPECT_EQ(log.starting(QStringLiteral("[slot_MainGetSdpResult]")).size(), 1);
    EXPECT_FALSE(form->isClosing());
}

TEST_F(ViewerAnswers, SecondJoinReplacesThePull)
{
    join();
    ASSERT_TRUE(engine->waitForConnections(1));
    QPointer<PeerConnectionWrapper> first = form->mainPull();
    ASSERT_TRUE(first);
    const QString firstId = first->sourceId();
    answer(0, success());
    join();
    ASSERT_TRUE(engine->waitForConnections(2));
    EXPECT_TRUE(first.isNull());
    ASSERT_TRUE(form->mainPull());
    EXPECT_NE(form->mainPull()->sourceId(), firstId);
    // An answer for the old pull no longer counts; the new pull's first failure is a failed join again.
    emit NetManager::instance()->SRVGetRtcSdpResult(false, QString(), 1, QStringLiteral("old"), firstId, QString());
    EXPECT_TRUE(notices.isEmpty());
    answer(1, devservice::ScriptedReply::failure(2, "again"));
    EXPECT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices, QStringList { QString::fromUtf8("提示|加入直播失败。\n错误: again") });
}

// The description's Base64 in lines of 76 characters, each ended by `end`.
std::string wrappedBase64(const QByteArray& text, const char* end)
{
    const std::string base64 = text.toBase64().toStdString();
    std::string wrapped;
    for (size_t at = 0; at < base64.size(); at += 76)
        wrapped += base64.substr(at, 76) + end;
    return wrapped;
}

devservice::ScriptedReply answerOfBase64(const std::string& base64)
{
    Json::Value result(Json::objectValue);
    result["sdp"] = base64;
    return devservice::ScriptedReply::success(result);
}

// Answers in the forms services send besides plain Base64 are taken, and the pull is given the description
// itself: the join goes on, and the host's audio plays.
TEST_F(ViewerAnswers, AnswersInTheFormsServicesSendAreTaken)
{
    const QByteArray description = QByteArray::fromStdString(pullAnswer());
    const struct {
        const char* what;
        std::string sdp;
    } forms[] = {
        { "Base64 in lines ended by CR LF", wrappedBase64(description, "\r\n") },
        { "Base64 in lines ended by LF", wrappedBase64(description, "\n") },
        { "a leading CR LF", ("\r\n" + description).toBase64().toStdString() },
        { "a byte-order mark", ("\xEF\xBB\xBF" + description).toBase64().toStdString() },
        { "a byte-order mark, a line break, in lines",
            wrappedBase64("\xEF\xBB\xBF\n" + description, "\r\n") },
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.what);
        notices.clear();
        const int connection = engine->connectionCount();
        join();
        ASSERT_TRUE(engine->waitForConnections(connection + 1));
        answer(connection, answerOfBase64(form.sdp));
        EXPECT_TRUE(notices.isEmpty()) << notices.join('|').toStdString();
        EXPECT_FALSE(this->form->isClosing());
        EXPECT_EQ(engine->remoteDescriptions(connection), std::vector<std::string> { pullAnswer() });
    }
    EXPECT_EQ(chat->liveRooms(), 1);

    // The host's audio, answered through the signalling service in lines with a byte-order mark.
    setData("meeting.addhost", bg::Value(s_service->baseUrl()));
    peers();
    const std::string audio = answers::sessionDescription({ "audio" });
    s_service->script("/zovpion/getRtcSdp",
        answerOfBase64(wrappedBase64("\xEF\xBB\xBF" + QByteArray::fromStdString(audio), "\r\n")));
    const int connection = engine->connectionCount();
    command("p-host", R"({"type":"host_url","stream_id":11})");
    // The pull starts on the meeting's timer.
    ASSERT_TRUE(waitUntil([&] { return engine->connectionCount() > connection; }));
    ASSERT_TRUE(engine->waitForCall(connection, "createOffer"));
    ASSERT_TRUE(engine->play(connection, { zovwebrtc::ScriptStep::iceComplete() }));
    EXPECT_TRUE(waitUntil([&] { return !engine->remoteDescriptions(connection).empty(); }));
    EXPECT_EQ(engine->remoteDescriptions(connection), std::vector<std::string> { audio });
    ASSERT_TRUE(engine->waitIdle(connection));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(notices.isEmpty()) << notices.join('|').toStdString();
    EXPECT_NE(form->hostAudioPull(), nullptr);
    setData("meeting.addhost", bg::Value(""));
}

// A viewer in a meeting whose chat room is joined, with the room's members known.
class ViewerCommands : public ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        join();
        ASSERT_TRUE(engine->waitForConnections(1));
        answer(0, success());
        ASSERT_EQ(chat->liveRooms(), 1);
        peers();
    }
};

TEST_F(ViewerCommands, OrdersCountOnlyFromTheHost)
{
    const struct {
        const char* what;
        const char* sender;
        std::string command;
        const char* handlerLine; // the debug line that shows the handler ran, or null
    } cases[] = {
        { "invite for itself", "p-host", chatcommand::text(chatcommand::inviteLianmai(kSelfId, 2)),
            "[拒绝连麦邀请]:" },
        { "invite for another", "p-host", chatcommand::text(chatcommand::inviteLianmai(kOtherId, 2)), nullptr },
        { "invite from a member", "p-other", chatcommand::text(chatcommand::inviteLianmai(kSelfId, 1)), nullptr },
        { "end", "p-host", chatcommand::text(chatcommand::endLianmai(kSelfId)), "[主持端取消连麦]" },
        { "end from a member", "p-other", chatcommand::text(chatcommand::endLianmai(kSelfId)), nullptr },
        { "stream_url from a known member", "p-other", R"({"type":"stream_url","user_id":7,"url":0})",
            "[need to find_UserId]: 7" },
        { "stream_url from an unknown sender", "p-nobody", R"({"type":"stream_url","user_id":9,"url":12})",
            nullptr },
        { "stream_url without url", "p-other", R"({"type":"stream_url","user_id":7})", nullptr },
        { "stream_end from a member", "p-other", chatcommand::text(chatcommand::streamEnd()), nullptr },
    };
    // The invitation is refused at once.
    setMeetingPromptHook([](const MeetingPrompt&) { return 0; });
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        DebugLines log;
        command(row.sender, row.command);
        QStringList ran;
        for (const char* prefix : { "[拒绝连麦邀请]:", "[主持端取消连麦]", "[need to find_UserId]:" })
            ran += log.starting(QString::fromUtf8(prefix));
        ASSERT_EQ(ran.size(), row.handlerLine ? 1 : 0) << ran.join('\n').toStdString();
        if (row.handlerLine) {
            EXPECT_TRUE(ran.front().startsWith(QString::fromUtf8(row.handlerLine))) << ran.front().toStdString();
        }
        EXPECT_FALSE(form->isClosing());
    }
    setMeetingPromptHook({});

    command("p-host", chatcommand::text(chatcommand::streamEnd()));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(form->isClosing());
}

TEST_F(ViewerCommands, PeerIdsAreRead64BitFromTheTextAndOutOfRangeIsNoId)
{
    const struct {
        const char* userId;
        qint64 expected;
    } cases[] = {
        { "9007199254740993", 9007199254740993LL },
        { "\"9007199254740993\"", 9007199254740993LL },
        { "9223372036854775807", 9223372036854775807LL },
        { "9223372036854775808", 0 },
        { "18446744073709551615", 0 },
        { "1e19", 0 },
        { "-1e300", 0 },
        { "5.5", 0 },
        { "\"12x\"", 0 },
        { "true", 0 },
        { "{}", 0 },
    };
    std::string list = "[";
    for (size_t i = 0; i < std::size(cases); ++i)
        list += (i ? "," : "") + std::string(R"({"id":"p-)") + std::to_string(i) + R"(","handle":"n","user_id":)"
            + cases[i].userId + "}";
    list += "]";
    ASSERT_TRUE(chat->fire([&](cr::UICallback& callback) { callback.onPeers(list); }));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].userId);
        const QString id = QStringLiteral("p-%1").arg(i);
        ASSERT_TRUE(form->members().contains(id));
        EXPECT_EQ(form->members().value(id).userId, cases[i].expected);
    }
    // Peers that are no object, and a nickname text nested past any stack limit, are passed over.
    const std::string deepData = "{\"nickname\":" + std::string(1001, '[') + std::string(1001, ']') + "}";
    Json::Value odd(Json::arrayValue);
    odd.append(1);
    odd.append("p-x");
    Json::Value deep(Json::objectValue);
    deep["id"] = "p-deep";
    deep["user_id"] = 11;
    deep["handle"] = "深";
    deep["user_data"] = deepData;
    odd.append(deep);
    ASSERT_TRUE(chat->fire([&](cr::UICallback& callback) { callback.onPeers(odd.toStyledString()); }));
    ASSERT_TRUE(form->members().contains(QStringLiteral("p-deep")));
    EXPECT_EQ(form->members().value(QStringLiteral("p-deep")).name, QString::fromUtf8("深"));
    ASSERT_TRUE(chat->fire([&](cr::UICallback& callback) {
        callback.onPeerJoined("p-deep2", "h", "pc", R"({"user_id":12,"x":)" + std::string(1001, '[') + std::string(1001, ']') + "}");
    }));
    EXPECT_FALSE(form->isClosing());
}

TEST_F(ViewerCommands, FirstCoBroadcastListIsShownOnce)
{
    DebugLines log;
    // A list that shows nothing keeps the viewer waiting for the next one.
    command("p-host", R"({"type":"Lianmai_list","teacher":{},"members":[]})");
    EXPECT_TRUE(log.starting(QStringLiteral("[need to find_UserId]:")).isEmpty());
    // A member's copy is not the host's list.
    command("p-other", R"({"type":"Lianmai_list","members":[{"user_id":9}]})");
    EXPECT_TRUE(log.starting(QStringLiteral("[need to find_UserId]:")).isEmpty());
    // Elements that are no object name nobody; the others are still shown.
    command("p-host", R"({"type":"Lianmai_list","members":[1]})");
    EXPECT_TRUE(log.starting(QStringLiteral("[need to find_UserId]:")).isEmpty());
    command("p-host",
        R"({"type":"Lianmai_list","members":[{"user_id":7},1,"x",[{"user_id":8}],null,{"user_id":78187493520}]})");
    EXPECT_EQ(log.starting(QStringLiteral("[need to find_UserId]:")),
        (QStringList { QStringLiteral("[need to find_UserId]: 7"),
            QStringLiteral("[need to find_UserId]: 78187493520") }));
    log.clear();
    command("p-host", R"({"type":"Lianmai_list","members":[{"user_id":3}]})");
    EXPECT_TRUE(log.starting(QStringLiteral("[need to find_UserId]:")).isEmpty());
}

TEST_F(ViewerCommands, HostAudioAnnouncementsCoalesceIntoOnePull)
{
    const int before = engine->connectionCount();
    command("p-host", R"({"type":"host_url","stream_id":11})");
    command("p-host", R"({"type":"host_url","stream_id":"78187493520"})");
    command("p-host", R"({"type":"host_url","stream_id":-1})");
    command("p-host", R"({"type":"host_url"})");
    command("p-other", R"({"type":"host_url","stream_id":99})");
    EXPECT_EQ(form->hostAudioStreamId(), 78187493520LL);
    EXPECT_EQ(engine->connectionCount(), before);
    ASSERT_TRUE(waitUntil([&] { return form->hostAudioPull() != nullptr; }));
    // Its connection and its offer come in the engine's own time.
    ASSERT_TRUE(engine->waitForCall(before, "createOffer"));
    QTest::qWait(meetingTimings().hostAudioPullMs + 100);
    EXPECT_EQ(engine->connectionCount(), before + 1);
    const auto offers = engine->calls("createOffer");
    const auto offer = std::find_if(
        offers.begin(), offers.end(), [&](const auto& call) { return call.connection == before; });
    ASSERT_NE(offer, offers.end());
    EXPECT_EQ(offer->arguments, (std::vector<std::string> { "false", "true" }));

    // The same id again does nothing.
    command("p-host", R"({"type":"host_url","stream_id":78187493520})");
    QTest::qWait(meetingTimings().hostAudioPullMs + 100);
    EXPECT_EQ(engine->connectionCount(), before + 1);
}

TEST_F(ViewerCommands, HostTableReadsStreamUrlZeroAsAnEnd)
{
    // A host form: is-host is read when the meeting starts.
    setData(kRoomIsHost, bg::Value(true));
    setData(kRoomPusherNum, bg::Value(4LL));
    setData("chat_micro_num", bg::Value(0LL));
    // The first meeting's pull was answered: the second meeting's pull gets the next connection.
    const int pull = engine->connectionCount();
    join();
    ASSERT_TRUE(engine->waitForConnections(pull + 1));
    answer(pull, success());
    peers();
    ASSERT_TRUE(form->isHost());
    // Member 7 invited: its answer and then its announcements count.
    EventDeliverer::instance()->deliver(new ViewerMemberInviteEvent(7, 1, true));
    QCoreApplication::sendPostedEvents();
    DebugLines log;
    command("p-other", R"({"type":"Receive.invitation","student_id":7,"accept":true})");
    EXPECT_EQ(form->coBroadcastMembers().count(7), 1u);
    command("p-other",
        R"({"type":"stream_url","user_id":7,"url":1234,"stream_id":1234,"audio":true,"video":true})");
    command(
        "p-other", R"({"type":"stream_url","user_id":7,"url":0,"stream_id":0,"audio":false,"video":false})");
    command("p-other", R"({"type":"stream_end"})");
    // Only the announcement with url 0 ends the co-broadcast.
    EXPECT_EQ(log.starting(QStringLiteral("[连麦结束，删除成员ID]:")),
        QStringList { QStringLiteral("[连麦结束，删除成员ID]: 7") });
    EXPECT_EQ(form->coBroadcastMembers().count(7), 0u);
    EXPECT_FALSE(form->isClosing());
    setData(kRoomIsHost, bg::Value(false));
}

// A viewer in a real chat room on the local service, beside a host that can silence it.
class ViewerChat : public ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        chat.reset();
        installChatRoomEndpoints();
        panel = form->findChild<MeetingChatRoomForm*>();
        ASSERT_NE(panel, nullptr);
        input = panel->chatManager()->editTextEdit();
    }

    // The host's room, made and joined by the host's own client; the viewer joins it on its first answer.
    void hostAndJoin()
    {
        const std::string base = s_service->baseUrl();
        const std::string wss = "ws://127.0.0.1:" + std::to_string(s_service->port()) + "/chat";
        cr::setEndpointProvider([&] { return cr::Endpoints { base, wss }; });
        std::string error;
        roomId = host.room->createRoom({ "ZovMeeting", "Teacher", kPassword, 10 }, error);
        ASSERT_FALSE(roomId.empty()) << error;
        ASSERT_TRUE(host.room->joinRoom(roomId, 0, kPassword, host.joined, error)) << error;
        ASSERT_TRUE(
            host.room->wsConnect(roomId, host.joined.token, "主持人", host.joined.memberId, "", true));
        ASSERT_TRUE(waitUntil([&] { return host.callback.count("peers") == 1; }));
        installChatRoomEndpoints();

        join(4242, QString::fromStdString(base), QString::fromStdString(wss), QString::fromStdString(roomId),
            QString::fromLatin1(kPassword));
        ASSERT_TRUE(engine->waitForConnections(1));
        answer(0, success());
        ASSERT_TRUE(
            waitUntil([&] { return form->members().size() == 2 && host.callback.count("joined") == 1; }));
    }

    void send(const QString& text)
    {
        input->setPlainText(text);
        panel->findChild<QPushButton*>(QStringLiteral("pushButton_mcrf_send"))->click();
        QCoreApplication::sendPostedEvents();
    }

    QString lastItem() const
    {
        ChatManager* list = panel->chatManager();
        return list->itemCount() > 0 ? list->itemDocument(list->itemCount() - 1)->toPlainText() : QString();
    }

    static constexpr char kPassword[] = "room-secret-pw";
    chattest::Member host;
    std::string roomId;
    MeetingChatRoomForm* panel = nullptr;
    QTextEdit* input = nullptr;
};

TEST_F(ViewerChat, TextTheRoomRefusesComesBackWithATip)
{
    // No room yet: the text is kept and the member told.
    send(QStringLiteral("early"));
    ASSERT_TRUE(waitUntil([&] { return lastItem() == QString::fromUtf8("消息发送失败，请重试"); }));
    EXPECT_EQ(input->toPlainText(), QStringLiteral("early"));

    hostAndJoin();
    if (HasFatalFailure())
        return;
    send(QStringLiteral("hello"));
    ASSERT_TRUE(waitUntil([&] { return lastItem() == QStringLiteral("hello"); }));
    EXPECT_TRUE(input->toPlainText().isEmpty());

    DebugLines log;
    std::string error;
    cr::ChatRoom::ReqForbiddenWords silence { roomId, kPassword, "", form->selfMemberId(), true, 0 };
    ASSERT_TRUE(host.room->forbiddenWords(silence, error)) << error;
    ASSERT_TRUE(waitUntil([&] { return !log.starting(QStringLiteral("RoomForbidden: 1")).isEmpty(); }));
    const QString typed = QString::fromUtf8("  还在吗？\n 听得到 ");
    send(typed);
    EXPECT_TRUE(input->toPlainText().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return lastItem() == QString::fromUtf8("您已被禁言，消息发送失败"); }));
    EXPECT_EQ(input->toPlainText(), typed);
    EXPECT_EQ(host.callback.count("text"), 1);
}

// The room's calls go to the local service, which takes the joins; the room's connection goes to a service of
// its own, which holds none of the rooms and refuses every connection (HTTP 403).
class RefusedChatConnection : public ViewerFixture {
protected:
    void SetUp() override
    {
        ViewerFixture::SetUp();
        devservice::Service::Options options;
        options.https = false;
        refusing = std::make_unique<devservice::Service>(options);
        std::string error;
        ASSERT_TRUE(refusing->start(&error)) << error;
        installChatRoomEndpoints();
    }

    void TearDown() override
    {
        *heldAnswers = true;
        NetManager::instance()->waitIdle(testsupport::kSafetyBoundMs);
        setData(kRoomIsHost, bg::Value(false));
        ViewerFixture::TearDown();
    }

    QString refusingAddress() const { return QStringLiteral("ws://127.0.0.1:%1/chat").arg(refusing->port()); }

    std::unique_ptr<devservice::Service> refusing;
    // Answers held by the local service until the test ends.
    const std::shared_ptr<std::atomic<bool>> heldAnswers = std::make_shared<std::atomic<bool>>(false);
};

// The viewer joins three times, every refused member leaves the room, and "加入聊天室失败" closes the
// meeting.
TEST_F(RefusedChatConnection, TheViewerJoinsThreeTimesThenIsTold)
{
    chat.reset(); // the real client from here
    const QString base = QString::fromStdString(s_service->baseUrl());
    setData(kRoomChatHost, bg::Value(base.toStdString()));
    cr::ChatRoom owner(nullptr);
    std::string error;
    const std::string roomId = owner.createRoom({ "ZovMeeting", "Teacher", "room-secret", 10 }, error);
    ASSERT_FALSE(roomId.empty()) << error;

    join(4242, base, refusingAddress(), QString::fromStdString(roomId));
    ASSERT_TRUE(engine->waitForConnections(1));
    answer(0, success());
    ASSERT_TRUE(waitUntil([&] { return form->isClosing(); }));
    EXPECT_EQ(notices, QStringList { QString::fromUtf8("提示|加入聊天室失败") });
    ASSERT_TRUE(cr::waitForRoomEndings(testsupport::kSafetyBoundMs));
    const auto callsTo = [](const char* path) {
        int n = 0;
        for (const auto& request : s_service->requests())
            n += request.path == path ? 1 : 0;
        return n;
    };
    EXPECT_EQ(callsTo("/chat/room/join"), 3);
    EXPECT_EQ(callsTo("/chat/room/kickout"), 3);
    const auto rooms = s_service->chatRooms();
    const auto room = std::find_if(rooms.begin(), rooms.end(),
        [&](const devservice::ChatRoomSnapshot& r) { return r.roomId == roomId; });
    ASSERT_NE(room, rooms.end());
    EXPECT_TRUE(room->members.empty()) << "the refused members are gone";
}

// The host's room made and joined at the local service: "加入聊天室失败" closes the meeting, and the room the
// host made is disposed of.
TEST_F(RefusedChatConnection, TheHostIsToldAndItsRoomDisposedOf)
{
    setData(kRoomIsHost, bg::Value(true));
    setData(kRoomPusherNum, bg::Value(4LL));
    // The meeting's streamer is added once the test is done: its answer cannot end the meeting first.
    devservice::ScriptedReply held = devservice::ScriptedReply::success();
    held.heldUntil = heldAnswers;
    s_service->script("/room/addMeettingStreamer", held);

    const QString base = QString::fromStdString(s_service->baseUrl());
    join(4242, base, refusingAddress());
    ASSERT_TRUE(engine->waitForConnections(1));
    answer(0, success());
    ASSERT_TRUE(form->isHost());
    cr::setBackendFactory(nullptr);
    EventRecorder closing({ UserEventType::CloseMeeting });
    form->SlotStreamStarted();
    const std::string roomId = form->roomId().toStdString();
    ASSERT_FALSE(roomId.empty());
    ASSERT_FALSE(form->isClosing()) << "the connection's outcome comes later";
    ASSERT_TRUE(waitUntil([&] { return form->isClosing(); }));
    EXPECT_EQ(notices, QStringList { QString::fromUtf8("提示|加入聊天室失败") });
    EXPECT_EQ(closing.types.size(), 1);
    EXPECT_TRUE(waitUntil([&] {
        const auto rooms = s_service->chatRooms();
        return std::none_of(rooms.begin(), rooms.end(),
            [&](const devservice::ChatRoomSnapshot& room) { return room.roomId == roomId; });
    })) << "the host's room is disposed of";
}

class ViewerClosing : public ViewerFixture { };

TEST_F(ViewerClosing, NothingOfAClosedMeetingFiresLater)
{
    EventRecorder ready({ UserEventType::V3StreamReady });
    join();
    ASSERT_TRUE(engine->waitForConnections(1));
    answer(0, success());
    peers();

    // The stream becomes ready, a host audio pull and a delayed command are pending; then the meeting ends.
    DebugLines log;
    ASSERT_TRUE(engine->play(0, { zovwebrtc::ScriptStep::frame(64, 36) }));
    ASSERT_TRUE(waitUntil([&] { return !log.starting(QString::fromUtf8("[观看端拉流成功")).isEmpty(); }));
    command("p-host", R"({"type":"host_url","stream_id":11})");
    form->sendCommandLater(meetingTimings().delayedCommandMs, chatcommand::endLianmai(3));
    const int connections = engine->connectionCount();
    EventDeliverer::instance()->deliver(new CloseMeetingEvent);
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(form->isClosing());

    // The next meeting starts at once and joins its room.
    join();
    ASSERT_TRUE(engine->waitForConnections(connections + 1));
    answer(connections, success());
    chat->clearCalls();

    QTest::qWait(std::max({ meetingTimings().streamReadyMs, meetingTimings().hostAudioPullMs,
                     meetingTimings().delayedCommandMs })
        + 300);
    EXPECT_TRUE(ready.types.isEmpty());
    EXPECT_TRUE(chat->callsNamed("sendCommand").empty());
    EXPECT_EQ(engine->connectionCount(), connections + 1);
    EXPECT_EQ(form->hostAudioPull(), nullptr);
}

TEST_F(ViewerClosing, StreamReadyEnablesTheExitAfterTheDelay)
{
    EventRecorder ready({ UserEventType::V3StreamReady });
    join();
    ASSERT_TRUE(engine->waitForConnections(1));
    answer(0, success());
    ASSERT_TRUE(engine->play(0, { zovwebrtc::ScriptStep::frame(64, 36) }));
    EXPECT_TRUE(ready.waitFor(1));
}

// "结束" leaves the meeting whatever its pull does: its offer unanswered, its answer applied and still
// connecting, or its answer refused, pressed while the refusal's notice is open.
TEST_F(ViewerClosing, StopLeavesTheMeetingWhateverItsConnectionDoes)
{
    enum class State { Offering, Connecting, Refused };
    const struct {
        const char* what;
        State state;
    } rows[] = {
        { "the offer unanswered", State::Offering },
        { "the answer applied, still connecting", State::Connecting },
        { "the answer refused, its notice open", State::Refused },
    };
    auto* stop = form->findChild<QAbstractButton*>(QStringLiteral("pushButton_stop"));
    ASSERT_NE(stop, nullptr);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const int connection = engine->connectionCount();
        // Through the event hub, as the new-meeting form starts it: the control bar hears it too.
        EventDeliverer::instance()->deliver(new V3ReadyToAddMeetingEvent(QStringLiteral("小明"), 4242,
            QString(), QStringLiteral("http://127.0.0.1:1"), QStringLiteral("ws://127.0.0.1:1"),
            QStringLiteral("周会"), QStringLiteral("1001"), QStringLiteral("room-secret"), QString(), 0, 10));
        QCoreApplication::sendPostedEvents();
        ASSERT_TRUE(engine->waitForConnections(connection + 1));
        ASSERT_FALSE(form->isClosing());
        EventRecorder closing({ UserEventType::CloseMeeting });
        if (row.state == State::Offering) {
            stop->click();
        } else if (row.state == State::Connecting) {
            answer(connection, success());
            ASSERT_TRUE(engine->waitIdle(connection));
            QCoreApplication::sendPostedEvents();
            ASSERT_FALSE(form->isClosing());
            stop->click();
        } else {
            setMeetingNoticeSink([&](const QString&, const QString&, int) { stop->click(); });
            answer(connection, answers::refusedDescriptions().front().reply);
            ASSERT_TRUE(waitUntil([&] { return !closing.types.isEmpty(); }));
            setMeetingNoticeSink({});
        }
        EXPECT_TRUE(closing.waitFor(1));
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(form->isClosing());
        EXPECT_EQ(form->mainPull(), nullptr);
        EXPECT_EQ(chat->liveRooms(), 0);
        EXPECT_TRUE(waitUntil([&] { return engine->closed(connection); }));
    }
}

class ViewerFrames : public ViewerFixture { };

TEST_F(ViewerFrames, FramesFromAWorkerThreadReachThePainterOnTheGuiThread)
{
    join();
    ASSERT_TRUE(engine->waitForConnections(1));
    auto* painter = form->findChild<PainterWidget*>(QStringLiteral("widget_painter_center"));
    ASSERT_NE(painter, nullptr);
    ASSERT_TRUE(painter->isVisibleTo(form.get()));
    const QString pullId = form->mainPull()->sourceId();

    I420FramePtr frame = I420Frame::create(64, 32, 32, 64, 36);
    std::thread worker([&] {
        static_cast<RemoteVideoObserver*>(form.get())->onRemoteFrame(pullId.toUtf8().constData(), frame);
        static_cast<RemoteVideoObserver*>(form.get())->onRemoteFrame("{another connection}", frame);
    });
    worker.join();
    // Nothing was drawn on the worker's thread: the frame waits for the GUI thread.
    EXPECT_TRUE(painter->image().isNull());
    EXPECT_GE(frame.use_count(), 2);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(painter->image().size(), QSize(64, 36));

    // Frames through the scripted connection take the same road.
    painter->setFrame(nullptr);
    ASSERT_TRUE(engine->play(0, { zovwebrtc::ScriptStep::frame(80, 48) }));
    EXPECT_TRUE(waitUntil([&] { return painter->image().size() == QSize(80, 48); }));
}

TEST_F(ViewerFrames, FramesWhileTheGuiThreadIsHeldUpLeaveOnePicturePerConnection)
{
    join();
    ASSERT_TRUE(engine->waitForConnections(1));
    auto* painter = form->findChild<PainterWidget*>(QStringLiteral("widget_painter_center"));
    ASSERT_NE(painter, nullptr);
    const std::string pullId = form->mainPull()->sourceId().toStdString();
    QCoreApplication::sendPostedEvents();

    // The GUI thread handles no event while the connection's thread sends 60 frames (two seconds of video).
    constexpr int kFrames = 60;
    std::vector<std::weak_ptr<I420Frame>> sent;
    std::thread worker([&] {
        for (int i = 0; i < kFrames; ++i) {
            I420FramePtr frame = I420Frame::create(64, 32, 32, 64, uint32_t(2 + 2 * i));
            sent.push_back(frame);
            static_cast<RemoteVideoObserver*>(form.get())->onRemoteFrame(pullId.c_str(), frame);
            static_cast<RemoteVideoObserver*>(form.get())->onRemoteFrame("{another connection}", frame);
        }
    });
    worker.join();
    EXPECT_EQ(form->waitingFrames(), 2);
    // Only the newest picture is still held; every older one was let go at once.
    for (int i = 0; i + 1 < kFrames; ++i)
        EXPECT_TRUE(sent[size_t(i)].expired()) << i;
    EXPECT_FALSE(sent.back().expired());

    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(form->waitingFrames(), 0);
    EXPECT_EQ(painter->image().size(), QSize(64, 2 * kFrames));
}

TEST_F(ViewerFrames, RotationIndexStampsTheFrame)
{
    join();
    ASSERT_TRUE(engine->waitForConnections(1));
    const struct {
        int presses;
        int index;
        int degrees;
    } cases[] = { { 0, 0, 0 }, { 1, 3, 270 }, { 1, 2, 180 }, { 1, 1, 90 }, { 1, 0, 0 } };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.degrees);
        for (int i = 0; i < row.presses; ++i)
            form->OnFrameRotate();
        EXPECT_EQ(form->rotationIndex(), row.index);
        I420FramePtr frame = I420Frame::create(64, 32, 32, 64, 36);
        form->slot_Render(frame);
        EXPECT_EQ(frame->rotation, row.degrees);
    }
}

// Answers the viewer's pulls cannot use ---------------------------------------------------------------------

class ViewerUnusableAnswers : public ViewerFixture { };

// An answer to the join without a usable description is a failed join: the usual notice, the meeting page
// closed, nothing joined, no description given to the pull, and the pull closed.
TEST_F(ViewerUnusableAnswers, FirstAnswerIsAFailedJoin)
{
    for (const answers::UnusableAnswer& row : answers::unusableDescriptions()) {
        SCOPED_TRACE(row.what);
        notices.clear();
        chat->clearCalls();
        EventRecorder closing({ UserEventType::CloseMeeting });
        const int connection = engine->connectionCount();
        join();
        ASSERT_TRUE(engine->waitForConnections(connection + 1));
        answer(connection, row.reply);
        EXPECT_EQ(notices,
            QStringList {
                QString::fromUtf8("提示|加入直播失败。\n错误: ") + QString::fromUtf8(row.problem) });
        EXPECT_TRUE(closing.waitFor(1));
        EXPECT_TRUE(form->isClosing());
        EXPECT_TRUE(chat->callsNamed("joinRoom").empty());
        EXPECT_EQ(chat->liveRooms(), 0);
        EXPECT_EQ(form->liveTimeText(), QStringLiteral("00:00:00"));
        EXPECT_TRUE(engine->remoteDescriptions(connection).empty());
        EXPECT_EQ(form->mainPull(), nullptr);
        EXPECT_TRUE(waitUntil([&] { return engine->closed(connection); }));
    }
}

// One that comes later, once the meeting runs, ends it as a broken stream: the room is left and the clock
// stops.
TEST_F(ViewerUnusableAnswers, LaterAnswerEndsTheMeeting)
{
    for (const answers::UnusableAnswer& row : answers::unusableDescriptions()) {
        SCOPED_TRACE(row.what);
        const int connection = engine->connectionCount();
        join();
        ASSERT_TRUE(engine->waitForConnections(connection + 1));
        answer(connection, success());
        ASSERT_EQ(chat->liveRooms(), 1);
        ASSERT_FALSE(form->isClosing());
        notices.clear();
        answer(connection, row.reply);
        EXPECT_EQ(notices, QStringList { QString::fromUtf8("提示|直播已断开") });
        QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(form->isClosing());
        EXPECT_EQ(chat->liveRooms(), 0);
        EXPECT_EQ(form->liveTimeText(), QStringLiteral("00:00:00"));
        EXPECT_EQ(engine->remoteDescriptions(connection), std::vector<std::string> { pullAnswer() });
        EXPECT_TRUE(waitUntil([&] { return engine->closed(connection); }));
    }
}

// The host's separate audio is pulled through the signalling service; its answer is read the same way.
TEST_F(ViewerUnusableAnswers, HostAudioAnswerWithoutADescriptionIsAFailure)
{
    setData("meeting.addhost", bg::Value(s_service->baseUrl()));
    join();
    ASSERT_TRUE(engine->waitForConnections(1));
    answer(0, success());
    peers();
    qint64 streamId = 11;
    for (const answers::UnusableAnswer& row : answers::unusableDescriptions()) {
        SCOPED_TRACE(row.what);
        notices.clear();
        const int connection = engine->connectionCount();
        s_service->script("/zovpion/getRtcSdp", row.reply);
        const QString previous = form->hostAudioPull() ? form->hostAudioPull()->sourceId() : QString();
        command("p-host", R"({"type":"host_url","stream_id":)" + std::to_string(streamId++) + "}");
        // The pull starts on the meeting's timer.
        ASSERT_TRUE(waitUntil(
            [&] { return form->hostAudioPull() && form->hostAudioPull()->sourceId() != previous; }));
        ASSERT_TRUE(engine->waitForConnections(connection + 1));
        ASSERT_TRUE(engine->waitForCall(connection, "createOffer"));
        ASSERT_TRUE(engine->play(connection, { zovwebrtc::ScriptStep::iceComplete() }));
        ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
        EXPECT_EQ(notices,
            QStringList {
                QString::fromUtf8("提示|获取主持端音频失败。\n错误: ") + QString::fromUtf8(row.problem) });
        EXPECT_TRUE(engine->remoteDescriptions(connection).empty());
        EXPECT_FALSE(form->isClosing());
    }
    setData("meeting.addhost", bg::Value(""));
}

// An answer the reader takes and the engine refuses fails the join as an unusable one does, and so does a
// pull that fails after its answer was applied: the notice, the meeting page closed, nothing left joined (the
// room left, the clock back at zero) and the pull closed.
TEST_F(ViewerUnusableAnswers, AJoinWhoseConnectionFailsIsAFailedJoin)
{
    constexpr char kFailsLater[] = "a usable answer, and then the pull fails";
    std::vector<answers::UnusableAnswer> rows = answers::refusedDescriptions();
    rows.push_back({ kFailsLater, success(), answers::kConnectionFailed });
    for (const answers::UnusableAnswer& row : rows) {
        SCOPED_TRACE(row.what);
        notices.clear();
        EventRecorder closing({ UserEventType::CloseMeeting });
        const int connection = engine->connectionCount();
        join();
        ASSERT_TRUE(engine->waitForConnections(connection + 1));
        answer(connection, row.reply);
        if (std::string(row.what) == kFailsLater) {
            ASSERT_TRUE(engine->play(connection, { zovwebrtc::ScriptStep::state(zovwebrtc::kStateFailed) }));
        }
        ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
        EXPECT_EQ(notices,
            QStringList {
                QString::fromUtf8("提示|加入直播失败。\n错误: ") + QString::fromUtf8(row.problem) });
        EXPECT_TRUE(closing.waitFor(1));
        EXPECT_TRUE(form->isClosing());
        EXPECT_EQ(chat->liveRooms(), 0);
        EXPECT_EQ(form->liveTimeText(), QStringLiteral("00:00:00"));
        EXPECT_EQ(form->mainPull(), nullptr);
        EXPECT_TRUE(waitUntil([&] { return engine->closed(connection); }));
    }
}

// The host's audio whose answer the engine refuses goes, with its notice; the meeting plays on.
TEST_F(ViewerUnusableAnswers, HostAudioWhoseConnectionFailsGoes)
{
    setData("meeting.addhost", bg::Value(s_service->baseUrl()));
    join();
    ASSERT_TRUE(engine->waitForConnections(1));
    answer(0, success());
    peers();
    qint64 streamId = 11;
    for (const answers::UnusableAnswer& row : answers::refusedDescriptions()) {
        SCOPED_TRACE(row.what);
        notices.clear();
        const int connection = engine->connectionCount();
        s_service->script("/zovpion/getRtcSdp", row.reply);
        command("p-host", R"({"type":"host_url","stream_id":)" + std::to_string(streamId++) + "}");
        // The pull starts on the meeting's timer.
        ASSERT_TRUE(waitUntil([&] { return engine->connectionCount() > connection; }));
        ASSERT_TRUE(engine->waitForCall(connection, "createOffer"));
        ASSERT_TRUE(engine->play(connection, { zovwebrtc::ScriptStep::iceComplete() }));
        ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
        EXPECT_EQ(notices,
            QStringList {
                QString::fromUtf8("提示|获取主持端音频失败。\n错误: ") + QString::fromUtf8(row.problem) });
        EXPECT_EQ(engine->remoteDescriptions(connection).size(), 1u);
        EXPECT_EQ(form->hostAudioPull(), nullptr);
        EXPECT_TRUE(waitUntil([&] { return engine->closed(connection); }));
        EXPECT_FALSE(form->isClosing());
    }
    setData("meeting.addhost", bg::Value(""));
}

// The host's audio that was up and failed goes with its notice, as one that never came up; the meeting plays
// on.
TEST_F(ViewerUnusableAnswers, HostAudioLostAfterItWasUpGoes)
{
    setData("meeting.addhost", bg::Value(s_service->baseUrl()));
    join();
    ASSERT_TRUE(engine->waitForConnections(1));
    answer(0, success());
    peers();
    const int connection = engine->connectionCount();
    s_service->script("/zovpion/getRtcSdp",
        answerOfBase64(QByteArray::fromStdString(answers::sessionDescription({ "audio" })).toBase64().toStdString()));
    command("p-host", R"({"type":"host_url","stream_id":11})");
    ASSERT_TRUE(waitUntil([&] { return engine->connectionCount() > connection; }));
    ASSERT_TRUE(engine->waitForCall(connection, "createOffer"));
    ASSERT_TRUE(engine->play(connection, { zovwebrtc::ScriptStep::iceComplete() }));
    ASSERT_TRUE(waitUntil([&] { return !engine->remoteDescriptions(connection).empty(); }));
    ASSERT_TRUE(engine->play(connection,
        { zovwebrtc::ScriptStep::state(zovwebrtc::kStateConnected),
            zovwebrtc::ScriptStep::state(zovwebrtc::kStateLost) }));
    ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(notices, QStringList { QString::fromUtf8("提示|获取主持端音频失败。\n错误: 连接已中断") });
    EXPECT_EQ(form->hostAudioPull(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return engine->closed(connection); }));
    EXPECT_FALSE(form->isClosing());
    setData("meeting.addhost", bg::Value(""));
}

} // namespace
