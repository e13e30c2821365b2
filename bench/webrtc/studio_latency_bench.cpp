// What a viewer sees: glass to glass along the path a user's picture takes. A synthetic screen shows the test
// pattern (its number in the picture) over moving noise, a new picture every 1/30 s; the host's studio
// (ZovMWidget, 1280x720, 30 fps, 1000 kbit/s constant rate, its preview on screen) grabs it, composes and
// pushes it through the local service's forwarder (in-process, HTTP); a viewer's connection wrapper plays
// it and hands each picture to the GUI thread as the meeting form does (one picture waiting per source),
// into the viewer's renderer (PainterWidget), where the time it is painted is taken. Each picture is timed
// from when it appeared on the screen, per stage: grabbed by the studio, decoded by the player, handed to
// the renderer, painted. Reported: median and p95 after the first second of pictures shown, and the start
// (how late the first 0.7 s arrive, and when the lateness has drained). TAVICAST_BENCH_SECONDS sets the
// run's length (default 10 s of pictures shown).
#include "picture_number.h"

#include "media/i420frame.h"
#include "media/painterwidget.h"
#include "media/peerconnectionwrapper.h"
#include "media/pendingframes.h"

#include <devservice/forwarder/mediaforwarder.h>
#include <devservice/service.h>

#include <capture/testpattern.h>
#include <studio/screengrabber.h>
#include <studio/zovmwidget.h>
#include <zovwebrtc/zovwebrtc.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using picturenumber::nowUs;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFps = 30;
constexpr char kPath[] = "/test/getRtcSdp";

int runSeconds()
{
    const char* value = std::getenv("TAVICAST_BENCH_SECONDS");
    return value && std::atoi(value) > 0 ? std::atoi(value) : 10;
}

template <typename Predicate> bool pumpUntil(Predicate done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// When each picture reached each stage, microseconds on the steady clock; 0: not (yet).
struct Stamps {
    int64_t appeared = 0;
    int64_t grabbed = 0;
    int64_t decoded = 0;
    int64_t handed = 0;
    int64_t painted = 0;
};

class Timeline {
public:
    enum Stage { Appeared, Grabbed, Decoded, Handed, Painted };
    void mark(uint32_t number, Stage stage, int64_t at = nowUs())
    {
        std::lock_guard lock(m_mutex);
        Stamps& s = m_stamps[number];
        int64_t* field = stage == Appeared ? &s.appeared
            : stage == Grabbed             ? &s.grabbed
            : stage == Decoded             ? &s.decoded
            : stage == Handed              ? &s.handed
                                           : &s.painted;
        if (!*field)
            *field = at; // the first time only: a picture shown twice counts from its first showing
    }
    std::map<uint32_t, Stamps> stamps() const
    {
        std::lock_guard lock(m_mutex);
        return m_stamps;
    }

private:
    mutable std::mutex m_mutex;
    std::map<uint32_t, Stamps> m_stamps;
};

// The host's screen: the pattern of the current number over fresh noise, redrawn 30 times a second on a
// thread of its own; a picture "appears" once it is drawn whole. The studio grabs the latest one (a copy,
// as a grab of the X server's shared image costs one).
class NoisyScreen {
public:
    explicit NoisyScreen(Timeline& timeline)
        : m_timeline(timeline)
        , m_front(size_t(kWidth) * kHeight * 4)
        , m_back(m_front.size())
        , m_noise(size_t(kWidth + kTravel) * (kHeight + kTravel))
    {
        uint64_t state = 0x9E3779B97F4A7C15ull;
        for (int8_t& value : m_noise) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            value = int8_t(int(state % (2 * kNoise + 1)) - kNoise);
        }
    }
    ~NoisyScreen() { stop(); }

    void start()
    {
        m_running = true;
        m_thread = std::thread([this] { run(); });
    }
    void stop()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
    }

    bool grab(DesktopPicture& picture)
    {
        std::lock_guard lock(m_mutex);
        if (!m_number)
            return false;
        picture.width = kWidth;
        picture.height = kHeight;
        picture.stride = kWidth * 4;
        picture.bgra.resize(m_front.size());
        std::memcpy(picture.bgra.data(), m_front.data(), m_front.size());
        m_timeline.mark(m_number, Timeline::Grabbed);
        return true;
    }

