/*
 * A WebRTC test peer on GStreamer's webrtcbin, either a publisher that encodes a test picture
 * (VP8) and a sine tone (Opus) and sends them, or a player that receives, decodes and measures
 * them. The constructor builds the pipeline and sets it playing; offer() and then setAnswer()
 * carry the SDP exchange, after which connected() and waitConnected() report the link. As
 * webrtcbin adds its inner elements, onElementAdded installs probes that record what crosses the
 * wire and can drop datagrams to feign loss or withhold DTLS. The records include RTP wire times
 * keyed by SSRC and sequence number, sender reports, RTCP goodbyes and received SSRCs. Probes run
 * on streaming threads while the test reads through the accessors and measureWireDelays, so each
 * record sits behind one of m_wireMutex, m_ssrcMutex, m_padMutex or m_soundMutex.
 */
#include "support/gst_webrtc_peer.h"
#include "support/wait_for.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

namespace {

    // Splits the environment variable on commas and skips empty pieces, so "a,,b" gives two
    // entries and an unset variable gives none.
    std::vector<std::string> iceAddresses()
    {
        std::vector<std::string> addresses;
        const char* value = std::getenv("TAVICAST_ICE_ADDRESSES");
        std::stringstream list(value ? value : "");
        std::string address;
        while (std::getline(list, address, ','))
            if (!address.empty())
                addresses.push_back(address);
        return addresses;
    }

    // Runs before any gathering, on the ICE object webrtcbin exposes; when it has none, nothing is
    // changed.
    void configureIce(GstElement* webrtc)
    {
        GObject* ice = nullptr;
        g_object_get(webrtc, "ice-agent", &ice, nullptr);
        if (!ice)
            return;
        // Turns TCP candidates off on the ICE object and again, with UPnP, on its inner agent, so
        // candidates come from UDP alone.
        g_object_set(ice, "ice-tcp", FALSE, nullptr);
        // g_object_get hands back references to object properties, which is why agent and ice are
        // unreferenced after use.
        GObject* agent = nullptr;
        g_object_get(ice, "agent", &agent, nullptr);
        if (agent) {
            g_object_set(agent, "upnp", FALSE, "ice-tcp", FALSE, nullptr);
            g_object_unref(agent);
        }
        // Each listed address is offered to the agent as a local address; whether it was added is
        // not checked.
        for (const std::string& address : iceAddresses()) {
            gboolean added = FALSE;
            g_signal_emit_by_name(ice, "add-local-ip-address", address.c_str(), &added);
        }
        g_object_unref(ice);
    }

    // The payload types differ from the publisher's, so that the forwarder has to rewrite them.
    GstCaps* codecCaps(bool video, GstWebrtcPeer::Role role)
    {
        // The publisher's preferences use 97 and 111, a player's (and a publisher's receive-only
        // extras) 102 and 109.
        const bool publisher = role == GstWebrtcPeer::Role::Publisher;
        return video ? gst_caps_from_string(publisher
                           ? "application/x-rtp,media=video,encoding-name=VP8,clock-rate=90000,payload=97"
                           : "application/x-rtp,media=video,encoding-name=VP8,clock-rate=90000,payload=102")
                     : gst_caps_from_string(publisher ? "application/x-rtp,media=audio,encoding-name=OPUS,"
                                                        "clock-rate=48000,encoding-params=(string)2,payload=111"
                                                      : "application/x-rtp,media=audio,encoding-name=OPUS,"
                                                        "clock-rate=48000,encoding-params=(string)2,payload=109");
    }

    bool waitPromise(GstPromise* promise)
    {
        // Blocks until the promise is settled; only a reply counts as success, so an expired or
        // interrupted promise reads as failure.
        return gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED;
    }

    GstPadProbeReturn countBuffers(GstPad*, GstPadProbeInfo*, gpointer counter)
    {
        // The user data is the std::atomic<int> to bump; the buffer always passes.
        ++*static_cast<std::atomic<int>*>(counter);
        return GST_PAD_PROBE_OK;
    }

    // Feedback (NACK, picture-loss requests) goes out when it is due, and receiver reports come about every
    // `interval` (a second by default, as a browser's with video do): RTCP's default share and five-second
    // minimum interval let a GStreamer session report seconds apart.
    void configureSession(GstElement* element, std::chrono::milliseconds interval)
    {
        // Equal fixed bandwidth shares for receivers and senders, and a minimum interval in
        // nanoseconds: a 1000 ms interval becomes 1000 × GST_MSECOND = 10^9 ns.
        g_object_set(element, "rtcp-rr-bandwidth", 100000, "rtcp-rs-bandwidth", 100000, "rtcp-min-interval",
            guint64(interval.count()) * GST_MSECOND, nullptr);
    }

    // Whether a datagram is RTP (not RTCP, STUN or DTLS): version 2, a payload type outside RTCP's 72..76.
    bool isRtp(const guint8* data, gsize size)
    {
        // The top two bits of the first byte are the version; the low seven bits of the second are
        // the payload type with the marker bit masked off. RTCP packet types 200..204 read as
        // 72..76 once masked, so a sender report (200, 0xC8) reads 72 and is not RTP. Twelve bytes
        // is the fixed RTP header.
        return size >= 12 && (data[0] >> 6) == 2 && ((data[1] & 0x7F) < 72 || (data[1] & 0x7F) > 76);
    }

