#include "win/exitguard.h"

#include <csignal>
#include <cstring>
#include <sys/time.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t guardedExitCode = 0;

constexpr char kGuardFired[] = "tavimeet: the program's end outlasted its bound; the process ends now\n";

void endNow(int)
{
    const ssize_t written = ::write(STDERR_FILENO, kGuardFired, sizeof kGuardFired - 1);
    (void)written;
    ::_exit(guardedExitCode);
}

void setTimer(int timeoutMs)
{
    itimerval timer {};
    timer.it_value.tv_sec = timeoutMs / 1000;
    timer.it_value.tv_usec = (timeoutMs % 1000) * 1000;
    ::setitimer(ITIMER_REAL, &timer, nullptr);
}

} // namespace

void ExitGuard::arm(int timeoutMs, int exitCode)
{
    guardedExitCode = exitCode;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = endNow;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGALRM, &action, nullptr);
    // Zero would disarm the timer: a bound that has already run out ends the process at the next tick.
    setTimer(timeoutMs > 0 ? timeoutMs : 1);
}

void ExitGuard::disarm() { setTimer(0); }
