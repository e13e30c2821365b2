// What a publisher's webrtcbin and rtpbin tell the forwarder. Private to the forwarder's files; each is
// a signal handler whose data holds the stream (signalholders_p.h).
#pragma once

#include "mediaforwarder_p.h"

namespace devservice {

namespace forwarding {

    // A publisher's received stream: into the tee of its m-line.
    void onPublisherPad(GstElement*, GstPad* pad, gpointer data);

    // Watches the media of each source of the publisher (a jitter buffer of its rtpbin is made for each).
    void onPublisherSource(
        GstElement* rtpbin, GstElement* jitterBuffer, guint session, guint ssrc, gpointer data);

    // Marks the stream gone once its publisher said goodbye (RTCP BYE) for every source whose media came,
    // and media came for each line it forwards: a sender also says goodbye for one source that was idle for
    // seconds, and sends on it again later.
    void onPublisherBye(GstElement*, guint session, guint ssrc, gpointer data);

} // namespace forwarding

} // namespace devservice
