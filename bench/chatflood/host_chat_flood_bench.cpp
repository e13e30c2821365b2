// A host's window under a busy class: the program's meeting form, shown, hosts against the local service (its
// studio pushing through the service's forwarder, its chat room on the service) while 200 members join the
// room and 20 of them send 50 texts a second between them for 30 s. A probe thread posts to the form's (GUI)
// thread every 10 ms and times the answer: how long any input waits there. Reported per phase (the members
// coming in, the texts flowing, after the last text until the host has shown it), beside the room's own
// delivery to the members, the GUI thread's CPU share and the texts the host showed.
// TAVICAST_CHAT_FLOOD_SECONDS changes the texts' time.
// A second run sends texts at the room's limit of 8,192 bytes instead: 20 members in the room, one of them
// sending 200 texts 50 ms apart, in turn one word longer than any row, words that wrap (with emoticon
// codes) and control characters among letters.
// Two more runs have a class join at once, 99 and 250 members (as many as a room takes at once), and report
// the host's answer times while they come in (each join's notice in the chat and its row in the member list).
#include "support/chat_load.h"
#include "support/flat_desktop.h"
#include "support/headless_environment.h"
#include "support/proc_sampler.h"

#include "app/meetingnotice.h"
#include "global/customevents.h"
#include "global/eventdeliverer.h"
#include "global/processlauncher.h"
#include "global/roomkeys.h"
#include "global/settings.h"
#include "global/valueqt.h"
#include "net/netmanager.h"
#include "ui/part/meetingchatroomform.h"
#include "ui/part/meetingmainform.h"

#include <bridge/bridge_init.h>
#include <bridge/dataauth.h>
#include <bridge/interface.h>
#include <chatroom/chatroom.h>
#include <chatwidgets/chatmanager.h>
#include <devservice/meetings/roomservice.h>
#include <devservice/service.h>
#include <studio/screengrabber.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kMeetingKey[] = "88880001";
constexpr char kHostToken[] = "tok-host";
constexpr int kProbeIntervalMs = 10;
constexpr int kGoalMs = 100;
constexpr int kMaxTextBytes = 8192;

double floodSeconds()
{
    const char* value = std::getenv("TAVICAST_CHAT_FLOOD_SECONDS");
    const double seconds = value ? std::atof(value) : 0;
    return seconds > 0 ? seconds : 30;
}

// What the members do: how many come in, how many of them talk, how fast, how long and with what texts.
struct Load {
    const char* title;
    int members;
    int senders;
    double rate; // texts a second, all senders together
    double seconds;
    int textBytes;
    std::function<std::string(long long seq, size_t bytes)> padding; // null: 'x's
};

// `bytes` bytes of text at most, of the kind of text number `seq`: one word longer than any row, words that
// wrap among emoticon codes, or control characters (but NUL) among letters.
std::string paddingAtTheLimit(long long seq, size_t bytes)
{
    static const char* const kWords[]
        = { "lorem ", "ipsum ", "你好", "世界 ", "dolor ", "[\\haha] ", "sit " };
    std::string text;
    text.reserve(bytes);
    for (size_t i = 0;; ++i) {
        std::string next;
        switch (seq % 3) {
        case 0:
            next = char('a' + i % 26);
            break;
        case 1:
            next = kWords[i % 7];
            break;
        default:
            next = i % 3 == 0 ? char(1 + i % 31) : i % 3 == 1 ? char(0x7f) : char('a' + i % 26);
            break;
        }
        if (text.size() + next.size() > bytes)
            return text;
        text += next;
    }
}

const Load kLoads[] = {
    { "a chat flood (200 members, 50 texts a second)", 200, 20, 50, 0, 80, nullptr },
    { "texts at the limit (20 members, one sending 200 texts of 8,192 bytes 50 ms apart)", 20, 1, 20, 10,
        kMaxTextBytes, paddingAtTheLimit },
    // A class joining at once: its members connect together, each join reported to the host as the room
    // sends it, with its notice in the chat. The joins are what is measured; a few texts follow.
    { "a class joining at once (99 members)", 99, 1, 2, 2, 80, nullptr },
    // As many as a room lets in at once: its arrivals (each member's join and connection) come in a burst of
    // 512, then a few a second. The panel alone takes 1,000 notices in one turn in the chat list's benchmark.
    { "a class joining at once (250 members, as many as a room takes at once)", 250, 1, 2, 2, 80, nullptr },
};

