// What the service holds in all, whoever asks: chat rooms per creator and in all, the guests it remembers
// that are not connected, and rooms that nobody runs. A caller that creates rooms and joins them in a loop
// leaves the service's memory flat, and a real class still opens its room and seats its students.
#include <devservice/chatrooms/chatrooms.h>
#include <devservice/http/servicetable.h>
#include <devservice/service.h>

#include "chatmember.h"
#include "rawhttp.h"
#include "signedbodies.h"
#include "support/child_program.h"
#include "support/scoped_env.h"

#include <korvex/zovnet.h>

#include <QFile>
#include <QUrlQuery>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using devservice::Service;
using Rooms = devservice::ChatRoomService;
namespace wire = devservice::wire;
using chattest::waitFor;
using rawhttp::LoopbackPoster;
using signedbodies::parse;

namespace {

constexpr char kTooManyRooms[] = "你开启的聊天室太多，请先结束不用的直播再试";
constexpr char kServiceFull[] = "聊天室服务繁忙，请稍后再试";

// The resident memory of process `pid`, in KiB; 0 when it cannot be read.
long long residentKiB(pid_t pid)
{
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

struct Loop {
    std::vector<std::string> rooms; // created
    int refused = 0; // creations refused as too many of the caller's
    int joined = 0;
};

// `rooms` creations from `caller`, then `joins` joins of each room created, none of them connecting.
Loop createAndJoin(LoopbackPoster& caller, int rooms, int joins)
{
    Loop loop;
    const std::vector<QByteArray> created
        = caller.post("/chat/room/create", std::vector<std::string>(size_t(rooms), R"({"password":"p"})"));
    for (const QByteArray& body : created) {
        const Json::Value reply = parse(body.toStdString());
        if (reply[wire::kReplyCode] == 0)
            loop.rooms.push_back(reply[wire::kReplyData]["room_id"].asString());
        else if (reply[wire::kReplyMessage] == kTooManyRooms)
            ++loop.refused;
    }
    for (const std::string& room : loop.rooms) {
        const std::vector<QByteArray> replies = caller.post("/chat/room/join",
            std::vector<std::string>(size_t(joins), R"({"room_id":")" + room + R"(","password":"p"})"));
        loop.joined += int(std::count_if(replies.begin(), replies.end(),
            [](const QByteArray& body) { return parse(body.toStdString())[wire::kReplyCode] == 0; }));
    }
    return loop;
}

QUrl chatUrl(const std::string& base, const std::string& roomId, const std::string& token)
{
    QUrl url(QString::fromStdString(base) + "/chat");
    url.setScheme("ws");
    QUrlQuery query;
    query.addQueryItem("room", QString::fromStdString(roomId));
    query.addQueryItem("token", QString::fromStdString(token));
    url.setQuery(query);
    return url;
}

// A class of the service at `base`, from 127.0.0.1: its host makes its room and connects, `students` join
// and connect, and a student's text reaches the host. Whether all of it went.
bool openClass(const std::string& base, int students)
{
    Zov_Client::ZovNet net(base);
    const Json::Value room
        = parse(net.post("/chat/room/create", R"({"password":"p"})").body)[wire::kReplyData];
    const std::string roomId = room["room_id"].asString();
    const std::string join = R"({"room_id":")" + roomId + R"(","password":"p")";
    const Json::Value owner = parse(
        net.post("/chat/room/join", join + R"(,"owner_key":")" + room["owner_key"].asString() + "\"}").body);
    QWebSocket host;
    bool in = false;
    int joined = 0;
    bool spoke = false;
    QObject::connect(&host, &QWebSocket::textMessageReceived, [&](const QString& frame) {
        const Json::Value event = parse(frame.toStdString());
        in = in || event["event"] == "peers";
        joined += event["event"] == "joined" ? 1 : 0;
        spoke = spoke || (event["event"] == "text" && event["text"] == "老师好");
    });
    host.open(chatUrl(base, roomId, owner[wire::kReplyData]["token"].asString()));
    if (!waitFor([&] { return in; })) {
        ADD_FAILURE() << "the host is not in its room";
        return false;
    }
    std::vector<std::unique_ptr<QWebSocket>> class_;
    for (int i = 0; i < students; ++i) {
        const Json::Value student = parse(net.post("/chat/room/join", join + "}").body);
        if (student[wire::kReplyCode] != 0) {
            ADD_FAILURE() << "student " << i << ": " << student[wire::kReplyMessage].asString();
            return false;
        }
        class_.push_back(std::make_unique<QWebSocket>());
        class_.back()->open(chatUrl(base, roomId, student[wire::kReplyData]["token"].asString()));
    }
    if (!waitFor([&] { return joined == students; })) {
        ADD_FAILURE() << joined << " of " << students << " students in";
        return false;
    }
    class_.front()->sendTextMessage(R"({"type":"text","text":"老师好"})");
    return waitFor([&] { return spoke; });
}

} // namespace

