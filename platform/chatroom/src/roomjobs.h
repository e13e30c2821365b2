#pragma once

#include <functional>

namespace cr {

// Runs `job` on a thread of its own, as the rooms' endings run: `waitForRoomEndings` waits for it too, and
// the process's end joins it. `job` must bound itself.
void runBesideTheRoom(std::function<void()> job);

} // namespace cr
