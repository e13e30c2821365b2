// A chat room lives by its owner: a room whose owner is gone, or whose meeting ended while the owner was
// away, ends as its owner's disposal would end it, with every member told; a pause of the owner's is not its
// end.
#include <devservice/chatrooms/chatrooms.h>
#include <devservice/chatrooms/roomowner.h>
#include <devservice/http/servicetable.h>
#include <devservice/meetings/roomservice.h>
#include <devservice/service.h>

#include "devservice/chatmember.h"
#include "devservice/signedbodies.h"
#include "support/safety_bound.h"
#include "tcpcut.h"

#include <korvex/zovnet.h>

#include <QElapsedTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using chattest::Member;
using chattest::textFrame;
using chattest::textsOf;
using chattest::waitFor;
using devservice::RoomOwner;
using devservice::Service;
namespace paths = devservice::paths;
namespace wire = devservice::wire;
using signedbodies::parse;
using signedbodies::signedText;

namespace {

// A class: its host's meeting and chat room, and ten students on their phones in the room.
class RoomOwnerTest : public ::testing::Test {
protected:
    static constexpr int kStudents = 10;

    void SetUp() override
    {
        service = chattest::startedService();
        ASSERT_TRUE(service);
    }

    Json::Value call(const std::string& path, const std::string& body)
    {
        Zov_Client::ZovNet net(service->baseUrl());
        net.appendHeader("Authorization", "Bearer host-token");
        return parse(net.post(path, body).body);
    }

    QUrl chatUrl(quint16 port, const std::string& roomId, const std::string& token)
    {
        QUrl url(QString("ws://127.0.0.1:%1/chat").arg(port));
        QUrlQuery query;
        query.addQueryItem("room", QString::fromStdString(roomId));
        query.addQueryItem("token", QString::fromStdString(token));
        url.setQuery(query);
        return url;
    }

    // Opens meeting `key` with its chat room, its host connected, and its students in it.
    void openClass(const std::string& key)
    {
        ASSERT_EQ(
            call(paths::kCreateMeeting, signedText(R"({"meetting_key":")" + key + R"("})"))[wire::kReplyCode],
            0);
        const Json::Value room = call("/chat/room/create", R"({"password":"p"})")[wire::kReplyData];
        roomId = room["room_id"].asString();
        const Json::Value owner = call("/chat/room/join",
            R"({"room_id":")" + roomId + R"(","password":"p","owner_key":")" + room["owner_key"].asString()
                + R"("})")[wire::kReplyData];
        ownerToken = owner["token"].asString();
        host.socket.open(chatUrl(service->port(), roomId, ownerToken));
        ASSERT_TRUE(waitFor([&] { return host.count("peers") > 0; }));
        ASSERT_EQ(call(paths::kAddStreamer,
                      signedText(R"({"meetting_key":")" + key + R"(","stream_id":5,"main":1,"room_id":")"
                          + roomId + R"(","room_pwd":"p"})"))[wire::kReplyCode],
            0);
        for (auto& student : students) {
            student = std::make_unique<Member>();
            const Json::Value joined = call(
                "/chat/room/join", R"({"room_id":")" + roomId + R"(","password":"p"})")[wire::kReplyData];
            student->socket.open(chatUrl(service->port(), roomId, joined["token"].asString()));
        }
        ASSERT_TRUE(waitFor([&] { return host.count("joined") == kStudents; })) << host.count("joined");
    }

    bool roomStands() const
    {
        const std::vector<devservice::ChatRoomSnapshot> rooms = service->chatRooms();
        return std::any_of(
            rooms.begin(), rooms.end(), [&](const auto& room) { return room.roomId == roomId; });
    }

    // Every student was told once that the room was disposed of, and its connection closed normally.
    bool everyStudentTold() const
    {
        return std::all_of(
            std::begin(students), std::end(students), [](const auto& s) { return s->closed(); });
    }
    void expectEveryStudentToldOnce() const
    {
        for (const auto& student : students) {
            EXPECT_EQ(student->count("disposed"), 1u);
            EXPECT_EQ(student->socket.closeCode(), QWebSocketProtocol::CloseCodeNormal);
        }
        EXPECT_FALSE(roomStands());
    }

    // Cuts the host's network: its connection to the room.
    std::unique_ptr<TcpCut> cutHost()
    {
        auto cut = std::make_unique<TcpCut>(host.socket.localPort());
        EXPECT_TRUE(cut->ok()) << cut->error();
        return cut;
    }

    std::unique_ptr<Service> service;
    std::string roomId, ownerToken;
    Member host;
    std::unique_ptr<Member> students[kStudents];
};

} // namespace

