#pragma once

// A host's live meeting on the real engine, as the meeting tests drive it: the studio pushes through the
// service's forwarder (inside the loopback-only network namespace), members' commands reach the form as its
// room hands them over, and the streams members announce are pulled back from the forwarder.
#include "ui/part/meetingmainform.h"

#include "ui_meetingmainform.h"

#include "hosting_support.h"
#include "support/flat_desktop.h"
#include "support/scoped_env.h"

#include "global/customevents.h"
#include "global/datakeys.h"
#include "global/roomkeys.h"
#include "global/settings.h"
#include "global/valueqt.h"
#include "media/peerconnectionwrapper.h"
#include "ui/part/chatcommands.h"

#include <chatroom/chatroom.h>
#include <devservice/forwarder/mediaforwarder.h>
#include <studio/screengrabber.h>
#include <studio/zovmwidget.h>

#include <QTemporaryDir>

#include <memory>
#include <string>

namespace hosting {

class LiveMeetingTest : public ServiceTest {
protected:
    static constexpr char kMeetingKey[] = "88880002";
    // How long the host's connections may take before a wait gives up: far above the second or two they take,
    // so that a busy machine (or GStreamer loaded by the process's first connection) fails nothing.
    static constexpr int kLiveSafetyMs = 90000;

    void SetUp() override
    {
        ServiceTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(config.isValid());
        studio::setScreenGrabber(support::flatGreyDesktop);
        sidepanel::setData(kRoomUserToken, bg::Value("tok-live"));
        sidepanel::setData(kRoomServiceHost, bg::ValueQt(QString::fromStdString(base)));
        sidepanel::setData(kRoomMeetingKeyMain, bg::Value(kMeetingKey));
        sidepanel::setData(kRoomChatHostMain, bg::Value(base));
        sidepanel::setData(kRoomChatWssMain, bg::Value(wss));
        sidepanel::setData(kRoomIsHost, bg::Value(true));
        sidepanel::setData(kRoomPusherNum, bg::Value(4LL));
        sidepanel::setData(kDataChatMicroNum, bg::Value(0LL));
        cfgSetStdString(CD->config, kCfgVideoSize, "320,180");
        devservice::RecordedRequest made;
        made.members["meetting_key"] = kMeetingKey;
        made.members["password"] = "580917";
        made.members["token"] = "tok-live";
        ASSERT_EQ(rooms->create(made).errcode, 0);
        form = std::make_unique<MeetingMainForm>();
        form->resize(1000, 600);
        // The push's own bound, which nothing here tests, out of a loaded machine's way.
        form->form()->widget_center->setConnectTimeoutMs(kLiveSafetyMs);
    }

    void TearDown() override
    {
        delete viewer;
        viewer = nullptr;
        form.reset();
        studio::setScreenGrabber({});
        ServiceTest::TearDown();
    }

    cr::UICallback& room() { return *form; }

    // A member's command as the form's room hands it over.
    void command(const char* chatId, const Json::Value& value)
    {
        room().onRecievedCommand(chatId, "h", cr::quoted(chatcommand::text(value)), 0);
    }

    const CoBroadcastRecord* recordOf(qint64 id)
    {
        for (const CoBroadcastRecord& record : form->coBroadcasts()) {
            if (record.userId == id)
                return &record;
        }
        return nullptr;
    }

    bool pulling(qint64 id)
    {
        const CoBroadcastRecord* record = recordOf(id);
        return record && record->connection && record->connection->frameWidth() > 0;
    }

    // The host live: its push runs, its meeting is started and the forwarder holds its stream.
    void goLive(const QString& title)
    {
        V3ReadyToCreateMeetingEvent ready(title, "580917", QRect(), 2, 7200, 50);
        QCoreApplication::sendEvent(form.get(), &ready);
        ASSERT_TRUE(sidepanel::waitUntil([&] { return form->isStreaming(); }, kLiveSafetyMs))
            << notices.join('|').toStdString();
        ASSERT_TRUE(sidepanel::waitUntil(
            [&] { return !rooms->meetings().empty() && rooms->meetings()[0].started(); }, kLiveSafetyMs));
        stream = form->form()->widget_center->GetWebrtcRoomID();
        ASSERT_TRUE(sidepanel::waitUntil([&] { return service->forwarder()->holds(stream); }, kLiveSafetyMs));
    }

    // A viewer's pull of the host's picture, straight from the forwarder, playing once this returns.
    void watchHost()
    {
        zovwebrtc::peer_connection_factory* factory = zovwebrtc::create_peer_connection_factory(nullptr);
        viewer = new PeerConnectionWrapper(QString(), QString(), factory);
        std::string offer;
        bool viewerReady = false;
        QObject::connect(viewer, &PeerConnectionWrapper::IceGatheringCompleted, form.get(),
            [&](QString, QString sdp) { offer = sdp.toStdString(); });
        QObject::connect(
            viewer, &PeerConnectionWrapper::StreamReady, form.get(), [&] { viewerReady = true; });
        viewer->CreateOffer(true, true);
        ASSERT_TRUE(sidepanel::waitUntil([&] { return !offer.empty(); }, kLiveSafetyMs));
        const devservice::ForwarderAnswer answer = service->forwarder()->play(stream, offer);
        ASSERT_TRUE(answer.ok) << answer.error;
        viewer->SetRemoteSdp(QString::fromStdString(answer.sdp));
        ASSERT_TRUE(sidepanel::waitUntil([&] { return viewerReady; }, kLiveSafetyMs));
        viewer->disconnect(form.get());
        zovwebrtc::destroy_peer_connection_factory(&factory); // connections outlive their factory
    }

    // Members 7 (小红), 8 (小刚) and 9 (小明) in the host's room.
    void membersEnter()
    {
        const QString peers = QStringLiteral(R"([{"id":"p-7","user_id":7,"handle":"小红"},
            {"id":"p-8","user_id":8,"handle":"小刚"},{"id":"p-9","user_id":9,"handle":"小明"}])");
        room().onPeers(peers.toStdString());
    }

    // Member `id` invited for video, accepting, and announcing the host's own stream, which the host then
    // pulls back.
    void startCoBroadcast(qint64 id)
    {
        EventDeliverer::instance()->deliver(new ViewerMemberInviteEvent(id, 1, true));
        sidepanel::settle();
        const std::string chatId = "p-" + std::to_string(id);
        command(chatId.c_str(), chatcommand::receiveInvitation(id, true));
        command(chatId.c_str(), chatcommand::streamUrl(id, stream, true, true));
    }

    QTemporaryDir config;
    ScopedEnv home { "XDG_CONFIG_HOME", config.path().toStdString() };
    ScopedEnv desktopSound { "TAVICAST_DESKTOP_AUDIO_SOURCE",
        std::string("audiotestsrc is-live=true wave=silence") };
    ScopedEnv microphone { "TAVICAST_AUDIO_SOURCE", std::string("audiotestsrc is-live=true wave=silence") };
    std::unique_ptr<MeetingMainForm> form;
    PeerConnectionWrapper* viewer = nullptr;
    long long stream = 0;
};

} // namespace hosting
