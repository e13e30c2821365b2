// The rules a whole room is held to, on a clock of the test's own: what all its members together may make it
// send and how that is shared, how fast members may come in, and which departed guests it remembers.
#include <devservice/chatrooms/departedguests.h>
#include <devservice/chatrooms/joinpacer.h>
#include <devservice/chatrooms/roombudget.h>
#include <devservice/chatrooms/roomrules.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

using devservice::DepartedGuests;
using devservice::JoinPacer;
using devservice::RoomBudget;
using devservice::RoomRules;

namespace {

// A text of the largest size as the room sends it out when each of its bytes is escaped.
constexpr qint64 kLongText = 8192 * 6 + 200;
// A short text as the room sends it out, with its sender's data.
constexpr qint64 kShortText = 300;
constexpr long long kOwner = 0;
constexpr long long kTyper = 1;

// What a sender offers the room: `count` frames of `bytes`, one every `everyMs` from `fromMs` (all at once
// when 0); with `leaves`, its connection closes after the last. One that keeps `withinShare` sends no more
// than the share the room gives it at that moment (and nothing when that is none).
struct Stream {
    long long sender;
    qint64 fromMs;
    int count;
    qint64 everyMs;
    qint64 bytes;
    bool leaves = false;
    bool withinShare = false;
};

struct Offer {
    qint64 atMs;
    long long sender;
    qint64 bytes;
    bool last; // and it leaves
    bool withinShare;
};

struct Tally {
    int taken = 0;
    int refused = 0;
    qint64 takenBytes = 0;
};

struct Outcome {
    Tally owner, typer, others;
    Tally withinShare; // of the others, the frames sent within their shares
    qint64 lastMs = 0;
};

Outcome offer(const std::vector<Stream>& streams)
{
    std::vector<Offer> offers;
    for (const Stream& stream : streams) {
        for (int i = 0; i < stream.count; ++i)
            offers.push_back({ stream.fromMs + i * stream.everyMs, stream.sender, stream.bytes,
                stream.leaves && i + 1 == stream.count, stream.withinShare });
    }
    std::stable_sort(
        offers.begin(), offers.end(), [](const Offer& a, const Offer& b) { return a.atMs < b.atMs; });
    RoomBudget budget(0);
    Outcome out;
    for (const Offer& o : offers) {
        out.lastMs = o.atMs;
        if (o.sender == kOwner) {
            budget.charge(o.bytes, o.atMs);
            ++out.owner.taken;
            out.owner.takenBytes += o.bytes;
            continue;
        }
        Tally& tally = o.sender == kTyper ? out.typer : out.others;
        const qint64 bytes = o.withinShare ? std::min(o.bytes, budget.fairShare(o.sender, o.atMs)) : o.bytes;
        if (bytes <= 0)
            continue;
        const bool taken = budget.offer(o.sender, bytes, o.atMs) == RoomBudget::Verdict::Take;
        for (Tally* counted : { &tally, o.withinShare ? &out.withinShare : nullptr }) {
            if (counted) {
                counted->taken += taken ? 1 : 0;
                counted->refused += taken ? 0 : 1;
                counted->takenBytes += taken ? bytes : 0;
            }
        }
        if (o.last)
            budget.leave(o.sender);
    }
    return out;
}

// What the room may send in `ms` from a full allowance, and the owner's burst on top.
qint64 roomBound(qint64 ms, qint64 ownerBytes = 0)
{
    return RoomBudget::kBurstBytes + RoomBudget::kBytesPerSecond * ms / 1000 + ownerBytes;
}

// Fifty senders each pasting 20 long texts at once, then again every 10 s for a minute.
std::vector<Stream> fiftyFlooders()
{
    std::vector<Stream> streams;
    for (long long s = 100; s < 150; ++s) {
        for (int wave = 0; wave < 6; ++wave)
            streams.push_back({ s, wave * 10000 + s, 20, 0, kLongText });
    }
    return streams;
}

} // namespace

