// The connection wrapper over the GStreamer engine, against the local service's forwarder on loopback:
// deleting a connected wrapper hands its connection to the engine and runs none of this thread's events.
#include "media/peerconnectionwrapper.h"

#include "support/safety_bound.h"
#include "support/scoped_env.h"

#include <devservice/forwarder/mediaforwarder.h>
#include <zovwebrtc/zovwebrtc.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace {

// Waits for what a working engine brings within seconds (a first offer loads GStreamer's plug-ins), far past
// its own bounds however busy the machine.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = testsupport::kSafetyBoundMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.hasExpired(timeoutMs))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// One wrapper with what it reported, received on this thread.
struct Endpoint {
    explicit Endpoint(zovwebrtc::peer_connection_factory* factory)
        : wrapper(new PeerConnectionWrapper(QString(), QString(), factory))
    {
        QObject::connect(wrapper, &PeerConnectionWrapper::IceGatheringCompleted, &context,
            [this](QString, QString sdp) { offer = sdp.toStdString(); });
        QObject::connect(wrapper, &PeerConnectionWrapper::StreamReady, &context, [this] { ready = true; });
    }
    QObject context;
    PeerConnectionWrapper* wrapper;
    std::string offer;
    bool ready = false;
};

class PeerConnectionWrapperEngineTest : public ::testing::Test {
protected:
    void SetUp() override { m_factory = zovwebrtc::create_peer_connection_factory(nullptr); }
    void TearDown() override { zovwebrtc::destroy_peer_connection_factory(&m_factory); }

    // Offers, hands the offer to the forwarder and applies its answer; true once the media flows.
    bool connect(Endpoint& endpoint, const std::function<devservice::ForwarderAnswer(const std::string&)>& ask)
    {
        if (!waitUntil([&] { return !endpoint.offer.empty(); }))
            return false;
        const devservice::ForwarderAnswer answer = ask(endpoint.offer);
        EXPECT_TRUE(answer.ok) << answer.error;
        if (!answer.ok)
            return false;
        lastId = answer.id;
        endpoint.wrapper->SetRemoteSdp(QString::fromStdString(answer.sdp));
        return waitUntil([&] { return endpoint.ready; });
    }

    ScopedEnv m_microphone { "TAVICAST_AUDIO_SOURCE", std::string("audiotestsrc is-live=true wave=sine") };
    zovwebrtc::peer_connection_factory* m_factory = nullptr;
    devservice::MediaForwarder m_forwarder;
    long long lastId = 0;
};

TEST_F(PeerConnectionWrapperEngineTest, DeletingAConnectedWrapperRunsNoEventOfThisThread)
{
    Endpoint publisher(m_factory);
    publisher.wrapper->AddAudio(false);
    publisher.wrapper->CreateOffer(false, false);
    ASSERT_TRUE(connect(publisher, [&](const std::string& offer) { return m_forwarder.publish(offer); }));
    const long long stream = lastId;

    Endpoint player(m_factory);
    player.wrapper->CreateOffer(false, true);
    ASSERT_TRUE(connect(player, [&](const std::string& offer) { return m_forwarder.play(stream, offer); }));
    ASSERT_TRUE(waitUntil([&] { return m_forwarder.playerCount(stream) == 1; }));

    for (Endpoint* endpoint : { &player, &publisher }) {
        bool timerRan = false;
        bool eventRan = false;
        QTimer::singleShot(0, [&] { timerRan = true; });
        QMetaObject::invokeMethod(&endpoint->context, [&] { eventRan = true; }, Qt::QueuedConnection);
        delete endpoint->wrapper;
        endpoint->wrapper = nullptr;
        EXPECT_FALSE(timerRan) << "a timer ran inside the destructor";
        EXPECT_FALSE(eventRan) << "a posted event ran inside the destructor";
        QCoreApplication::processEvents();
        EXPECT_TRUE(timerRan && eventRan);
    }
    // The engine finishes closing on its own threads and lets go of both.
    EXPECT_TRUE(waitUntil([] { return PeerConnectionWrapper::closingConnections() == 0; }));
    EXPECT_TRUE(waitUntil([&] { return !m_forwarder.holds(stream); }));
}

// Counts the pictures a wrapper copies, by the source id they come under.
class OwnPictures : public RemoteVideoObserver {
public:
    void onRemoteFrame(const char* sourceId, const I420FramePtr& frame) override
    {
        std::lock_guard lock(mutex);
        if (frame && frame->width > 0)
            ++counts[sourceId];
    }
    int count(const QString& sourceId)
    {
        std::lock_guard lock(mutex);
        const auto found = counts.find(sourceId.toStdString());
        return found == counts.end() ? 0 : found->second;
    }
    int total()
    {
        std::lock_guard lock(mutex);
        int sum = 0;
        for (const auto& entry : counts)
            sum += entry.second;
        return sum;
    }
    std::mutex mutex;
    std::map<std::string, int> counts;
};

// A wrapper that sends the camera is ready once it is connected, not at its first picture, and then gets the
// pictures it sends under its own source id (what its owner's own tile shows).
TEST_F(PeerConnectionWrapperEngineTest, SendingWrapperIsReadyWhenConnectedAndGetsItsOwnPictures)
{
    ScopedEnv camera { "TAVICAST_SYNTHETIC_CAMERA", std::string("Pattern") };
    Endpoint publisher(m_factory);
    OwnPictures pictures;
    publisher.wrapper->observer = &pictures;
    QString readyId;
    QObject::connect(publisher.wrapper, &PeerConnectionWrapper::StreamReady, &publisher.context,
        [&](QString sourceId, bool, bool) { readyId = sourceId; });
    publisher.wrapper->AddAudio(false);
    publisher.wrapper->AddCamera();
    publisher.wrapper->CreateOffer(false, false);
    ASSERT_TRUE(waitUntil([&] { return !publisher.offer.empty(); }));
    EXPECT_NE(publisher.offer.find("VP8/90000"), std::string::npos);
    // Offered, not answered: not ready, and no picture yet.
    waitUntil([] { return false; }, 500);
    EXPECT_FALSE(publisher.ready);
    EXPECT_EQ(pictures.total(), 0);

    ASSERT_TRUE(connect(publisher, [&](const std::string& offer) { return m_forwarder.publish(offer); }));
    // The signal reaches each of its slots in an event of its own: the one above may run before this one.
    EXPECT_TRUE(waitUntil([&] { return !readyId.isEmpty(); }));
    EXPECT_EQ(readyId, publisher.wrapper->sourceId());
    EXPECT_TRUE(waitUntil([&] { return pictures.count(publisher.wrapper->sourceId()) >= 5; }))
        << pictures.total() << " pictures in all";
    EXPECT_EQ(pictures.count(publisher.wrapper->sourceId()), pictures.total());
    EXPECT_EQ(publisher.wrapper->frameWidth(), 640);
    publisher.wrapper->observer = nullptr;
    delete publisher.wrapper;
    publisher.wrapper = nullptr;
    EXPECT_TRUE(waitUntil([] { return PeerConnectionWrapper::closingConnections() == 0; }));
}

} // namespace