    // A probe on the pad `padName` of the element `elementName` inside `bin`, where there is one.
    void probePad(GstElement* bin, const char* elementName, const char* padName, GstPadProbeType type,
        GstPadProbeCallback callback, gpointer data)
    {
        // With no element of that name, or no such pad, nothing is installed; the probe has no
        // destroy notify, so `data` must outlive the pad.
        GstElement* element = gst_bin_get_by_name(GST_BIN(bin), elementName);
        if (!element)
            return;
        GstPad* pad = gst_element_get_static_pad(element, padName);
        if (pad) {
            gst_pad_add_probe(pad, type, callback, data, nullptr);
            gst_object_unref(pad);
        }
        gst_object_unref(element);
    }

    // Decoded sound arrives as 48 kHz mono (the caps in onPadAdded force it).
    constexpr int kSoundRate = 48000;
    // keepSound keeps the newest fifth of a second, 9600 samples, and the level readers wait for
    // that many.
    constexpr size_t kSoundKept = kSoundRate / 5;

    GstPadProbeReturn countKeyFrames(GstPad*, GstPadProbeInfo* info, gpointer counter)
    {
        // A buffer without the delta-unit flag is a key frame; this runs on the video encoder's
        // output.
        if (!GST_BUFFER_FLAG_IS_SET(GST_PAD_PROBE_INFO_BUFFER(info), GST_BUFFER_FLAG_DELTA_UNIT))
            ++*static_cast<std::atomic<int>*>(counter);
        return GST_PAD_PROBE_OK;
    }

    uint32_t bigEndian32(const uint8_t* data)
    {
        // Reads four bytes in network order, as RTP and RTCP carry SSRCs.
        return uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
    }

} // namespace

// The datagrams that pass a peer's ICE sink or source, and the stamps of a publisher's pictures.
struct WireWatch {
    // Both callbacks take the GstWebrtcPeer as user data; this one hands each mapped datagram to
    // noteDatagram and drops what it refuses.
    static GstPadProbeReturn onDatagrams(GstPad* pad, GstPadProbeInfo* info, gpointer data);
    static GstPadProbeReturn onRawVideo(GstPad* pad, GstPadProbeInfo* info, gpointer data);
};

