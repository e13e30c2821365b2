#include <devservice/chatrooms/joinpacer.h>

#include <algorithm>

namespace devservice {

JoinPacer::JoinPacer(int burst, qint64 everyMs, qint64 nowMs)
    : m_everyMs(std::max<qint64>(1, everyMs))
    , m_capacity(std::max(1, burst) * m_everyMs)
    , m_allowance(m_capacity)
    , m_lastMs(nowMs)
{
}

qint64 JoinPacer::allowanceAt(qint64 nowMs) const
{
    // A clock that went back adds nothing; a long rest fills it and no more.
    const qint64 rested = std::max<qint64>(0, nowMs - m_lastMs);
    return rested >= m_capacity ? m_capacity : std::min(m_capacity, m_allowance + rested);
}

bool JoinPacer::allows(qint64 nowMs) const { return allowanceAt(nowMs) >= m_everyMs; }

void JoinPacer::take(qint64 nowMs)
{
    m_allowance = std::max<qint64>(0, allowanceAt(nowMs) - m_everyMs);
    m_lastMs = std::max(m_lastMs, nowMs);
}

bool JoinPacer::admit(qint64 nowMs)
{
    if (!allows(nowMs))
        return false;
    take(nowMs);
    return true;
}

bool JoinPacer::full(qint64 nowMs) const { return allowanceAt(nowMs) >= m_capacity; }

} // namespace devservice
