// The host's meeting form against the local service: its studio pushes through the service's forwarder, its
// chat room lives on the service, its requests reach the room service.
#include "ui/part/meetingmainform.h"

#include "ui_meetingmainform.h"

#include "hosting_support.h"
#include "platform/chatroom/chatroom_harness.h"
#include "support/flat_desktop.h"
#include "support/gst_webrtc_peer.h"
#include "support/safety_bound.h"
#include "support/scoped_env.h"
#include "support/sound_fault.h"
#include "support/udp_cut.h"

#include "app/localserver.h"
#include "global/customevents.h"
#include "global/datakeys.h"
#include "global/eventdeliverer.h"
#include "global/loginkeys.h"
#include "global/meetingclock.h"
#include "global/roomkeys.h"
#include "global/settings.h"
#include "global/valueqt.h"
#include "net/netbase.h"
#include "ui/Dialog/facedialog.h"
#include "ui/Dialog/logindialog.h"
#include "ui/mainwindow.h"
#include "ui/part/meetingchatroomform.h"
#include "ui/part/meetingctrlbutton.h"
#include "ui/part/meetingmainctrlform.h"
#include "ui/part/meetingmemberform.h"
#include "ui/part/memberrecord.h"
#include "ui/part/newmeetingreadyform.h"

#include <bridge/abstract_config.h>
#include <chatroom/roomending.h>

#pragma push_macro("emit")
#undef emit
#include <bridge/signal.h>
#pragma pop_macro("emit")

#include <devservice/forwarder/mediaforwarder.h>
#include <devservice/http/servicetable.h>
#include <studio/screengrabber.h>
#include <studio/zovmwidget.h>
#include <zovwebrtc/opusrelay.h>
#include <zovwebrtc/scriptedengine.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

using sidepanel::EventLog;
using sidepanel::waitUntil;
using testsupport::GstWebrtcPeer;

