// The GStreamer engine behind the records, against the local service's forwarder on loopback: the synthetic
// camera's pattern and a tone published, played back as I420 pictures and audio.
#include <zovwebrtc/gstengine.h>
#include <zovwebrtc/opusrelay.h>
#include <zovwebrtc/publisher.h>
#include <zovwebrtc/zovwebrtc.h>

#include <devservice/forwarder/mediaforwarder.h>

#include <capture/syntheticcamera.h>
#include <capture/testpattern.h>

#include "support/safety_bound.h"
#include "support/scoped_env.h"
#include "support/testpattern_reader.h"
#include "support/udp_cut.h"
#include "support/wait_for.h"

#include <QTemporaryDir>

#include <glib.h>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace zovwebrtc;
using namespace std::chrono_literals;

// How long a test waits for what a working engine brings within a second or two (a connection up, media
// flowing, a close done): far past the engine's own bounds (30 s to connect), however busy the machine.
constexpr std::chrono::milliseconds kEventBound { testsupport::kSafetyBoundMs };

template <typename Predicate> bool waitFor(Predicate done, std::chrono::milliseconds timeout)
{
    return testsupport::waitFor(done, timeout, std::chrono::milliseconds(20));
}

// The threads of this process.
size_t threadCount()
{
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

// The thread count once it has not changed for half a second (at most 10 s).
size_t settledThreadCount()
{
    size_t count = threadCount();
    int unchanged = 0;
    for (int polls = 0; unchanged < 5 && polls < 100; ++polls) {
        std::this_thread::sleep_for(100ms);
        const size_t now = threadCount();
        unchanged = now == count ? unchanged + 1 : 0;
        count = now;
    }
    return count;
}

// I420 to B, G, R, X (BT.601, limited range), for the pattern reader.
std::vector<uint8_t> toBgrx(const uint8_t* y, const uint8_t* u, const uint8_t* v, int strideY, int strideU,
    int strideV, int width, int height)
{
    std::vector<uint8_t> out(size_t(width) * height * 4);
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            const int c = y[row * strideY + col] - 16;
            const int d = u[(row / 2) * strideU + col / 2] - 128;
            const int e = v[(row / 2) * strideV + col / 2] - 128;
            uint8_t* p = &out[(size_t(row) * width + col) * 4];
            p[0] = uint8_t(std::clamp((298 * c + 516 * d + 128) >> 8, 0, 255));
            p[1] = uint8_t(std::clamp((298 * c - 100 * d - 208 * e + 128) >> 8, 0, 255));
            p[2] = uint8_t(std::clamp((298 * c + 409 * e + 128) >> 8, 0, 255));
            p[3] = 255;
        }
    }
    return out;
}

// One connection made through the records, with what its callbacks reported.
class Peer {
public:
    explicit Peer(peer_connection_factory* factory, bool singleTransport = true)
    {
        callbacks.user = this;
        callbacks.ice_gathering_complete = [](void* user) {
            auto* self = static_cast<Peer*>(user);
            // Word 10 may be called from here.
            char probe[1];
            self->descriptionLength = self->call()->get_local_description(self->call()->handle, probe, 1);
            self->gathered = true;
        };
        callbacks.state_changed = [](int state, void* user) {
            auto* self = static_cast<Peer*>(user);
            std::lock_guard lock(self->mutex);
            self->states.push_back(state);
        };
        callbacks.frame_copy = [](int64_t, const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t*,
                                   int strideY, int strideU, int strideV, int, int width, int height, void* user) {
            auto* self = static_cast<Peer*>(user);
            ++self->frames;
            if (self->countOnly)
                return;
            const auto bgrx = toBgrx(y, u, v, strideY, strideU, strideV, width, height);
            const auto number = testpattern_reader::readBgrx(bgrx.data(), width * 4, width, height, self->tolerance);
            std::lock_guard lock(self->mutex);
            if (std::find(self->states.begin(), self->states.end(), kStateConnected) == self->states.end())
                ++self->beforeConnected;
            if (number)
                self->numbers.push_back(*number);
            else
                ++self->unreadable;
        };
        rtc_configuration* configuration = create_rtc_configuration();
        configuration->set_single_transport(configuration->handle, singleTransport ? 1 : 0);
        configuration->set_host_candidates_only(configuration->handle, 1);
        connection = factory->create_peer_connection(factory->handle, configuration, &callbacks);
        destroy_rtc_configuration(&configuration);
    }
    ~Peer() { close(); }

    peer_connection* call() { return connection.load(); }

    void close()
    {
        if (!connection.load())
            return;
        destroy_peer_connection(&connection);
        EXPECT_TRUE(waitFor([&] { return connection.load() == nullptr; }, kEventBound));
    }

    std::string offer(bool video, bool audio)
    {
        call()->create_offer(call()->handle, video, audio);
        if (!waitFor([&] { return gathered.load(); }, kEventBound))
            return {};
        const int length = call()->get_local_description(call()->handle, nullptr, 0);
        std::string text(size_t(std::max(length, 0)) + 1, '\0');
        call()->get_local_description(call()->handle, text.data(), int(text.size()));
        text.resize(size_t(std::max(length, 0)));
        return text;
    }

    bool reached(int state)
    {
        std::lock_guard lock(mutex);
        return std::find(states.begin(), states.end(), state) != states.end();
    }

    std::vector<uint32_t> frameNumbers()
    {
        std::lock_guard lock(mutex);
        return numbers;
    }

    peer_connection_callbacks callbacks {};
    std::atomic<peer_connection*> connection { nullptr };
    std::atomic<bool> gathered { false };
    std::atomic<int> descriptionLength { -1 };
    std::mutex mutex;
    std::vector<int> states;
    std::vector<uint32_t> numbers;
    int unreadable = 0;
    int beforeConnected = 0; // pictures that came before the connected report
    int tolerance = 12; // of the quadrant colours
    std::atomic<int> frames { 0 }; // every picture handed out
    std::atomic<bool> countOnly { false }; // pictures are counted, not read
};

class GstEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        audioFile = folder.filePath("played.raw").toStdString();
        audioSink.emplace("TAVICAST_AUDIO_SINK", "filesink location=" + audioFile);
        factory = create_peer_connection_factory();
        ASSERT_NE(factory, nullptr);
    }
    void TearDown() override
    {
        destroy_peer_connection_factory(&factory);
        setConnectTimeout(30s);
        setProofTimeout(30s);
    }

    std::string cameraId()
    {
        char name[256];
        char id[1024];
        for (unsigned i = 0; i < list_device_num(); ++i) {
            if (get_device_name(i, name, sizeof name, id, sizeof id) && std::string(name) == "Pattern")
                return id;
        }
        return {};
    }

    // Publishes the camera and a tone; the stream's id.
    long long publish(Peer& publisher, bool video = true)
    {
        publisher.call()->add_audio_track(publisher.call()->handle, false);
        if (video)
            publisher.call()->add_camera_track(publisher.call()->handle, cameraId().c_str(), 640, 480, 30);
        const std::string offer = publisher.offer(false, false);
        EXPECT_FALSE(offer.empty());
        const devservice::ForwarderAnswer answer = forwarder.publish(offer);
        EXPECT_TRUE(answer.ok) << answer.error;
        publisher.call()->set_remote_description(publisher.call()->handle, "answer", answer.sdp.c_str());
        EXPECT_TRUE(waitFor([&] { return publisher.reached(kStateConnected); }, kEventBound));
        return answer.id;
    }

    bool play(Peer& player, long long id, bool video, bool audio)
    {
        const std::string offer = player.offer(video, audio);
        const devservice::ForwarderAnswer answer = forwarder.play(id, offer);
        EXPECT_TRUE(answer.ok) << answer.error;
        if (!answer.ok)
            return false;
        player.call()->set_remote_description(player.call()->handle, "answer", answer.sdp.c_str());
        return waitFor([&] { return player.reached(kStateConnected); }, kEventBound);
    }

    size_t audioBytes()
    {
        std::ifstream file(audioFile, std::ios::binary | std::ios::ate);
        return file ? size_t(file.tellg()) : 0;
    }

    // The loudest sample of the played audio (S16, as the decoder gives it) from that byte on.
    int peakFrom(size_t from)
    {
        std::ifstream file(audioFile, std::ios::binary);
        file.seekg(std::streamoff(from & ~size_t(1)));
        int peak = 0;
        int16_t sample = 0;
        while (file.read(reinterpret_cast<char*>(&sample), sizeof sample))
            peak = std::max(peak, std::abs(int(sample)));
        return peak;
    }

    // Where the played audio from that byte on is last louder than `quiet`: the byte after that sample, or
    // `from` when none is.
    size_t pastLastLoud(size_t from, int quiet)
    {
        std::ifstream file(audioFile, std::ios::binary);
        size_t at = from & ~size_t(1);
        file.seekg(std::streamoff(at));
        size_t past = from;
        int16_t sample = 0;
        while (file.read(reinterpret_cast<char*>(&sample), sizeof sample)) {
            at += sizeof sample;
            if (std::abs(int(sample)) > quiet)
                past = at;
        }
        return past;
    }

    QTemporaryDir folder;
    std::string audioFile;
    ScopedEnv camera { capture::kSyntheticCameraVariable, std::string("Pattern") };
    ScopedEnv audioSource { "TAVICAST_AUDIO_SOURCE", std::string("audiotestsrc is-live=true wave=sine") };
    std::optional<ScopedEnv> audioSink;
    devservice::MediaForwarder forwarder;
    peer_connection_factory* factory = nullptr;
};

