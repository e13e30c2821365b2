// The studio's push against the local service on 127.0.0.1 (HTTPS, its forwarder in-process) with the
// desktop on Xvfb: the screen's test pattern and a camera source reach a player through the forwarder;
// every way a push can fail to start ends in SignalStreamingStoped alone.
#include <studio/thirdsource.h>
#include <studio/zovmwidget.h>

#include <zovwebrtc/zovwebrtc.h>

#include <framekit/framekit.h>

#include <devservice/forwarder/mediaforwarder.h>
#include <devservice/service.h>

#include "support/free_port.h"
#include "support/safety_bound.h"
#include "support/scoped_env.h"
#include "support/testpattern_reader.h"
#include "support/testpattern_window.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

namespace {

using namespace zovwebrtc;
using testsupport::kSafetyBoundMs;

// The path of the studio's SDP request: sdpRequests picks requests by it, and each scripted reply
// is attached to it.
constexpr char kPath[] = "/test/getRtcSdp";

// Polls done() until it holds or ms passes, running Qt events every 10 ms so the studio's queued
// signals arrive; returns false only on timeout.
template <typename Predicate> bool waitUntil(Predicate done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    return true;
}

// A player through the engine's connection records: what it decoded, read as the test pattern, and the
// luma of the picture's bottom-right corner.
class Player {
public:
    // The callbacks are captureless lambdas, so each recovers its Player through the user pointer;
    // they may run on the engine's threads, which is why states, numbers, size and corner sit
    // behind mutex and the flags are atomic.
    explicit Player(peer_connection_factory* factory)
    {
        callbacks.user = this;
        // Set once gathering completes; play waits for it so the offer it reads back already holds
        // its candidates.
        callbacks.ice_gathering_complete = [](void* user) { static_cast<Player*>(user)->gathered = true; };
        callbacks.state_changed = [](int state, void* user) {
            auto* self = static_cast<Player*>(user);
            std::lock_guard lock(self->mutex);
            self->states.push_back(state);
        };
        // Turns each decoded 4:2:0 picture into RGB32: the chroma planes are read at half
        // resolution in both directions, so pixels (0,0), (0,1), (1,0) and (1,1) share one u and
        // one v sample.
        callbacks.frame_copy
            = [](int64_t, const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t*, int strideY,
                  int strideU, int strideV, int, int width, int height, void* user) {
                  auto* self = static_cast<Player*>(user);
                  QImage picture(width, height, QImage::Format_RGB32);
                  for (int row = 0; row < height; ++row) {
                      auto* line = reinterpret_cast<QRgb*>(picture.scanLine(row));
                      for (int col = 0; col < width; ++col) {
                          // Limited-range luma starts at 16 and chroma is centred on 128; for the
                          // camera's white, y = 235 and u = v = 128 give c = 219, d = e = 0, and
                          // each channel (298 * 219 + 128) >> 8 = 255.
                          const int c = y[row * strideY + col] - 16;
                          const int d = u[(row / 2) * strideU + col / 2] - 128;
                          const int e = v[(row / 2) * strideV + col / 2] - 128;
                          line[col] = qRgb(std::clamp((298 * c + 409 * e + 128) >> 8, 0, 255),
                              std::clamp((298 * c - 100 * d - 208 * e + 128) >> 8, 0, 255),
                              std::clamp((298 * c + 516 * d + 128) >> 8, 0, 255));
                      }
                  }
                  const auto number = testpattern_reader::readBgrx(
                      picture.constBits(), int(picture.bytesPerLine()), width, height, 40);
                  std::lock_guard lock(self->mutex);
                  self->size = QSize(width, height);
                  // Raw luma 10 pixels in from the bottom-right corner; in a 640 by 400 picture
                  // that is (630, 390), inside the 96 by 60 camera picture, whose luma is 235.
                  self->corner = y[(height - 10) * strideY + width - 10];
                  // Only pictures whose number can be read are recorded, so numbers.size() counts
                  // readable frames.
                  if (number)
                      self->numbers.push_back(*number);
              };
        rtc_configuration* configuration = create_rtc_configuration();
        configuration->set_single_transport(configuration->handle, 1);
        configuration->set_host_candidates_only(configuration->handle, 1);
        connection = factory->create_peer_connection(factory->handle, configuration, &callbacks);
        destroy_rtc_configuration(&configuration);
    }
    // Destroys the connection if there is one, then waits up to ten seconds for the pointer to
    // read null, whatever the outcome.
    ~Player()
    {
        if (connection.load())
            destroy_peer_connection(&connection);
        waitUntil([&] { return connection.load() == nullptr; }, 10000);
    }

