#pragma once

#include <QtGlobal>

#include <map>

namespace devservice {

// What a whole room may send out, whoever makes it send: the texts and commands it relays and the "joined"
// and "left" notices of its members' connections, counted once each as one member receives them. A member's
// frame beyond it is refused to that member.
//
// The figures: kBytesPerSecond with a burst of kBurstBytes. A member reading at 256 KB/s (a poor school line)
// takes twice the rate, so whatever the room sends it in a burst is read within 8 s while more comes at the
// full rate; it is never stalled, and what waits for it stays near 2 MiB (the burst and the owner's, below),
// far under its outbox's bound.
//
// Shared fairly: a sender's use is what it had taken, fading with a time constant of kBurstBytes /
// kBytesPerSecond (8 s). Its fair share is kReserveBytes divided among the connected members that sent
// lately, at most kMaxShareBytes. A frame that keeps its sender within its share may take any of what is
// left; one that takes it past its share only what is above kReserveBytes. So the senders over their shares
// are refused first, and the lower half is kept for those within theirs: together they hold at most
// kReserveBytes at any time (their shares add up to it) and regain half the rate over time. A member typing
// short texts at a normal pace (300 bytes every 2 s fades to a use of about 1.6 KB) stays within its share
// while fewer than 300 members send, and keeps getting them through while any number of others flood the
// room. Uses are per member identity and outlive connections: coming back brings no new allowance. A fresh
// join is a new identity with no use, and may take its share at once; JoinPacer bounds how many come a
// second, and kMaxShareBytes what each takes from the lower half (far less than a long text or a long name's
// notices).
//
// The owner (who runs the class) is never refused here: its frames are counted, running the room's allowance
// into debt down to minus kBurstBytes, so that the members wait while the owner speaks. The owner's own
// SenderBudget bounds what it sends.
//
// One room's, not thread-safe: the rooms hold it under their lock. Times are in milliseconds of any clock
// that does not go back (tests pass their own).
class RoomBudget {
public:
    static constexpr qint64 kBytesPerSecond = 128 * 1024;
    static constexpr qint64 kBurstBytes = 1024 * 1024;
    static constexpr qint64 kReserveBytes = kBurstBytes / 2;
    static constexpr qint64 kFadeMs = kBurstBytes * 1000 / kBytesPerSecond;
    static constexpr qint64 kMaxShareBytes = 8 * 1024;
    // A sender whose use faded below this is forgotten.
    static constexpr double kForgetBytes = 64;

    enum class Verdict { Take, Refuse };

    // The allowance starts full.
    explicit RoomBudget(qint64 nowMs);

    // Whether a frame of `bytes` as the room sends it out, made by `sender` (a member's id), may go now.
    Verdict offer(long long sender, qint64 bytes, qint64 nowMs);
    // The owner's frame of `bytes`: it goes, and is counted.
    void charge(qint64 bytes, qint64 nowMs);
    // The sender's connection closed: it no longer divides the shares, and its use is still counted should it
    // come back.
    void leave(long long sender);

    // What the room may send now, in bytes (negative after the owner's burst).
    qint64 allowance(qint64 nowMs);
    // The share of a sender now; how many connected senders divide it; how many uses are remembered.
    qint64 fairShare(qint64 nowMs);
    size_t senders(qint64 nowMs);
    size_t remembered(qint64 nowMs);

private:
    struct Use {
        double bytes = 0;
        qint64 atMs = 0;
        bool present = true;
    };
    void refill(qint64 nowMs);
    // Fades every use to now, forgetting those that faded away, at most once a second.
    void fade(qint64 nowMs, bool always = false);
    static double faded(const Use& use, qint64 nowMs);

    double m_allowance; // in bytes
    qint64 m_lastMs;
    qint64 m_fadedMs;
    std::map<long long, Use> m_uses;
    size_t m_present = 0; // of m_uses
};

} // namespace devservice