TEST_F(GstEngineTest, PublishedPatternAndToneArePlayedBack)
{
    Peer publisher(factory);
    ASSERT_NE(publisher.call(), nullptr);
    ASSERT_FALSE(cameraId().empty());
    publisher.call()->add_audio_track(publisher.call()->handle, false);
    publisher.call()->add_camera_track(publisher.call()->handle, cameraId().c_str(), 640, 480, 30);
    const std::string offer = publisher.offer(false, false);
    EXPECT_GT(publisher.descriptionLength.load(), 0);
    EXPECT_NE(offer.find("VP8/90000"), std::string::npos) << offer;
    EXPECT_NE(offer.find("OPUS/48000"), std::string::npos) << offer;
    EXPECT_NE(offer.find("a=fingerprint:sha-256"), std::string::npos) << offer;
    const std::regex candidate("a=candidate:\\S+ \\d+ (\\S+) \\d+ (\\S+) ");
    int candidates = 0;
    for (auto it = std::sregex_iterator(offer.begin(), offer.end(), candidate); it != std::sregex_iterator(); ++it) {
        EXPECT_EQ((*it)[1].str(), "UDP") << offer;
        EXPECT_EQ((*it)[2].str(), "127.0.0.1") << offer;
        ++candidates;
    }
    EXPECT_GT(candidates, 0) << offer;

    const devservice::ForwarderAnswer answer = forwarder.publish(offer);
    ASSERT_TRUE(answer.ok) << answer.error;
    publisher.call()->set_remote_description(publisher.call()->handle, "answer", answer.sdp.c_str());
    ASSERT_TRUE(waitFor([&] { return publisher.reached(kStateConnected); }, kEventBound));
    EXPECT_TRUE(publisher.reached(kStateConnecting));

    Peer player(factory);
    ASSERT_TRUE(play(player, answer.id, true, true));
    ASSERT_TRUE(waitFor([&] { return player.frameNumbers().size() >= 30; }, kEventBound))
        << player.frameNumbers().size() << " readable, " << player.unreadable << " not";
    const std::vector<uint32_t> numbers = player.frameNumbers();
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    EXPECT_GT(numbers.back(), numbers.front());
    EXPECT_TRUE(waitFor([&] { return audioBytes() > 48000; }, kEventBound)) << audioBytes();
}

// A connection sending the camera sees, on its own frame callback, the pictures it sends (the pattern, in
// order), from the moment it is told it is connected, and not before; a player of its stream still gets them.
TEST_F(GstEngineTest, SentCameraPicturesReachTheSendersOwnCallbackOnceConnected)
{
    Peer publisher(factory);
    ASSERT_NE(publisher.call(), nullptr);
    publisher.call()->add_camera_track(publisher.call()->handle, cameraId().c_str(), 640, 480, 30);
    const std::string offer = publisher.offer(false, false);
    ASSERT_FALSE(offer.empty());
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(publisher.frameNumbers().empty());

    const devservice::ForwarderAnswer answer = forwarder.publish(offer);
    ASSERT_TRUE(answer.ok) << answer.error;
    publisher.call()->set_remote_description(publisher.call()->handle, "answer", answer.sdp.c_str());
    ASSERT_TRUE(waitFor([&] { return publisher.reached(kStateConnected); }, kEventBound));
    ASSERT_TRUE(waitFor([&] { return publisher.frameNumbers().size() >= 10; }, kEventBound))
        << publisher.frameNumbers().size() << " readable, " << publisher.unreadable << " not";
    const std::vector<uint32_t> own = publisher.frameNumbers();
    EXPECT_TRUE(std::is_sorted(own.begin(), own.end()));
    EXPECT_GT(own.back(), own.front());
    EXPECT_EQ(publisher.beforeConnected, 0);

    Peer player(factory);
    ASSERT_TRUE(play(player, answer.id, true, false));
    EXPECT_TRUE(waitFor([&] { return player.frameNumbers().size() >= 10; }, kEventBound))
        << player.unreadable;
    EXPECT_GT(publisher.frameNumbers().size(), own.size());
}

// A player of audio alone and one of both connect; when the publisher goes, the forwarder closes its players
// without a word to them, and both report the loss once their far end proved nothing for the bound.
TEST_F(GstEngineTest, PlayersReportLossWhenThePublisherGoes)
{
    setProofTimeout(8s); // read as each connection is made
    Peer publisher(factory, false);
    const long long id = publish(publisher);
    // Each player's media must have flowed before the publisher goes; the played audio is one file for the
    // process, so the listener's is awaited before the viewer (which plays audio too) starts.
    Peer listener(factory, false);
    ASSERT_TRUE(play(listener, id, false, true));
    ASSERT_TRUE(waitFor([&] { return audioBytes() > 0; }, kEventBound));
    Peer viewer(factory);
    ASSERT_TRUE(play(viewer, id, true, true));
    ASSERT_TRUE(waitFor([&] { return !viewer.frameNumbers().empty(); }, kEventBound));
    EXPECT_FALSE(listener.reached(kStateLost));
    EXPECT_FALSE(viewer.reached(kStateLost));
    publisher.close();
    EXPECT_TRUE(
        waitFor([&] { return listener.reached(kStateLost) && viewer.reached(kStateLost); }, kEventBound));
}

// Every DTLS element of a connection and of the forwarder's peers, as each gets its keys, until it is
// finalized: on which thread that happened.
class DtlsElementsSeen {
public:
    DtlsElementsSeen()
    {
        gst_init(nullptr, nullptr);
        for (const char* factory : { "dtlsdec", "dtlsenc" }) {
            GstElement* element = gst_element_factory_make(factory, nullptr);
            const guint signal = g_signal_lookup("on-key-received", G_OBJECT_TYPE(element));
            m_hooks.emplace_back(signal, g_signal_add_emission_hook(signal, 0, onKeys, this, nullptr));
            gst_object_unref(element);
        }
    }
    ~DtlsElementsSeen()
    {
        for (const auto& [signal, hook] : m_hooks)
            g_signal_remove_emission_hook(signal, hook);
    }

    size_t seen()
    {
        std::lock_guard lock(m_mutex);
        return m_seen.size();
    }
    // The threads the seen elements were finalized on, one for each.
    std::vector<GThread*> finalizedOn()
    {
        std::lock_guard lock(m_mutex);
        return m_finalizedOn;
    }

private:
    static gboolean onKeys(GSignalInvocationHint*, guint, const GValue* values, gpointer data)
    {
        auto* self = static_cast<DtlsElementsSeen*>(data);
        auto* element = G_OBJECT(g_value_get_object(&values[0]));
        std::lock_guard lock(self->m_mutex);
        if (self->m_seen.insert(element).second)
            g_object_weak_ref(element, onFinalized, self);
        return TRUE;
    }
    static void onFinalized(gpointer data, GObject*)
    {
        auto* self = static_cast<DtlsElementsSeen*>(data);
        std::lock_guard lock(self->m_mutex);
        self->m_finalizedOn.push_back(g_thread_self());
    }

    std::vector<std::pair<guint, gulong>> m_hooks;
    std::mutex m_mutex;
    std::set<GObject*> m_seen;
    std::vector<GThread*> m_finalizedOn;
};

// Holds the system clock's thread in a callback of its own until let go.
class ClockThreadHeld {
public:
    ClockThreadHeld()
    {
        GstClock* clock = gst_system_clock_obtain();
        GstClockID now = gst_clock_new_single_shot_id(clock, gst_clock_get_time(clock));
        gst_clock_id_wait_async(now, onTime, this, nullptr);
        gst_clock_id_unref(now);
        gst_object_unref(clock);
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_thread != nullptr; });
    }
    ~ClockThreadHeld() { letGo(); }

    GThread* thread() const { return m_thread; }
    void letGo()
    {
        std::lock_guard lock(m_mutex);
        m_held = false;
        m_changed.notify_all();
    }