// However the senders come, the room sends no more than its allowance and rate; within that, a member typing
// short texts at a normal pace (one every 2 s) is never refused, and those over their share are refused
// first.
TEST(RoomBudget, BoundsTheRoomAndKeepsASenderWithinItsShare)
{
    const Stream typer { kTyper, 0, 30, 2000, kShortText };
    const struct {
        std::string name;
        std::vector<Stream> streams;
        int othersTakenAtLeast; // the room is used, not starved
        int othersTakenAtMost;
        qint64 ownerBytes;
        int withinShareTaken = 0; // frames sent within their shares that go, none refused
        qint64 withinShareBytes = 0; // what those take together, at least
    } cases[] = {
        // Alone, a sender of long texts takes the upper half of the burst at once.
        { "one sender pastes 40 long texts", { { 2, 0, 40, 0, kLongText } }, 10, 10, 0 },
        // Texts within a share take the lower half as well.
        { "one sender pastes 40 short texts", { { 2, 0, 40, 0, kShortText } }, 40, 40, 0 },
        // Each time, past their shares, they take the upper half, refilled in 4 s.
        { "fifty senders paste 20 long texts each, six times", fiftyFlooders(),
            6 * int(RoomBudget::kReserveBytes / kLongText), int(roomBound(60000) / kLongText), 0 },
        // A guest joining afresh 15 times a second, each time pasting 20 long texts and leaving.
        { "a fresh guest each cycle",
            [] {
                std::vector<Stream> streams;
                for (int cycle = 0; cycle < 900; ++cycle)
                    streams.push_back({ 1000 + cycle, cycle * 66, 20, 0, kLongText, true });
                return streams;
            }(),
            int(roomBound(59400) * 9 / 10 / kLongText), int(roomBound(59400) / kLongText), 0 },
        // A guest's connection churning with a long name: its notices (joined and left) by a new member each
        // time, 15 a second.
        { "presence churn with a long name",
            [] {
                std::vector<Stream> streams;
                for (int cycle = 0; cycle < 900; ++cycle)
                    streams.push_back({ 5000 + cycle, cycle * 66, 1, 0, 2 * 16 * 1024, true });
                return streams;
            }(),
            int(roomBound(59400) * 9 / 10 / (32 * 1024)), int(roomBound(59400) / (32 * 1024)), 0 },
        // The owner's burst puts the room in debt: the others wait, the owner is never refused.
        { "the owner pastes 60 long texts while fifty flood",
            [] {
                std::vector<Stream> streams = fiftyFlooders();
                streams.push_back({ kOwner, 5000, 60, 10, kLongText });
                return streams;
            }(),
            0, int(roomBound(60000) / kLongText), 60 * kLongText },
        // One guest floods frames just over the largest share; 32 send one text each within a share of 8 KiB
        // (few send), then 206 more one each within the share they are given now that many send. The
        // shares taken early still fill the reserve: those given later divide only what is left of it.
        { "early shares taken, then many more senders",
            [] {
                std::vector<Stream> streams { { 2, 0, 6000, 10, 8300 } };
                for (int i = 0; i < 32; ++i)
                    streams.push_back({ 300 + i, 1000 + i, 1, 0, 8000, false, true });
                for (int i = 0; i < 206; ++i)
                    streams.push_back({ 400 + i, 1100 + 5 * i, 1, 0, 2100, false, true });
                return streams;
            }(),
            238 + int(RoomBudget::kBurstBytes / 2 / 8300), int(roomBound(60000) / 8300) + 238, 0, 238,
            RoomBudget::kReserveBytes },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Stream> streams = c.streams;
        streams.push_back(typer);
        const Outcome out = offer(streams);
        EXPECT_GE(out.others.taken, c.othersTakenAtLeast);
        EXPECT_LE(out.others.taken, c.othersTakenAtMost);
        EXPECT_LE(out.others.takenBytes + out.typer.takenBytes + out.owner.takenBytes,
            roomBound(out.lastMs, c.ownerBytes));
        EXPECT_EQ(out.withinShare.refused, 0);
        EXPECT_EQ(out.withinShare.taken, c.withinShareTaken);
        EXPECT_GE(out.withinShare.takenBytes, c.withinShareBytes);
        if (c.ownerBytes == 0) {
            EXPECT_EQ(out.typer.refused, 0);
            EXPECT_EQ(out.typer.taken, typer.count);
        }
    }
}

