#include "publisherpads_p.h"

#include "forwarderwebrtc_p.h"
#include "signalholders_p.h"

#include <algorithm>

namespace devservice {

namespace forwarding {

    using Stream = MediaForwarder::Stream;

    namespace {

        GstPadProbeReturn onPublishedMedia(GstPad*, GstPadProbeInfo*, gpointer data)
        {
            held<Stream>(data).lastMedia = now();
            return GST_PAD_PROBE_OK;
        }

        // Media of a publisher's source as it enters the source's jitter buffer: in the order it arrived
        // with the publisher's reports, so that what the buffer still holds when a goodbye arrives does not
        // count as coming after it.
        GstPadProbeReturn onSourceMedia(GstPad*, GstPadProbeInfo* info, gpointer data)
        {
            Stream& stream = held<Stream>(data);
            const std::optional<uint32_t> ssrc
                = senderSsrc((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST)
                        ? gst_buffer_list_get(GST_PAD_PROBE_INFO_BUFFER_LIST(info), 0)
                        : GST_PAD_PROBE_INFO_BUFFER(info));
            if (!ssrc)
                return GST_PAD_PROBE_OK;
            std::lock_guard<std::mutex> lock(stream.sourcesMutex);
            if (stream.sending.size() < Stream::kSourcesKept)
                stream.sending.insert(*ssrc);
            stream.departed.erase(*ssrc);
            return GST_PAD_PROBE_OK;
        }

    } // namespace

    void onPublisherPad(GstElement*, GstPad* pad, gpointer data)
    {
        if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
            return;
        auto stream = *static_cast<std::shared_ptr<Stream>*>(data);
        GstCaps* caps = gst_pad_get_current_caps(pad);
        const char* media
            = caps ? gst_structure_get_string(gst_caps_get_structure(caps, 0), "media") : nullptr;
        const std::string kind = media ? media : "";
        if (caps)
            gst_caps_unref(caps);
        // The first tee of the stream's kind that has no publisher yet; anything else is dropped.
        std::lock_guard<std::mutex> lock(stream->graphMutex);
        GstElement* sink = nullptr;
        for (auto& [mline, tee] : stream->tees) {
            GstPad* teeSink = gst_element_get_static_pad(tee, "sink");
            const bool free = !gst_pad_is_linked(teeSink);
            gst_object_unref(teeSink);
            if (free && stream->kinds[mline] == kind) {
                sink = tee;
                break;
            }
        }
        if (!sink) {
            g_message("forwarder: stream %lld: drops a second %s stream", stream->id, kind.c_str());
            sink = gst_element_factory_make("fakesink", nullptr);
            g_object_set(sink, "async", FALSE, "sync", FALSE, nullptr);
            gst_bin_add(GST_BIN(stream->pipeline), sink);
            gst_element_sync_state_with_parent(sink);
        }
        GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
        if (gst_pad_link(pad, sinkPad) != GST_PAD_LINK_OK)
            g_warning("forwarder: stream %lld: cannot forward its %s stream", stream->id, kind.c_str());
        gst_object_unref(sinkPad);
        gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            onPublishedMedia, holder(stream),
            [](gpointer held) { delete static_cast<std::shared_ptr<Stream>*>(held); });
    }

    void onPublisherSource(GstElement*, GstElement* jitterBuffer, guint, guint, gpointer data)
    {
        GstPad* sink = gst_element_get_static_pad(jitterBuffer, "sink");
        if (!sink)
            return;
        gst_pad_add_probe(sink, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
            onSourceMedia, holder(*static_cast<std::shared_ptr<Stream>*>(data)),
            [](gpointer held) { delete static_cast<std::shared_ptr<Stream>*>(held); });
        gst_object_unref(sink);
    }

    void onPublisherBye(GstElement*, guint, guint ssrc, gpointer data)
    {
        Stream& stream = held<Stream>(data);
        {
            std::lock_guard<std::mutex> lock(stream.sourcesMutex);
            // Only its sources are kept, and each departs once until its media comes again: a goodbye for
            // anything else adds nothing. A line whose media has not come yet (a busy machine lets one come
            // seconds after the other) is a source that has not said goodbye.
            const bool departs = stream.sending.count(ssrc) && stream.departed.insert(ssrc).second;
            if (stream.departed.size() < std::max(stream.sending.size(), stream.forwardedLines)) {
                if (departs && stream.logged.insert(ssrc).second)
                    g_message("forwarder: stream %lld: its source %08x said goodbye, its others have not",
                        stream.id, ssrc);
                return;
            }
        }
        if (!stream.gone.exchange(true))
            g_message("forwarder: stream %lld: its publisher said goodbye", stream.id);
    }

} // namespace forwarding

} // namespace devservice
