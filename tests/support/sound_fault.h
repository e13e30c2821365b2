#pragma once

// A GStreamer element for tests, "tavicastsoundfault": what comes in goes out untouched until the test
// injects a fault; then every instance that exists at that moment fails at its next buffer, as a sound device
// that is unplugged (an error) or a source that runs out (the end of its sound), or holds it up for
// kStallMs and goes on, as a source's thread that a busy machine let wait. Instances made later pass
// everything, so a source opened again after the fault is heard. Registered in this process only, for
// descriptions such as "audiotestsrc is-live=true ! tavicastsoundfault".

#include <cstdint>
#include <vector>

typedef struct _GstElement GstElement;

namespace testsupport::soundfault {

enum class Fault { Error, End, Stall };
inline constexpr int kStallMs = 100;

inline constexpr char kElement[] = "tavicastsoundfault";

// Starts GStreamer if need be and registers the element; false when either fails.
bool registerElement();
void inject(Fault fault);
// The top-level bin holding one of the living instances, with a reference for the caller; null when no
// instance is inside a bin.
GstElement* pipeline();
// The buffers held up by a stall so far, oldest first: where each starts on its pipeline's running time, and
// how long it lasts (nanoseconds).
struct Held {
    uint64_t runningTime;
    uint64_t duration;
};
std::vector<Held> held();
// How many instances are alive: one left over from a source that was closed shows here.
int living();

} // namespace testsupport::soundfault
