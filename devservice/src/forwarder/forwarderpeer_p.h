// One end of the forwarder's connections, a stream's publisher or one of its players, and how the forwarder
// watches it: whether it closed, and what proves it is still there (PeerLife). Private to the forwarder's
// files.
#pragma once

#include <devservice/forwarder/peerlife.h>

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace devservice {

namespace forwarding {

    // The monotonic clock, in microseconds.
    inline gint64 now() { return g_get_monotonic_time(); }
    inline PeerLife::Time lifeTime() { return PeerLife::Time(now()); }

    struct Peer {
        // `silence` and `toConnect` as PeerLife takes them, from now.
        Peer(std::chrono::milliseconds silence, std::chrono::milliseconds toConnect);

        std::string name; // in messages (a player's is its webrtcbin's too)
        GstElement* webrtc = nullptr;
        std::atomic<bool> gone { false }; // it closed, failed, or is let go
        PeerLife life;
        std::vector<GObject*> transports; // its DTLS and ICE transports, watched (owned references)
    };

    // Whether a failed ICE connection of the peer is its ICE agent giving its consent up, which the forwarder
    // renews (keepConsent), leaving the peer's life to decide.
    bool losesConsent(const Peer& peer);

    // From the webrtcbin's making on: whether its ICE agent checks consent, and its connection's state. A
    // connection that closes, or fails otherwise than by its consent, marks the peer gone.
    void watchConnection(const std::shared_ptr<Peer>& peer);
    void unwatchConnection(Peer& peer);

    // Once answered, when webrtcbin has made them (one of each with bundling): the peer's DTLS and ICE
    // transports, and what passes its SRTP authentication, each packet of which goes to `proof` (a pad probe
    // whose data holds the peer, signalholders_p.h), by default `onProof`.
    GstPadProbeReturn onProof(GstPad*, GstPadProbeInfo* info, gpointer data);
    void watchTransports(const std::shared_ptr<Peer>& peer, GstPadProbeCallback proof = onProof);
    // Before the peer's webrtcbin goes, with what guards its transports held.
    void unwatchTransports(Peer& peer);

    // On the forwarder's thread, for a connected peer whose consent is checked: what its ICE agent holds
    // proves it, and a consent the agent gave up is renewed, so that what it sends is taken again and it is
    // sent to again as soon as it answers. Not while another thread may unwatch its transports.
    void keepConsent(Peer& peer);

} // namespace forwarding

} // namespace devservice
