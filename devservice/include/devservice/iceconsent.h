#pragma once

typedef struct _GstElement GstElement;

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
// Measured with libnice 0.1.21 on loopback: a killed player's connection is called failed 9 s after it went,
// which is sooner than the 30 s RFC 7675 gives a silent peer; players that answer stay.
//
// Null when webrtcbin cannot be made. Thread-safe.
GstElement* makeWebrtcbinKeepingConsent(const char* name);

// Whether the webrtcbin's ICE agent checks its peer's consent (libnice 0.1.19 and later).
bool keepsConsent(GstElement* webrtc);

} // namespace devservice