namespace {

constexpr char kMeetingKey[] = "88880001";
constexpr char kHostToken[] = "tok-host";

TEST(MeetingMainFormText, PushAddressClockAndCommandText)
{
    struct Address {
        const char* host;
        const char* address;
    };
    for (const Address& a : { Address { "https://rooms.example.com/cmdApi",
                                  "webrtcs://rooms.example.com/cmdApi/test/getRtcSdp?meetting_key=K&main=1" },
             Address { "http://127.0.0.1:8", "webrtc://127.0.0.1:8/test/getRtcSdp?meetting_key=K&main=1" },
             Address { "rooms.example.com", "rooms.example.com/test/getRtcSdp?meetting_key=K&main=1" },
             Address { "HTTP://x", "HTTP://x/test/getRtcSdp?meetting_key=K&main=1" } })
        EXPECT_EQ(MeetingMainForm::pushAddress(a.host, "K"), QString::fromLatin1(a.address));

    EXPECT_EQ(MeetingMainForm::clockText(0), "00:00:00");
    EXPECT_EQ(MeetingMainForm::clockText(3725), "01:02:05");
    EXPECT_EQ(MeetingMainForm::clockText(360000), "100:00:00");

    struct Command {
        const char* text;
        const char* clean;
    };
    for (const Command& c : {
             Command { R"("{\"type\":\"stream_end\",\"text\":\"a}b\\n\"}")", R"({"type":"stream_end","text":"a}b\n"})" },
             Command { R"(  "{\"type\":\"x\"}"  )", R"({"type":"x"})" },
             Command { R"(xx{"type":"y"}yy)", R"({"type":"y"})" },
             Command { R"({"a":{"b":1}})", R"({"a":{"b":1}})" },
             Command { "no braces", "" },
             Command { "}{", "" },
             Command { R"("just text")", "just text" },
             Command { "", "" },
         })
        EXPECT_EQ(MeetingMainForm::cleanCommandText(QString::fromUtf8(c.text)), QString::fromUtf8(c.clean)) << c.text;
}

// Both forms leave the event hub with their life: nothing is delivered to a form that is gone.
TEST(MeetingFormsLifetime, DestroyedFormsReceiveNothing)
{
    { NewMeetingReadyForm ready; }
    {
        QTemporaryDir config;
        ScopedEnv home("XDG_CONFIG_HOME", config.path().toStdString());
        MeetingMainForm meeting;
    }
    EventDeliverer::instance()->deliver(new V3LogoutEvent);
    EventDeliverer::instance()->deliver(new CloseMeetingEvent);
    EventDeliverer::instance()->deliver(new SendChatMsg(QStringLiteral("hello")));
    sidepanel::settle();
}

class MeetingHostTest : public hosting::ServiceTest {
protected:
    void SetUp() override
    {
        hosting::ServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(config.isValid());
        studio::setScreenGrabber(support::flatGreyDesktop);
        setMeetingClock([this] { return nowMs.load(); });
        useMeetingKeys();
        cfgSetStdString(CD->config, kCfgVideoSize, "640,360");
        createRoomMeeting();
        form = std::make_unique<MeetingMainForm>();
        form->resize(1000, 600);
        // The push's own bound is not what these tests check: a busy machine may take long to connect.
        studio()->setConnectTimeoutMs(testsupport::kSafetyBoundMs);
    }

    void TearDown() override
    {
        form.reset();
        guest.reset();
        studio::setScreenGrabber({});
        setMeetingClock({});
        hosting::ServiceTest::TearDown();
    }

    ZovMWidget* studio() const { return form->form()->widget_center; }

    // The meeting the host starts, as the room service knows it before the start.
    void createRoomMeeting()
    {
        devservice::RecordedRequest made;
        made.members["meetting_key"] = kMeetingKey;
        made.members["password"] = "580917";
        made.members["token"] = kHostToken;
        ASSERT_EQ(rooms->create(made).errcode, 0);
    }

    // The host's sign-in and the keys the ready page leaves once the service has made the meeting.
    void useMeetingKeys()
    {
        sidepanel::setData(kRoomUserToken, bg::Value(kHostToken));
        sidepanel::setData(kRoomServiceHost, bg::ValueQt(QString::fromStdString(base)));
        sidepanel::setData(kRoomMeetingKeyMain, bg::Value(kMeetingKey));
        sidepanel::setData(kRoomChatHostMain, bg::Value(base));
        sidepanel::setData(kRoomChatWssMain, bg::Value(wss));
        sidepanel::setData(kRoomIsHost, bg::Value(true));
    }

    void start(int audioMode = 2, const QRect& area = QRect())
    {
        V3ReadyToCreateMeetingEvent ready(QString::fromUtf8("周会"), "580917", area, audioMode, 7200, 50);
        QCoreApplication::sendEvent(form.get(), &ready);
    }

    // Waits until the push runs, the chat room is made and the stream is registered.
    void startLive(int audioMode = 2)
    {
        start(audioMode);
        ASSERT_TRUE(waitUntil([&] { return form->isStreaming(); }, testsupport::kSafetyBoundMs))
            << notices.join('|').toStdString();
        ASSERT_TRUE(waitUntil([&] { return !rooms->meetings().empty() && rooms->meetings()[0].started(); },
            testsupport::kSafetyBoundMs));
    }

    void close()
    {
        CloseMeetingEvent closing;
        QCoreApplication::sendEvent(form.get(), &closing);
    }

    // `member` joins the hosted meeting's room under `handle`, as a viewer's client does.
    void enter(chattest::Member& member, const char* handle)
    {
        std::string error;
        ASSERT_TRUE(member.room->joinRoom(
            form->roomId().toStdString(), 0, form->roomPassword().toStdString(), member.joined, error))
            << error;
        ASSERT_TRUE(member.room->wsConnect(
            form->roomId().toStdString(), member.joined.token, handle, member.joined.memberId, "", true));
    }

    // Whether the guest has received a room command whose text holds `type`.
    bool guestHeard(const char* type) const
    {
        for (const auto& cmd : guest->callback.named("cmd"))
            if (cmd.args[2].find(type) != std::string::npos)
                return true;
        return false;
    }

    QTemporaryDir config;
    ScopedEnv home { "XDG_CONFIG_HOME", config.path().toStdString() };
    ScopedEnv desktopSound { "TAVICAST_DESKTOP_AUDIO_SOURCE", std::string("audiotestsrc is-live=true wave=silence") };
    ScopedEnv microphone { "TAVICAST_AUDIO_SOURCE", std::string("audiotestsrc is-live=true wave=silence") };
    std::atomic<qint64> nowMs { 1700000000000LL };
    std::unique_ptr<MeetingMainForm> form;
    std::unique_ptr<chattest::Member> guest;
};

TEST_F(MeetingHostTest, SetUpFollowsTheSoundAreaAndSize)
{
    struct Row {
        int mode;
        bool micMuted;
        bool desktopMuted;
    };
    for (const Row row : { Row { 0, true, false }, Row { 1, false, true }, Row { 2, false, false },
             Row { 3, true, true }, Row { 4, false, false } }) {
        SCOPED_TRACE(row.mode);
        start(row.mode);
        EXPECT_EQ(studio()->isMicrophoneMuted(), row.micMuted);
        EXPECT_EQ(studio()->isDesktopAudioMuted(), row.desktopMuted);
        EXPECT_TRUE(studio()->hasMicrophone());
        close();
        EXPECT_TRUE(studio()->sources().empty());
    }

    struct Area {
        QRect area;
        QRect captured;
    };
    for (const Area a : { Area { QRect(10, 20, 300, 200), QRect(10, 20, 300, 200) },
             Area { QRect(10, 20, 0, 200), QRect() } }) {
        start(2, a.area);
        const auto sources = studio()->sources();
        ASSERT_EQ(sources.size(), 1u);
        EXPECT_EQ(sources[0].kind, StudioSourceKind::Desktop);
        EXPECT_EQ(sources[0].screenArea, a.captured);
        close();
    }

    for (const auto& [size, portrait] : { std::pair { "720,1280", true }, std::pair { "1280,1280", true },
             std::pair { "1280,720", false } }) {
        cfgSetStdString(CD->config, kCfgVideoSize, size);
        start();
        EXPECT_EQ(form->isPortrait(), portrait) << size;
        EXPECT_EQ(QString::fromStdString(cfgGetString(CD->config, kCfgLastMeetingSize, "")), size);
        close();
    }
    EXPECT_TRUE(notices.isEmpty()) << notices.join('|').toStdString();
}

// The main window clears the run-time meeting keys on the same closing event, and may get it first: the
// service is still asked to delete the meeting that was started.
TEST_F(MeetingHostTest, ClosingDeletesTheStartedMeetingWhenTheKeysAreAlreadyCleared)
{
    startLive();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(rooms->meetings().size(), 1u);
    sidepanel::setData(kRoomMeetingKeyMain, bg::Value(""));
    close();
    EXPECT_TRUE(waitUntil([&] { return requestsTo("/room/deleteMeetting") == 1; }));
    EXPECT_TRUE(waitUntil([&] { return rooms->meetings().empty(); }));
}

// Signing out while hosting ends the meeting as its stop button does, while the sign-in that made it is still
// there: the service deletes it (only its creator may), so students find no stale meeting and the room
// number hosts again.
TEST_F(MeetingHostTest, SignOutWhileHostingDeletesTheMeetingAndFreesItsRoomNumber)
{
    CD->config->set(kCfgAppFirstOpen, "0");
    MainWindow window;
    // The sign-in's dialog lives apart from the window, as it does in the program; it hears the plug-in.
    const std::unique_ptr<LoginDialog> login(window.ensureLoginDialog());
    sidepanel::setData(kDataUserId, bg::Value(10001LL));
    startLive();
    if (HasFatalFailure())
        return;
    // What the meeting's end finds when it reaches its receivers.
    struct SignInAtClose : QObject {
        bool event(QEvent* event) override
        {
            if (event->type() != QEvent::Type(UserEventType::CloseMeeting))
                return QObject::event(event);
            seen.push_back(CD->data->get_data(kRoomUserToken, bg::Value("")).toStdString());
            return true;
        }
        std::vector<std::string> seen;
    } atClose;
    EventDeliverer::instance()->registerReceiver(UserEventType::CloseMeeting, &atClose);
    // The request worker is still busy with another request: the delete runs after the sign-in is gone.
    devservice::ScriptedReply slow = devservice::ScriptedReply::success();
    slow.delayMs = 1000;
    service->script("/room/joinMeetting", slow);
    bg::ValueMap join;
    join["meeting_key"] = bg::Value("20240001");
    NetManager::instance()->addTask(NetManager::SRVJoinMeeting, join);

    // The membership plug-in reports the account gone.
    CD->signal->emit_value(kSignalVipState, bg::Value(R"({"user_id":0,"token":"","name":""})"));
    EventDeliverer::instance()->unregisterReceiver(UserEventType::CloseMeeting, &atClose);
    EXPECT_TRUE(form->isClosing());
    EXPECT_EQ(atClose.seen, std::vector<std::string> { kHostToken });
    EXPECT_EQ(CD->data->get_data(kRoomUserToken, bg::Value("<none>")).toStdString(), "");
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/room/deleteMeetting") == 1; }));
    EXPECT_EQ(
        lastRequestTo("/room/deleteMeetting")->header("authorization"), std::string("Bearer ") + kHostToken);
    EXPECT_TRUE(rooms->meetings().empty());

    // Signed in again, the host makes a meeting under the same number and goes live in it.
    sidepanel::setData(kDataUserId, bg::Value(10001LL));
    useMeetingKeys();
    bool created = false;
    QString failure;
    QObject::connect(NetManager::instance(), &NetManager::SRVCreateMeetingResult, form.get(),
        [&](bool result, QString, int code, QString error, QString uuid) {
            if (uuid != "again")
                return;
            created = result;
            failure = QString::number(code) + ' ' + error;
        });
    bg::ValueMap params;
    params["title"] = bg::Value("周会");
    params["meeting_key"] = bg::Value(kMeetingKey);
    params["meeting_pwd"] = bg::Value("580917");
    params["req_id"] = bg::Value("again");
    NetManager::instance()->addTask(NetManager::SRVCreateMeeting, params);
    ASSERT_TRUE(waitUntil([&] { return created || !failure.isEmpty(); }, testsupport::kSafetyBoundMs));
    ASSERT_TRUE(created) << failure.toStdString();
    startLive();
    EXPECT_FALSE(form->isClosing());
}

// The ways a host ends a meeting: the control bar's "结束", signing out, closing the program.
enum class Ending { StopButton, SignOut, ProgramClose };

class MeetingEndTest : public MeetingHostTest, public ::testing::WithParamInterface<Ending> { };

// Against a service that holds its answers to the chat room's disposal and to the meeting's delete, no way
// of ending the meeting holds the window: the meeting has closed while both calls still wait for the
// service, and both are made and answered in the end, the delete with the sign-in that made the meeting.
TEST_P(MeetingEndTest, AServiceThatHangsHoldsNoWayOfEnding)
{
    // The service holds both answers until the checks below are done (or the test ends). The room's calls
    // and the request wait for an answer far longer than that here: only the program's own order is
    // checked, never how soon this thread came back to look.
    struct HeldService {
        HeldService()
        {
            cr::setTimeouts(
                { testsupport::kSafetyBoundMs, cr::Timeouts().handshakeMs, testsupport::kSafetyBoundMs });
            NetBase::setDefaultTimeout(testsupport::kSafetyBoundMs / 1000);
        }
        ~HeldService()
        {
            *answer = true;
            cr::setTimeouts({});
            NetBase::setDefaultTimeout(10);
        }
        const std::shared_ptr<std::atomic<bool>> answer = std::make_shared<std::atomic<bool>>(false);
    } held;
    CD->config->set(kCfgAppFirstOpen, "0");
    MainWindow window;
    const std::unique_ptr<LoginDialog> login(window.ensureLoginDialog());
    sidepanel::setData(kDataUserId, bg::Value(10001LL));
    startLive();
    if (HasFatalFailure())
        return;
    devservice::ScriptedReply hang = devservice::ScriptedReply::success();
    hang.heldUntil = held.answer;
    service->script("/chat/room/dispose", hang);
    service->script("/room/deleteMeetting", hang);

    // The window's thread answers a timer every 10 ms: the longest gap is the longest it was held.
    QElapsedTimer clock;
    qint64 lastTick = 0;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, clock.elapsed() - lastTick);
        lastTick = clock.elapsed();
    });
    clock.start();
    ticker.start(10);