private:
    static gboolean onTime(GstClock*, GstClockTime, GstClockID, gpointer data)
    {
        auto* self = static_cast<ClockThreadHeld*>(data);
        std::unique_lock lock(self->m_mutex);
        self->m_thread = g_thread_self();
        self->m_changed.notify_all();
        self->m_changed.wait(lock, [&] { return !self->m_held; });
        return TRUE;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    GThread* m_thread = nullptr;
    bool m_held = true;
};

// webrtcbin's DTLS elements connect to their DTLS connection with g_signal_connect_object, and the
// connection's retransmission timers, on the system clock's thread, may drop its last reference as the
// elements are disposed; GLib 2.74 crashes when the two run side by side. The elements of a connection and of
// the forwarder's publisher and player that go are let go on that thread: none before it is free again.
TEST_F(GstEngineTest, TornDownDtlsElementsAreLetGoOnTheClocksThread)
{
    DtlsElementsSeen dtls;
    Peer publisher(factory);
    const long long id = publish(publisher, false);
    Peer player(factory);
    ASSERT_TRUE(play(player, id, false, true));
    // Two of each side of both connections.
    ASSERT_TRUE(waitFor([&] { return dtls.seen() == 8; }, kEventBound)) << dtls.seen();

    ClockThreadHeld clockThread;
    forwarder.close(id);
    player.close();
    publisher.close();
    EXPECT_TRUE(dtls.finalizedOn().empty());

    clockThread.letGo();
    ASSERT_TRUE(waitFor([&] { return dtls.finalizedOn().size() == 8; }, kEventBound))
        << dtls.finalizedOn().size();
    for (GThread* thread : dtls.finalizedOn())
        EXPECT_EQ(thread, clockThread.thread());
}

// Audio sent with echo cancellation (the played stream of another connection as the far end) still arrives,
// also after that played stream has ended.
TEST_F(GstEngineTest, EchoCancelledAudioIsSent)
{
    Peer farPublisher(factory, false);
    const long long farId = publish(farPublisher, false);
    Peer farPlayer(factory, false);
    ASSERT_TRUE(play(farPlayer, farId, false, true));
    ASSERT_TRUE(waitFor([&] { return audioBytes() > 0; }, kEventBound));

    Peer publisher(factory, false);
    publisher.call()->add_audio_track(publisher.call()->handle, true);
    const devservice::ForwarderAnswer answer = forwarder.publish(publisher.offer(false, false));
    ASSERT_TRUE(answer.ok) << answer.error;
    publisher.call()->set_remote_description(publisher.call()->handle, "answer", answer.sdp.c_str());
    ASSERT_TRUE(waitFor([&] { return publisher.reached(kStateConnected); }, kEventBound));
    Peer player(factory, false);
    ASSERT_TRUE(play(player, answer.id, false, true));
    farPlayer.close();
    const size_t before = audioBytes();
    EXPECT_TRUE(waitFor([&] { return audioBytes() > before + 48000; }, kEventBound)) << audioBytes() - before;
}

// A muted connection sends silence in place of its microphone (a tone here) and keeps sending; unmuted, the
// tone comes back. The mute is given before the track exists.
TEST_F(GstEngineTest, MutedAudioArrivesAsSilence)
{
    constexpr size_t kSecond = 48000 * 2 * 2; // what the player writes in a second, at most
    Peer publisher(factory, false);
    publisher.call()->set_audio_muted(publisher.call()->handle, true);
    const long long id = publish(publisher, false);
    Peer player(factory, false);
    ASSERT_TRUE(play(player, id, false, true));
    ASSERT_TRUE(waitFor([&] { return audioBytes() > kSecond / 4; }, kEventBound));
    size_t from = audioBytes();
    ASSERT_TRUE(waitFor([&] { return audioBytes() > from + kSecond / 2; }, kEventBound))
        << "muted audio stops";
    EXPECT_LE(peakFrom(from), 8);

    publisher.call()->set_audio_muted(publisher.call()->handle, false);
    from = audioBytes();
    EXPECT_TRUE(waitFor([&] { return peakFrom(from) > 5000; }, kEventBound)) << peakFrom(from);

    // Muted again: what was under way still plays (a loaded machine holds more of it), then silence that
    // lasts, a whole second of it after the last loud sample.
    publisher.call()->set_audio_muted(publisher.call()->handle, true);
    from = audioBytes();
    EXPECT_TRUE(waitFor([&] { return audioBytes() >= pastLastLoud(from, 8) + kSecond; }, kEventBound))
        << (audioBytes() - from) << " bytes played since, loud up to " << (pastLastLoud(from, 8) - from);
}

// A camera that offers MJPEG only is decoded before it is encoded again (coded twice, the colours stray
// further).
TEST_F(GstEngineTest, MjpegCameraIsPublished)
{
    capture::setCatalog([](const GUID& category) {
        std::vector<capture::DeviceEntry> entries;
        if (category == CLSID_VideoInputDeviceCategory)
            entries.push_back(capture::syntheticCameraEntry(L"Pattern",
                { { MEDIASUBTYPE_MJPG, 640, 480, capture::kInterval30Fps, capture::kInterval30Fps } }));
        return entries;
    });
    Peer publisher(factory);
    publisher.tolerance = 48;
    const long long id = publish(publisher);
    Peer player(factory);
    player.tolerance = 48;
    ASSERT_TRUE(play(player, id, true, false));
    EXPECT_TRUE(waitFor([&] { return player.frameNumbers().size() >= 10; }, kEventBound))
        << player.unreadable;
    // The sender's own pictures are the decoded ones.
    EXPECT_FALSE(publisher.frameNumbers().empty()) << publisher.unreadable;
    capture::setCatalog(nullptr);
}

// The first player's path loses 5 % of the video packets (the forwarder's test setting): it asks for each of
// them again (NACK), the forwarder resends them, and its pictures go on, in order. Both ends offer and take
// the retransmission format; the camera's sender offers one too. Judged by packets, not by how many pictures
// two players show in the same seconds: on a loaded machine a resent packet may come after the player stopped
// waiting for it, and the counts then drift apart without anything being wrong.
TEST_F(GstEngineTest, LostVideoIsAskedAgainAndResent)
{
    devservice::MediaForwarder::Options options;
    options.firstPlayerLoss = 0.05;
    devservice::MediaForwarder lossy(options);
    Peer publisher(factory);
    publisher.call()->add_camera_track(publisher.call()->handle, cameraId().c_str(), 640, 480, 30);
    const std::string published = publisher.offer(false, false);
    EXPECT_NE(published.find("rtx/90000"), std::string::npos) << published;
    const devservice::ForwarderAnswer stream = lossy.publish(published);
    ASSERT_TRUE(stream.ok) << stream.error;
    publisher.call()->set_remote_description(publisher.call()->handle, "answer", stream.sdp.c_str());
    ASSERT_TRUE(waitFor([&] { return publisher.reached(kStateConnected); }, kEventBound));

    Peer player(factory);
    Peer clean(factory);
    for (Peer* peer : { &player, &clean }) {
        const std::string offer = peer->offer(true, false);
        const devservice::ForwarderAnswer answer = lossy.play(stream.id, offer);
        ASSERT_TRUE(answer.ok) << answer.error;
        for (const std::string* sdp : { &offer, &answer.sdp }) {
            EXPECT_NE(sdp->find("rtx/90000"), std::string::npos) << *sdp;
            EXPECT_NE(sdp->find(" nack\r\n"), std::string::npos) << *sdp;
        }
        peer->call()->set_remote_description(peer->call()->handle, "answer", answer.sdp.c_str());
    }
    for (Peer* peer : { &player, &clean })
        ASSERT_TRUE(waitFor([&] { return peer->frameNumbers().size() >= 10; }, kEventBound))
            << peer->unreadable;
    const std::vector<uint32_t> numbers = player.frameNumbers();
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));

    // Counted only from here: reading each picture would set the pace under the sanitizers.
    player.countOnly = true;
    clean.countOnly = true;
    const int shownBefore = player.frames;
    const int cleanBefore = clean.frames;
    // A busy machine encodes a few pictures a second: the losses come as slowly.
    ASSERT_TRUE(waitFor([&] { return lossy.retransmissions(stream.id).dropped >= 10; }, 240s))
        << lossy.retransmissions(stream.id).dropped << " packets dropped";
    // Lost packets are asked for and sent again once a later one shows them missing. Not each one: a packet
    // seen missing when it is already too late to wait for it (a loaded machine holds packets back) is let go
    // by the receiver, as a standard one does.
    EXPECT_TRUE(waitFor(
        [&] {
            const devservice::MediaForwarder::Retransmissions now = lossy.retransmissions(stream.id);
            return now.asked >= 10 && now.resent >= 10;
        },
        240s))
        << lossy.retransmissions(stream.id).dropped << " dropped, " << lossy.retransmissions(stream.id).asked
        << " asked, " << lossy.retransmissions(stream.id).resent << " resent";
    // Its pictures went on through the losses: a packet resent after the player stopped waiting for it costs
    // a picture or a few, never the stream.
    const int shown = player.frames - shownBefore;
    const int cleanShown = clean.frames - cleanBefore;
    EXPECT_GT(cleanShown, 50);
    EXPECT_GE(shown * 4, cleanShown * 3) << shown << " pictures, " << cleanShown << " without loss";
}

