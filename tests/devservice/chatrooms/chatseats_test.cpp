// The seats of a chat room: a guest holds one while connected, a join holds none; one that left frees it at
// once.
#include "devservice/chatmember.h"

#include <devservice/chatrooms/chatrooms.h>
#include <devservice/chatrooms/guestseats.h>
#include <devservice/http/jsonfields.h>
#include <devservice/service.h>
#include <devservice/http/servicetable.h>

#include <korvex/zovnet.h>

#include <json/writer.h>

#include <QUrlQuery>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using chattest::waitFor;
using devservice::ChatRoomService;
using devservice::Service;
namespace wire = devservice::wire;

namespace {

Json::Value parse(const std::string& text)
{
    Json::Value value;
    devservice::jsonfields::parse(text, value);
    return value;
}

class ChatSeatsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        service = chattest::startedService();
        ASSERT_TRUE(service);
    }

    // The reply's {"errcode", "result"}.
    Json::Value call(const std::string& action, const Json::Value& body)
    {
        const Zov_Client::ZovResponse response
            = Zov_Client::ZovNet(service->baseUrl())
                  .post("/chat/room/" + action, Json::FastWriter().write(body));
        return parse(response.body);
    }

    // A room of `seats` guests, its owner joined: the room's id.
    std::string createRoom(int seats)
    {
        Json::Value create;
        create["password"] = "p";
        create["max_members"] = seats;
        const Json::Value room = call("create", create)[wire::kReplyData];
        Json::Value join = inRoom(room["room_id"].asString());
        join["owner_key"] = room["owner_key"];
        EXPECT_EQ(call("join", join)[wire::kReplyCode].asInt(), 0);
        return room["room_id"].asString();
    }

    static Json::Value inRoom(const std::string& roomId)
    {
        Json::Value body;
        body["room_id"] = roomId;
        body["password"] = "p";
        return body;
    }

    // The guest's token, or its errcode as text ("4009") when its join is refused.
    std::string joinGuest(const std::string& roomId)
    {
        const Json::Value reply = call("join", inRoom(roomId));
        const int code = reply[wire::kReplyCode].asInt();
        return code == 0 ? reply[wire::kReplyData]["token"].asString() : std::to_string(code);
    }

    std::unique_ptr<QWebSocket> open(const std::string& roomId, const std::string& token)
    {
        QUrl url(QString::fromStdString(service->baseUrl()) + "/chat");
        url.setScheme("ws");
        QUrlQuery query;
        query.addQueryItem("room", QString::fromStdString(roomId));
        query.addQueryItem("token", QString::fromStdString(token));
        query.addQueryItem("name", "guest");
        url.setQuery(query);
        auto socket = std::make_unique<QWebSocket>();
        socket->open(url);
        return socket;
    }

    int connectedGuests(const std::string& roomId)
    {
        for (const devservice::ChatRoomSnapshot& room : service->chatRooms()) {
            if (room.roomId == roomId)
                return int(std::count_if(room.members.begin(), room.members.end(),
                    [](const auto& member) { return member.connected && !member.owner; }));
        }
        return -1;
    }

    std::unique_ptr<Service> service;
};