    switch (GetParam()) {
    case Ending::StopButton:
        sidepanel::child<QPushButton>(form.get(), "pushButton_stop")->click();
        break;
    case Ending::SignOut:
        CD->signal->emit_value(kSignalVipState, bg::Value(R"({"user_id":0,"token":"","name":""})"));
        break;
    case Ending::ProgramClose:
        sidepanel::child<QPushButton>(&window, "pushButton_main_close")->click();
        break;
    }
    ASSERT_TRUE(waitUntil([&] {
        return form->isClosing() && requestsTo("/chat/room/dispose") == 1
            && requestsTo("/room/deleteMeetting") == 1;
    })) << "the meeting closes and both calls go out";
    EXPECT_FALSE(cr::waitForRoomEndings(0)) << "the disposal waits for the service";
    EXPECT_FALSE(NetManager::instance()->waitIdle(0)) << "the delete waits for the service";
    EXPECT_TRUE(studio()->sources().empty());
    EXPECT_EQ(
        lastRequestTo("/room/deleteMeetting")->header("authorization"), std::string("Bearer ") + kHostToken);

    *held.answer = true;
    ASSERT_TRUE(waitUntil([&] { return cr::waitForRoomEndings(0) && NetManager::instance()->waitIdle(0); },
        testsupport::kSafetyBoundMs));
    RecordProperty("longest_gap_ms", int(longest));
    std::printf("longest gap of the window's thread: %lld ms\n", static_cast<long long>(longest));
}

INSTANTIATE_TEST_SUITE_P(Endings, MeetingEndTest,
    ::testing::Values(Ending::StopButton, Ending::SignOut, Ending::ProgramClose),
    [](const ::testing::TestParamInfo<Ending>& info) {
        switch (info.param) {
        case Ending::StopButton:
            return "StopButton";
        case Ending::SignOut:
            return "SignOut";
        case Ending::ProgramClose:
            return "ProgramClose";
        }
        return "";
    });

TEST_F(MeetingHostTest, BallTakesTheFirstFreePort)
{
    QTcpServer taken;
    const bool holding = taken.listen(QHostAddress::LocalHost, 20000);
    start();
    EXPECT_EQ(form->ballPort(), holding ? 20001 : 20000);
    EXPECT_EQ(launched, QStringList { QStringLiteral("ZovMeetingBall %1").arg(form->ballPort()) });
    close();
    EXPECT_EQ(form->ballServer(), nullptr);
}

TEST_F(MeetingHostTest, LiveMeetingClosesEveryPart)
{
    EventLog log({ UserEventType::V3StreamReady, UserEventType::ReciveChatMsg });
    startLive();
    if (HasFatalFailure())
        return;

    // The room's keys for the panel, the room on the service, the stream in the meeting.
    const auto chatRooms = service->chatRooms();
    ASSERT_EQ(chatRooms.size(), 1u);
    EXPECT_EQ(form->roomId().toStdString(), chatRooms[0].roomId);
    EXPECT_EQ(CD->data->get_data(kRoomChatroomId, bg::Value(0)).toInt64(), std::stoll(chatRooms[0].roomId));
    EXPECT_EQ(QString::fromStdString(CD->data->get_data(kRoomChatroomPwd, bg::Value("")).toStdString()),
        form->roomPassword());
    EXPECT_EQ(CD->data->get_data(kRoomChatroomHost, bg::Value("")).toStdString(), base);
    EXPECT_EQ(form->roomPassword().size(), 16);
    EXPECT_NE(form->roomPassword(), QStringLiteral("plorvanex2031"));
    const auto meeting = rooms->meetings()[0];
    ASSERT_EQ(meeting.streamers.size(), 1u);
    EXPECT_EQ(meeting.streamers[0].streamId, studio()->GetWebrtcRoomID());
    EXPECT_EQ(meeting.roomId, chatRooms[0].roomId);
    sidepanel::settle();
    EXPECT_EQ(log.of<V3StreamReadyEvent>().size(), 1u);

    // The ball hears the clock; the clock reads the meeting's time.
    QTcpSocket ball;
    ball.connectToHost(QHostAddress::LocalHost, form->ballPort());
    ASSERT_TRUE(ball.waitForConnected(5000));
    nowMs += 3725 * 1000;
    ASSERT_TRUE(waitUntil([&] { return form->liveTimeText() == "01:02:05"; }));
    QByteArray heard;
    EXPECT_TRUE(waitUntil([&] {
        heard += ball.readAll();
        return heard.contains("\"duration\": 3725");
    })) << heard.toStdString();

    // Another member comes in and is listed beside the host.
    guest = std::make_unique<chattest::Member>();
    enter(*guest, "alice");
    ASSERT_TRUE(waitUntil([&] { return form->members().size() == 2; }));

    close();
    EXPECT_TRUE(form->isClosing());
    EXPECT_TRUE(studio()->sources().empty());
    EXPECT_FALSE(studio()->isStreaming());
    // The room's disposal goes on after the meeting.
    EXPECT_TRUE(waitUntil([&] { return service->chatRooms().empty(); })) << "the room is disposed";
    EXPECT_TRUE(waitUntil([&] { return guestHeard("stream_end"); }));
    EXPECT_TRUE(waitUntil([&] { return rooms->meetings().empty(); }));
    // The service records a request once its handler has answered.
    EXPECT_TRUE(waitUntil([&] { return requestsTo("/room/deleteMeetting") == 1; }));
    EXPECT_TRUE(waitUntil([&] { return ball.bytesAvailable() > 0 || ball.state() != QAbstractSocket::ConnectedState; }));
    EXPECT_TRUE(ball.readAll().contains("\"hide\""));
    EXPECT_EQ(form->liveTimeText(), "00:00:00");
    EXPECT_TRUE(form->members().isEmpty());

    // A second close changes nothing.
    close();
    NetManager::instance()->waitIdle(5000);
    sidepanel::settle();
    EXPECT_EQ(requestsTo("/room/deleteMeetting"), 1);
    EXPECT_TRUE(notices.isEmpty()) << notices.join('|').toStdString();
}

