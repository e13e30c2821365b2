/*
 * Rewrites and dismantles a player's branches in a GStreamer forwarding pipeline. A pad probe
 * stamps the player's payload type on each RTP buffer or buffer list and swaps the caps event for
 * the branch's own caps, keeping the publisher's SSRC. Teardown goes in steps: detachBranch
 * unlinks from the tee, removeQueue stops and drops the queue, freeBranch lets go of the caps.
 * Each step clears its field, so calling it again does nothing.
 */
#include "forwarderbranch_p.h"

#include <gst/rtp/rtp.h>

namespace devservice {

namespace forwarding {

    namespace {

        void setPayload(GstBuffer* buffer, guint payload)
        {
            GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
            // A buffer that does not map as RTP passes unchanged.
            if (gst_rtp_buffer_map(buffer, GST_MAP_WRITE, &rtp)) {
                gst_rtp_buffer_set_payload_type(&rtp, guint8(payload));
                gst_rtp_buffer_unmap(&rtp);
            }
        }

    } // namespace

    GstPadProbeReturn rewritePayload(GstPad*, GstPadProbeInfo* info, gpointer data)
    {
        const Branch& branch = *static_cast<const Branch*>(data);
        if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
            // Making the buffer writable may give a copy, so the probe's data is pointed at what
            // was rewritten.
            GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
            setPayload(buffer, branch.payload);
            GST_PAD_PROBE_INFO_DATA(info) = buffer;
        } else if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST) {
            GstBufferList* list = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
            // Each buffer in the list is made writable and rewritten in turn; returning TRUE goes
            // on through the whole list.
            gst_buffer_list_foreach(
                list,
                [](GstBuffer** buffer, guint, gpointer payload) {
                    *buffer = gst_buffer_make_writable(*buffer);
                    setPayload(*buffer, GPOINTER_TO_UINT(payload));
                    return gboolean(TRUE);
                },
                GUINT_TO_POINTER(branch.payload));
            GST_PAD_PROBE_INFO_DATA(info) = list;
        } else if (info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
            GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
            if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
                // The publisher's SSRC stays: the player's webrtcbin routes its picture-loss requests back to
                // this branch (and on to the publisher) by it.
                GstCaps* received = nullptr;
                gst_event_parse_caps(event, &received);
                // A copy, so branch.caps stays as it is for the next caps event.
                GstCaps* caps = gst_caps_copy(branch.caps);
                guint ssrc = 0;
                if (received && gst_caps_get_size(received) > 0
                    && gst_structure_get_uint(gst_caps_get_structure(received, 0), "ssrc", &ssrc))
                    gst_caps_set_simple(caps, "ssrc", G_TYPE_UINT, ssrc, nullptr);
                // The received caps event is dropped and a new one carrying the copied caps takes
                // its place.
                gst_event_unref(event);
                GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_caps(caps);
                gst_caps_unref(caps);
            }
        }
        return GST_PAD_PROBE_OK;
    }

    GstEvent* keyFrameRequest()
    {
        // A GstForceKeyUnit event asking for all headers, meant to go upstream from where it is
        // sent.
        return gst_event_new_custom(GST_EVENT_CUSTOM_UPSTREAM,
            gst_structure_new("GstForceKeyUnit", "all-headers", G_TYPE_BOOLEAN, TRUE, nullptr));
    }

    void detachBranch(Branch& branch)
    {
        if (!branch.teePad)
            return;
        GstPad* queueSink = gst_element_get_static_pad(branch.queue, "sink");
        gst_pad_unlink(branch.teePad, queueSink);
        gst_object_unref(queueSink);
        // After unlinking, the request pad goes back to the tee and this branch's reference to it
        // is dropped.
        gst_element_release_request_pad(branch.tee, branch.teePad);
        gst_object_unref(branch.teePad);
        branch.teePad = nullptr;
    }

    void removeQueue(GstElement* pipeline, Branch& branch)
    {
        if (!branch.queue)
            return;
        // Set to NULL before leaving the bin, so the queue's thread has stopped when it is
        // removed.
        gst_element_set_state(branch.queue, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(pipeline), branch.queue);
        branch.queue = nullptr;
    }

    void freeBranch(Branch& branch)
    {
        if (branch.caps)
            gst_caps_unref(branch.caps);
        branch.caps = nullptr;
    }

} // namespace forwarding

} // namespace devservice
