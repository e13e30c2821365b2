// The studio's publisher: appsrc of I420 pictures and an audio source, encoded once, sent over webrtcbin and
// handed out encoded.
#include <zovwebrtc/publisher.h>
#include <zovwebrtc/zovwebrtc.h>

#include "gstcommon.h"
#include "rawvideo.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/sdp/sdp.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace zovwebrtc {

namespace {

    using namespace gstcommon;

    class GstPublisher : public StreamPublisher {
    public:
        GstPublisher(const PublisherSettings& settings, PublisherCallbacks callbacks)
            : m_settings(settings)
            , m_callbacks(std::move(callbacks))
        {
        }

        ~GstPublisher() override
        {
            if (!m_pipeline)
                return;
            const DtlsElements dtls(m_pipeline);
            g_signal_handlers_disconnect_by_data(m_webrtc, this);
            gst_element_set_state(m_pipeline, GST_STATE_NULL);
            GstBus* bus = gst_element_get_bus(m_pipeline);
            gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
            gst_object_unref(bus);
            gst_object_unref(m_video);
            gst_object_unref(m_webrtc);
            gst_object_unref(m_pipeline);
        }

        bool build(std::string& error)
        {
            const std::string caps = rawvideo::rawCaps("I420", m_settings.width, m_settings.height, m_settings.fps);
            GstCaps* parsed = gst_caps_from_string(caps.c_str());
            const bool known = parsed && gst_video_info_from_caps(&m_info, parsed);
            if (parsed)
                gst_caps_unref(parsed);
            if (!known) {
                error = "the picture format is unknown";
                return false;
            }
            std::string description = "webrtcbin name=webrtc bundle-policy=max-bundle "
                + rawvideo::sourceDescription("video", caps) + " ! " + vp8EncoderDescription(m_settings)
                + " ! tee name=videotee allow-not-linked=true"
                  // Unbounded queues: a probe at each one's entrance bounds it (boundEncodedBranch).
                  " videotee. ! queue name=videosend max-size-buffers=0 max-size-bytes=0 max-size-time=0"
                  " ! rtpvp8pay pt=96 picture-id-mode=15-bit ! webrtc."
                  " videotee. ! queue name=videohand max-size-buffers=0 max-size-bytes=0 max-size-time=0"
                  " ! appsink name=videoout sync=false emit-signals=false";
            if (!m_settings.audioSource.empty())
                description += " " + m_settings.audioSource + " ! " + opusEncoderDescription()
                    + " ! tee name=audiotee allow-not-linked=true"
                      " audiotee. ! queue leaky=downstream ! rtpopuspay pt=111 ! webrtc."
                      " audiotee. ! queue leaky=downstream ! appsink name=audioout sync=false";
            GError* failure = nullptr;
            m_pipeline = gst_parse_launch(description.c_str(), &failure);
            if (!m_pipeline || failure) {
                error = failure ? failure->message : "the pipeline cannot be built";
                if (failure)
                    g_error_free(failure);
                if (m_pipeline)
                    gst_object_unref(m_pipeline);
                m_pipeline = nullptr;
                return false;
            }
            GstBus* bus = gst_element_get_bus(m_pipeline);
            gst_bus_set_sync_handler(bus, onBusMessage, this, nullptr);
            gst_object_unref(bus);
            m_webrtc = gst_bin_get_by_name(GST_BIN(m_pipeline), "webrtc");
            m_video = gst_bin_get_by_name(GST_BIN(m_pipeline), "video");
            for (const char* branch : { "videosend", "videohand" })
                boundEncodedBranch(branch);
            configureIce(m_webrtc);
            recoverLosses(m_webrtc);

            // The offer needs its m-lines before caps reach webrtcbin: codec preferences in pad order.
            GArray* transceivers = nullptr;
            g_signal_emit_by_name(m_webrtc, "get-transceivers", &transceivers);
            for (guint i = 0; transceivers && i < transceivers->len; ++i) {
                GstWebRTCRTPTransceiver* transceiver = g_array_index(transceivers, GstWebRTCRTPTransceiver*, i);
                GstCaps* codec = codecCaps(i == 0);
                // Video offers a retransmission format and resends what the far end asks again.
                g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY,
                    "codec-preferences", codec, "do-nack", gboolean(i == 0), nullptr);
                gst_caps_unref(codec);
            }
            if (transceivers)
                g_array_unref(transceivers);

