// A class joining a host's meeting at once, end to end: the whole client (the participant agent, a real
// Tavimeet with a control socket) hosts against the local service, each a program of its own, its window as
// large as a maximised one on a full-HD screen, and 99 guests join its chat room together, as phones do (the
// room's join call, then its WebSocket). A probe thread asks the host's control socket for a "ping" every
// 10 ms, which the host answers on its GUI thread: the longest answer is the longest the host's window kept
// input waiting. Reported for a quiet second before the class comes (the probe's own floor) and from the
// first join until every guest is in the room and 2 s more.
// Two ways the class reaches the host: as the guests come, and all at once: the host's process is stopped
// while the class joins and goes on once every guest is in, so that every join reaches its GUI thread in one
// turn, as on a busy machine that held the thread while the class came; there the answers count from its
// going on. The machine's load average is printed with the figures.
// Media move on loopback: run inside a loopback-only namespace (tests/support/run_in_loopback_netns.sh). With
// a display (tests/support/run_under_xvfb.sh --screen 1920x1080x24) the host shows its window there, as the
// program does, X server's round trips included; without one it runs offscreen, in an 800 x 600 window.
#include "agentprocess.h"
#include "serviceprocess.h"
#include "support/headless_environment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSize>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kGuests = 99;
constexpr int kGoalMs = 100;
constexpr int kWindowWidth = 1920;
constexpr int kWindowHeight = 1080;

enum class Arrival { AsTheyCome, AllAtOnce };

QString text(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString::number(value.toVariant().toLongLong());
}

// Runs the bench's own loop (the guests' sockets) until `done`, or the deadline; whether it was done.
bool runUntil(const std::function<bool()>& done, int deadlineMs)
{
    QDeadlineTimer deadline(deadlineMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Pings the agent on a connection of its own, from a thread of its own, every 10 ms; each answer's time.
class Probe {
public:
    explicit Probe(const QString& socketPath)
        : m_thread([this, socketPath] { run(socketPath); })
    {
    }
    ~Probe() { stop(); }

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    // Answer times in ms, once stopped.
    const std::vector<double>& answers() const { return m_waits; }
    bool failed() const { return m_failed; }

private:
    void run(const QString& socketPath)
    {
        m_waits.reserve(100000);
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (!socket.waitForConnected(10000)) {
            m_failed = true;
            return;
        }
        QElapsedTimer clock;
        clock.start();
        qint64 next = 0;
        for (int seq = 1; !m_stop; ++seq) {
            while (clock.elapsed() < next && !m_stop)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            next = clock.elapsed() + 10;
            QElapsedTimer waited;
            waited.start();
            socket.write(QByteArray("{\"cmd\":\"ping\",\"seq\":") + QByteArray::number(seq) + "}\n");
            socket.flush();
            while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState)
                socket.waitForReadyRead(100);
            if (!socket.canReadLine()) {
                m_failed = true;
                return;
            }
            socket.readLine();
            if (m_waits.size() < m_waits.capacity())
                m_waits.push_back(double(waited.nsecsElapsed()) / 1e6);
        }
    }

    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_failed { false };
    std::vector<double> m_waits;
    std::thread m_thread;
};

// The guests: each joins through the room's call and connects its WebSocket as soon as the call answers.
class Guests {
public:
    Guests(const QString& base, const QString& caFile)
        : m_base(base)
    {
        m_ssl = QSslConfiguration::defaultConfiguration();
        QList<QSslCertificate> authorities = m_ssl.caCertificates();
        authorities << QSslCertificate::fromPath(caFile);
        m_ssl.setCaCertificates(authorities);
    }

    void joinAll(const QString& roomId, const QString& password, int count)
    {
        for (int i = 0; i < count; ++i) {
            QNetworkRequest post(QUrl(m_base + QStringLiteral("/chat/room/join")));
            post.setSslConfiguration(m_ssl);
            post.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
            QNetworkReply* reply = m_network.post(post,
                QJsonDocument(QJsonObject { { QStringLiteral("room_id"), roomId },
                                  { QStringLiteral("password"), password } })
                    .toJson(QJsonDocument::Compact));
            QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, roomId, i] {
                reply->deleteLater();
                const QJsonObject result = QJsonDocument::fromJson(reply->readAll())
                                               .object()
                                               .value(QStringLiteral("result"))
                                               .toObject();
                const QString token = text(result, "token");
                if (token.isEmpty() || token == QLatin1String("0")) {
                    ++m_refused;
                    return;
                }
                QUrl url(m_base);
                url.setScheme(
                    url.scheme() == QLatin1String("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
                url.setPath(QStringLiteral("/chat"));
                QUrlQuery query;
                query.addQueryItem(QStringLiteral("room"), roomId);
                query.addQueryItem(QStringLiteral("token"), token);
                query.addQueryItem(QStringLiteral("name"), QStringLiteral("学生 %1").arg(i));
                query.addQueryItem(QStringLiteral("device"), QStringLiteral("Phone"));
                url.setQuery(query);
                m_sockets.push_back(std::make_unique<QWebSocket>());
                QWebSocket* socket = m_sockets.back().get();
                socket->setSslConfiguration(m_ssl);
                QObject::connect(socket, &QWebSocket::connected, [this] { ++m_connected; });
                socket->open(url);
            });
        }
    }

    int connected() const { return m_connected; }
    int refused() const { return m_refused; }

private:
    QString m_base;
    QSslConfiguration m_ssl;
    QNetworkAccessManager m_network;
    std::vector<std::unique_ptr<QWebSocket>> m_sockets;
    int m_connected = 0;
    int m_refused = 0;
};

struct Figures {
    QString error;
    double quietMaxMs = 0;
    double joinMaxMs = 0;
    double joinP99Ms = 0;
    size_t probes = 0;
    size_t overGoal = 0;
    qint64 allInMs = 0;
    QSize window;
};

double loadAverage()
{
    double load = 0;
    return getloadavg(&load, 1) == 1 ? load : -1;
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(share * double(values.size())))];
}

