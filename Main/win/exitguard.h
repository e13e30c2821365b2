#pragma once

// The last bound on the process's end. Once the window's close has done what a user would lose (the
// recording finalised, the settings saved), what is left of the end (the service's last calls, the threads
// that make them, the engines' tear-down, the libraries' exit) must not hold the process however the
// service or a stuck call behaves. Armed then; when the process is still there when it runs out, the guard
// writes one line to the standard error and ends the process at once with the given code, without the
// exit's remaining tear-down. Disarmed by the process's last exit step of its own.
//
// A timer signal (SIGALRM) carries the bound: no thread is left behind, and the handler does nothing but
// write(2) and _exit(2). Process-wide; any thread; arming again replaces the bound.
class ExitGuard {
public:
    static void arm(int timeoutMs, int exitCode);
    static void disarm();
};