// The owner is never refused, and its burst is counted: the members wait until the room has paid for it.
TEST(RoomBudget, TheOwnersFramesGoAndAreCounted)
{
    RoomBudget budget(0);
    for (int i = 0; i < 60; ++i)
        budget.charge(kLongText, 0);
    EXPECT_EQ(budget.allowance(0), -RoomBudget::kBurstBytes) << "the debt is bounded";
    EXPECT_EQ(budget.offer(kTyper, kShortText, 0), RoomBudget::Verdict::Refuse);
    // Paid back at the room's rate: 8 s to nothing, a little more for the short text.
    EXPECT_EQ(budget.offer(kTyper, kShortText, RoomBudget::kFadeMs), RoomBudget::Verdict::Refuse);
    EXPECT_EQ(budget.offer(kTyper, kShortText, RoomBudget::kFadeMs + 10), RoomBudget::Verdict::Take);
}

// A sender's share divides what is left of the reserve among the connected members that sent lately, above
// their uses; a use outlives its connection (coming back brings nothing new) and fades until it is
// forgotten.
TEST(RoomBudget, SharesAreDividedAmongConnectedSendersAndUsesFade)
{
    RoomBudget budget(0);
    for (long long s = 10; s < 210; ++s)
        ASSERT_EQ(budget.offer(s, kShortText, 0), RoomBudget::Verdict::Take);
    EXPECT_EQ(budget.senders(0), 200u);
    // Taken above the reserve: the reserve's level stands that far above their uses.
    EXPECT_EQ(budget.fairShare(10, 0), kShortText + RoomBudget::kReserveBytes / 200);
    for (long long s = 10; s < 200; ++s)
        budget.leave(s);
    EXPECT_EQ(budget.senders(0), 10u);
    EXPECT_EQ(budget.fairShare(10, 0), RoomBudget::kMaxShareBytes);
    EXPECT_EQ(budget.remembered(0), 200u);
    // A short text's use fades below the forgetting mark within ln(300 / 64) time constants.
    EXPECT_EQ(budget.remembered(2 * RoomBudget::kFadeMs), 0u);
    EXPECT_EQ(budget.senders(2 * RoomBudget::kFadeMs), 0u);
    EXPECT_EQ(budget.allowance(2 * RoomBudget::kFadeMs), RoomBudget::kBurstBytes);

    // Past its share a sender takes only the upper half; within it, the lower half too, and coming back after
    // leaving, its use is where it was.
    RoomBudget shared(0);
    int heavy = 0;
    while (shared.offer(20, kLongText, 0) == RoomBudget::Verdict::Take)
        ++heavy;
    EXPECT_EQ(heavy, int(RoomBudget::kReserveBytes / kLongText));
    while (shared.offer(20, kShortText, 0) == RoomBudget::Verdict::Take) { }
    int light = 0;
    while (shared.offer(21, kShortText, 0) == RoomBudget::Verdict::Take)
        ++light;
    shared.leave(21);
    EXPECT_EQ(shared.offer(21, kShortText, 0), RoomBudget::Verdict::Refuse) << "back, with its use";
    EXPECT_EQ(shared.offer(22, kShortText, 0), RoomBudget::Verdict::Take) << "another, within its share";
    EXPECT_EQ(light, int(RoomBudget::kMaxShareBytes / kShortText));
}