// Connections closed at any point, the factory gone first, and many made in turn: each closes and nothing is
// left running.
TEST_F(GstEngineTest, ConnectionsCloseAtAnyPoint)
{
    {
        Peer gathering(factory);
        gathering.call()->add_audio_track(gathering.call()->handle, false);
        gathering.call()->create_offer(gathering.call()->handle, true, true);
        gathering.close();
    }
    {
        Peer orphan(factory);
        destroy_peer_connection_factory(&factory);
        orphan.offer(true, false);
        orphan.close();
        factory = create_peer_connection_factory();
    }
    // Counted with no factory and GLib's pooled threads let go as soon as they idle: every thread the engine
    // and its pipelines start must be gone again once the factory is.
    g_thread_pool_set_max_unused_threads(0);
    destroy_peer_connection_factory(&factory);
    const size_t before = settledThreadCount();
    factory = create_peer_connection_factory();
    for (int i = 0; i < 20; ++i) {
        Peer peer(factory);
        ASSERT_NE(peer.call(), nullptr);
        if (i % 2)
            peer.call()->add_audio_track(peer.call()->handle, false);
        if (i % 3 == 0) {
            EXPECT_FALSE(peer.offer(true, i % 2 == 1).empty());
        }
        peer.close();
    }
    destroy_peer_connection_factory(&factory);
    EXPECT_TRUE(waitFor([&] { return threadCount() <= before; }, kEventBound))
        << threadCount() << " threads, " << before << " before";
    g_thread_pool_set_max_unused_threads(2);
    factory = create_peer_connection_factory();
}

// The description with every line starting `prefix` replaced by `replacement`.
std::string withLine(const std::string& sdp, const std::string& prefix, const std::string& replacement)
{
    std::string out;
    size_t start = 0;
    while (start < sdp.size()) {
        size_t end = sdp.find('\n', start);
        end = end == std::string::npos ? sdp.size() : end + 1;
        std::string line = sdp.substr(start, end - start);
        if (line.compare(0, prefix.size(), prefix) == 0)
            line = replacement + "\r\n";
        out += line;
        start = end;
    }
    return out;
}

// Remote descriptions webrtcbin refuses are the connection's failure, and it never reports itself connected:
// text that only starts like a description, one without media lines, and a real answer to another offer (one
// media line where this offer has two).
TEST_F(GstEngineTest, RefusedRemoteDescriptionsFailTheConnection)
{
    Peer publisher(factory, false);
    const long long id = publish(publisher, false);
    // The answer to another offer, taken by that offer's connection (the forwarder's player comes up).
    Peer listener(factory);
    const devservice::ForwarderAnswer other = forwarder.play(id, listener.offer(false, true));
    ASSERT_TRUE(other.ok) << other.error;
    listener.call()->set_remote_description(listener.call()->handle, "answer", other.sdp.c_str());
    const struct {
        const char* what;
        std::string sdp;
    } rows[] = {
        { "v=0 and a word", "v=0 answer" },
        { "v=0 alone", "v=0\r\n" },
        { "no media lines", "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n" },
        { "the answer to another offer", other.sdp },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Peer player(factory);
        ASSERT_FALSE(player.offer(true, true).empty());
        player.call()->set_remote_description(player.call()->handle, "answer", row.sdp.c_str());
        EXPECT_TRUE(waitFor([&] { return player.reached(kStateFailed); }, 60s));
        EXPECT_FALSE(player.reached(kStateConnected));
        EXPECT_FALSE(player.reached(kStateLost));
    }
}

// The description without the lines starting `prefix`.
std::string withoutLines(const std::string& sdp, const std::string& prefix)
{
    std::string out;
    size_t start = 0;
    while (start < sdp.size()) {
        size_t end = sdp.find('\n', start);
        end = end == std::string::npos ? sdp.size() : end + 1;
        if (sdp.compare(start, prefix.size(), prefix) != 0)
            out += sdp.substr(start, end - start);
        start = end;
    }
    return out;
}

// Connections whose answer was applied but that cannot come up fail: one whose far end never answers its ICE
// checks (another connection's offer, made to read as an answer), and one given no candidate at all, which
// ICE never decides and the bound does. A player of the forwarder, answered first, either came up before its
// bound passed and reports no failure, or (on a machine too loaded to connect in time) failed: never both.
TEST_F(GstEngineTest, ConnectionsThatCannotComeUpFail)
{
    Peer publisher(factory, false);
    const long long id = publish(publisher, false);
    setConnectTimeout(8s); // read as each connection is made
    Peer player(factory);
    Peer farEnd(factory);
    Peer unanswered(factory);
    Peer noCandidates(factory);
    std::string answer = withLine(farEnd.offer(false, true), "a=setup:", "a=setup:active");
    answer = withLine(answer, "a=recvonly", "a=sendonly");
    ASSERT_FALSE(unanswered.offer(false, true).empty());
    ASSERT_FALSE(noCandidates.offer(false, true).empty());
    const devservice::ForwarderAnswer played = forwarder.play(id, player.offer(false, true));
    ASSERT_TRUE(played.ok) << played.error;
    player.call()->set_remote_description(player.call()->handle, "answer", played.sdp.c_str());
    EXPECT_TRUE(
        waitFor([&] { return player.reached(kStateConnected) || player.reached(kStateFailed); }, 60s));
    unanswered.call()->set_remote_description(unanswered.call()->handle, "answer", answer.c_str());
    const std::string withoutCandidates = withoutLines(answer, "a=candidate");
    noCandidates.call()->set_remote_description(
        noCandidates.call()->handle, "answer", withoutCandidates.c_str());
    EXPECT_TRUE(waitFor([&] { return unanswered.reached(kStateFailed); }, 60s));
    EXPECT_TRUE(waitFor([&] { return noCandidates.reached(kStateFailed); }, 60s));
    EXPECT_FALSE(unanswered.reached(kStateConnected));
    EXPECT_FALSE(noCandidates.reached(kStateConnected));
    // The player's bound, started before the last one's, has passed.
    EXPECT_FALSE(player.reached(kStateConnected) && player.reached(kStateFailed));
    EXPECT_FALSE(player.reached(kStateLost));
}

// The connection's local description as the engine holds it.
std::string localDescription(Peer& peer)
{
    const int length = peer.call()->get_local_description(peer.call()->handle, nullptr, 0);
    std::string text(size_t(std::max(length, 0)) + 1, '\0');
    peer.call()->get_local_description(peer.call()->handle, text.data(), int(text.size()));
    text.resize(size_t(std::max(length, 0)));
    return text;
}

// Connected connections whose network is cut report themselves lost, whether they send only (nothing but the
// far end's reports comes back: the bound on its proofs decides) or receive (its media stops). One whose
// network stays sends on past the bound on the far end's reports alone.
TEST_F(GstEngineTest, ConnectionsWhoseNetworkIsCutAreLost)
{
    constexpr auto kBound = 8s;
    setProofTimeout(kBound); // read as each connection is made
    Peer cutPublisher(factory, false);
    Peer keptPublisher(factory, false);
    publish(cutPublisher, false);
    const long long keptId = publish(keptPublisher, false);
    Peer cutPlayer(factory);
    Peer keptPlayer(factory);
    ASSERT_TRUE(play(cutPlayer, keptId, false, true));
    ASSERT_TRUE(play(keptPlayer, keptId, false, true));
    const auto connected = std::chrono::steady_clock::now();

    testsupport::UdpCut publisherCut(testsupport::candidatePorts(localDescription(cutPublisher)));
    ASSERT_TRUE(publisherCut.ok()) << publisherCut.error();
    testsupport::UdpCut playerCut(testsupport::candidatePorts(localDescription(cutPlayer)));
    ASSERT_TRUE(playerCut.ok()) << playerCut.error();
    EXPECT_TRUE(waitFor([&] { return cutPublisher.reached(kStateLost); }, 60s));
    EXPECT_TRUE(waitFor([&] { return cutPlayer.reached(kStateLost); }, 60s));
    EXPECT_FALSE(cutPublisher.reached(kStateFailed));

    // What is meant here is a span: twice the bound since the kept ones connected, and they are still up.
    std::this_thread::sleep_until(connected + 2 * kBound);
    EXPECT_FALSE(keptPublisher.reached(kStateLost));
    EXPECT_FALSE(keptPlayer.reached(kStateLost));
    EXPECT_TRUE(forwarder.holds(keptId));
}

