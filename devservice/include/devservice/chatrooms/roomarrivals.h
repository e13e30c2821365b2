#pragma once

#include <devservice/chatrooms/joinpacer.h>

#include <QtGlobal>

#include <map>
#include <memory>
#include <set>
#include <string>

namespace devservice {

// How fast guests may come into one chat room, paced by who makes the arrivals, so that no one caller can
// spend what a class needs to get in.
//
// Who: a caller is the address a join or a connection comes from (an IPv6 address by its /64, what one host
// holds); a member is its join token. A join is a student's arrival; the member's connections, the first and
// any coming back on its token, are not new arrivals of the room.
//
// The paces, with S the room's class (its seats, at least kMinClass; kUnboundedClass for a room without a
// bound):
// - the room: 2S joins at once, then S every kRoomRefillMs (at least one a second);
// - each caller: S joins at once, then one every kCallerEveryMs; apart from them, S connections at once, then
//   one every kCallerEveryMs: a whole class may sit behind one school's address, and joins that never connect
//   leave the connections' pace whole;
// - each member: kMemberBurst connections at once, then one every kMemberEveryMs.
// Why a class gets in whatever one other caller does: that caller takes at most S of the room's 2S at once,
// and one join every 5 s after, while the room gains S every 30 s: the room holds S, a whole class, at any
// time; and no caller's or member's pace is spent by anybody else's arrivals. What one guest's coming and
// going makes the room tell (a "joined" and a "left" notice per connection, one line each in every member's
// chat panel): one member, 2 × (3 + 3) = 12 in its first minute and 6 a minute after; one caller, however
// many members it joins, 2 × (S + 12) in its first minute and 24 a minute after.
//
// Records: a pace that has rested back to its whole burst is forgotten (a fresh one is the same). Callers are
// kept up to kCallersPerClass × S in a room and to the bound of the ledger the rooms of a service share; a
// new caller beyond either is refused as the room being crowded until some have rested. Members' paces go
// with their records (forget()).
//
// One room's, not thread-safe: the rooms hold it, and the ledger, under their lock. Times are in milliseconds
// of any clock that does not go back (tests pass their own).
class RoomArrivals {
public:
    static constexpr int kUnboundedClass = 512;
    static constexpr int kMinClass = 32;
    static constexpr qint64 kRoomRefillMs = 30000;
    static constexpr qint64 kCallerEveryMs = 5000;
    static constexpr int kMemberBurst = 3;
    static constexpr qint64 kMemberEveryMs = 20000;
    static constexpr int kCallersPerClass = 4;

    // The caller records all rooms of a service hold together, their bound, and the rooms, which forget what
    // has rested in all of them when it is reached (at most once a second).
    struct CallerLedger {
        static constexpr size_t kBound = 64 * 1024;
        size_t held = 0;
        size_t bound = kBound;
        std::set<RoomArrivals*> rooms;
        qint64 restedMs = 0;
    };

    enum class Verdict {
        Admitted,
        CallerPaced, // beyond its caller's pace
        MemberPaced, // beyond the member's own pace
        Crowded, // beyond the room's pace, or a new caller beyond the callers kept
    };

    // `ledger`: shared with the service's other rooms; a room of its own when null.
    RoomArrivals(int seats, qint64 nowMs, std::shared_ptr<CallerLedger> ledger = nullptr);
    ~RoomArrivals();
    RoomArrivals(RoomArrivals&& other) noexcept;
    RoomArrivals& operator=(RoomArrivals&&) = delete;
    RoomArrivals(const RoomArrivals&) = delete;
    RoomArrivals& operator=(const RoomArrivals&) = delete;

    // The room's class: the students its paces are sized in.
    static int classSize(int seats);
    // Whom a peer's address stands for, as a key of the paces.
    static std::string callerOf(const std::string& address);

    // A guest's join from `caller`; counted when admitted.
    Verdict join(const std::string& caller, qint64 nowMs);
    // Whether member `member` may connect from `caller` now; nothing is counted.
    Verdict mayConnect(const std::string& caller, long long member, qint64 nowMs);
    // Counts the connection mayConnect() admitted.
    void connect(const std::string& caller, long long member, qint64 nowMs);
    // The member's record went: its pace with it.
    void forget(long long member);

    // Callers remembered; members' paces remembered.
    size_t callers() const { return m_callers.size(); }
    size_t memberPaces() const { return m_members.size(); }

private:
    struct Caller {
        JoinPacer joins;
        JoinPacer connections;
    };
    // The caller's record, or nullptr when it has none.
    Caller* callerRecord(const std::string& caller);
    // Whether a record for one more caller may be made now.
    bool roomForCaller(qint64 nowMs);
    Caller& record(const std::string& caller, qint64 nowMs);
    // Forgets rested paces: at most once a second unless `now`.
    void forgetRested(qint64 nowMs, bool now = false);

    int m_class;
    JoinPacer m_room;
    std::shared_ptr<CallerLedger> m_ledger;
    std::map<std::string, Caller> m_callers;
    std::map<long long, JoinPacer> m_members;
    qint64 m_restedMs;
};

} // namespace devservice