// One caller creates 400 rooms and joins each 512 times without connecting, twice: it gets its share of
// rooms, the guests it leaves unconnected are bounded in all, the service's memory stays where the bounds
// put it however long the loop goes on, and a class still opens its room and seats its students.
TEST(ServiceBounds, ARoomLoopLeavesTheServiceFlatAndAClassStillOpensItsRoom)
{
    // The sanitizer's quarantine would hold whatever the loop frees: only what the service keeps is measured.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const ScopedEnv quarantine("ASAN_OPTIONS",
        std::string(sanitizer ? sanitizer : "") + (sanitizer ? ":" : "") + "quarantine_size_mb=0");
    // The second loop must find the first's rooms still standing: on a busy machine the first loop outlasts
    // the time after which rooms nobody connected to expire (RoomsNobodyRunsExpire tries that).
    const ScopedEnv unexpired("TAVICAST_CHAT_ROOM_UNCLAIMED_MS", "3600000");
    support::ChildProgram program;
    std::string base, error;
    ASSERT_TRUE(program.start(DEVSERVICE_PROGRAM, { "--http" }, "base URL: ", base, error)) << error;
    const quint16 port = quint16(std::stoi(base.substr(base.rfind(':') + 1)));
    // What any first rooms and joins allocate for good.
    LoopbackPoster warmUp("127.0.0.3", port);
    createAndJoin(warmUp, 4, 512);
    const long long before = residentKiB(program.pid());

    LoopbackPoster caller("127.0.0.2", port);
    const Loop first = createAndJoin(caller, 400, 512);
    const long long afterFirst = residentKiB(program.pid());
    EXPECT_EQ(first.rooms.size(), Rooms::kRoomsPerCreator);
    EXPECT_EQ(first.refused, 400 - int(Rooms::kRoomsPerCreator));
    const Loop second = createAndJoin(caller, 400, 512);
    const long long afterSecond = residentKiB(program.pid());
    EXPECT_TRUE(second.rooms.empty());
    std::printf("resident memory: %lld KiB, %+lld KiB after the first loop (%d joins taken), %+lld KiB after "
                "the second\n",
        before, afterFirst - before, first.joined, afterSecond - afterFirst);
    // Each remembered guest takes well under a KiB, twice that under the sanitizers.
    EXPECT_LT(afterFirst - before, qint64(Rooms::kUnconnectedInAll) * 2 + 8 * 1024);
    EXPECT_LT(afterSecond - afterFirst, 4 * 1024);

    // What the service shows of it stays as small.
    const Zov_Client::ZovResponse state = Zov_Client::ZovNet(base).get("/service/state?only=chat_rooms");
    ASSERT_EQ(state.status, 200);
    size_t unconnected = 0;
    for (const Json::Value& room : parse(state.body)[wire::kReplyData]["chat_rooms"]) {
        for (const Json::Value& member : room["members"])
            unconnected += member["connected"].asBool() ? 0 : 1;
    }
    EXPECT_LE(unconnected, Rooms::kUnconnectedInAll);
    std::printf("state page: %zu bytes\n", state.body.size());
    EXPECT_LT(state.body.size(), 2u * 1024 * 1024);

    EXPECT_TRUE(openClass(base, 30));
}