// A pause of the network shorter than the bound on the far end's proofs ends nothing: a player whose network
// is cut for 12 s (its pictures came every 33 ms before) is not lost, and its pictures come again on the same
// connection once the network is back.
TEST_F(GstEngineTest, APlayerWhoseNetworkPausesCarriesOn)
{
    Peer publisher(factory, false);
    const long long id = publish(publisher);
    Peer player(factory);
    ASSERT_TRUE(play(player, id, true, false));
    ASSERT_TRUE(waitFor([&] { return player.frameNumbers().size() >= 5; }, kEventBound));
    int frozen = 0;
    {
        testsupport::UdpCut cut(testsupport::candidatePorts(localDescription(player)));
        ASSERT_TRUE(cut.ok()) << cut.error();
        // The pause itself is what is tried: its length is the test's, not a wait for anything. Past its
        // first seconds nothing comes.
        std::this_thread::sleep_for(3s);
        frozen = player.frames;
        std::this_thread::sleep_for(9s);
        EXPECT_EQ(player.frames, frozen) << "pictures came through the cut";
    }
    const std::vector<uint32_t> before = player.frameNumbers();
    EXPECT_TRUE(waitFor([&] { return player.frameNumbers().size() >= before.size() + 10; }, kEventBound))
        << player.unreadable << " unreadable";
    const std::vector<uint32_t> after = player.frameNumbers();
    ASSERT_GT(after.size(), before.size());
    EXPECT_GT(after.back(), before.back());
    EXPECT_FALSE(player.reached(kStateLost));
    EXPECT_FALSE(player.reached(kStateFailed));
    EXPECT_FALSE(publisher.reached(kStateLost));
}

// A tone encoded as the studio's publisher encodes its sound, each packet pushed into the relay; the latest
// packet is kept.
class ToneEncoder {
public:
    explicit ToneEncoder(std::shared_ptr<OpusRelay> relay)
        : m_relay(std::move(relay))
    {
        EXPECT_TRUE(gst_init_check(nullptr, nullptr, nullptr));
        const std::string description = "audiotestsrc is-live=true wave=sine ! " + opusEncoderDescription()
            + " ! appsink name=out sync=false";
        m_pipeline = gst_parse_launch(description.c_str(), nullptr);
        EXPECT_NE(m_pipeline, nullptr) << description;
        if (!m_pipeline)
            return;
        GstElement* sink = gst_bin_get_by_name(GST_BIN(m_pipeline), "out");
        GstAppSinkCallbacks callbacks {};
        callbacks.new_sample = [](GstAppSink* appsink, gpointer data) {
            auto* self = static_cast<ToneEncoder*>(data);
            GstSample* sample = gst_app_sink_pull_sample(appsink);
            if (!sample)
                return GST_FLOW_OK;
            GstMapInfo map;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                self->m_relay->push(map.data, map.size);
                {
                    std::lock_guard lock(self->m_mutex);
                    self->m_latest.assign(map.data, map.data + map.size);
                }
                ++self->packets;
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
            return GST_FLOW_OK;
        };
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
        gst_object_unref(sink);
        gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
    }
    ~ToneEncoder()
    {
        if (!m_pipeline)
            return;
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_pipeline);
    }

    std::vector<uint8_t> latest()
    {
        std::lock_guard lock(m_mutex);
        return m_latest;
    }

    std::atomic<int> packets { 0 };

private:
    std::shared_ptr<OpusRelay> m_relay;
    GstElement* m_pipeline = nullptr;
    std::mutex m_mutex;
    std::vector<uint8_t> m_latest;
};

// A relayed track sends packets encoded elsewhere as they are: with the connection's own microphone silent,
// the player hears the relay's tone. The connection lets go of the relay's listener when it closes.
TEST_F(GstEngineTest, RelayedOpusIsPlayedBack)
{
    ScopedEnv silentMicrophone { "TAVICAST_AUDIO_SOURCE", std::string("audiotestsrc is-live=true wave=silence") };
    auto relay = std::make_shared<OpusRelay>();
    ToneEncoder tone(relay);
    Peer publisher(factory, false);
    ASSERT_NE(publisher.call(), nullptr);
    publisher.call()->add_relayed_audio_track(publisher.call()->handle, relay);
    EXPECT_EQ(relay->listeners(), 1u);
    const std::string offer = publisher.offer(false, false);
    EXPECT_NE(offer.find("OPUS/48000"), std::string::npos) << offer;
    const devservice::ForwarderAnswer answer = forwarder.publish(offer);
    ASSERT_TRUE(answer.ok) << answer.error;
    publisher.call()->set_remote_description(publisher.call()->handle, "answer", answer.sdp.c_str());
    ASSERT_TRUE(waitFor([&] { return publisher.reached(kStateConnected); }, kEventBound));

    Peer player(factory, false);
    ASSERT_TRUE(play(player, answer.id, false, true));
    EXPECT_TRUE(waitFor([&] { return audioBytes() > 48000 && peakFrom(0) > 5000; }, kEventBound))
        << audioBytes() << " bytes, peak " << peakFrom(0) << ", " << tone.packets << " packets relayed";
    publisher.close();
    EXPECT_EQ(relay->listeners(), 0u);
}

// Connections with relayed tracks closed at every stage (fresh, offered, connected and sending) while real
// packets pour in from two threads, faster than real time: nothing reaches a pipeline that is gone (ASan), and
// the relay ends with no listener, also for a connection that held the last reference to its relay.
TEST_F(GstEngineTest, RelayedTracksCloseWhilePacketsArrive)
{
    auto relay = std::make_shared<OpusRelay>();
    std::vector<uint8_t> packet;
    {
        ToneEncoder tone(relay);
        ASSERT_TRUE(waitFor([&] { return tone.packets > 0; }, kEventBound));
        packet = tone.latest();
    }
    ASSERT_FALSE(packet.empty());
    // Two threads pushing it until they are stopped (also when an assertion leaves the test early).
    struct Pushers {
        ~Pushers() { stop(); }
        void stop()
        {
            running = false;
            for (auto& thread : threads)
                thread.join();
            threads.clear();
        }
        std::atomic<bool> running { true };
        std::vector<std::thread> threads;
    } pushers;
    for (int i = 0; i < 2; ++i) {
        pushers.threads.emplace_back([&] {
            while (pushers.running) {
                relay->push(packet.data(), packet.size());
                std::this_thread::yield();
            }
        });
    }
    {
        Peer sending(factory, false);
        sending.call()->add_relayed_audio_track(sending.call()->handle, relay);
        const devservice::ForwarderAnswer answer = forwarder.publish(sending.offer(false, false));
        ASSERT_TRUE(answer.ok) << answer.error;
        sending.call()->set_remote_description(sending.call()->handle, "answer", answer.sdp.c_str());
        EXPECT_TRUE(waitFor([&] { return sending.reached(kStateConnected); }, kEventBound));
        sending.close();
    }
    for (int i = 0; i < 12; ++i) {
        Peer peer(factory, false);
        ASSERT_NE(peer.call(), nullptr);
        peer.call()->add_relayed_audio_track(peer.call()->handle, relay);
        if (i % 3 == 1)
            peer.call()->create_offer(peer.call()->handle, false, false);
        else if (i % 3 == 2) {
            EXPECT_FALSE(peer.offer(false, false).empty());
        }
        peer.close();
    }
    pushers.stop();
    EXPECT_EQ(relay->listeners(), 0u);

    // Its own relay, let go by the test at once: the connection keeps it until it closes.
    Peer owner(factory, false);
    owner.call()->add_relayed_audio_track(owner.call()->handle, std::make_shared<OpusRelay>());
    EXPECT_FALSE(owner.offer(false, false).empty());
    owner.close();
}

} // namespace

namespace {

// B, G, R, X to I420 (BT.601, limited range), one picture.
struct I420 {
    std::vector<uint8_t> y, u, v;
};
I420 patternPicture(int width, int height, uint32_t number)
{
    std::vector<uint8_t> bgrx(size_t(width) * height * 4);
    capture::testpattern::drawBgrx(bgrx.data(), width * 4, width, height, number);
    I420 out { std::vector<uint8_t>(size_t(width) * height), std::vector<uint8_t>(size_t(width / 2) * (height / 2)),
        std::vector<uint8_t>(size_t(width / 2) * (height / 2)) };
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            const uint8_t* p = &bgrx[(size_t(row) * width + col) * 4];
            out.y[size_t(row) * width + col] = uint8_t(((66 * p[2] + 129 * p[1] + 25 * p[0] + 128) >> 8) + 16);
            if (row % 2 == 0 && col % 2 == 0) {
                out.u[size_t(row / 2) * (width / 2) + col / 2]
                    = uint8_t(((-38 * p[2] - 74 * p[1] + 112 * p[0] + 128) >> 8) + 128);
                out.v[size_t(row / 2) * (width / 2) + col / 2]
                    = uint8_t(((112 * p[2] - 94 * p[1] - 18 * p[0] + 128) >> 8) + 128);
            }
        }
    }
    return out;
}

