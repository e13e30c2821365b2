#pragma once

#include <QString>

#include <deque>
#include <optional>
#include <utility>

namespace devservice {

// What waits for one member's connection, and whether that member still reads.
//
// Frames wait here, shared with every other member's outbox that holds them, and go to the connection only
// while it holds less than kWindowBytes unwritten: a burst costs its frames once, not once per member, and
// what a connection's own buffer holds stays small.
//
// A member is judged by progress over time, never by what one moment shows: it is stalled when what waits
// for it (here and in its connection) has stayed above kStalledBytes while its connection wrote nothing of
// it for kStalledMs. A member that takes anything is reading, however much waits for it and whoever speaks
// next. kStalledMs outwaits a reader that is descheduled or busy for a while (a client drawing a burst of
// long texts); above kStalledBytes the system's own buffers (about 4 KiB to a few MiB on loopback) are full,
// so what waits is the member's, not the network's.
//
// A member's queue is bounded: a frame that would take it past kMaxBytes is not queued, and the member is
// to be let go as one that cannot keep up with its room. With the senders' budgets that takes many senders
// at their limit for many seconds against a slow reader.
//
// One connection's, not thread-safe. Times are in milliseconds of any clock that does not go back (tests
// pass their own). "Unsent" is what the connection holds unwritten now, as its owner reads it.
class MemberOutbox {
public:
    static constexpr qint64 kWindowBytes = 64 * 1024;
    static constexpr qint64 kStalledBytes = 256 * 1024;
    // Test seam: TAVICAST_CHAT_READER_STALLED_MS (a positive number of milliseconds) replaces it, read when
    // an outbox is made, for tests whose many readers a busy machine runs slowly.
    static constexpr qint64 kStalledMs = 10000;
    static constexpr qint64 kMaxBytes = 32 * 1024 * 1024;

    enum class Verdict { Reading, Stalled };

    MemberOutbox();

    // Queues a frame of `bytes` (as the connection will write it); false, queueing nothing, when that would
    // take what waits here past kMaxBytes, and from then on: a member that missed a frame gets no later one.
    bool push(QString frame, qint64 bytes);
    // The next frame for the connection, taken off the queue, when it holds less than the window; none
    // otherwise.
    std::optional<QString> next(qint64 unsent);
    // The connection took `bytes` more to write (what giving it a frame added to its unsent count).
    void gave(qint64 bytes) { m_given += bytes; }
    // Whether the member still reads, with its connection holding `unsent` now. A member on its way out
    // (removed, its room disposed of) is to finish: it is judged with `stalledBytes` 0, stalled once it took
    // nothing for kStalledMs with anything waiting.
    Verdict judge(qint64 unsent, qint64 nowMs, qint64 stalledBytes = kStalledBytes);
    // Forgets what waits here (the member is let go).
    void clear();

    bool empty() const { return m_frames.empty(); }
    bool overflowed() const { return m_overflowed; }
    qint64 queuedBytes() const { return m_queued; }
    // What the connection had taken of all it was given, at the last judgement.
    qint64 taken() const { return m_taken; }

private:
    qint64 m_stalledMs;
    std::deque<std::pair<QString, qint64>> m_frames;
    qint64 m_queued = 0; // bytes of m_frames
    qint64 m_given = 0; // everything the connection was given
    qint64 m_taken = 0; // of that, what it had written at the last judgement
    qint64 m_progressMs = -1; // when it last took something or held no more than kStalledBytes
    bool m_overflowed = false;
};

} // namespace devservice