// A join while hosting ends the hosted meeting as its closing does before the watched one starts: the push
// and the host's audio stop, the viewers hear "stream_end", the room and the meeting leave the service.
TEST_F(MeetingHostTest, JoinWhileHostingEndsTheHostedMeetingFirst)
{
    startLive();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil([&] { return form->hostAudioPush() != nullptr; }, testsupport::kSafetyBoundMs));
    guest = std::make_unique<chattest::Member>();
    enter(*guest, "alice");
    ASSERT_TRUE(waitUntil([&] { return form->members().size() == 2; }));

    sidepanel::setData(kRoomIsHost, bg::Value(false));
    V3ReadyToAddMeetingEvent join(QString::fromUtf8("小明"), 4242, QString(), QString::fromStdString(base),
        QString::fromStdString(wss), QString::fromUtf8("别的会"), QStringLiteral("1001"),
        QStringLiteral("room-secret"), QString(), 0, 10);
    QCoreApplication::sendEvent(form.get(), &join);
    EXPECT_FALSE(form->isHost());
    EXPECT_NE(form->mainPull(), nullptr);
    EXPECT_FALSE(studio()->isStreaming());
    EXPECT_EQ(form->hostAudioPush(), nullptr);
    EXPECT_EQ(form->ballServer(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return service->chatRooms().empty(); })) << "the room is disposed";
    EXPECT_TRUE(waitUntil([&] { return guestHeard("stream_end"); }));
    EXPECT_TRUE(waitUntil([&] { return requestsTo("/room/deleteMeetting") == 1; }));
    EXPECT_TRUE(waitUntil([&] { return rooms->meetings().empty(); }));
}

// The emoticon picker the host opened on the meeting's chat goes when the host ends the meeting.
TEST_F(MeetingHostTest, EmoticonPickerGoesWithTheMeeting)
{
    startLive();
    if (HasFatalFailure())
        return;
    form->show();
    MeetingChatRoomForm* chat = form->form()->widget_right->chatRoomForm();
    sidepanel::child<QPushButton>(form.get(), "pushButton_pagebtn_chatroom")->click();
    sidepanel::child<QPushButton>(chat, "pushButton_face")->click();
    ASSERT_TRUE(chat->faceDialog()->isVisible());

    sidepanel::child<QPushButton>(form.get(), "pushButton_stop")->click();
    ASSERT_TRUE(waitUntil([&] { return form->isClosing(); }));
    sidepanel::settle();
    EXPECT_FALSE(chat->faceDialog()->isVisible());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_FALSE(window->isVisible() && window->windowType() == Qt::Popup)
            << window->metaObject()->className();
}

TEST_F(MeetingHostTest, PoppedOutPagesReturnToThePanelAtTheEnd)
{
    start();
    MeetingMemberForm* panel = form->form()->widget_right;
    QWidget* chat = panel->chatRoomForm();
    form->showChatRoomDialog();
    form->showMemberListDialog();
    form->showChatRoomDialog();
    QPointer<QWidget> chatWindow = form->chatRoomDialog();
    QPointer<QWidget> memberWindow = form->memberListDialog();
    ASSERT_TRUE(chatWindow && memberWindow);
    EXPECT_TRUE(chatWindow->isAncestorOf(chat));
    EXPECT_TRUE(chatWindow->isVisible());

    close();
    EXPECT_EQ(form->chatRoomDialog(), nullptr);
    EXPECT_EQ(form->memberListDialog(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return !chatWindow && !memberWindow; }));
    EXPECT_TRUE(panel->isAncestorOf(chat));
    EXPECT_EQ(static_cast<QWidget*>(panel->chatRoomForm()), chat);

    // The panel's own close button ends a pop-out too, and the page comes back.
    start();
    form->showChatRoomDialog();
    emit panel->sig_hideChatroomDialog();
    EXPECT_EQ(form->chatRoomDialog(), nullptr);
    EXPECT_TRUE(panel->isAncestorOf(chat));
    close();
}

// With the microphone alone, the host's own audio stream over the real engine: the studio's relay gets its
// listener (the stream's track), the service takes the stream's offer and the stream is registered; at the
// end the stream lets go of the relay.
TEST_F(MeetingHostTest, MicrophoneOnlyStreamSendsTheStudiosSound)
{
    startLive(1);
    if (HasFatalFailure())
        return;
    constexpr int kBound = testsupport::kSafetyBoundMs;
    ASSERT_TRUE(waitUntil([&] { return form->hostAudioPush() != nullptr; }, kBound));
    const std::shared_ptr<zovwebrtc::OpusRelay> relay = studio()->soundRelay();
    ASSERT_NE(relay, nullptr);
    EXPECT_TRUE(waitUntil([&] { return relay->listeners() == 1; }, kBound));
    EXPECT_TRUE(waitUntil([&] { return form->hostAudioStreamerId() != 0; }, kBound))
        << notices.join('|').toStdString();
    close();
    EXPECT_TRUE(waitUntil([&] { return relay->listeners() == 0; }, kBound));
    EXPECT_TRUE(notices.isEmpty()) << notices.join('|').toStdString();
}

// The host's own audio stream over a scripted engine (the studio's push stays real): a new form, whose
// connections the engine makes, goes live in that sound mode. The mute calls the stream got, in order.
class HostAudioMuteTest : public MeetingHostTest {
protected:
    void TearDown() override
    {
        MeetingHostTest::TearDown();
        zovwebrtc::setDefaultEngine(nullptr);
    }

    void goLive(int audioMode)
    {
        zovwebrtc::setDefaultEngine(engine);
        form = std::make_unique<MeetingMainForm>();
        form->resize(1000, 600);
        studio()->setConnectTimeoutMs(testsupport::kSafetyBoundMs);
        startLive(audioMode);
        ASSERT_FALSE(HasFatalFailure());
        // The main stream's registration is answered: the host's audio stream has started now if it does.
        ASSERT_TRUE(NetManager::instance()->waitIdle(10000));
        sidepanel::settle();
        if (form->hostAudioPush())
            waitForTrack();
    }

    void waitForTrack()
    {
        ASSERT_TRUE(waitUntil([&] {
            return !engine->calls("addAudioTrack").empty() || !engine->calls("addRelayedAudioTrack").empty();
        }, 10000));
    }

    // "true"/"false" for each setAudioMuted of the host's audio stream; "track" where its own microphone's
    // track was added, "relayed" where a track of the studio's encoded sound was.
    std::vector<std::string> audioCalls() const
    {
        std::vector<std::string> found;
        for (const auto& call : engine->calls()) {
            if (call.name == "setAudioMuted")
                found.push_back(call.arguments.at(0));
            else if (call.name == "addAudioTrack")
                found.push_back("track");
            else if (call.name == "addRelayedAudioTrack")
                found.push_back("relayed");
        }
        return found;
    }

    void microphone(bool mute)
    {
        EventDeliverer::instance()->deliver(new V3ControlMicroAudioEvent(mute));
        ASSERT_TRUE(waitUntil([&] { return studio()->isMicrophoneMuted() == mute; }));
        sidepanel::settle();
    }

    std::shared_ptr<zovwebrtc::ScriptedEngine> engine = std::make_shared<zovwebrtc::ScriptedEngine>();
};

// The sound modes without the microphone (system sound only, no sound) open no microphone for the host's
// audio stream: the stream starts, with the microphone's track, when the host first turns it on.
class HostAudioLaterTest : public HostAudioMuteTest {
protected:
    void microphoneTurnedOnLater(int audioMode)
    {
        goLive(audioMode);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(form->hostAudioPush(), nullptr);
        EXPECT_TRUE(audioCalls().empty()) << ::testing::PrintToString(audioCalls());
        microphone(false);
        ASSERT_NE(form->hostAudioPush(), nullptr);
        waitForTrack();
        microphone(true);
        ASSERT_TRUE(engine->waitForCalls("setAudioMuted", 2));
        EXPECT_EQ(audioCalls(), (std::vector<std::string> { "false", "track", "true" }));
        EXPECT_TRUE(notices.isEmpty()) << notices.join('|').toStdString();
    }
};

TEST_F(HostAudioLaterTest, SystemSoundOnlyModeOpensTheMicrophoneWhenTurnedOn) { microphoneTurnedOnLater(0); }

TEST_F(HostAudioLaterTest, SilentModeOpensTheMicrophoneWhenTurnedOn) { microphoneTurnedOnLater(3); }

