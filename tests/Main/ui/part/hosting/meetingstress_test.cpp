// A live meeting driven at awkward moments: the host pushes through the service's forwarder, two members'
// streams are pulled back (real engine, loopback namespace) and a viewer watches. Inside each event loop the
// form can run (a notice after a failed answer or from a chat frame, a menu, a mirror window's own menu, the
// camera dialog the floating ball asks for through its socket, the file dialog of "添加图片") and around a
// connection's deletion, the meeting is closed, an invitation is answered, a stream is announced again and a
// member leaves, in either order. Under AddressSanitizer, with freed memory filled, nothing may be read after
// it was freed, closing runs once and nothing chosen for the closed meeting reaches the scene.
#include "live_meeting.h"

#include "global/filepicker.h"
#include "global/meetingclock.h"
#include "global/meetingprompt.h"
#include "global/menurunner.h"
#include "ui/part/meetingmainctrlform.h"

#include <QAction>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QImage>
#include <QMenu>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <zovwebrtc/gstengine.h>

#include <atomic>
#include <chrono>
#include <mutex>

using sidepanel::waitUntil;

namespace {

constexpr qint64 kFirst = 7; // co-broadcasting, pulled
constexpr qint64 kSecond = 8; // co-broadcasting, pulled
constexpr qint64 kViewer = 9; // watching; invited during the meeting

// How often the form finished closing: its last log line.
std::atomic<int> g_closings { 0 };
QtMessageHandler g_previous = nullptr;
void countClosings(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (text.startsWith(QStringLiteral("[结束=====")))
        ++g_closings;
    if (g_previous)
        g_previous(type, context, text);
}

enum class Loop { Notice, ChatNotice, Menu, Deletion, MirrorMenu, BallCamera, FileDialog };
enum class Order { CloseFirst, CloseLast };

class MeetingStressTest : public hosting::LiveMeetingTest,
                          public ::testing::WithParamInterface<std::tuple<Loop, Order>> {
protected:
    void SetUp() override
    {
        hosting::LiveMeetingTest::SetUp();
        if (HasFatalFailure())
            return;
        g_closings = 0;
        g_previous = qInstallMessageHandler(countClosings);
    }

    // The engine's own bounds on a pull (to connect, and to go without its far end's proofs once connected),
    // which nothing here tests, out of a loaded machine's way; read as each connection is made.
    static void SetUpTestSuite()
    {
        zovwebrtc::setConnectTimeout(std::chrono::milliseconds(kLiveSafetyMs));
        zovwebrtc::setProofTimeout(std::chrono::milliseconds(kLiveSafetyMs));
    }
    static void TearDownTestSuite()
    {
        zovwebrtc::setConnectTimeout(std::chrono::seconds(30));
        zovwebrtc::setProofTimeout(std::chrono::seconds(30));
    }

    void TearDown() override
    {
        qInstallMessageHandler(g_previous);
        g_previous = nullptr;
        setMenuRunner({});
        setMeetingPromptHook({});
        setFilePicker({});
        hosting::LiveMeetingTest::TearDown();
    }

    // The host live, a viewer watching its picture, two members co-broadcasting and their streams pulled
    // back, the viewer invited.
    void goLive()
    {
        hosting::LiveMeetingTest::goLive(QString::fromUtf8("压力"));
        if (HasFatalFailure())
            return;
        watchHost();
        if (HasFatalFailure())
            return;
        membersEnter();
        for (qint64 id : { kFirst, kSecond })
            startCoBroadcast(id);
        ASSERT_TRUE(waitUntil([&] { return pulling(kFirst) && pulling(kSecond); }, kLiveSafetyMs))
            << notices.join('|').toStdString();
        EventDeliverer::instance()->deliver(new ViewerMemberInviteEvent(kViewer, 2, true));
        sidepanel::settle();
        notices.clear();
    }

    // The four things that may happen at any time, queued in the given order as they would arrive.
    void queueEverything(Order order)
    {
        auto* context = form.get();
        const auto close = [] { EventDeliverer::instance()->deliver(new CloseMeetingEvent); };
        const auto others = [this, context] {
            QMetaObject::invokeMethod(
                context, [this] { command("p-9", chatcommand::receiveInvitation(kViewer, true)); },
                Qt::QueuedConnection);
            QMetaObject::invokeMethod(
                context, [this] { command("p-8", chatcommand::streamUrl(kSecond, stream, true, true)); },
                Qt::QueuedConnection);
            QMetaObject::invokeMethod(context, [this] { room().onPeerLeft("p-7", "{}"); }, Qt::QueuedConnection);
        };
        if (order == Order::CloseFirst) {
            close();
            others();
        } else {
            others();
            QMetaObject::invokeMethod(context, close, Qt::QueuedConnection);
        }
    }

    // A modal box or menu: everything queued is handled inside its own loop. With `until`, the loop stays
    // open, as a menu stays open before the user picks, until that holds (or a deadline passes).
    void nestedLoop(Order order, const std::function<bool()>& until = {})
    {
        ++nestedLoops;
        queueEverything(order);
        QEventLoop loop;
        if (until) {
            QElapsedTimer open;
            open.start();
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (until() || open.hasExpired(kLiveSafetyMs))
                    loop.quit();
            });
            poll.start(5);
            loop.exec();
            return;
        }
        QMetaObject::invokeMethod(&loop, [&] { QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection); },
            Qt::QueuedConnection);
        loop.exec();
    }

    int nestedLoops = 0;
};

