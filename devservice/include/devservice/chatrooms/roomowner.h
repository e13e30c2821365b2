#pragma once

#include <QtGlobal>

#include <optional>

namespace devservice {

// Whether a chat room's owner still runs it. A room lives by its owner, who runs the class: once the owner
// is gone, the room ends as if the owner had disposed of it (its disposal may never arrive: the owner's
// network may be down while it ends its class). The owner proves itself by its connection: its frames, its
// answers to the pings the rooms send every kPingEveryMs, and its taking what is sent to it (an owner that
// reads a long backlog slowly answers a ping only once it reached it). A pause is not a death: the
// owner is gone only once nothing came from it for kGoneMs, counted from its last word or from its
// connection's close, so that a connection that closed leaves it that long to come back. The bound is a
// consent's life (30 s) and the time TCP takes to find its peer again after a pause that long: its
// retransmissions back off, and the first after a 20 s cut may come 13 s after the cut ended.
//
// An owner that never connected is gone kUnclaimedMs after its room was made: creating a room costs nothing,
// and a room nobody runs holds its place and its records for no class. A host connects within seconds of
// making its room; the bound outlasts that many times over.
//
// One room's, not thread-safe: the rooms hold it under their lock. Times are in milliseconds of any clock
// that does not go back (tests pass their own).
class RoomOwner {
public:
    static constexpr qint64 kGoneMs = 45000;
    static constexpr qint64 kPingEveryMs = 5000;
    // Test seam: TAVICAST_CHAT_ROOM_UNCLAIMED_MS (a positive number of milliseconds) replaces it, read when a
    // room is made, for tests that see rooms expire.
    static constexpr qint64 kUnclaimedMs = 5 * 60 * 1000;

    // The room was made at `createdMs`.
    explicit RoomOwner(qint64 createdMs);

    // The owner's connection opened, delivered anything, or closed.
    void heard(qint64 nowMs) { m_heardMs = nowMs; }
    bool gone(qint64 nowMs) const
    {
        return m_heardMs ? nowMs - *m_heardMs >= kGoneMs : nowMs - m_createdMs >= m_unclaimedMs;
    }

private:
    qint64 m_createdMs;
    qint64 m_unclaimedMs;
    std::optional<qint64> m_heardMs;
};

} // namespace devservice
