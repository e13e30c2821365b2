// The rules one member's connection is held to, on a clock of the test's own: what it may make its room send,
// what waits for it, and when it counts as no longer reading.
#include <devservice/chatrooms/memberoutbox.h>
#include <devservice/chatrooms/senderbudget.h>

#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using devservice::MemberOutbox;
using devservice::SenderBudget;

namespace {

// A text of the largest size as the room sends it out when each of its bytes is escaped.
constexpr qint64 kLongText = 8192 * 6 + 200;

// A sender's frames: `count` of `bytes` every `everyMs` from `fromMs`, all at once when `everyMs` is 0; with
// `roomRefuses`, the room refuses each one the budget would take.
struct Stream {
    qint64 fromMs;
    int count;
    qint64 everyMs;
    qint64 bytes;
    bool roomRefuses = false;
};

struct Outcome {
    int taken = 0;
    int refused = 0;
    qint64 firstRefusalMs = -1;
    qint64 closedMs = -1; // the first frame answered with Close
};

Outcome offer(const std::vector<Stream>& streams)
{
    SenderBudget budget(0);
    Outcome out;
    for (const Stream& stream : streams) {
        for (int i = 0; i < stream.count; ++i) {
            const qint64 now = stream.fromMs + i * stream.everyMs;
            SenderBudget::Verdict verdict = budget.offer(stream.bytes, now);
            if (verdict == SenderBudget::Verdict::Take && stream.roomRefuses)
                verdict = budget.refusedByRoom(now);
            switch (verdict) {
            case SenderBudget::Verdict::Take:
                budget.charge(stream.bytes, now);
                ++out.taken;
                break;
            case SenderBudget::Verdict::Close:
                if (out.closedMs < 0)
                    out.closedMs = now;
                [[fallthrough]];
            case SenderBudget::Verdict::Refuse:
                ++out.refused;
                if (out.firstRefusalMs < 0)
                    out.firstRefusalMs = now;
                break;
            }
        }
    }
    return out;
}

} // namespace

TEST(SenderBudget, TakesBurstsAndTheRateRefusesBeyondAndLetsGoOnlyASenderThatKeepsOn)
{
    const qint64 burstTexts = SenderBudget::kBurstBytes / kLongText;
    const struct {
        const char* name;
        std::vector<Stream> streams;
        int taken; // -1: not checked
        bool closed;
    } cases[] = {
        { "a pasted burst of long texts: the allowance's worth goes, the rest is refused, nobody is let go",
            { { 0, 300, 0, kLongText } }, int(burstTexts), false },
        { "the allowance comes back at the rate", { { 0, 300, 0, kLongText }, { 1000, 10, 0, kLongText } },
            int(burstTexts + SenderBudget::kBytesPerSecond / kLongText), false },
        { "a class's chatter: fifty short texts a second for two minutes", { { 0, 6000, 20, 400 } }, 6000,
            false },
        { "a long text every half second for two minutes, just within the rate",
            { { 0, 240, 500, SenderBudget::kBytesPerSecond / 2 } }, 240, false },
        { "a burst of 2,000 texts every twelve seconds: each is refused in part, none keeps on",
            { { 0, 2000, 0, 8400 }, { 12000, 2000, 0, 8400 }, { 24000, 2000, 0, 8400 } }, -1, false },
        { "twice the rate for a minute: refused, then let go", { { 0, 300, 200, kLongText } }, -1, true },
        { "many times the rate: let go once refused for long enough", { { 0, 20000, 1, 2000 } }, -1, true },
        { "what the room refused costs nothing: the allowance's worth goes next",
            { { 0, 300, 0, kLongText, true }, { 1, 300, 0, kLongText } }, int(burstTexts), false },
        { "sending on what the room refuses: let go as well", { { 0, 300, 200, kLongText / 4, true } }, 0,
            true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = offer(c.streams);
        if (c.taken >= 0) {
            EXPECT_EQ(out.taken, c.taken);
        }
        EXPECT_EQ(out.closedMs >= 0, c.closed) << "closed at " << out.closedMs;
        if (c.closed) {
            // Only after refusals went on for the whole time, and at once then.
            EXPECT_GE(out.closedMs - out.firstRefusalMs, SenderBudget::kKeepsOnMs);
            EXPECT_LT(out.closedMs - out.firstRefusalMs, SenderBudget::kKeepsOnMs + 1000);
        }
    }
}

// Tests on a busy machine give a sender longer before it counts as keeping on; anything but a positive number
// of milliseconds leaves the rule as it is.
TEST(SenderBudget, TheTimeASenderMayKeepOnComesFromTheTestSeam)
{
    const struct {
        std::optional<std::string> value;
        qint64 keepsOnMs;
    } cases[] = {
        { std::nullopt, SenderBudget::kKeepsOnMs },
        { std::string("30000"), 30000 },
        { std::string("0"), SenderBudget::kKeepsOnMs },
        { std::string("-5"), SenderBudget::kKeepsOnMs },
        { std::string("ten"), SenderBudget::kKeepsOnMs },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("unset"));
        ScopedEnv keepsOn { "TAVICAST_CHAT_SENDER_KEEPS_ON_MS", c.value };
        const Outcome out = offer({ { 0, 60000, 1, 2000 } });
        ASSERT_GE(out.closedMs, 0);
        EXPECT_GE(out.closedMs - out.firstRefusalMs, c.keepsOnMs);
        EXPECT_LT(out.closedMs - out.firstRefusalMs, c.keepsOnMs + 1000);
    }
}

