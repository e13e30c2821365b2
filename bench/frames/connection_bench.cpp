// The connection wrapper's copying frame callback at 1080p (a new frame and libyuv's I420Copy; the third
// source is unregistered so that its own copy stays out) beside a memcpy of the same picture bytes into a
// buffer allocated once.
#include "media/peerconnectionwrapper.h"

#include <studio/thirdsource.h>
#include <zovwebrtc/engine.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Keeps the callback record a connection was made with, so the benchmark can call it directly.
class RecordingEngine : public zovwebrtc::Engine {
public:
    // A connection that does nothing; close calls its callback at once so a waiting close finishes
    // immediately.
    class Idle : public zovwebrtc::Connection {
    public:
        void addAudioTrack(bool) override { }
        void setAudioMuted(bool) override { }
        void addRelayedAudioTrack(std::shared_ptr<zovwebrtc::OpusRelay>) override { }
        void addCameraTrack(const std::string&, int, int, int) override { }
        void createOffer(bool, bool) override { }
        void forward(int, int) override { }
        void setRemoteDescription(const std::string&, const std::string&) override { }
        std::string localDescription() override { return {}; }
        void close(std::function<void()> closed) override { closed(); }
    };

    // Records the callbacks under the mutex and wakes the benchmark, which waits for made before
    // reading them.
    std::shared_ptr<zovwebrtc::Connection> createConnection(
        const zovwebrtc::Configuration&, const zovwebrtc::peer_connection_callbacks& callbacks) override
    {
        std::lock_guard lock(mutex);
        this->callbacks = callbacks;
        made = true;
        changed.notify_all();
        return std::make_shared<Idle>();
    }

    // mutex guards made and callbacks; changed is signalled when a connection has been made.
    std::mutex mutex;
    std::condition_variable changed;
    bool made = false;
    zovwebrtc::peer_connection_callbacks callbacks {};
};

struct Picture {
    // I420 planes at constant values: Y holds 1920 × 1080 = 2,073,600 bytes, and U and V hold 960
    // × 540 = 518,400 each.
    std::vector<uint8_t> y = std::vector<uint8_t>(size_t(kWidth) * kHeight, 90);
    std::vector<uint8_t> u = std::vector<uint8_t>(size_t(kWidth / 2) * (kHeight / 2), 120);
    std::vector<uint8_t> v = std::vector<uint8_t>(size_t(kWidth / 2) * (kHeight / 2), 160);
};

void BM_ConnectionCopyingCallback1080p(benchmark::State& state)
{
    int argc = 1;
    char name[] = "bench_connection";
    char* argv[] = { name, nullptr };
    QCoreApplication app(argc, argv);
    auto engine = std::make_shared<RecordingEngine>();
    // The wrapper below builds its connection through this factory, which is how RecordingEngine
    // captures the callbacks.
    zovwebrtc::peer_connection_factory* factory = zovwebrtc::create_peer_connection_factory(engine);
    {
        // The wrapper's scope ends before the factory is destroyed.
        PeerConnectionWrapper wrapper(QString(), QString(), factory);
        {
            std::unique_lock lock(engine->mutex);
            // Blocks until createConnection has run, so callbacks is filled before it is copied.
            engine->changed.wait(lock, [&] { return engine->made; });
        }
        ThirdSource::UnregisterThirdSource(wrapper.sourceId().toUtf8().constData());
        // Copied once after the wait, so the timed loop reads it without taking the lock.
        const zovwebrtc::peer_connection_callbacks callbacks = engine->callbacks;
        Picture picture;
        for (auto _ : state) {
            // Passes plane strides of 1920, 960 and 960 and a 1920 × 1080 size, with the wrapper's
            // own user pointer.
            callbacks.frame_copy(0, picture.y.data(), picture.u.data(), picture.v.data(), nullptr, kWidth,
                kWidth / 2, kWidth / 2, 0, kWidth, kHeight, callbacks.user);
        }
        // 1920 × 1080 × 3 / 2 = 3,110,400 bytes per call, matching the three planes' total.
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kWidth * kHeight * 3 / 2));
    }
    zovwebrtc::destroy_peer_connection_factory(&factory);
}

void BM_MemcpyOfThePicture1080p(benchmark::State& state)
{
    Picture picture;
    // Allocated once, outside the loop, so only the copying is timed.
    std::vector<uint8_t> target(picture.y.size() + picture.u.size() + picture.v.size());
    for (auto _ : state) {
        std::memcpy(target.data(), picture.y.data(), picture.y.size());
        std::memcpy(target.data() + picture.y.size(), picture.u.data(), picture.u.size());
        std::memcpy(target.data() + picture.y.size() + picture.u.size(), picture.v.data(), picture.v.size());
        // Keeps the compiler from dropping the copies, since target is never read.
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(target.size()));
}

} // namespace

BENCHMARK(BM_ConnectionCopyingCallback1080p);
BENCHMARK(BM_MemcpyOfThePicture1080p);