TEST_F(GstEngineTest, StudioPublisherSendsPicturesAndHandsThemOutEncoded)
{
    zovwebrtc::PublisherSettings bad;
    bad.width = 0;
    std::string error;
    EXPECT_EQ(zovwebrtc::StreamPublisher::create(bad, {}, &error), nullptr);
    EXPECT_FALSE(error.empty());

    zovwebrtc::PublisherSettings settings;
    settings.width = 320;
    settings.height = 240;
    settings.bitrateKbps = 800;
    settings.keyFrameInterval = 15;
    settings.audioSource = "audiotestsrc is-live=true";
    std::atomic<bool> offered { false };
    std::atomic<int> connected { 0 };
    std::atomic<int> keyFrames { 0 };
    std::atomic<int> audioPackets { 0 };
    zovwebrtc::PublisherCallbacks callbacks;
    callbacks.offerReady = [&] { offered = true; };
    callbacks.stateChanged = [&](int state) {
        if (state == kStateConnected)
            ++connected;
    };
    callbacks.encoded = [&](bool video, const uint8_t*, size_t size, int64_t, bool key) {
        if (video && key && size > 0)
            ++keyFrames;
        if (!video && size > 0)
            ++audioPackets;
    };
    auto publisher = zovwebrtc::StreamPublisher::create(settings, callbacks, &error);
    ASSERT_NE(publisher, nullptr) << error;
    const I420 wrongSize = patternPicture(160, 120, 0);
    EXPECT_FALSE(publisher->pushI420(wrongSize.y.data(), wrongSize.u.data(), wrongSize.v.data(), 160, 80, 80, 160, 120));

    publisher->createOffer();
    ASSERT_TRUE(waitFor([&] { return offered.load(); }, kEventBound));
    const devservice::ForwarderAnswer answer = forwarder.publish(publisher->localDescription());
    ASSERT_TRUE(answer.ok) << answer.error;
    ASSERT_TRUE(publisher->setAnswer(answer.sdp));

    std::atomic<bool> running { true };
    std::thread pictures([&] {
        for (uint32_t number = 1; running; ++number) {
            const I420 picture = patternPicture(320, 240, number);
            publisher->pushI420(picture.y.data(), picture.u.data(), picture.v.data(), 320, 160, 160, 320, 240);
            std::this_thread::sleep_for(33ms);
        }
    });
    Peer player(factory);
    EXPECT_TRUE(play(player, answer.id, true, false));
    EXPECT_TRUE(waitFor([&] { return player.frameNumbers().size() >= 20; }, kEventBound))
        << player.unreadable;
    running = false;
    pictures.join();
    const std::vector<uint32_t> numbers = player.frameNumbers();
    std::string seen;
    for (uint32_t number : numbers)
        seen += std::to_string(number) + " ";
    EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()))
        << seen << "; " << player.unreadable << " unreadable";
    EXPECT_EQ(connected.load(), 1);
    EXPECT_GE(keyFrames.load(), 2);
    EXPECT_GT(audioPackets.load(), 0);
}

// A far end of a publisher made of a webrtcbin alone: it answers the offer, receives what is sent (counting
// the RTP packets) and reports on it as every WebRTC receiver does. Its ICE agent checks no consent, so a
// pause of the network ends nothing on its side.
class Receiver {
public:
    Receiver()
    {
        EXPECT_TRUE(gst_init_check(nullptr, nullptr, nullptr));
        m_pipeline = gst_pipeline_new(nullptr);
        m_webrtc = gst_element_factory_make("webrtcbin", nullptr);
        EXPECT_NE(m_webrtc, nullptr);
        if (!m_webrtc)
            return;
        g_object_set(m_webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
        GObject* ice = nullptr;
        g_object_get(m_webrtc, "ice-agent", &ice, nullptr);
        GObject* agent = nullptr;
        g_object_get(ice, "agent", &agent, nullptr);
        g_object_set(agent, "upnp", FALSE, "ice-tcp", FALSE, nullptr);
        gboolean added = FALSE;
        g_signal_emit_by_name(ice, "add-local-ip-address", "127.0.0.1", &added);
        g_object_unref(agent);
        g_object_unref(ice);
        g_signal_connect(m_webrtc, "pad-added", G_CALLBACK(onPadAdded), this);
        gst_bin_add(GST_BIN(m_pipeline), m_webrtc);
        gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
    }
    ~Receiver()
    {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_pipeline);
    }

    // The complete answer to a publisher's offer of video and sound; empty when there is none.
    std::string answer(const std::string& offer)
    {
        // A transceiver for each m-line, in their order, before the offer is applied.
        for (const char* caps :
            { "application/x-rtp,media=video,encoding-name=VP8,clock-rate=90000,payload=96",
                "application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,payload=111" }) {
            GstCaps* codec = gst_caps_from_string(caps);
            GstWebRTCRTPTransceiver* transceiver = nullptr;
            g_signal_emit_by_name(m_webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY,
                codec, &transceiver);
            if (transceiver)
                gst_object_unref(transceiver);
            gst_caps_unref(codec);
        }
        GstSDPMessage* sdp = nullptr;
        gst_sdp_message_new_from_text(offer.c_str(), &sdp);
        GstWebRTCSessionDescription* remote
            = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, sdp);
        GstPromise* applied = gst_promise_new();
        g_signal_emit_by_name(m_webrtc, "set-remote-description", remote, applied);
        gst_promise_wait(applied);
        gst_promise_unref(applied);
        gst_webrtc_session_description_free(remote);
        GstPromise* made = gst_promise_new();
        g_signal_emit_by_name(m_webrtc, "create-answer", nullptr, made);
        GstWebRTCSessionDescription* answer = nullptr;
        if (gst_promise_wait(made) == GST_PROMISE_RESULT_REPLIED && gst_promise_get_reply(made))
            gst_structure_get(
                gst_promise_get_reply(made), "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr);
        gst_promise_unref(made);
        if (!answer)
            return {};
        GstPromise* set = gst_promise_new();
        g_signal_emit_by_name(m_webrtc, "set-local-description", answer, set);
        gst_promise_wait(set);
        gst_promise_unref(set);
        gst_webrtc_session_description_free(answer);
        reportOften();
        if (!waitFor(
                [&] {
                    GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
                    g_object_get(m_webrtc, "ice-gathering-state", &state, nullptr);
                    return state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE;
                },
                kEventBound))
            return {};
        GstWebRTCSessionDescription* local = nullptr;
        g_object_get(m_webrtc, "local-description", &local, nullptr);
        if (!local)
            return {};
        gchar* text = gst_sdp_message_as_text(local->sdp);
        const std::string complete = text;
        g_free(text);
        gst_webrtc_session_description_free(local);
        return complete;
    }

    std::atomic<int> packets { 0 }; // RTP packets received
    std::atomic<int> videoPackets { 0 }; // of those, the video's

private:
    // Reports go out every half second or so, as a receiver that asks for what it lost answers a gap at once,
    // rather than at RTCP's 5 s: a pause of the network then leaves the publisher without a proof for little
    // longer than the pause itself, on a busy machine too.
    void reportOften()
    {
        GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(m_webrtc), "rtpbin");
        if (!rtpbin)
            return;
        GObject* session = nullptr;
        g_signal_emit_by_name(rtpbin, "get-internal-session", 0u, &session);
        if (session) {
            g_object_set(session, "rtcp-min-interval", guint64(GST_SECOND / 2), nullptr);
            g_object_unref(session);
        }
        gst_object_unref(rtpbin);
    }

    static void onPadAdded(GstElement*, GstPad* pad, gpointer data)
    {
        auto* self = static_cast<Receiver*>(data);
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
            return;
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        gst_bin_add(GST_BIN(self->m_pipeline), sink);
        gst_element_sync_state_with_parent(sink);
        GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
        gst_pad_link(pad, sinkPad);
        gst_object_unref(sinkPad);
        GstCaps* caps = gst_pad_get_current_caps(pad);
        const char* media
            = caps ? gst_structure_get_string(gst_caps_get_structure(caps, 0), "media") : nullptr;
        const bool video = media && std::strcmp(media, "video") == 0;
        if (caps)
            gst_caps_unref(caps);
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER,
            video ? GstPadProbeCallback([](GstPad*, GstPadProbeInfo*, gpointer data) {
                auto* self = static_cast<Receiver*>(data);
                ++self->packets;
                ++self->videoPackets;
                return GST_PAD_PROBE_OK;
            })
                  : GstPadProbeCallback([](GstPad*, GstPadProbeInfo*, gpointer data) {
                        ++static_cast<Receiver*>(data)->packets;
                        return GST_PAD_PROBE_OK;
                    }),
            self, nullptr);
    }

    GstElement* m_pipeline = nullptr;
    GstElement* m_webrtc = nullptr;
};

