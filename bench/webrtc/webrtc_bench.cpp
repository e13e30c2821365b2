// WebRTC on loopback. Glass to glass: pattern pictures (their number in the picture) pushed into the studio
// publisher at 1280x720, 30 fps, 1 Mbit/s, read back from the pictures a player of the engine receives
// through the service's forwarder; beside it the same pictures through VP8 encoder and decoder in one
// process. Forwarder CPU: the service as its own process, one publisher and 0, 1, 2, 4 or 8 players, its
// processor time over the run as a share of one core, and per player beyond the publisher alone. TAVICAST_BENCH_SECONDS sets each run's length
// (default 30 s for the CPU runs, 10 s for latency).
#include <zovwebrtc/publisher.h>
#include <zovwebrtc/zovwebrtc.h>

#include <devservice/forwarder/mediaforwarder.h>

#include <capture/testpattern.h>
#include <korvex/zovnet.h>

#include "picture_number.h"
#include "support/free_port.h"
#include "support/wait_for.h"

#include <QByteArray>

#include <benchmark/benchmark.h>
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Measures the video path on loopback in three ways, each registered as a one-iteration benchmark.
// The latency runs share one scheme: a pacing thread draws numbered patterns with pattern(), notes
// each send time in a Latencies, and pushes the picture into either the studio publisher or a
// GStreamer appsrc. The receiving side (a Player's frame callback or the appsink callback) reads
// the number back and hands it to the same Latencies, which later writes median and 95th
// percentile counters. The CPU and loss runs reuse Player and the pacing thread but count frames,
// processor ticks or encoded bytes instead of latencies.
extern char** environ;

