#pragma once

typedef struct _GstElement GstElement;

namespace devservice {

// A webrtcbin whose ICE agent keeps checking its peer's consent (RFC 7675): every few seconds a binding
// request with the session's credentials, which only the peer can answer. While answers come, the peer is
// there; when they stop, libnice calls the connection failed, and webrtcbin's ICE and connection states say
// so. Every standard ICE agent answers them, a browser's and a GStreamer player's alike.
//
// webrtcbin (1.22) makes its libnice agent itself, without consent checks, and libnice takes the setting
// only as the agent is made: so the agent's class is told, once, to turn it on for the agents made inside
// this call on this thread. Agents made anywhere else are left as libnice makes them.
//
// Null when webrtcbin cannot be made. Thread-safe.
GstElement* makeWebrtcbinKeepingConsent(const char* name);

// Whether the webrtcbin's ICE agent checks its peer's consent (libnice 0.1.19 and later).
bool keepsConsent(GstElement* webrtc);

} // namespace devservice
