#include <devservice/chatrooms/joinpacer.h>

#include <algorithm>

namespace devservice {

JoinPacer::JoinPacer(qint64 nowMs)
    : m_allowance(kBurst * kScale)
    , m_lastMs(nowMs)
{
}

bool JoinPacer::admit(qint64 nowMs)
{
    const qint64 elapsed = std::max<qint64>(0, nowMs - m_lastMs);
    m_lastMs = std::max(m_lastMs, nowMs);
    // Full again after a long enough rest; no product of a long pause can overflow.
    m_allowance = elapsed >= kBurst * kScale / kPerSecond
        ? kBurst * kScale
        : std::min<qint64>(kBurst * kScale, m_allowance + elapsed * kPerSecond);
    if (m_allowance < kScale)
        return false;
    m_allowance -= kScale;
    return true;
}

} // namespace devservice
