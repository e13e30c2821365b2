#pragma once

#include <QtGlobal>

#include <optional>

namespace devservice {

// Whether a chat room's owner still runs it. A room lives by its owner, who runs the class: once the owner
// is gone, the room ends as if the owner had disposed of it (its disposal may never arrive: the owner's
// network may be down while it ends its class). The owner proves itself by what its connection delivers:
// its frames, and its answers to the pings the rooms send every kPingEveryMs. A pause is not a death: the
// owner is gone only once nothing came from it for kGoneMs (a consent's life), counted from its last word
// or from its connection's close, so that a connection that closed leaves it that long to come back.
//
// One room's, not thread-safe: the rooms hold it under their lock. Times are in milliseconds of any clock
// that does not go back (tests pass their own).
class RoomOwner {
public:
    static constexpr qint64 kGoneMs = 30000;
    static constexpr qint64 kPingEveryMs = 5000;

    explicit RoomOwner(qint64 goneMs = kGoneMs)
        : m_goneMs(goneMs)
    {
    }

    // The owner's connection opened, delivered anything, or closed.
    void heard(qint64 nowMs) { m_heardMs = nowMs; }
    // Whether the owner, once heard, has been silent past the bound.
    bool gone(qint64 nowMs) const { return m_heardMs && nowMs - *m_heardMs >= m_goneMs; }

private:
    qint64 m_goneMs;
    std::optional<qint64> m_heardMs;
};

} // namespace devservice
