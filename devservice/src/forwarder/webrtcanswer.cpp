/*
 * Answers a player's SDP offer on a webrtcbin and returns the answer text once ICE gathering has
 * finished. answerOffer drives three webrtcbin actions in order: set the remote offer, create an
 * answer, and set that answer as local. Each action goes through runPromise, which blocks the
 * calling thread until webrtcbin replies or the timeout interrupts it. A Gathering state, shared
 * with a signal handler that runs on webrtcbin's own thread, lets the caller wait for gathering to
 * complete. The answer is read back from the local description so that it carries the gathered
 * candidates.
 */
#include "webrtcanswer_p.h"

#include "signalholders_p.h"

#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

namespace devservice {

namespace forwarding {

    namespace {

        // Shared by answerOffer and onGatheringState, which may run on another thread; `complete`
        // only ever goes from false to true.
        struct Gathering {
            std::mutex mutex;
            std::condition_variable changed;
            bool complete = false;
        };

        bool gatheringComplete(GstElement* webrtc)
        {
            // Starts at NEW so that a failed property read counts as not complete.
            GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
            g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
            return state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE;
        }

        // Reacts to every change of the gathering state but signals only on the move to COMPLETE;
        // earlier states return without locking.
        void onGatheringState(GstElement* webrtc, GParamSpec*, gpointer data)
        {
            if (!gatheringComplete(webrtc))
                return;
            Gathering& gathering = held<Gathering>(data);
            std::lock_guard<std::mutex> lock(gathering.mutex);
            gathering.complete = true;
            gathering.changed.notify_all();
        }

        struct PromiseWait {
            std::mutex mutex;
            std::condition_variable changed;
            bool settled = false;
        };

        // Runs one promise-taking action of webrtcbin and waits for its reply, at most `timeout` (then the
        // promise is interrupted). False with a reason on an error.
        bool runPromise(GstElement* webrtc, const char* action, GstWebRTCSessionDescription* description,
            GstWebRTCSessionDescription** answer, std::chrono::milliseconds timeout, std::string& error)
        {
            // The promise's change function keeps its own reference through holder(), released by
            // the destroy notify. A reply that arrives after this function has returned on a
            // timeout therefore still finds the wait state alive.
            auto wait = std::make_shared<PromiseWait>();
            GstPromise* promise = gst_promise_new_with_change_func(
                [](GstPromise*, gpointer data) {
                    PromiseWait& wait = held<PromiseWait>(data);
                    std::lock_guard<std::mutex> lock(wait.mutex);
                    wait.settled = true;
                    wait.changed.notify_all();
                },
                holder(wait), [](gpointer data) { delete static_cast<std::shared_ptr<PromiseWait>*>(data); });
            // create-answer is emitted with no options structure, while set-remote-description and
            // set-local-description get their description.
            if (description)
                g_signal_emit_by_name(webrtc, action, description, promise);
            else
                g_signal_emit_by_name(webrtc, action, nullptr, promise);
            bool settled = false;
            {
                std::unique_lock<std::mutex> lock(wait->mutex);
                settled = wait->changed.wait_for(lock, timeout, [&] { return wait->settled; });
            }
            // Interrupting makes the gst_promise_wait below return at once instead of blocking on
            // a reply that is late.
            if (!settled)
                gst_promise_interrupt(promise);
            const GstPromiseResult result = gst_promise_wait(promise);
            bool ok = result == GST_PROMISE_RESULT_REPLIED;
            // Only a promise replied to holds a reply (an interrupted one has none to ask for).
            const GstStructure* reply = ok ? gst_promise_get_reply(promise) : nullptr;
            // webrtcbin can reply and still report a failure, as an "error" field in the reply
            // structure.
            if (ok && reply && gst_structure_has_field(reply, "error")) {
                GError* failure = nullptr;
                gst_structure_get(reply, "error", G_TYPE_ERROR, &failure, nullptr);
                error = std::string(action) + ": " + (failure ? failure->message : "failed");
                if (failure)
                    g_error_free(failure);
                ok = false;
            } else if (!ok) {
                // A promise that settled without a reply is told apart from one that ran out of
                // time.
                error = std::string(action) + (settled ? ": no reply" : ": no reply in time");
            }
            if (ok && answer) {
                *answer = nullptr;
                // Only create-answer asks for `answer`; a reply without that field fails the call
                // rather than yielding a null description.
                if (reply)
                    gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, answer, nullptr);
                if (!*answer) {
                    error = std::string(action) + ": no answer";
                    ok = false;
                }
            }
            gst_promise_unref(promise);
            return ok;
        }

