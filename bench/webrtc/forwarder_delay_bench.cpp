// The forwarding delay: how long each RTP packet takes from a publisher's wire to a player's, through the
// service's forwarder (in-process, GStreamer peers on loopback), over TAVICAST_BENCH_PLAYS plays (default
// 20). Each play is a publisher of its own with a player; once the publisher's sender reports are in, the
// packets it sends over TAVICAST_BENCH_SECONDS (default 2) are timed. The argument puts that many
// milliseconds between sound and picture in the sender reports (0: as captured). Reported: the median and the
// worst over every packet of every play, and the plays in which some packet took longer than 50 ms. Run
// inside tests/support/run_in_loopback_netns.sh (scripts/bench.sh does).
#include <devservice/forwarder/mediaforwarder.h>

#include "support/gst_webrtc_peer.h"
#include "support/wait_for.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::GstWebrtcPeer;

int setting(const char* variable, int fallback)
{
    const char* value = std::getenv(variable);
    return value && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

using testsupport::waitFor;

// One play: the delays of the packets sent once the sender reports are in; empty (with a reason) when it
// did not play.
std::vector<int64_t> play(devservice::MediaForwarder& forwarder, std::chrono::milliseconds videoBehind,
    std::chrono::seconds span, std::string& error)
{
    GstWebrtcPeer::Options options;
    options.videoBehind = videoBehind;
    GstWebrtcPeer publisher(GstWebrtcPeer::Role::Publisher, options);
    const devservice::ForwarderAnswer published = forwarder.publish(publisher.offer(&error));
    if (!published.ok || !publisher.setAnswer(published.sdp, &error)) {
        error = "publish: " + published.error + error;
        return {};
    }
    GstWebrtcPeer player(GstWebrtcPeer::Role::Player, {});
    const devservice::ForwarderAnswer played = forwarder.play(published.id, player.offer(&error));
    if (!played.ok || !player.setAnswer(played.sdp, &error)) {
        error = "play: " + played.error + error;
        return {};
    }
    const bool reported = player.waitVideoFrames(10, 15s)
        && waitFor(
            [&] {
                const std::map<uint32_t, int> reports = publisher.senderReports();
                return reports.size() == 2
                    && std::all_of(
                        reports.begin(), reports.end(), [](const auto& sent) { return sent.second >= 3; });
            },
            20s);
    if (!reported) {
        error = "no pictures, or no sender reports";
        return {};
    }
    const testsupport::WireDelays measured = testsupport::measureWireDelays(publisher, player, span, 10s);
    forwarder.close(published.id);
    return measured.delays;
}

void BM_ForwardingDelay(benchmark::State& state)
{
    setenv("TAVICAST_ICE_ADDRESSES", "127.0.0.1", 0);
    setenv("GIO_USE_PROXY_RESOLVER", "dummy", 0);
    const int plays = setting("TAVICAST_BENCH_PLAYS", 20);
    const std::chrono::seconds span(setting("TAVICAST_BENCH_SECONDS", 2));
    for (auto _ : state) {
        devservice::MediaForwarder forwarder;
        std::vector<int64_t> all;
        std::vector<int64_t> worstOfPlays;
        for (int i = 0; i < plays; ++i) {
            std::string error;
            std::vector<int64_t> delays
                = play(forwarder, std::chrono::milliseconds(state.range(0)), span, error);
            if (delays.empty()) {
                state.SkipWithError(error.c_str());
                return;
            }
            worstOfPlays.push_back(delays.back());
            all.insert(all.end(), delays.begin(), delays.end());
            std::fprintf(stderr, "play %d: %zu packets, median %.1f ms, worst %.1f ms\n", i + 1,
                delays.size(), delays[delays.size() / 2] / 1000.0, delays.back() / 1000.0);
        }
        std::sort(all.begin(), all.end());
        std::sort(worstOfPlays.begin(), worstOfPlays.end());
        state.counters["packets"] = double(all.size());
        state.counters["median_ms"] = all[all.size() / 2] / 1000.0;
        state.counters["p99_ms"] = all[all.size() * 99 / 100] / 1000.0;
        state.counters["worst_ms"] = all.back() / 1000.0;
        state.counters["worst_of_play_median_ms"] = worstOfPlays[worstOfPlays.size() / 2] / 1000.0;
        state.counters["plays_over_50ms"] = double(std::count_if(
            worstOfPlays.begin(), worstOfPlays.end(), [](int64_t worst) { return worst > 50000; }));
    }
}
BENCHMARK(BM_ForwardingDelay)->Arg(0)->Arg(600)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
