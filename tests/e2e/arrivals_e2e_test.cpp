// Process level: the real programs, a host and a viewer (agents with folders of their own), in a class of the
// local service while one caller at an address of its own attacks the class's chat room. The viewer gets in;
// a guest coming and going as fast as it can fills the host's chat panel with no more lines a minute than
// its paces allow.
#include "agentprocess.h"

#include "support/loopback_caller.h"

#include <devservice/chatrooms/chatrooms.h>
#include <devservice/chatrooms/roomarrivals.h>
#include <devservice/meetings/roomservice.h>
#include <devservice/service.h>

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using devservice::RoomArrivals;
using testsupport::LoopbackCaller;
using testsupport::LoopbackMember;

QJsonObject request(const char* command, std::initializer_list<std::pair<const char*, QString>> members)
{
    QJsonObject object { { QStringLiteral("cmd"), QString::fromLatin1(command) } };
    for (const auto& [name, value] : members)
        object.insert(QString::fromLatin1(name), value);
    return object;
}

bool signedIn(const QJsonObject& answer) { return answer.value(QStringLiteral("signedIn")).toBool(); }
std::string dump(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

// A join to the room from `caller`: its token, or empty when the room refused it.
std::string join(LoopbackCaller& caller, const std::string& roomId, const std::string& password)
{
    const std::optional<QByteArray> reply = caller.post(QStringLiteral("/chat/room/join"),
        QJsonDocument(QJsonObject { { QStringLiteral("room_id"), QString::fromStdString(roomId) },
                          { QStringLiteral("password"), QString::fromStdString(password) } })
            .toJson(QJsonDocument::Compact));
    const QJsonObject answer = reply ? QJsonDocument::fromJson(*reply).object() : QJsonObject();
    return answer.value(QStringLiteral("result"))
        .toObject()
        .value(QStringLiteral("token"))
        .toString()
        .toStdString();
}

// Runs `work` on threads of their own until stopped.
class Loop {
public:
    Loop(int threads, const std::function<void(const std::atomic<bool>& stop)>& work)
    {
        for (int i = 0; i < threads; ++i)
            m_threads.emplace_back([this, work] { work(m_stop); });
    }
    ~Loop() { stop(); }
    void stop()
    {
        m_stop = true;
        for (std::thread& thread : m_threads) {
            if (thread.joinable())
                thread.join();
        }
    }

private:
    std::atomic<bool> m_stop { false };
    std::vector<std::thread> m_threads;
};

class ArrivalsE2E : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        devservice::Service::Options options;
        options.https = false;
        // A webrtcbin call takes seconds under the sanitizers on a busy machine: the forwarder waits far
        // past that, as it does for the service the agents' tests start.
        options.forwarder.promiseTimeout = std::chrono::seconds(60);
        m_rooms = devservice::addRoomServiceRoutes(options.routes, devservice::RoomServiceOptions());
        m_service = std::make_unique<devservice::Service>(options);
        std::string error;
        ASSERT_TRUE(m_service->start(&error)) << error;
    }

    void TearDown() override
    {
        for (const QString& name : m_names) {
            const QString kept = QStringLiteral(ARTEFACT_DIR "/arrivals_e2e_%1.log").arg(name);
            QFile::remove(kept);
            QFile::copy(m_dir.path() + '/' + name + QStringLiteral("/agent.log"), kept);
        }
    }

    QString serviceUrl() const { return QString::fromStdString(m_service->baseUrl()); }

    std::unique_ptr<AgentProcess> agent(const char* name, const char* account)
    {
        m_names << QString::fromLatin1(name);
        auto started = std::make_unique<AgentProcess>(m_dir.path(), QString::fromLatin1(name));
        EXPECT_TRUE(started->start(QStringLiteral(AGENT), serviceUrl(),
            { QStringLiteral("--account"), QString::fromLatin1(account), QStringLiteral("--password"),
                QString::fromLatin1(account) + QStringLiteral("1234"), QStringLiteral("--video-size"),
                QStringLiteral("640x360"), QStringLiteral("--video-fps"), QStringLiteral("15") }))
            << started->log().toStdString();
        // A sanitized program's start and sign-in take seconds, minutes on a busy machine.
        EXPECT_TRUE(signedIn(started->poll("account", signedIn, 180000))) << started->log().toStdString();
        return started;
    }

    // The chat room's guests connected, by the names they connected under.
    QStringList connectedGuests(const std::string& roomId) const
    {
        QStringList names;
        for (const devservice::ChatRoomSnapshot& room : m_service->chatRooms()) {
            if (room.roomId != roomId)
                continue;
            for (const auto& member : room.members) {
                if (member.connected && !member.owner)
                    names << QString::fromStdString(member.handle);
            }
        }
        return names;
    }

    // The lines of the agent's chat panels that end with `tail` and name `who`.
    static int panelLines(AgentProcess& agent, const QString& who, const QString& tail)
    {
        int lines = 0;
        for (const QJsonValue& item :
            agent.send(request("chatitems", {})).value(QStringLiteral("items")).toArray()) {
            const QJsonArray plain = item.toObject().value(QStringLiteral("plain")).toArray();
            const QString text = plain.isEmpty() ? QString() : plain.at(0).toString();
            lines += text.startsWith(who) && text.endsWith(tail) ? 1 : 0;
        }
        return lines;
    }

    QTemporaryDir m_dir;
    QStringList m_names;
    std::shared_ptr<devservice::RoomService> m_rooms;
    std::unique_ptr<devservice::Service> m_service;
};

