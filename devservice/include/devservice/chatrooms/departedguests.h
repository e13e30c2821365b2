#pragma once

#include <QtGlobal>

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

namespace devservice {

// Which departed guests a room still remembers. A guest whose connection closed keeps its record, so that it
// can come back on its token or remove itself; a guest that joined and has not connected yet is remembered
// the same way from its join. But guests that join and leave in a loop would fill the room with records. So a
// room never forgets a guest while it may still come (back), for `comeBackMs` after it left or joined, and
// past that remembers the last `kept` of them, forgetting the one that left first when there are more. A
// guest that comes back is no longer departed. (The operator's list of removed members is kept apart and is
// never forgotten here.)
//
// What it holds at most: `kept`, and the guests that left or joined within `comeBackMs`, which the room's
// arrivals bound (roomarrivals.h).
//
// One room's, not thread-safe: the rooms hold it under their lock. Times are in milliseconds of any clock
// that does not go back (tests pass their own).
class DepartedGuests {
public:
    static constexpr size_t kKept = 512;
    // Four times what a peer's silence may last before it is taken for gone.
    static constexpr qint64 kComeBackMs = 120000;

    explicit DepartedGuests(size_t kept = kKept, qint64 comeBackMs = kComeBackMs)
        : m_kept(kept)
        , m_comeBackMs(comeBackMs)
    {
    }

    // The guest `memberId` left, or joined, now; the guests whose records are to go now (never this one).
    std::vector<long long> left(long long memberId, qint64 nowMs);
    // The guests whose records are to go now, first to leave first.
    std::vector<long long> forgotten(qint64 nowMs);
    // The guest is back, or its record went otherwise: it is no longer remembered as departed.
    void back(long long memberId);
    // The guest that left first, no longer remembered, within its come-back time or not: the service's own
    // bound on what all its rooms remember (chatrooms.h) comes before a room's promise. None when nobody is.
    std::optional<long long> forgetOldest();

    size_t size() const { return m_departed.size(); }

private:
    struct Departed {
        long long memberId;
        qint64 atMs;
    };
    size_t m_kept;
    qint64 m_comeBackMs;
    std::deque<Departed> m_departed; // first to leave first
};

} // namespace devservice
