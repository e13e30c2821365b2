/*
 * Keeps one sender's byte allowance as bytes times kScale, refilled by each elapsed millisecond
 * times kBytesPerSecond up to kBurstBytes * kScale. Refusals form runs: a run starts on the first
 * refusal or after a gap of kRefusalGapMs, and once it has lasted m_keepsOnMs a refusal becomes
 * Close. That time comes from TAVICAST_CHAT_SENDER_KEEPS_ON_MS when positive, else kKeepsOnMs.
 */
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

void SenderBudget::refill(qint64 nowMs)
{
    const qint64 elapsed = std::max<qint64>(0, nowMs - m_lastMs);
    m_lastMs = std::max(m_lastMs, nowMs);
    // Full again after a long enough rest; no product of a long pause can overflow.
    m_allowance = elapsed >= kBurstBytes * kScale / kBytesPerSecond
        ? kBurstBytes * kScale
        : std::min(kBurstBytes * kScale, m_allowance + elapsed * kBytesPerSecond);
}

SenderBudget::Verdict SenderBudget::offer(qint64 bytes, qint64 nowMs)
{
    refill(nowMs);
    // offer does not spend the allowance; only charge does, so a Take must be followed by charge.
    if (bytes * kScale <= m_allowance)
        return Verdict::Take;
    return refusal(nowMs);
}

// A refusal by the room's budget counts in the same run as this sender's own.
SenderBudget::Verdict SenderBudget::refusedByRoom(qint64 nowMs) { return refusal(nowMs); }

SenderBudget::Verdict SenderBudget::refusal(qint64 nowMs)
{
    // With a gap of 1000 ms, refusals 300 ms apart keep one run going; if m_keepsOnMs is 5000, the
    // one at 5000 ms returns Close.
    if (m_refusingSinceMs < 0 || nowMs - m_lastRefusalMs >= kRefusalGapMs)
        m_refusingSinceMs = nowMs;
    m_lastRefusalMs = nowMs;
    return nowMs - m_refusingSinceMs >= m_keepsOnMs ? Verdict::Close : Verdict::Refuse;
}

void SenderBudget::charge(qint64 bytes, qint64 nowMs)
{
    refill(nowMs);
    // An overspend leaves the allowance at 0, never below.
    m_allowance = std::max<qint64>(0, m_allowance - bytes * kScale);
}

} // namespace devservice