// The owner is gone once nothing came from it for the bound, counted from its last word or its connection's
// close; an owner that never connected, once its room has waited for it long enough.
TEST(RoomOwner, IsGoneOnlyPastTheBoundFromItsLastWord)
{
    const struct {
        const char* name;
        std::vector<qint64> heard;
        qint64 at;
        bool gone;
    } rows[] = {
        { "never connected, a while after", {}, 1000 + RoomOwner::kUnclaimedMs - 1, false },
        { "never connected, long after", {}, 1000 + RoomOwner::kUnclaimedMs, true },
        { "connected once, long after", { RoomOwner::kUnclaimedMs }, 1000 + RoomOwner::kUnclaimedMs, false },
        { "silent just under the bound", { 1000 }, 1000 + RoomOwner::kGoneMs - 1, false },
        { "silent for the bound", { 1000 }, 1000 + RoomOwner::kGoneMs, true },
        { "heard again meanwhile", { 1000, 20000 }, 1000 + RoomOwner::kGoneMs, false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        RoomOwner owner(1000);
        for (qint64 at : row.heard)
            owner.heard(at);
        EXPECT_EQ(owner.gone(row.at), row.gone);
    }
}

// The host's network is cut while it ends its class: its last command, the close of its connection, its
// disposal of the room and its meeting's deletion never arrive. The room ends all the same once its owner
// has been silent past the bound, not before: every student is told as a disposal tells it.
TEST_F(RoomOwnerTest, TheHostsNetworkCutWhileItEnds)
{
    openClass("cut-class");
    const std::unique_ptr<TcpCut> cut = cutHost();
    QElapsedTimer sinceCut;
    sinceCut.start();
    host.socket.sendTextMessage(R"({"type":"cmd","command":"{\"type\":\"stream_end\"}"})");
    host.socket.close();

    ASSERT_TRUE(
        waitFor([&] { return everyStudentTold(); }, RoomOwner::kGoneMs + testsupport::kSafetyBoundMs));
    // Its last word came at most a ping's interval before the cut.
    EXPECT_GE(sinceCut.elapsed(), RoomOwner::kGoneMs - RoomOwner::kPingEveryMs - 1000);
    expectEveryStudentToldOnce();
}

// A cut of the host's network of 20 s is a pause: the room stands past the bound counted from the cut's
// start, and its talk goes on once the network is back.
TEST_F(RoomOwnerTest, APauseOfTheHostsNetworkIsNotItsEnd)
{
    openClass("paused-class");
    std::unique_ptr<TcpCut> cut = cutHost();
    QElapsedTimer sinceCut;
    sinceCut.start();
    ASSERT_TRUE(waitFor([&] { return sinceCut.elapsed() >= 20000; }));
    cut.reset();
    ASSERT_TRUE(waitFor([&] {
        return sinceCut.elapsed() >= RoomOwner::kGoneMs + 3 * devservice::ChatRoomService::kJudgeEveryMs;
    }));
    EXPECT_TRUE(roomStands());
    students[0]->socket.sendTextMessage(textFrame("还在吗"));
    ASSERT_TRUE(waitFor([&] { return host.count("text") > 0; }));
    EXPECT_EQ(textsOf(host), std::vector<std::string> { "还在吗" });
    for (const auto& student : students) {
        EXPECT_EQ(student->count("disposed"), 0u);
        EXPECT_FALSE(student->closed());
    }
}

// A meeting deleted while its host's connection is open leaves the room to its host's disposal; one deleted
// once its host's connection closed, its disposal not having come, ends the room at once.
TEST_F(RoomOwnerTest, AMeetingThatEndsEndsItsRoomUnlessItsHostIsConnected)
{
    openClass("ended-class");
    ASSERT_EQ(
        call(paths::kDeleteMeeting, signedText(R"({"meetting_key":"ended-class"})"))[wire::kReplyCode], 0);
    EXPECT_TRUE(roomStands()) << "its host is connected";

    ASSERT_EQ(
        call(paths::kCreateMeeting, signedText(R"({"meetting_key":"ended-class"})"))[wire::kReplyCode], 0);
    ASSERT_EQ(call(paths::kAddStreamer,
                  signedText(R"({"meetting_key":"ended-class","stream_id":6,"main":1,"room_id":")" + roomId
                      + R"(","room_pwd":"p"})"))[wire::kReplyCode],
        0);
    host.socket.close();
    ASSERT_TRUE(waitFor([&] {
        const std::vector<devservice::ChatRoomSnapshot> rooms = service->chatRooms();
        return !rooms.empty() && !rooms[0].members.empty() && !rooms[0].members[0].connected;
    }));
    QElapsedTimer sinceDeleted;
    sinceDeleted.start();
    ASSERT_EQ(
        call(paths::kDeleteMeeting, signedText(R"({"meetting_key":"ended-class"})"))[wire::kReplyCode], 0);
    ASSERT_TRUE(waitFor([&] { return everyStudentTold(); }));
    EXPECT_LT(sinceDeleted.elapsed(), RoomOwner::kGoneMs) << "at once, not once its owner is gone";
    expectEveryStudentToldOnce();
}
