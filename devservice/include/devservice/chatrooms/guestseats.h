#pragma once

namespace devservice::guestseats {

// Who of a chat room's guests may join it, and who may connect to it.
//
// A seat is a connection's: a guest takes one as it connects, while the guests connected leave one free, and
// frees it as its connection closes or it is removed; the owner takes none. A join holds no seat. Joining
// needs only the room's id and password, so anybody can make joins faster than real guests connect, and seats
// held by joins that never connect would keep every real guest out. A join is refused only when the
// connected guests fill the room. More guests may then join than there are seats: the first to connect are
// seated, the others are refused at their connection as the room being full, and may try again.
//
// Free functions of counts, for any thread.

enum class Verdict { Seated, Full };

// A join or a connection to a room of `seats` guest seats (0: no bound) of which `connectedGuests` are taken.
Verdict admit(int seats, int connectedGuests, bool owner);

} // namespace devservice::guestseats