GstWebrtcPeer::GstWebrtcPeer(Role role, Options options)
    : m_role(role)
    , m_options(options)
{
    // gst_init may run for every peer; calls after the first do nothing.
    gst_init(nullptr, nullptr);
    // Naming webrtcbin "webrtc" lets each media branch end in "webrtc.", which requests a sink pad
    // and so a transceiver per branch.
    std::string description = "webrtcbin name=webrtc bundle-policy=max-bundle";
    if (role == Role::Publisher) {
        // Live test pattern at 320x240 and 30 frames a second, encoded with the fastest deadline;
        // the encoder and payloader are named so later code can find them by name.
        if (options.video)
            description += " videotestsrc is-live=true pattern=smpte ! "
                           "video/x-raw,width=320,height=240,framerate=30/1"
                           " ! vp8enc deadline=1 keyframe-max-dist="
                + std::to_string(options.keyFrameDistance) + " name=encoder ! rtpvp8pay name=videopay pt="
                + std::to_string(kVideoPayloadType) + " ! webrtc.";
        if (options.audio)
            description += " audiotestsrc is-live=true wave=sine ! audioconvert ! audioresample"
                           " ! opusenc name=soundencoder ! rtpopuspay pt="
                + std::to_string(kSoundPayloadType) + " ! webrtc.";
    }
    // A parse error is printed but not returned; construction goes on with whatever m_pipeline
    // holds.
    if (role == Role::Publisher) {
        GError* error = nullptr;
        m_pipeline = gst_parse_launch(description.c_str(), &error);
        if (error) {
            g_printerr("test peer: %s\n", error->message);
            g_error_free(error);
        }
        m_webrtc = gst_bin_get_by_name(GST_BIN(m_pipeline), "webrtc");
        // On each encoder present, a probe drops every encoded buffer while m_mediaHeld is true
        // (holdMedia), so media stops leaving without the pipeline stopping.
        for (const char* name : { "encoder", "soundencoder" }) {
            GstElement* encoder = gst_bin_get_by_name(GST_BIN(m_pipeline), name);
            if (!encoder)
                continue;
            GstPad* encoded = gst_element_get_static_pad(encoder, "src");
            gst_pad_add_probe(
                encoded, GST_PAD_PROBE_TYPE_BUFFER,
                [](GstPad*, GstPadProbeInfo*, gpointer held) {
                    return static_cast<std::atomic<bool>*>(held)->load() ? GST_PAD_PROBE_DROP
                                                                         : GST_PAD_PROBE_OK;
                },
                &m_mediaHeld, nullptr);
            gst_object_unref(encoded);
            gst_object_unref(encoder);
        }
        // Video only: key frames are counted on the encoder's output, and onRawVideo on its input
        // moves picture stamps by m_videoShift. Starting at minus videoBehind, 300 ms behind gives
        // -300,000,000 ns, so each picture is stamped 300 ms earlier.
        if (GstElement* encoder = gst_bin_get_by_name(GST_BIN(m_pipeline), "encoder")) {
            GstPad* encoded = gst_element_get_static_pad(encoder, "src");
            gst_pad_add_probe(encoded, GST_PAD_PROBE_TYPE_BUFFER, countKeyFrames, &m_keyFrames, nullptr);
            m_videoShift = -int64_t(options.videoBehind.count()) * int64_t(GST_MSECOND);
            GstPad* raw = gst_element_get_static_pad(encoder, "sink");
            gst_pad_add_probe(raw, GST_PAD_PROBE_TYPE_BUFFER, WireWatch::onRawVideo, this, nullptr);
            gst_object_unref(raw);
            gst_object_unref(encoded);
            gst_object_unref(encoder);
        }
    } else {
        // A player starts with a bare webrtcbin; its decoding branches are added per incoming pad
        // in onPadAdded.
        m_pipeline = gst_pipeline_new(nullptr);
        m_webrtc = gst_element_factory_make("webrtcbin", nullptr);
        // A lost packet asked again needs time to come back.
        g_object_set(m_webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency",
            options.nack ? 200u : 0u, nullptr);
        // The extra reference goes to the bin, so m_webrtc keeps one of its own, which the
        // destructor releases.
        gst_bin_add(GST_BIN(m_pipeline), GST_ELEMENT(gst_object_ref(m_webrtc)));
    }
    configureIce(m_webrtc);
    // deep-element-added fires for elements added at any depth inside webrtcbin, which is how
    // onElementAdded reaches sessions, ICE elements and SRTP decoders.
    g_signal_connect(m_webrtc, "deep-element-added", G_CALLBACK(onElementAdded), this);
    if (role == Role::Publisher) {
        // Sender reports map RTP time to when a packet's media was captured. Mapped to when it is sent (the
        // default), their RTP time ran seconds ahead of the packets' and receivers threw them away.
        GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(m_webrtc), "rtpbin");
        g_object_set(rtpbin, "rtcp-sync-send-time", FALSE, nullptr);
        gst_object_unref(rtpbin);
    }

    if (role == Role::Player) {
        // One receive-only transceiver per enabled medium, video first, with the player's payload
        // types; a video transceiver also sends NACKs when options.nack is set.
        for (bool video : { true, false }) {
            if (video ? !options.video : !options.audio)
                continue;
            GstCaps* caps = codecCaps(video, role);
            GstWebRTCRTPTransceiver* transceiver = nullptr;
            g_signal_emit_by_name(
                m_webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps, &transceiver);
            if (video && options.nack)
                g_object_set(transceiver, "do-nack", TRUE, nullptr);
            gst_object_unref(transceiver);
            gst_caps_unref(caps);
        }
        g_signal_connect(m_webrtc, "pad-added", G_CALLBACK(onPadAdded), this);
    } else {
        // The offer needs m-lines before caps reach the sink pads.
        GArray* transceivers = nullptr;
        g_signal_emit_by_name(m_webrtc, "get-transceivers", &transceivers);
        // The transceivers here come from the sink pads requested while parsing, video first; the
        // first is given video preferences only when video is on. With both media, 0 gets VP8 at
        // 97 and 1 Opus at 111; with audio alone, 0 gets Opus.
        for (guint i = 0; transceivers && i < transceivers->len; ++i) {
            GstWebRTCRTPTransceiver* transceiver = g_array_index(transceivers, GstWebRTCRTPTransceiver*, i);
            GstCaps* caps = codecCaps(options.video && i == 0, role);
            g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY,
                "codec-preferences", caps, nullptr);
            gst_caps_unref(caps);
        }
        if (transceivers)
            g_array_unref(transceivers);
        // Extra receive-only m-lines alternate video, audio, video… with the player's caps, so 3
        // extras give video, audio, video.
        for (int extra = 0; extra < options.receiveOnlyExtras; ++extra) {
            GstCaps* caps = codecCaps(extra % 2 == 0, Role::Player);
            GstWebRTCRTPTransceiver* transceiver = nullptr;
            g_signal_emit_by_name(m_webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY,
                caps, &transceiver);
            if (transceiver)
                gst_object_unref(transceiver);
            gst_caps_unref(caps);
        }
    }
    // From here the live test sources run; a publisher's media goes out once the connection is up.
    gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
}

GstWebrtcPeer::~GstWebrtcPeer()
{
    // The pipeline must reach NULL, and the held video pad be released, before the last references
    // go.
    stop();
    gst_object_unref(m_webrtc);
    gst_object_unref(m_pipeline);
}