namespace {

using namespace std::chrono_literals;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

using picturenumber::nowUs;

// Keeps the caller's condition and timeout and fixes the step argument of testsupport::waitFor at
// 10 ms; returns what that call returns.
template <typename Predicate> bool waitFor(Predicate done, std::chrono::milliseconds timeout)
{
    return testsupport::waitFor(done, timeout, std::chrono::milliseconds(10));
}

// Only a positive integer in TAVICAST_BENCH_SECONDS overrides the fallback: unset, "0", "-5" or
// "abc" (atoi gives 0) all give `fallback`.
int seconds(int fallback)
{
    const char* value = std::getenv("TAVICAST_BENCH_SECONDS");
    return value && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

// Planes of one 1280x720 I420 picture: y holds 1280*720 bytes, u and v 640*360 bytes each, rows
// packed without padding.
struct Picture {
    std::vector<uint8_t> y, u, v;
};

// The pattern of `number` in I420 (BT.601, limited range).
Picture pattern(uint32_t number)
{
    // Four bytes per pixel in B, G, R, X order, so p[2] is red, p[1] green and p[0] blue below.
    std::vector<uint8_t> bgrx(size_t(kWidth) * kHeight * 4);
    capture::testpattern::drawBgrx(bgrx.data(), kWidth * 4, kWidth, kHeight, number);
    Picture out { std::vector<uint8_t>(size_t(kWidth) * kHeight), std::vector<uint8_t>(size_t(kWidth / 2) * (kHeight / 2)),
        std::vector<uint8_t>(size_t(kWidth / 2) * (kHeight / 2)) };
    for (int row = 0; row < kHeight; ++row) {
        for (int col = 0; col < kWidth; ++col) {
            const uint8_t* p = &bgrx[(size_t(row) * kWidth + col) * 4];
            // Fixed-point BT.601 with 8 fractional bits; white (255,255,255) gives
            // ((220*255+128)>>8)+16 = 235, and black gives 16.
            out.y[size_t(row) * kWidth + col] = uint8_t(((66 * p[2] + 129 * p[1] + 25 * p[0] + 128) >> 8) + 16);
            // Chroma takes the top-left pixel of each 2x2 block rather than an average; for white,
            // U and V come out at 128 because the coefficients sum to zero.
            if (row % 2 == 0 && col % 2 == 0) {
                out.u[size_t(row / 2) * (kWidth / 2) + col / 2]
                    = uint8_t(((-38 * p[2] - 74 * p[1] + 112 * p[0] + 128) >> 8) + 128);
                out.v[size_t(row / 2) * (kWidth / 2) + col / 2]
                    = uint8_t(((112 * p[2] - 94 * p[1] - 18 * p[0] + 128) >> 8) + 128);
            }
        }
    }
    return out;
}

// Empty when no number can be read from the picture; callers skip such pictures.
std::optional<uint32_t> readNumber(const uint8_t* y, const uint8_t* u, const uint8_t* v, int strideY, int strideU,
    int strideV, int width, int height)
{
    return picturenumber::readI420(y, u, v, strideY, strideU, strideV, width, height);
}

// Glass-to-glass times of pictures by number.
class Latencies {
public:
    // Records the send time; a number sent again replaces its earlier time.
    void sent(uint32_t number)
    {
        std::lock_guard lock(m_mutex);
        m_sent[number] = nowUs();
    }
    void seen(uint32_t number)
    {
        // The clock is read before taking the lock so that waiting for the mutex is not counted as
        // latency.
        const int64_t now = nowUs();
        std::lock_guard lock(m_mutex);
        auto found = m_sent.find(number);
        // Numbers never sent, or already matched, are ignored, so a picture that arrives twice is
        // counted once.
        if (found == m_sent.end())
            return;
        m_times.push_back(double(now - found->second) / 1000.0);
        // Pictures that never arrive, such as those pushed before a player connects, stay in
        // m_sent and do not affect the result.
        m_sent.erase(found);
    }
    void report(benchmark::State& state)
    {
        std::lock_guard lock(m_mutex);
        if (m_times.empty()) {
            state.SkipWithError("no picture came back");
            return;
        }
        std::sort(m_times.begin(), m_times.end());
        // Indices after sorting: with 300 times the median is element 150 and the 95th percentile
        // element 300*95/100 = 285.
        state.counters["median_ms"] = m_times[m_times.size() / 2];
        state.counters["p95_ms"] = m_times[m_times.size() * 95 / 100];
        state.counters["pictures"] = double(m_times.size());
    }

private:
    std::mutex m_mutex;
    std::map<uint32_t, int64_t> m_sent;
    std::vector<double> m_times;
};

// Pictures pushed at 30 fps while `running`; the publisher is given each one.
template <typename Push> void pushPictures(std::atomic<bool>& running, Latencies& latencies, Push push)
{
    // Deadlines advance from a fixed start by 33333 µs each, so drawing time does not add drift;
    // if one picture takes longer than a period, sleep_until returns at once and the next one
    // follows without a pause.
    auto next = std::chrono::steady_clock::now();
    for (uint32_t number = 1; running; ++number) {
        const Picture picture = pattern(number);
        // The send time is taken before the push, so the measured latency includes the publisher's
        // handling of the picture.
        latencies.sent(number);
        push(picture);
        next += 33333us;
        std::this_thread::sleep_until(next);
    }
}

// A player of the engine, reporting the numbers it reads.
struct Player {
    explicit Player(zovwebrtc::peer_connection_factory* factory, Latencies* latencies)
        : latencies(latencies)
    {
        // The callbacks carry a raw pointer to this Player, so a Player must stay at one address
        // while its connection lives; BM_ForwarderCpu keeps them behind unique_ptr for that
        // reason.
        callbacks.user = this;
        callbacks.ice_gathering_complete = [](void* user) { static_cast<Player*>(user)->gathered = true; };
        callbacks.frame_copy = [](int64_t, const uint8_t* y, const uint8_t* u, const uint8_t* v, const uint8_t*,
                                   int sy, int su, int sv, int, int width, int height, void* user) {
            auto* self = static_cast<Player*>(user);
            ++self->frames;
            // Arrival times are only collected when recordShown is set, which
            // BM_LossThroughForwarder does before connecting.
            if (self->recordShown) {
                std::lock_guard lock(self->shownMutex);
                self->shown.push_back(nowUs());
            }
            // A null Latencies means the run counts frames only and does not read numbers.
            if (!self->latencies)
                return;
            if (const auto number = readNumber(y, u, v, sy, su, sv, width, height))
                self->latencies->seen(*number);
        };
        zovwebrtc::rtc_configuration* configuration = zovwebrtc::create_rtc_configuration();
        configuration->set_single_transport(configuration->handle, 1);
        connection = factory->create_peer_connection(factory->handle, configuration, &callbacks);
        zovwebrtc::destroy_rtc_configuration(&configuration);
    }
    ~Player()
    {
        zovwebrtc::destroy_peer_connection(&connection);
        // Waits up to 10 s for the connection pointer to read null before the callbacks and
        // members it uses go away.
        waitFor([&] { return connection.load() == nullptr; }, 10s);
    }
    std::string offer()
    {
        // Returns an empty string when there is no connection or ICE gathering does not finish
        // within 15 s; callers pass that on as the offer.
        if (!connection.load())
            return {};
        connection.load()->create_offer(connection.load()->handle, true, false);
        if (!waitFor([&] { return gathered.load(); }, 15s))
            return {};
        // The first call with a null buffer returns the description's length; the buffer then gets
        // one more byte for a terminator, which the resize drops again.
        const int length = connection.load()->get_local_description(connection.load()->handle, nullptr, 0);
        std::string text(size_t(length) + 1, '\0');
        connection.load()->get_local_description(connection.load()->handle, text.data(), int(text.size()));
        text.resize(size_t(length));
        return text;
    }
    void answer(const std::string& sdp)
    {
        connection.load()->set_remote_description(connection.load()->handle, "answer", sdp.c_str());
    }

    Latencies* latencies;
    zovwebrtc::peer_connection_callbacks callbacks {};
    std::atomic<zovwebrtc::peer_connection*> connection { nullptr };
    std::atomic<bool> gathered { false };
    std::atomic<int> frames { 0 };
    std::atomic<bool> recordShown { false };
    std::mutex shownMutex;
    std::vector<int64_t> shown; // when each picture was handed out, µs
};

std::unique_ptr<zovwebrtc::StreamPublisher> makePublisher(std::string& error)
{
    zovwebrtc::PublisherSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.fps = 30;
    settings.bitrateKbps = 1000;
    settings.keyFrameInterval = 300;
    // The flag is shared and captured by value so the offerReady callback stays valid if it fires
    // after this function has returned.
    auto offered = std::make_shared<std::atomic<bool>>(false);
    zovwebrtc::PublisherCallbacks callbacks;
    callbacks.offerReady = [offered] { *offered = true; };
    auto publisher = zovwebrtc::StreamPublisher::create(settings, callbacks, &error);
    if (!publisher)
        return nullptr;
    // The offer must be ready before returning because callers send localDescription() to the
    // forwarder right away.
    publisher->createOffer();
    if (!waitFor([&] { return offered->load(); }, 15s)) {
        error = "the publisher made no offer";
        return nullptr;
    }
    return publisher;
}

void useLoopback()
{
    // The third argument 0 keeps any value already in the environment, so a caller can still
    // choose other addresses.
    setenv("TAVICAST_ICE_ADDRESSES", "127.0.0.1", 0);
    setenv("GIO_USE_PROXY_RESOLVER", "dummy", 0);
}

void BM_GlassToGlassThroughForwarder(benchmark::State& state)
{
    useLoopback();
    for (auto _ : state) {
        // A fresh forwarder, publisher and player per iteration; the order publish, setAnswer,
        // then play is needed because play takes the stream id that publish returned.
        devservice::MediaForwarder forwarder;
        std::string error;
        auto publisher = makePublisher(error);
        if (!publisher) {
            state.SkipWithError(error.c_str());
            return;
        }
        const devservice::ForwarderAnswer published = forwarder.publish(publisher->localDescription());
        if (!published.ok) {
            state.SkipWithError(published.error.c_str());
            return;
        }
        publisher->setAnswer(published.sdp);
        Latencies latencies;
        std::atomic<bool> running { true };
        // Pictures flow before the player has connected; those early numbers are never seen and so
        // never enter the statistics.
        std::thread pictures([&] {
            pushPictures(running, latencies, [&](const Picture& p) {
                publisher->pushI420(p.y.data(), p.u.data(), p.v.data(), kWidth, kWidth / 2, kWidth / 2, kWidth, kHeight);
            });
        });
        zovwebrtc::peer_connection_factory* factory = zovwebrtc::create_peer_connection_factory();
        {
            Player player(factory, &latencies);
            const devservice::ForwarderAnswer played = forwarder.play(published.id, player.offer());
            // When play fails the run still waits out its length and then reports "no picture came
            // back".
            if (played.ok)
                player.answer(played.sdp);
            std::this_thread::sleep_for(std::chrono::seconds(seconds(10)));
            running = false;
            pictures.join();
        }
        zovwebrtc::destroy_peer_connection_factory(&factory);
        latencies.report(state);
    }
}
BENCHMARK(BM_GlassToGlassThroughForwarder)->Iterations(1)->Unit(benchmark::kSecond);

// The yardstick: the same pictures through VP8 encoder and decoder in one pipeline.
void BM_GlassToGlassEncoderDecoderOnly(benchmark::State& state)
{
    // The pipeline string fixes 1280x720 I420 at 30/1, matching kWidth and kHeight, and the
    // encoder at 1 Mbit/s with a key frame at most every 300 frames, like the publisher settings.
    gst_init(nullptr, nullptr);
    for (auto _ : state) {
        GstElement* pipeline = gst_parse_launch(
            "appsrc name=in is-live=true do-timestamp=true format=time"
            " caps=video/x-raw,format=I420,width=1280,height=720,framerate=30/1"
            " ! vp8enc deadline=1 cpu-used=8 error-resilient=1 target-bitrate=1000000 keyframe-max-dist=300"
            " ! vp8dec ! appsink name=out sync=false",
            nullptr);
        GstElement* in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
        GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
        Latencies latencies;
        GstAppSinkCallbacks callbacks {};
        callbacks.new_sample = [](GstAppSink* sink, gpointer data) {
            // sync=false on the appsink hands each decoded frame over on arrival instead of
            // holding it until its timestamp.
            GstSample* sample = gst_app_sink_pull_sample(sink);
            GstVideoInfo info;
            GstVideoFrame frame;
            // Mapping through GstVideoFrame gives each plane's real stride, which can differ from
            // the packed layout pushed in.
            if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample))
                && gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
                const auto number = readNumber(static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                    static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 1)),
                    static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 2)),
                    GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 1),
                    GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 2), GST_VIDEO_FRAME_WIDTH(&frame),
                    GST_VIDEO_FRAME_HEIGHT(&frame));
                if (number)
                    static_cast<Latencies*>(data)->seen(*number);
                // Unmap and unref run for every sample; when mapping fails the sample is still
                // released.
                gst_video_frame_unmap(&frame);
            }
            gst_sample_unref(sample);
            return GST_FLOW_OK;
        };
        // The Latencies is the callback's user data, so the pipeline must stop, which happens
        // below, before that local goes out of scope.
        gst_app_sink_set_callbacks(GST_APP_SINK(out), &callbacks, &latencies, nullptr);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        std::atomic<bool> running { true };
        std::thread pictures([&] {
            pushPictures(running, latencies, [&](const Picture& p) {
                // The three planes are packed back to back, 921600 + 230400 + 230400 = 1382400
                // bytes, which is the I420 layout the caps describe for 1280x720.
                const gsize size = p.y.size() + p.u.size() + p.v.size();
                GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
                gst_buffer_fill(buffer, 0, p.y.data(), p.y.size());
                gst_buffer_fill(buffer, p.y.size(), p.u.data(), p.u.size());
                gst_buffer_fill(buffer, p.y.size() + p.u.size(), p.v.data(), p.v.size());
                // gst_app_src_push_buffer takes ownership of the buffer, so it is not unreffed
                // here.
                gst_app_src_push_buffer(GST_APP_SRC(in), buffer);
            });
        });
        std::this_thread::sleep_for(std::chrono::seconds(seconds(10)));
        running = false;
        pictures.join();
        // The pipeline is set to NULL before unreffing; the two elements from gst_bin_get_by_name
        // hold their own references and are released separately.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(in);
        gst_object_unref(out);
        gst_object_unref(pipeline);
        latencies.report(state);
    }
}
BENCHMARK(BM_GlassToGlassEncoderDecoderOnly)->Iterations(1)->Unit(benchmark::kSecond);