namespace {

// A member's connection as the outbox sees it: what it holds unwritten, which its peer takes when the test
// says so. Frames are given to it as the service gives them.
struct Connection {
    MemberOutbox outbox;
    qint64 unsent = 0;
    std::vector<QString> given;

    bool send(const QString& frame, qint64 bytes)
    {
        if (!outbox.push(frame, bytes))
            return false;
        pump();
        return true;
    }
    void pump()
    {
        while (const std::optional<QString> frame = outbox.next(unsent)) {
            given.push_back(*frame);
            unsent += frame->size();
            outbox.gave(frame->size());
        }
    }
    void take(qint64 bytes)
    {
        unsent -= std::min(bytes, unsent);
        pump();
    }
    qint64 waiting() const { return unsent + outbox.queuedBytes(); }
};

} // namespace

TEST(MemberOutbox, GivesItsConnectionFramesInOrderOnlyUpToTheWindowAndHoldsNoMoreThanItsBound)
{
    Connection member;
    const qint64 size = MemberOutbox::kWindowBytes / 4;
    std::vector<QString> frames;
    for (int i = 0; i < 40; ++i) {
        frames.push_back(QString::number(i).leftJustified(int(size), 'x'));
        ASSERT_TRUE(member.send(frames.back(), size));
        ASSERT_LE(member.unsent, MemberOutbox::kWindowBytes + size);
    }
    EXPECT_EQ(member.given.size(), 4u);
    EXPECT_EQ(member.outbox.queuedBytes(), 36 * size);
    while (!member.outbox.empty())
        member.take(size / 3);
    EXPECT_EQ(member.given, frames);

    // One frame shared by everything queued: the bound counts what the member would be sent.
    const QString big(int(MemberOutbox::kWindowBytes), 'y');
    Connection stalled;
    qint64 queued = 0;
    while (stalled.send(big, big.size()))
        queued = stalled.outbox.queuedBytes();
    EXPECT_LE(queued, MemberOutbox::kMaxBytes);
    EXPECT_GT(queued + 2 * big.size(), MemberOutbox::kMaxBytes);
    EXPECT_EQ(stalled.outbox.queuedBytes(), queued) << "the refused frame is not queued";
    EXPECT_FALSE(stalled.send(QStringLiteral("small"), 5)) << "nor any after it: it would arrive after a gap";
    stalled.outbox.clear();
    EXPECT_TRUE(stalled.outbox.empty());
    EXPECT_EQ(stalled.outbox.queuedBytes(), 0);
}