// Reads the goodbyes (RTCP BYE) out of each compound report this peer's RTP session sends, before SRTCP
// enciphers it.
int GstWebrtcPeer::noteSentReports(GObject*, GstBuffer* buffer, int, void* data)
{
    // Each compound report is walked packet by packet while the version bits read 2; a packet's
    // length field counts 32-bit words minus one, so a field of 1 means 8 bytes.
    auto* self = static_cast<GstWebrtcPeer*>(data);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ))
        return FALSE;
    std::set<uint32_t> leaving;
    for (size_t at = 0; at + 4 <= map.size && (map.data[at] >> 6) == 2;) {
        const size_t length = (size_t(map.data[at + 2]) << 8 | map.data[at + 3]) * 4 + 4;
        // A packet running past the buffer ends the walk; the packets before it are still read.
        if (at + length > map.size)
            break;
        // Type 203 is a goodbye: the low five bits of the first byte count its sources, and each
        // SSRC follows the 4-byte header, read only while inside the packet's length.
        if (map.data[at + 1] == 203) {
            const size_t sources = map.data[at] & 0x1F;
            for (size_t i = 0; i < sources && 4 + 4 * i + 4 <= length; ++i)
                leaving.insert(bigEndian32(map.data + at + 4 + 4 * i));
        }
        at += length;
    }
    gst_buffer_unmap(buffer, &map);
    // The lock is taken only when goodbyes were found, and they are merged into the set, which
    // keeps each SSRC once.
    if (!leaving.empty()) {
        std::lock_guard<std::mutex> lock(self->m_ssrcMutex);
        self->m_goodbyes.insert(leaving.begin(), leaving.end());
    }
    return FALSE;
}

std::set<uint32_t> GstWebrtcPeer::goodbyes() const
{
    // Returns a copy taken under the lock, since reports are noted on the session's thread.
    std::lock_guard<std::mutex> lock(m_ssrcMutex);
    return m_goodbyes;
}

// An atomic store, read by the encoder probes installed in the constructor.
void GstWebrtcPeer::holdMedia(bool held) { m_mediaHeld = held; }

// 0 when there is no video payloader or its output has no caps yet; otherwise the SSRC from the
// payloader's stats.
uint32_t GstWebrtcPeer::videoSsrc() const
{
    GstElement* payloader = gst_bin_get_by_name(GST_BIN(m_pipeline), "videopay");
    if (!payloader)
        return 0;
    GstStructure* stats = nullptr;
    g_object_get(payloader, "stats", &stats, nullptr);
    guint ssrc = 0;
    GstCaps* caps = nullptr;
    if (GstPad* out = gst_element_get_static_pad(payloader, "src")) {
        caps = gst_pad_get_current_caps(out); // the SSRC is settled once its caps are
        gst_object_unref(out);
    }
    if (stats && caps)
        gst_structure_get_uint(stats, "ssrc", &ssrc);
    if (caps)
        gst_caps_unref(caps);
    if (stats)
        gst_structure_free(stats);
    gst_object_unref(payloader);
    return ssrc;
}

// End of stream into the pipeline; the sources stop and send no more media.
void GstWebrtcPeer::endMedia() { gst_element_send_event(m_pipeline, gst_event_new_eos()); }

void GstWebrtcPeer::stop()
{
    // Setting NULL twice is harmless, so stop() may run from closeDtls and again from the
    // destructor.
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    // Under m_padMutex, so requestKeyFrame cannot take a reference to the pad while it is
    // released.
    std::lock_guard<std::mutex> lock(m_padMutex);
    if (m_videoSource)
        gst_object_unref(m_videoSource);
    m_videoSource = nullptr;
}

// Sessions get their RTCP timing; a player's decrypted RTP is watched, and what passes each peer's wire (its
// DTLS records, the RTP and sender reports it sends or receives).
void GstWebrtcPeer::onElementAdded(GstElement*, GstElement*, GstElement* element, void* data)
{
    auto* self = static_cast<GstWebrtcPeer*>(data);
    const char* type = G_OBJECT_TYPE_NAME(element);
    // Each RTP session gets the report interval and a watch on the reports it is about to send.
    if (std::strcmp(type, "GstRtpSession") == 0) {
        configureSession(element, self->m_options.reportInterval);
        GObject* session = nullptr;
        g_object_get(element, "internal-session", &session, nullptr);
        if (session) {
            g_signal_connect(session, "on-sending-rtcp", G_CALLBACK(noteSentReports), self);
            g_object_unref(session);
        }
    } else if (std::strcmp(type, "GstClockSync") == 0 && self->m_role == Role::Publisher) {
        // A publisher sends what it encodes at once, whatever its stamps, as a browser does; webrtcbin would
        // hold each packet until the clock reaches its stamp.
        g_object_set(element, "sync", FALSE, nullptr);
    } else if (std::strcmp(type, "GstRtpJitterBuffer") == 0 && self->m_options.nack) {
        g_object_set(element, "do-retransmission", TRUE, nullptr);
    } else if (std::strcmp(type, "GstSrtpDec") == 0 && self->m_role == Role::Player) {
        GstPad* pad = gst_element_get_static_pad(element, "rtp_src");
        gst_pad_add_probe(
            pad, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad*, GstPadProbeInfo* info, gpointer data) {
                auto* self = static_cast<GstWebrtcPeer*>(data);
                GstMapInfo map;
                GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
                if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                    if (isRtp(map.data, map.size)) {
                        const uint32_t ssrc = uint32_t(map.data[8]) << 24 | uint32_t(map.data[9]) << 16
                            | uint32_t(map.data[10]) << 8 | map.data[11];
                        std::lock_guard<std::mutex> lock(self->m_ssrcMutex);
                        self->m_receivedSsrcs.insert(ssrc);
                    }
                    gst_buffer_unmap(buffer, &map);
                }
                return GST_PAD_PROBE_OK;
            },
            self, nullptr);
        gst_object_unref(pad);
    } else if (std::strcmp(type, "GstNiceSink") == 0 || std::strcmp(type, "GstNiceSrc") == 0) {
        // What a publisher sends and what a player receives, with the time it passes the socket.
        const bool sink = std::strcmp(type, "GstNiceSink") == 0;
        // ICE sinks are probed in both roles, ICE sources only in a player; noteDatagram then
        // decides what is recorded or dropped.
        if (!sink && self->m_role != Role::Player)
            return;
        // Both single buffers and buffer lists are probed, since either may pass.
        GstPad* pad = gst_element_get_static_pad(element, sink ? "sink" : "src");
        gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            WireWatch::onDatagrams, self, nullptr);
        gst_object_unref(pad);
    }
}

