// A player's branches, and how they are rewritten and taken apart. Private to the forwarder's files.
#pragma once

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/gst.h>

namespace devservice {

// One branch of a player: a leaky queue from a publisher tee into one of the player's sink pads, with the
// payload type rewritten to the player's.
struct Branch {
    GstElement* tee = nullptr;
    GstPad* teePad = nullptr;
    GstElement* queue = nullptr;
    GstCaps* caps = nullptr; // what the player's sink pad is told
    guint payload = 0;
};

namespace forwarding {

    // The player's payload type on every packet, and its caps in place of the publisher's.
    GstPadProbeReturn rewritePayload(GstPad*, GstPadProbeInfo* info, gpointer data);

    // A key-frame request, as sent upstream towards a publisher.
    GstEvent* keyFrameRequest();

    // Unlinks the branch from its tee and gives the tee's pad back.
    void detachBranch(Branch& branch);

    // Only once the player's webrtcbin has stopped: until its DTLS is up, webrtcbin holds the queue's thread
    // inside it, and stopping the queue waits for that thread.
    void removeQueue(GstElement* pipeline, Branch& branch);

    void freeBranch(Branch& branch);

} // namespace forwarding

} // namespace devservice
