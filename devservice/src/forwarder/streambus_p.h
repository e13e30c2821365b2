// What a stream's bus tells the forwarder. Private to the forwarder's files.
#pragma once

#include "mediaforwarder_p.h"

namespace devservice {

namespace forwarding {

    // A stream bus's sync handler, its data the stream, called on the posting element's thread: an element's
    // error marks the player it belongs to as failed, or else the stream as gone. Nothing pops a stream's
    // bus, so every message ends here. One left queued would hold its source element, and with it a departed
    // player's webrtcbin, ICE agent and socket, until the stream ends.
    GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data);

} // namespace forwarding

} // namespace devservice
