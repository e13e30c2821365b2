#pragma once

// What the engine's connections and the studio's publisher share about webrtcbin.

#define GST_USE_UNSTABLE_API
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>
#include <gst/webrtc/webrtc.h>

// After every GStreamer header: the calls below go through the libraries loaded on first use.
#include <zovwebrtc/gstload.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zovwebrtc {
namespace gstcommon {

    inline std::vector<std::string> iceAddresses()
    {
        std::vector<std::string> addresses;
        const char* value = std::getenv("TAVICAST_ICE_ADDRESSES");
        std::stringstream list(value ? value : "");
        std::string address;
        while (std::getline(list, address, ',')) {
            const auto first = address.find_first_not_of(" \t");
            const auto last = address.find_last_not_of(" \t");
            if (first != std::string::npos)
                addresses.push_back(address.substr(first, last - first + 1));
        }
        return addresses;
    }

    // Host candidates only: no UPnP discovery, no TCP; loopback where asked (libnice leaves it out otherwise).
    inline void configureIce(GstElement* webrtc)
    {
        GObject* ice = nullptr;
        g_object_get(webrtc, "ice-agent", &ice, nullptr);
        if (!ice)
            return;
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "ice-tcp"))
            g_object_set(ice, "ice-tcp", FALSE, nullptr);
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
            GObject* agent = nullptr;
            g_object_get(ice, "agent", &agent, nullptr);
            if (agent) {
                g_object_set(agent, "upnp", FALSE, "ice-tcp", FALSE, nullptr);
                g_object_unref(agent);
            }
        }
        for (const std::string& address : iceAddresses()) {
            gboolean added = FALSE;
            g_signal_emit_by_name(ice, "add-local-ip-address", address.c_str(), &added);
        }
        g_object_unref(ice);
    }

    inline GstCaps* codecCaps(bool video)
    {
        return gst_caps_from_string(video
                ? "application/x-rtp,media=video,encoding-name=VP8,clock-rate=90000,payload=96"
                : "application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,encoding-params=(string)2,"
                  "payload=111");
    }

    // ---- loss recovery: NACK and retransmission, as browsers do -----------------------------------------

    // How long received video waits for a packet it asked again before it counts it lost. A retransmission
    // comes back within a round trip and a few milliseconds; the wait only holds pictures back while a packet
    // is missing, and it is long enough that pictures a loaded sender hands out late are not taken for lost.
    constexpr guint kRetransmissionWaitMs = 200;

    // The RTCP share of each session, in bytes per second. With RTCP's default share (5 % of an estimated
    // 64 kbit/s) a session may send one early report per regular interval of about half a second, and its
    // regular reports come seconds apart: most NACKs and picture-loss requests then left after the lost
    // packet's deadline. Early reports go out only when there is something to ask for.
    constexpr int kFeedbackBytesPerSecond = 100000;
    // The least time between regular reports (five seconds by default), as a browser's: a far end that hears
    // nothing for a few seconds takes the peer for gone.
    constexpr guint64 kReportInterval = GST_SECOND;

    // A received stream's jitter buffer, until its first packet tells what it carries.
    struct ReceivedStream {
        GWeakRef rtpbin;
        guint session = 0;
    };

    // The first packet of a received stream: its payload's caps say whether it is video with NACK negotiated;
    // only that waits for retransmissions (audio plays with no added delay).
    inline GstPadProbeReturn onFirstReceivedPacket(GstPad* pad, GstPadProbeInfo* info, gpointer data)
    {
        auto* stream = static_cast<ReceivedStream*>(data);
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        int payload = -1;
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            if (map.size >= 12)
                payload = map.data[1] & 0x7F;
            gst_buffer_unmap(buffer, &map);
        }
        auto* rtpbin = static_cast<GstElement*>(g_weak_ref_get(&stream->rtpbin));
        GstCaps* caps = nullptr;
        if (rtpbin && payload >= 0)
            g_signal_emit_by_name(rtpbin, "request-pt-map", stream->session, guint(payload), &caps);
        const GstStructure* structure = caps ? gst_caps_get_structure(caps, 0) : nullptr;
        const char* media = structure ? gst_structure_get_string(structure, "media") : nullptr;
        const char* encoding = structure ? gst_structure_get_string(structure, "encoding-name") : nullptr;
        const bool retransmitted = media && std::strcmp(media, "video") == 0 && encoding
            && g_ascii_strcasecmp(encoding, "RTX") != 0 && gst_structure_has_field(structure, "rtcp-fb-nack");
        GObject* jitterbuffer = G_OBJECT(GST_OBJECT_PARENT(pad));
        if (jitterbuffer)
            g_object_set(jitterbuffer, "do-retransmission", gboolean(retransmitted), "latency",
                retransmitted ? kRetransmissionWaitMs : 0u, nullptr);
        if (caps)
            gst_caps_unref(caps);
        if (rtpbin)
            gst_object_unref(rtpbin);
        return GST_PAD_PROBE_REMOVE;
    }

    // Each received stream asks only for packets a later one shows missing: guessing when the next packet is
    // due (the jitter buffer's default) took the first packet of every picture a loaded sender handed out late
    // for lost, and dropped it when it came.
    inline void onNewJitterBuffer(GstElement* rtpbin, GstElement* jitterbuffer, guint session, guint, gpointer)
    {
        g_object_set(jitterbuffer, "rtx-next-seqnum", FALSE, "do-retransmission", FALSE, nullptr);
        GstPad* sink = gst_element_get_static_pad(jitterbuffer, "sink");
        if (!sink)
            return;
        auto* stream = new ReceivedStream;
        g_weak_ref_init(&stream->rtpbin, rtpbin);
        stream->session = session;
        gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER, onFirstReceivedPacket, stream, [](gpointer data) {
            auto* stream = static_cast<ReceivedStream*>(data);
            g_weak_ref_clear(&stream->rtpbin);
            delete stream;
        });
        gst_object_unref(sink);
    }

    inline void onElementAdded(GstBin*, GstBin*, GstElement* element, gpointer)
    {
        if (std::strcmp(G_OBJECT_TYPE_NAME(element), "GstRtpSession") == 0)
            g_object_set(element, "rtcp-rr-bandwidth", kFeedbackBytesPerSecond, "rtcp-rs-bandwidth",
                kFeedbackBytesPerSecond, "rtcp-min-interval", kReportInterval, nullptr);
    }

    // Before the webrtcbin negotiates: its sessions send feedback when it is due, and received video with NACK
    // waits for what it asked again. Transceivers choose NACK and retransmission themselves ("do-nack").
    inline void recoverLosses(GstElement* webrtc)
    {
        g_signal_connect(webrtc, "deep-element-added", G_CALLBACK(onElementAdded), nullptr);
        GstElement* rtpbin = gst_bin_get_by_name(GST_BIN(webrtc), "rtpbin");
        if (!rtpbin)
            return;
        g_signal_connect(rtpbin, "new-jitterbuffer", G_CALLBACK(onNewJitterBuffer), nullptr);
        gst_object_unref(rtpbin);
    }

    // ---- the far end's proofs ---------------------------------------------------------------------------

    // How long a connected connection may go without one authenticated packet from its far end (SRTP or
    // SRTCP that decrypted) before it is taken for lost. It is a browser's own consent expiry (RFC 7675,
    // 30 s): a far end that sends nothing else still reports on what it receives, once a second or two from
    // GStreamer and browsers and at most about 6.2 s apart under RTCP's standard 5 s interval, so four
    // reports in a row may be lost before it counts. A shorter pause of the network (a cable pulled and put
    // back, a Wi-Fi hand-over) is not a loss: the connection carries on when packets come again. It catches
    // what ICE never decides once it is connected: libnice checks no consent here, and keeps a pair whose far
    // end is gone. In milliseconds; read as each connection or publisher is made (setProofTimeout).
    inline std::atomic<long long> g_proofMs { 30000 };

    inline gint64 proofBoundUs() { return std::clamp(g_proofMs.load(), 1LL, 3600000LL) * 1000; }

    // When the far end last proved itself (monotonic microseconds, 0 before it ever did), shared by the
    // probes that set it and the owner that judges it.
    using ProofTime = std::shared_ptr<std::atomic<gint64>>;

    // Whether a connection connected at `connectedAt` went past `boundUs` without a proof by `now`.
    inline bool proofExpired(const ProofTime& lastProof, gint64 connectedAt, gint64 boundUs, gint64 now)
    {
        return now - std::max<gint64>(lastProof->load(), connectedAt) > boundUs;
    }

    // Every SRTP decoder of the webrtcbin: what leaves it decrypted and authenticated as the far end's.
    inline void onProofElement(GstBin*, GstBin*, GstElement* element, gpointer data)
    {
        if (std::strcmp(G_OBJECT_TYPE_NAME(element), "GstSrtpDec") != 0)
            return;
        for (const char* name : { "rtp_src", "rtcp_src" }) {
            GstPad* pad = gst_element_get_static_pad(element, name);
            if (!pad)
                continue;
            gst_pad_add_probe(
                pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                [](GstPad*, GstPadProbeInfo*, gpointer data) {
                    (*static_cast<ProofTime*>(data))->store(g_get_monotonic_time());
                    return GST_PAD_PROBE_OK;
                },
                new ProofTime(*static_cast<ProofTime*>(data)),
                [](gpointer data) { delete static_cast<ProofTime*>(data); });
            gst_object_unref(pad);
        }
    }

    // The far end's authenticated packets set `lastProof` as they come, through the decoders the webrtcbin
    // holds and those it makes later (a second probe on one is harmless).
    inline void watchProofs(GstElement* webrtc, const ProofTime& lastProof)
    {
        g_signal_connect_data(
            webrtc, "deep-element-added", G_CALLBACK(onProofElement), new ProofTime(lastProof),
            [](gpointer data, GClosure*) { delete static_cast<ProofTime*>(data); }, GConnectFlags(0));
        GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(webrtc));
        GValue item = G_VALUE_INIT;
        ProofTime held = lastProof;
        while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
            onProofElement(nullptr, nullptr, GST_ELEMENT(g_value_get_object(&item)), &held);
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(elements);
    }

    // An appsrc element description: live, stamped by the pipeline's clock, never blocking its pusher, and
    // bounded to `maxBuffers`, past which the oldest is dropped.
    inline std::string boundedSourceDescription(const std::string& name, const std::string& caps, int maxBuffers)
    {
        return "appsrc name=" + name
            + " is-live=true do-timestamp=true format=time block=false max-bytes=0 leaky-type=downstream"
              " max-buffers="
            + std::to_string(maxBuffers) + " caps=\"" + caps + "\"";
    }

    inline bool hasElement(const char* name)
    {
        GstElementFactory* factory = gst_element_factory_find(name);
        if (factory)
            gst_object_unref(factory);
        return factory != nullptr;
    }

    // A DTLS element on its way out, and how many more times the clock's thread looks whether it is the
    // element's last holder, 100 ms apart.
    struct Parting {
        GstElement* element;
        int looksLeft;
    };

    inline void partOnClockThread(Parting* parting, GstClockTimeDiff after)
    {
        GstClock* clock = gst_system_clock_obtain();
        GstClockID id = gst_clock_new_single_shot_id(clock, gst_clock_get_time(clock) + after);
        // Let go in the callback, which only the clock's thread runs; the entry itself may be freed on this
        // thread, after the callback.
        gst_clock_id_wait_async(
            id,
            [](GstClock*, GstClockTime, GstClockID, gpointer data) -> gboolean {
                auto* parting = static_cast<Parting*>(data);
                if (GST_OBJECT_REFCOUNT_VALUE(parting->element) > 1 && parting->looksLeft-- > 0) {
                    // A streaming thread still finishing with it: its reference would be the last.
                    partOnClockThread(parting, 100 * GST_MSECOND);
                    return TRUE;
                }
                gst_object_unref(parting->element);
                delete parting;
                return TRUE;
            },
            parting, nullptr);
        gst_clock_id_unref(id);
        gst_object_unref(clock);
    }

    // GLib 2.74 lets a signal connection made with g_signal_connect_object race the disposal of the object it
    // watches on another thread. webrtcbin's DTLS elements connect so to their DTLS connection, and that
    // connection's retransmission timers run on the system clock's thread, each holding a reference to it: a
    // timer that fires as a connection is torn down drops the connection's last reference there while the
    // elements are disposed here, and GLib reads a closure list the disposal has just taken away (a crash in
    // g_closure_invalidate). Held from before the teardown to after it, the DTLS elements of a bin are let go
    // on the clock's own thread once nobody else holds them, one after another with those timers, never
    // beside them.
    class DtlsElements {
    public:
        explicit DtlsElements(GstElement* bin)
        {
            if (!bin)
                return;
            GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(bin));
            GValue item = G_VALUE_INIT;
            while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
                auto* element = GST_ELEMENT(g_value_get_object(&item));
                GstElementFactory* factory = GST_ELEMENT_GET_CLASS(element)->elementfactory;
                const char* name = factory ? GST_OBJECT_NAME(factory) : "";
                if (std::strcmp(name, "dtlsdec") == 0 || std::strcmp(name, "dtlsenc") == 0)
                    m_elements.push_back(GST_ELEMENT(gst_object_ref(element)));
                g_value_reset(&item);
            }
            g_value_unset(&item);
            gst_iterator_free(elements);
        }

        ~DtlsElements()
        {
            for (GstElement* element : m_elements)
                partOnClockThread(new Parting { element, 600 }, 0);
        }

        DtlsElements(const DtlsElements&) = delete;
        DtlsElements& operator=(const DtlsElements&) = delete;

    private:
        std::vector<GstElement*> m_elements;
    };

} // namespace gstcommon
} // namespace zovwebrtc
