#pragma once

#include <QtGlobal>

namespace devservice {

// What one member may make its room send: a budget of bytes a second, counted in the frames the room sends
// out for it (a text as the room writes it, escaped, with its sender's data), with a burst allowance. A
// frame beyond the budget is refused to its sender; a sender that keeps on sending beyond it is to be let
// go. The budget bounds where a flood comes in, so that no member that reads has to be closed for it. Only
// what the room sends is charged: a frame the room refuses for its own reasons costs its sender nothing, but
// a sender that keeps on sending what the room refuses keeps on all the same, and is let go as well.
//
// The figures: a text of the largest size (8,192 bytes) can go out six times as large once escaped, about
// 49 KB with its sender's data. The burst allowance takes twenty of those at once, or a hundred plain ones,
// or thousands of the short texts of a class; the rate is a long text every half second for as long as a
// sender likes, far above what anybody types or pastes, and low enough that a member reading at 2 MB/s keeps
// up with fifteen senders at their limit.
//
// One member's, not thread-safe: the rooms hold it under their lock. Times are in milliseconds of any clock
// that does not go back (tests pass their own).
class SenderBudget {
public:
    static constexpr qint64 kBytesPerSecond = 128 * 1024;
    static constexpr qint64 kBurstBytes = 1024 * 1024;
    // Refusals less than this apart are one run of them: a sender whose frames keep being refused.
    static constexpr qint64 kRefusalGapMs = 2000;
    // A run of refusals this long is a sender that keeps on; a burst pasted at once ends long before.
    // Test seam: TAVICAST_CHAT_SENDER_KEEPS_ON_MS (a positive number of milliseconds) replaces it, read when
    // a budget is made, for tests whose bursts a busy machine reads slowly.
    static constexpr qint64 kKeepsOnMs = 10000;

    enum class Verdict {
        Take, // the frame may go to the room; charge() counts it once the room takes it
        Refuse, // the frame is refused to its sender
        Close, // refused, and the sender keeps on: it is to be let go
    };

    // The budget starts full.
    explicit SenderBudget(qint64 nowMs);

    // Whether a frame of `bytes`, as the room would send it out, may go now. Counts nothing but refusals.
    Verdict offer(qint64 bytes, qint64 nowMs);
    // The frame offered at `nowMs` went out: it is counted.
    void charge(qint64 bytes, qint64 nowMs);
    // The room refused a frame this budget would take: nothing is counted but the refusal (Refuse or Close).
    Verdict refusedByRoom(qint64 nowMs);

private:
    void refill(qint64 nowMs);
    // One more refusal in the sender's run of them.
    Verdict refusal(qint64 nowMs);

    static constexpr qint64 kScale = 1000; // the allowance in thousandths of a byte: a millisecond's refill

    qint64 m_keepsOnMs;
    qint64 m_allowance; // in thousandths of a byte
    qint64 m_lastMs;
    qint64 m_refusingSinceMs = -1; // the run of refusals under way, -1 when none
    qint64 m_lastRefusalMs = 0;
};

} // namespace devservice
