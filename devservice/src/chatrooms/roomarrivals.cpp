/*
 * Paces arrivals into one chat room: a room-wide pacer for joins, a pair of pacers per caller
 * address (joins and connections), and one pacer per member for connections. Callers are counted
 * against the bound of a CallerLedger that rooms may share; the ledger lists its rooms so that,
 * when it is full, rested callers can be swept from each of them. join checks and takes in one
 * call, while mayConnect only checks and connect takes afterwards. Callers and members whose
 * pacers are full again are forgotten, at most once a second per room unless forced.
 */
#include <devservice/chatrooms/roomarrivals.h>

#include <QHostAddress>

#include <algorithm>
#include <cstdio>

namespace devservice {

// The room pacer gets 2 * m_class and kRoomRefillMs / m_class: a class of 10 gives 20 and a tenth
// of kRoomRefillMs. A room given no ledger makes one of its own.
RoomArrivals::RoomArrivals(int seats, qint64 nowMs, std::shared_ptr<CallerLedger> ledger)
    : m_class(classSize(seats))
    , m_room(2 * m_class, kRoomRefillMs / m_class, nowMs)
    , m_ledger(ledger ? std::move(ledger) : std::make_shared<CallerLedger>())
    , m_restedMs(nowMs)
{
    m_ledger->rooms.insert(this);
}

RoomArrivals::~RoomArrivals()
{
    if (!m_ledger)
        return; // moved from
    // The callers this room holds leave the ledger's count with it.
    m_ledger->held -= m_callers.size();
    m_ledger->rooms.erase(this);
}

RoomArrivals::RoomArrivals(RoomArrivals&& other) noexcept
    : m_class(other.m_class)
    , m_room(other.m_room)
    , m_ledger(std::move(other.m_ledger))
    , m_callers(std::move(other.m_callers))
    , m_members(std::move(other.m_members))
    , m_restedMs(other.m_restedMs)
{
    other.m_callers.clear(); // counted in the ledger once, by this one
    // The ledger's room set holds addresses, so the moved-from room is swapped for this one.
    m_ledger->rooms.erase(&other);
    m_ledger->rooms.insert(this);
}

// Zero or negative seats take kUnboundedClass; otherwise the class is the seat count, but never
// under kMinClass.
int RoomArrivals::classSize(int seats) { return seats > 0 ? std::max(seats, kMinClass) : kUnboundedClass; }

// Keys callers by host: an IPv4 address (mapped forms included) as dotted text, an IPv6 address by
// its /64 prefix, and anything else exactly as given.
std::string RoomArrivals::callerOf(const std::string& address)
{
    const QHostAddress host(QString::fromStdString(address));
    bool v4 = false;
    const quint32 ipv4 = host.toIPv4Address(&v4); // also an IPv4 address written as IPv6
    if (v4)
        return QHostAddress(ipv4).toString().toStdString();
    if (host.protocol() != QAbstractSocket::IPv6Protocol)
        return address;
    // One host holds a whole /64.
    const Q_IPV6ADDR bytes = host.toIPv6Address();
    std::string prefix;
    for (int i = 0; i < 8; i += 2) {
        char group[8];
        std::snprintf(group, sizeof group, "%x:", (unsigned(bytes[i]) << 8) | unsigned(bytes[i + 1]));
        prefix += group;
    }
    // Each 16-bit group of the first 8 bytes is written in hex without leading zeros, so
    // 2001:db8:1:2:3:4:5:6 gives 2001:db8:1:2: and then 2001:db8:1:2::/64.
    return prefix + ":/64";
}

RoomArrivals::Caller* RoomArrivals::callerRecord(const std::string& caller)
{
    const auto found = m_callers.find(caller);
    return found != m_callers.end() ? &found->second : nullptr;
}

bool RoomArrivals::roomForCaller(qint64 nowMs)
{
    const auto fits = [this] {
        // The casts come before the product, so kCallersPerClass * m_class is computed in size_t
        // and cannot overflow int.
        return m_callers.size() < size_t(kCallersPerClass) * size_t(m_class)
            && m_ledger->held < m_ledger->bound;
    };
    if (fits())
        return true;
    // At most once a second: a new caller refused costs little however many come.
    forgetRested(nowMs);
    // If the shared bound is still reached, every room of the ledger is swept with its own
    // one-second gate bypassed, but at most once a second for the ledger as a whole.
    if (m_ledger->held >= m_ledger->bound && nowMs - m_ledger->restedMs >= 1000) {
        m_ledger->restedMs = nowMs;
        for (RoomArrivals* room : m_ledger->rooms)
            room->forgetRested(nowMs, true);
    }
    return fits();
}

RoomArrivals::Caller& RoomArrivals::record(const std::string& caller, qint64 nowMs)
{
    const auto [found, made] = m_callers.try_emplace(caller,
        Caller { JoinPacer(m_class, kCallerEveryMs, nowMs), JoinPacer(m_class, kCallerEveryMs, nowMs) });
    // held grows only when a new caller was added; try_emplace leaves an existing record
    // untouched.
    m_ledger->held += made ? 1 : 0;
    return found->second;
}

void RoomArrivals::forgetRested(qint64 nowMs, bool now)
{
    // `now` forces a sweep; otherwise this room sweeps at most once per second.
    if (!now && nowMs - m_restedMs < 1000)
        return;
    // max keeps a clock that steps back from moving the gate earlier.
    m_restedMs = std::max(m_restedMs, nowMs);
    for (auto caller = m_callers.begin(); caller != m_callers.end();) {
        // A caller is forgotten only once both of its pacers are full again, and the ledger's
        // count falls with it.
        if (caller->second.joins.full(nowMs) && caller->second.connections.full(nowMs)) {
            caller = m_callers.erase(caller);
            --m_ledger->held;
        } else {
            ++caller;
        }
    }
    // A member whose pacer is full again is forgotten too; its next connect makes a fresh pacer.
    for (auto member = m_members.begin(); member != m_members.end();)
        member = member->second.full(nowMs) ? m_members.erase(member) : std::next(member);
}

RoomArrivals::Verdict RoomArrivals::join(const std::string& caller, qint64 nowMs)
{
    forgetRested(nowMs);
    Caller* known = callerRecord(caller);
    // A known caller that is out of joins is refused before the room pacer is looked at, so it
    // costs the room nothing.
    if (known && !known->joins.allows(nowMs))
        return Verdict::CallerPaced;
    // An unknown caller also needs room in this room's caller count and in the ledger's bound.
    if (!m_room.allows(nowMs) || (!known && !roomForCaller(nowMs)))
        return Verdict::Crowded;
    // Taking only after every check has passed means a refused join draws on no pacer.
    m_room.take(nowMs);
    record(caller, nowMs).joins.take(nowMs);
    return Verdict::Admitted;
}

// Only checks: nothing is taken or recorded here, so connect has to follow an Admitted verdict.
RoomArrivals::Verdict RoomArrivals::mayConnect(const std::string& caller, long long member, qint64 nowMs)
{
    forgetRested(nowMs);
    const auto own = m_members.find(member);
    // A member with no pacer yet is never paced here.
    if (own != m_members.end() && !own->second.allows(nowMs))
        return Verdict::MemberPaced;
    const Caller* known = callerRecord(caller);
    if (known && !known->connections.allows(nowMs))
        return Verdict::CallerPaced;
    if (!known && !roomForCaller(nowMs))
        return Verdict::Crowded;
    return Verdict::Admitted;
}

void RoomArrivals::connect(const std::string& caller, long long member, qint64 nowMs)
{
    // A member's pacer is made on its first connection, with kMemberBurst and kMemberEveryMs.
    m_members.try_emplace(member, kMemberBurst, kMemberEveryMs, nowMs).first->second.take(nowMs);
    record(caller, nowMs).connections.take(nowMs);
}

// Drops only the member's pacer; its caller's record stays until it is rested.
void RoomArrivals::forget(long long member) { m_members.erase(member); }

} // namespace devservice