// Raw pictures stamped off the time they were made (those that would go below zero are dropped): the
// payloader and the RTP session take the stamps as they are.
GstPadProbeReturn WireWatch::onRawVideo(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    // A zero shift, or a picture without a stamp, passes untouched. With -300 ms, a picture at 100
    // ms is dropped and one at 500 ms goes on at 200 ms; the writable copy must be put back into
    // `info` to be the one sent on.
    const int64_t shift = static_cast<GstWebrtcPeer*>(data)->m_videoShift;
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (shift == 0 || !GST_BUFFER_PTS_IS_VALID(buffer))
        return GST_PAD_PROBE_OK;
    if (int64_t(GST_BUFFER_PTS(buffer)) + shift < 0)
        return GST_PAD_PROBE_DROP;
    buffer = gst_buffer_make_writable(buffer);
    GST_BUFFER_PTS(buffer) += shift;
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

void GstWebrtcPeer::jumpVideo(std::chrono::milliseconds ahead)
{
    // Adds to the current shift, so 300 ms behind followed by a 100 ms jump leaves pictures 200 ms
    // behind.
    m_videoShift += int64_t(ahead.count()) * int64_t(GST_MSECOND);
}

GstPadProbeReturn WireWatch::onDatagrams(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    auto* self = static_cast<GstWebrtcPeer*>(data);
    // A sink pad is an ICE sink, so its datagrams are being sent.
    const bool sent = GST_PAD_DIRECTION(pad) == GST_PAD_SINK;
    const auto pass = [&](GstBuffer* buffer) {
        GstMapInfo map;
        bool passes = true;
        // A buffer that cannot be mapped passes unchecked.
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            passes = self->noteDatagram(map.data, map.size, sent);
            gst_buffer_unmap(buffer, &map);
        }
        return passes;
    };
    // A single buffer is dropped when noteDatagram refuses it.
    if (!(info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST))
        return pass(GST_PAD_PROBE_INFO_BUFFER(info)) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
    // In a list, the refused indices are collected, then removed from the back so earlier indices
    // stay valid: {1, 3} removes 3, then 1.
    GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
    std::vector<guint> lost;
    for (guint i = 0; i < gst_buffer_list_length(list); ++i) {
        if (!pass(gst_buffer_list_get(list, i)))
            lost.push_back(i);
    }
    if (!lost.empty()) {
        list = gst_buffer_list_make_writable(list);
        for (auto i = lost.rbegin(); i != lost.rend(); ++i)
            gst_buffer_list_remove(list, *i, 1);
        GST_PAD_PROBE_INFO_DATA(info) = list;
    }
    return GST_PAD_PROBE_OK;
}

// Returns false to drop the datagram. DTLS withholding and the close-alert check come first, then
// a player's report loss; only then are the publisher's sent and the player's received RTP and
// sender reports recorded.
bool GstWebrtcPeer::noteDatagram(const uint8_t* data, size_t size, bool sent)
{
    // DTLS records open with a content type of 20 to 63; STUN never passes the ICE elements.
    if (sent && m_options.withholdDtls && !m_dtlsReleased && size > 0 && data[0] >= 20 && data[0] <= 63)
        return false;
    // A DTLS record of content type 21 (alert); once connected, only a closing side sends one.
    if (sent && size > 13 && data[0] == 21 && data[1] == 0xFE)
        m_closeAlertSent = true;
    // SRTCP leaves the first header in the clear, and a sender or receiver report opens every compound.
    if (sent && m_role == Role::Player && size >= 8 && (data[0] >> 6) == 2
        && (data[1] == 200 || data[1] == 201)) {
        // Counts every report a player sends; with reportLossEvery 4 the 4th, 8th, … are dropped,
        // and any other may still be dropped with probability reportLoss.
        const int reports = ++m_reportsSent;
        if (m_options.reportLossEvery > 0 && reports % m_options.reportLossEvery == 0)
            return false;
        if (m_options.reportLoss > 0 && g_random_double() < m_options.reportLoss)
            return false;
    }
    // Only the publisher's sent and the player's received datagrams are timed, so the two sides of
    // one packet can be matched.
    const bool watched = sent == (m_role == Role::Publisher);
    if (!watched || size < 8 || (data[0] >> 6) != 2)
        return true;
    // The headers stay in the clear under SRTP and SRTCP.
    const int64_t time = g_get_monotonic_time();
    std::lock_guard<std::mutex> lock(m_wireMutex);
    if (isRtp(data, size)) {
        // The loss settings act only on what is sent, so they only ever drop packets in a
        // publisher.
        if (sent && m_options.loss > 0 && g_random_double() < m_options.loss)
            return false;
        if (sent && size > 1 && (data[1] & 0x7F) == kVideoPayloadType && m_videoLost)
            return false;
        if (sent && size > 1 && (data[1] & 0x7F) == kSoundPayloadType && m_soundLost)
            return false;
        // The key is SSRC << 16 | sequence number: SSRC 0x12345678 with sequence 7 gives
        // 0x123456780007. emplace keeps the first time seen for a key, and a dropped packet is
        // never recorded.
        const uint64_t key = uint64_t(bigEndian32(data + 8)) << 16 | (uint64_t(data[2]) << 8 | data[3]);
        m_wireTimes.emplace(key, time);
        m_lastWireTime = time;
    } else if (data[1] == 200) {
        // Not RTP and of type 200: a sender report, counted under the sender SSRC in bytes 4..7.
        ++m_senderReports[bigEndian32(data + 4)];
    }
    return true;
}