// With the microphone on, the control bar's microphone switch mutes the stream and brings it back.
TEST_F(HostAudioMuteTest, MicrophoneSwitchMutesAndUnmutesTheStream)
{
    goLive(2);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(audioCalls(), (std::vector<std::string> { "false", "track" }));
    microphone(true);
    ASSERT_TRUE(engine->waitForCalls("setAudioMuted", 2));
    microphone(false);
    ASSERT_TRUE(engine->waitForCalls("setAudioMuted", 3));
    EXPECT_EQ(audioCalls(), (std::vector<std::string> { "false", "track", "true", "false" }));
    EXPECT_TRUE(notices.isEmpty()) << notices.join('|').toStdString();
}

// The studio's microphone failing mid-meeting silences the host's own audio stream that sends the studio's
// encoding, as its switch would (the stream that opened the microphone itself is tested on the real engine).
TEST_F(HostAudioMuteTest, MicrophoneThatFailsMutesTheStream)
{
    ASSERT_TRUE(testsupport::soundfault::registerElement());
    ScopedEnv failing { "TAVICAST_AUDIO_SOURCE",
        std::string("audiotestsrc is-live=true wave=silence ! ") + testsupport::soundfault::kElement };
    goLive(1);
    if (HasFatalFailure())
        return;
    testsupport::soundfault::inject(testsupport::soundfault::Fault::Error);
    ASSERT_TRUE(waitUntil([&] { return engine->calls("setAudioMuted").size() >= 2; }));
    EXPECT_EQ(audioCalls(), (std::vector<std::string> { "false", "relayed", "true" }));
    EXPECT_EQ(notices, QStringList { QString::fromUtf8("麦克风无法打开") });
}

// Which track the host's audio stream gets in each sound mode: with the microphone alone the studio's
// encoding already is that sound, so the stream sends its packets; with the microphone and system sound the
// stream opens the microphone, as the studio's sound differs from it; the modes without the microphone
// start no stream and open nothing.
struct SoundModeTrack {
    int audioMode;
    std::vector<std::string> calls;
};

void PrintTo(const SoundModeTrack& track, std::ostream* out) { *out << "sound mode " << track.audioMode; }

class HostAudioTrackTest : public HostAudioMuteTest, public ::testing::WithParamInterface<SoundModeTrack> { };