// The studio's publisher and a far end of the test's, connected, with what the publisher reported.
struct PublishedLink {
    explicit PublishedLink(const zovwebrtc::PublisherSettings& settings)
    {
        zovwebrtc::PublisherCallbacks callbacks;
        callbacks.offerReady = [this] { offered = true; };
        callbacks.stateChanged = [this](int state) {
            std::lock_guard lock(mutex);
            states.push_back(state);
        };
        std::string error;
        publisher = zovwebrtc::StreamPublisher::create(settings, callbacks, &error);
        EXPECT_NE(publisher, nullptr) << error;
    }
    ~PublishedLink() { publisher.reset(); } // before what its callbacks reach

    // True once connected with media flowing.
    bool connect()
    {
        publisher->createOffer();
        if (!waitFor([&] { return offered.load(); }, kEventBound))
            return false;
        offer = publisher->localDescription();
        const std::string answer = receiver.answer(offer);
        return !answer.empty() && publisher->setAnswer(answer)
            && waitFor([&] { return reached(kStateConnected) && receiver.packets > 50; }, kEventBound);
    }
    bool reached(int state)
    {
        std::lock_guard lock(mutex);
        return std::find(states.begin(), states.end(), state) != states.end();
    }

    Receiver receiver;
    std::unique_ptr<zovwebrtc::StreamPublisher> publisher;
    std::string offer;
    std::atomic<bool> offered { false };
    std::mutex mutex;
    std::vector<int> states;
};

// The studio's publisher is judged by its far end's proofs, as the engine's connections are: cut for 22 s,
// longer than its far end's reports were ever apart (and than the publisher's own bound once was) and within
// 30 s with the reports on either side of it, it is not lost and its media reaches the far end again
// on the same connection once the network is back; under a bound of 8 s on the proofs, one whose far end
// reports goes on past the bound, and one cut for good is lost.
TEST(StudioPublisherPause, APauseEndsNothingAndACutPastTheBoundIsLost)
{
    zovwebrtc::PublisherSettings settings;
    settings.width = 320;
    settings.height = 240;
    settings.keyFrameInterval = 15;
    settings.audioSource = "audiotestsrc is-live=true";
    PublishedLink paused(settings);
    zovwebrtc::setProofTimeout(8s); // read as each publisher is made
    PublishedLink kept(settings);
    PublishedLink cut(settings);
    zovwebrtc::setProofTimeout(30s);
    PublishedLink* const links[] = { &paused, &kept, &cut };
    for (PublishedLink* link : links)
        ASSERT_NE(link->publisher, nullptr);
    std::atomic<bool> running { true };
    std::thread pictures([&] {
        for (uint32_t number = 1; running; ++number) {
            const I420 picture = patternPicture(320, 240, number);
            for (PublishedLink* link : links)
                link->publisher->pushI420(
                    picture.y.data(), picture.u.data(), picture.v.data(), 320, 160, 160, 320, 240);
            std::this_thread::sleep_for(33ms);
        }
    });
    const auto stop = [&] {
        running = false;
        pictures.join();
    };
    for (PublishedLink* link : links) {
        if (!link->connect()) {
            stop();
            FAIL() << "a publisher did not connect";
        }
    }
    testsupport::UdpCut forGood(testsupport::candidatePorts(cut.offer));
    EXPECT_TRUE(forGood.ok()) << forGood.error();
    {
        testsupport::UdpCut pause(testsupport::candidatePorts(paused.offer));
        EXPECT_TRUE(pause.ok()) << pause.error();
        // The pause itself is what is tried: its length is the test's, not a wait for anything.
        std::this_thread::sleep_for(3s);
        const int frozen = paused.receiver.packets;
        std::this_thread::sleep_for(19s);
        EXPECT_EQ(paused.receiver.packets, frozen) << "packets came through the cut";
    }
    const int before = paused.receiver.videoPackets;
    EXPECT_TRUE(waitFor([&] { return paused.receiver.videoPackets > before + 50; }, kEventBound));
    EXPECT_TRUE(waitFor([&] { return cut.reached(kStateLost); }, kEventBound));
    stop();
    EXPECT_FALSE(paused.reached(kStateLost));
    EXPECT_FALSE(kept.reached(kStateLost));
}

// The pattern numbers read from VP8 frames of that size, decoded here.
std::vector<uint32_t> decodedNumbers(const std::vector<std::vector<uint8_t>>& frames, int width, int height)
{
    const std::string description = "appsrc name=in format=time caps=\"video/x-vp8,width=" + std::to_string(width)
        + ",height=" + std::to_string(height) + ",framerate=30/1\" ! vp8dec ! videoconvert"
          " ! video/x-raw,format=BGRx ! appsink name=out sync=false";
    GstElement* pipeline = gst_parse_launch(description.c_str(), nullptr);
    if (!pipeline)
        return {};
    GstElement* in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstClockTime time = 0;
    for (const auto& frame : frames) {
        GstBuffer* buffer = gst_buffer_new_memdup(frame.data(), frame.size());
        GST_BUFFER_PTS(buffer) = time;
        time += GST_SECOND / 30;
        gst_app_src_push_buffer(GST_APP_SRC(in), buffer);
    }
    gst_app_src_end_of_stream(GST_APP_SRC(in));
    std::vector<uint32_t> numbers;
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(out), 10 * GST_SECOND)) {
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        const GstStructure* caps = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
        int seenWidth = 0;
        int seenHeight = 0;
        gst_structure_get_int(caps, "width", &seenWidth);
        gst_structure_get_int(caps, "height", &seenHeight);
        if (seenWidth == width && seenHeight == height && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const int stride = int(map.size / size_t(height));
            if (auto number = testpattern_reader::readBgrx(map.data, stride, width, height))
                numbers.push_back(*number);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(in);
    gst_object_unref(out);
    gst_object_unref(pipeline);
    return numbers;
}

// Every size the studio's settings offer, and one whose rows GStreamer pads (chroma of 321 bytes): the
// pictures pushed in tightly packed rows come out of the encoder whole, pattern and all.
TEST(StudioPublisherSizes, EveryOfferedSizeEncodesThePicturesPushed)
{
    for (const auto& [width, height] :
        std::vector<std::pair<int, int>> { { 1280, 720 }, { 960, 540 }, { 720, 1280 }, { 540, 960 }, { 642, 362 } }) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        zovwebrtc::PublisherSettings settings;
        settings.width = width;
        settings.height = height;
        settings.keyFrameInterval = 5;
        settings.bitrateKbps = 8000;
        std::mutex mutex;
        std::vector<std::vector<uint8_t>> frames;
        zovwebrtc::PublisherCallbacks callbacks;
        callbacks.encoded = [&](bool video, const uint8_t* data, size_t size, int64_t, bool key) {
            std::lock_guard lock(mutex);
            if (video && (key || !frames.empty()))
                frames.emplace_back(data, data + size);
        };
        std::string error;
        auto publisher = zovwebrtc::StreamPublisher::create(settings, callbacks, &error);
        ASSERT_NE(publisher, nullptr) << error;
        for (uint32_t number = 1; number <= 8; ++number) {
            const I420 picture = patternPicture(width, height, number);
            EXPECT_TRUE(publisher->pushI420(picture.y.data(), picture.u.data(), picture.v.data(), width, width / 2,
                width / 2, width, height));
            std::this_thread::sleep_for(40ms);
        }
        EXPECT_TRUE(waitFor(
            [&] {
                std::lock_guard lock(mutex);
                return frames.size() >= 3;
            },
            kEventBound));
        publisher.reset();
        const std::vector<uint32_t> numbers = decodedNumbers(frames, width, height);
        EXPECT_GE(numbers.size(), 3u) << frames.size() << " frames encoded";
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
    }
}

// Cameras of a size whose rows GStreamer pads deliver tightly packed pictures; each format reaches a player
// whole.
TEST_F(GstEngineTest, OddSizedCamerasArePublishedWhole)
{
    for (const GUID& subtype : { MEDIASUBTYPE_NV12, MEDIASUBTYPE_I420 }) {
        SCOPED_TRACE(subtype == MEDIASUBTYPE_NV12 ? "NV12" : "I420");
        capture::setCatalog([subtype](const GUID& category) {
            std::vector<capture::DeviceEntry> entries;
            if (category == CLSID_VideoInputDeviceCategory)
                entries.push_back(capture::syntheticCameraEntry(
                    L"Pattern", { { subtype, 642, 362, capture::kInterval30Fps, capture::kInterval30Fps } }));
            return entries;
        });
        Peer publisher(factory);
        const long long id = publish(publisher);
        Peer player(factory);
        ASSERT_TRUE(play(player, id, true, false));
        EXPECT_TRUE(waitFor([&] { return player.frameNumbers().size() >= 10; }, kEventBound))
            << player.unreadable;
        player.close();
        publisher.close();
        capture::setCatalog(nullptr);
    }
}