std::map<uint64_t, int64_t> GstWebrtcPeer::wireTimes() const
{
    // A copy under the lock, since the wire probes write from streaming threads.
    std::lock_guard<std::mutex> lock(m_wireMutex);
    return m_wireTimes;
}

std::map<uint32_t, int> GstWebrtcPeer::senderReports() const
{
    std::lock_guard<std::mutex> lock(m_wireMutex);
    return m_senderReports;
}

// Polled without copying what was recorded: the probes on the wire wait for the same lock.
WireDelays measureWireDelays(const GstWebrtcPeer& sender, const GstWebrtcPeer& receiver,
    std::chrono::milliseconds span, std::chrono::milliseconds timeout)
{
    // The window runs from now to now + span in microseconds. The first wait lasts until the
    // sender has put a packet past the window, for at most span + timeout; only packets sent
    // inside the window are taken.
    const int64_t from = g_get_monotonic_time();
    const int64_t until = from + int64_t(span.count()) * 1000;
    testsupport::waitFor([&] { return sender.m_lastWireTime > until; }, span + timeout);
    std::vector<std::pair<uint64_t, int64_t>> sent;
    {
        std::lock_guard<std::mutex> lock(sender.m_wireMutex);
        for (const auto& packet : sender.m_wireTimes) {
            if (packet.second >= from && packet.second <= until)
                sent.push_back(packet);
        }
    }
    WireDelays measured;
    measured.sent = sent.size();
    // Waits up to `timeout` for the receiver to have every taken key; what never arrives is
    // counted in `sent` and `ssrcs` but gives no delay.
    testsupport::waitFor(
        [&] {
            std::lock_guard<std::mutex> lock(receiver.m_wireMutex);
            return std::all_of(sent.begin(), sent.end(),
                [&](const auto& packet) { return receiver.m_wireTimes.count(packet.first); });
        },
        timeout);
    std::lock_guard<std::mutex> lock(receiver.m_wireMutex);
    for (const auto& [packet, time] : sent) {
        measured.ssrcs.insert(uint32_t(packet >> 16));
        const auto arrived = receiver.m_wireTimes.find(packet);
        if (arrived != receiver.m_wireTimes.end()) {
            // Delays are receiver time minus sender time, in microseconds, kept overall and per
            // SSRC, each sorted ascending.
            measured.delays.push_back(arrived->second - time);
            measured.streamDelays[uint32_t(packet >> 16)].push_back(arrived->second - time);
        }
    }
    std::sort(measured.delays.begin(), measured.delays.end());
    for (auto& stream : measured.streamDelays)
        std::sort(stream.second.begin(), stream.second.end());
    return measured;
}

std::set<uint32_t> GstWebrtcPeer::receivedSsrcs() const
{
    // A copy under the lock that the SRTP probe also takes.
    std::lock_guard<std::mutex> lock(m_ssrcMutex);
    return m_receivedSsrcs;
}

bool GstWebrtcPeer::closeDtls()
{
    // End of stream into the DTLS encoder is what makes it send its close alert.
    GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(m_webrtc));
    // Every element at any depth in webrtcbin is visited; each DTLS encoder gets end of stream on
    // each of its sink pads.
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
        GstElement* element = GST_ELEMENT(g_value_get_object(&item));
        if (std::strcmp(G_OBJECT_TYPE_NAME(element), "GstDtlsEnc") == 0) {
            GstIterator* pads = gst_element_iterate_sink_pads(element);
            GValue pad = G_VALUE_INIT;
            while (gst_iterator_next(pads, &pad) == GST_ITERATOR_OK) {
                gst_pad_send_event(GST_PAD(g_value_get_object(&pad)), gst_event_new_eos());
                g_value_reset(&pad);
            }
            g_value_unset(&pad);
            gst_iterator_free(pads);
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
    // Polls every 10 ms for up to 2 s until noteDatagram has seen the alert go out.
    testsupport::waitFor(
        [&] { return bool(m_closeAlertSent); }, std::chrono::seconds(2), std::chrono::milliseconds(10));
    // The pipeline stops whether or not the alert was seen; the result tells which.
    stop();
    return m_closeAlertSent;
}