TEST_P(MeetingStressTest, EverythingArrivingInsideANestedLoopIsHandledOnceAndSafely)
{
    const auto [where, order] = GetParam();
    goLive();
    if (HasFatalFailure())
        return;

    switch (where) {
    case Loop::Notice:
        // Member 7 announces again and its new pull's answer fails: the failure notice is modal.
        setMeetingNoticeSink([this, order = order](const QString&, const QString& text, int) {
            notices << text;
            if (text.startsWith(QString::fromUtf8("连麦失败")))
                nestedLoop(order);
        });
        service->script("/test/getRtcSdp", devservice::ScriptedReply::failure(3, "stream gone"));
        command("p-7", chatcommand::streamUrl(kFirst, stream, true, true));
        ASSERT_TRUE(waitUntil([&] { return nestedLoops == 1; }, kLiveSafetyMs))
            << notices.join('|').toStdString();
        break;
    case Loop::ChatNotice:
        // Member 7 ends its co-broadcast by itself: the host's notice comes from inside the chat frame.
        setMeetingNoticeSink([this, order = order](const QString&, const QString& text, int) {
            notices << text;
            if (text.endsWith(QString::fromUtf8("断开了连麦")))
                nestedLoop(order);
        });
        command("p-7", chatcommand::streamUrlEnded(kFirst));
        ASSERT_EQ(nestedLoops, 1) << notices.join('|').toStdString();
        break;
    case Loop::Menu:
        setMenuRunner([this, order = order](QMenu& menu, QPoint) -> QAction* {
            nestedLoop(order);
            return menu.actions().value(0);
        });
        form->OnMemberContextMenuRequested(kSecond);
        ASSERT_EQ(nestedLoops, 1);
        break;
    case Loop::MirrorMenu: {
        // Member 8's picture mirrored to the desktop; the mirror's own menu is open when the meeting closes,
        // which deletes the mirror inside that menu's loop.
        setMenuRunner([](QMenu& menu, QPoint) { return menu.actions().value(1); });
        form->OnMemberContextMenuRequested(kSecond);
        ASSERT_TRUE(recordOf(kSecond) && recordOf(kSecond)->mirror);
        const QPointer<QWidget> mirror = recordOf(kSecond)->mirror;
        setMenuRunner([this, order = order, &mirror](QMenu& menu, QPoint) -> QAction* {
            QAction* pin = menu.actions().value(0);
            nestedLoop(order, [&] { return mirror.isNull(); });
            return pin; // chosen as the window went
        });
        emit mirror->customContextMenuRequested(QPoint(10, 10));
        setMenuRunner({});
        ASSERT_EQ(nestedLoops, 1);
        sidepanel::settle();
        EXPECT_TRUE(mirror.isNull());
        break;
    }
    case Loop::BallCamera: {
        // The floating ball asks for the camera through its socket; the camera dialog is open when the
        // meeting closes, which deletes the ball's server and connection.
        ASSERT_NE(form->ballServer(), nullptr);
        // Set once the server's handling of the ball's text has returned.
        bool handlerReturned = false;
        QObject::connect(form->ballServer(), &LocalServer::message, [&] { handlerReturned = true; });
        bool openedInsideHandler = false;
        setMeetingPromptHook([&, this, order = order](const MeetingPrompt& prompt) {
            if (prompt.text == QLatin1String("camera")) {
                openedInsideHandler = !handlerReturned;
                nestedLoop(order);
            }
            return 1;
        });
        QTcpSocket ball;
        ball.connectToHost(QHostAddress::LocalHost, form->ballServer()->serverPort());
        ASSERT_TRUE(ball.waitForConnected(kLiveSafetyMs));
        const QByteArray text = R"({"type":"camera"})";
        QByteArray frame(4, '\0');
        qToLittleEndian<quint32>(quint32(text.size()), frame.data());
        ball.write(frame + text);
        ball.flush();
        const bool opened = waitUntil([&] { return nestedLoops == 1; }, kLiveSafetyMs);
        setMeetingPromptHook({});
        ASSERT_TRUE(opened);
        EXPECT_FALSE(openedInsideHandler) << "a modal loop ran inside the ball socket's read handler";
        EXPECT_TRUE(
            waitUntil([&] { return ball.state() == QAbstractSocket::UnconnectedState; }, kLiveSafetyMs));
        EXPECT_FALSE(form->form()->widget_ctrl->isCameraOn());
        break;
    }
    case Loop::FileDialog: {
        // A picture is chosen in "添加图片" while the meeting closes: it belongs to no meeting any more.
        const QString picture = config.filePath("slide.png");
        QImage image(32, 18, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(picture));
        setFilePicker(
            [this, order = order, picture](QWidget*, const QString&, const QString&, const QString&) {
                nestedLoop(order);
                return picture;
            });
        form->form()->widget_ctrl->on_pushButton_add_image_clicked(false);
        ASSERT_EQ(nestedLoops, 1);
        EXPECT_EQ(form->imageSourceCount(), 0);
        break;
    }
    case Loop::Deletion: {
        // Everything is queued, then a new announcement deletes member 8's pull: nothing queued runs inside.
        queueEverything(order);
        bool ranInside = false;
        QMetaObject::invokeMethod(form.get(), [&] { ranInside = true; }, Qt::QueuedConnection);
        const PeerConnectionWrapper* before = recordOf(kSecond)->connection.data();
        command("p-8", chatcommand::streamUrl(kSecond, stream, true, true));
        EXPECT_FALSE(ranInside) << "deleting a connection ran the event loop";
        if (order == Order::CloseLast) {
            ASSERT_NE(recordOf(kSecond), nullptr);
            EXPECT_NE(recordOf(kSecond)->connection.data(), before);
        }
        sidepanel::settle();
        EXPECT_TRUE(ranInside);
        break;
    }
    }
    sidepanel::settle();

    EXPECT_TRUE(form->isClosing());
    EXPECT_EQ(g_closings.load(), 1);
    EXPECT_TRUE(form->coBroadcasts().isEmpty());
    EXPECT_TRUE(form->coBroadcastMembers().empty());
    EXPECT_TRUE(form->form()->widget_center->sources().empty());
    EXPECT_FALSE(form->hostAudioPush());
    // Every pull is handed back to the engine and let go of; the viewer's only when it goes.
    delete viewer;
    viewer = nullptr;
    EXPECT_TRUE(waitUntil([] { return PeerConnectionWrapper::closingConnections() == 0; }, kLiveSafetyMs));
    EXPECT_TRUE(waitUntil([&] { return requestsTo("/room/deleteMeetting") == 1; }, kLiveSafetyMs));

    // A second close changes nothing.
    EventDeliverer::instance()->deliver(new CloseMeetingEvent);
    sidepanel::settle();
    EXPECT_EQ(g_closings.load(), 1);
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<Loop, Order>>& info)
{
    static const char* const loops[]
        = { "Notice", "ChatNotice", "Menu", "Deletion", "MirrorMenu", "BallCamera", "FileDialog" };
    static const char* const orders[] = { "CloseFirst", "CloseLast" };
    return std::string(loops[int(std::get<0>(info.param))]) + orders[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Loops, MeetingStressTest,
    ::testing::Combine(::testing::Values(Loop::Notice, Loop::ChatNotice, Loop::Menu, Loop::Deletion,
                           Loop::MirrorMenu, Loop::BallCamera, Loop::FileDialog),
        ::testing::Values(Order::CloseFirst, Order::CloseLast)),
    caseName);

} // namespace