// Pictures pushed far faster than the encoder takes them (1080p, no pause): only the latest few wait, so
// memory stays flat and the picture encoded next is never more than a few behind the one pushed.
TEST(StudioPublisherQueue, AStarvedEncoderKeepsTheLatestPicturesOnly)
{
    zovwebrtc::PublisherSettings settings;
    settings.width = 1920;
    settings.height = 1080;
    std::atomic<int> encoded { 0 };
    zovwebrtc::PublisherCallbacks callbacks;
    callbacks.encoded = [&](bool video, const uint8_t*, size_t, int64_t, bool) {
        if (video)
            ++encoded;
    };
    std::string error;
    auto publisher = zovwebrtc::StreamPublisher::create(settings, callbacks, &error);
    ASSERT_NE(publisher, nullptr) << error;
    const I420 picture = patternPicture(settings.width, settings.height, 7);
    size_t mostQueued = 0;
    for (int i = 0; i < 150; ++i) {
        EXPECT_TRUE(publisher->pushI420(picture.y.data(), picture.u.data(), picture.v.data(), settings.width,
            settings.width / 2, settings.width / 2, settings.width, settings.height));
        mostQueued = std::max(mostQueued, publisher->queuedPictures());
    }
    EXPECT_LE(mostQueued, 2u);
    EXPECT_TRUE(waitFor([&] { return encoded.load() > 0 && publisher->queuedPictures() == 0; }, kEventBound));
    EXPECT_LT(encoded.load(), 150) << "the encoder was not starved: nothing shows the bound";
}

// Small pictures, one key unit in 1,000: a picture lost on the way is not hidden by a key unit soon after.
zovwebrtc::PublisherSettings smallPictureRareKeyUnitSettings()
{
    zovwebrtc::PublisherSettings settings;
    settings.width = 320;
    settings.height = 240;
    settings.bitrateKbps = 800;
    settings.keyFrameInterval = 1000;
    return settings;
}

// A branch of the encoded units held up past its queue's bound (here the hand-out, whose callback blocks for
// seconds, as a busy machine may hold the sending thread) loses units. It must go on only from a key unit:
// the units after a gap refer to pictures the far end never got, and would be decoded into wrong pictures
// until the next key unit, which this encoding (one key unit in 1,000) would not send for half a minute.
TEST(StudioPublisherGap, ABranchHeldUpPastItsBoundGoesOnFromAKeyUnit)
{
    const zovwebrtc::PublisherSettings settings = smallPictureRareKeyUnitSettings();
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> units;
    std::vector<int64_t> times; // of the units, in microseconds of the pipeline's running time
    std::atomic<bool> held { false };
    std::mutex holdMutex;
    std::condition_variable released;
    bool release = false;
    std::chrono::steady_clock::time_point heldAt;
    zovwebrtc::PublisherCallbacks callbacks;
    callbacks.encoded = [&](bool video, const uint8_t* data, size_t size, int64_t timeUs, bool) {
        if (!video)
            return;
        size_t count = 0;
        {
            std::lock_guard lock(mutex);
            units.emplace_back(data, data + size);
            times.push_back(timeUs);
            count = units.size();
        }
        if (count == 10) {
            heldAt = std::chrono::steady_clock::now();
            held = true;
            std::unique_lock lock(holdMutex);
            released.wait(lock, [&] { return release; });
        }
    };
    std::string error;
    auto publisher = zovwebrtc::StreamPublisher::create(settings, callbacks, &error);
    ASSERT_NE(publisher, nullptr) << error;
    std::atomic<bool> running { true };
    std::atomic<uint32_t> pushed { 0 };
    std::thread pictures([&] {
        for (uint32_t number = 1; running; ++number) {
            const I420 picture = patternPicture(320, 240, number);
            publisher->pushI420(
                picture.y.data(), picture.u.data(), picture.v.data(), 320, 160, 160, 320, 240);
            pushed = number;
            std::this_thread::sleep_for(33ms);
        }
    });
    ASSERT_TRUE(waitFor([&] { return held.load(); }, kEventBound));
    // Over eight seconds of pictures while the hand-out is held: far past the three its queue holds.
    const uint32_t pushedWhenHeld = pushed;
    EXPECT_TRUE(waitFor([&] { return pushed >= pushedWhenHeld + 250; }, kEventBound));
    // Pictures pushed from now on are stamped at least this much later than the one held.
    int64_t after = 0;
    {
        std::lock_guard lock(mutex);
        after = times[9]
            + std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - heldAt)
                  .count();
    }
    {
        std::lock_guard lock(holdMutex);
        release = true;
    }
    released.notify_all();
    // Twenty units of pictures pushed after the hold.
    EXPECT_TRUE(waitFor(
        [&] {
            std::lock_guard lock(mutex);
            return std::count_if(times.begin(), times.end(), [&](int64_t time) { return time >= after; })
                >= 20;
        },
        kEventBound));
    running = false;
    pictures.join();
    publisher.reset();

    std::vector<std::vector<uint8_t>> handedOut;
    {
        std::lock_guard lock(mutex);
        handedOut = units;
    }
    const std::vector<uint32_t> numbers = decodedNumbers(handedOut, 320, 240);
    std::string seen;
    for (uint32_t number : numbers)
        seen += std::to_string(number) + " ";
    // Every unit handed out decodes into the picture pushed, in order.
    EXPECT_EQ(numbers.size(), handedOut.size()) << seen;
    EXPECT_TRUE(
        std::adjacent_find(numbers.begin(), numbers.end(), std::greater_equal<uint32_t>()) == numbers.end())
        << seen;
}

// A sender whose pictures come unevenly (every tenth after a 400 ms pause, as from a loaded camera path), with
// nothing lost on the way: with NACK negotiated, the player is shown every picture encoded. (Guessing when the
// next packet was due took the first packet of each late picture for lost and dropped it when it came.)
TEST_F(GstEngineTest, LatePicturesAreNotTakenForLost)
{
    const zovwebrtc::PublisherSettings settings = smallPictureRareKeyUnitSettings();
    std::atomic<bool> offered { false };
    std::atomic<int> encoded { 0 };
    zovwebrtc::PublisherCallbacks callbacks;
    callbacks.offerReady = [&] { offered = true; };
    callbacks.encoded = [&](bool video, const uint8_t*, size_t size, int64_t, bool) {
        if (video && size > 0)
            ++encoded;
    };
    std::string error;
    auto publisher = zovwebrtc::StreamPublisher::create(settings, callbacks, &error);
    ASSERT_NE(publisher, nullptr) << error;
    publisher->createOffer();
    ASSERT_TRUE(waitFor([&] { return offered.load(); }, kEventBound));
    const devservice::ForwarderAnswer answer = forwarder.publish(publisher->localDescription());
    ASSERT_TRUE(answer.ok) << answer.error;
    ASSERT_TRUE(publisher->setAnswer(answer.sdp));

    std::atomic<bool> paused { false };
    std::atomic<bool> running { true };
    std::thread pictures([&] {
        for (uint32_t number = 1; running; ++number) {
            const I420 picture = patternPicture(320, 240, number);
            publisher->pushI420(picture.y.data(), picture.u.data(), picture.v.data(), 320, 160, 160, 320, 240);
            std::this_thread::sleep_for(paused && number % 10 == 0 ? 400ms : 33ms);
        }
    });
    Peer player(factory);
    player.countOnly = true;
    EXPECT_TRUE(play(player, answer.id, true, false));
    ASSERT_TRUE(waitFor([&] { return player.frames >= 20; }, kEventBound));
    paused = true;
    std::this_thread::sleep_for(500ms);
    const int encodedBefore = encoded;
    const int shownBefore = player.frames;
    // Six pauses or more: counted in pictures, however slowly a loaded machine makes them.
    EXPECT_TRUE(waitFor([&] { return encoded - encodedBefore > 60; }, 60s)) << encoded - encodedBefore;
    running = false;
    pictures.join();
    // Every one of them is shown (a picture or two were on their way when counting started).
    const int sent = encoded - encodedBefore;
    EXPECT_TRUE(waitFor([&] { return player.frames - shownBefore >= sent - 1; }, kEventBound))
        << player.frames - shownBefore << " shown, " << sent << " encoded";
}

} // namespace
