/*
 * Seats a guest if it is the owner, if seats is zero or less, or while fewer guests than seats are
 * connected.
 */
#include <devservice/chatrooms/guestseats.h>

namespace devservice::guestseats {

Verdict admit(int seats, int connectedGuests, bool owner)
{
    return owner || seats <= 0 || connectedGuests < seats ? Verdict::Seated : Verdict::Full;
}

} // namespace devservice::guestseats