TEST_P(HostAudioTrackTest, TrackFollowsTheSoundMode)
{
    goLive(GetParam().audioMode);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(audioCalls(), GetParam().calls);
    EXPECT_TRUE(notices.isEmpty()) << notices.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(SoundModes, HostAudioTrackTest,
    ::testing::Values(SoundModeTrack { 0, {} }, SoundModeTrack { 1, { "false", "relayed" } },
        SoundModeTrack { 2, { "false", "track" } }, SoundModeTrack { 3, {} }),
    [](const ::testing::TestParamInfo<SoundModeTrack>& info) {
        return "Mode" + std::to_string(info.param.audioMode);
    });

// The relay the stream is given in that mode carries the studio's sound while it pushes.
TEST_F(HostAudioMuteTest, StudioSoundRelayCarriesPacketsWhileLive)
{
    goLive(1);
    if (HasFatalFailure())
        return;
    const std::shared_ptr<zovwebrtc::OpusRelay> relay = studio()->soundRelay();
    ASSERT_NE(relay, nullptr);
    struct Counter : zovwebrtc::OpusRelay::Listener {
        void packet(const uint8_t*, size_t size) override { bytes += size; }
        std::atomic<size_t> bytes { 0 };
    };
    auto counter = std::make_shared<Counter>();
    relay->subscribe(counter);
    EXPECT_TRUE(waitUntil([&] { return counter->bytes.load() > 0; }, testsupport::kSafetyBoundMs));
}

// The host's sound buttons against what a viewer hears: the meeting starts as the new-meeting form starts
// it, a player pulls its main stream through the service's forwarder and reads the level of each source's
// tone (the microphone and the desktop sound are tones of their own) while the buttons are clicked.
constexpr double kMicrophoneHz = 550;
constexpr double kDesktopHz = 1330;
// The tones are sent at 0.3 of full scale; silence reads below a hundredth of that.
constexpr double kHeard = 0.1;
constexpr double kSilent = 0.003;

std::string tone(double hertz)
{
    return "audiotestsrc is-live=true wave=sine volume=0.3 freq=" + std::to_string(int(hertz));
}

class MeetingSoundTest : public MeetingHostTest {
protected:
    void TearDown() override
    {
        player.reset();
        MeetingHostTest::TearDown();
    }

    // The meeting starts as the new-meeting form starts it (the control bar takes its sound presets from
    // the same event) and runs once its push is connected and its stream registered.
    void goLive(int audioMode)
    {
        if (rooms->meetings().empty())
            createRoomMeeting();
        ASSERT_FALSE(HasFatalFailure());
        EventDeliverer::instance()->deliver(new V3ReadyToCreateMeetingEvent(
            QString::fromUtf8("周会"), "580917", QRect(), audioMode, 7200, 50));
        ASSERT_TRUE(waitUntil([&] { return form->isStreaming(); }, testsupport::kSafetyBoundMs))
            << notices.join('|').toStdString();
        ASSERT_TRUE(waitUntil([&] { return !rooms->meetings().empty() && rooms->meetings()[0].started(); },
            testsupport::kSafetyBoundMs));
        // The main stream's registration is answered: the host's own audio stream has started now if it does.
        ASSERT_TRUE(NetManager::instance()->waitIdle(testsupport::kSafetyBoundMs));
        sidepanel::settle();
    }

    void closeAndWait()
    {
        close();
        ASSERT_TRUE(waitUntil([&] { return rooms->meetings().empty(); }, testsupport::kSafetyBoundMs));
    }

    // A viewer's player of the meeting's main stream, through the forwarder.
    void watch()
    {
        devservice::MediaForwarder* forwarder = service->forwarder();
        ASSERT_NE(forwarder, nullptr);
        streamId = forwarder->mainStream(kMeetingKey);
        ASSERT_NE(streamId, 0);
        player = std::make_unique<GstWebrtcPeer>(GstWebrtcPeer::Role::Player, GstWebrtcPeer::Options {});
        std::string error;
        const std::string offer = player->offer(&error);
        ASSERT_FALSE(offer.empty()) << error;
        const devservice::ForwarderAnswer answer = forwarder->play(streamId, offer);
        ASSERT_TRUE(answer.ok) << answer.error;
        ASSERT_TRUE(player->setAnswer(answer.sdp, &error)) << error;
        ASSERT_TRUE(player->waitConnected(std::chrono::milliseconds(testsupport::kSafetyBoundMs)));
    }

    MeetingCtrlButton* microphoneButton() const
    {
        return form->form()->widget_ctrl->findChild<MeetingCtrlButton*>("pushButton_call");
    }
    MeetingCtrlButton* desktopButton() const
    {
        return form->form()->widget_ctrl->findChild<MeetingCtrlButton*>("pushButton_sys_voice");
    }

    // What the buttons say: on is unchecked, with its caption.
    void expectButtons(bool microphone, bool desktop) const
    {
        EXPECT_EQ(microphoneButton()->isChecked(), !microphone);
        EXPECT_EQ(microphoneButton()->bottomLabel()->text(),
            QString::fromUtf8(microphone ? "麦克风开" : "麦克风关"));
        EXPECT_EQ(desktopButton()->isChecked(), !desktop);
        EXPECT_EQ(
            desktopButton()->bottomLabel()->text(), QString::fromUtf8(desktop ? "系统声开" : "系统声关"));
    }

    // Waits until the viewer hears each tone as asked, and says what it heard when it does not.
    ::testing::AssertionResult hears(bool microphone, bool desktop) const
    {
        const auto matches = [&](double hertz, bool on) {
            const double level = player->toneLevel(hertz);
            return on ? level > kHeard : level < kSilent;
        };
        if (waitUntil([&] { return matches(kMicrophoneHz, microphone) && matches(kDesktopHz, desktop); },
                testsupport::kSafetyBoundMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
            << "microphone " << (microphone ? "on" : "off") << " reads " << player->toneLevel(kMicrophoneHz)
            << ", desktop sound " << (desktop ? "on" : "off") << " reads " << player->toneLevel(kDesktopHz)
            << "; the sound's level " << player->soundLevel() << ", " << player->soundDecoded()
            << " samples decoded, " << player->soundPacketsLost() << " packets lost";
    }

    // In place of the silence of the host tests.
    std::optional<ScopedEnv> desktopTone { std::in_place, "TAVICAST_DESKTOP_AUDIO_SOURCE", tone(kDesktopHz) };
    std::optional<ScopedEnv> microphoneTone { std::in_place, "TAVICAST_AUDIO_SOURCE", tone(kMicrophoneHz) };
    std::unique_ptr<GstWebrtcPeer> player;
    long long streamId = 0; // the main stream the player plays
};

struct SoundMode {
    int audioMode;
    bool microphone; // on at the start
    bool desktop;
    const char* name;
};

void PrintTo(const SoundMode& mode, std::ostream* out) { *out << mode.name; }

class SoundButtonTest : public MeetingSoundTest, public ::testing::WithParamInterface<SoundMode> { };

// Each button, in each mode, off, on and off again (from where the mode puts it): the viewer hears its
// source exactly while it says on, and the other source goes on as it was.
TEST_P(SoundButtonTest, ViewerHearsWhatTheButtonsSay)
{
    const SoundMode mode = GetParam();
    goLive(mode.audioMode);
    if (HasFatalFailure())
        return;
    watch();
    if (HasFatalFailure())
        return;
    bool microphone = mode.microphone;
    bool desktop = mode.desktop;
    expectButtons(microphone, desktop);
    EXPECT_TRUE(hears(microphone, desktop)) << "at the start";

    struct Switch {
        const char* name;
        MeetingCtrlButton* button;
        bool* on;
    };
    for (const Switch& s : { Switch { "microphone", microphoneButton(), &microphone },
             Switch { "desktop sound", desktopButton(), &desktop } }) {
        const std::vector<bool> steps
            = *s.on ? std::vector<bool> { false, true, false } : std::vector<bool> { true, false };
        for (const bool on : steps) {
            SCOPED_TRACE(std::string(s.name) + (on ? " on" : " off"));
            s.button->click();
            *s.on = on;
            sidepanel::settle();
            expectButtons(microphone, desktop);
            EXPECT_TRUE(hears(microphone, desktop));
        }
    }
    // All along one encoding, one stream: nothing was restarted.
    EXPECT_EQ(service->forwarder()->mainStream(kMeetingKey), streamId);
    EXPECT_TRUE(player->connected());
    EXPECT_TRUE(notices.isEmpty()) << notices.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(SoundModes, SoundButtonTest,
    ::testing::Values(SoundMode { 2, true, true, "MicrophoneAndSystemSound" },
        SoundMode { 1, true, false, "MicrophoneOnly" }, SoundMode { 0, false, true, "SystemSoundOnly" },
        SoundMode { 3, false, false, "NoSound" }),
    [](const ::testing::TestParamInfo<SoundMode>& info) { return std::string(info.param.name); });

// A source that cannot be opened: its button shows it off with a notice, whether the meeting opens it at the
// start or the host switches it on later; the meeting goes on, the other source heard. A mode without a source
// never opens it at the start, so the source that cannot open says nothing there until it is switched on.
TEST_F(MeetingSoundTest, SourceThatCannotOpenStaysOffWithANotice)
{
    const std::string missing = "filesrc location=/nonexistent/tavicast-sound";
    struct Row {
        const char* what;
        int audioMode;
        bool microphoneMissing;
        bool desktopMissing;
        QStringList atStart;
        bool microphone; // on once started
        bool desktop;
    };
    const QString noMicrophone = QString::fromUtf8("麦克风无法打开");
    const QString noDesktop = QString::fromUtf8("系统声音无法打开");
    const Row rows[] = {
        { "both sources, the microphone missing", 2, true, false, { noMicrophone }, false, true },
        { "system sound only, the microphone missing", 0, true, false, {}, false, true },
        { "no sound, both missing", 3, true, true, {}, false, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        notices.clear();
        if (row.microphoneMissing)
            microphoneTone.emplace("TAVICAST_AUDIO_SOURCE", missing);
        if (row.desktopMissing)
            desktopTone.emplace("TAVICAST_DESKTOP_AUDIO_SOURCE", missing);
        goLive(row.audioMode);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(notices, row.atStart);
        expectButtons(row.microphone, row.desktop);
        EXPECT_TRUE(studio()->isMicrophoneMuted());
        // The encoding started without it: the other source is heard.
        watch();
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(hears(false, row.desktop));
        // The host's own audio stream is the microphone's: it does not start either.
        EXPECT_EQ(form->hostAudioPush(), nullptr);

        notices.clear();
        microphoneButton()->click();
        ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty() && microphoneButton()->isChecked(); },
            testsupport::kSafetyBoundMs));
        EXPECT_EQ(notices, QStringList { noMicrophone });
        expectButtons(false, row.desktop);
        EXPECT_TRUE(studio()->isMicrophoneMuted());
        EXPECT_TRUE(form->isStreaming());
        EXPECT_EQ(form->hostAudioPush(), nullptr);
        if (row.desktopMissing) {
            notices.clear();
            desktopButton()->click();
            ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty() && desktopButton()->isChecked(); },
                testsupport::kSafetyBoundMs));
            EXPECT_EQ(notices, QStringList { noDesktop });
            expectButtons(false, false);
        }

        player.reset();
        closeAndWait();
        if (HasFatalFailure())
            return;
        microphoneTone.emplace("TAVICAST_AUDIO_SOURCE", tone(kMicrophoneHz));
        desktopTone.emplace("TAVICAST_DESKTOP_AUDIO_SOURCE", tone(kDesktopHz));
    }
}

// A source that fails or ends mid-meeting (a test element stops it on request): its button goes off with its
// notice, the viewer stops hearing it and goes on hearing the other, on the same stream; switched on again,
// it is opened anew and heard again.
TEST_F(MeetingSoundTest, SourceThatStopsMidMeetingGoesOffWithANotice)
{
    using testsupport::soundfault::Fault;
    ASSERT_TRUE(testsupport::soundfault::registerElement());
    struct Row {
        const char* what;
        bool microphone; // else the system sound
        Fault fault;
    };
    for (const Row& row : { Row { "the microphone fails", true, Fault::Error },
             Row { "the system sound ends", false, Fault::End } }) {
        SCOPED_TRACE(row.what);
        notices.clear();
        const std::string stopping
            = tone(row.microphone ? kMicrophoneHz : kDesktopHz) + " ! " + testsupport::soundfault::kElement;
        if (row.microphone)
            microphoneTone.emplace("TAVICAST_AUDIO_SOURCE", stopping);
        else
            desktopTone.emplace("TAVICAST_DESKTOP_AUDIO_SOURCE", stopping);
        goLive(2);
        if (HasFatalFailure())
            return;
        watch();
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(hears(true, true)) << "before it stops";

        testsupport::soundfault::inject(row.fault);
        MeetingCtrlButton* button = row.microphone ? microphoneButton() : desktopButton();
        ASSERT_TRUE(waitUntil(
            [&] { return !notices.isEmpty() && button->isChecked(); }, testsupport::kSafetyBoundMs));
        EXPECT_EQ(notices,
            QStringList { QString::fromUtf8(row.microphone ? "麦克风无法打开" : "系统声音无法打开") });
        expectButtons(!row.microphone, row.microphone);
        EXPECT_TRUE(row.microphone ? studio()->isMicrophoneMuted() : studio()->isDesktopAudioMuted());
        EXPECT_TRUE(hears(!row.microphone, row.microphone)) << "once it stopped";
        EXPECT_TRUE(form->isStreaming());

        notices.clear();
        button->click();
        sidepanel::settle();
        expectButtons(true, true);
        EXPECT_TRUE(hears(true, true)) << "switched on again";
        EXPECT_EQ(service->forwarder()->mainStream(kMeetingKey), streamId);
        EXPECT_TRUE(player->connected());
        EXPECT_TRUE(notices.isEmpty()) << notices.join('|').toStdString();

        player.reset();
        closeAndWait();
        if (HasFatalFailure())
            return;
        microphoneTone.emplace("TAVICAST_AUDIO_SOURCE", tone(kMicrophoneHz));
        desktopTone.emplace("TAVICAST_DESKTOP_AUDIO_SOURCE", tone(kDesktopHz));
    }
}

