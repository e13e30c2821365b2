// Who gets into a chat room of the running service while one caller attacks it. The callers sit at several
// loopback addresses (any 127.x is this machine): a hostile one posting joins as fast as it can or at its
// rate, students each at an address of their own, schools of several students at one.
#include "roomguests.h"

#include <devservice/chatrooms/roomarrivals.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using devservice::ChatRoomService;
using devservice::RoomArrivals;
using devservice::Service;
using roomguests::isToken;
using roomguests::join;
using roomguests::parse;
using roomguests::waitFor;
using testsupport::LoopbackCaller;
using testsupport::LoopbackMember;

namespace {

QString addressOf(int group, int n) { return QStringLiteral("127.0.%1.%2").arg(group).arg(n + 1); }

// One caller attacking a room with joins that never connect, on threads of its own: first as fast as it can
// until the room refuses it, as after an attack long under way, then at `perSecond` (0: as fast as it can,
// over `lines` connections at once).
class Attacker {
public:
    Attacker(const QUrl& base, const QString& from, const std::string& roomId, int perSecond, int lines = 4)
    {
        for (int line = 0; line < (perSecond > 0 ? 1 : lines); ++line)
            m_threads.emplace_back(
                [this, base, from, roomId, perSecond] { attack(base, from, roomId, perSecond); });
    }
    ~Attacker() { stop(); }

    void stop()
    {
        m_stop = true;
        for (std::thread& thread : m_threads) {
            if (thread.joinable())
                thread.join();
        }
    }
    bool spent() const { return m_refused > 0; }
    int admitted() const { return m_admitted; }
    int refused() const { return m_refused; }

private:
    void attack(const QUrl& base, const QString& from, const std::string& roomId, int perSecond)
    {
        LoopbackCaller caller(from, base);
        const auto every = std::chrono::microseconds(perSecond > 0 ? 1000000 / perSecond : 0);
        auto next = std::chrono::steady_clock::now();
        while (!m_stop) {
            (isToken(join(caller, roomId)) ? m_admitted : m_refused) += 1;
            if (perSecond > 0 && m_refused > 0) {
                next += every;
                std::this_thread::sleep_until(next);
            }
        }
    }

    std::atomic<bool> m_stop { false };
    std::atomic<int> m_admitted { 0 };
    std::atomic<int> m_refused { 0 };
    std::vector<std::thread> m_threads;
};

class ChatArrivalsTest : public roomguests::RoomGuestsTest {
protected:
    // A student from `from` joins and connects through `member`, trying twice as the program does: the try it
    // got in at, 0 when neither did.
    int admit(const QString& from, const std::string& roomId, LoopbackMember& member)
    {
        LoopbackCaller caller(from, base());
        for (int attempt = 1; attempt <= 2; ++attempt) {
            const std::string token = join(caller, roomId);
            if (isToken(token)
                && member.open(roomId, token, QStringLiteral("学生")) == LoopbackMember::State::Open)
                return attempt;
        }
        return 0;
    }
};

} // namespace

