#pragma once

#include <chatroom/chatroom.h>

#include <functional>
#include <memory>

namespace cr {

// Ends `room` without holding the calling thread, which must be the room's: the room is deleted here (its
// connection delivers nothing further) and `calls` makes its last administration calls on a thread of its
// own, through the room's calls cut loose from it (ChatRoom::detachCalls). A room whose backend cannot cut
// them loose has `calls` made here, on the room itself, before it is deleted. `calls` may run after its
// caller is gone: it holds copies, never a pointer to what its caller may delete. What it throws is that
// ending's loss.
void endRoom(std::unique_ptr<ChatRoom> room, std::function<void(RoomCalls& calls)> calls);

// Waits until every ending handed to endRoom has made its calls, and every silencing queued beside a room
// (ChatRoom::queueForbiddenWords) that is still to be made has been, at most `timeoutMs`; true when none is
// left. For the program's exit, which must not lose them. Thread-safe. The endings' threads are joined here
// once done, and at the latest when the process's static objects go: each ending is bounded as a whole (see
// `RoomCalls`), and a room that is gone has at most one silencing under way, bounded by `Timeouts::callMs`.
bool waitForRoomEndings(int timeoutMs);

} // namespace cr