    // Offer first, then the wait for gathering, then the forwarder's answer; true only once the
    // connection has reached kStateConnected within the safety bound.
    bool play(devservice::MediaForwarder& forwarder, long long id)
    {
        peer_connection* call = connection.load();
        call->create_offer(call->handle, true, false);
        if (!waitUntil([&] { return gathered.load(); }, kSafetyBoundMs))
            return false;
        // The first call, with no buffer, gives the description's length; the second fills a
        // buffer one byte longer for the terminating zero.
        const int length = call->get_local_description(call->handle, nullptr, 0);
        std::string offer(size_t(std::max(length, 0)) + 1, '\0');
        call->get_local_description(call->handle, offer.data(), int(offer.size()));
        // Drops that terminator: a length of 1200 gives a buffer of 1201 that is cut back to 1200;
        // a negative length is treated as 0.
        offer.resize(size_t(std::max(length, 0)));
        const devservice::ForwarderAnswer answer = forwarder.play(id, offer);
        if (!answer.ok)
            return false;
        call->set_remote_description(call->handle, "answer", answer.sdp.c_str());
        return waitUntil([&] { return reached(kStateConnected); }, kSafetyBoundMs);
    }

    // Whether the state was ever reported, not whether it is current, so kStateConnected and later
    // kStateLost can both hold.
    bool reached(int state)
    {
        std::lock_guard lock(mutex);
        return std::find(states.begin(), states.end(), state) != states.end();
    }

    peer_connection_callbacks callbacks {};
    std::atomic<peer_connection*> connection { nullptr };
    std::atomic<bool> gathered { false };
    std::mutex mutex;
    std::vector<int> states;
    std::vector<uint32_t> numbers;
    QSize size;
    // -1 until the first picture arrives.
    int corner = -1;
};

// The ScopedEnv members are built before SetUp runs, and studio is made only in SetUp after the
// service and the CA variable, so the studio is created with every variable in place.
class StudioPush : public ::testing::Test {
public:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());
        std::string error;
        ASSERT_TRUE(service.start(&error)) << error;
        // Comes after service.start, because the CA file's path is the service's.
        caFile.emplace("TAVICAST_CA_FILE", service.caFile());
        studio = std::make_unique<ZovMWidget>();
        studio->Initialize(folder.filePath("Basic.ini"));
        studio->SetRateControl(EncodeRateControl_Constant);
        studio->SetVideoBitRate(1500);
        studio->ResetVideoSize(640, 400);
        studio->SetFps(30);
        studio->SetVideoKeyFrameSec(1);
        studio->SetEncoder(VideoEncoder_Hardware);
        studio->DisableBFrame();
        studio->ResetOutputs();
        studio->InitializePreview();
        studio->AddDesktopAudio();
        studio->AddMicrophoneSource();
        // The push's own bound, which only "never connected" checks, out of a loaded machine's way.
        studio->setConnectTimeoutMs(kSafetyBoundMs);
        // The spies are made after the studio, from the moment the push can first signal; each
        // test counts the start and stop signals through them.
        started = std::make_unique<QSignalSpy>(studio.get(), &ZovMWidget::SignalStreamingStarted);
        stopped = std::make_unique<QSignalSpy>(studio.get(), &ZovMWidget::SignalStreamingStoped);
    }
    void TearDown() override
    {
        // The studio goes first, while the service is still running for whatever it does on the
        // way out.
        studio.reset();
        service.stop();
    }

    std::string url(const char* scheme = "webrtcs") const
    {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(service.port()) + kPath
            + "?meetting_key=k&main=1";
    }

    std::vector<devservice::RecordedRequest> sdpRequests() const
    {
        std::vector<devservice::RecordedRequest> found;
        for (const auto& request : service.requests())
            if (request.path == kPath)
                found.push_back(request);
        return found;
    }

    QTemporaryDir folder;
    devservice::Service service;
    std::optional<ScopedEnv> caFile;
    // Audio comes from live test sources named in the environment, so these tests need no sound
    // device.
    ScopedEnv desktopSound { "TAVICAST_DESKTOP_AUDIO_SOURCE",
        std::string("audiotestsrc is-live=true wave=sine") };
    ScopedEnv microphone { "TAVICAST_AUDIO_SOURCE", std::string("audiotestsrc is-live=true wave=silence") };
    std::unique_ptr<ZovMWidget> studio;
    std::unique_ptr<QSignalSpy> started;
    std::unique_ptr<QSignalSpy> stopped;
};

