/*
 * Builds SDP offers from fixed text: a session head with its BUNDLE group, then one media section
 * per m-line from mediaSection(). All sections share one ICE ufrag and password, one DTLS
 * fingerprint and one loopback host candidate on port 50100. They differ only in kind, mid,
 * direction and whether they carry a sending track's msid and ssrc lines. player() and
 * publisherWithReceiveOnlyExtras() choose the sections and list the same mids, in the same order,
 * in BUNDLE.
 */
#pragma once

// Offers as a standard browser makes them (unified plan, gathering complete), written out by hand.

#include <string>

namespace browseroffers {

// One m-line of a browser's offer: its video lists every codec the browser sends, its audio Opus and the
// telephone codecs; each with the browser's header extensions and congestion feedback.
inline std::string mediaSection(const std::string& kind, int mid, const std::string& direction, bool sends)
{
    // The mid is the index passed by the caller, as text. Callers pass 0, 1, ... in order,
    // matching the list given to sessionHead.
    const std::string id = std::to_string(mid);
    std::string text;
    // Every payload type on the m-line has its own rtpmap below: 11 for video (96 to 118), 8 for
    // audio (111 to 126).
    if (kind == "video")
        text = "m=video 50100 UDP/TLS/RTP/SAVPF 96 97 98 99 102 103 45 46 116 117 118\r\n";
    else
        text = "m=audio 50100 UDP/TLS/RTP/SAVPF 111 63 9 0 8 13 110 126\r\n";
    // This ufrag and password are what AnsweringOffers signs its checks with as the offerer.
    // Changing them here means changing kOfferUfrag too.
    text += "c=IN IP4 127.0.0.1\r\n"
            "a=rtcp:9 IN IP4 0.0.0.0\r\n"
            "a=candidate:1467250027 1 udp 2122260223 127.0.0.1 50100 typ host generation 0 network-id 1\r\n"
            "a=ice-ufrag:Wq7Z\r\n"
            "a=ice-pwd:x3Rb7bEjOr0/XqXDe8yP5sH2\r\n"
            "a=ice-options:trickle\r\n"
            "a=fingerprint:sha-256 "
            "5B:3D:0A:51:8E:1C:44:9F:23:6E:AF:10:7B:C2:94:DD:E1:08:5A:3F:67:92:CC:41:0E:B8:76:2A:F3:19:D5:"
            "60\r\n"
            "a=setup:actpass\r\n"
            "a=mid:"
        + id + "\r\n";
    // Where video and audio use the same URI (ids 2, 4 and 9), they use the same id, because one
    // bundled transport needs each id to name a single extension.
    if (kind == "video")
        text += "a=extmap:1 urn:ietf:params:rtp-hdrext:toffset\r\n"
                "a=extmap:2 http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time\r\n"
                "a=extmap:3 urn:3gpp:video-orientation\r\n"
                "a=extmap:4 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01\r\n"
                "a=extmap:9 urn:ietf:params:rtp-hdrext:sdes:mid\r\n";
    else
        text += "a=extmap:14 urn:ietf:params:rtp-hdrext:ssrc-audio-level\r\n"
                "a=extmap:2 http://www.webrtc.org/experiments/rtp-hdrext/abs-send-time\r\n"
                "a=extmap:4 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01\r\n"
                "a=extmap:9 urn:ietf:params:rtp-hdrext:sdes:mid\r\n";
    // direction is written as given, for example sendrecv or recvonly.
    text += "a=" + direction + "\r\n";
    // Only sending sections name the camera stream and a track, and only they get ssrc lines
    // below.
    if (sends)
        text += "a=msid:camera " + kind + "-track\r\n";
    text += "a=rtcp-mux\r\n";
    // Each video codec is followed by its rtx partner, tied by apt, so 97 retransmits 96 and 99
    // retransmits 98.
    if (kind == "video")
        text += "a=rtcp-rsize\r\n"
                "a=rtpmap:96 VP8/90000\r\n"
                "a=rtcp-fb:96 goog-remb\r\n"
                "a=rtcp-fb:96 transport-cc\r\n"
                "a=rtcp-fb:96 ccm fir\r\n"
                "a=rtcp-fb:96 nack\r\n"
                "a=rtcp-fb:96 nack pli\r\n"
                "a=rtpmap:97 rtx/90000\r\n"
                "a=fmtp:97 apt=96\r\n"
                "a=rtpmap:98 VP9/90000\r\n"
                "a=rtcp-fb:98 goog-remb\r\n"
                "a=rtcp-fb:98 transport-cc\r\n"
                "a=rtcp-fb:98 ccm fir\r\n"
                "a=rtcp-fb:98 nack\r\n"
                "a=rtcp-fb:98 nack pli\r\n"
                "a=fmtp:98 profile-id=0\r\n"
                "a=rtpmap:99 rtx/90000\r\n"
                "a=fmtp:99 apt=98\r\n"
                "a=rtpmap:102 H264/90000\r\n"
                "a=rtcp-fb:102 goog-remb\r\n"
                "a=rtcp-fb:102 transport-cc\r\n"
                "a=rtcp-fb:102 ccm fir\r\n"
                "a=rtcp-fb:102 nack\r\n"
                "a=rtcp-fb:102 nack pli\r\n"
                "a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42001f\r\n"
                "a=rtpmap:103 rtx/90000\r\n"
                "a=fmtp:103 apt=102\r\n"
                "a=rtpmap:45 AV1/90000\r\n"
                "a=rtcp-fb:45 goog-remb\r\n"
                "a=rtcp-fb:45 transport-cc\r\n"
                "a=rtcp-fb:45 ccm fir\r\n"
                "a=rtcp-fb:45 nack\r\n"
                "a=rtcp-fb:45 nack pli\r\n"
                "a=rtpmap:46 rtx/90000\r\n"
                "a=fmtp:46 apt=45\r\n"
                "a=rtpmap:116 red/90000\r\n"
                "a=rtpmap:117 rtx/90000\r\n"
                "a=fmtp:117 apt=116\r\n"
                "a=rtpmap:118 ulpfec/90000\r\n";
    else
        text += "a=rtpmap:111 opus/48000/2\r\n"
                "a=rtcp-fb:111 transport-cc\r\n"
                "a=fmtp:111 minptime=10;useinbandfec=1\r\n"
                "a=rtpmap:63 red/48000/2\r\n"
                "a=fmtp:63 111/111\r\n"
                "a=rtpmap:9 G722/8000\r\n"
                "a=rtpmap:0 PCMU/8000\r\n"
                "a=rtpmap:8 PCMA/8000\r\n"
                "a=rtpmap:13 CN/8000\r\n"
                "a=rtpmap:110 telephone-event/48000\r\n"
                "a=rtpmap:126 telephone-event/8000\r\n";
    if (sends) {
        // Video pairs its media SSRC with retransmission SSRC 3530437310 in a FID group. Both
        // carry the same cname and msid.
        const std::string ssrc = kind == "video" ? "2868120405" : "1729408823";
        if (kind == "video")
            text += "a=ssrc-group:FID " + ssrc + " 3530437310\r\n";
        text += "a=ssrc:" + ssrc + " cname:c7DqbGbEOn6B0bwp\r\n";
        text += "a=ssrc:" + ssrc + " msid:camera " + kind + "-track\r\n";
        if (kind == "video")
            text += "a=ssrc:3530437310 cname:c7DqbGbEOn6B0bwp\r\n"
                    "a=ssrc:3530437310 msid:camera video-track\r\n";
    }
    return text;
}

// bundle lists the mids separated by spaces, for example "0 1". msid-semantic names the camera
// stream that sending sections refer to.
inline std::string sessionHead(const std::string& bundle)
{
    return "v=0\r\n"
           "o=- 4611731400430051336 2 IN IP4 127.0.0.1\r\n"
           "s=-\r\n"
           "t=0 0\r\n"
           "a=group:BUNDLE "
        + bundle
        + "\r\n"
          "a=extmap-allow-mixed\r\n"
          "a=msid-semantic: WMS camera\r\n";
}

// A publisher's camera and microphone (addTrack: sendrecv), and two transceivers it added to receive only
// (video, then audio): mids 0 to 3.
inline std::string publisherWithReceiveOnlyExtras()
{
    // Sections are concatenated in mid order, 0 to 3, so each m-line's position matches its mid
    // and the BUNDLE list.
    return sessionHead("0 1 2 3") + mediaSection("video", 0, "sendrecv", true)
        + mediaSection("audio", 1, "sendrecv", true) + mediaSection("video", 2, "recvonly", false)
        + mediaSection("audio", 3, "recvonly", false);
}

// A player's two receive-only transceivers (video, audio): mids 0 and 1.
inline std::string player()
{
    // Two receive-only sections, so this offer has no msid or ssrc lines.
    return sessionHead("0 1") + mediaSection("video", 0, "recvonly", false)
        + mediaSection("audio", 1, "recvonly", false);
}

} // namespace browseroffers