private:
    void run()
    {
        auto next = std::chrono::steady_clock::now();
        for (uint32_t number = 1; m_running; ++number) {
            capture::testpattern::drawBgrx(m_back.data(), kWidth * 4, kWidth, kHeight, number);
            // Grey noise that slides under the still pattern (3 pixels right and 1 down a picture): no
            // motion matches both, so the encoder has to spend its bit rate on every picture.
            const int dx = int(number * 3 % kTravel);
            const int dy = int(number % kTravel);
            for (int row = 0; row < kHeight; ++row) {
                uint8_t* pixel = m_back.data() + size_t(row) * kWidth * 4;
                const int8_t* noise = m_noise.data() + size_t(row + dy) * (kWidth + kTravel) + dx;
                for (int col = 0; col < kWidth; ++col, pixel += 4) {
                    for (int c = 0; c < 3; ++c)
                        pixel[c] = uint8_t(std::clamp(int(pixel[c]) + noise[col], 0, 255));
                }
            }
            {
                std::lock_guard lock(m_mutex);
                m_front.swap(m_back);
                m_number = number;
                m_timeline.mark(number, Timeline::Appeared);
            }
            next += std::chrono::microseconds(1000000 / kFps);
            std::this_thread::sleep_until(next);
        }
    }

    static constexpr int kTravel = 64; // how far the noise slides before it starts over
    static constexpr int kNoise = 32; // its amplitude, each way

    Timeline& m_timeline;
    std::mutex m_mutex;
    std::vector<uint8_t> m_front;
    std::vector<uint8_t> m_back;
    std::vector<int8_t> m_noise;
    uint32_t m_number = 0;
    std::atomic<bool> m_running { false };
    std::thread m_thread;
};

// The viewer's renderer: each picture handed to it is timed when it is first painted.
class TimedRenderer : public PainterWidget {
public:
    explicit TimedRenderer(Timeline& timeline)
        : m_timeline(timeline)
    {
    }
    void present(I420FramePtr frame, uint32_t number)
    {
        setFrame(std::move(frame));
        m_number = number;
        m_timeline.mark(number, Timeline::Handed);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        PainterWidget::paintEvent(event);
        if (m_number)
            m_timeline.mark(m_number, Timeline::Painted);
        m_number = 0;
    }

private:
    Timeline& m_timeline;
    uint32_t m_number = 0;
};

// The viewer's side of the pictures: from the wrapper's thread to the renderer on the GUI thread, as the
// meeting form hands them on (one waiting per source, a newer one replacing it).
class Viewer : public RemoteVideoObserver {
public:
    Viewer(Timeline& timeline, TimedRenderer& renderer)
        : m_timeline(timeline)
        , m_renderer(&renderer)
    {
    }
    void onRemoteFrame(const char* sourceId, const I420FramePtr& frame) override
    {
        const std::optional<uint32_t> number = picturenumber::readI420(frame->dataY(), frame->dataU(),
            frame->dataV(), int(frame->strideY()), int(frame->strideU()), int(frame->strideV()),
            int(frame->width), int(frame->height));
        if (!number)
            return;
        m_timeline.mark(*number, Timeline::Decoded);
        {
            std::lock_guard lock(m_mutex);
            m_numbers[frame.get()] = *number;
        }
        const QString id = QString::fromUtf8(sourceId);
        if (!m_pending.put(id, frame))
            return;
        QMetaObject::invokeMethod(
            m_renderer,
            [this, id] {
                const I420FramePtr waiting = m_pending.take(id);
                if (!waiting || !m_renderer)
                    return;
                uint32_t shown = 0;
                {
                    std::lock_guard lock(m_mutex);
                    shown = m_numbers[waiting.get()];
                    m_numbers.clear(); // the ones replaced while waiting are never shown
                }
                m_renderer->present(waiting, shown);
            },
            Qt::QueuedConnection);
    }

private:
    Timeline& m_timeline;
    QPointer<TimedRenderer> m_renderer;
    PendingFrames m_pending;
    std::mutex m_mutex;
    std::map<const I420Frame*, uint32_t> m_numbers;
};

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(double(values.size()) * share))];
}

struct Report {
    double median = 0, p95 = 0;
    double grabMedian = 0, transportMedian = 0, handMedian = 0, paintMedian = 0;
    double grabP95 = 0, transportP95 = 0, handP95 = 0, paintP95 = 0;
    double firstMs = 0, startWorstMs = 0, drainedAfterMs = -1;
    double shownFps = 0;
    int shown = 0;
    double kbps = 0; // the encoding's bit rate, from its recording
    // The pictures of the first 0.7 s: when each was shown after the first, how late, and of that, from the
    // grab to the player's decoder and from there to the screen.
    struct StartPicture {
        double since = 0;
        double late = 0;
        double toDecoded = 0;
        double toPainted = 0;
    };
    std::vector<StartPicture> start;
};

