// A live meeting on the real engine against the local service (loopback-only network namespace): answers to
// the connections' offers that cannot be used or that the engine refuses, on the host's member pulls, a
// viewer's join and a viewer's co-broadcast push; the network cut under the host's pull of a member, and under
// a co-broadcasting viewer's push or its pull of the meeting's stream, once they are up; and the co-broadcast
// tiles at the meeting's end.
#include "live_meeting.h"

#include "Main/event_recorder.h"
#include "Main/ui/part/unusable_answers.h"
#include "platform/chatroom/chatroom_harness.h"
#include "support/gst_webrtc_peer.h"
#include "support/udp_cut.h"

#include "global/meetingprompt.h"
#include "ui/part/meetingmemberform.h"
#include "ui/part/memberinteractform.h"

#include <jsonread/jsonread.h>

#include <QAbstractButton>

#include <optional>

using answers::UnusableAnswer;

namespace {

constexpr qint64 kFirst = 7;
constexpr qint64 kSecond = 8;
// How long a wait may take before the test gives up: far above the second or two each takes, so that only an
// outcome that never comes fails, not a busy machine (the first connection of a process also loads
// GStreamer).
constexpr int kSafetyMs = 90000;
// Within this long of its network's cut a connection that was up is told lost on both sides: past the
// engine's 30 s bound on the far end's proofs.
constexpr int kToldWithinMs = 45000;

// Every answer a connection cannot use: those the reader turns away, then those the engine refuses.
std::vector<UnusableAnswer> unusableOrRefused(std::vector<UnusableAnswer> rows)
{
    for (const UnusableAnswer& row : answers::refusedDescriptions())
        rows.push_back(row);
    return rows;
}

bool refusedByTheEngine(const UnusableAnswer& row)
{
    return std::string(row.problem) == answers::kConnectionFailed;
}

// The last offer sent to the service for that stream (0: a push's).
std::string lastOfferFor(const devservice::Service& service, long long streamId)
{
    std::string offer;
    for (const devservice::RecordedRequest& request : service.requests()) {
        if (request.path != "/test/getRtcSdp" || jsonread::int64Of(request.members, "stream_id") != streamId)
            continue;
        const std::optional<std::string> sdp = jsonread::stringOf(request.members, "sdp");
        if (sdp)
            offer = QByteArray::fromBase64(QByteArray::fromStdString(*sdp)).toStdString();
    }
    return offer;
}

// The host ----------------------------------------------------------------------------------------------

class LiveHost : public hosting::LiveMeetingTest {
protected:
    // The host live, its own audio stream registered (so that no answer scripted later goes to it) and
    // members in its room.
    void goLiveWithMembers()
    {
        goLive(QString::fromUtf8("答复"));
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(sidepanel::waitUntil([&] { return form->hostAudioStreamerId() != 0; }, kSafetyMs))
            << notices.join('|').toStdString();
        membersEnter();
    }
};

// A member's pull whose answer holds no usable description, or one the engine refuses: the member is ended
// with the failure notice, and its ending closes that co-broadcast; the other member's pull plays on.
TEST_F(LiveHost, UnusablePullAnswerEndsThatMemberAlone)
{
    goLiveWithMembers();
    if (HasFatalFailure())
        return;
    startCoBroadcast(kSecond);
    ASSERT_TRUE(sidepanel::waitUntil([&] { return pulling(kSecond); }, kSafetyMs))
        << notices.join('|').toStdString();
    for (const UnusableAnswer& row : unusableOrRefused(answers::unusableDescriptions())) {
        SCOPED_TRACE(row.what);
        notices.clear();
        service->script("/test/getRtcSdp", row.reply);
        startCoBroadcast(kFirst);
        ASSERT_TRUE(sidepanel::waitUntil([&] { return !notices.isEmpty(); }, kSafetyMs));
        EXPECT_EQ(notices,
            QStringList { QString::fromUtf8("连麦失败，请重试。\n错误: ") + QString::fromUtf8(row.problem) });
        sidepanel::settle();
        EXPECT_EQ(form->invitationKinds().value(kFirst), -1) << "the member is ended";
        command("p-7", chatcommand::streamUrlEnded(kFirst));
        sidepanel::settle();
        EXPECT_EQ(notices.size(), 1);
        EXPECT_EQ(form->coBroadcastMembers().count(kFirst), 0u);
        EXPECT_TRUE(pulling(kSecond));
    }
    EXPECT_FALSE(form->isClosing());
}

// A member's pull whose network is cut once it plays: the host is told within the bound, the member's
// picture leaves the scene and the member is ended (its client hears it), and its ending frees the row;
// invited again, the member is pulled and plays.
TEST_F(LiveHost, PullWhoseNetworkIsCutEndsThatMemberAndInvitingAgainPlays)
{
    goLiveWithMembers();
    if (HasFatalFailure())
        return;
    startCoBroadcast(kSecond);
    ASSERT_TRUE(sidepanel::waitUntil([&] { return pulling(kSecond); }, kSafetyMs))
        << notices.join('|').toStdString();
    const std::string offer = lastOfferFor(*service, stream);
    ASSERT_FALSE(offer.empty());
    notices.clear();
    testsupport::UdpCut cut(testsupport::candidatePorts(offer));
    ASSERT_TRUE(cut.ok()) << cut.error();

    ASSERT_TRUE(sidepanel::waitUntil([&] { return !notices.isEmpty(); }, kToldWithinMs));
    EXPECT_EQ(notices, QStringList { QString::fromUtf8("连麦失败，请重试。\n错误: 连接已中断") });
    sidepanel::settle();
    EXPECT_EQ(form->invitationKinds().value(kSecond), -1) << "the member is ended";
    ASSERT_NE(recordOf(kSecond), nullptr);
    EXPECT_EQ(recordOf(kSecond)->connection, nullptr);
    EXPECT_EQ(recordOf(kSecond)->source, nullptr) << "the dead picture stays on the scene";
    command("p-8", chatcommand::streamUrlEnded(kSecond));
    sidepanel::settle();
    EXPECT_EQ(form->coBroadcastMembers().count(kSecond), 0u);

    startCoBroadcast(kSecond);
    EXPECT_TRUE(sidepanel::waitUntil([&] { return pulling(kSecond); }, kSafetyMs))
        << notices.join('|').toStdString();
    EXPECT_EQ(notices.size(), 1);
    EXPECT_FALSE(form->isClosing());
}

enum class Closing { StopButton, FormAlone };

const char* nameOf(Closing closing) { return closing == Closing::StopButton ? "StopButton" : "FormAlone"; }
void PrintTo(Closing closing, std::ostream* out) { *out << nameOf(closing); }

class LiveHostClosing : public LiveHost, public ::testing::WithParamInterface<Closing> { };

// After a meeting with two co-broadcasters closes, no tile of theirs is left on the panel and no seat is
// counted as taken, whichever way the closing came: "结束", or the meeting form's own closing.
TEST_P(LiveHostClosing, TheCoBroadcastersTilesGoWithTheMeeting)
{
    goLiveWithMembers();
    if (HasFatalFailure())
        return;
    for (qint64 id : { kFirst, kSecond })
        startCoBroadcast(id);
    ASSERT_TRUE(sidepanel::waitUntil([&] { return pulling(kFirst) && pulling(kSecond); }, kSafetyMs))
        << notices.join('|').toStdString();
    MeetingMemberForm* panel = form->form()->widget_right;
    const auto visibleTiles = [panel] {
        QList<qint64> shown;
        for (MemberInteractForm* tile : panel->findChildren<MemberInteractForm*>()) {
            if (tile->isVisibleTo(panel))
                shown << tile->userId();
        }
        return shown;
    };
    ASSERT_TRUE(sidepanel::waitUntil([&] { return visibleTiles().size() == 2; }));
    const auto seatsTaken = [] { return CD->data->get_data(kDataChatMicroNum, bg::Value(-1LL)).toInt64(); };
    ASSERT_EQ(seatsTaken(), 2);

    if (GetParam() == Closing::StopButton) {
        auto* stop
            = form->form()->widget_ctrl->findChild<QAbstractButton*>(QStringLiteral("pushButton_stop"));
        ASSERT_NE(stop, nullptr);
        ASSERT_TRUE(sidepanel::waitUntil([&] { return stop->isEnabled(); }));
        stop->click();
    } else {
        CloseMeetingEvent closing;
        QCoreApplication::sendEvent(form.get(), &closing);
    }
    sidepanel::settle();
    ASSERT_TRUE(form->isClosing());
    EXPECT_TRUE(visibleTiles().isEmpty()) << visibleTiles().size();
    EXPECT_EQ(seatsTaken(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, LiveHostClosing, ::testing::Values(Closing::StopButton, Closing::FormAlone),
    [](const ::testing::TestParamInfo<Closing>& info) { return std::string(nameOf(info.param)); });

// A viewer -----------------------------------------------------------------------------------------------

// A viewer's meeting form beside a host member of a room on the service; a stream the viewer can play is
// published straight to the forwarder.
class LiveViewer : public hosting::ServiceTest {
protected:
    static constexpr char kPassword[] = "room-secret-pw";

    void SetUp() override
    {
        hosting::ServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(config.isValid());
        sidepanel::setData(kRoomIsHost, bg::Value(false));
        sidepanel::setData(kRoomHostUserId, bg::Value(0LL));
        sidepanel::setData(kRoomServiceHost, bg::ValueQt(QString::fromStdString(base)));
        sidepanel::setData(kRoomMeetingKeyClient, bg::Value("client-key"));
        std::string error;
        roomId = host.room->createRoom({ "ZovMeeting", "Teacher", kPassword, 10 }, error);
        ASSERT_FALSE(roomId.empty()) << error;
        ASSERT_TRUE(host.room->joinRoom(roomId, 0, kPassword, host.joined, error)) << error;
        ASSERT_TRUE(
            host.room->wsConnect(roomId, host.joined.token, "主持人", host.joined.memberId, "", true));
        ASSERT_TRUE(sidepanel::waitUntil([&] { return host.callback.count("peers") == 1; }, kSafetyMs));
        form = std::make_unique<MeetingMainForm>();
    }

    void TearDown() override
    {
        setMeetingPromptHook({});
        form.reset();
        delete publisher;
        publisher = nullptr;
        if (factory)
            zovwebrtc::destroy_peer_connection_factory(&factory);
        sidepanel::setData(kRoomHostUserId, bg::Value(0LL));
        hosting::ServiceTest::TearDown();
    }

    // A sound-only stream published to the forwarder; its id.
    long long publish()
    {
        factory = zovwebrtc::create_peer_connection_factory(nullptr);
        publisher = new PeerConnectionWrapper(QString(), QString(), factory);
        std::string offer;
        QObject::connect(publisher, &PeerConnectionWrapper::IceGatheringCompleted, form.get(),
            [&](QString, QString sdp) { offer = sdp.toStdString(); });
        publisher->AddAudio(false);
        publisher->CreateOffer(false, false);
        EXPECT_TRUE(sidepanel::waitUntil([&] { return !offer.empty(); }, kSafetyMs));
        publisher->disconnect(form.get());
        const devservice::ForwarderAnswer answer = service->forwarder()->publish(offer);
        EXPECT_TRUE(answer.ok) << answer.error;
        publisher->SetRemoteSdp(QString::fromStdString(answer.sdp));
        return answer.id;
    }

    void join(long long streamId)
    {
        V3ReadyToAddMeetingEvent join(QString::fromUtf8("小明"), streamId, QString(),
            QString::fromStdString(base), QString::fromStdString(wss), QString::fromUtf8("周会"),
            QString::fromStdString(roomId), QString::fromLatin1(kPassword), QString(), 0, 10);
        QCoreApplication::sendEvent(form.get(), &join);
    }

    // Whether the host member heard the viewer end its co-broadcast.
    bool hostHeardTheEnding() const
    {
        for (const auto& cmd : host.callback.named("cmd")) {
            const QString text = MeetingMainForm::cleanCommandText(QString::fromStdString(cmd.args[2]));
            const std::optional<Json::Value> command = jsonread::parseObject(text.toStdString());
            if (command && jsonread::stringOf(*command, "type") == std::string(chatcommand::kStreamUrl)
                && jsonread::stringOf(*command, "url") == std::string())
                return true;
        }
        return false;
    }

    // The stream the viewer last announced to the host; 0 before any.
    long long announcedStream() const
    {
        long long announced = 0;
        for (const auto& cmd : host.callback.named("cmd")) {
            const QString text = MeetingMainForm::cleanCommandText(QString::fromStdString(cmd.args[2]));
            const std::optional<Json::Value> command = jsonread::parseObject(text.toStdString());
            if (!command || jsonread::stringOf(*command, "type") != std::string(chatcommand::kStreamUrl))
                continue;
            const Json::Value& id = jsonread::member(*command, "stream_id");
            const std::optional<std::string> text64 = jsonread::toString(id);
            announced = text64 ? std::atoll(text64->c_str()) : jsonread::toInt64(id).value_or(0);
        }
        return announced;
    }

    // Accepts the host's voice invitation; returns once the push's stream is announced and a player of it
    // hears it through the forwarder.
    void coBroadcastAndPlay(std::unique_ptr<testsupport::GstWebrtcPeer>& player)
    {
        host.callback.events.clear();
        service->script("/room/addMeettingStreamer", devservice::ScriptedReply::success());
        ASSERT_TRUE(
            host.room->sendCommand(chatcommand::text(chatcommand::inviteLianmai(form->selfMemberId(), 2))));
        ASSERT_TRUE(sidepanel::waitUntil([&] { return announcedStream() != 0; }, kSafetyMs))
            << notices.join('|').toStdString();
        testsupport::GstWebrtcPeer::Options sound;
        sound.video = false;
        player
            = std::make_unique<testsupport::GstWebrtcPeer>(testsupport::GstWebrtcPeer::Role::Player, sound);
        std::string error;
        const std::string offer = player->offer(&error);
        ASSERT_FALSE(offer.empty()) << error;
        const devservice::ForwarderAnswer answer = service->forwarder()->play(announcedStream(), offer);
        ASSERT_TRUE(answer.ok) << answer.error;
        ASSERT_TRUE(player->setAnswer(answer.sdp, &error)) << error;
        ASSERT_TRUE(sidepanel::waitUntil([&] { return player->audioBuffers() > 10; }, kSafetyMs));
    }

    QTemporaryDir config;
    ScopedEnv home { "XDG_CONFIG_HOME", config.path().toStdString() };
    ScopedEnv microphone { "TAVICAST_AUDIO_SOURCE", std::string("audiotestsrc is-live=true wave=silence") };
    chattest::Member host;
    std::string roomId;
    std::unique_ptr<MeetingMainForm> form;
    zovwebrtc::peer_connection_factory* factory = nullptr;
    PeerConnectionWrapper* publisher = nullptr;
};

// An answer to the join without a usable description, or one the engine refuses, is a failed join: the usual
// notice, the meeting page closed and the pull closed. The room is never joined, or, joined on an answer the
// engine refused only afterwards, left again.
TEST_F(LiveViewer, UnusableJoinAnswerIsAFailedJoin)
{
    for (const UnusableAnswer& row : unusableOrRefused(answers::unusableDescriptions())) {
        SCOPED_TRACE(row.what);
        notices.clear();
        EventRecorder closing({ UserEventType::CloseMeeting });
        service->script("/test/getRtcSdp", row.reply);
        join(4242);
        ASSERT_TRUE(sidepanel::waitUntil([&] { return !notices.isEmpty(); }, kSafetyMs));
        EXPECT_EQ(notices,
            QStringList { QString::fromUtf8("加入直播失败。\n错误: ") + QString::fromUtf8(row.problem) });
        EXPECT_TRUE(closing.waitFor(1));
        EXPECT_TRUE(form->isClosing());
        EXPECT_EQ(form->mainPull(), nullptr);
        EXPECT_TRUE(
            sidepanel::waitUntil([] { return PeerConnectionWrapper::closingConnections() == 0; }, kSafetyMs));
        if (refusedByTheEngine(row)) {
            EXPECT_TRUE(sidepanel::waitUntil(
                [&] { return host.callback.count("left") == host.callback.count("joined"); }, kSafetyMs))
                << host.callback.count("joined") << " joined, " << host.callback.count("left") << " left";
        } else {
            EXPECT_EQ(host.callback.count("joined"), 0) << "the viewer joined the room";
        }
    }
}

// An answer to the viewer's own co-broadcast push without a usable description or stream id, or one the
// engine refuses, ends that co-broadcast with the failure notice, and the host hears its ending.
TEST_F(LiveViewer, UnusablePushAnswerEndsTheCoBroadcast)
{
    const long long stream = publish();
    ASSERT_FALSE(HasFailure());
    join(stream);
    ASSERT_TRUE(sidepanel::waitUntil(
        [&] { return host.callback.count("joined") == 1 && form->members().size() == 2; }, kSafetyMs))
        << notices.join('|').toStdString();
    ASSERT_TRUE(notices.isEmpty()) << notices.join('|').toStdString();
    setMeetingPromptHook([](const MeetingPrompt&) { return 1; });
    for (const UnusableAnswer& row : unusableOrRefused(answers::unusablePublishAnswers())) {
        SCOPED_TRACE(row.what);
        notices.clear();
        host.callback.events.clear();
        service->script("/test/getRtcSdp", row.reply);
        // A refused answer is registered before the engine's verdict comes: the registration is not the
        // fault.
        if (refusedByTheEngine(row))
            service->script("/room/addMeettingStreamer", devservice::ScriptedReply::success());
        ASSERT_TRUE(
            host.room->sendCommand(chatcommand::text(chatcommand::inviteLianmai(form->selfMemberId(), 2))));
        ASSERT_TRUE(sidepanel::waitUntil([&] { return !notices.isEmpty(); }, kSafetyMs));
        const char* where = refusedByTheEngine(row) ? "[连接]" : "[接口GetRtcSdp]";
        EXPECT_EQ(notices,
            QStringList { QString::fromUtf8("[观看端]开启连麦失败。\n") + QString::fromUtf8(where)
                + QString::fromUtf8("错误: ") + QString::fromUtf8(row.problem) });
        EXPECT_FALSE(form->isCoBroadcasting());
        EXPECT_EQ(form->coBroadcastPush(), nullptr);
        EXPECT_TRUE(sidepanel::waitUntil([&] { return hostHeardTheEnding(); }, kSafetyMs));
    }
    EXPECT_FALSE(form->isClosing());
}

// Which of a co-broadcasting viewer's connections a network cut takes, and how the viewer is told.
struct ViewerCut {
    const char* name;
    bool push; // its co-broadcast push; else its pull of the meeting's stream
    const char* notice; // the viewer's notice; none when the meeting page closes
};

void PrintTo(const ViewerCut& cut, std::ostream* out) { *out << cut.name; }

class LiveViewerCut : public LiveViewer, public ::testing::WithParamInterface<ViewerCut> { };

// A co-broadcasting viewer whose push, or whose pull of the meeting's stream, has its network cut once it
// plays: the viewer is told within the bound (its push's loss with its notice, and it co-broadcasts no more;
// its pull's by the meeting page closing), and the host hears its co-broadcast end, or the viewer leave the
// room; a cut push takes nothing else of the viewer's. Joined again where it left, and invited again, it
// pushes and plays.
TEST_P(LiveViewerCut, ConnectionWhoseNetworkIsCutEndsTheCoBroadcastAndInvitingAgainPlays)
{
    const ViewerCut& row = GetParam();
    const long long stream = publish();
    ASSERT_FALSE(HasFailure());
    join(stream);
    ASSERT_TRUE(sidepanel::waitUntil(
        [&] { return host.callback.count("joined") == 1 && form->members().size() == 2; }, kSafetyMs))
        << notices.join('|').toStdString();
    setMeetingPromptHook([](const MeetingPrompt&) { return 1; });
    std::unique_ptr<testsupport::GstWebrtcPeer> player;
    coBroadcastAndPlay(player);
    if (HasFatalFailure())
        return;
    const long long first = announcedStream();
    ASSERT_NE(form->coBroadcastPush(), nullptr);
    const std::string offer = lastOfferFor(*service, row.push ? 0 : stream);
    ASSERT_FALSE(offer.empty());
    ASSERT_TRUE(notices.isEmpty()) << notices.join('|').toStdString();
    const size_t playersBefore = service->forwarder()->playerCount(stream);
    {
        testsupport::UdpCut cut(testsupport::candidatePorts(offer));
        ASSERT_TRUE(cut.ok()) << cut.error();
        ASSERT_TRUE(
            sidepanel::waitUntil([&] { return !notices.isEmpty() || form->isClosing(); }, kToldWithinMs));
        EXPECT_EQ(notices, row.notice ? QStringList { QString::fromUtf8(row.notice) } : QStringList());
        EXPECT_EQ(form->isClosing(), !row.push);
        EXPECT_FALSE(form->isCoBroadcasting());
        EXPECT_EQ(form->coBroadcastPush(), nullptr);
        // The page that closes leaves the room, which ends its member's co-broadcast on the host's side.
        EXPECT_TRUE(sidepanel::waitUntil(
            [&] { return row.push ? hostHeardTheEnding() : host.callback.count("left") == 1; }, kSafetyMs));
        if (row.push) {
            EXPECT_EQ(service->forwarder()->playerCount(stream), playersBefore)
                << "the viewer's own pull went with its push";
        }
    }

    player.reset();
    notices.clear();
    if (!row.push) {
        join(stream);
        ASSERT_TRUE(sidepanel::waitUntil(
            [&] { return !form->isClosing() && form->members().size() == 2; }, kSafetyMs))
            << notices.join('|').toStdString();
    }
    coBroadcastAndPlay(player);
    if (HasFatalFailure())
        return;
    EXPECT_NE(announcedStream(), first);
    EXPECT_TRUE(form->isCoBroadcasting());
    EXPECT_TRUE(notices.isEmpty()) << notices.join('|').toStdString();
    EXPECT_FALSE(form->isClosing());
}

INSTANTIATE_TEST_SUITE_P(Connections, LiveViewerCut,
    ::testing::Values(ViewerCut { "Push", true, "[观看端]连麦已中断。\n[连接]错误: 连接已中断" },
        ViewerCut { "MainPull", false, nullptr }),
    [](const ::testing::TestParamInfo<ViewerCut>& info) { return std::string(info.param.name); });

} // namespace