// A full class whose guests all leave is filled again by as many newcomers, and not by one more; of more
// joins than seats, the first to connect are seated.
TEST_F(ChatSeatsTest, GuestsThatLeftFreeTheirSeats)
{
    constexpr int kSeats = 100;
    const std::string roomId = createRoom(kSeats);
    std::vector<std::string> tokens;
    for (int guest = 0; guest < kSeats + 1; ++guest)
        tokens.push_back(joinGuest(roomId));
    ASSERT_EQ(std::count_if(tokens.begin(), tokens.end(), [](const std::string& t) { return t.size() > 4; }),
        kSeats + 1);
    const std::string late = tokens.back();
    tokens.pop_back();
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    for (const std::string& token : tokens)
        sockets.push_back(open(roomId, token));
    ASSERT_TRUE(waitFor([&] { return connectedGuests(roomId) == kSeats; })) << connectedGuests(roomId);
    EXPECT_EQ(joinGuest(roomId), std::to_string(ChatRoomService::kRoomFull));
    auto refused = open(roomId, late);
    ASSERT_TRUE(waitFor([&] { return refused->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(connectedGuests(roomId), kSeats);
    for (auto& socket : sockets)
        socket->close();
    ASSERT_TRUE(waitFor([&] { return connectedGuests(roomId) == 0; })) << connectedGuests(roomId);

    tokens.clear();
    for (int guest = 0; guest < kSeats; ++guest)
        tokens.push_back(joinGuest(roomId));
    sockets.clear();
    for (const std::string& token : tokens)
        sockets.push_back(open(roomId, token));
    ASSERT_TRUE(waitFor([&] { return connectedGuests(roomId) == kSeats; })) << connectedGuests(roomId);
    EXPECT_EQ(joinGuest(roomId), std::to_string(ChatRoomService::kRoomFull));
}

// A guest that left and comes back on its token takes a free seat, or is refused when there is none; one that
// left can still remove itself.
TEST_F(ChatSeatsTest, AGuestComingBackNeedsAFreeSeat)
{
    const std::string roomId = createRoom(1);
    const Json::Value joined = call("join", inRoom(roomId))[wire::kReplyData];
    const std::string first = joined["token"].asString();
    auto socket = open(roomId, first);
    ASSERT_TRUE(waitFor([&] { return connectedGuests(roomId) == 1; }));
    socket->close();
    ASSERT_TRUE(waitFor([&] { return connectedGuests(roomId) == 0; }));

    // A newcomer's join holds no seat: the guest coming back takes it, and the newcomer's connection is
    // refused until it is free again.
    const std::string second = joinGuest(roomId);
    ASSERT_GT(second.size(), 4u) << second;
    auto back = open(roomId, first);
    ASSERT_TRUE(waitFor([&] { return connectedGuests(roomId) == 1; }));
    auto refused = open(roomId, second);
    ASSERT_TRUE(waitFor([&] { return refused->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(connectedGuests(roomId), 1);
    back->close();
    ASSERT_TRUE(waitFor([&] { return connectedGuests(roomId) == 0; }));
    auto seated = open(roomId, second);
    ASSERT_TRUE(waitFor([&] { return connectedGuests(roomId) == 1; }));
    back = open(roomId, first);
    ASSERT_TRUE(waitFor([&] { return back->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(connectedGuests(roomId), 1);
    seated->close();
    ASSERT_TRUE(waitFor([&] { return connectedGuests(roomId) == 0; }));

    Json::Value leave = inRoom(roomId);
    leave["token"] = first;
    leave["user_id"] = joined["user_id"];
    EXPECT_EQ(call("kickout", leave)[wire::kReplyCode].asInt(), 0);
}

// Someone joining twice a second and never connecting keeps nobody out: a 20-seat room with 19 guests
// connected takes the real guest at every try, and still no more than 20.
TEST_F(ChatSeatsTest, JoinsThatNeverConnectHoldNoSeat)
{
    constexpr int kSeats = 20;
    constexpr int kTries = 26; // one every 5 s of joins twice a second: 130 s of them
    const std::string roomId = createRoom(kSeats);
    std::vector<std::unique_ptr<QWebSocket>> present;
    for (int guest = 0; guest < kSeats - 1; ++guest)
        present.push_back(open(roomId, joinGuest(roomId)));
    ASSERT_TRUE(waitFor([&] { return connectedGuests(roomId) == kSeats - 1; })) << connectedGuests(roomId);

    std::vector<std::string> unconnected;
    int seated = 0;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        for (int join = 0; join < 10; ++join)
            unconnected.push_back(joinGuest(roomId));
        const std::string token = joinGuest(roomId);
        if (token.size() <= 4) {
            ADD_FAILURE() << "try " << attempt << ": join refused with " << token;
            continue;
        }
        auto guest = open(roomId, token);
        if (!waitFor([&] { return connectedGuests(roomId) == kSeats; })) {
            ADD_FAILURE() << "try " << attempt << ": not seated";
            continue;
        }
        ++seated;
        // The room is full now: a join that never connected cannot take a seat beyond it either.
        if (attempt == 0) {
            EXPECT_EQ(joinGuest(roomId), std::to_string(ChatRoomService::kRoomFull));
            auto extra = open(roomId, unconnected.front());
            EXPECT_TRUE(waitFor([&] { return extra->state() == QAbstractSocket::UnconnectedState; }));
            EXPECT_EQ(connectedGuests(roomId), kSeats);
        }
        guest->close();
        ASSERT_TRUE(waitFor([&] { return connectedGuests(roomId) == kSeats - 1; }));
    }
    EXPECT_EQ(seated, kTries);
    EXPECT_EQ(std::count_if(
                  unconnected.begin(), unconnected.end(), [](const std::string& t) { return t.size() > 4; }),
        int(unconnected.size()));
}

TEST(GuestSeats, AJoinOrConnectionIsRefusedOnlyWhenTheConnectedGuestsFillTheRoom)
{
    using devservice::guestseats::Verdict;
    struct Row {
        int seats;
        int connectedGuests;
        bool owner;
        Verdict verdict;
    };
    const Row rows[] = {
        { 20, 0, false, Verdict::Seated }, { 20, 19, false, Verdict::Seated },
        { 20, 20, false, Verdict::Full }, { 20, 25, false, Verdict::Full },
        { 20, 20, true, Verdict::Seated }, // the owner takes no seat
        { 1, 0, false, Verdict::Seated }, { 1, 1, false, Verdict::Full },
        { 0, 100000, false, Verdict::Seated }, // no bound
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.connectedGuests) + " of " + std::to_string(row.seats)
            + (row.owner ? ", the owner" : ""));
        EXPECT_EQ(devservice::guestseats::admit(row.seats, row.connectedGuests, row.owner), row.verdict);
    }
}

} // namespace
