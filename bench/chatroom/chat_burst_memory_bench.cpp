// What a burst of long texts costs the local service's memory, and what it gives back: one member pastes
// texts of 8,192 control characters (each goes out escaped, about 49 KB) into a room whose other members
// either read nothing (20 of them, on sockets that never read) or all read (200 WebSocket members). The
// service runs as its own program; its resident set is read from /proc/<pid>/status before, during and
// for a while after the burst was delivered to the members that read.
// TAVICAST_CHAT_HOLD_SECONDS shortens the wait after delivery (60 s); TAVICAST_DEVSERVICE_PROGRAM names
// another service program to measure.
#include "support/chat_load.h"
#include "support/proc_sampler.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

double holdSeconds()
{
    const char* value = std::getenv("TAVICAST_CHAT_HOLD_SECONDS");
    const double seconds = value ? std::atof(value) : 0;
    return seconds > 0 ? seconds : 60;
}

std::string serviceProgram()
{
    const char* value = std::getenv("TAVICAST_DEVSERVICE_PROGRAM");
    return value && *value ? value : DEVSERVICE_PROGRAM;
}

bool runUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

long rssKb(pid_t pid)
{
    procstats::Sample sample;
    return procstats::read(pid, sample) ? sample.rssKb : 0;
}

// A member that completes the WebSocket handshake and then reads nothing, with a small receive buffer.
class SilentMember {
public:
    bool connect(const QUrl& url, std::string& error)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(url.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
            || !m_socket.setSocketDescriptor(fd)) {
            ::close(fd);
            error = "connect failed";
            return false;
        }
        m_socket.setReadBufferSize(small);
        const QByteArray request = "GET " + url.path(QUrl::FullyEncoded).toLatin1() + "?"
            + url.query(QUrl::FullyEncoded).toLatin1()
            + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
            + "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
            + "Sec-WebSocket-Version: 13\r\n\r\n";
        m_socket.write(request);
        QByteArray reply;
        while (!reply.contains("\r\n\r\n")) {
            if (!m_socket.waitForReadyRead(30000)) {
                error = "no handshake reply";
                return false;
            }
            reply += m_socket.read(small);
        }
        if (!reply.startsWith("HTTP/1.1 101")) {
            error = "handshake refused: " + reply.toStdString();
            return false;
        }
        return true;
    }

private:
    QTcpSocket m_socket;
};

// A member that reads, counting the room's answers to texts: the texts, and the refusals.
struct Reader {
    QWebSocket socket;
    int texts = 0;
    int refusals = 0;
    int joined = 0;
    Reader()
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& frame) {
            if (frame.startsWith(QLatin1String("{\"event\":\"text\"")))
                ++texts;
            else if (frame.startsWith(QLatin1String("{\"event\":\"error\"")))
                ++refusals;
            else if (frame.startsWith(QLatin1String("{\"event\":\"joined\"")))
                ++joined;
        });
    }
};

QString longText(int n)
{
    const std::string number = std::to_string(n) + ":";
    const std::string text = number + std::string(8192 - number.size(), '\x01');
    std::string escaped = "{\"type\":\"text\",\"text\":\"";
    for (char c : text) {
        if (c == '\x01')
            escaped += "\\u0001";
        else
            escaped += c;
    }
    escaped += "\"}";
    return QString::fromStdString(escaped);
}

struct Figures {
    long startKb = 0, peakKb = 0, afterKb = 0;
    int taken = 0;
    double deliverSeconds = 0;
};

