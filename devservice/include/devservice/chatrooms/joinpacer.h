#pragma once

#include <QtGlobal>

namespace devservice {

// How fast members may come into one room: each join (a new member) and each connection (a member coming in,
// or back) is an arrival, and arrivals beyond kBurst at once, then kPerSecond, are refused until the pace
// allows them. A class of a few hundred joins and connects at once; a guest that joins and leaves in a loop,
// each time a new member with a new share of the room, is held to a few a second. The room's owner is not
// paced (the callers do not ask for it).
//
// One room's, not thread-safe: the rooms hold it under their lock. Times are in milliseconds of any clock
// that does not go back (tests pass their own).
class JoinPacer {
public:
    static constexpr int kBurst = 512;
    static constexpr int kPerSecond = 4;

    // The pace starts with its whole burst.
    explicit JoinPacer(qint64 nowMs);

    // Whether one more arrival may come now; counted when it may.
    bool admit(qint64 nowMs);

private:
    static constexpr qint64 kScale = 1000; // arrivals in thousandths: a millisecond's refill at one a second

    qint64 m_allowance; // in thousandths of an arrival
    qint64 m_lastMs;
};

} // namespace devservice
