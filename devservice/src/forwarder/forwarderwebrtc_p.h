// The webrtcbins the forwarder makes, and what it asks of them. Private to the forwarder's files; every
// function may be called on any thread.
#pragma once

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/gst.h>
#include <gst/webrtc/webrtc.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace devservice {

namespace forwarding {

    // The one codec of each kind the forwarder carries, without payload numbers: the answer takes the
    // offer's.
    GstCaps* codecCaps(const std::string& kind);

    // A webrtcbin that bundles every m-line, adds no latency of its own, gathers host candidates only (on
    // `addresses` when there are any) and gives its RTCP sessions room for prompt feedback. Null when it
    // cannot be made.
    GstElement* makeWebrtc(const char* name, const std::vector<std::string>& addresses);

    // Asks only for packets a later one shows missing: guessing when the next packet is due (the jitter
    // buffer's default) took the first packet of a picture that came late for lost.
    void onNewJitterBuffer(GstElement* rtpbin, GstElement* jitterbuffer, guint session, guint, gpointer);

    // The SSRC of the sender of the RTP or RTCP packet in `buffer`; none for anything else.
    std::optional<uint32_t> senderSsrc(GstBuffer* buffer);

    GstWebRTCPeerConnectionState connectionState(GstElement* webrtc);

    // The static pad `padName` of every element inside `bin` (at any depth) made by `factoryName`, each with
    // a reference for the caller.
    std::vector<GstPad*> padsOf(GstElement* bin, const char* factoryName, const char* padName);

    // GLib 2.74 lets a signal connection made with g_signal_connect_object race the disposal of the object it
    // watches on another thread. webrtcbin's DTLS elements connect so to their DTLS connection, and that
    // connection's retransmission timers run on the system clock's thread, each holding a reference to it: a
    // timer that fires as a peer is torn down drops the connection's last reference there while the elements
    // are disposed here, and GLib reads a closure list the disposal has just taken away (a crash in
    // g_closure_invalidate). Held from before a teardown to after it, the DTLS elements of `bin` (if any) are
    // let go on the clock's own thread once nobody else holds them, one after another with those timers,
    // never beside them. The client's WebRTC layer keeps a copy of its own, as the service shares no code with
    // the client.
    class DtlsElements {
    public:
        explicit DtlsElements(GstElement* bin);
        ~DtlsElements();
        DtlsElements(const DtlsElements&) = delete;
        DtlsElements& operator=(const DtlsElements&) = delete;

    private:
        std::vector<GstElement*> m_elements;
    };

} // namespace forwarding

} // namespace devservice