            for (const char* name : { "videoout", "audioout" }) {
                GstElement* sink = gst_bin_get_by_name(GST_BIN(m_pipeline), name);
                if (!sink)
                    continue;
                GstAppSinkCallbacks callbacks {};
                callbacks.new_sample = std::strcmp(name, "videoout") == 0 ? onVideo : onAudio;
                gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
                gst_object_unref(sink);
            }
            g_signal_connect(m_webrtc, "notify::ice-gathering-state", G_CALLBACK(onGathering), this);
            g_signal_connect(m_webrtc, "notify::connection-state", G_CALLBACK(onConnection), this);
            // The receiver's RTCP reports, authenticated, show the far end is alive: a receiver that goes
            // away without a word (no ICE consent checks here) is noticed when they stop for the bound.
            watchProofs(m_webrtc, m_lastProof);
            if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
                error = "the pipeline does not start";
                return false;
            }
            return true;
        }

        bool pushI420(const uint8_t* y, const uint8_t* u, const uint8_t* v, int strideY, int strideU, int strideV,
            int width, int height) override
        {
            if (!y || !u || !v || width != m_settings.width || height != m_settings.height || strideY < width
                || strideU < (width + 1) / 2 || strideV < (width + 1) / 2)
                return false;
            checkProofs();
            const uint8_t* planes[3] = { y, u, v };
            const int strides[3] = { strideY, strideU, strideV };
            GstBuffer* buffer = rawvideo::copyPicture(m_info, planes, strides);
            if (!buffer)
                return false;
            return gst_app_src_push_buffer(GST_APP_SRC(m_video), buffer) == GST_FLOW_OK;
        }

        void createOffer() override
        {
            report(kStateConnecting);
            GstPromise* promise = gst_promise_new_with_change_func(
                [](GstPromise* promise, gpointer data) {
                    auto* self = static_cast<GstPublisher*>(data);
                    const GstStructure* reply = gst_promise_get_reply(promise);
                    GstWebRTCSessionDescription* offer = nullptr;
                    if (reply)
                        gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
                    if (!offer)
                        return;
                    GstPromise* set = gst_promise_new();
                    g_signal_emit_by_name(self->m_webrtc, "set-local-description", offer, set);
                    gst_promise_unref(set);
                    gst_webrtc_session_description_free(offer);
                },
                this, nullptr);
            g_signal_emit_by_name(m_webrtc, "create-offer", nullptr, promise);
            gst_promise_unref(promise);
        }

        std::string localDescription() const override
        {
            std::lock_guard lock(m_mutex);
            return m_local;
        }

        bool setAnswer(const std::string& sdp) override
        {
            GstSDPMessage* message = nullptr;
            gst_sdp_message_new(&message);
            if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(sdp.data()), guint(sdp.size()), message)
                    != GST_SDP_OK
                || gst_sdp_message_medias_len(message) == 0) {
                gst_sdp_message_free(message);
                return false;
            }
            GstWebRTCSessionDescription* answer = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, message);
            GstPromise* promise = gst_promise_new();
            g_signal_emit_by_name(m_webrtc, "set-remote-description", answer, promise);
            gst_promise_wait(promise);
            const GstStructure* reply = gst_promise_get_reply(promise);
            const bool failed = reply && gst_structure_has_field(reply, "error");
            gst_promise_unref(promise);
            gst_webrtc_session_description_free(answer);
            return !failed;
        }

        bool addAudioInput(const std::string& mixerName, const std::string& name,
            const std::string& description, std::string* why) override
        {
            auto fail = [&](const std::string& reason) {
                if (why)
                    *why = reason;
                return false;
            };
            GstElement* taken = gst_bin_get_by_name(GST_BIN(m_pipeline), name.c_str());
            if (taken) {
                gst_object_unref(taken);
                return fail("an input of that name is open");
            }
            GstElement* mixer = gst_bin_get_by_name(GST_BIN(m_pipeline), mixerName.c_str());
            if (!mixer)
                return fail("the encoding has no mixer of that name");
            GError* failure = nullptr;
            GstElement* input = gst_parse_bin_from_description(description.c_str(), TRUE, &failure);
            if (!input || failure) {
                const std::string reason
                    = failure && failure->message ? failure->message : "the description is not usable";
                if (failure)
                    g_error_free(failure);
                if (input)
                    gst_object_unref(g_object_ref_sink(input));
                gst_object_unref(mixer);
                return fail(reason);
            }
            g_object_set(input, "name", name.c_str(), nullptr);
            gst_bin_add(GST_BIN(m_pipeline), input);
            auto record = std::make_shared<AudioInput>(this, name, input);
            {
                std::lock_guard lock(m_inputsMutex);
                m_inputs.push_back(record);
            }
            GstPad* output = gst_element_get_static_pad(input, "src");
            GstPad* mixed = gst_element_request_pad_simple(mixer, "sink_%u");
            gst_object_unref(mixer);
            std::string reason;
            if (!output || !mixed || gst_pad_link(output, mixed) != GST_PAD_LINK_OK)
                reason = "it has no sound output the mixer takes";
            if (output) {
                gst_pad_add_probe(output,
                    GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST
                        | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                    onInputOutput, new std::shared_ptr<AudioInput>(record),
                    [](gpointer held) { delete static_cast<std::shared_ptr<AudioInput>*>(held); });
                gst_object_unref(output);
            }
            if (mixed)
                gst_object_unref(mixed);
            // Opened with the encoding running: a live source times its sound by the pipeline's clock from
            // now on, so it joins the mix without a gap or a restart.
            if (reason.empty()) {
                const bool opened = gst_element_sync_state_with_parent(input) != GST_STATE_CHANGE_FAILURE;
                std::lock_guard lock(m_inputsMutex);
                if (!opened)
                    reason = "it does not open" + (record->stopped ? ": " + record->why : std::string());
                else if (record->stopped)
                    reason = "it stopped as it opened: " + record->why;
                else
                    record->announced = true;
            }
            if (!reason.empty()) {
                removeAudioInput(name);
                return fail(reason);
            }
            // The mixer waits as long as its slowest input needs.
            gst_bin_recalculate_latency(GST_BIN(m_pipeline));
            return true;
        }

        bool removeAudioInput(const std::string& name) override
        {
            {
                std::lock_guard lock(m_inputsMutex);
                const auto found = std::find_if(m_inputs.begin(), m_inputs.end(),
                    [&](const std::shared_ptr<AudioInput>& input) { return input->name == name; });
                if (found != m_inputs.end()) {
                    (*found)->open = false;
                    m_inputs.erase(found);
                }
            }
            GstElement* input = gst_bin_get_by_name(GST_BIN(m_pipeline), name.c_str());
            if (!input)
                return false;
            // Stopped first, so that nothing is pushed into the mixer's input while it is taken away.
            gst_element_set_state(input, GST_STATE_NULL);
            if (GstPad* output = gst_element_get_static_pad(input, "src")) {
                if (GstPad* mixed = gst_pad_get_peer(output)) {
                    gst_pad_unlink(output, mixed);
                    releaseBetweenMixes(mixed);
                    gst_object_unref(mixed);
                }
                gst_object_unref(output);
            }
            gst_bin_remove(GST_BIN(m_pipeline), input);
            gst_object_unref(input);
            // An error inside an input while the encoding still starts (before its first picture) fails the
            // start of the whole pipeline, which then stays paused: without that input, it starts again.
            if (gst_element_get_state(m_pipeline, nullptr, nullptr, 0) == GST_STATE_CHANGE_FAILURE)
                gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
            return true;
        }

        bool isAudioInputStopped(const std::string& name) const override
        {
            std::lock_guard lock(m_inputsMutex);
            return std::any_of(
                m_inputs.begin(), m_inputs.end(), [&](const std::shared_ptr<AudioInput>& input) {
                    return input->name == name && input->stopped;
                });
        }

        void requestKeyFrame() override
        {
            GstElement* encoder = gst_bin_get_by_name(GST_BIN(m_pipeline), "videoencoder");
            if (!encoder)
                return;
            GstPad* source = gst_element_get_static_pad(encoder, "src");
            gst_pad_send_event(source, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
            gst_object_unref(source);
            gst_object_unref(encoder);
        }

        size_t queuedPictures() const override
        {
            guint64 level = 0;
            g_object_get(m_video, "current-level-buffers", &level, nullptr);
            return size_t(level);
        }

    private:
        // The encoded pictures' branches (sent, handed out) queue what their threads have not taken yet, up
        // to 3 s of pictures (200 units, 10 MiB). A leaky queue would let go of its oldest units when a busy
        // machine holds such a thread up; the units after that gap refer to pictures the far end or the
        // recording never got, and are decoded into wrong pictures until the next key unit, with nothing to
        // show the gap (sequence numbers are given after the queue). So the queues themselves are unbounded,
        // and a probe at each one's entrance lets the newest go while it is full; after that, the branch goes
        // on only from a key unit, which the encoder is asked for as soon as there is room.
        static constexpr guint kBranchUnits = 200;
        static constexpr guint kBranchBytes = 10 * 1024 * 1024;
        static constexpr guint64 kBranchTime = 3 * GST_SECOND;

        struct EncodedBranch {
            GstElement* queue = nullptr; // the pipeline's
            GstPad* encoderOutput = nullptr; // a reference
            // On the encoder's thread only.
            bool gap = false;
            bool asked = false;
        };

        void boundEncodedBranch(const char* name)
        {
            GstElement* queue = gst_bin_get_by_name(GST_BIN(m_pipeline), name);
            GstElement* encoder = gst_bin_get_by_name(GST_BIN(m_pipeline), "videoencoder");
            GstPad* entrance = queue ? gst_element_get_static_pad(queue, "sink") : nullptr;
            GstPad* encoderOutput = encoder ? gst_element_get_static_pad(encoder, "src") : nullptr;
            if (entrance && encoderOutput) {
                auto* branch = new EncodedBranch;
                branch->queue = queue;
                branch->encoderOutput = encoderOutput;
                encoderOutput = nullptr;
                gst_pad_add_probe(
                    entrance, GST_PAD_PROBE_TYPE_BUFFER, onEncodedUnit, branch, [](gpointer data) {
                        auto* branch = static_cast<EncodedBranch*>(data);
                        gst_object_unref(branch->encoderOutput);
                        delete branch;
                    });
            }
            if (encoderOutput)
                gst_object_unref(encoderOutput);
            if (entrance)
                gst_object_unref(entrance);
            if (encoder)
                gst_object_unref(encoder);
            if (queue)
                gst_object_unref(queue);
        }

        // On the encoder's thread, as a unit enters a branch's queue.
        static GstPadProbeReturn onEncodedUnit(GstPad*, GstPadProbeInfo* info, gpointer data)
        {
            EncodedBranch& branch = *static_cast<EncodedBranch*>(data);
            GstBuffer* unit = GST_PAD_PROBE_INFO_BUFFER(info);
            if (!unit)
                return GST_PAD_PROBE_OK;
            guint units = 0;
            guint bytes = 0;
            guint64 time = 0;
            g_object_get(branch.queue, "current-level-buffers", &units, "current-level-bytes", &bytes,
                "current-level-time", &time, nullptr);
            if (units >= kBranchUnits || bytes >= kBranchBytes || time >= kBranchTime) {
                branch.gap = true;
                branch.asked = false;
                return GST_PAD_PROBE_DROP;
            }
            if (branch.gap && GST_BUFFER_FLAG_IS_SET(unit, GST_BUFFER_FLAG_DELTA_UNIT)) {
                if (!branch.asked) {
                    // Only the encoder's lock on its own requests is taken: safe on its thread.
                    gst_pad_send_event(branch.encoderOutput,
                        gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
                    branch.asked = true;
                }
                return GST_PAD_PROBE_DROP;
            }
            branch.gap = false;
            return GST_PAD_PROBE_OK;
        }

        // A sound source opened into the mix, as the bus and the probe on its output see it.
        struct AudioInput {
            AudioInput(GstPublisher* publisher, const std::string& name, GstElement* bin)
                : publisher(publisher)
                , name(name)
                , bin(bin)
            {
            }
            GstPublisher* const publisher;
            const std::string name;
            GstElement* const bin; // the pipeline's while the input is listed
            std::atomic<bool> stopped { false };
            // Under m_inputsMutex.
            bool open = true;
            bool announced = false; // addAudioInput has said it is open: its stop is told from then on
            std::string why;
        };

        // Every message is read on the thread that posts it and dropped: none piles up unread while the
        // encoding runs, and an error inside an input stops that input alone.
        static GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data)
        {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
                static_cast<GstPublisher*>(data)->inputFailed(message);
            gst_message_unref(message); // a message dropped here is the handler's to free
            return GST_BUS_DROP;
        }

        void inputFailed(GstMessage* message)
        {
            std::shared_ptr<AudioInput> failed;
            {
                std::lock_guard lock(m_inputsMutex);
                for (const std::shared_ptr<AudioInput>& input : m_inputs) {
                    if (gst_object_has_as_ancestor(GST_MESSAGE_SRC(message), GST_OBJECT_CAST(input->bin)))
                        failed = input;
                }
            }
            if (!failed)
                return;
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            inputStopped(*failed, error && error->message ? error->message : "it failed");
            if (error)
                g_error_free(error);
        }

        // At an input's output, on its streaming thread. Its end is held back: a mixer whose inputs have all
        // ended ends its own sound, and the encoding's with it, for good. Nothing of a stopped input passes.
        static GstPadProbeReturn onInputOutput(GstPad*, GstPadProbeInfo* info, gpointer data)
        {
            AudioInput& input = **static_cast<std::shared_ptr<AudioInput>*>(data);
            if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM)
                && GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_EOS) {
                input.publisher->inputStopped(input, "its sound ended");
                return GST_PAD_PROBE_DROP;
            }
            return input.stopped ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
        }

        // The mixer's thread walks its input pads as it mixes, without holding them, and lets go of its locks
        // while it mixes each one: a pad released from another thread meanwhile is freed under it. So an
        // input's pad is released on that thread, as the next mix goes out, when no mix is running. Ended
        // first, the mix does not wait for it until then.
        static void releaseBetweenMixes(GstPad* mixed)
        {
            GstElement* mixer = gst_pad_get_parent_element(mixed);
            if (!mixer)
                return;
            gst_pad_send_event(mixed, gst_event_new_eos());
            GstPad* out = gst_element_get_static_pad(mixer, "src");
            gst_object_unref(mixer);
            if (!out)
                return;
            gst_pad_add_probe(out,
                GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), onMixOut,
                gst_object_ref(mixed), [](gpointer pad) { gst_object_unref(pad); });
            gst_object_unref(out);
        }

        // At the mixer's output, on its thread, between two mixes: the input's pad held is released.
        static GstPadProbeReturn onMixOut(GstPad* out, GstPadProbeInfo*, gpointer data)
        {
            if (GstElement* mixer = gst_pad_get_parent_element(out)) {
                GstPad* mixed = static_cast<GstPad*>(data);
                if (GST_PAD_PARENT(mixed) == mixer)
                    gst_element_release_request_pad(mixer, mixed);
                gst_object_unref(mixer);
            }
            return GST_PAD_PROBE_REMOVE;
        }

        void inputStopped(AudioInput& input, const std::string& why)
        {
            bool tell = false;
            {
                std::lock_guard lock(m_inputsMutex);
                if (input.stopped.exchange(true))
                    return;
                input.why = why;
                tell = input.open && input.announced;
            }
            if (tell && m_callbacks.audioInputStopped)
                m_callbacks.audioInputStopped(input.name, why);
        }

        // From the connection on: every WebRTC receiver sends reports, the first within seconds.
        void checkProofs()
        {
            const gint64 connectedAt = m_connectedAt.load();
            if (connectedAt && proofExpired(m_lastProof, connectedAt, m_proofBound, g_get_monotonic_time()))
                report(kStateLost);
        }

        void report(int state)
        {
            std::lock_guard lock(m_stateMutex);
            if (m_state == state || m_state == kStateLost)
                return;
            m_state = state;
            if (m_callbacks.stateChanged)
                m_callbacks.stateChanged(state);
        }

        static void onGathering(GstElement* webrtc, GParamSpec*, gpointer data)
        {
            auto* self = static_cast<GstPublisher*>(data);
            GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
            g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
            if (state != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE)
                return;
            GstWebRTCSessionDescription* local = nullptr;
            g_object_get(webrtc, "local-description", &local, nullptr);
            if (!local)
                return;
            gchar* text = gst_sdp_message_as_text(local->sdp);
            {
                std::lock_guard lock(self->m_mutex);
                self->m_local = text;
            }
            g_free(text);
            gst_webrtc_session_description_free(local);
            if (self->m_callbacks.offerReady)
                self->m_callbacks.offerReady();
        }

        static void onConnection(GstElement* webrtc, GParamSpec*, gpointer data)
        {
            GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
            g_object_get(webrtc, "connection-state", &state, nullptr);
            auto* self = static_cast<GstPublisher*>(data);
            if (state == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED) {
                gint64 unset = 0;
                self->m_connectedAt.compare_exchange_strong(unset, g_get_monotonic_time());
                self->report(kStateConnected);
            }
            else if (state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED || state == GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED)
                self->report(kStateLost);
        }

        static GstFlowReturn deliver(GstAppSink* sink, gpointer data, bool video)
        {
            auto* self = static_cast<GstPublisher*>(data);
            GstSample* sample = gst_app_sink_pull_sample(sink);
            if (!sample)
                return GST_FLOW_OK;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            GstMapInfo map;
            if (self->m_callbacks.encoded && buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                const GstClockTime pts = GST_BUFFER_PTS(buffer);
                self->m_callbacks.encoded(video, map.data, map.size, GST_CLOCK_TIME_IS_VALID(pts) ? int64_t(pts / 1000) : 0,
                    !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT));
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
            return GST_FLOW_OK;
        }
        static GstFlowReturn onVideo(GstAppSink* sink, gpointer data) { return deliver(sink, data, true); }
        static GstFlowReturn onAudio(GstAppSink* sink, gpointer data) { return deliver(sink, data, false); }

        const PublisherSettings m_settings;
        const PublisherCallbacks m_callbacks;
        GstElement* m_pipeline = nullptr;
        GstElement* m_webrtc = nullptr;
        GstElement* m_video = nullptr;
        GstVideoInfo m_info {}; // the layout the encoder reads pictures in
        const gint64 m_proofBound = proofBoundUs();
        const ProofTime m_lastProof = std::make_shared<std::atomic<gint64>>(0);
        std::atomic<gint64> m_connectedAt { 0 }; // first connected (monotonic µs); 0 before
        mutable std::mutex m_mutex;
        std::string m_local;
        std::mutex m_stateMutex;
        int m_state = -1;
        mutable std::mutex m_inputsMutex;
        std::vector<std::shared_ptr<AudioInput>> m_inputs; // the sound sources open in the mix
    };

} // namespace

