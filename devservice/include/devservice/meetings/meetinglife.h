#pragma once

#include <QtGlobal>

#include <optional>

namespace devservice::meetinglife {

// Whether a meeting of the room service is live, by its host's main stream, and how a join of one that is not
// is refused.
//
// A meeting is started once its creator registers its main stream. It is live while the forwarder carries
// that stream. A main stream that ended may come back: the host's program pushes anew and registers the new
// stream as the main one. Until kComeBackWithinMs after its end the meeting is interrupted, and after that it
// has ended: it is no longer started, whatever its host did or did not tell the service (its delete may never
// have arrived). A stream the forwarder never carried (an id from elsewhere) is taken at its registration:
// the forwarder refuses to play it, as it refuses any stream it does not hold.
//
// kComeBackWithinMs outwaits a new push: gathering (5 s), the forwarder's answer (5 s) and the registration,
// each within the program's 10 s request time-out.
//
// Free functions, for any thread. Times are in milliseconds of any clock that does not go back.

inline constexpr qint64 kComeBackWithinMs = 30000;

enum class State {
    NotStarted, // no main stream registered yet
    Live,
    Interrupted, // its main stream ended less than the bound ago
    Ended, // its main stream ended and did not come back
};

struct MainStream {
    bool registered = false; // a main stream is registered
    bool ended = false; // the meeting was found ended before, and no main stream registered since
    bool held = true; // the forwarder carries it (true without a forwarder)
    std::optional<qint64> endedMs; // when the forwarder ended it; none when it never carried it
};

State judge(const MainStream& main, qint64 nowMs, qint64 comeBackWithinMs = kComeBackWithinMs);

// How a join of a meeting in `state` (not Live) is refused: the room service's code and the text the student
// is shown.
struct Refusal {
    int errcode;
    const char* errmsg;
};
Refusal refusal(State state);

} // namespace devservice::meetinglife
