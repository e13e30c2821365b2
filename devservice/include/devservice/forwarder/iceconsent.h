#pragma once

#include <chrono>

typedef struct _GstElement GstElement;
typedef struct _GObject GObject;

namespace devservice {

// A webrtcbin whose ICE agent keeps checking its peer's consent (RFC 7675): every few seconds a binding
// request with the session's credentials, which only the peer can answer. While answers come, the peer is
// there; when they stop, libnice calls the connection failed, and webrtcbin's ICE and connection states say
// so. Every standard ICE agent answers them, a browser's and a GStreamer player's alike.
//
// webrtcbin (1.22) makes its libnice agent itself, without consent checks (later GStreamer asks for them
// itself, with libnice after 0.1.21), and libnice takes the setting only as the agent is made: so the
// agent's class is told, once, to turn it on for the agents made inside this call on this thread. Agents made
// anywhere else (a test's own peers, the program's engine) are left as libnice makes them.
//
// libnice (0.1.21) checks every 4 to 6 s and gives the consent up `kAgentConsentExpiry` after the last
// answer, a fixed bound of its own, a third of the 30 s RFC 7675 gives a silent peer: it calls the connection
// failed then (measured: up to 0.9 s late), and from then on sends nothing on it, neither media nor checks,
// whatever comes back. `renewConsent` has it start again: it sends at once, and starts checking at its next
// keepalive round (measured: 2.6 to 4 s later), holding the consent unanswered until then and its expiry past
// it.
//
// Null when webrtcbin cannot be made. Thread-safe.
GstElement* makeWebrtcbinKeepingConsent(const char* name);

// Whether the webrtcbin's ICE agent checks its peer's consent (libnice 0.1.19 and later).
bool keepsConsent(GstElement* webrtc);

constexpr std::chrono::milliseconds kAgentConsentExpiry { 10000 };
// Bounds past the measured: how long after a renewal the agent may take to start checking, how late after
// the expiry it may give the consent up.
constexpr std::chrono::milliseconds kAgentConsentStart { 6000 };
constexpr std::chrono::milliseconds kAgentConsentLag { 2000 };

// Has the webrtcbin's ICE agent take up the pair of `iceTransport` (one of its ICE transports) again, as if
// it had just been chosen: it sends media and checks consent anew, and gives it up `kAgentConsentExpiry`
// later if no answer comes. False when the agent is not libnice's or has no pair there. Thread-safe.
bool renewConsent(GstElement* webrtc, GObject* iceTransport);

} // namespace devservice
