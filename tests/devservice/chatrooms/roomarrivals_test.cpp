// Who may come into a chat room, on a clock of the test's own: arrivals are paced by who makes them, so that
// a class gets in whatever one other caller does; a member's connections are its own; what is remembered of
// the callers is bounded.
#include <devservice/chatrooms/roomarrivals.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using devservice::RoomArrivals;
using Verdict = RoomArrivals::Verdict;

namespace {

std::string address(int n) { return "10.1." + std::to_string(n / 250) + "." + std::to_string(n % 250); }

// A student's try: its join and its connection, from its own address.
bool studentGetsIn(RoomArrivals& room, const std::string& from, long long member, qint64 atMs)
{
    return room.join(from, atMs) == Verdict::Admitted
        && room.mayConnect(from, member, atMs) == Verdict::Admitted
        && (room.connect(from, member, atMs), true);
}

} // namespace

// One caller posts joins (that never connect) at full speed, at 20 or at 5 a second, from two seconds before
// the class until after it; 30 students, each from an address of its own, join over a minute: each gets in at
// its first try, in a room of 30 seats, of the program's 100 and without a bound.
TEST(RoomArrivals, AClassGetsInWhateverOneCallerJoins)
{
    const struct {
        std::string name;
        int seats;
        qint64 attackEveryMs;
    } cases[] = {
        { "30 seats, full speed", 30, 1 },
        { "30 seats, 20 a second", 30, 50 },
        { "30 seats, 5 a second", 30, 200 },
        { "100 seats, full speed", 100, 1 },
        { "no bound, full speed", 0, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RoomArrivals room(c.seats, 0);
        int attackerIn = 0;
        int student = 0;
        long long nextMember = 1;
        std::vector<int> outAtFirstTry;
        for (qint64 now = 0; now <= 64000; now += c.attackEveryMs) {
            attackerIn += room.join("10.66.0.1", now) == Verdict::Admitted ? 1 : 0;
            // A student every 2 s from 2 s on.
            if (student < 30 && now >= 2000 + student * 2000) {
                if (!studentGetsIn(room, address(student), 1000 + student, now))
                    outAtFirstTry.push_back(student);
                ++student;
            }
            ++nextMember;
        }
        EXPECT_EQ(student, 30);
        EXPECT_TRUE(outAtFirstTry.empty()) << outAtFirstTry.size() << " of 30 kept out at their first try";
        // The caller got its burst, then one every 5 s.
        const int klass = RoomArrivals::classSize(c.seats);
        EXPECT_LE(attackerIn, klass + 1 + 64000 / RoomArrivals::kCallerEveryMs);
        EXPECT_GE(attackerIn, klass);
    }
}

// A class of 300 joining and connecting at once fills a room of 300 seats, from 300 addresses or from one
// school's; 300 more students are refused only beyond the room's pace, never beyond their caller's.
TEST(RoomArrivals, TheRoomsBurstHoldsItsClassCountedInStudents)
{
    for (const bool oneSchool : { false, true }) {
        SCOPED_TRACE(oneSchool ? "one school's address" : "an address each");
        RoomArrivals room(300, 0);
        int in = 0;
        for (int s = 0; s < 300; ++s)
            in += studentGetsIn(room, oneSchool ? "10.2.0.1" : address(s), s + 1, 0) ? 1 : 0;
        EXPECT_EQ(in, 300);
        // Another class at once from other addresses: the room's whole burst is twice its class.
        int next = 0;
        for (int s = 0; s < 300; ++s)
            next += studentGetsIn(room, address(1000 + s), 1000 + s, 0) ? 1 : 0;
        EXPECT_EQ(next, 300);
        EXPECT_EQ(room.join(address(5000), 0), Verdict::Crowded);
    }
}

// A member admitted once comes back on its token whatever joins others make: it is held to its own pace (and
// its caller's), not the room's.
TEST(RoomArrivals, AMembersReconnectionsAreItsOwn)
{
    RoomArrivals room(30, 0);
    ASSERT_TRUE(studentGetsIn(room, "10.3.0.1", 7, 0));
    // Another caller takes all the room's joins it can, from many addresses too.
    for (int n = 0; n < 2000; ++n)
        room.join(address(n), 0);
    EXPECT_EQ(room.join("10.3.0.2", 0), Verdict::Crowded);
    int back = 0;
    for (int i = 0; i < RoomArrivals::kMemberBurst - 1; ++i) {
        if (room.mayConnect("10.3.0.1", 7, 1000) == Verdict::Admitted) {
            room.connect("10.3.0.1", 7, 1000);
            ++back;
        }
    }
    EXPECT_EQ(back, RoomArrivals::kMemberBurst - 1);
    EXPECT_EQ(room.mayConnect("10.3.0.1", 7, 1000), Verdict::MemberPaced) << "its own pace";
    EXPECT_EQ(room.mayConnect("10.3.0.1", 7, 1000 + RoomArrivals::kMemberEveryMs), Verdict::Admitted);
    EXPECT_EQ(room.mayConnect("10.3.0.1", 8, 1000), Verdict::Admitted)
        << "another member of the same address";
}

// What one guest's coming and going can make the room tell: connections admitted a minute, one guest
// reconnecting on its token as fast as it can, or joining afresh from one address and connecting each time.
TEST(RoomArrivals, OneGuestsChurnIsBoundedAMinute)
{
    constexpr int kSeats = 100;
    const int klass = RoomArrivals::classSize(kSeats);
    const struct {
        std::string name;
        bool afresh;
        int firstMinute; // at most
        int laterMinute;
    } cases[] = {
        { "on its token", false, RoomArrivals::kMemberBurst + int(60000 / RoomArrivals::kMemberEveryMs),
            int(60000 / RoomArrivals::kMemberEveryMs) },
        { "joining afresh", true, klass + int(60000 / RoomArrivals::kCallerEveryMs),
            int(60000 / RoomArrivals::kCallerEveryMs) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RoomArrivals room(kSeats, 0);
        long long member = 1;
        std::vector<int> perMinute(3, 0);
        for (qint64 now = 0; now < 3 * 60000; now += 10) {
            if (c.afresh && room.join("10.4.0.1", now) == Verdict::Admitted)
                ++member;
            if (room.mayConnect("10.4.0.1", member, now) == Verdict::Admitted) {
                room.connect("10.4.0.1", member, now);
                ++perMinute[size_t(now / 60000)];
            }
        }
        EXPECT_LE(perMinute[0], c.firstMinute);
        EXPECT_GE(perMinute[0], c.firstMinute - 1);
        EXPECT_EQ(perMinute[1], c.laterMinute);
        EXPECT_EQ(perMinute[2], c.laterMinute);
    }
}

// Callers are remembered while their paces have not rested, up to a bound in the room and in the service; a
// new caller beyond either is refused and costs nothing, and those known go on.
TEST(RoomArrivals, CallersRememberedAreBoundedAndForgottenOnceRested)
{
    auto ledger = std::make_shared<RoomArrivals::CallerLedger>();
    {
        RoomArrivals room(0, 0, ledger);
        const size_t roomBound = size_t(RoomArrivals::kCallersPerClass) * RoomArrivals::kUnboundedClass;
        int admitted = 0;
        // A join a millisecond, each from an address never seen, for ten minutes.
        for (int n = 0; n < 600000; ++n) {
            admitted += room.join(address(n), n) == Verdict::Admitted ? 1 : 0;
            ASSERT_LE(room.callers(), roomBound) << "at " << n;
        }
        EXPECT_GT(admitted, 0);
        EXPECT_EQ(ledger->held, room.callers());
        // Rested, they are forgotten.
        room.join("10.5.0.1", 600000 + RoomArrivals::kCallerEveryMs + 1000);
        EXPECT_EQ(room.callers(), 1u);
        EXPECT_EQ(ledger->held, 1u);
    }
    EXPECT_EQ(ledger->held, 0u) << "a room gone takes its callers with it";

    // The service's bound: a second room finds no room for new callers while the first holds them.
    ledger->bound = 10;
    RoomArrivals first(0, 0, ledger);
    RoomArrivals second(0, 0, ledger);
    for (int n = 0; n < 10; ++n)
        ASSERT_EQ(first.join(address(n), 0), Verdict::Admitted);
    EXPECT_EQ(second.join(address(100), 0), Verdict::Crowded);
    EXPECT_EQ(second.mayConnect(address(100), 1, 0), Verdict::Crowded);
    EXPECT_EQ(first.join(address(3), 0), Verdict::Admitted) << "a caller known goes on";
    EXPECT_EQ(second.join(address(100), RoomArrivals::kCallerEveryMs), Verdict::Admitted)
        << "once the first's have rested";
    EXPECT_EQ(ledger->held, first.callers() + second.callers());
}

// A caller's address: an IPv4 address as it is (also written as IPv6), an IPv6 address by its /64.
TEST(RoomArrivals, ACallerIsItsAddressOrItsIpv6Prefix)
{
    EXPECT_EQ(RoomArrivals::callerOf("127.0.0.2"), "127.0.0.2");
    EXPECT_EQ(RoomArrivals::callerOf("::ffff:127.0.0.2"), "127.0.0.2");
    EXPECT_EQ(RoomArrivals::callerOf("2001:db8:1:2:aaaa::1"), RoomArrivals::callerOf("2001:db8:1:2::ffff"));
    EXPECT_NE(RoomArrivals::callerOf("2001:db8:1:2::1"), RoomArrivals::callerOf("2001:db8:1:3::1"));
    EXPECT_NE(RoomArrivals::callerOf("::1"), RoomArrivals::callerOf("127.0.0.1"));
}