TEST_F(StudioPush, PatternAndCameraReachAPlayerThroughTheForwarder)
{
    const QSize screen = QGuiApplication::primaryScreen()->size();
    TestPatternWindow pattern;
    pattern.setWindowFlags(Qt::FramelessWindowHint);
    pattern.setNumber(2468);
    pattern.setGeometry(QRect(QPoint(0, 0), screen));
    pattern.show();
    ASSERT_NE(studio->AddDesktopCapture(), nullptr);

    // A white camera picture at the canvas's bottom-right corner.
    const char* camera = "studiopush-camera";
    ASSERT_TRUE(ThirdSource::RegisterThirdSource(camera));
    // Luma 235 with chroma 128 is white in limited range; the chroma planes are half the 96 by 60
    // picture each way.
    std::vector<uint8_t> y(96 * 60, 235), u(48 * 30, 128), v(48 * 30, 128);
    ASSERT_TRUE(ThirdSource::SourceAsncFrame(camera, y.data(), u.data(), v.data(), 96, 48, 48, 96, 60));
    // (640 - 96, 400 - 60) = (544, 340) puts the picture flush in the canvas's bottom-right
    // corner, where the player reads its corner luma.
    ASSERT_NE(studio->AddThirdSource(QString::fromUtf8(camera), QPoint(640 - 96, 400 - 60)), nullptr);

    studio->StartStreaming(url().c_str(), "push-token", "", "");
    // The studio already counts as streaming once the start is asked for, before any signal.
    EXPECT_TRUE(studio->isStreaming());
    // Either signal ends the wait, so a failed start is seen as soon as it is signalled, not only
    // at the safety bound.
    ASSERT_TRUE(waitUntil([&] { return started->count() > 0 || stopped->count() > 0; }, kSafetyBoundMs));
    ASSERT_EQ(started->count(), 1);
    EXPECT_EQ(stopped->count(), 0);
    EXPECT_TRUE(studio->isStreamingStarted());
    devservice::MediaForwarder* forwarder = service.forwarder();
    ASSERT_NE(forwarder, nullptr);
    // Looks up the stream under the key k that url() sends.
    const long long id = forwarder->mainStream("k");
    EXPECT_NE(id, 0);
    EXPECT_EQ(studio->GetWebrtcRoomID(), id);
    const auto requests = sdpRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().header("authorization"), "Bearer push-token");
    EXPECT_TRUE(requests.front().secure);
    EXPECT_EQ(requests.front().members["stream_id"].asInt(), 0);
    EXPECT_EQ(requests.front().members["type"].asInt(), 1);

    {
        auto factory = create_peer_connection_factory();
        ASSERT_NE(factory, nullptr);
        {
            Player player(factory);
            // The forwarder's answer to the player's offer; true only once the player is
            // connected.
            ASSERT_TRUE(player.play(*forwarder, id));
            EXPECT_TRUE(waitUntil(
                [&] {
                    std::lock_guard lock(player.mutex);
                    // Ten readable pictures, so the stream has been flowing before size, corner
                    // and number are checked.
                    return player.numbers.size() >= 10;
                },
                kSafetyBoundMs))
                << "the pattern never arrived";
            {
                std::lock_guard lock(player.mutex);
                // The decoded size is the canvas size set in SetUp.
                EXPECT_EQ(player.size, QSize(640, 400));
                EXPECT_GT(player.corner, 200) << "no camera picture at the bottom-right";
                ASSERT_FALSE(player.numbers.empty());
                EXPECT_EQ(player.numbers.back(), 2468u);
            }
            EXPECT_EQ(started->count(), 1);

            studio->StopStreaming();
            // The stop signal is already counted when StopStreaming returns.
            EXPECT_EQ(stopped->count(), 1);
            EXPECT_FALSE(studio->isStreaming());
            EXPECT_EQ(studio->GetWebrtcRoomID(), 0);
            // The forwarder lets the push go once it has been silent for a while, which closes its players,
            // and the player counts as lost once it has been silent for a while in turn.
            EXPECT_TRUE(waitUntil([&] { return player.reached(kStateLost); }, kSafetyBoundMs))
                << "the player stayed connected";
            EXPECT_TRUE(waitUntil([&] { return !forwarder->holds(id); }, kSafetyBoundMs));
        }
        // Only after the Player's block has ended, so the player's connection is gone before its
        // factory.
        destroy_peer_connection_factory(&factory);
    }
    // No late signal.
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(started->count(), 1);
    EXPECT_EQ(stopped->count(), 1);
    ThirdSource::UnregisterThirdSource(camera);
}