// The host's own audio stream, where it opens the microphone itself (both sources) and where it sends the
// studio's encoding (the microphone alone): the microphone failing mid-meeting turns its button off with its
// notice and the meeting goes on; switched on again, a viewer of the host's audio stream hears it again. The
// stream's network cut once it plays is told within the bound, the stream goes and the meeting goes on; the
// microphone switched off and on starts it anew, and a viewer hears it again.
TEST_F(MeetingSoundTest, HostAudioStreamComesBackWithTheMicrophone)
{
    using testsupport::soundfault::Fault;
    ASSERT_TRUE(testsupport::soundfault::registerElement());
    const auto listen = [&](long long stream) {
        GstWebrtcPeer::Options sound;
        sound.video = false;
        player = std::make_unique<GstWebrtcPeer>(GstWebrtcPeer::Role::Player, sound);
        std::string error;
        const std::string offer = player->offer(&error);
        ASSERT_FALSE(offer.empty()) << error;
        const devservice::ForwarderAnswer answer = service->forwarder()->play(stream, offer);
        ASSERT_TRUE(answer.ok) << answer.error;
        ASSERT_TRUE(player->setAnswer(answer.sdp, &error)) << error;
        ASSERT_TRUE(player->waitConnected(std::chrono::milliseconds(testsupport::kSafetyBoundMs)));
    };
    // Past the engine's 30 s bound on what the far end of a connection that was up proves.
    constexpr int kToldWithinMs = 45000;
    enum class Failure { Microphone, NetworkCut };
    const struct {
        int audioMode;
        Failure failure;
    } rows[] = { { 2, Failure::Microphone }, { 1, Failure::Microphone }, { 2, Failure::NetworkCut } };
    const auto lastPushOffer = [&] {
        std::string offer;
        for (const devservice::RecordedRequest& request : service->requests()) {
            if (request.path == "/test/getRtcSdp" && request.members["stream_id"].asInt64() == 0)
                offer = QByteArray::fromBase64(QByteArray::fromStdString(request.members["sdp"].asString()))
                            .toStdString();
        }
        return offer;
    };
    for (const auto& row : rows) {
        const int audioMode = row.audioMode;
        SCOPED_TRACE("sound mode " + std::to_string(audioMode)
            + (row.failure == Failure::NetworkCut ? ", network cut" : ", microphone"));
        notices.clear();
        microphoneTone.emplace(
            "TAVICAST_AUDIO_SOURCE", tone(kMicrophoneHz) + " ! " + testsupport::soundfault::kElement);
        goLive(audioMode);
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(waitUntil([&] { return form->hostAudioStreamerId() != 0; }, testsupport::kSafetyBoundMs))
            << notices.join('|').toStdString();
        listen(form->hostAudioStreamerId());
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(hears(true, false)) << "before it fails";

        if (row.failure == Failure::Microphone) {
            testsupport::soundfault::inject(Fault::Error);
            ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty() && microphoneButton()->isChecked(); },
                testsupport::kSafetyBoundMs));
            EXPECT_EQ(notices, QStringList { QString::fromUtf8("麦克风无法打开") });
            EXPECT_TRUE(form->isStreaming());
            notices.clear();
            player.reset();
            microphoneButton()->click();
        } else {
            const std::string offer = lastPushOffer();
            ASSERT_FALSE(offer.empty());
            {
                testsupport::UdpCut cut(testsupport::candidatePorts(offer));
                ASSERT_TRUE(cut.ok()) << cut.error();
                ASSERT_TRUE(waitUntil([&] { return !notices.isEmpty(); }, kToldWithinMs));
            }
            EXPECT_EQ(notices, QStringList { QString::fromUtf8("主持端音频推送失败。\n错误: 连接已中断") });
            EXPECT_EQ(form->hostAudioStreamerId(), 0);
            EXPECT_TRUE(form->isStreaming());
            notices.clear();
            player.reset();
            microphoneButton()->click();
            microphoneButton()->click();
        }
        ASSERT_TRUE(waitUntil([&] { return form->hostAudioStreamerId() != 0; }, testsupport::kSafetyBoundMs))
            << notices.join('|').toStdString();
        expectButtons(true, audioMode == 2);
        listen(form->hostAudioStreamerId());
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(hears(true, false)) << "switched on again";
        EXPECT_TRUE(notices.isEmpty()) << notices.join('|').toStdString();

        player.reset();
        closeAndWait();
        if (HasFatalFailure())
            return;
    }
    microphoneTone.emplace("TAVICAST_AUDIO_SOURCE", tone(kMicrophoneHz));
}

TEST_F(MeetingHostTest, LimitEndsTheMeetingOnTheFirstTickPastIt)
{
    EventLog log({ UserEventType::CloseMeeting });
    startLive();
    if (HasFatalFailure())
        return;
    nowMs += 86400 * 1000LL;
    ASSERT_TRUE(waitUntil([&] { return form->liveTimeText() == "24:00:00"; }));
    sidepanel::settle();
    EXPECT_TRUE(log.events.empty());
    nowMs += 1000;
    ASSERT_TRUE(waitUntil([&] { return !log.events.empty(); }));
    EXPECT_EQ(notices, QStringList { QString::fromUtf8("本场直播时间已到达开启上限") });
    EXPECT_TRUE(isNormalCancel());
}