// A pace: the burst at once, then one every so often; a rest fills it again, and then it is as a fresh one; a
// clock going back adds nothing; a refused arrival costs nothing.
TEST(JoinPacer, AdmitsABurstThenThePace)
{
    constexpr int kBurst = 8;
    constexpr qint64 kEveryMs = 250;
    const struct {
        std::string name;
        std::vector<std::pair<qint64, int>> arrivals; // (at ms, how many)
        int admitted;
    } cases[] = {
        { "a class at once", { { 0, kBurst } }, kBurst },
        { "one past the burst", { { 0, kBurst + 1 } }, kBurst },
        { "the pace after a second", { { 0, kBurst }, { 1000, 10 } }, kBurst + 4 },
        { "refusals cost nothing", { { 0, kBurst + 50 }, { 1000, 10 } }, kBurst + 4 },
        { "a long rest", { { 0, kBurst }, { 3600 * 1000, kBurst + 1 } }, 2 * kBurst },
        { "the clock goes back", { { 5000, kBurst }, { 0, 10 } }, kBurst },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JoinPacer pacer(kBurst, kEveryMs, 0);
        int admitted = 0;
        for (const auto& [at, count] : c.arrivals) {
            for (int i = 0; i < count; ++i)
                admitted += pacer.admit(at) ? 1 : 0;
        }
        EXPECT_EQ(admitted, c.admitted);
    }
    // Steady arrivals at 20 a second for a minute after the burst get the pace, no more; rested, it is full.
    JoinPacer pacer(kBurst, kEveryMs, 0);
    for (int i = 0; i < kBurst; ++i)
        ASSERT_TRUE(pacer.admit(0));
    EXPECT_FALSE(pacer.full(0));
    int admitted = 0;
    for (qint64 at = 50; at <= 60000; at += 50)
        admitted += pacer.admit(at) ? 1 : 0;
    EXPECT_EQ(admitted, 60 * 4);
    EXPECT_FALSE(pacer.allows(60000));
    EXPECT_FALSE(pacer.full(60000 + kBurst * kEveryMs - 1));
    EXPECT_TRUE(pacer.full(60000 + kBurst * kEveryMs));
}

