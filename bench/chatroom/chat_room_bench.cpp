// A chat room's load (200 members, 20 of them talking, 50 texts a second, 60 s) through the local service's
// rooms (plain, and over TLS as the program uses them) and through a bare broadcaster in the same run: texts
// lost, delivery latency, and what the serving process costs (CPU share and resident set, from /proc).
// TAVICAST_CHAT_LOAD_SECONDS shortens the load; TAVICAST_DEVSERVICE_PROGRAM names another service program.
#include "support/chat_load.h"
#include "support/proc_sampler.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// One benchmark's results, kept so main can print the goal summary after every benchmark has run.
struct Figures {
    chatload::Result result;
    double cpu = 0; // share of one core
    long rssKb = 0; // peak during the load
};
// Keyed by "bare", "service" or "service-tls"; an entry is written only when an iteration finishes
// without error.
std::map<std::string, Figures> figures;

// An unset, non-numeric, zero or negative value gives 60; "10" gives a 10 s load.
double loadSeconds()
{
    const char* value = std::getenv("TAVICAST_CHAT_LOAD_SECONDS");
    const double seconds = value ? std::atof(value) : 0;
    return seconds > 0 ? seconds : 60;
}

std::string serviceProgram()
{
    const char* value = std::getenv("TAVICAST_DEVSERVICE_PROGRAM");
    // An empty value also falls back to the build-time DEVSERVICE_PROGRAM.
    return value && *value ? value : DEVSERVICE_PROGRAM;
}

enum class Target { Bare, Service, ServiceTls };

void runLoad(benchmark::State& state, const std::string& name, Target target)
{
    const bool service = target != Target::Bare;
    // The name includes this process's id (pid 4242 gives "/tmp/bench-chat-room-ca-4242.pem" when
    // TMPDIR is unset), so runs side by side use different files. It is handed to the service only
    // for TLS, but it is removed after every run.
    const std::string caFile = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp")
        + "/bench-chat-room-ca-" + std::to_string(::getpid()) + ".pem";
    // Each iteration starts its own child program and stops it before the next one.
    for (auto _ : state) {
        support::ChildProgram program;
        std::string address;
        std::string error;
        // address receives the URL the child reports. The service uses it as the base for joining
        // a room; for the bare broadcaster it is every member's socket URL.
        const bool started = target == Target::Bare
            ? program.start(BROADCASTER_PROGRAM, {}, "ws URL: ", address, error)
            : program.start(serviceProgram(),
                target == Target::Service ? std::vector<std::string> { "--http" }
                                          : std::vector<std::string> { "--ca-file", caFile },
                "base URL: ", address, error);
        if (!started) {
            state.SkipWithError(error.c_str());
            return;
        }
        chatload::Options options;
        options.seconds = loadSeconds();
        if (target == Target::ServiceTls) {
            options.caFile = caFile;
            ::setenv("TAVICAST_CA_FILE", caFile.c_str(), 1); // for the room's administration calls
        }
        std::vector<QUrl> urls;
        // Only the service has rooms; joinRoom fills one URL for each of options.members, while
        // the bare broadcaster gives every member the same address.
        if (service) {
            if (!chatload::joinRoom(address, options.members, urls, error)) {
                state.SkipWithError(error.c_str());
                return;
            }
        } else {
            urls.assign(size_t(options.members), QUrl(QString::fromStdString(address)));
        }
        procstats::Sampler sampler(program.pid());
        // The load reports its phases through this callback, so CPU and resident set are sampled
        // only while texts are flowing, not during setup.
        options.phase = [&](bool running) { running ? sampler.start() : sampler.stop(); };
        Figures out;
        out.result = chatload::run(options, urls);
        out.cpu = sampler.cpuShare();
        out.rssKb = sampler.peakRssKb();
        // The child is stopped and the CA file removed before the error check, so a failed load
        // leaves neither behind.
        program.stop();
        std::remove(caFile.c_str());
        if (!out.result.error.empty()) {
            state.SkipWithError(out.result.error.c_str());
            return;
        }
        // Manual time, so the reported time is the load's own duration and excludes starting the
        // child and joining.
        state.SetIterationTime(out.result.loadSeconds);
        state.counters["lost"] = double(out.result.lost());
        state.counters["dup"] = double(out.result.duplicates);
        state.counters["disorder"] = double(out.result.outOfOrder);
        state.counters["p50_ms"] = out.result.p50Ms;
        state.counters["p99_ms"] = out.result.p99Ms;
        state.counters["max_ms"] = out.result.maxMs;
        // cpu is a share of one core: 0.35 is reported as 35.
        state.counters["cpu_pct"] = out.cpu * 100;
        // Kilobytes to megabytes: 51200 kB shows as 50.
        state.counters["rss_MB"] = double(out.rssKb) / 1024;
        figures[name] = out;
    }
}

void BareBroadcaster(benchmark::State& state) { runLoad(state, "bare", Target::Bare); }
void ChatRoomService(benchmark::State& state) { runLoad(state, "service", Target::Service); }
// The same rooms as the program and its tests use them, over TLS: what encryption adds.
void ChatRoomServiceTls(benchmark::State& state) { runLoad(state, "service-tls", Target::ServiceTls); }

BENCHMARK(BareBroadcaster)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(ChatRoomService)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(ChatRoomServiceTls)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // With a filter that skips either run, or when either failed, nothing beyond the benchmark
    // table is printed.
    const auto service = figures.find("service");
    const auto bare = figures.find("bare");
    if (service == figures.end() || bare == figures.end())
        return 0;
    const Figures& s = service->second;
    const Figures& b = bare->second;
    std::printf("== goals\n");
    std::printf("chat room, texts lost: %lld of %lld (goal: 0)\n", s.result.lost(), s.result.expected);
    std::printf("chat room, delivery latency p50 %.1f ms, p99 %.1f ms (goal: p99 <= 100 ms)\n",
        s.result.p50Ms, s.result.p99Ms);
    // Service CPU 0.30 against bare 0.20 prints 1.50x; a bare figure of 0 prints 0 instead of
    // dividing.
    std::printf("chat room CPU / bare broadcaster CPU: %.1f %% / %.1f %% = %.2fx (goal: <= 2)\n", s.cpu * 100,
        b.cpu * 100, b.cpu > 0 ? s.cpu / b.cpu : 0.0);
    std::printf("resident set: service %.1f MB, bare broadcaster %.1f MB\n", double(s.rssKb) / 1024,
        double(b.rssKb) / 1024);
    // The TLS line appears only if that benchmark ran and succeeded.
    if (const auto tls = figures.find("service-tls"); tls != figures.end()) {
        const Figures& t = tls->second;
        std::printf(
            "over TLS: lost %lld, p50 %.1f ms, p99 %.1f ms, CPU %.1f %% (%.2fx the bare broadcaster), "
            "resident set %.1f MB\n",
            t.result.lost(), t.result.p50Ms, t.result.p99Ms, t.cpu * 100, b.cpu > 0 ? t.cpu / b.cpu : 0.0,
            double(t.rssKb) / 1024);
    }
    return 0;
}
