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
// kBytesPerSecond (8 s). A frame that leaves at least kReserveBytes of the allowance goes, whoever sends it;
// a frame that would take the allowance below that comes out of the reserve, and goes only when it keeps its
// sender within its share. The shares divide what is left of the reserve now among the connected members
// that sent lately, as water fills a vessel: each sender's share is one level, up to which the reserve left
// can fill every use below it (at most kMaxShareBytes). So the room that the shares leave above the senders'
// uses adds up to the reserve left at every moment, whoever took the rest of it and when: a frame within its
// share always finds the allowance to go, and what one takes lowers the level for all. A sender whose use is
// above the level (a flooder, or one that sent a long text a moment ago) takes no room in it; the others
// share the reserve as it refills, at the whole rate while the flooders keep the upper half spent.
//
// A member typing short texts at a normal pace (300 bytes every 2 s fades to a use of about 1.6 KB) stays
// within its share while the others within theirs are fewer than about 1,700, and keeps getting them
// through while any number of others flood the room. Uses are per member identity and outlive connections:
// coming back brings no new allowance. A fresh join is a new identity with no use, and may take its share
// at once; JoinPacer bounds how many come a second, and kMaxShareBytes what each takes from the reserve (far
// less than a long text or a long name's notices).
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
    // The level up to which `sender` may fill its use now (its use counted among the others'); how many
    // connected senders divide the reserve; how many uses are remembered.
    qint64 fairShare(long long sender, qint64 nowMs);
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
    // The share's level now, with `sender` among the connected senders.
    double level(long long sender, qint64 nowMs) const;

    double m_allowance; // in bytes
    qint64 m_lastMs;
    qint64 m_fadedMs;
    std::map<long long, Use> m_uses;
    size_t m_present = 0; // of m_uses
};

} // namespace devservice