// The host's class is live; a caller at 127.0.0.9 posts joins to its chat room as fast as it can. The real
// viewer program joins the class: it is in, its chat connected. Then for a minute one guest connects and
// closes on its token as fast as it can, and another joins afresh from its address each time: the host's
// chat panel gets at most 2 × (3 + 3) = 12 "已加入"/"已退出" lines of the first and 2 × (S + 12) of the
// second (S: the class, the room's 100 seats).
TEST_F(ArrivalsE2E, AViewerGetsIntoALiveClassUnderAttackAndChurnFillsTheHostsPanelWithinItsBound)
{
    auto host = agent("host", "member");
    auto viewer = agent("viewer", "demo");
    ASSERT_FALSE(HasFailure());
    const QJsonObject created = host->send(request(
        "create", { { "title", QString::fromUtf8("数学课") }, { "password", QStringLiteral("1234") } }));
    ASSERT_TRUE(created.value(QStringLiteral("ok")).toBool()) << dump(created);
    const QJsonObject live = host->poll(
        "meeting",
        [](const QJsonObject& answer) {
            return answer.value(QStringLiteral("running")).toBool()
                && answer.value(QStringLiteral("streaming")).toBool();
        },
        90000);
    ASSERT_TRUE(live.value(QStringLiteral("streaming")).toBool()) << host->log().toStdString();
    const QString key = live.value(QStringLiteral("key")).toString();
    std::string roomId, password;
    ASSERT_TRUE(AgentProcess::waitFor(
        [&] {
            const auto meetings = m_rooms->meetings(m_service->forwarder());
            if (meetings.size() != 1 || !meetings[0].started() || meetings[0].roomId.empty())
                return false;
            roomId = meetings[0].roomId;
            password = meetings[0].roomPwd;
            return true;
        },
        60000));
    const QUrl base(serviceUrl());

    // The attack: joins as fast as they come back, over four connections; under way once the room refuses it.
    std::atomic<int> taken { 0 }, refused { 0 };
    Loop attack(4, [&](const std::atomic<bool>& stop) {
        LoopbackCaller caller(QStringLiteral("127.0.0.9"), base);
        while (!stop)
            (join(caller, roomId, password).empty() ? refused : taken) += 1;
    });
    ASSERT_TRUE(AgentProcess::waitFor([&] { return refused > 0; }, 60000));

    const QJsonObject joined = viewer->send(request("join",
        { { "key", key }, { "name", QString::fromUtf8("观众") }, { "password", QStringLiteral("1234") } }));
    ASSERT_TRUE(joined.value(QStringLiteral("ok")).toBool()) << dump(joined);
    const QJsonObject meeting = viewer->poll(
        "meeting",
        [](const QJsonObject& answer) {
            return answer.value(QStringLiteral("running")).toBool()
                && !answer.value(QStringLiteral("selfId")).toString().isEmpty()
                && answer.value(QStringLiteral("selfId")).toString() != QLatin1String("0");
        },
        90000);
    EXPECT_TRUE(meeting.value(QStringLiteral("running")).toBool())
        << dump(viewer->send("messages")) << viewer->log().toStdString();
    EXPECT_TRUE(AgentProcess::waitFor(
        [&] { return connectedGuests(roomId).contains(QString::fromUtf8("观众")); }, 60000))
        << connectedGuests(roomId).join(',').toStdString();
    EXPECT_TRUE(viewer->send("messages").value(QStringLiteral("messages")).toArray().isEmpty())
        << dump(viewer->send("messages"));
    attack.stop();
    std::printf(
        "the attacker got %d joins and was refused %d while the viewer joined\n", int(taken), int(refused));
    // The class goes on: the viewer is still in it.
    EXPECT_TRUE(viewer->send("meeting").value(QStringLiteral("running")).toBool());

    // The churn, for a minute.
    const QString onToken = QString::fromUtf8("轮换甲");
    const QString afresh = QString::fromUtf8("轮换乙");
    std::atomic<int> tokenConnections { 0 }, afreshConnections { 0 };
    {
        Loop tokenChurn(1, [&](const std::atomic<bool>& stop) {
            LoopbackCaller caller(QStringLiteral("127.0.0.10"), base);
            const std::string token = join(caller, roomId, password);
            LoopbackMember guest(QStringLiteral("127.0.0.10"), base);
            while (!stop && !token.empty()) {
                if (guest.open(roomId, token, onToken) == LoopbackMember::State::Open) {
                    ++tokenConnections;
                    guest.close();
                }
            }
        });
        Loop afreshChurn(1, [&](const std::atomic<bool>& stop) {
            LoopbackCaller caller(QStringLiteral("127.0.0.11"), base);
            LoopbackMember guest(QStringLiteral("127.0.0.11"), base);
            while (!stop) {
                const std::string token = join(caller, roomId, password);
                if (!token.empty() && guest.open(roomId, token, afresh) == LoopbackMember::State::Open) {
                    ++afreshConnections;
                    guest.close();
                }
            }
        });
        // The churn's minute, on the clock.
        const QDeadlineTimer minute(60000);
        AgentProcess::waitFor([&] { return minute.hasExpired(); }, 70000);
    }
    // What the room sent in that minute has reached the host's panel once its last line is there.
    int tokenLines = 0, afreshLines = 0;
    AgentProcess::waitFor(
        [&] {
            tokenLines = panelLines(*host, onToken, QString::fromUtf8("已加入"))
                + panelLines(*host, onToken, QString::fromUtf8("已退出"));
            afreshLines = panelLines(*host, afresh, QString::fromUtf8("已加入"))
                + panelLines(*host, afresh, QString::fromUtf8("已退出"));
            return tokenLines >= 2 * tokenConnections && afreshLines >= 2 * afreshConnections;
        },
        60000);
    std::printf(
        "in a minute the host's panel got %d lines of the guest on its token (%d connections) and %d of "
        "the guest joining afresh (%d connections)\n",
        tokenLines, int(tokenConnections), afreshLines, int(afreshConnections));
    const int klass = RoomArrivals::classSize(devservice::RoomServiceOptions().viewer);
    EXPECT_GT(tokenLines, 0);
    EXPECT_LE(tokenLines, 2 * (RoomArrivals::kMemberBurst + int(60000 / RoomArrivals::kMemberEveryMs)));
    EXPECT_LE(afreshLines, 2 * (klass + int(60000 / RoomArrivals::kCallerEveryMs)));
    for (AgentProcess* participant : { host.get(), viewer.get() })
        EXPECT_TRUE(participant->send("meeting").value(QStringLiteral("running")).toBool())
            << participant->name().toStdString();

    EXPECT_TRUE(host->send("stop").value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(host->stop(), 0) << host->log().toStdString();
    EXPECT_EQ(viewer->stop(), 0) << viewer->log().toStdString();
}

} // namespace
