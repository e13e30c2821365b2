#pragma once

#include <cstddef>
#include <deque>
#include <optional>

namespace devservice {

// Which departed guests a room still remembers. A guest whose connection closed keeps its record, so that it
// can come back on its token or remove itself; but guests that join and leave in a loop would fill the room
// with records. So a room remembers the last `kept` departed guests, and forgets the one that left first
// when one more leaves. A guest that comes back is no longer departed. (The operator's list of removed
// members is kept apart and is never forgotten here.)
//
// One room's, not thread-safe: the rooms hold it under their lock.
class DepartedGuests {
public:
    static constexpr size_t kKept = 512;

    explicit DepartedGuests(size_t kept = kKept)
        : m_kept(kept)
    {
    }

    // The guest `memberId` left; the one whose record is to go now, if any.
    std::optional<long long> left(long long memberId);
    // The guest is back, or its record went otherwise: it is no longer remembered as departed.
    void back(long long memberId);
    // The guest that left first, no longer remembered; none when nobody is.
    std::optional<long long> forgetOldest();

    size_t size() const { return m_departed.size(); }

private:
    size_t m_kept;
    std::deque<long long> m_departed; // oldest first
};

} // namespace devservice