// Departed guests are never forgotten while they may come back; past that, the last `kept` are remembered and
// the first to leave goes; one that came back is not departed; the service's own bound takes the first to
// leave whenever it asks.
TEST(DepartedGuests, ForgetsOnlyThoseThatCanNoLongerComeBackBeyondTheBound)
{
    constexpr qint64 kWindow = 1000;
    const struct {
        std::string name;
        std::vector<std::pair<qint64, long long>> ops; // (at ms, a guest leaving; negative: coming back;
                                                       // 0: one forgotten for the service)
        std::vector<long long> forgotten;
    } cases[] = {
        { "within the bound", { { 0, 1 }, { 0, 2 }, { 5000, 3 } }, {} },
        { "beyond the bound, all may still come back",
            { { 0, 1 }, { 0, 2 }, { 0, 3 }, { 999, 4 }, { 999, 5 } }, {} },
        { "the first to leave goes once it can no longer come back",
            { { 0, 1 }, { 0, 2 }, { 0, 3 }, { 500, 4 }, { 1000, 5 } }, { 1, 2 } },
        { "only as many as beyond the bound", { { 0, 1 }, { 0, 2 }, { 0, 3 }, { 0, 4 }, { 5000, 5 } },
            { 1, 2 } },
        { "one that came back is not departed", { { 0, 1 }, { 0, 2 }, { 0, 3 }, { 0, -1 }, { 2000, 4 } },
            {} },
        { "leaving again counts from then",
            { { 0, 1 }, { 0, 2 }, { 0, 3 }, { 0, -1 }, { 1500, 1 }, { 2000, 4 } }, { 2 } },
        { "a guest back that never left", { { 0, -9 }, { 0, 1 }, { 0, 2 }, { 0, 3 }, { 1000, 4 } }, { 1 } },
        { "forgotten for the service, within its come-back time too",
            { { 0, 1 }, { 0, 2 }, { 0, 0 }, { 0, 3 }, { 0, 4 } }, { 1 } },
        { "nobody to forget", { { 0, 0 }, { 0, 1 }, { 0, -1 }, { 0, 0 } }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DepartedGuests departed(3, kWindow);
        std::vector<long long> forgotten;
        for (const auto& [at, op] : c.ops) {
            if (op < 0) {
                departed.back(-op);
                continue;
            }
            if (op == 0) {
                if (const std::optional<long long> gone = departed.forgetOldest())
                    forgotten.push_back(*gone);
                continue;
            }
            for (long long gone : departed.left(op, at))
                forgotten.push_back(gone);
        }
        EXPECT_EQ(forgotten, c.forgotten);
    }
    // Past the window, what is beyond the bound goes without anybody leaving.
    DepartedGuests departed(2, kWindow);
    for (long long guest = 1; guest <= 5; ++guest)
        EXPECT_TRUE(departed.left(guest, 0).empty());
    EXPECT_TRUE(departed.forgotten(kWindow - 1).empty());
    EXPECT_EQ(departed.forgotten(kWindow), (std::vector<long long> { 1, 2, 3 }));
    EXPECT_EQ(departed.size(), 2u);
}

// The room's rules together: a guest's connection pays for its notices and is refused when the room cannot;
// arrivals beyond their pace are refused as such and cost nothing; the owner is neither paced nor refused;
// the departed guests remembered are bounded, and a removed guest is not among them.
TEST(RoomRules, GuestsArePacedAndPayForTheirNoticesAndTheOwnerIsNot)
{
    using Arrival = RoomRules::Arrival;
    // A long name's "joined" notice: with its "left" one, past any share, from the upper half of the budget.
    constexpr qint64 kLongNotice = 12 * 1024;
    RoomRules::Settings settings;
    settings.departedKept = 2;
    settings.comeBackMs = 0;
    RoomRules rules(0, settings);
    // Each connection from an address of its own, within every pace: only the notices' budget refuses.
    const auto address
        = [](long long n) { return "10.0." + std::to_string(n / 250) + "." + std::to_string(n % 250); };
    int admitted = 0;
    while (rules.connect(address(admitted), 100 + admitted, false, kLongNotice, 0) == Arrival::Admitted)
        ++admitted;
    EXPECT_EQ(admitted, int(RoomBudget::kReserveBytes / (2 * kLongNotice)));
    EXPECT_EQ(rules.connect("10.9.9.9", 99, false, kLongNotice, 0), Arrival::Busy);
    EXPECT_EQ(rules.join("10.9.9.9", false, 0), Arrival::Admitted) << "a join tells the room nothing";
    EXPECT_EQ(rules.connect("10.9.9.9", 0, true, kLongNotice, 0), Arrival::Admitted) << "the owner";
    EXPECT_TRUE(rules.afford(0, true, RoomBudget::kBurstBytes, 0)) << "the owner";
    EXPECT_FALSE(rules.afford(1, false, 300, 0)) << "the room pays for the owner's first";
    while (rules.join("10.9.9.8", false, 0) == Arrival::Admitted) { }
    EXPECT_EQ(rules.join("10.9.9.8", false, 0), Arrival::Paced);
    EXPECT_EQ(rules.join("10.9.9.8", true, 0), Arrival::Admitted) << "the owner is not paced";

    EXPECT_TRUE(rules.departed(0, true, 0).empty()) << "the owner's record stays";
    EXPECT_TRUE(rules.departed(100, false, 0).empty());
    rules.removed(100);
    EXPECT_TRUE(rules.departed(101, false, 0).empty());
    EXPECT_TRUE(rules.departed(102, false, 0).empty());
    EXPECT_EQ(rules.departed(103, false, 0), std::vector<long long> { 101 });
    rules.connected(102);
    EXPECT_TRUE(rules.departed(104, false, 0).empty()) << "102 came back";
}