TEST_F(StudioPush, NoTokenNoAuthorizationHeader)
{
    studio->StartStreaming(url().c_str(), "", "", "");
    ASSERT_TRUE(waitUntil([&] { return started->count() > 0 || stopped->count() > 0; }, kSafetyBoundMs));
    EXPECT_EQ(started->count(), 1);
    const auto requests = sdpRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().header("authorization"), "");
    studio->StopStreaming();
    EXPECT_EQ(stopped->count(), 1);
}

// prepare scripts the service or the environment for one case and returns the address to push to.
struct FailureCase {
    const char* name;
    std::function<std::string(StudioPush&)> prepare; // the push address
};

TEST_F(StudioPush, FailuresEndInStoppedOnly)
{
    using devservice::ScriptedReply;
    // Makes a prepare that scripts reply for kPath and pushes to the default address.
    auto scripted = [](ScriptedReply reply) {
        return [reply](StudioPush& t) {
            t.service.script(kPath, reply);
            return t.url();
        };
    };
    Json::Value noSdp(Json::objectValue);
    noSdp["id"] = 5;
    Json::Value badBase64(Json::objectValue);
    badBase64["sdp"] = "@@not base64@@";
    badBase64["id"] = 5;
    Json::Value noId(Json::objectValue);
    noId["sdp"] = "dj0w";
    ScriptedReply late = ScriptedReply::success(noSdp);
    // 4000 ms is longer than the 1500 ms connect bound set in "never connected", so the bound runs
    // out before the reply comes.
    late.delayMs = 4000;
    ScriptedReply httpError = ScriptedReply::success();
    httpError.status = 500;
    const std::vector<FailureCase> cases = {
        { "another scheme",
            [](StudioPush& t) { return "rtmp://127.0.0.1:" + std::to_string(t.service.port()) + kPath; } },
        { "plain http",
            [](StudioPush& t) { return "https://127.0.0.1:" + std::to_string(t.service.port()) + kPath; } },
        { "refused",
            [](StudioPush&) {
                // The "refused" case pushes to a loopback port that closedLoopbackPort supplies,
                // with the webrtc scheme.
                return "webrtc://127.0.0.1:" + std::to_string(closedLoopbackPort()) + kPath;
            } },
        { "HTTP error", scripted(httpError) },
        { "service error code", scripted(ScriptedReply::failure(40001, "no such meeting")) },
        { "no sdp", scripted(ScriptedReply::success(noSdp)) },
        { "no id", scripted(ScriptedReply::success(noId)) },
        { "bad base64", scripted(ScriptedReply::success(badBase64)) },
        { "answer that is no SDP",
            [](StudioPush& t) {
                Json::Value garbage(Json::objectValue);
                garbage["sdp"] = "bm90IGFuIFNEUA=="; // "not an SDP"
                garbage["id"] = 9;
                t.service.script(kPath, ScriptedReply::success(garbage));
                return t.url();
            } },
        { "never connected",
            [late](StudioPush& t) {
                // Lowered only for this case; the loop puts the safety bound back after it.
                t.studio->setConnectTimeoutMs(1500);
                t.service.script(kPath, late);
                return t.url();
            } },
        { "untrusted certificate",
            [](StudioPush& t) {
                // Resetting first lets the old ScopedEnv go before the new one, which leaves the
                // CA variable unset.
                t.caFile.reset();
                t.caFile.emplace("TAVICAST_CA_FILE", std::nullopt);
                return t.url();
            } },
    };
    // Each case starts from cleared spies, and each ends by restoring the connect bound and the CA
    // variable, so no case's setup reaches the next.
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        started->clear();
        stopped->clear();
        const std::string address = c.prepare(*this);
        studio->StartStreaming(address.c_str(), "t", "", "");
        EXPECT_TRUE(waitUntil([&] { return stopped->count() > 0; }, kSafetyBoundMs));
        // Waits 300 ms more, so a second stop or a late start would still be counted.
        waitUntil([] { return false; }, 300); // nothing follows
        EXPECT_EQ(stopped->count(), 1);
        EXPECT_EQ(started->count(), 0);
        EXPECT_FALSE(studio->isStreaming());
        EXPECT_EQ(studio->GetWebrtcRoomID(), 0);
        studio->setConnectTimeoutMs(kSafetyBoundMs);
        caFile.reset();
        caFile.emplace("TAVICAST_CA_FILE", service.caFile());
    }
}

