// Whether the peer of one of the forwarder's webrtcbins answers, before it connects. Private to the
// forwarder's files.
#pragma once

#include <atomic>
#include <memory>

typedef struct _GstElement GstElement;

namespace devservice {

namespace forwarding {

    // Sets `answering` once the webrtcbin's ICE agent has heard from its peer: a connectivity check from it,
    // carrying the ICE credentials of the offer and the answer (libnice drops any other), or a pair of
    // candidates chosen. A peer sends its checks as soon as it has taken the answer; an offer whose
    // candidates never answer sets nothing, nor does what anyone else sends. Until the peer has connected
    // (DTLS too) this is all that tells a real player from such an offer.
    //
    // Call once the webrtcbin is made, before its offer is applied; `answering` is set on the agent's thread
    // and kept by the agent for as long as it lives. Nothing is watched when the webrtcbin's ICE is not
    // libnice's.
    void watchPeerAnswers(GstElement* webrtc, const std::shared_ptr<std::atomic<bool>>& answering);

} // namespace forwarding

} // namespace devservice
