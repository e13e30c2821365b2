// The seats of a chat room: a guest holds one while connected, or for a while after its join until it
// connects; one that left frees it at once.
#include <devservice/chatrooms.h>
#include <devservice/jsonfields.h>
#include <devservice/service.h>
#include <devservice/servicetable.h>

#include <korvex/zovnet.h>

#include <json/writer.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using devservice::ChatRoomService;
using devservice::Service;
namespace wire = devservice::wire;

namespace {

// Any result of jsonfields::parse is ignored, so callers read fields of whatever value it leaves
// behind.
Json::Value parse(const std::string& text)
{
    Json::Value value;
    devservice::jsonfields::parse(text, value);
    return value;
}

// Processes Qt events in slices of at most 20 ms until done() holds or the deadline passes. The
// sockets and the service move forward only while events are processed, so a plain sleep would
// stall them. done() is checked before the deadline, so a condition that is already true succeeds
// at once.
bool waitFor(const std::function<bool()>& done, int deadlineMs = 20000)
{
    QDeadlineTimer deadline(deadlineMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class ChatSeatsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Service::Options options;
        // The service runs over plain HTTP, so baseUrl() is http and open() switches it to ws.
        options.https = false;
        service = std::make_unique<Service>(options);
        std::string error;
        // If the service cannot start, ASSERT in SetUp skips the test body and reports the
        // service's reason.
        ASSERT_TRUE(service->start(&error)) << error;
    }

    // The reply's {"errcode", "result"}.
    Json::Value call(const std::string& action, const Json::Value& body)
    {
        // Each call builds a new ZovNet client on the service's base URL and posts the body,
        // written by FastWriter, to /chat/room/<action>.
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
        // The create reply's data carries room_id and owner_key. The owner then joins with that
        // key, and the join must return errcode 0.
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
        // The tests tell a token from a refusal by length: a numeric errcode such as "4009" has
        // four characters, and a token is expected to be longer.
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
        // open() returns at once. The socket connects later, while waitFor processes events.
        socket->open(url);
        return socket;
    }

    // Counts the room's snapshot members that are connected and are not the owner. A result of -1
    // means the room is in no snapshot.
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

// A full class whose guests all leave is filled again by as many newcomers, and not by one more.
TEST_F(ChatSeatsTest, GuestsThatLeftFreeTheirSeats)
{
    constexpr int kSeats = 100;
    const std::string roomId = createRoom(kSeats);
    std::vector<std::string> tokens;
    for (int guest = 0; guest < kSeats; ++guest)
        tokens.push_back(joinGuest(roomId));
    // All 100 joins must have produced a token before the room is expected to be full.
    ASSERT_EQ(std::count_if(tokens.begin(), tokens.end(), [](const std::string& t) { return t.size() > 4; }),
        kSeats);
    // The 101st join is refused with kRoomFull.
    EXPECT_EQ(joinGuest(roomId), std::to_string(ChatRoomService::kRoomFull));
    std::vector<std::unique_ptr<QWebSocket>> sockets;
    for (const std::string& token : tokens)
        sockets.push_back(open(roomId, token));
    // The service must report all 100 guests as connected before any socket is closed.
    ASSERT_TRUE(waitFor([&] { return connectedGuests(roomId) == kSeats; })) << connectedGuests(roomId);
    for (auto& socket : sockets)
        socket->close();
    // Closing is asynchronous, so the seats are checked only once the service has seen every guest
    // leave.
    ASSERT_TRUE(waitFor([&] { return connectedGuests(roomId) == 0; })) << connectedGuests(roomId);

    int accepted = 0;
    // Exactly kSeats newcomers must be seated and the next one refused. This shows that guests who
    // left free their seats and that nothing else frees more.
    for (int guest = 0; guest < kSeats; ++guest)
        accepted += joinGuest(roomId).size() > 4 ? 1 : 0;
    EXPECT_EQ(accepted, kSeats);
    EXPECT_EQ(joinGuest(roomId), std::to_string(ChatRoomService::kRoomFull));
}

// A guest that left and comes back on its token takes a free seat, or is refused when there is none; one that
// left can still remove itself.
TEST_F(ChatSeatsTest, AGuestComingBackNeedsAFreeSeat)
{
    // A room with a single guest seat, so any second holder has to be refused.
    const std::string roomId = createRoom(1);
    const Json::Value joined = call("join", inRoom(roomId))[wire::kReplyData];
    const std::string first = joined["token"].asString();
    auto socket = open(roomId, first);
    ASSERT_TRUE(waitFor([&] { return connectedGuests(roomId) == 1; }));
    socket->close();
    ASSERT_TRUE(waitFor([&] { return connectedGuests(roomId) == 0; }));

    // The first guest has left, so a newcomer takes its seat.
    const std::string second = joinGuest(roomId);
    ASSERT_GT(second.size(), 4u) << second;
    // With the seat taken, the first guest's token is refused. The socket ends up in
    // UnconnectedState, and no guest counts as connected.
    auto back = open(roomId, first);
    ASSERT_TRUE(waitFor([&] { return back->state() == QAbstractSocket::UnconnectedState; }));
    EXPECT_EQ(connectedGuests(roomId), 0);
    auto seated = open(roomId, second);
    ASSERT_TRUE(waitFor([&] { return connectedGuests(roomId) == 1; }));
    seated->close();
    ASSERT_TRUE(waitFor([&] { return connectedGuests(roomId) == 0; }));
    // Once the newcomer has also left, the first token takes the freed seat again.
    back = open(roomId, first);
    EXPECT_TRUE(waitFor([&] { return connectedGuests(roomId) == 1; }));
    back->close();
    ASSERT_TRUE(waitFor([&] { return connectedGuests(roomId) == 0; }));

    // A guest that left can still remove itself with its own token and user_id, and kickout
    // answers errcode 0.
    Json::Value leave = inRoom(roomId);
    leave["token"] = first;
    leave["user_id"] = joined["user_id"];
    EXPECT_EQ(call("kickout", leave)[wire::kReplyCode].asInt(), 0);
}

// A guest that joined and never connected holds its seat for a while, then frees it.
TEST(ChatSeats, AnUnconnectedGuestFreesItsSeatAfterTheBound)
{
    // Uses ChatRoomService directly, with no HTTP or sockets, and holds a never-connected guest's
    // seat for 300 ms.
    ChatRoomService rooms;
    rooms.setUnconnectedSeat(std::chrono::milliseconds(300));
    Json::Value create;
    create["password"] = "p";
    create["max_members"] = 1;
    const devservice::ChatReply room = rooms.roomCall("create", create);
    ASSERT_EQ(room.errcode, 0) << room.errmsg;
    Json::Value join;
    join["room_id"] = room.result["room_id"];
    join["password"] = "p";
    ASSERT_EQ(rooms.roomCall("join", join).errcode, 0);
    // While the first guest's seat is held, a second join is refused as full.
    EXPECT_EQ(rooms.roomCall("join", join).errcode, ChatRoomService::kRoomFull);
    // Joins are retried until one succeeds, which needs the 300 ms hold to lapse. The 10 s
    // deadline leaves room for a slow run.
    EXPECT_TRUE(waitFor([&] { return rooms.roomCall("join", join).errcode == 0; }, 10000));
}

} // namespace
