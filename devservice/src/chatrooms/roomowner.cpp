/*
 * Holds a room's creation time and how long it may stay unclaimed: TAVICAST_CHAT_ROOM_UNCLAIMED_MS
 * when that is a positive integer, kUnclaimedMs otherwise.
 */
#include <devservice/chatrooms/roomowner.h>

namespace devservice {

namespace {

    qint64 unclaimedFromEnvironment()
    {
        bool ok = false;
        const int ms = qEnvironmentVariableIntValue("TAVICAST_CHAT_ROOM_UNCLAIMED_MS", &ok);
        return ok && ms > 0 ? ms : RoomOwner::kUnclaimedMs;
    }

} // namespace

RoomOwner::RoomOwner(qint64 createdMs)
    : m_createdMs(createdMs)
    , m_unclaimedMs(unclaimedFromEnvironment())
{
}

} // namespace devservice