Report analyse(const std::map<uint32_t, Stamps>& stamps)
{
    Report r;
    int64_t firstShown = 0;
    for (const auto& [number, s] : stamps)
        if (s.painted && s.appeared && (!firstShown || s.painted < firstShown))
            firstShown = s.painted;
    if (!firstShown)
        return r;
    std::vector<double> total, grab, transport, hand, paint;
    int64_t lastShown = firstShown;
    for (const auto& [number, s] : stamps) {
        if (!s.painted || !s.appeared)
            continue;
        const double late = double(s.painted - s.appeared) / 1000;
        const double since = double(s.painted - firstShown) / 1000;
        lastShown = std::max(lastShown, s.painted);
        ++r.shown;
        if (since < 700) {
            Report::StartPicture shown { since, late };
            if (s.grabbed && s.decoded && s.handed) {
                shown.toDecoded = double(s.decoded - s.grabbed) / 1000;
                shown.toPainted = double(s.painted - s.decoded) / 1000;
            }
            r.start.push_back(shown);
            r.startWorstMs = std::max(r.startWorstMs, late);
        }
        if (since < 1000)
            continue;
        total.push_back(late);
        if (s.grabbed && s.decoded && s.handed) {
            grab.push_back(double(s.grabbed - s.appeared) / 1000);
            transport.push_back(double(s.decoded - s.grabbed) / 1000);
            hand.push_back(double(s.handed - s.decoded) / 1000);
            paint.push_back(double(s.painted - s.handed) / 1000);
        }
    }
    std::sort(r.start.begin(), r.start.end(),
        [](const Report::StartPicture& a, const Report::StartPicture& b) { return a.since < b.since; });
    if (!r.start.empty())
        r.firstMs = r.start.front().late;
    r.median = percentile(total, 0.5);
    r.p95 = percentile(total, 0.95);
    r.grabMedian = percentile(grab, 0.5);
    r.transportMedian = percentile(transport, 0.5);
    r.handMedian = percentile(hand, 0.5);
    r.paintMedian = percentile(paint, 0.5);
    r.grabP95 = percentile(grab, 0.95);
    r.transportP95 = percentile(transport, 0.95);
    r.handP95 = percentile(hand, 0.95);
    r.paintP95 = percentile(paint, 0.95);
    // Drained: from the first picture shown until one is no later than the steady p95, and none after it
    // within the first second is later again.
    std::vector<std::pair<double, double>> firstSecond;
    for (const auto& [number, s] : stamps)
        if (s.painted && s.appeared && s.painted - firstShown < 1000000)
            firstSecond.emplace_back(double(s.painted - firstShown) / 1000, double(s.painted - s.appeared) / 1000);
    std::sort(firstSecond.begin(), firstSecond.end());
    for (size_t i = 0; i < firstSecond.size(); ++i) {
        const bool settled = std::all_of(firstSecond.begin() + ptrdiff_t(i), firstSecond.end(),
            [&r](const auto& shown) { return shown.second <= r.p95; });
        if (settled) {
            r.drainedAfterMs = firstSecond[i].first;
            break;
        }
    }
    const double seconds = double(lastShown - firstShown) / 1e6;
    r.shownFps = seconds > 0 ? (r.shown - 1) / seconds : 0;
    return r;
}

Report lastReport;
bool haveReport = false;