// The service drops the stream without a word: the silence of its RTCP reports ends the push.
TEST_F(StudioPush, LostPushEndsInStopped)
{
    studio->StartStreaming(url().c_str(), "t", "", "");
    ASSERT_TRUE(waitUntil([&] { return started->count() > 0 || stopped->count() > 0; }, kSafetyBoundMs));
    ASSERT_EQ(started->count(), 1);
    // Closes the stream on the forwarder's side while the studio still streams; the stop can only
    // come from the studio noticing.
    service.forwarder()->close(studio->GetWebrtcRoomID());
    EXPECT_TRUE(waitUntil([&] { return stopped->count() > 0; }, kSafetyBoundMs));
    EXPECT_EQ(stopped->count(), 1);
    EXPECT_FALSE(studio->isStreaming());
}

TEST_F(StudioPush, StopWhileStartingEndsInStopped)
{
    Json::Value noSdp(Json::objectValue);
    devservice::ScriptedReply late = devservice::ScriptedReply::success(noSdp);
    // 3000 ms keeps the request pending while StopStreaming is called 300 ms in.
    late.delayMs = 3000;
    service.script(kPath, late);
    studio->StartStreaming(url().c_str(), "t", "", "");
    waitUntil([] { return false; }, 300);
    studio->StopStreaming();
    EXPECT_EQ(stopped->count(), 1);
    studio->StopStreaming(); // nothing more to stop
    // 3500 ms outlasts the 3000 ms delay, so the late reply reaches the studio and must cause
    // neither a start nor a second stop.
    waitUntil([] { return false; }, 3500);
    EXPECT_EQ(stopped->count(), 1);
    EXPECT_EQ(started->count(), 0);
}

