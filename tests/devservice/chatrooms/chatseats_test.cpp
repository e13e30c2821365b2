// The seats of a chat room: a guest holds one while connected, a join holds none; one that left frees it at
// once.
#include "roomguests.h"

#include <devservice/chatrooms/guestseats.h>
#include <devservice/chatrooms/roomarrivals.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using devservice::ChatRoomService;
using roomguests::waitFor;
using testsupport::LoopbackMember;
namespace wire = devservice::wire;

namespace {

class ChatSeatsTest : public roomguests::RoomGuestsTest {
protected:
    // A guest's address: guests come from ten addresses in turn, as a class of several schools does.
    static QString addressOf(int guest) { return QStringLiteral("127.0.60.%1").arg(guest % 10 + 1); }
};

// A full class whose guests all leave is filled again by as many newcomers, and not by one more; of more
// joins than seats, the first to connect are seated.
TEST_F(ChatSeatsTest, GuestsThatLeftFreeTheirSeats)
{
    using State = LoopbackMember::State;
    constexpr int kSeats = 100;
    const std::string roomId = createRoom(kSeats);
    std::vector<std::string> tokens;
    for (int guest = 0; guest < kSeats + 1; ++guest)
        tokens.push_back(joinGuest(roomId, addressOf(guest)));
    ASSERT_EQ(std::count_if(tokens.begin(), tokens.end(), [](const std::string& t) { return t.size() > 4; }),
        kSeats + 1);
    const std::string late = tokens.back();
    tokens.pop_back();
    std::vector<std::unique_ptr<LoopbackMember>> guests;
    for (size_t guest = 0; guest < tokens.size(); ++guest)
        guests.push_back(open(roomId, tokens[guest], addressOf(int(guest))));
    ASSERT_TRUE(waitFor([&] { return connectedGuests(roomId) == kSeats; })) << connectedGuests(roomId);
    EXPECT_EQ(joinGuest(roomId, addressOf(0)), std::to_string(ChatRoomService::kRoomFull));
    EXPECT_EQ(open(roomId, late, addressOf(kSeats))->state(), State::Refused);
    EXPECT_EQ(connectedGuests(roomId), kSeats);
    for (auto& guest : guests)
        guest->close();
    ASSERT_TRUE(waitFor([&] { return connectedGuests(roomId) == 0; })) << connectedGuests(roomId);

    tokens.clear();
    for (int guest = 0; guest < kSeats; ++guest) {
        tokens.push_back(joinGuest(roomId, addressOf(guest)));
        EXPECT_GT(tokens.back().size(), 4u) << "guest " << guest << " refused: " << tokens.back();
    }
    guests.clear();
    for (size_t guest = 0; guest < tokens.size(); ++guest) {
        guests.push_back(open(roomId, tokens[guest], addressOf(int(guest))));
        EXPECT_EQ(guests.back()->state(), State::Open)
            << "guest " << guest << ": " << guests.back()->status() << " " << guests.back()->refusal().toStdString();
    }
    ASSERT_TRUE(waitFor([&] { return connectedGuests(roomId) == kSeats; })) << connectedGuests(roomId);
    EXPECT_EQ(joinGuest(roomId, addressOf(0)), std::to_string(ChatRoomService::kRoomFull));
}

// A guest that left and comes back on its token takes a free seat, or is refused when there is none; one that
// left can still remove itself.
TEST_F(ChatSeatsTest, AGuestComingBackNeedsAFreeSeat)
{
    using State = LoopbackMember::State;
    const std::string roomId = createRoom(1);
    const Json::Value joined = call("join", roomguests::inRoom(roomId))[wire::kReplyData];
    const std::string first = joined["token"].asString();
    auto guest = open(roomId, first);
    ASSERT_EQ(guest->state(), State::Open);
    ASSERT_TRUE(waitFor([&] { return connectedGuests(roomId) == 1; }));
    guest->close();
    ASSERT_TRUE(waitFor([&] { return connectedGuests(roomId) == 0; }));

    // A newcomer's join holds no seat: the guest coming back takes it, and the newcomer's connection is
    // refused until it is free again.
    const std::string second = joinGuest(roomId);
    ASSERT_GT(second.size(), 4u) << second;
    auto back = open(roomId, first);
    ASSERT_TRUE(waitFor([&] { return connectedGuests(roomId) == 1; }));
    EXPECT_EQ(open(roomId, second)->state(), State::Refused);
    EXPECT_EQ(connectedGuests(roomId), 1);
    back->close();
    ASSERT_TRUE(waitFor([&] { return connectedGuests(roomId) == 0; }));
    auto seated = open(roomId, second);
    ASSERT_TRUE(waitFor([&] { return connectedGuests(roomId) == 1; }));
    EXPECT_EQ(open(roomId, first)->state(), State::Refused);
    EXPECT_EQ(connectedGuests(roomId), 1);
    seated->close();
    ASSERT_TRUE(waitFor([&] { return connectedGuests(roomId) == 0; }));

    Json::Value leave = roomguests::inRoom(roomId);
    leave["token"] = first;
    leave["user_id"] = joined["user_id"];
    EXPECT_EQ(call("kickout", leave)[wire::kReplyCode].asInt(), 0);
}

// Someone joining from an address of its own, ten times before each of the real guest's tries, and never
// connecting keeps nobody out: a 20-seat room with 19 guests connected takes the real guest at every try, and
// still no more than 20; the joins beyond the joiner's pace are refused to it.
TEST_F(ChatSeatsTest, JoinsThatNeverConnectHoldNoSeat)
{
    using State = LoopbackMember::State;
    constexpr int kSeats = 20;
    // With the joiner's burst and the guests present, as many as the room's pace takes at once: the tries
    // come one after another, not over minutes.
    constexpr int kTries = 10;
    const QString joiner = QStringLiteral("127.0.61.1");
    const QString real = QStringLiteral("127.0.62.1");
    const std::string roomId = createRoom(kSeats);
    std::vector<std::unique_ptr<LoopbackMember>> present;
    for (int guest = 0; guest < kSeats - 1; ++guest)
        present.push_back(open(roomId, joinGuest(roomId, addressOf(guest)), addressOf(guest)));
    ASSERT_TRUE(waitFor([&] { return connectedGuests(roomId) == kSeats - 1; })) << connectedGuests(roomId);

    std::vector<std::string> unconnected;
    int seated = 0;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        for (int join = 0; join < 10; ++join)
            unconnected.push_back(joinGuest(roomId, joiner));
        const std::string token = joinGuest(roomId, real);
        if (token.size() <= 4) {
            ADD_FAILURE() << "try " << attempt << ": join refused with " << token;
            continue;
        }
        auto guest = open(roomId, token, real);
        if (guest->state() != State::Open || !waitFor([&] { return connectedGuests(roomId) == kSeats; })) {
            ADD_FAILURE() << "try " << attempt << ": not seated: " << guest->refusal().toStdString();
            continue;
        }
        ++seated;
        // The room is full now: a join that never connected cannot take a seat beyond it either.
        if (attempt == 0) {
            EXPECT_EQ(joinGuest(roomId, joiner), std::to_string(ChatRoomService::kRoomFull));
            EXPECT_EQ(open(roomId, unconnected.front(), joiner)->state(), State::Refused);
            EXPECT_EQ(connectedGuests(roomId), kSeats);
        }
        guest->close();
        ASSERT_TRUE(waitFor([&] { return connectedGuests(roomId) == kSeats - 1; }));
        for (auto& other : present)
            other->read();
    }
    EXPECT_EQ(seated, kTries);
    // The joiner got its burst, and the rest of its joins were refused as its own pace.
    const auto joinedCount = std::count_if(
        unconnected.begin(), unconnected.end(), [](const std::string& t) { return t.size() > 4; });
    EXPECT_GE(joinedCount, devservice::RoomArrivals::classSize(kSeats));
    EXPECT_EQ(std::count(unconnected.begin(), unconnected.end(), std::to_string(ChatRoomService::kBusy)),
        std::ptrdiff_t(unconnected.size()) - joinedCount);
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