// Rooms per creator and in all: each address gets its share, until the service holds as many as it may;
// then nobody else gets one.
TEST(ServiceBounds, RoomsAreBoundedPerCreatorAndInAll)
{
    const std::unique_ptr<Service> started = chattest::startedService();
    ASSERT_TRUE(started);
    Service& service = *started;
    const size_t creators = Rooms::kRoomsInAll / Rooms::kRoomsPerCreator;
    for (size_t creator = 0; creator <= creators; ++creator) {
        SCOPED_TRACE("creator " + std::to_string(creator));
        LoopbackPoster caller(QString("127.0.1.%1").arg(creator + 1), service.port());
        const std::vector<QByteArray> replies = caller.post("/chat/room/create",
            std::vector<std::string>(Rooms::kRoomsPerCreator + 1, R"({"password":"p"})"));
        ASSERT_EQ(replies.size(), Rooms::kRoomsPerCreator + 1);
        for (size_t i = 0; i < replies.size(); ++i) {
            const Json::Value reply = parse(replies[i].toStdString());
            const bool taken = creator < creators && i < Rooms::kRoomsPerCreator;
            EXPECT_EQ(reply[wire::kReplyCode], taken ? 0 : Rooms::kBusy) << i;
            if (!taken) {
                EXPECT_EQ(reply[wire::kReplyMessage], creator < creators ? kTooManyRooms : kServiceFull) << i;
            }
        }
    }
    EXPECT_EQ(service.chatRooms().size(), Rooms::kRoomsInAll);
}

// A room whose owner never connects ends once it has waited for it long enough, as a disposal ends it: a
// guest in it is told. A room whose owner connected stands.
TEST(ServiceBounds, RoomsNobodyRunsExpire)
{
    const ScopedEnv unclaimed("TAVICAST_CHAT_ROOM_UNCLAIMED_MS", "3000");
    const std::unique_ptr<Service> started = chattest::startedService();
    ASSERT_TRUE(started);
    Service& service = *started;
    Zov_Client::ZovNet net(service.baseUrl());
    const auto member = [&](const std::string& roomId, const std::string& ownerKey) {
        return parse(net.post("/chat/room/join",
                            R"({"room_id":")" + roomId + R"(","password":"p")"
                                + (ownerKey.empty() ? "" : R"(,"owner_key":")" + ownerKey + "\"") + "}")
                         .body)[wire::kReplyData]["token"]
            .asString();
    };
    const Json::Value unrun
        = parse(net.post("/chat/room/create", R"({"password":"p"})").body)[wire::kReplyData];
    const Json::Value run
        = parse(net.post("/chat/room/create", R"({"password":"p"})").body)[wire::kReplyData];
    member(unrun["room_id"].asString(), unrun["owner_key"].asString());
    QWebSocket host, guest;
    int disposed = 0;
    QObject::connect(&guest, &QWebSocket::textMessageReceived,
        [&](const QString& frame) { disposed += parse(frame.toStdString())["event"] == "disposed" ? 1 : 0; });
    host.open(chatUrl(service.baseUrl(), run["room_id"].asString(),
        member(run["room_id"].asString(), run["owner_key"].asString())));
    guest.open(
        chatUrl(service.baseUrl(), unrun["room_id"].asString(), member(unrun["room_id"].asString(), "")));

    ASSERT_TRUE(waitFor([&] { return guest.state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(disposed, 1);
    EXPECT_EQ(guest.closeCode(), QWebSocketProtocol::CloseCodeNormal);
    const std::vector<devservice::ChatRoomSnapshot> rooms = service.chatRooms();
    ASSERT_EQ(rooms.size(), 1u);
    EXPECT_EQ(rooms[0].roomId, run["room_id"].asString());
    EXPECT_EQ(host.state(), QAbstractSocket::ConnectedState);
}
