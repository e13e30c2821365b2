/*
 * Queues text frames for one member up to kMaxBytes and hands them out one at a time, only while
 * the caller's count of unsent bytes stays under kWindowBytes. judge tells a reading member from a
 * stalled one by whether its taken byte count still grows. The stall time comes from
 * TAVICAST_CHAT_READER_STALLED_MS when that is a positive integer, and from kStalledMs otherwise.
 */
#include <devservice/chatrooms/memberoutbox.h>

#include <algorithm>

namespace devservice {

namespace {

    qint64 stalledFromEnvironment()
    {
        bool ok = false;
        const int ms = qEnvironmentVariableIntValue("TAVICAST_CHAT_READER_STALLED_MS", &ok);
        return ok && ms > 0 ? ms : MemberOutbox::kStalledMs;
    }

} // namespace

MemberOutbox::MemberOutbox()
    : m_stalledMs(stalledFromEnvironment())
{
}

bool MemberOutbox::push(QString frame, qint64 bytes)
{
    // A push that would pass kMaxBytes sets m_overflowed, and while it stays set every later push
    // fails here too, however small.
    if (m_overflowed || m_queued + bytes > kMaxBytes) {
        m_overflowed = true;
        return false;
    }
    m_queued += bytes;
    m_frames.emplace_back(std::move(frame), bytes);
    return true;
}

std::optional<QString> MemberOutbox::next(qint64 unsent)
{
    // With 0 unsent bytes a frame is handed out; at kWindowBytes or more unsent, none is, and the
    // queue keeps its byte count.
    if (m_frames.empty() || unsent >= kWindowBytes)
        return std::nullopt;
    QString frame = std::move(m_frames.front().first);
    m_queued -= m_frames.front().second;
    m_frames.pop_front();
    return frame;
}

MemberOutbox::Verdict MemberOutbox::judge(qint64 unsent, qint64 nowMs, qint64 stalledBytes)
{
    const qint64 taken = m_given - unsent;
    // Progress is noted on the first judgement, when the bytes taken (m_given less unsent) pass
    // the most seen so far, or when queued plus unsent is within stalledBytes; only a stretch of
    // at least m_stalledMs with none of these gives Stalled.
    if (m_progressMs < 0 || taken > m_taken || m_queued + unsent <= stalledBytes) {
        m_taken = std::max(m_taken, taken);
        m_progressMs = nowMs;
        return Verdict::Reading;
    }
    return nowMs - m_progressMs >= m_stalledMs ? Verdict::Stalled : Verdict::Reading;
}

void MemberOutbox::clear()
{
    m_frames = {};
    m_queued = 0;
}

} // namespace devservice