Figures classJoins(Arrival arrival)
{
    Figures out;
    QTemporaryDir dir;
    ServiceProcess service(dir.path());
    if (!service.start(QStringLiteral(DEVSERVICE_PROGRAM), {}, &out.error))
        return out;
    AgentProcess host(dir.path(), QStringLiteral("host"));
    QProcessEnvironment env;
    env.insert(QStringLiteral("TAVICAST_CA_FILE"), service.caFile());
    env.insert(QStringLiteral("TAVICAST_SYNTHETIC_CAMERA"), QStringLiteral("Tavicast Test Camera"));
    if (!host.start(QStringLiteral(AGENT), service.baseUrl(),
            { QStringLiteral("--account"), QStringLiteral("member"), QStringLiteral("--password"),
                QStringLiteral("member1234"), QStringLiteral("--video-size"), QStringLiteral("640x360"),
                QStringLiteral("--video-fps"), QStringLiteral("15") },
            env)) {
        out.error = QStringLiteral("the host did not start: ") + host.log();
        return out;
    }
    host.poll("account",
        [](const QJsonObject& answer) { return answer.value(QStringLiteral("signedIn")).toBool(); });
    host.send(QJsonObject { { QStringLiteral("cmd"), QStringLiteral("create") },
        { QStringLiteral("title"), QString::fromUtf8("全班加入") },
        { QStringLiteral("password"), QString() } });
    const QJsonObject live = host.poll(
        "meeting",
        [](const QJsonObject& answer) {
            return answer.value(QStringLiteral("running")).toBool()
                && answer.value(QStringLiteral("streaming")).toBool();
        },
        90000);
    const QString key = text(live, "key");
    if (!live.value(QStringLiteral("streaming")).toBool() || key.isEmpty()) {
        out.error = QStringLiteral("the host is not live: ") + host.log();
        return out;
    }
    QJsonObject meeting;
    AgentProcess::waitFor(
        [&] {
            const std::optional<QJsonObject> state = service.state(QStringLiteral("meetings"));
            for (const QJsonValue& entry :
                state ? state->value(QStringLiteral("meetings")).toArray() : QJsonArray()) {
                if (text(entry.toObject(), "meetting_key") == key)
                    meeting = entry.toObject();
            }
            return !text(meeting, "room_id").isEmpty() && !text(meeting, "room_pwd").isEmpty();
        },
        60000);
    if (text(meeting, "room_id").isEmpty()) {
        out.error = QStringLiteral("the service holds no room for the meeting");
        return out;
    }

    const QJsonObject window = host.send(QJsonObject { { QStringLiteral("cmd"), QStringLiteral("window") },
        { QStringLiteral("width"), kWindowWidth }, { QStringLiteral("height"), kWindowHeight } });
    const qint64 pid = host.send(QJsonObject { { QStringLiteral("cmd"), QStringLiteral("ping") } })
                           .value(QStringLiteral("pid"))
                           .toVariant()
                           .toLongLong();
    if (!window.value(QStringLiteral("ok")).toBool() || pid <= 0) {
        out.error = QStringLiteral("the host's window cannot be sized: ") + host.log();
        return out;
    }
    out.window = QSize(
        window.value(QStringLiteral("width")).toInt(), window.value(QStringLiteral("height")).toInt());
    const QString control = host.folder() + QStringLiteral("/control.sock");
    // The window lays itself out anew at its new size first: that is no part of the quiet second.
    runUntil([] { return false; }, 2000);
    auto quiet = std::make_unique<Probe>(control);
    runUntil([] { return false; }, 1000);
    quiet->stop();

    Guests guests(service.baseUrl(), service.caFile());
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    std::unique_ptr<Probe> joining;
    if (arrival == Arrival::AsTheyCome)
        joining = std::make_unique<Probe>(control);
    else
        ::kill(pid_t(pid), SIGSTOP);
    guests.joinAll(text(meeting, "room_id"), text(meeting, "room_pwd"), kGuests);
    const bool allIn = runUntil([&] { return guests.connected() + guests.refused() >= kGuests; }, 120000);
    out.allInMs = sinceFirst.elapsed();
    if (arrival == Arrival::AllAtOnce) {
        // The room has sent the host every join by now, or within a moment; then the host goes on.
        runUntil([] { return false; }, 500);
        joining = std::make_unique<Probe>(control);
        ::kill(pid_t(pid), SIGCONT);
    }
    runUntil([] { return false; }, 2000);
    joining->stop();
    if (!allIn || guests.refused() > 0)
        out.error = QStringLiteral("%1 of %2 guests in, %3 refused")
                        .arg(guests.connected())
                        .arg(kGuests)
                        .arg(guests.refused());
    if (quiet->failed() || joining->failed())
        out.error = QStringLiteral("the host stopped answering its control socket");
    const std::vector<double>& before = quiet->answers();
    const std::vector<double>& answers = joining->answers();
    out.quietMaxMs = before.empty() ? 0 : *std::max_element(before.begin(), before.end());
    out.joinMaxMs = answers.empty() ? 0 : *std::max_element(answers.begin(), answers.end());
    out.joinP99Ms = percentile(answers, 0.99);
    out.probes = answers.size();
    out.overGoal
        = size_t(std::count_if(answers.begin(), answers.end(), [](double ms) { return ms > kGoalMs; }));
    host.stop();
    return out;
}