void GstWebrtcPeer::requestKeyFrame()
{
    GstPad* source = nullptr;
    {
        // The pad is referenced under the lock so stop() cannot release it mid-use; before the
        // first video pad arrives this does nothing.
        std::lock_guard<std::mutex> lock(m_padMutex);
        if (m_videoSource)
            source = GST_PAD(gst_object_ref(m_videoSource));
    }
    if (!source)
        return;
    // An upstream force-key-unit event sent on the pad that webrtcbin hands out, asking for a key
    // frame.
    gst_pad_send_event(source,
        gst_event_new_custom(GST_EVENT_CUSTOM_UPSTREAM,
            gst_structure_new("GstForceKeyUnit", "all-headers", G_TYPE_BOOLEAN, TRUE, nullptr)));
    gst_object_unref(source);
}

void GstWebrtcPeer::onPadAdded(GstElement*, GstPad* pad, void* data)
{
    auto* self = static_cast<GstWebrtcPeer*>(data);
    // Only webrtcbin's source pads carry received media.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    // The medium comes from the pad's current caps; without caps or without a "media" field, the
    // pad is treated as audio.
    const char* media = caps ? gst_structure_get_string(gst_caps_get_structure(caps, 0), "media") : nullptr;
    const bool video = media && std::string(media) == "video";
    if (caps)
        gst_caps_unref(caps);
    if (video) {
        std::lock_guard<std::mutex> lock(self->m_padMutex);
        // Only the first video pad is kept, for requestKeyFrame.
        if (!self->m_videoSource)
            self->m_videoSource = GST_PAD(gst_object_ref(pad));
    }
    // TRUE makes the bin expose ghost pads, giving it the "sink" linked below. The video
    // depayloader asks for key frames and waits for one; audio is decoded to 48 kHz mono 16-bit
    // for keepSound.
    GstElement* bin = gst_parse_bin_from_description(video
            ? "rtpvp8depay request-keyframe=true wait-for-keyframe=true ! vp8dec name=decoder ! fakesink"
            : "rtpopusdepay name=depayloader ! opusdec name=decoder ! audioconvert ! audioresample"
              " ! audio/x-raw,format=S16LE,channels=1,rate=48000 ! fakesink name=sound",
        TRUE, nullptr);
    GstElement* decoder = gst_bin_get_by_name(GST_BIN(bin), "decoder");
    GstPad* decoded = gst_element_get_static_pad(decoder, "src");
    // Decoded video frames are counted into m_videoFrames, decoded audio buffers into
    // m_audioBuffers.
    gst_pad_add_probe(decoded, GST_PAD_PROBE_TYPE_BUFFER, countBuffers,
        video ? &self->m_videoFrames : &self->m_audioBuffers, nullptr);
    gst_object_unref(decoded);
    gst_object_unref(decoder);
    // The jitter buffer tells what it gave up on with an event ahead of the next packet.
    probePad(
        bin, "depayloader", "sink", GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
            if (GST_EVENT_TYPE(event) == GST_EVENT_CUSTOM_DOWNSTREAM
                && gst_event_has_name(event, "GstRTPPacketLost"))
                ++static_cast<GstWebrtcPeer*>(data)->m_soundPacketsLost;
            return GST_PAD_PROBE_OK;
        },
        self);
    probePad(
        bin, "sound", "sink", GST_PAD_PROBE_TYPE_BUFFER,
        [](GstPad*, GstPadProbeInfo* info, gpointer data) {
            GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            GstMapInfo map;
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                static_cast<GstWebrtcPeer*>(data)->keepSound(
                    reinterpret_cast<const int16_t*>(map.data), map.size / sizeof(int16_t));
                gst_buffer_unmap(buffer, &map);
            }
            return GST_PAD_PROBE_OK;
        },
        self);
    // The bin is added, brought to the pipeline's state, then linked, so data reaching it finds it
    // running.
    gst_bin_add(GST_BIN(self->m_pipeline), bin);
    gst_element_sync_state_with_parent(bin);
    GstPad* sink = gst_element_get_static_pad(bin, "sink");
    gst_pad_link(pad, sink);
    gst_object_unref(sink);
}

void GstWebrtcPeer::keepSound(const int16_t* samples, size_t count)
{
    // Every decoded sample is counted, even those the window below lets go.
    m_soundDecoded += static_cast<long long>(count);
    std::lock_guard<std::mutex> lock(m_soundMutex);
    // Samples become floats in [-1, 1); only the newest 9600 are kept.
    for (size_t i = 0; i < count; ++i)
        m_sound.push_back(samples[i] / 32768.0f);
    if (m_sound.size() > kSoundKept)
        m_sound.erase(m_sound.begin(), m_sound.end() - kSoundKept);
}

