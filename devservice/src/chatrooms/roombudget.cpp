#include <devservice/chatrooms/roombudget.h>

#include <algorithm>
#include <cmath>

namespace devservice {

RoomBudget::RoomBudget(qint64 nowMs)
    : m_allowance(double(kBurstBytes))
    , m_lastMs(nowMs)
    , m_fadedMs(nowMs)
{
}

void RoomBudget::refill(qint64 nowMs)
{
    const qint64 elapsed = std::max<qint64>(0, nowMs - m_lastMs);
    m_lastMs = std::max(m_lastMs, nowMs);
    // Full again after a long enough rest; no product of a long pause can overflow.
    m_allowance = elapsed >= 2 * kFadeMs
        ? double(kBurstBytes)
        : std::min(double(kBurstBytes), m_allowance + double(elapsed) * double(kBytesPerSecond) / 1000.0);
}

double RoomBudget::faded(const Use& use, qint64 nowMs)
{
    const qint64 elapsed = std::max<qint64>(0, nowMs - use.atMs);
    return use.bytes * std::exp(-double(elapsed) / double(kFadeMs));
}

void RoomBudget::fade(qint64 nowMs, bool always)
{
    if (!always && nowMs - m_fadedMs < 1000)
        return;
    m_fadedMs = nowMs;
    for (auto use = m_uses.begin(); use != m_uses.end();) {
        use->second.bytes = faded(use->second, nowMs);
        use->second.atMs = std::max(use->second.atMs, nowMs);
        if (use->second.bytes >= kForgetBytes) {
            ++use;
            continue;
        }
        m_present -= use->second.present ? 1 : 0;
        use = m_uses.erase(use);
    }
}

RoomBudget::Verdict RoomBudget::offer(long long sender, qint64 bytes, qint64 nowMs)
{
    refill(nowMs);
    fade(nowMs);
    const auto found = m_uses.find(sender);
    const bool counted = found != m_uses.end() && found->second.present;
    const double used = found != m_uses.end() ? faded(found->second, nowMs) : 0.0;
    const double share
        = std::min(double(kMaxShareBytes), double(kReserveBytes) / double(m_present + (counted ? 0 : 1)));
    const double floor = used + double(bytes) <= share ? 0.0 : double(kReserveBytes);
    if (m_allowance - double(bytes) < floor)
        return Verdict::Refuse;
    m_allowance -= double(bytes);
    m_present += counted ? 0 : 1;
    m_uses[sender] = { used + double(bytes), nowMs, true };
    return Verdict::Take;
}

void RoomBudget::leave(long long sender)
{
    const auto found = m_uses.find(sender);
    if (found == m_uses.end() || !found->second.present)
        return;
    found->second.present = false;
    --m_present;
}

void RoomBudget::charge(qint64 bytes, qint64 nowMs)
{
    refill(nowMs);
    m_allowance = std::max(-double(kBurstBytes), m_allowance - double(bytes));
}

qint64 RoomBudget::allowance(qint64 nowMs)
{
    refill(nowMs);
    return qint64(std::floor(m_allowance));
}

qint64 RoomBudget::fairShare(qint64 nowMs)
{
    return std::min(kMaxShareBytes, kReserveBytes / qint64(std::max<size_t>(1, senders(nowMs))));
}

size_t RoomBudget::senders(qint64 nowMs)
{
    fade(nowMs, true);
    return m_present;
}

size_t RoomBudget::remembered(qint64 nowMs)
{
    fade(nowMs, true);
    return m_uses.size();
}

} // namespace devservice