// A machine with no sound server: a sound source that cannot be opened stays off (muted again) with one line
// in the log, the push starts all the same, and sound switched off opens no source at all.
TEST_F(StudioPush, NoSoundServerStillPushes)
{
    struct Log {
        std::mutex mutex;
        std::vector<std::string> lines;
    } log;
    fk_log_set_handler(
        [](int, const char* format, va_list args, void* param) {
            char text[1024];
            vsnprintf(text, sizeof text, format, args);
            auto* log = static_cast<Log*>(param);
            std::lock_guard lock(log->mutex);
            // Only lines about a source that cannot be opened are kept, so the count matches the
            // list of unopened sources.
            if (std::strstr(text, "cannot be opened"))
                log->lines.push_back(text);
        },
        &log);
    // Points the PulseAudio client at a socket that does not exist, so any source that needs the
    // sound server fails to open.
    ScopedEnv noServer { "PULSE_SERVER", std::string("unix:/nonexistent/tavicast-no-sound-server") };
    struct Case {
        const char* name;
        bool desktopMuted;
        bool microphoneMuted;
        std::optional<std::string> microphoneSource; // unset: the default input
        // The order in which the sources appear in the log.
        std::vector<const char*> unopened; // the sources reported, in order
    };
    const Case cases[] = {
        { "sound on", false, false, std::nullopt, { "desktop sound", "microphone" } },
        { "microphone only, the desktop sound missing", false, false,
            std::string("audiotestsrc is-live=true wave=sine"), { "desktop sound" } },
        { "sound off", true, true, std::nullopt, {} },
        { "sound off with a source that can never open", true, true,
            std::string("filesrc location=/nonexistent/tavicast-sound"), {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The desktop sound has no source of its own in any case, so it always needs the sound
        // server; the microphone has one only where the case names it.
        ScopedEnv desktop { "TAVICAST_DESKTOP_AUDIO_SOURCE", std::nullopt };
        ScopedEnv input { "TAVICAST_AUDIO_SOURCE", c.microphoneSource };
        {
            std::lock_guard lock(log.mutex);
            log.lines.clear();
        }
        started->clear();
        stopped->clear();
        // Set before the start, so a muted source is never opened and leaves no log line.
        studio->MuteDesktopAudio(c.desktopMuted);
        studio->MuteMicrophone(c.microphoneMuted);
        studio->StartStreaming(url().c_str(), "t", "", "");
        EXPECT_TRUE(waitUntil([&] { return started->count() > 0 || stopped->count() > 0; }, kSafetyBoundMs));
        EXPECT_EQ(started->count(), 1);
        EXPECT_EQ(stopped->count(), 0);
        EXPECT_TRUE(studio->isStreamingStarted());
        const auto reported = [&](const char* what) {
            return std::any_of(c.unopened.begin(), c.unopened.end(),
                [&](const char* unopened) { return std::strcmp(unopened, what) == 0; });
        };
        // "sound on" mutes neither, yet both sources are reported, so both read as muted after the
        // start.
        EXPECT_EQ(studio->isDesktopAudioMuted(), c.desktopMuted || reported("desktop sound"));
        EXPECT_EQ(studio->isMicrophoneMuted(), c.microphoneMuted || reported("microphone"));
        studio->StopStreaming();
        // The log is written on its own thread, so reading waits 200 ms after the stop.
        QThread::msleep(200); // the log is written on its own thread
        std::lock_guard lock(log.mutex);
        // One line for each source reported, in the order the case lists them.
        ASSERT_EQ(log.lines.size(), c.unopened.size());
        for (size_t i = 0; i < c.unopened.size(); ++i)
            EXPECT_NE(log.lines[i].find(c.unopened[i]), std::string::npos) << log.lines[i];
    }
    fk_log_set_handler(nullptr, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