// `silent` members that never read and `readers` that do (the first one sends); a burst of `texts`. The
// peak is checked against start + `boundMiB` when that is given.
void run(benchmark::State& state, int silent, int readers, int texts, double boundMiB = 0)
{
    for (auto _ : state) {
        support::ChildProgram program;
        std::string base, error;
        if (!program.start(serviceProgram(), { "--http" }, "base URL: ", base, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        std::vector<QUrl> urls;
        if (!chatload::joinRoom(base, silent + readers, urls, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        // The sender first, so that it hears every other member join.
        std::vector<std::unique_ptr<Reader>> members;
        for (int i = 0; i < readers; ++i) {
            members.push_back(std::make_unique<Reader>());
            members.back()->socket.open(urls[size_t(i)]);
            if (i == 0)
                runUntil(
                    [&] { return members[0]->socket.state() == QAbstractSocket::ConnectedState; }, 60000);
        }
        if (!runUntil(
                [&] {
                    for (const auto& m : members) {
                        if (m->socket.state() != QAbstractSocket::ConnectedState)
                            return false;
                    }
                    return true;
                },
                60000)) {
            state.SkipWithError("the readers did not connect");
            return;
        }
        std::vector<std::unique_ptr<SilentMember>> quiet;
        for (int i = 0; i < silent; ++i) {
            quiet.push_back(std::make_unique<SilentMember>());
            if (!quiet.back()->connect(urls[size_t(readers + i)], error)) {
                state.SkipWithError(error.c_str());
                return;
            }
        }
        Reader& sender = *members.front();
        if (!runUntil([&] { return sender.joined >= silent + readers - 1; }, 60000)) {
            state.SkipWithError("the members did not all join");
            return;
        }
        Figures out;
        procstats::Sampler sampler(program.pid(), 100);
        out.startKb = rssKb(program.pid());
        sampler.start();
        QElapsedTimer elapsed;
        elapsed.start();
        for (int i = 0; i < texts; ++i)
            sender.socket.sendTextMessage(longText(i));
        const bool answered = runUntil([&] { return sender.texts + sender.refusals == texts; }, 300000);
        out.taken = sender.texts;
        const bool delivered = answered
            && runUntil(
                [&] {
                    for (const auto& m : members) {
                        if (m->texts < out.taken)
                            return false;
                    }
                    return true;
                },
                300000);
        out.deliverSeconds = double(elapsed.elapsed()) / 1000;
        runUntil([] { return false; }, int(holdSeconds() * 1000));
        out.afterKb = rssKb(program.pid());
        sampler.stop();
        out.peakKb = sampler.peakRssKb();
        program.stop();
        if (!delivered) {
            state.SkipWithError("the burst was not delivered to every member that reads");
            return;
        }
        state.SetIterationTime(out.deliverSeconds);
        state.counters["taken"] = out.taken;
        state.counters["start_MiB"] = double(out.startKb) / 1024;
        state.counters["peak_MiB"] = double(out.peakKb) / 1024;
        state.counters["after_MiB"] = double(out.afterKb) / 1024;
        std::printf("%d silent, %d reading, %d texts: %d taken; resident set %.1f MiB before, peak %.1f MiB, "
                    "%.1f MiB %.0f s after delivery (%.1f s)\n",
            silent, readers, texts, out.taken, double(out.startKb) / 1024, double(out.peakKb) / 1024,
            double(out.afterKb) / 1024, holdSeconds(), out.deliverSeconds);
        if (boundMiB > 0)
            std::printf(
                "== goals: peak %.1f MiB <= start + %.0f MiB (%.1f MiB); after %.1f MiB <= start + 10 MiB\n",
                double(out.peakKb) / 1024, boundMiB, double(out.startKb) / 1024 + boundMiB,
                double(out.afterKb) / 1024);
    }
}

// The design's bound for 20 silent members: the frames the sender's allowance takes, held once (UTF-8 and
// UTF-16, about 3 MiB), each connection's window and a frame (22 x 113 KiB, about 2.5 MiB), and the burst
// as it comes in, which the service reads as fast as it arrives (300 x 49 KB, 14.7 MB, twice over while it
// is parsed): start + 36 MiB.
void TwentySilentMembersAndA300TextBurst(benchmark::State& state) { run(state, 20, 1, 300, 36); }
void TwoHundredReadersAndA100TextBurst(benchmark::State& state) { run(state, 0, 200, 100); }

BENCHMARK(TwentySilentMembersAndA300TextBurst)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(TwoHundredReadersAndA100TextBurst)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