// The service's processor time in clock ticks (user and system).
long long processTicks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in /proc/<pid>/stat is in parentheses and may contain spaces or ')', so
    // parsing starts after the last ')' and skips the ") " that follows it.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    // Counting starts at 3 because the first field after the name is field 3 of the stat line;
    // fields 14 and 15 are utime and stime in clock ticks. An unreadable file gives 0.
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::atoll(field.c_str());
        if (i == 15) {
            stime = std::atoll(field.c_str());
            break;
        }
    }
    return utime + stime;
}

// The SDP travels base64 encoded inside a JSON body; BM_ForwarderCpu sends stream id 0 for the
// publisher and the stream's id for each player, and reads the reply's result.id and result.sdp.
std::string post(const std::string& base, long long streamId, const std::string& sdp)
{
    Json::Value body;
    body["stream_id"] = Json::Int64(streamId);
    body["type"] = 1;
    body["sdp"] = QByteArray::fromStdString(sdp).toBase64().toStdString();
    const auto response = Zov_Client::ZovNet(base).post("/zovpion/getRtcSdp", Json::FastWriter().write(body));
    return response.body;
}

// The service's share with the publisher alone, from the run without players; each player's share is what
// the service takes beyond it.
double publisherAloneShare = -1;

// The 0-player run is registered first, so in a full run it sets publisherAloneShare before the
// runs with players use it; if it is filtered out, no per-player counter is written.
void BM_ForwarderCpu(benchmark::State& state)
{
    useLoopback();
    const int players = int(state.range(0));
    for (auto _ : state) {
        const quint16 port = closedLoopbackPort();
        const std::string portText = std::to_string(port);
        const char* argv[] = { DEVSERVICE_PROGRAM, "--http", "--port", portText.c_str(), nullptr };
        pid_t service = 0;
        if (posix_spawn(&service, DEVSERVICE_PROGRAM, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            state.SkipWithError("the service does not start");
            return;
        }
        const std::string base = "http://127.0.0.1:" + portText;
        // A fixed second is given for the service to start listening before the first request.
        std::this_thread::sleep_for(1s);

        std::string error;
        auto publisher = makePublisher(error);
        Json::Value reply;
        Json::Reader().parse(post(base, 0, publisher ? publisher->localDescription() : std::string()), reply);
        const long long id = reply["result"]["id"].asInt64();
        // A missing publisher or a zero id in the reply (unparsed or absent fields read as 0)
        // stops the service and skips the run.
        if (!publisher || !id) {
            kill(service, SIGTERM);
            waitpid(service, nullptr, 0);
            state.SkipWithError("the publisher is not taken");
            return;
        }
        publisher->setAnswer(QByteArray::fromBase64(QByteArray::fromStdString(reply["result"]["sdp"].asString())).toStdString());
        Latencies unused;
        std::atomic<bool> running { true };
        std::thread pictures([&] {
            pushPictures(running, unused, [&](const Picture& p) {
                publisher->pushI420(p.y.data(), p.u.data(), p.v.data(), kWidth, kWidth / 2, kWidth / 2, kWidth, kHeight);
            });
        });
        zovwebrtc::peer_connection_factory* factory = zovwebrtc::create_peer_connection_factory();
        std::vector<std::unique_ptr<Player>> watching;
        for (int i = 0; i < players; ++i) {
            auto player = std::make_unique<Player>(factory, nullptr);
            Json::Value played;
            Json::Reader().parse(post(base, id, player->offer()), played);
            player->answer(QByteArray::fromBase64(QByteArray::fromStdString(played["result"]["sdp"].asString())).toStdString());
            watching.push_back(std::move(player));
        }
        // Ticks are only sampled after this pause, so connection setup is kept out of the measured
        // window.
        std::this_thread::sleep_for(3s); // connected and settled
        const long long ticks = processTicks(service);
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(seconds(30)));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Tick difference over ticks per second gives processor seconds; 3 s of CPU over a 30 s
        // window makes a share of 10% of one core.
        const double cpu = double(processTicks(service) - ticks) / double(sysconf(_SC_CLK_TCK));
        int frames = 0;
        for (const auto& player : watching)
            frames += player->frames;
        // Teardown order: players go before the factory, and the pacing thread stops before the
        // publisher it pushes to is reset.
        watching.clear();
        running = false;
        pictures.join();
        zovwebrtc::destroy_peer_connection_factory(&factory);
        publisher.reset();
        kill(service, SIGTERM);
        waitpid(service, nullptr, 0);
        const double share = 100.0 * cpu / wall;
        state.counters["service_core_percent"] = share;
        if (players == 0)
            publisherAloneShare = share;
        else if (publisherAloneShare >= 0)
            state.counters["per_player_core_percent"] = (share - publisherAloneShare) / players;
        state.counters["player_frames"] = frames;
        if (players && frames == 0)
            state.SkipWithError("no player got a picture");
    }
}
BENCHMARK(BM_ForwarderCpu)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond);

