#pragma once

// Waits on a plain thread (no event loop) until `done` holds, looking every `step`; false when `timeout`
// passed first.

#include <chrono>
#include <thread>

namespace testsupport {

template <typename Predicate>
bool waitFor(Predicate done, std::chrono::milliseconds timeout,
    std::chrono::milliseconds step = std::chrono::milliseconds(50))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

} // namespace testsupport