void takeAClass(benchmark::State& state, Arrival arrival)
{
    for (auto _ : state) {
        const double loadBefore = loadAverage();
        const Figures out = classJoins(arrival);
        if (!out.error.isEmpty()) {
            state.SkipWithError(out.error.toUtf8().constData());
            return;
        }
        state.SetIterationTime(double(out.allInMs) / 1e3);
        state.counters["join_wait_max_ms"] = out.joinMaxMs;
        state.counters["join_wait_p99_ms"] = out.joinP99Ms;
        state.counters["join_waits_over_goal"] = double(out.overGoal);
        state.counters["quiet_wait_max_ms"] = out.quietMaxMs;
        state.counters["probes"] = double(out.probes);
        std::printf(
            "host's answer (window %d x %d, %s) while %d guests join %s: max %.1f ms, p99 %.1f ms, %zu "
            "of %zu over %d ms (quiet before: max %.1f ms); all in after %lld ms; load %.1f to %.1f; goal "
            "%d ms (%s)\n",
            out.window.width(), out.window.height(), qgetenv("QT_QPA_PLATFORM").constData(), kGuests,
            arrival == Arrival::AsTheyCome ? "as they come" : "all at once", out.joinMaxMs, out.joinP99Ms,
            out.overGoal, out.probes, kGoalMs, out.quietMaxMs, out.allInMs, loadBefore, loadAverage(),
            kGoalMs, out.joinMaxMs <= kGoalMs ? "met" : "missed");
    }
}

void HostTakingAClass(benchmark::State& state) { takeAClass(state, Arrival::AsTheyCome); }
void HostTakingAClassAllAtOnce(benchmark::State& state) { takeAClass(state, Arrival::AllAtOnce); }

BENCHMARK(HostTakingAClass)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(HostTakingAClassAllAtOnce)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    // The host's window on the display there is, as the program's; offscreen without one.
    if (qEnvironmentVariableIsSet("DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "xcb", 0);
    benchsupport::setHeadlessEnvironment(GST_REGISTRY_FILE);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
