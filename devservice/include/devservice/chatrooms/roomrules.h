#pragma once

#include <devservice/chatrooms/departedguests.h>
#include <devservice/chatrooms/joinpacer.h>
#include <devservice/chatrooms/roombudget.h>

#include <QtGlobal>

#include <optional>

namespace devservice {

// The rules one chat room holds its members to together, whoever and however many they are: what they make it
// send comes out of its budget, shared among them (roombudget.h); guests come in at its pace (joinpacer.h),
// and what their connection's coming and going will tell the room is paid when they connect; and it remembers
// departed guests up to a bound (departedguests.h). The owner, who runs the class, is never paced or refused.
//
// One room's, not thread-safe: the rooms hold it under their lock. Times are in milliseconds of any clock
// that does not go back (tests pass their own).
class RoomRules {
public:
    enum class Arrival {
        Admitted,
        Paced, // beyond the pace of arrivals
        Busy, // its notices are beyond the room's budget now
    };

    explicit RoomRules(qint64 nowMs, size_t departedKept = DepartedGuests::kKept);

    // Whether a frame of `bytes` as the room sends it out, made by member `sender`, may go; counted when it
    // does.
    bool afford(long long sender, bool owner, qint64 bytes, qint64 nowMs);
    // A guest's join (`noticeBytes` 0) or connection, whose "joined" notice, and the "left" one to come, are
    // `noticeBytes` each.
    Arrival arrive(long long member, bool owner, qint64 noticeBytes, qint64 nowMs);
    // The member connected.
    void connected(long long member) { m_departed.back(member); }
    // The member's connection closed; the departed guest whose record is to go now, if any (never this one).
    std::optional<long long> departed(long long member, bool owner);
    // The member's record went (it was removed).
    void removed(long long member);
    // The departed guests remembered; the one that left first, no longer remembered (the service's bound).
    size_t departedCount() const { return m_departed.size(); }
    std::optional<long long> forgetDeparted() { return m_departed.forgetOldest(); }

private:
    RoomBudget m_budget;
    JoinPacer m_pacer;
    DepartedGuests m_departed;
};

} // namespace devservice
