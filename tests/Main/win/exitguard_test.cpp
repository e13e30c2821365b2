// The process's last bound: once armed, an end held by anything (a thread that never returns from a
// blocking call, an exit step that waits for one) is cut at the bound with the program's own exit code.
#include "win/exitguard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include <unistd.h>

namespace {

constexpr int kBoundMs = 200;
constexpr int kCode = 7;

// A thread stuck in a blocking read that nothing will ever answer, as a call to a service that holds it.
void readForever()
{
    int ends[2];
    if (::pipe(ends) != 0)
        std::abort();
    char byte = 0;
    const ssize_t read = ::read(ends[0], &byte, 1);
    (void)read;
}

void joinAStuckThread()
{
    ExitGuard::arm(kBoundMs, kCode);
    std::thread stuck(readForever);
    stuck.join();
}

void exitThroughAStepThatWaitsForever()
{
    std::atexit(readForever);
    ExitGuard::arm(kBoundMs, kCode);
    std::exit(0);
}

} // namespace

TEST(ExitGuard, AnEndHeldPastItsBoundIsCutWithTheProgramsCode)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::pair<const char*, std::function<void()>> cases[] = {
        { "joining a thread stuck in a read", joinAStuckThread },
        { "an exit step that waits for ever", exitThroughAStepThatWaitsForever },
    };
    for (const auto& [name, hold] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EXIT(hold(), testing::ExitedWithCode(kCode), "outlasted its bound");
    }
}
