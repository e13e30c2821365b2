#pragma once

#include <devservice/chatrooms/departedguests.h>
#include <devservice/chatrooms/roomarrivals.h>
#include <devservice/chatrooms/roombudget.h>

#include <QtGlobal>

#include <memory>
#include <string>
#include <vector>

namespace devservice {

// The rules one chat room holds its members to together, whoever and however many they are: what they make it
// send comes out of its budget, shared among them (roombudget.h); guests come in at the paces of those who
// make the arrivals (roomarrivals.h), and what their connection's coming and going will tell the room is paid
// when they connect; and it remembers departed guests up to a bound (departedguests.h). The owner, who runs
// the class, is never paced or refused.
//
// One room's, not thread-safe: the rooms hold it under their lock. Times are in milliseconds of any clock
// that does not go back (tests pass their own).
class RoomRules {
public:
    struct Settings {
        int seats = 0; // 0: no bound
        size_t departedKept = DepartedGuests::kKept;
        qint64 comeBackMs = DepartedGuests::kComeBackMs;
        std::shared_ptr<RoomArrivals::CallerLedger> callers; // the service's; the room's own when null
    };

    enum class Arrival {
        Admitted,
        Paced, // beyond its caller's pace, or its member's own
        Crowded, // beyond the room's pace
        Busy, // its notices are beyond the room's budget now
    };

    RoomRules(qint64 nowMs, Settings settings);

    // Whether a frame of `bytes` as the room sends it out, made by member `sender`, may go; counted when it
    // does.
    bool afford(long long sender, bool owner, qint64 bytes, qint64 nowMs);
    // A join from `caller` (a peer's address); counted when admitted.
    Arrival join(const std::string& caller, bool owner, qint64 nowMs);
    // A connection of member `member` from `caller`, whose "joined" notice, and the "left" one to come, are
    // `noticeBytes` each; counted when admitted.
    Arrival connect(
        const std::string& caller, long long member, bool owner, qint64 noticeBytes, qint64 nowMs);
    // The member connected.
    void connected(long long member) { m_departed.back(member); }
    // The guest joined and is to connect; or the member's connection closed. The departed guests whose
    // records are to go now (never this one).
    std::vector<long long> departed(long long member, bool owner, qint64 nowMs);
    // The member's record went (it was removed, or forgotten).
    void removed(long long member);
    // The departed guests remembered; the one that left first, no longer remembered (the service's bound).
    size_t departedCount() const { return m_departed.size(); }
    std::optional<long long> forgetDeparted() { return m_departed.forgetOldest(); }

private:
    RoomBudget m_budget;
    RoomArrivals m_arrivals;
    DepartedGuests m_departed;
};

} // namespace devservice
