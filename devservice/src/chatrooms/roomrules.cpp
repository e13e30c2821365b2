/*
 * Applies a room's rules to its members through a shared byte budget, a join pacer and a record of
 * departures. Owners are never paced or refused: their bytes are charged to the budget without a
 * check. Any other arrival must pass the pacer and then afford twice its notice.
 */
#include <devservice/chatrooms/roomrules.h>

namespace devservice {

RoomRules::RoomRules(qint64 nowMs, size_t departedKept)
    : m_budget(nowMs)
    , m_pacer(nowMs)
    , m_departed(departedKept)
{
}

bool RoomRules::afford(long long sender, bool owner, qint64 bytes, qint64 nowMs)
{
    if (owner) {
        m_budget.charge(bytes, nowMs);
        return true;
    }
    return m_budget.offer(sender, bytes, nowMs) == RoomBudget::Verdict::Take;
}

RoomRules::Arrival RoomRules::arrive(long long member, bool owner, qint64 noticeBytes, qint64 nowMs)
{
    if (owner)
        return Arrival::Admitted;
    if (!m_pacer.admit(nowMs))
        return Arrival::Paced;
    // A 100-byte notice must be afforded as 200 bytes; a notice of 0 bytes skips the budget.
    if (noticeBytes > 0 && !afford(member, false, 2 * noticeBytes, nowMs))
        return Arrival::Busy;
    return Arrival::Admitted;
}

std::optional<long long> RoomRules::departed(long long member, bool owner)
{
    m_budget.leave(member);
    // An owner leaves the budget but is not recorded as departed.
    if (owner)
        return std::nullopt;
    return m_departed.left(member);
}

void RoomRules::removed(long long member)
{
    m_budget.leave(member);
    m_departed.back(member);
}

} // namespace devservice