        // webrtcbin announces SSRCs of its own making for what a player is sent (a primary of 0, a
        // retransmission SSRC it never uses), while the packets keep the publisher's. A browser binds its
        // track to the announced SSRC and shows nothing; without the lines it takes the stream by its m-line.
        void dropSsrcLines(GstSDPMessage* answer)
        {
            for (guint m = 0; m < gst_sdp_message_medias_len(answer); ++m) {
                GstSDPMedia* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(answer, m));
                // Walks the attributes backwards so that a removal only shifts ones already
                // visited. With five attributes, removing index 3 moves index 4 down, and index 4
                // has already been checked.
                for (guint a = gst_sdp_media_attributes_len(media); a-- > 0;) {
                    const char* key = gst_sdp_media_get_attribute(media, a)->key;
                    if (std::strcmp(key, "ssrc") == 0 || std::strcmp(key, "ssrc-group") == 0)
                        gst_sdp_media_remove_attribute(media, a);
                }
            }
        }

        std::string sdpText(const GstSDPMessage* sdp)
        {
            gchar* text = gst_sdp_message_as_text(sdp);
            std::string copy = text ? text : "";
            g_free(text);
            return copy;
        }

    } // namespace

    // On failure `error` holds the reason. `answerText` and `reading` are set only as far as the
    // steps before the failure got.
    bool answerOffer(GstElement* webrtc, const offerrules::OfferReading& read, Ssrcs ssrcs,
        std::chrono::milliseconds timeout, std::chrono::milliseconds promiseTimeout, std::string& answerText,
        offerrules::AnswerReading& reading, std::string& error)
    {
        const std::string& offerText = read.offer;
        GstSDPMessage* offer = nullptr;
        // The offer's text is parsed again here; the resulting message is owned by `remote` below
        // and freed along with it.
        if (gst_sdp_message_new_from_text(offerText.c_str(), &offer) != GST_SDP_OK) {
            error = "the offer cannot be read again";
            return false;
        }
        auto gathering = std::make_shared<Gathering>();
        // The handler is connected before any description is set, so a move to COMPLETE that
        // happens while the answer is being set is not missed.
        const gulong handler = g_signal_connect_data(webrtc, "notify::ice-gathering-state",
            G_CALLBACK(onGatheringState), holder(gathering), releaseHolder<Gathering>, GConnectFlags(0));

        GstWebRTCSessionDescription* remote
            = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, offer);
        GstWebRTCSessionDescription* answer = nullptr;
        bool ok = runPromise(webrtc, "set-remote-description", remote, nullptr, promiseTimeout, error)
            && runPromise(webrtc, "create-answer", nullptr, &answer, promiseTimeout, error);
        // `answer` is non-null whenever both promises succeeded.
        if (ok && ssrcs == Ssrcs::Unannounced)
            dropSsrcLines(answer->sdp);
        if (ok) {
            // The answer is checked before set-local-description; on success `error` takes the
            // reading's (empty) error.
            reading = offerrules::readAnswer(sdpText(answer->sdp), read.lines);
            ok = reading.ok;
            error = reading.error;
        }
        ok = ok && runPromise(webrtc, "set-local-description", answer, nullptr, promiseTimeout, error);
        gst_webrtc_session_description_free(remote);
        if (answer)
            gst_webrtc_session_description_free(answer);

        // Reaching the timeout here is not an error in itself. The predicate also polls the
        // property, covering a gathering that completed before the wait began.
        if (ok) {
            std::unique_lock<std::mutex> lock(gathering->mutex);
            gathering->changed.wait_for(
                lock, timeout, [&] { return gathering->complete || gatheringComplete(webrtc); });
        }
        // Disconnected on every path; the connection's destroy notify releases its reference to
        // the Gathering.
        g_signal_handler_disconnect(webrtc, handler);
        if (!ok)
            return false;

        GstWebRTCSessionDescription* local = nullptr;
        // Read after the wait so that the text includes the candidates gathered meanwhile, which
        // the created answer lacked.
        g_object_get(webrtc, "local-description", &local, nullptr);
        if (!local || !local->sdp) {
            error = "no local description";
            if (local)
                gst_webrtc_session_description_free(local);
            return false;
        }
        answerText = sdpText(local->sdp);
        gst_webrtc_session_description_free(local);
        // Without any candidate line the player has no address to connect to.
        if (answerText.find("a=candidate:") == std::string::npos) {
            error = "no ICE candidate was gathered";
            return false;
        }
        return true;
    }

} // namespace forwarding

} // namespace devservice
