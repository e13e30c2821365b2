// What the local service keeps of players that came and went on one stream. The service program runs as a
// child; this program publishes a test pattern and tone to it and then plays the stream to one player after
// another, each until it decoded a few frames, after which it closes its connection and is let go. The
// service's resident set (VmRSS, and of it what is anonymous: the heap, stacks and buffers), its threads and
// its descriptors are read from /proc once the stream is back to no player, after every `step` players. The
// resident set after `players` players should stand within 2 MiB of where `baseline` players left it; the
// program fails (exit 1) otherwise. Part of that is the service's record of requests (the newest 1000), where
// each offer takes about 5 KB.
//
// Run in a network namespace that holds only loopback, from a release build:
//   tests/support/run_in_loopback_netns.sh build-rel/bin/probe_forwarder_memory [players [baseline [step]]]
// (200, 20 and 20 by default). To see what the heap holds, start the service under a profiler yourself
// (heaptrack build-rel/bin/tavicast-devservice --http) and drive that one, reading its figures by its id:
//   ... probe_forwarder_memory --service <base URL> <process id> [players [baseline [step]]]
// then compare what the profiler finds alive for two numbers of players.
#include "support/child_program.h"
#include "support/gst_webrtc_peer.h"
#include "support/proc_sampler.h"
#include "support/wait_for.h"

#include <devservice/http/servicetable.h>
#include <devservice/statepage.h>

#include <korvex/zovnet.h>

#include <QByteArray>

#include <jsonread/jsonread.h>
#include <json/writer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using testsupport::GstWebrtcPeer;
using namespace std::chrono_literals;
namespace wire = devservice::wire;

namespace {

struct Figures {
    long rssKb = 0;
    long anonymousKb = 0;
    int threads = 0;
    int descriptors = 0;
};

// A "Name:   123 kB" line of /proc/<pid>/status; -1 when there is none.
long statusKb(pid_t pid, const std::string& name)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(name + ":", 0) == 0)
            return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
    }
    return -1;
}

int descriptors(pid_t pid)
{
    int count = 0;
    if (DIR* folder = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        while (const dirent* entry = readdir(folder))
            count += entry->d_name[0] != '.';
        closedir(folder);
    }
    return count;
}

// The median of five readings half a second apart: buffers in flight move the resident set by a few hundred
// kilobytes from one moment to the next.
Figures measure(pid_t pid)
{
    std::vector<Figures> readings;
    for (int i = 0; i < 5; ++i) {
        std::this_thread::sleep_for(500ms);
        Figures now;
        now.rssKb = statusKb(pid, "VmRSS");
        now.anonymousKb = statusKb(pid, "RssAnon");
        now.threads = int(procstats::threadTimes(pid).size());
        now.descriptors = descriptors(pid);
        readings.push_back(now);
    }
    const auto median = [&](auto field) {
        std::vector<long> values;
        for (const Figures& reading : readings)
            values.push_back(long(reading.*field));
        std::nth_element(values.begin(), values.begin() + 2, values.end());
        return values[2];
    };
    Figures out;
    out.rssKb = median(&Figures::rssKb);
    out.anonymousKb = median(&Figures::anonymousKb);
    out.threads = int(median(&Figures::threads));
    out.descriptors = int(median(&Figures::descriptors));
    return out;
}

class Driver {
public:
    explicit Driver(std::string base)
        : m_base(std::move(base))
    {
    }

    // Offers the peer's SDP for `streamId` (0: to publish) and applies the answer: the stream's id, 0 on a
    // failure (said on standard error).
    long long offer(GstWebrtcPeer& peer, long long streamId)
    {
        std::string error;
        const std::string sdp = peer.offer(&error);
        if (sdp.empty())
            return fail("offer: " + error);
        Json::Value body;
        body["meeting_key"] = "probe";
        body["stream_id"] = Json::Int64(streamId);
        body["type"] = 1;
        body["sdp"] = QByteArray::fromStdString(sdp).toBase64().toStdString();
        const Zov_Client::ZovResponse response = Zov_Client::ZovNet(m_base).post(
            devservice::paths::kSignallingRtcSdp, Json::FastWriter().write(body));
        Json::Value reply;
        if (!jsonread::parse(response.body, reply) || !reply.isObject() || !reply.isMember(wire::kReplyCode)
            || reply[wire::kReplyCode].asInt() != 0)
            return fail("the service refused an offer: " + response.body);
        const std::string answer
            = QByteArray::fromBase64(QByteArray::fromStdString(reply[wire::kReplyData]["sdp"].asString()))
                  .toStdString();
        if (!peer.setAnswer(answer, &error))
            return fail("answer: " + error);
        return reply[wire::kReplyData]["id"].asInt64();
    }