// One caller posts joins as fast as it can, at 20 or at 5 a second, each into a room of 30 seats of its own,
// while 30 students of each room, from addresses of their own, join over a minute: every student is in at its
// first or second try.
TEST_F(ChatArrivalsTest, AClassJoiningOverAMinuteGetsInWhateverOneCallerJoins)
{
    const struct {
        const char* name;
        int perSecond;
    } rows[] = { { "as fast as it can", 0 }, { "20 a second", 20 }, { "5 a second", 5 } };
    constexpr int kRows = 3;
    constexpr int kSeats = 30;
    constexpr int kStudents = 30;
    std::vector<std::string> rooms;
    std::vector<std::unique_ptr<Attacker>> attackers;
    for (int row = 0; row < kRows; ++row) {
        rooms.push_back(createRoom(kSeats));
        attackers.push_back(
            std::make_unique<Attacker>(base(), addressOf(9, row), rooms.back(), rows[row].perSecond));
    }
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(attackers.begin(), attackers.end(), [](const auto& a) { return a->spent(); });
    }));

    std::vector<std::vector<int>> tries(kRows);
    std::vector<std::unique_ptr<LoopbackMember>> students;
    const auto begin = std::chrono::steady_clock::now();
    for (int student = 0; student < kStudents; ++student) {
        // One every 2 s: the class over a minute.
        std::this_thread::sleep_until(begin + std::chrono::seconds(2 * student));
        for (int row = 0; row < kRows; ++row) {
            students.push_back(std::make_unique<LoopbackMember>(addressOf(10 + row, student), base()));
            tries[size_t(row)].push_back(
                admit(addressOf(10 + row, student), rooms[size_t(row)], *students.back()));
        }
        for (auto& present : students)
            present->read();
    }
    for (int row = 0; row < kRows; ++row) {
        SCOPED_TRACE(rows[row].name);
        attackers[size_t(row)]->stop();
        const std::vector<int>& got = tries[size_t(row)];
        const auto at = [&](int attempt) { return int(std::count(got.begin(), got.end(), attempt)); };
        std::printf(
            "attacker %s: %d joins taken, %d refused; students in at their first try %d, at their second "
            "%d, not in %d of %d\n",
            rows[row].name, attackers[size_t(row)]->admitted(), attackers[size_t(row)]->refused(), at(1),
            at(2), at(0), kStudents);
        EXPECT_EQ(at(0), 0);
        EXPECT_TRUE(waitFor([&] { return connectedGuests(rooms[size_t(row)]) == kStudents; }))
            << connectedGuests(rooms[size_t(row)]);
    }
}

// Thirty schools of ten students each, each school at one address, join a room of 300 seats at once and
// connect: all 300 are in, and the room is full.
TEST_F(ChatArrivalsTest, AClassOf300JoinsAtOnceIntoARoomOf300Seats)
{
    constexpr int kSchools = 30;
    constexpr int kPerSchool = 10;
    const std::string roomId = createRoom(kSchools * kPerSchool);
    std::vector<std::pair<QString, std::string>> joined;
    for (int school = 0; school < kSchools; ++school) {
        LoopbackCaller caller(addressOf(20, school), base());
        for (int student = 0; student < kPerSchool; ++student)
            joined.emplace_back(caller.from(), join(caller, roomId));
    }
    ASSERT_EQ(std::count_if(joined.begin(), joined.end(), [](const auto& j) { return isToken(j.second); }),
        kSchools * kPerSchool);
    std::vector<std::unique_ptr<LoopbackMember>> students;
    int open = 0;
    for (const auto& [from, token] : joined) {
        students.push_back(std::make_unique<LoopbackMember>(from, base()));
        open += students.back()->open(roomId, token, QStringLiteral("学生")) == LoopbackMember::State::Open
            ? 1
            : 0;
        for (auto& present : students)
            present->read();
    }
    EXPECT_EQ(open, kSchools * kPerSchool);
    EXPECT_TRUE(waitFor([&] { return connectedGuests(roomId) == kSchools * kPerSchool; }))
        << connectedGuests(roomId);
    LoopbackCaller late(addressOf(21, 0), base());
    EXPECT_EQ(join(late, roomId), std::to_string(ChatRoomService::kRoomFull));
}

