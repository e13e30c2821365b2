#include "forwarderwebrtc_p.h"

#include <devservice/forwarder/iceconsent.h>
#include <devservice/forwarder/playerssrcs.h>

#include <gst/rtp/rtp.h>

#include <cstring>

namespace devservice {

namespace forwarding {

    namespace {

        // Host candidates only: no UPnP discovery, no TCP, no STUN or TURN; on the given addresses when there
        // are any (libnice leaves loopback out otherwise).
        void configureIce(GstElement* webrtc, const std::vector<std::string>& addresses)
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
            for (const std::string& address : addresses) {
                gboolean added = FALSE;
                g_signal_emit_by_name(ice, "add-local-ip-address", address.c_str(), &added);
            }
            g_object_unref(ice);
        }

        // The RTCP share of each session, in bytes per second. With RTCP's default share a session may send
        // one early report per regular interval of about half a second, its regular reports seconds apart:
        // picture-loss requests passed on to a publisher (and a player's NACKs) then came late. Early reports
        // go out only when there is something to ask for.
        constexpr int kFeedbackBytesPerSecond = 100000;

        void onElementAdded(GstBin*, GstBin*, GstElement* element, gpointer)
        {
            const char* type = G_OBJECT_TYPE_NAME(element);
            if (std::strcmp(type, "GstRtpSession") == 0) {
                g_object_set(element, "rtcp-rr-bandwidth", kFeedbackBytesPerSecond, "rtcp-rs-bandwidth",
                    kFeedbackBytesPerSecond, nullptr);
            } else if (std::strcmp(type, "GstClockSync") == 0) {
                // webrtcbin holds each stream it sends until the clock reaches its timestamps. A forwarded
                // packet's timestamp tells when it arrived, or a later time (the publisher's clock jumped
                // ahead): it is passed on as it comes.
                g_object_set(element, "sync", FALSE, nullptr);
            }
        }

        // How long the video a publisher sends waits for a packet asked again before it counts it lost. Only
        // a missing packet holds the stream back (packets in order pass at once); a retransmission comes back
        // within a round trip.
        constexpr guint kRetransmissionWaitMs = 200;

        struct ReceivedStream {
            GWeakRef rtpbin;
            guint session = 0;
        };

        // The first packet of a received stream: video with NACK negotiated waits for what it asks again;
        // anything else passes with no delay, as before.
        GstPadProbeReturn onFirstReceivedPacket(GstPad* pad, GstPadProbeInfo* info, gpointer data)
        {
            auto* stream = static_cast<ReceivedStream*>(data);
            GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
            int payload = -1;
            GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
            if (buffer && gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) {
                payload = gst_rtp_buffer_get_payload_type(&rtp);
                gst_rtp_buffer_unmap(&rtp);
            }
            auto* rtpbin = static_cast<GstElement*>(g_weak_ref_get(&stream->rtpbin));
            GstCaps* caps = nullptr;
            if (rtpbin && payload >= 0)
                g_signal_emit_by_name(rtpbin, "request-pt-map", stream->session, guint(payload), &caps);
            const GstStructure* structure = caps ? gst_caps_get_structure(caps, 0) : nullptr;
            const char* media = structure ? gst_structure_get_string(structure, "media") : nullptr;
            const char* encoding = structure ? gst_structure_get_string(structure, "encoding-name") : nullptr;
            const bool retransmitted = media && std::strcmp(media, "video") == 0 && encoding
                && g_ascii_strcasecmp(encoding, "RTX") != 0
                && gst_structure_has_field(structure, "rtcp-fb-nack");
            if (GstObject* jitterbuffer = GST_OBJECT_PARENT(pad))
                g_object_set(jitterbuffer, "do-retransmission", gboolean(retransmitted), "latency",
                    retransmitted ? kRetransmissionWaitMs : 0u, nullptr);
            if (caps)
                gst_caps_unref(caps);
            if (rtpbin)
                gst_object_unref(rtpbin);
            return GST_PAD_PROBE_REMOVE;
        }

    } // namespace

    GstCaps* codecCaps(const std::string& kind)
    {
        if (kind == "video")
            return gst_caps_from_string("application/x-rtp,media=video,encoding-name=VP8,clock-rate=90000");
        if (kind == "audio")
            return gst_caps_from_string(
                "application/"
                "x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,encoding-params=(string)2");
        return nullptr;
    }

    void onNewJitterBuffer(GstElement* rtpbin, GstElement* jitterbuffer, guint session, guint, gpointer)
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

    GstElement* makeWebrtc(const char* name, const std::vector<std::string>& addresses)
    {
        GstElement* webrtc = makeWebrtcbinKeepingConsent(name);
        if (!webrtc)
            return nullptr;
        g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", 0u, nullptr);
        configureIce(webrtc, addresses);
        g_signal_connect(webrtc, "deep-element-added", G_CALLBACK(onElementAdded), nullptr);
        return webrtc;
    }

    std::optional<uint32_t> senderSsrc(GstBuffer* buffer)
    {
        std::optional<uint32_t> ssrc;
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            ssrc = PlayerSsrcs::senderSsrc(map.data, map.size);
            gst_buffer_unmap(buffer, &map);
        }
        return ssrc;
    }

    GstWebRTCPeerConnectionState connectionState(GstElement* webrtc)
    {
        GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
        g_object_get(webrtc, "connection-state", &state, nullptr);
        return state;
    }

    std::vector<GstPad*> padsOf(GstElement* bin, const char* factoryName, const char* padName)
    {
        std::vector<GstPad*> pads;
        GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(bin));
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
            GstElement* element = GST_ELEMENT(g_value_get_object(&item));
            GstElementFactory* factory = gst_element_get_factory(element);
            if (factory && std::strcmp(GST_OBJECT_NAME(factory), factoryName) == 0) {
                if (GstPad* pad = gst_element_get_static_pad(element, padName))
                    pads.push_back(pad);
            }
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(elements);
        return pads;
    }

    DtlsElements::DtlsElements(GstElement* bin)
    {
        if (!bin)
            return;
        GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(bin));
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
            auto* element = GST_ELEMENT(g_value_get_object(&item));
            GstElementFactory* factory = gst_element_get_factory(element);
            const char* name = factory ? GST_OBJECT_NAME(factory) : "";
            if (std::strcmp(name, "dtlsdec") == 0 || std::strcmp(name, "dtlsenc") == 0)
                m_elements.push_back(GST_ELEMENT(gst_object_ref(element)));
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(elements);
    }

    namespace {

        // A DTLS element on its way out, and how many more times the clock's thread looks whether it is the
        // element's last holder, 100 ms apart.
        struct Parting {
            GstElement* element;
            int looksLeft;
        };

        void partOnClockThread(Parting* parting, GstClockTimeDiff after)
        {
            GstClock* clock = gst_system_clock_obtain();
            GstClockID id = gst_clock_new_single_shot_id(clock, gst_clock_get_time(clock) + after);
            // Let go in the callback, which only the clock's thread runs; the entry itself may be freed on
            // this thread, after the callback.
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

    } // namespace

    DtlsElements::~DtlsElements()
    {
        for (GstElement* element : m_elements)
            partOnClockThread(new Parting { element, 600 }, 0);
    }

} // namespace forwarding

} // namespace devservice