// Loss on the way to one player: 720p30 pictures through the forwarder, which drops the given share (percent)
// of the RTP packets it sends that player; lost packets come back by NACK and retransmission. Frames shown
// by the player (and per second), the longest time without a new one after the first, and the bitrate the
// publisher encoded. TAVICAST_BENCH_SECONDS sets the run's length (default 60 s).
void BM_LossThroughForwarder(benchmark::State& state)
{
    useLoopback();
    const double lossPercent = double(state.range(0));
    for (auto _ : state) {
        devservice::MediaForwarder::Options options;
        // The argument is in percent and the option a fraction: Arg(5) drops 0.05 of the packets
        // sent to the first player.
        options.firstPlayerLoss = lossPercent / 100.0;
        devservice::MediaForwarder forwarder(options);
        std::string error;
        zovwebrtc::PublisherSettings settings;
        settings.width = kWidth;
        settings.height = kHeight;
        settings.fps = 30;
        settings.bitrateKbps = 1500;
        settings.keyFrameInterval = 300;
        auto offered = std::make_shared<std::atomic<bool>>(false);
        // The publisher below is declared after this counter, so it is destroyed first and its
        // encoded callback never outlives it.
        std::atomic<long long> encodedBytes { 0 };
        zovwebrtc::PublisherCallbacks callbacks;
        callbacks.offerReady = [offered] { *offered = true; };
        callbacks.encoded = [&](bool video, const uint8_t*, size_t size, int64_t, bool) {
            if (video)
                encodedBytes += (long long)size;
        };
        auto publisher = zovwebrtc::StreamPublisher::create(settings, callbacks, &error);
        // The comma operator calls createOffer only when the publisher exists, then waits up to 15
        // s for offerReady.
        if (!publisher || (publisher->createOffer(), !waitFor([&] { return offered->load(); }, 15s))) {
            state.SkipWithError(publisher ? "the publisher made no offer" : error.c_str());
            return;
        }
        const devservice::ForwarderAnswer published = forwarder.publish(publisher->localDescription());
        if (!published.ok) {
            state.SkipWithError(published.error.c_str());
            return;
        }
        publisher->setAnswer(published.sdp);
        Latencies unused;
        std::atomic<bool> running { true };
        std::thread pictures([&] {
            pushPictures(running, unused, [&](const Picture& p) {
                publisher->pushI420(p.y.data(), p.u.data(), p.v.data(), kWidth, kWidth / 2, kWidth / 2, kWidth, kHeight);
            });
        });
        zovwebrtc::peer_connection_factory* factory = zovwebrtc::create_peer_connection_factory();
        const int length = seconds(60);
        {
            Player player(factory, nullptr);
            player.recordShown = true;
            const devservice::ForwarderAnswer played = forwarder.play(published.id, player.offer());
            if (!played.ok) {
                state.SkipWithError(played.error.c_str());
                running = false;
                pictures.join();
                return;
            }
            player.answer(played.sdp);
            // Up to 15 s for the first frame, so the measured window starts once the player is
            // showing; the result is not checked and a player that shows nothing yields zero
            // counters.
            waitFor([&] { return player.frames.load() > 0; }, 15s);
            // Only bytes encoded inside the window count; with 1500 kbit/s over 60 s that is about
            // 11,250,000 bytes, which the counter turns back into 11.25e6 * 8 / 1000 / 60 = 1500.
            const long long bytesBefore = encodedBytes;
            const int64_t start = nowUs();
            std::this_thread::sleep_for(std::chrono::seconds(length));
            const long long bytes = encodedBytes - bytesBefore;
            const double elapsed = double(nowUs() - start) / 1e6;
            running = false;
            pictures.join();
            // The player is still alive and its callback may append to shown, so the list is read
            // under its mutex.
            std::lock_guard lock(player.shownMutex);
            std::vector<int64_t> during;
            // Only arrivals from start to start plus the elapsed time are kept, so frames from the
            // warm-up wait are left out.
            for (int64_t time : player.shown)
                if (time >= start && time <= start + int64_t(elapsed * 1e6))
                    during.push_back(time);
            // The longest gap between consecutive arrivals in the window; with fewer than two
            // arrivals it stays 0.
            int64_t longest = 0;
            for (size_t i = 1; i < during.size(); ++i)
                longest = std::max(longest, during[i] - during[i - 1]);
            state.counters["frames_shown"] = double(during.size());
            state.counters["fps_shown"] = double(during.size()) / elapsed;
            state.counters["longest_freeze_ms"] = double(longest) / 1000.0;
            state.counters["kbps"] = double(bytes) * 8 / 1000 / elapsed;
        }
        zovwebrtc::destroy_peer_connection_factory(&factory);
    }
}
BENCHMARK(BM_LossThroughForwarder)->Arg(0)->Arg(2)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