void BM_GlassToGlassAsTheViewerSees(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir folder;
        qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());
        devservice::Service::Options options;
        options.https = false;
        devservice::Service service(options);
        std::string error;
        if (!service.start(&error)) {
            state.SkipWithError(("the service does not start: " + error).c_str());
            return;
        }
        Timeline timeline;
        NoisyScreen screen(timeline);
        studio::setScreenGrabber([&screen](DesktopPicture& picture) { return screen.grab(picture); });
        screen.start();

        // The host: the meeting form's studio settings, its preview on screen.
        auto studio = std::make_unique<ZovMWidget>();
        studio->Initialize(folder.filePath("Basic.ini"));
        studio->SetRateControl(EncodeRateControl_Constant);
        studio->SetVideoBitRate(1000);
        studio->ResetVideoSize(kWidth, kHeight);
        studio->SetFps(kFps);
        studio->SetVideoKeyFrameSec(3);
        studio->ResetOutputs();
        studio->resize(640, 360);
        studio->show();
        studio->InitializePreview();
        studio->AddDesktopCapture();
        QSignalSpy started(studio.get(), &ZovMWidget::SignalStreamingStarted);
        const std::string url = "webrtc://127.0.0.1:" + std::to_string(service.port()) + kPath
            + "?meetting_key=latency&main=1";
        studio->StartStreaming(url.c_str(), "", "", "");
        const long long id = [&] {
            pumpUntil([&] { return started.count() > 0 || !studio->isStreaming(); }, 30000);
            return service.forwarder() ? service.forwarder()->mainStream("latency") : 0;
        }();
        if (started.count() == 0 || !id) {
            state.SkipWithError("the studio's push did not connect");
            studio::setScreenGrabber({});
            return;
        }

        // The viewer: a connection wrapper playing the stream, the renderer on screen.
        TimedRenderer renderer(timeline);
        renderer.resize(960, 540);
        renderer.show();
        Viewer viewer(timeline, renderer);
        zovwebrtc::peer_connection_factory* factory = zovwebrtc::create_peer_connection_factory();
        auto* player = new PeerConnectionWrapper(QString(), QString(), factory);
        player->observer = &viewer;
        QString offer;
        QObject::connect(player, &PeerConnectionWrapper::IceGatheringCompleted,
            [&offer](QString, QString sdp) { offer = sdp; });
        player->CreateOffer(true, false);
        bool playing = pumpUntil([&] { return !offer.isEmpty(); }, 15000);
        if (playing) {
            const devservice::ForwarderAnswer answer = service.forwarder()->play(id, offer.toStdString());
            playing = answer.ok;
            if (playing)
                player->SetRemoteSdp(QString::fromStdString(answer.sdp));
        }
        const auto anyShown = [&timeline] {
            for (const auto& [number, s] : timeline.stamps())
                if (s.painted)
                    return true;
            return false;
        };
        if (playing)
            playing = pumpUntil(anyShown, 20000);
        // The encoding is also recorded: its size over the run is the bit rate the picture made.
        studio->SetRecordDir(folder.filePath("recording"));
        if (playing)
            studio->StartRecording();
        const int64_t recordingFrom = nowUs();
        if (playing)
            pumpUntil([] { return false; }, runSeconds() * 1000);
        studio->StopRecording();
        const double recordedSeconds = double(nowUs() - recordingFrom) / 1e6;
        const double kbps = double(QFileInfo(studio->recordingPath()).size()) * 8 / 1000 / recordedSeconds;

        player->observer = nullptr;
        delete player;
        studio->StopStreaming();
        studio.reset();
        screen.stop();
        studio::setScreenGrabber({});
        pumpUntil([] { return PeerConnectionWrapper::closingConnections() == 0; }, 10000);
        zovwebrtc::destroy_peer_connection_factory(&factory);
        service.stop();
        if (!playing) {
            state.SkipWithError("the viewer showed no picture");
            return;
        }

        const Report r = analyse(timeline.stamps());
        state.counters["median_ms"] = r.median;
        state.counters["p95_ms"] = r.p95;
        state.counters["start_worst_ms"] = r.startWorstMs;
        state.counters["drained_after_ms"] = r.drainedAfterMs;
        state.counters["shown_fps"] = r.shownFps;
        state.counters["encoded_kbps"] = kbps;
        lastReport = r;
        lastReport.kbps = kbps;
        haveReport = true;
    }
}
BENCHMARK(BM_GlassToGlassAsTheViewerSees)->Iterations(1)->Unit(benchmark::kSecond);

void printReport(const Report& r)
{
    std::printf("== the viewer's path: screen -> studio -> push -> forwarder -> player -> renderer "
                "(1280x720, 30 fps, 1000 kbit/s CBR, moving noise: %.0f kbit/s encoded)\n",
        r.kbps);
    std::printf("after the first second: median %.1f ms, p95 %.1f ms (goal: <= 100, <= 150); %.1f pictures/s "
                "shown\n",
        r.median, r.p95, r.shownFps);
    std::printf("  stage medians (p95): screen to grab %.1f (%.1f), grab to decoded %.1f (%.1f), decoded to "
                "renderer %.1f (%.1f), renderer to painted %.1f (%.1f) ms\n",
        r.grabMedian, r.grabP95, r.transportMedian, r.transportP95, r.handMedian, r.handP95, r.paintMedian,
        r.paintP95);
    std::printf("start: the first picture %.1f ms late, the first 0.7 s at worst %.1f ms; within the steady p95 "
                "from %.0f ms after the first picture on\n",
        r.firstMs, r.startWorstMs, r.drainedAfterMs);
    std::printf("  the first pictures, ms after the first shown: ms late (grab to decoded + decoded to painted):\n   ");
    for (size_t i = 0; i < r.start.size(); i += std::max<size_t>(1, r.start.size() / 10))
        std::printf(" %.0f: %.0f (%.0f + %.0f)", r.start[i].since, r.start[i].late, r.start[i].toDecoded,
            r.start[i].toPainted);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    // The studio's preview and the viewer's renderer are real widgets, headless; media on loopback only.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("TAVICAST_ICE_ADDRESSES", "127.0.0.1", 0);
    ::setenv("GIO_USE_PROXY_RESOLVER", "dummy", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (haveReport)
        printReport(lastReport);
    return 0;
}