enum Phase { Joining, Texts, Draining, Leaving, kPhases };
const char* const kPhaseNames[kPhases]
    = { "members coming in", "texts flowing", "after the last text", "members leaving" };

// Answer times of the GUI thread, taken there: when each probe was posted and how long it waited.
struct Probe {
    std::vector<std::pair<long long, double>> answers; // GUI thread only

    void answered(long long postedUs)
    {
        answers.emplace_back(postedUs, double(chatload::steadyNowUs() - postedUs) / 1000.0);
    }
};

// Counts the texts the chat panel has shown: registered with the hub after the panel, it gets each text after
// the panel has taken it.
class ShownTexts : public QObject {
public:
    ShownTexts() { EventDeliverer::instance()->registerReceiver(UserEventType::ReciveChatMsg, this); }
    ~ShownTexts() override
    {
        EventDeliverer::instance()->unregisterReceiver(UserEventType::ReciveChatMsg, this);
    }
    bool event(QEvent* event) override
    {
        if (int(event->type()) != UserEventType::ReciveChatMsg)
            return QObject::event(event);
        ++count;
        lastUs = chatload::steadyNowUs();
        return true;
    }
    long long count = 0;
    long long lastUs = 0;
};

struct Figures {
    chatload::Result load;
    double waitMaxMs[kPhases] = {};
    double waitP99Ms[kPhases] = {};
    size_t probes[kPhases] = {};
    long long shown = 0;
    std::optional<double> lastShownAfterMs; // from the last text sent to the host showing it
    double guiCpuShare = 0; // from the first text to the last one the members got
    std::string error;
};
std::optional<Figures> figures[std::size(kLoads)];

void setData(const char* key, const bg::Value& value) { CD->data->set_data(key, value); }