TEST(MemberOutbox, JudgesAMemberByWhetherItTakesAnythingOverTime)
{
    const qint64 step = 500;
    const qint64 frame = 48 * 1024;
    const struct {
        const char* name;
        qint64 backlog; // sent to it at the start
        qint64 takesEveryMs; // it takes 1 KiB this often; 0: never
        qint64 sendsEveryMs; // a frame of `frame` comes this often; 0: none
        qint64 stalledFromMs; // judged stalled first at this time; -1: never within a minute
        qint64 stalledBytes = MemberOutbox::kStalledBytes; // a member on its way out is judged with 0
    } cases[] = {
        { "takes nothing with more than the bound waiting: stalled after the time, not before",
            MemberOutbox::kStalledBytes + frame, 0, 0, MemberOutbox::kStalledMs },
        { "a reader far behind that takes a little now and then", 4 * 1024 * 1024, 5000, 0, -1 },
        { "a reader far behind while others keep talking", 4 * 1024 * 1024, 2000, 1000, -1 },
        { "new frames are no progress", MemberOutbox::kStalledBytes + frame, 0, 1000,
            MemberOutbox::kStalledMs },
        { "no more than the bound waiting, never read", MemberOutbox::kStalledBytes, 0, 0, -1 },
        // (from the last judgement that found it within the bound)
        { "the time counts from when what waits passes the bound", MemberOutbox::kStalledBytes - frame / 2, 0,
            20000, 20000 - step + MemberOutbox::kStalledMs },
        { "on its way out, a little waiting, never read", 4 * 1024, 0, 0, MemberOutbox::kStalledMs, 0 },
        { "on its way out, taking a little now and then", 4 * 1024 * 1024, 5000, 0, -1, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connection member;
        const QString big(int(frame), 'x');
        for (qint64 sent = 0; sent < c.backlog; sent += frame)
            member.send(big.left(int(std::min(frame, c.backlog - sent))), std::min(frame, c.backlog - sent));
        qint64 stalledAt = -1;
        for (qint64 now = 0; now <= 60000 && stalledAt < 0; now += step) {
            if (c.takesEveryMs && now > 0 && now % c.takesEveryMs == 0)
                member.take(1024);
            if (c.sendsEveryMs && now > 0 && now % c.sendsEveryMs == 0)
                member.send(big, frame);
            if (member.outbox.judge(member.unsent, now, c.stalledBytes) == MemberOutbox::Verdict::Stalled)
                stalledAt = now;
        }
        EXPECT_EQ(stalledAt, c.stalledFromMs) << "waiting " << member.waiting();
    }
}

// Tests whose many readers a busy machine runs slowly give a reader longer; anything but a positive number of
// milliseconds leaves the rule as it is.
TEST(MemberOutbox, TheTimeAReaderMayTakeNothingComesFromTheTestSeam)
{
    const struct {
        std::optional<std::string> value;
        qint64 stalledMs;
    } cases[] = {
        { std::nullopt, MemberOutbox::kStalledMs },
        { std::string("30000"), 30000 },
        { std::string("0"), MemberOutbox::kStalledMs },
        { std::string("-5"), MemberOutbox::kStalledMs },
        { std::string("ten"), MemberOutbox::kStalledMs },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("unset"));
        ScopedEnv stalled { "TAVICAST_CHAT_READER_STALLED_MS", c.value };
        Connection member;
        const QString big(48 * 1024, 'x');
        while (member.waiting() <= MemberOutbox::kStalledBytes)
            member.send(big, big.size());
        qint64 stalledAt = -1;
        for (qint64 now = 0; now <= 60000 && stalledAt < 0; now += 500) {
            if (member.outbox.judge(member.unsent, now) == MemberOutbox::Verdict::Stalled)
                stalledAt = now;
        }
        EXPECT_EQ(stalledAt, c.stalledMs);
    }
}