std::string vp8EncoderDescription(const PublisherSettings& settings)
{
    return "vp8enc name=videoencoder deadline=1 cpu-used=8 error-resilient=1 target-bitrate="
        + std::to_string(settings.bitrateKbps * 1000)
        + " end-usage=" + (settings.rateControl == PublisherSettings::RateControl::Constant ? "cbr" : "vbr")
        + " keyframe-max-dist=" + std::to_string(settings.keyFrameInterval);
}

std::string opusEncoderDescription()
{
    return "audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=2 ! opusenc";
}

std::string liveMixerDescription(const std::string& name)
{
    return "audiomixer name=" + name + " latency=" + std::to_string(int64_t(kMixerSlackMs) * 1000000);
}

std::unique_ptr<StreamPublisher> StreamPublisher::create(
    const PublisherSettings& settings, PublisherCallbacks callbacks, std::string* error)
{
    auto fail = [&](const std::string& reason) -> std::unique_ptr<StreamPublisher> {
        if (error)
            *error = reason;
        return nullptr;
    };
    if (settings.width < 16 || settings.height < 16 || settings.width > 7680 || settings.height > 4320
        || settings.width % 2 || settings.height % 2)
        return fail("the picture size is out of range");
    if (settings.fps < 1 || settings.fps > 120 || settings.bitrateKbps < 16 || settings.bitrateKbps > 100000
        || settings.keyFrameInterval < 1)
        return fail("the encoder settings are out of range");
    if (!gst_init_check(nullptr, nullptr, nullptr) || !hasElement("webrtcbin") || !hasElement("vp8enc"))
        return fail("GStreamer's WebRTC elements are missing");
    auto publisher = std::make_unique<GstPublisher>(settings, std::move(callbacks));
    std::string reason;
    if (!publisher->build(reason))
        return fail(reason);
    return publisher;
}

} // namespace zovwebrtc