// Thirty members connected, then left; while one caller posts joins as fast as it can, each comes back on its
// token: none was forgotten, in a room that remembers only 8 departed guests beyond those that may come back.
TEST_F(ChatArrivalsTest, MembersComeBackOnTheirTokensDuringTheAttack)
{
    Service::Options options;
    options.departedGuestsKept = 8;
    start(options);
    constexpr int kMembers = 30;
    const std::string roomId = createRoom(kMembers);
    std::vector<std::string> tokens;
    std::vector<std::unique_ptr<LoopbackMember>> members;
    for (int m = 0; m < kMembers; ++m) {
        LoopbackCaller caller(addressOf(30, m), base());
        tokens.push_back(join(caller, roomId));
        members.push_back(std::make_unique<LoopbackMember>(addressOf(30, m), base()));
        ASSERT_EQ(
            members.back()->open(roomId, tokens.back(), QStringLiteral("学生")), LoopbackMember::State::Open)
            << m << ": " << members.back()->refusal().toStdString();
    }
    ASSERT_TRUE(waitFor([&] { return connectedGuests(roomId) == kMembers; }));
    for (auto& member : members)
        member->close();
    ASSERT_TRUE(waitFor([&] { return connectedGuests(roomId) == 0; }));

    Attacker attacker(base(), addressOf(9, 9), roomId, 0);
    ASSERT_TRUE(waitFor([&] { return attacker.spent(); }));
    int back = 0;
    for (int m = 0; m < kMembers; ++m) {
        const LoopbackMember::State state
            = members[size_t(m)]->open(roomId, tokens[size_t(m)], QStringLiteral("学生"));
        EXPECT_EQ(state, LoopbackMember::State::Open)
            << m << ": " << members[size_t(m)]->refusal().toStdString();
        back += state == LoopbackMember::State::Open ? 1 : 0;
    }
    attacker.stop();
    std::printf("%d of %d came back while the attacker got %d joins and was refused %d\n", back, kMembers,
        attacker.admitted(), attacker.refused());
    EXPECT_TRUE(waitFor([&] { return connectedGuests(roomId) == kMembers; })) << connectedGuests(roomId);
}

// For a minute one guest connects and closes on its token as fast as it can, and another joins afresh from
// one address, connects and closes, as fast as it can: the host hears at most 2 × (3 + 3) = 12 notices of the
// first and 2 × (S + 12) of the second (S, the class of 100 seats), one line each in its chat panel.
TEST_F(ChatArrivalsTest, OneGuestsChurnPutsABoundedNumberOfNoticesInAMinute)
{
    constexpr int kSeats = 100;
    const std::string roomId = createRoom(kSeats);
    LoopbackMember host(QStringLiteral("127.0.0.1"), base());
    ASSERT_EQ(host.open(roomId, ownerToken, QStringLiteral("老师")), LoopbackMember::State::Open);

    std::atomic<bool> stop { false };
    std::atomic<int> tokenOpened { 0 }, afreshOpened { 0 };
    std::thread onItsToken([&] {
        LoopbackCaller caller(addressOf(50, 0), base());
        const std::string token = join(caller, roomId);
        LoopbackMember guest(addressOf(50, 0), base());
        while (!stop) {
            if (guest.open(roomId, token, QStringLiteral("token-churner")) == LoopbackMember::State::Open) {
                ++tokenOpened;
                guest.close();
            }
        }
    });
    std::thread afresh([&] {
        LoopbackCaller caller(addressOf(51, 0), base());
        LoopbackMember guest(addressOf(51, 0), base());
        while (!stop) {
            const std::string token = join(caller, roomId);
            if (isToken(token)
                && guest.open(roomId, token, QStringLiteral("afresh-churner"))
                    == LoopbackMember::State::Open) {
                ++afreshOpened;
                guest.close();
            }
        }
    });
    const QDeadlineTimer minute(60000);
    while (!minute.hasExpired())
        host.read(int(std::max<qint64>(1, minute.remainingTime())));
    stop = true;
    onItsToken.join();
    afresh.join();

    const auto lines = [&](const char* name) {
        int count = 0;
        for (const QByteArray& text : host.texts()) {
            const Json::Value event = parse(text);
            const std::string kind = event["event"].asString();
            count
                += (kind == "joined" || kind == "left") && event["peer"]["handle"].asString() == name ? 1 : 0;
        }
        return count;
    };
    const int klass = RoomArrivals::classSize(kSeats);
    std::printf(
        "in a minute the host heard %d notices of the guest on its token (%d connections) and %d of the "
        "guest joining afresh (%d connections)\n",
        lines("token-churner"), int(tokenOpened), lines("afresh-churner"), int(afreshOpened));
    EXPECT_LE(
        lines("token-churner"), 2 * (RoomArrivals::kMemberBurst + int(60000 / RoomArrivals::kMemberEveryMs)));
    EXPECT_LE(lines("afresh-churner"), 2 * (klass + int(60000 / RoomArrivals::kCallerEveryMs)));
    EXPECT_GT(lines("token-churner"), 0);
    EXPECT_EQ(host.state(), LoopbackMember::State::Open);
}