    // The players the state page lists for the stream; -1 when the page cannot be read or lists no such stream.
    int players(long long streamId)
    {
        const Zov_Client::ZovResponse response
            = Zov_Client::ZovNet(m_base).get(std::string(devservice::kStatePagePath) + "?only=streams");
        Json::Value page;
        if (!jsonread::parse(response.body, page) || !page.isObject())
            return -1;
        for (const Json::Value& stream : page[wire::kReplyData]["streams"]) {
            if (stream["stream_id"].asInt64() == streamId)
                return stream["players"].asInt();
        }
        return -1;
    }

private:
    long long fail(const std::string& what)
    {
        std::fprintf(stderr, "probe: %s\n", what.c_str());
        return 0;
    }

    std::string m_base;
};

using testsupport::waitFor;

int argument(int argc, char** argv, int index, int fallback)
{
    const int value = argc > index ? std::atoi(argv[index]) : 0;
    return value > 0 ? value : fallback;
}

} // namespace

int main(int argc, char** argv)
{
    std::string base;
    pid_t pid = 0;
    if (argc > 3 && std::string(argv[1]) == "--service") {
        base = argv[2];
        pid = pid_t(std::atoi(argv[3]));
        argc -= 3;
        argv += 3;
    }
    const int players = argument(argc, argv, 1, 200);
    const int baseline = std::min(argument(argc, argv, 2, 20), players);
    const int step = argument(argc, argv, 3, 20);
    ::setenv("TAVICAST_ICE_ADDRESSES", "127.0.0.1", 0);
    ::setenv("GIO_USE_PROXY_RESOLVER", "dummy", 0);

    support::ChildProgram service;
    std::string error;
    if (!pid) {
        if (!service.start(DEVSERVICE_PROGRAM, { "--http" }, "base URL: ", base, error)) {
            std::fprintf(stderr, "probe: %s\n", error.c_str());
            return 2;
        }
        pid = service.pid();
    }
    Driver driver(base);
    // A service under a profiler may take longer than its bound to answer the first offer, while GStreamer
    // loads: a new publisher tries again.
    std::unique_ptr<GstWebrtcPeer> publisher;
    long long stream = 0;
    for (int attempt = 0; attempt < 3 && !stream; ++attempt) {
        publisher = std::make_unique<GstWebrtcPeer>(GstWebrtcPeer::Role::Publisher, GstWebrtcPeer::Options());
        stream = driver.offer(*publisher, 0);
    }
    if (!stream || !publisher->waitConnected(10s)) {
        std::fprintf(stderr, "probe: the publisher did not connect\n");
        return 2;
    }

    std::printf("players gone  resident MiB  anonymous MiB  threads  descriptors\n");
    const auto show = [](int gone, const Figures& figures) {
        std::printf("%12d  %12.1f  %13.1f  %7d  %11d\n", gone, figures.rssKb / 1024.0,
            figures.anonymousKb / 1024.0, figures.threads, figures.descriptors);
        std::fflush(stdout);
    };
    show(0, measure(pid));
    Figures atBaseline;
    Figures atEnd;
    for (int gone = 1; gone <= players; ++gone) {
        {
            GstWebrtcPeer player(GstWebrtcPeer::Role::Player, {});
            if (!driver.offer(player, stream) || !player.waitVideoFrames(5, 15s)) {
                std::fprintf(stderr, "probe: player %d received nothing\n", gone);
                return 2;
            }
            player.closeDtls();
        }
        // Let go at once when its close alert arrives, else once it has been silent too long.
        if (!waitFor([&] { return driver.players(stream) == 0; }, 30s)) {
            std::fprintf(stderr, "probe: player %d was not let go\n", gone);
            return 2;
        }
        if (gone % step == 0 || gone == baseline || gone == players) {
            const Figures figures = measure(pid);
            show(gone, figures);
            if (gone == baseline)
                atBaseline = figures;
            if (gone == players)
                atEnd = figures;
        }
    }
    const double grownMiB = (atEnd.rssKb - atBaseline.rssKb) / 1024.0;
    std::printf(
        "after %d players the service's resident set is %+.1f MiB from where %d left it (bound: 2 MiB)\n",
        players, grownMiB, baseline);
    return grownMiB <= 2.0 ? 0 : 1;
}
