// How the forwarder answers an offer with one of its webrtcbins. Private to the forwarder's files.
#pragma once

#include <devservice/forwarder/offerrules.h>

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/gst.h>

#include <chrono>
#include <string>

namespace devservice {

namespace forwarding {

    // Whether the answer keeps the SSRC lines webrtcbin writes.
    enum class Ssrcs { Announced, Unannounced };

    // Applies the read offer, answers it, and waits for gathering to complete. `reading` tells what the
    // answer forwards; the answer is checked before webrtcbin takes it as its own: a line it was given to
    // send on and then rejected would fail an assertion of its, and end the process.
    bool answerOffer(GstElement* webrtc, const offerrules::OfferReading& read, Ssrcs ssrcs,
        std::chrono::milliseconds timeout, std::chrono::milliseconds promiseTimeout, std::string& answerText,
        offerrules::AnswerReading& reading, std::string& error);

} // namespace forwarding

} // namespace devservice
