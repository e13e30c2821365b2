#include <devservice/chatrooms/roombudget.h>

#include <algorithm>
#include <cmath>
#include <vector>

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

double RoomBudget::level(long long sender, qint64 nowMs) const
{
    const double left = std::min(m_allowance, double(kReserveBytes));
    if (left <= 0)
        return 0;
    // Uses at or above the largest share take no room below any level.
    std::vector<double> below;
    bool counted = false;
    for (const auto& [id, use] : m_uses) {
        if (!use.present && id != sender)
            continue;
        counted = counted || id == sender;
        const double used = faded(use, nowMs);
        if (used < double(kMaxShareBytes))
            below.push_back(used);
    }
    if (!counted)
        below.push_back(0);
    std::sort(below.begin(), below.end());
    // The level fills the lowest uses first: with the k lowest under it, it stands at (left + their sum) / k,
    // which holds once it is no higher than the next use.
    double sum = 0;
    for (size_t k = 0; k < below.size(); ++k) {
        sum += below[k];
        const double level = (left + sum) / double(k + 1);
        if (k + 1 == below.size() || level <= below[k + 1])
            return std::min(level, double(kMaxShareBytes));
    }
    return double(kMaxShareBytes);
}

RoomBudget::Verdict RoomBudget::offer(long long sender, qint64 bytes, qint64 nowMs)
{
    refill(nowMs);
    fade(nowMs);
    const auto found = m_uses.find(sender);
    const bool counted = found != m_uses.end() && found->second.present;
    const double used = found != m_uses.end() ? faded(found->second, nowMs) : 0.0;
    // Within its share, the room below the level is the sender's own: the allowance has it (see the header).
    const bool fits = m_allowance - double(bytes) >= double(kReserveBytes)
        || (used + double(bytes) <= double(kMaxShareBytes) && used + double(bytes) <= level(sender, nowMs));
    if (!fits)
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

qint64 RoomBudget::fairShare(long long sender, qint64 nowMs)
{
    refill(nowMs);
    fade(nowMs, true);
    return qint64(std::floor(level(sender, nowMs)));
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