template <typename Condition> bool runUntil(Condition condition, int deadlineMs)
{
    QDeadlineTimer deadline(deadlineMs);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

double guiThreadCpuSeconds()
{
    for (const procstats::ThreadTime& thread : procstats::threadTimes(::getpid())) {
        if (thread.tid == ::getpid())
            return thread.cpuSeconds;
    }
    return 0;
}

// The service, the hosting form and its meeting; the load and the probe against them.
Figures flood(const Load& run)
{
    const int memberCount = run.members;
    Figures out;
    devservice::ServiceOptions options;
    options.https = false;
    const std::shared_ptr<devservice::RoomService> rooms = devservice::addRoomServiceRoutes(options.routes);
    devservice::Service service(options);
    std::string error;
    if (!service.start(&error)) {
        out.error = "the service did not start: " + error;
        return out;
    }
    const std::string base = service.baseUrl();
    const std::string wss = "ws://127.0.0.1:" + std::to_string(service.port()) + "/chat";
    cr::setEndpointProvider([base, wss] { return cr::Endpoints { base, wss }; });
    if (!NetManager::instance()->isRunning())
        NetManager::instance()->start();
    setMeetingNoticeSink([](const QString&, const QString& text, int) {
        std::fprintf(stderr, "notice: %s\n", text.toUtf8().constData());
    });
    setProcessLauncher([](const QString&, const QStringList&, qint64* pid) {
        *pid = 0;
        return true;
    });
    studio::setScreenGrabber(support::flatGreyDesktop);
    setData(kRoomUserToken, bg::Value(kHostToken));
    setData(kRoomServiceHost, bg::ValueQt(QString::fromStdString(base)));
    setData(kRoomMeetingKeyMain, bg::Value(kMeetingKey));
    setData(kRoomChatHostMain, bg::Value(base));
    setData(kRoomChatWssMain, bg::Value(wss));
    setData(kRoomIsHost, bg::Value(true));
    cfgSetStdString(CD->config, kCfgVideoSize, "640,360");
    devservice::RecordedRequest made;
    made.members["meetting_key"] = kMeetingKey;
    made.members["password"] = "580917";
    made.members["token"] = kHostToken;
    rooms->create(made);

    {
        MeetingMainForm form;
        form.resize(1280, 720);
        form.show();
        ShownTexts shown;
        // The host follows the chat: its page is the one on show.
        if (auto* chatPage = form.findChild<QPushButton*>(QStringLiteral("pushButton_pagebtn_chatroom")))
            chatPage->click();
        V3ReadyToCreateMeetingEvent ready(
            QString::fromUtf8("周会"), "580917", QRect(), 2, 7200, memberCount + 50);
        QCoreApplication::sendEvent(&form, &ready);
        // Live, the host's own sound stream registered, and its start settled: what follows is the class's.
        const bool live = runUntil(
            [&] {
                return form.isStreaming() && !form.members().isEmpty() && form.hostAudioStreamerId() != 0;
            },
            60000);
        runUntil([] { return false; }, 2000);
        if (!live) {
            out.error = "the host did not go live";
        } else {
            Probe probe;
            QObject answerer;
            std::atomic<bool> probing { true };
            std::atomic<int> listed { 0 }; // members the host has taken in, read on its thread
            std::thread prober([&] {
                while (probing) {
                    const long long posted = chatload::steadyNowUs();
                    QMetaObject::invokeMethod(
                        &answerer,
                        [&probe, &listed, &form, posted] {
                            probe.answered(posted);
                            listed = form.members().size();
                        },
                        Qt::QueuedConnection);
                    std::this_thread::sleep_for(std::chrono::milliseconds(kProbeIntervalMs));
                }
            });

            const std::string roomId = form.roomId().toStdString();
            const std::string password = form.roomPassword().toStdString();
            std::atomic<double> cpuAtStart { 0 };
            std::atomic<double> cpuAtEnd { 0 };
            std::atomic<long long> textsFromUs { 0 };
            std::atomic<long long> leavingFromUs { 0 };
            QEventLoop loop;
            std::thread members([&] {
                std::vector<QUrl> urls;
                if (!chatload::joinRoomAsGuests(base, roomId, password, memberCount, urls, out.error)) {
                    QMetaObject::invokeMethod(
                        &loop, [&] { loop.quit(); }, Qt::QueuedConnection);
                    return;
                }
                chatload::Options load;
                load.members = memberCount;
                load.senders = run.senders;
                load.rate = run.rate;
                load.seconds = run.seconds > 0 ? run.seconds : floodSeconds();
                load.textBytes = run.textBytes;
                load.padding = run.padding;
                // The texts of a class that has come in: the host lists every member (and itself).
                load.readyToSend = [&] { return listed.load() > memberCount; };
                load.phase = [&](bool running) {
                    if (running) {
                        cpuAtStart = guiThreadCpuSeconds();
                        textsFromUs = chatload::steadyNowUs();
                    } else {
                        cpuAtEnd = guiThreadCpuSeconds();
                        leavingFromUs = chatload::steadyNowUs();
                    }
                };
                out.load = chatload::run(load, urls);
                QMetaObject::invokeMethod(
                    &loop, [&] { loop.quit(); }, Qt::QueuedConnection);
            });
            loop.exec();
            members.join();
            const long long expected = out.load.sent;
            runUntil([&] { return shown.count >= expected; }, 120000);
            probing = false;
            prober.join();
            QCoreApplication::processEvents();

            if (out.error.empty())
                out.error = out.load.error;
            out.shown = shown.count;
            if (expected > 0 && shown.count >= expected)
                out.lastShownAfterMs = double(shown.lastUs - out.load.lastSentUs) / 1000.0;
            if (out.load.loadSeconds > 0)
                out.guiCpuShare = (cpuAtEnd - cpuAtStart) / out.load.loadSeconds;
            std::vector<double> waitsMs[kPhases];
            for (const auto& [postedUs, waitMs] : probe.answers) {
                const int phase = postedUs < textsFromUs ? Joining
                    : postedUs <= out.load.lastSentUs    ? Texts
                    : postedUs < leavingFromUs           ? Draining
                                                         : Leaving;
                waitsMs[phase].push_back(waitMs);
            }
            for (int phase = 0; phase < kPhases; ++phase) {
                std::vector<double>& waits = waitsMs[phase];
                out.probes[phase] = waits.size();
                if (!waits.empty()) {
                    out.waitMaxMs[phase] = *std::max_element(waits.begin(), waits.end());
                    out.waitP99Ms[phase] = chatload::percentile(waits, 99);
                }
            }
        }
        CloseMeetingEvent closing;
        QCoreApplication::sendEvent(&form, &closing);
        runUntil([] { return false; }, 500);
    }
    NetManager::instance()->waitIdle(5000);
    studio::setScreenGrabber({});
    setMeetingNoticeSink({});
    setProcessLauncher({});
    cr::setEndpointProvider(nullptr);
    return out;
}

void HostUnderChatFlood(benchmark::State& state)
{
    const size_t which = size_t(state.range(0));
    std::optional<Figures>& figures = ::figures[which];
    for (auto _ : state) {
        Figures out = flood(kLoads[which]);
        if (!out.error.empty()) {
            state.SkipWithError(out.error.c_str());
            figures = out;
            return;
        }
        state.SetIterationTime(out.load.loadSeconds);
        state.counters["wait_max_ms"] = std::max(out.waitMaxMs[Texts], out.waitMaxMs[Draining]);
        state.counters["join_wait_max_ms"] = out.waitMaxMs[Joining];
        state.counters["last_shown_ms"] = out.lastShownAfterMs.value_or(-1);
        state.counters["shown"] = double(out.shown);
        state.counters["sent"] = double(out.load.sent);
        state.counters["gui_cpu_pct"] = out.guiCpuShare * 100;
        figures = out;
    }
}

BENCHMARK(HostUnderChatFlood)
    ->DenseRange(0, int(std::size(kLoads)) - 1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    benchsupport::setHeadlessEnvironment(GST_REGISTRY_FILE);
    // The host's sound from silent test sources.
    ::setenv("TAVICAST_DESKTOP_AUDIO_SOURCE", "audiotestsrc is-live=true wave=silence", 0);
    ::setenv("TAVICAST_AUDIO_SOURCE", "audiotestsrc is-live=true wave=silence", 0);
    QTemporaryDir config;
    ::setenv("XDG_CONFIG_HOME", config.path().toUtf8().constData(), 1);
    const QByteArray configPath = config.path().toUtf8();
    bg::SetConfigLogDir(configPath.constData());
    static char name[] = "bench_host_chat_flood";
    static char* bridgeArgv[] = { name, nullptr };
    bg::InitBridge(1, bridgeArgv);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    int status = 0;
    bool ran = false;
    for (size_t which = 0; which < std::size(kLoads); ++which) {
        if (!figures[which])
            continue;
        ran = true;
        const Figures& f = *figures[which];
        const Load& load = kLoads[which];
        std::printf(
            "== host under %s, %.0f s\n", load.title, load.seconds > 0 ? load.seconds : floodSeconds());
        if (!f.error.empty())
            std::printf("failed: %s\n", f.error.c_str());
        for (int phase = 0; phase < kPhases; ++phase)
            std::printf("GUI thread answer, %-20s max %7.1f ms, p99 %7.1f ms (%zu probes)\n",
                kPhaseNames[phase], f.waitMaxMs[phase], f.waitP99Ms[phase], f.probes[phase]);
        std::printf("texts sent %lld, shown by the host %lld; the last shown %s\n", f.load.sent, f.shown,
            f.lastShownAfterMs ? (std::to_string(*f.lastShownAfterMs) + " ms after it was sent").c_str()
                               : "never (within 120 s)");
        std::printf("room delivery to the members: p50 %.1f ms, p99 %.1f ms, lost %lld\n", f.load.p50Ms,
            f.load.p99Ms, f.load.lost());
        std::printf("GUI thread CPU while the texts flowed: %.0f %% of a core\n", f.guiCpuShare * 100);
        const double worst = std::max(f.waitMaxMs[Texts], f.waitMaxMs[Draining]);
        std::printf("goal: answers within %d ms throughout (%s) and within %d ms of the last text (%s)\n",
            kGoalMs, worst <= kGoalMs ? "met" : "missed", kGoalMs,
            f.lastShownAfterMs && *f.lastShownAfterMs <= kGoalMs ? "met" : "missed");
        std::printf("goal: answers within %d ms while the members come in (%s)\n", kGoalMs,
            f.waitMaxMs[Joining] <= kGoalMs ? "met" : "missed");
        if (!f.error.empty())
            status = 1;
    }
    if (!ran)
        status = 1;
    bg::UninitBridge();
    bg::SetConfigLogDir(nullptr);
    return status;
}
