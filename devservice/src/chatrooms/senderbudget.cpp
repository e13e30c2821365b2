#include <devservice/chatrooms/senderbudget.h>

#include <algorithm>

namespace devservice {

namespace {

    qint64 keepsOnFromEnvironment()
    {
        bool ok = false;
        const int ms = qEnvironmentVariableIntValue("TAVICAST_CHAT_SENDER_KEEPS_ON_MS", &ok);
        return ok && ms > 0 ? ms : SenderBudget::kKeepsOnMs;
    }

} // namespace

SenderBudget::SenderBudget(qint64 nowMs)
    : m_keepsOnMs(keepsOnFromEnvironment())
    , m_allowance(kBurstBytes * kScale)
    , m_lastMs(nowMs)
{
}

SenderBudget::Verdict SenderBudget::offer(qint64 bytes, qint64 nowMs)
{
    const qint64 elapsed = std::max<qint64>(0, nowMs - m_lastMs);
    m_lastMs = std::max(m_lastMs, nowMs);
    // Full again after a long enough rest; no product of a long pause can overflow.
    m_allowance = elapsed >= kBurstBytes * kScale / kBytesPerSecond
        ? kBurstBytes * kScale
        : std::min(kBurstBytes * kScale, m_allowance + elapsed * kBytesPerSecond);
    if (bytes * kScale <= m_allowance) {
        m_allowance -= bytes * kScale;
        return Verdict::Take;
    }
    if (m_refusingSinceMs < 0 || nowMs - m_lastRefusalMs >= kRefusalGapMs)
        m_refusingSinceMs = nowMs;
    m_lastRefusalMs = nowMs;
    return nowMs - m_refusingSinceMs >= m_keepsOnMs ? Verdict::Close : Verdict::Refuse;
}

} // namespace devservice
