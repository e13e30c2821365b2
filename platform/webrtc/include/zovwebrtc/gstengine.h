#pragma once

// The production engine over GStreamer (webrtcbin, libnice): one pipeline per connection, driven from the
// engine's own thread (a GMainContext of its own), which is joined when the engine and its last connection
// are gone. Sends VP8 from the capture layer's cameras and Opus from the default input or the GStreamer
// description in TAVICAST_AUDIO_SOURCE; receives VP8 as I420 pictures to the frame callbacks and Opus to the
// default output or the description in TAVICAST_AUDIO_SINK. Host candidates only, on the addresses in
// TAVICAST_ICE_ADDRESSES (comma-separated), else on every interface; no UPnP, no TCP, no STUN or TURN.

#include <zovwebrtc/engine.h>

#include <chrono>

namespace zovwebrtc {

std::shared_ptr<Engine> createGstEngine();

// How long a connection may take to connect once its remote description is applied before it reports
// kStateFailed (30 s by default, past libnice's own ICE verdict). Test seam; read when a connection is made.
void setConnectTimeout(std::chrono::milliseconds timeout);

// How long a connected connection, or the studio's publisher (StreamPublisher), may go without an
// authenticated packet from its far end before it reports kStateLost (30 s by default: a browser's consent
// expiry). Nothing shorter ends a connection: media that pauses, however long, is no loss while the far end
// proves itself, and flows again on the same connection. Test seam; read when a connection or a publisher is
// made.
void setProofTimeout(std::chrono::milliseconds timeout);

} // namespace zovwebrtc
