#pragma once

#include <devservice/forwarder/mediaforwarder.h>

#include <string>
#include <vector>

namespace devservice::offerrules {

// What an offer to the forwarder may carry, and how each of its m-lines is answered: SDP text in, no
// pipeline, no socket. Free functions, callable from any thread.
//
// A publisher's m-line is forwarded when it is open and sends (sendrecv, sendonly), a player's when it is
// open and receives (sendrecv, recvonly), in either case listing the one codec of its kind the forwarder
// carries (VP8 video, Opus audio). A line's formats are those its m-line lists, each read as a number from 0
// to 127: an rtpmap of a payload the line does not list, or a second rtpmap of one, names no codec. Every
// other m-line (receive-only extras of a browser's publisher, another kind, another codec) is answered
// inactive, in its place, with its mid. A stream is one video and one audio stream, and so is what a player
// is sent: a second forwarded m-line of a kind refuses the offer whole (Refusal::ExtraMedia), as does an
// offer with nothing to forward (Refusal::NoCarriedCodec) and a publisher's sending video or audio m-line
// without its kind's codec (its stream would end at its first player).

enum class Side { Publish, Play };

struct Line {
    std::string kind; // "video", "audio", "application", ...
    bool forwarded = false; // else answered inactive
};

struct OfferReading {
    bool ok = false;
    ForwarderAnswer::Refusal refusal = ForwarderAnswer::Refusal::None; // why it is refused, beyond unreadable
    std::string error; // when not ok
    std::vector<Line> lines; // in the offer's order
    // The offer as the answering webrtcbin is given it: each forwarded m-line keeps only its kind's codec,
    // that codec's retransmission format, and the feedback the forwarder honours (retransmission requests,
    // picture-loss and full-picture requests).
    std::string offer;
};

OfferReading readOffer(const std::string& sdp, Side side);

// What an answer made to a read offer forwards: for each m-line, the payload type it gave its kind's
// forwarded codec, or -1 (a line not forwarded). Refused when it has not the offer's m-lines, when a line the
// offer forwards is not answered open (a port, not inactive) with its kind's codec, or when it opens a video
// or audio line the offer does not forward.
struct AnswerReading {
    bool ok = false;
    ForwarderAnswer::Refusal refusal = ForwarderAnswer::Refusal::None;
    std::string error;
    std::vector<int> payloads;
};

AnswerReading readAnswer(const std::string& sdp, const std::vector<Line>& offered);

// A player's answer as a standard player can place what it is sent, whatever the order of its lines: every
// line not forwarded is rejected (port 0) and left out of the BUNDLE group, save the offerer's tagged line
// (the group's first), which keeps the bundle's transport and its candidates, answered inactive: rejecting
// it would reject the whole group, and an offerer that keeps its transport there (webrtcbin) could not
// follow the transport to another line. The answer as it stands when it is not one of `lines`.
std::string placeableAnswer(const std::string& sdp, const std::vector<Line>& lines);

} // namespace devservice::offerrules