// Goertzel's single-bin transform over Hann-windowed samples, scaled so that a sine of amplitude A reads A.
double GstWebrtcPeer::toneLevel(double hertz) const
{
    std::vector<float> sound;
    {
        std::lock_guard<std::mutex> lock(m_soundMutex);
        // Copied under the lock so the analysis does not hold up the sound probe.
        sound = m_sound;
    }
    // Reads 0 until a full fifth of a second has been kept.
    if (sound.size() < kSoundKept)
        return 0;
    const double n = double(sound.size());
    // The recurrence coefficient 2·cos(2π·f/48000) for the frequency asked.
    const double coefficient = 2 * std::cos(2 * M_PI * hertz / kSoundRate);
    double previous = 0;
    double beforePrevious = 0;
    for (size_t i = 0; i < sound.size(); ++i) {
        const double window = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / (n - 1));
        const double current = sound[i] * window + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    const double power
        = previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
    // The Hann window halves a sine's amplitude, hence 4/n rather than 2/n; a 1000 Hz tone of
    // amplitude 0.5 reads about 0.5.
    return std::sqrt(std::max(power, 0.0)) * 4 / n;
}

// Root mean square of the kept samples, 0 until 9600 are kept; a sine of amplitude 0.5 reads about
// 0.354.
double GstWebrtcPeer::soundLevel() const
{
    std::lock_guard<std::mutex> lock(m_soundMutex);
    if (m_sound.size() < kSoundKept)
        return 0;
    double sum = 0;
    for (float sample : m_sound)
        sum += double(sample) * sample;
    return std::sqrt(sum / double(m_sound.size()));
}

// Creates the offer, sets it as local, then waits up to 5 s for gathering to complete so the SDP
// returned carries candidates; when gathering does not finish in time, the description as it
// stands is returned.
std::string GstWebrtcPeer::offer(std::string* error)
{
    auto fail = [&](const char* reason) {
        if (error)
            *error = reason;
        return std::string();
    };
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(m_webrtc, "create-offer", nullptr, promise);
    if (!waitPromise(promise)) {
        gst_promise_unref(promise);
        // Failures return an empty string, with the reason in *error when a pointer is given.
        return fail("create-offer has no reply");
    }
    GstWebRTCSessionDescription* offer = nullptr;
    gst_structure_get(gst_promise_get_reply(promise), "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
    gst_promise_unref(promise);
    if (!offer)
        return fail("create-offer made no offer");
    promise = gst_promise_new();
    g_signal_emit_by_name(m_webrtc, "set-local-description", offer, promise);
    waitPromise(promise);
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(offer);

    testsupport::waitFor(
        [&] {
            GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
            g_object_get(m_webrtc, "ice-gathering-state", &state, nullptr);
            return state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE;
        },
        std::chrono::seconds(5), std::chrono::milliseconds(10));
    GstWebRTCSessionDescription* local = nullptr;
    g_object_get(m_webrtc, "local-description", &local, nullptr);
    if (!local)
        return fail("no local description");
    gchar* text = gst_sdp_message_as_text(local->sdp);
    std::string sdp = text;
    g_free(text);
    gst_webrtc_session_description_free(local);
    return sdp;
}

bool GstWebrtcPeer::setAnswer(const std::string& sdp, std::string* error)
{
    GstSDPMessage* message = nullptr;
    gst_sdp_message_new(&message);
    // An answer that does not parse fails before webrtcbin sees it.
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(sdp.data()), guint(sdp.size()), message)
        != GST_SDP_OK) {
        gst_sdp_message_free(message);
        if (error)
            *error = "the answer does not parse";
        return false;
    }
    // The description takes over `message`, which is why only `answer` is freed afterwards.
    GstWebRTCSessionDescription* answer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, message);
    GstPromise* promise = gst_promise_new();
    g_signal_emit_by_name(m_webrtc, "set-remote-description", answer, promise);
    const bool ok = waitPromise(promise);
    const GstStructure* reply = gst_promise_get_reply(promise);
    // A reply carrying an "error" field counts as failure even though the promise was answered.
    const bool failed = reply && gst_structure_has_field(reply, "error");
    gst_promise_unref(promise);
    gst_webrtc_session_description_free(answer);
    if ((!ok || failed) && error)
        *error = "set-remote-description failed";
    return ok && !failed;
}

bool GstWebrtcPeer::connected() const
{
    GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
    // True only in the connected state, which needs DTLS as well as ICE.
    g_object_get(m_webrtc, "connection-state", &state, nullptr);
    return state == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED;
}

bool GstWebrtcPeer::iceConnected() const
{
    GstWebRTCICEConnectionState state = GST_WEBRTC_ICE_CONNECTION_STATE_NEW;
    g_object_get(m_webrtc, "ice-connection-state", &state, nullptr);
    // ICE alone: connected or completed, whatever the DTLS state.
    return state == GST_WEBRTC_ICE_CONNECTION_STATE_CONNECTED
        || state == GST_WEBRTC_ICE_CONNECTION_STATE_COMPLETED;
}

bool GstWebrtcPeer::waitConnected(std::chrono::milliseconds timeout) const
{
    // Polls every 20 ms until connected or the timeout passes.
    return testsupport::waitFor([this] { return connected(); }, timeout, std::chrono::milliseconds(20));
}

bool GstWebrtcPeer::waitVideoFrames(int count, std::chrono::milliseconds timeout) const
{
    // Counts decoded frames, so this waits for pictures through the decoder, polling every 20 ms.
    return testsupport::waitFor([&] { return m_videoFrames >= count; }, timeout, std::chrono::milliseconds(20));
}

} // namespace testsupport
