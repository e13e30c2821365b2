#include <devservice/chatrooms/roomrules.h>

namespace devservice {

namespace {

    RoomRules::Arrival arrival(RoomArrivals::Verdict verdict)
    {
        switch (verdict) {
        case RoomArrivals::Verdict::Admitted:
            return RoomRules::Arrival::Admitted;
        case RoomArrivals::Verdict::CallerPaced:
        case RoomArrivals::Verdict::MemberPaced:
            return RoomRules::Arrival::Paced;
        case RoomArrivals::Verdict::Crowded:
            break;
        }
        return RoomRules::Arrival::Crowded;
    }

} // namespace

RoomRules::RoomRules(qint64 nowMs, Settings settings)
    : m_budget(nowMs)
    , m_arrivals(settings.seats, nowMs, std::move(settings.callers))
    , m_departed(settings.departedKept, settings.comeBackMs)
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

RoomRules::Arrival RoomRules::join(const std::string& caller, bool owner, qint64 nowMs)
{
    return owner ? Arrival::Admitted : arrival(m_arrivals.join(caller, nowMs));
}

RoomRules::Arrival RoomRules::connect(
    const std::string& caller, long long member, bool owner, qint64 noticeBytes, qint64 nowMs)
{
    if (owner)
        return Arrival::Admitted;
    const Arrival paced = arrival(m_arrivals.mayConnect(caller, member, nowMs));
    if (paced != Arrival::Admitted)
        return paced;
    if (!afford(member, false, 2 * noticeBytes, nowMs))
        return Arrival::Busy;
    m_arrivals.connect(caller, member, nowMs);
    return Arrival::Admitted;
}

std::vector<long long> RoomRules::departed(long long member, bool owner, qint64 nowMs)
{
    m_budget.leave(member);
    if (owner)
        return {};
    std::vector<long long> gone = m_departed.left(member, nowMs);
    for (long long forgotten : gone)
        m_arrivals.forget(forgotten);
    return gone;
}

void RoomRules::removed(long long member)
{
    m_budget.leave(member);
    m_departed.back(member);
    m_arrivals.forget(member);
}

} // namespace devservice