TEST_F(MeetingHostTest, FailuresToGoLiveSayWhyAndClose)
{
    struct Row {
        const char* what;
        std::function<void(devservice::Service&)> arrange;
        QString notice;
    };
    const std::vector<Row> rows = {
        { "the chat room is not made",
            [](devservice::Service& s) { s.script("/chat/room/create", devservice::ScriptedReply::failure(500, "down")); },
            QString::fromUtf8("加入聊天室失败") },
        { "the stream is refused",
            [](devservice::Service& s) {
                s.script("/room/addMeettingStreamer", devservice::ScriptedReply::failure(4203, "nope"));
            },
            QString::fromUtf8("开启直播失败。\n错误:[add streamer] 4203 nope") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        notices.clear();
        EventLog log({ UserEventType::CloseMeeting });
        row.arrange(*service);
        start();
        ASSERT_TRUE(waitUntil([&] { return !log.events.empty(); }, testsupport::kSafetyBoundMs));
        EXPECT_EQ(notices, QStringList { row.notice });
        EXPECT_TRUE(form->isClosing());
        EXPECT_FALSE(studio()->isStreaming());
        EXPECT_TRUE(waitUntil([&] { return service->chatRooms().empty(); }));
    }
}

TEST_F(MeetingHostTest, UnexpectedPushStopEndsTheMeeting)
{
    startLive();
    if (HasFatalFailure())
        return;
    studio()->StopStreaming();
    ASSERT_TRUE(waitUntil([&] { return form->isClosing(); }));
    EXPECT_EQ(notices, QStringList { QString::fromUtf8("直播出现异常，请稍后重试") });
    EXPECT_TRUE(waitUntil([&] { return rooms->meetings().empty(); }));
    EXPECT_TRUE(waitUntil([&] { return service->chatRooms().empty(); }));
}

// Every log line of the program, for what it must not show. Lines come from every thread (the request
// thread logs too): the list is taken under the lock.
std::mutex capturedLogMutex;
QStringList* capturedLog = nullptr;

// Whether the service holds the member silenced (1) or not (0); -1 when no room has it.
int shutupOf(const devservice::Service& service, long long memberId)
{
    for (const auto& room : service.chatRooms())
        for (const auto& member : room.members)
            if (member.memberId == memberId)
                return member.shutup;
    return -1;
}
void captureLog(QtMsgType, const QMessageLogContext&, const QString& text)
{
    std::lock_guard<std::mutex> lock(capturedLogMutex);
    if (capturedLog)
        capturedLog->append(text);
}

TEST_F(MeetingHostTest, ChatRoomMembersSilenceAndSecretsKeptOutOfTheLog)
{
    QStringList lines;
    {
        std::lock_guard<std::mutex> lock(capturedLogMutex);
        capturedLog = &lines;
    }
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    startLive();
    qInstallMessageHandler(previous);
    {
        // A line still being taken on another thread is in the list before it is read.
        std::lock_guard<std::mutex> lock(capturedLogMutex);
        capturedLog = nullptr;
    }
    if (HasFatalFailure())
        return;
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(QLatin1String(kHostToken))) << line.toStdString();
        EXPECT_FALSE(line.contains(form->roomPassword())) << line.toStdString();
    }

    const auto shutup = [&](long long memberId) { return shutupOf(*service, memberId); };
    guest = std::make_unique<chattest::Member>();
    enter(*guest, "alice");
    ASSERT_TRUE(waitUntil([&] { return form->members().size() == 2; }));
    MeetingMemberForm* panel = form->form()->widget_right;
    // The member list follows the room's reports once per turn of the event loop.
    ASSERT_TRUE(waitUntil([&] { return panel->memberRecords().size() == 2; }));

    // Silence for all: the guest at once, never the host; a newcomer as soon as it comes in.
    emit panel->SignalForbiddenAll(true);
    EXPECT_TRUE(waitUntil([&] { return shutup(guest->joined.memberId) == 1; }));
    EXPECT_EQ(shutup(form->selfMemberId()), 0);
    chattest::Member late;
    enter(late, "bob");
    ASSERT_TRUE(waitUntil([&] { return form->members().size() == 3; }));
    EXPECT_TRUE(waitUntil([&] { return shutup(late.joined.memberId) == 1; }));
    EXPECT_EQ(shutup(form->selfMemberId()), 0);
    emit panel->SignalForbiddenAll(false);
    EXPECT_TRUE(waitUntil([&] { return shutup(guest->joined.memberId) == 0 && shutup(late.joined.memberId) == 0; }));

    // The host's own row keeps its name; the lowest member id is the host.
    for (const MemberRecord& record : panel->memberRecords()) {
        EXPECT_FALSE(record.displayName.endsWith(QString::fromUtf8(" (我)")));
        EXPECT_EQ(record.host, record.userId == form->selfMemberId());
    }
    close();
}

// A service slow to answer silencings holds none of the host's turns: silence for all, then a newcomer's
// silence, go out beside the window's thread, in order, while the room's events go on arriving.
TEST_F(MeetingHostTest, SilencesGoOutBesideTheWindowsThread)
{
    const auto answer = std::make_shared<std::atomic<bool>>(false);
    struct Generous {
        ~Generous() { cr::setTimeouts({}); }
    } restore;
    // A held answer is not a call out of time: only the order of what happens is checked.
    cr::setTimeouts({ testsupport::kSafetyBoundMs, cr::Timeouts().handshakeMs, testsupport::kSafetyBoundMs });
    startLive();
    if (HasFatalFailure())
        return;
    const auto shutup = [&](long long memberId) { return shutupOf(*service, memberId); };
    guest = std::make_unique<chattest::Member>();
    enter(*guest, "alice");
    ASSERT_TRUE(waitUntil([&] { return form->members().size() == 2; }));
    // The service silences at once and holds its answer until the checks are done.
    devservice::Route held = devservice::defaultRoutes().at("/chat/room/forbid");
    held.handler = [silence = held.handler, answer](const devservice::RecordedRequest& request) {
        devservice::ScriptedReply reply = silence(request);
        reply.heldUntil = answer;
        return reply;
    };
    service->addRoute("/chat/room/forbid", held);
    struct Release {
        std::shared_ptr<std::atomic<bool>> answer;
        ~Release() { *answer = true; }
    } release { answer };

    emit form->form()->widget_right->SignalForbiddenAll(true);
    ASSERT_TRUE(waitUntil([&] { return shutup(guest->joined.memberId) == 1; }));
    EXPECT_FALSE(cr::waitForRoomEndings(0)) << "the silence waits for its answer beside the window's thread";
    chattest::Member late;
    enter(late, "bob");
    ASSERT_TRUE(waitUntil([&] { return form->members().size() == 3; }));
    EXPECT_EQ(shutup(late.joined.memberId), 0) << "queued behind the held call";

    *answer = true;
    EXPECT_TRUE(waitUntil([&] { return shutup(late.joined.memberId) == 1; }));
    EXPECT_EQ(shutup(form->selfMemberId()), 0);
    close();
}

// The member list as the room reports it: the lowest member id is the host's; a viewer's own row says so.
TEST(MeetingMainFormMembers, HostIsTheLowestIdAndTheOwnRowIsMarked)
{
    QTemporaryDir config;
    ScopedEnv home("XDG_CONFIG_HOME", config.path().toStdString());
    MeetingMainForm form;
    cr::UICallback& room = form;
    const auto peer = [](long long id, const char* chatId, const char* name) {
        return QStringLiteral(R"({"user_id":%1,"id":"%2","handle":"%3","shutup":0,"user_data":"{\"deviceType\":\"PC\",\"nickname\":\"%3\"}"})")
            .arg(id)
            .arg(chatId, QString::fromUtf8(name));
    };
    // Not hosting, and no member id of its own yet: the row of member 0 is this client's.
    room.onPeers(QStringLiteral("[%1,%2,%3,%4]")
                     .arg(peer(5, "c5", "e"), peer(3, "c3", "c"), peer(9, "c9", "i"), peer(0, "c0", "me"))
                     .toStdString());
    const auto records = form.form()->widget_right->memberRecords();
    ASSERT_EQ(records.size(), 4);
    for (const MemberRecord& record : records) {
        EXPECT_EQ(record.host, record.userId == 0) << record.userId;
        EXPECT_EQ(record.displayName.endsWith(QString::fromUtf8(" (我)")), record.userId == 0);
    }
    EXPECT_EQ(CD->data->get_data(kRoomHostUserId, bg::Value(-1)).toInt64(), 0);

    room.onPeerLeft("c0", "{}");
    ASSERT_TRUE(waitUntil([&] { return form.form()->widget_right->memberRecords().size() == 3; }));
    const auto left = form.form()->widget_right->memberRecords();
    ASSERT_EQ(left.size(), 3);
    for (const MemberRecord& record : left)
        EXPECT_EQ(record.host, record.userId == 3) << record.userId;
    EXPECT_EQ(CD->data->get_data(kRoomHostUserId, bg::Value(-1)).toInt64(), 3);

    // A peer that does not parse changes nothing.
    room.onPeerJoined("c7", "x", "PC", "not json");
    room.onPeers("{not an array");
    EXPECT_EQ(form.members().size(), 3);
}

} // namespace
