#include <devservice/forwarder/iceconsent.h>
#include <devservice/forwarder/mediaforwarder.h>
#include <devservice/forwarder/offerrules.h>
#include <devservice/forwarder/playerplaces.h>
#include <devservice/forwarder/playerssrcs.h>

#include "forwarderbranch_p.h"
#include "forwarderwebrtc_p.h"
#include "mediaforwarder_p.h"
#include "peeranswers_p.h"
#include "publisherpads_p.h"
#include "signalholders_p.h"
#include "streambus_p.h"
#include "webrtcanswer_p.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/rtp/rtp.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>
#include <openssl/crypto.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace devservice {

using namespace forwarding;

namespace {

    // The forwarder's DTLS runs OpenSSL on GStreamer's streaming threads, which go back to GLib's thread
    // pool; one ending while the process exits would have its OpenSSL state freed twice by OpenSSL's exit
    // handler. Set before main, ahead of any other use of OpenSSL, so the handler is never registered.
    [[maybe_unused]] const bool g_openSslWithoutExitHandler
        = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

    gint64 toMicroseconds(std::chrono::milliseconds ms) { return gint64(ms.count()) * 1000; }

    // Why an offer to play is refused while players are connecting, in words its viewer is shown.
    constexpr char kStreamConnecting[] = "正在连接这路直播画面的观众过多，请稍后再试";
    constexpr char kCallerConnecting[] = "您所在网络正在连接的直播画面过多，请稍后再试";

} // namespace

struct MediaForwarder::Player : Peer {
    using Peer::Peer;

    std::string caller; // who offered it
    unsigned long long serial = 0; // of the forwarder's players, in the order they came
    unsigned number = 0; // of its stream's players, in the order they came
    // Its peer answers ICE (watchPeerAnswers), though it may not have connected: it keeps its place longer.
    std::shared_ptr<std::atomic<bool>> answering = std::make_shared<std::atomic<bool>>(false);
    GstElement* rtpbin = nullptr; // the webrtcbin's, whose sessions report what the player sends
    std::vector<Branch> branches;
    std::unique_ptr<PlayerSsrcs> ssrcs; // set before anything arrives from it
    bool keyFrameAsked = false; // on the forwarder's thread
    double loss = 0; // the share of RTP packets to it that is dropped (tests only)
    GRand* random = nullptr; // for that loss; on the sending thread
    bool lossWatched = false;
    std::atomic<unsigned long long> dropped { 0 }; // by that loss

    ~Player()
    {
        if (random)
            g_rand_free(random);
    }
};

namespace {

    using Stream = MediaForwarder::Stream;
    using Player = MediaForwarder::Player;

    // Calls `take` with each buffer of a probe's buffer or list, and drops those it turns down.
    template <typename Take> GstPadProbeReturn sift(GstPadProbeInfo* info, Take take)
    {
        if (info->type & GST_PAD_PROBE_TYPE_BUFFER)
            return take(GST_PAD_PROBE_INFO_BUFFER(info)) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
        GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info);
        std::vector<guint> dropped;
        for (guint i = 0; list && i < gst_buffer_list_length(list); ++i) {
            if (!take(gst_buffer_list_get(list, i)))
                dropped.push_back(i);
        }
        if (!dropped.empty()) {
            list = gst_buffer_list_make_writable(list);
            for (auto i = dropped.rbegin(); i != dropped.rend(); ++i)
                gst_buffer_list_remove(list, *i, 1);
            GST_PAD_PROBE_INFO_DATA(info) = list;
        }
        return GST_PAD_PROBE_OK;
    }

    // What passed the player's SRTP authentication (on its streaming thread): it is still there, and the
    // SSRC it came from is its own. Its data holds the player as a Peer.
    GstPadProbeReturn onPlayerProof(GstPad* pad, GstPadProbeInfo* info, gpointer data)
    {
        onProof(pad, info, data);
        auto& player = static_cast<Player&>(held<Peer>(data));
        return sift(info, [&](GstBuffer* buffer) {
            if (const std::optional<uint32_t> ssrc = senderSsrc(buffer))
                player.ssrcs->authenticated(*ssrc);
            return true;
        });
    }

    // What reaches the player's SRTP decryption (on its streaming thread): only the SSRCs it may send with.
    // One that was tried and did not authenticate leaves nothing behind in the decoder.
    GstPadProbeReturn onPlayerSrtp(GstPad* pad, GstPadProbeInfo* info, gpointer data)
    {
        Player& player = held<Player>(data);
        return sift(info, [&](GstBuffer* buffer) {
            const std::optional<uint32_t> ssrc = senderSsrc(buffer);
            if (!ssrc)
                return false;
            const PlayerSsrcs::Admission admission = player.ssrcs->admit(*ssrc, lifeTime());
            if (admission.forget)
                g_signal_emit_by_name(GST_PAD_PARENT(pad), "remove-key", guint(*admission.forget));
            return admission.pass;
        });
    }

    // Once answered: what reaches the player's SRTP decryption, besides what any peer is watched for.
    // Whatever its ICE transport passes on before SRTP has checked it may come from anyone.
    void watchPlayer(const std::shared_ptr<Player>& player)
    {
        for (const char* decrypted : { "rtp_sink", "rtcp_sink" }) {
            for (GstPad* sink : padsOf(player->webrtc, "srtpdec", decrypted)) {
                gst_pad_add_probe(sink,
                    GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST), onPlayerSrtp,
                    holder(player), releaseProbeHolder<Player>);
                gst_object_unref(sink);
            }
        }
        watchTransports(player, onPlayerProof);
    }

    // A player that says goodbye (RTCP BYE) has left.
    void onPlayerBye(GstElement*, guint, guint, gpointer data)
    {
        Player& player = held<Player>(data);
        if (!player.gone.exchange(true))
            g_message("forwarder: %s said goodbye", player.name.c_str());
    }

    void disconnectReports(GstElement* rtpbin)
    {
        for (gpointer handler : { gpointer(onPlayerBye), gpointer(onPublisherBye),
                 gpointer(onNewJitterBuffer), gpointer(onPublisherSource) })
            g_signal_handlers_disconnect_matched(
                rtpbin, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, handler, nullptr);
    }

    // Whether an outgoing datagram is RTP (not RTCP, STUN or DTLS): version 2, a payload type outside
    // RTCP's 72..76 (200..204 with the marker bit).
    bool isRtp(const guint8* data, gsize size)
    {
        return size >= 12 && (data[0] >> 6) == 2 && ((data[1] & 0x7F) < 72 || (data[1] & 0x7F) > 76);
    }

    // Drops the player's share of outgoing RTP after it left webrtcbin's retransmission history, as a lossy
    // network would.
    GstPadProbeReturn dropSomeRtp(GstPad*, GstPadProbeInfo* info, gpointer data)
    {
        Player& player = held<Player>(data);
        if (!(info->type & GST_PAD_PROBE_TYPE_BUFFER))
            return GST_PAD_PROBE_OK;
        GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
        GstMapInfo map;
        bool drop = false;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            drop = isRtp(map.data, map.size) && g_rand_double(player.random) < player.loss;
            gst_buffer_unmap(buffer, &map);
        }
        if (drop)
            ++player.dropped;
        return drop ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
    }

    // The loss setting on the player's way out: its ICE sink, once webrtcbin has made it.
    void watchLoss(const std::shared_ptr<Player>& player)
    {
        if (player->loss <= 0 || player->lossWatched || !player->webrtc)
            return;
        for (GstPad* sink : padsOf(player->webrtc, "nicesink", "sink")) {
            gst_pad_add_probe(
                sink, GST_PAD_PROBE_TYPE_BUFFER, dropSomeRtp, holder(player), releaseProbeHolder<Player>);
            gst_object_unref(sink);
            player->lossWatched = true;
        }
    }

    // Asked on the forwarder's thread once a player is connected: upstream through the tee to the publisher's
    // webrtcbin, which sends its peer a picture-loss indication.
    bool requestKeyFrames(Player& player)
    {
        bool asked = false;
        for (const Branch& branch : player.branches) {
            if (!branch.queue)
                continue;
            GstPad* queueSink = gst_element_get_static_pad(branch.queue, "sink");
            gst_pad_push_event(queueSink, keyFrameRequest());
            gst_object_unref(queueSink);
            asked = true;
        }
        return asked;
    }

    // With the stream's graph mutex held.
    void removePlayer(Stream& stream, Player& player)
    {
        const DtlsElements dtls(player.webrtc);
        unwatchTransports(player);
        if (player.rtpbin) {
            disconnectReports(player.rtpbin);
            gst_object_unref(player.rtpbin);
            player.rtpbin = nullptr;
        }
        for (Branch& branch : player.branches)
            detachBranch(branch);
        unwatchConnection(player);
        if (player.webrtc) {
            // Lets go of any queue thread it holds: what that thread pushes now comes back flushing.
            gst_element_set_state(player.webrtc, GST_STATE_NULL);
        }
        for (Branch& branch : player.branches)
            removeQueue(stream.pipeline, branch);
        if (player.webrtc) {
            gst_bin_remove(GST_BIN(stream.pipeline), player.webrtc);
            player.webrtc = nullptr;
        }
        for (Branch& branch : player.branches)
            freeBranch(branch);
        player.branches.clear();
    }

    void destroyStream(Stream& stream)
    {
        if (!stream.pipeline)
            return;
        const DtlsElements dtls(stream.pipeline);
        {
            std::lock_guard<std::mutex> lock(stream.graphMutex);
            unwatchTransports(stream);
            for (auto& player : stream.players) {
                unwatchTransports(*player);
                unwatchConnection(*player);
                if (player->rtpbin) {
                    disconnectReports(player->rtpbin);
                    gst_object_unref(player->rtpbin);
                    player->rtpbin = nullptr;
                }
            }
        }
        if (stream.rtpbin) {
            disconnectReports(stream.rtpbin);
            gst_object_unref(stream.rtpbin);
            stream.rtpbin = nullptr;
        }
        g_signal_handlers_disconnect_matched(
            stream.webrtc, G_SIGNAL_MATCH_FUNC, 0, 0, nullptr, gpointer(onPublisherPad), nullptr);
        unwatchConnection(stream);
        gst_element_set_state(stream.pipeline, GST_STATE_NULL);
        GstBus* bus = gst_element_get_bus(stream.pipeline);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        std::lock_guard<std::mutex> lock(stream.graphMutex);
        for (auto& player : stream.players) {
            for (Branch& branch : player->branches) {
                if (branch.teePad)
                    gst_object_unref(branch.teePad);
                branch.teePad = nullptr;
                freeBranch(branch);
            }
            player->branches.clear();
            player->webrtc = nullptr;
        }
        stream.players.clear();
        gst_object_unref(stream.pipeline);
        stream.pipeline = nullptr;
        stream.webrtc = nullptr;
    }

} // namespace

MediaForwarder::MediaForwarder(Options options)
    : m_options(std::move(options))
{
}

MediaForwarder::~MediaForwarder()
{
    if (m_started) {
        g_main_loop_quit(m_loop);
        m_thread.join();
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }
    std::map<long long, std::shared_ptr<Stream>> streams;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        streams.swap(m_streams);
    }
    for (auto& [id, stream] : streams)
        destroyStream(*stream);
}

bool MediaForwarder::ensureStarted(std::string& error)
{
    std::lock_guard<std::mutex> lock(m_startMutex);
    if (m_started)
        return true;
    GError* failure = nullptr;
    if (!gst_init_check(nullptr, nullptr, &failure)) {
        error = std::string("GStreamer does not start: ") + (failure ? failure->message : "unknown error");
        if (failure)
            g_error_free(failure);
        return false;
    }
    for (const char* element : { "webrtcbin", "tee", "queue" }) {
        GstElementFactory* factory = gst_element_factory_find(element);
        if (!factory) {
            error = std::string("the GStreamer element ") + element + " is missing";
            return false;
        }
        gst_object_unref(factory);
    }
    m_context = g_main_context_new();
    m_loop = g_main_loop_new(m_context, FALSE);
    GSource* timer = g_timeout_source_new(250);
    g_source_set_callback(
        timer,
        [](gpointer self) {
            static_cast<MediaForwarder*>(self)->sweep();
            return gboolean(G_SOURCE_CONTINUE);
        },
        this, nullptr);
    g_source_attach(timer, m_context);
    g_source_unref(timer);
    std::promise<void> running;
    m_thread = std::thread([this, &running] {
        g_main_context_push_thread_default(m_context);
        GSource* idle = g_idle_source_new();
        g_source_set_callback(
            idle,
            [](gpointer promise) {
                static_cast<std::promise<void>*>(promise)->set_value();
                return gboolean(G_SOURCE_REMOVE);
            },
            &running, nullptr);
        g_source_attach(idle, m_context);
        g_source_unref(idle);
        g_main_loop_run(m_loop);
        g_main_context_pop_thread_default(m_context);
    });
    running.get_future().wait();
    m_started = true;
    return true;
}

ForwarderAnswer MediaForwarder::publish(const std::string& offerSdp)
{
    ForwarderAnswer result;
    if (!ensureStarted(result.error))
        return result;
    const offerrules::OfferReading offer = offerrules::readOffer(offerSdp, offerrules::Side::Publish);
    if (!offer.ok) {
        result.refusal = offer.refusal;
        result.error = offer.error;
        return result;
    }

    auto stream = std::make_shared<Stream>(m_options.silenceTimeout, m_options.firstMediaTimeout);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_streams.size() + m_publishing >= m_options.maxStreams) {
            result.refusal = ForwarderAnswer::Refusal::Full;
            result.error = "本服务同时转发的直播已达上限（" + std::to_string(m_options.maxStreams)
                + " 路），请稍后重试";
            return result;
        }
        ++m_publishing;
        stream->id = m_nextId++;
    }
    stream->name = "stream " + std::to_string(stream->id) + "'s publisher";
    struct Publishing {
        MediaForwarder& forwarder;
        ~Publishing()
        {
            std::lock_guard<std::mutex> lock(forwarder.m_mutex);
            --forwarder.m_publishing;
        }
    } publishing { *this };
    const std::string name = "stream-" + std::to_string(stream->id);
    stream->pipeline = gst_pipeline_new(name.c_str());
    stream->webrtc = makeWebrtc("publisher", m_options.iceAddresses);
    if (!stream->webrtc) {
        gst_object_unref(stream->pipeline);
        result.error = "webrtcbin cannot be made";
        return result;
    }
    gst_bin_add(GST_BIN(stream->pipeline), stream->webrtc);
    GstBus* bus = gst_element_get_bus(stream->pipeline);
    gst_bus_set_sync_handler(bus, onBusMessage, stream.get(), nullptr);
    gst_object_unref(bus);

    // webrtcbin binds transceivers to the offer's m-lines in the order they were made.
    for (guint i = 0; i < offer.lines.size(); ++i) {
        const std::string& kind = offer.lines[i].kind;
        const bool forwarded = offer.lines[i].forwarded;
        stream->kinds.push_back(kind);
        GstCaps* caps = codecCaps(kind);
        GstWebRTCRTPTransceiver* transceiver = nullptr;
        g_signal_emit_by_name(stream->webrtc, "add-transceiver",
            forwarded ? GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY
                      : GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE,
            caps, &transceiver);
        // Lost video is asked again from the publisher; its jitter buffer holds the stream back only while a
        // packet is missing (onFirstReceivedPacket). The players ask for what they miss, from here.
        if (transceiver) {
            if (forwarded && kind == "video")
                g_object_set(transceiver, "do-nack", TRUE, nullptr);
            gst_object_unref(transceiver);
        }
        if (caps)
            gst_caps_unref(caps);
        if (forwarded) {
            GstElement* tee = gst_element_factory_make("tee", nullptr);
            g_object_set(tee, "allow-not-linked", TRUE, nullptr);
            gst_bin_add(GST_BIN(stream->pipeline), tee);
            stream->tees[i] = tee;
        }
    }
    stream->forwardedLines = stream->tees.size();
    g_signal_connect_data(stream->webrtc, "pad-added", G_CALLBACK(onPublisherPad), holder(stream),
        releaseHolder<Stream>, GConnectFlags(0));
    watchConnection(stream);
    stream->rtpbin = gst_bin_get_by_name(GST_BIN(stream->webrtc), "rtpbin");
    if (stream->rtpbin) {
        // No lip-sync: it would offset one of the publisher's streams by what its sender reports put between
        // them (up to seconds), so that its jitter buffer held each gap that much longer and its packets were
        // stamped that much later. rtpbin leaves an offset past `max-ts-offset` unapplied; past the smallest
        // bound is every one.
        g_object_set(stream->rtpbin, "max-ts-offset", gint64(1), nullptr);
        g_signal_connect_data(stream->rtpbin, "on-bye-ssrc", G_CALLBACK(onPublisherBye), holder(stream),
            releaseHolder<Stream>, GConnectFlags(0));
        g_signal_connect(stream->rtpbin, "new-jitterbuffer", G_CALLBACK(onNewJitterBuffer), nullptr);
        g_signal_connect_data(stream->rtpbin, "new-jitterbuffer", G_CALLBACK(onPublisherSource),
            holder(stream), releaseHolder<Stream>, GConnectFlags(0));
    }
    gst_element_set_state(stream->pipeline, GST_STATE_PLAYING);

    // Refused whole, never carried half: a stream in another codec would end at its first player.
    offerrules::AnswerReading answer;
    if (!answerOffer(stream->webrtc, offer, Ssrcs::Announced, m_options.gatheringTimeout,
            m_options.promiseTimeout, result.sdp, answer, result.error)) {
        result.refusal = answer.refusal;
        destroyStream(*stream);
        result.sdp.clear();
        return result;
    }
    stream->life.answered(lifeTime());
    watchTransports(stream);
    if (connectionState(stream->webrtc) == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED)
        stream->life.connected(lifeTime());
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_streams[stream->id] = stream;
    }
    result.ok = true;
    result.id = stream->id;
    return result;
}

ForwarderAnswer MediaForwarder::play(
    long long streamId, const std::string& offerSdp, const std::string& caller)
{
    ForwarderAnswer result;
    std::shared_ptr<Stream> stream;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_streams.find(streamId);
        if (found != m_streams.end() && !found->second->gone)
            stream = found->second;
    }
    if (!stream) {
        result.error = "no stream " + std::to_string(streamId) + " is published";
        return result;
    }
    offerrules::OfferReading offer = offerrules::readOffer(offerSdp, offerrules::Side::Play);
    if (!offer.ok) {
        result.refusal = offer.refusal;
        result.error = offer.error;
        return result;
    }

    auto player = std::make_shared<Player>(m_options.playerSilenceTimeout, m_options.firstMediaTimeout);
    player->ssrcs = std::make_unique<PlayerSsrcs>(PlayerSsrcs::announcedIn(offer.offer));
    player->caller = caller;
    // Until the player is among its stream's, no other offer to play is admitted.
    std::unique_lock<std::mutex> admitting(m_admitMutex);
    const PlayerPlaces::Refusal refusal = makePlace(streamId, caller);
    if (refusal != PlayerPlaces::Refusal::None) {
        result.refusal = ForwarderAnswer::Refusal::Full;
        result.error = refusal == PlayerPlaces::Refusal::Connecting ? kStreamConnecting
            : refusal == PlayerPlaces::Refusal::CallerConnecting
            ? kCallerConnecting
            : "本场直播的观看人数已满（" + std::to_string(m_options.maxPlayersPerStream) + " 人），请稍后重试";
        return result;
    }
    player->serial = m_playerSerial++;
    std::unique_lock<std::mutex> graph(stream->graphMutex);
    if (!stream->pipeline) {
        result.error = "stream " + std::to_string(streamId) + " has ended";
        return result;
    }
    if (stream->nextPlayer == 0 && m_options.firstPlayerLoss > 0) {
        player->loss = m_options.firstPlayerLoss;
        player->random = g_rand_new_with_seed(guint32(streamId));
    }
    player->number = stream->nextPlayer++;
    player->name = "player-" + std::to_string(player->number);
    player->webrtc = makeWebrtc(player->name.c_str(), m_options.iceAddresses);
    watchPeerAnswers(player->webrtc, player->answering);
    gst_bin_add(GST_BIN(stream->pipeline), player->webrtc);
    for (guint i = 0; i < offer.lines.size(); ++i) {
        const std::string& kind = offer.lines[i].kind;
        GstCaps* caps = codecCaps(kind);
        // Only an m-line with the carried codec itself gets it: another codec's name, even one GStreamer
        // cannot read, is answered inactive.
        GstElement* tee = offer.lines[i].forwarded ? stream->teeFor(kind) : nullptr;
        Branch branch;
        if (tee) {
            const std::string padName = "sink_" + std::to_string(i);
            GstPad* sinkPad = gst_element_request_pad_simple(player->webrtc, padName.c_str());
            GstWebRTCRTPTransceiver* transceiver = nullptr;
            if (sinkPad)
                g_object_get(sinkPad, "transceiver", &transceiver, nullptr);
            if (transceiver) {
                g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY,
                    "codec-preferences", caps, nullptr);
                // What the player misses is sent again from webrtcbin's history.
                if (kind == "video")
                    g_object_set(transceiver, "do-nack", TRUE, nullptr);
                gst_object_unref(transceiver);
                branch.tee = tee;
            }
            if (sinkPad)
                gst_object_unref(sinkPad);
        } else {
            GstWebRTCRTPTransceiver* transceiver = nullptr;
            g_signal_emit_by_name(player->webrtc, "add-transceiver",
                GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_INACTIVE, caps, &transceiver);
            if (transceiver)
                gst_object_unref(transceiver);
        }
        if (caps)
            gst_caps_unref(caps);
        // A line of a kind the stream does not carry (a player's video line for a stream of sound alone) is
        // answered inactive, and rejected like any other line that is not forwarded.
        offer.lines[i].forwarded = branch.tee != nullptr;
        player->branches.push_back(branch);
    }
    watchConnection(player);
    player->rtpbin = gst_bin_get_by_name(GST_BIN(player->webrtc), "rtpbin");
    if (player->rtpbin) {
        g_signal_connect_data(player->rtpbin, "on-bye-ssrc", G_CALLBACK(onPlayerBye), holder(player),
            releaseHolder<Player>, GConnectFlags(0));
    }
    gst_element_sync_state_with_parent(player->webrtc);
    stream->players.push_back(player);
    GstElement* webrtc = GST_ELEMENT(gst_object_ref(player->webrtc));
    graph.unlock();
    admitting.unlock();

    offerrules::AnswerReading answer;
    const bool answered = answerOffer(webrtc, offer, Ssrcs::Unannounced, m_options.gatheringTimeout,
        m_options.promiseTimeout, result.sdp, answer, result.error);

    graph.lock();
    if (!stream->pipeline) {
        result.ok = false;
        result.error = "stream " + std::to_string(streamId) + " has ended";
    } else if (!answered && answer.error.empty()) {
        player->gone = true;
    } else if (player->gone || !player->webrtc) {
        // Let go while it was answered: newer offers took its place, or its connection failed.
        result.refusal = ForwarderAnswer::Refusal::Full;
        result.error = "观看连接未能完成，请重试";
    } else if (!answer.ok) {
        // What webrtcbin answered, checked before it took it and anything was made to send it; nothing of it
        // is kept.
        result.refusal = answer.refusal;
        result.error = answer.error;
        removePlayer(*stream, *player);
        stream->players.erase(std::find(stream->players.begin(), stream->players.end(), player));
    } else {
        for (guint i = 0; i < player->branches.size(); ++i) {
            Branch& branch = player->branches[i];
            const int payload = branch.tee && i < answer.payloads.size() ? answer.payloads[i] : -1;
            if (payload < 0)
                continue;
            branch.payload = guint(payload);
            branch.caps = codecCaps(offer.lines[i].kind);
            gst_caps_set_simple(branch.caps, "payload", G_TYPE_INT, payload, nullptr);
            branch.queue = gst_element_factory_make("queue", nullptr);
            g_object_set(branch.queue, "leaky", 2 /* downstream: the oldest go */, "max-size-buffers", 300u,
                "max-size-bytes", 0u, "max-size-time", guint64(0), nullptr);
            gst_bin_add(GST_BIN(stream->pipeline), branch.queue);
            GstPad* queueSrc = gst_element_get_static_pad(branch.queue, "src");
            gst_pad_add_probe(queueSrc,
                GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST
                    | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                rewritePayload, &branch, nullptr);
            const std::string padName = "sink_" + std::to_string(i);
            GstPad* sinkPad = gst_element_get_static_pad(player->webrtc, padName.c_str());
            gst_pad_link(queueSrc, sinkPad);
            gst_object_unref(sinkPad);
            gst_object_unref(queueSrc);
            gst_element_sync_state_with_parent(branch.queue);
            branch.teePad = gst_element_request_pad_simple(branch.tee, "src_%u");
            GstPad* queueSink = gst_element_get_static_pad(branch.queue, "sink");
            gst_pad_link(branch.teePad, queueSink);
            gst_object_unref(queueSink);
        }
        watchPlayer(player);
        result.sdp = offerrules::placeableAnswer(result.sdp, offer.lines);
        result.ok = true;
        result.id = streamId;
        player->life.answered(lifeTime());
        if (connectionState(webrtc) == GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED)
            player->life.connected(lifeTime());
    }
    graph.unlock();
    gst_object_unref(webrtc);
    if (!result.ok)
        result.sdp.clear();
    return result;
}

PlayerPlaces::Refusal MediaForwarder::makePlace(long long streamId, const std::string& caller)
{
    struct Held {
        std::shared_ptr<Player> player;
        long long stream;
    };
    std::vector<Held> held;
    for (const long long id : streams()) {
        const std::shared_ptr<Stream> stream = streamOf(id);
        if (!stream)
            continue;
        std::lock_guard<std::mutex> lock(stream->graphMutex);
        for (const auto& player : stream->players) {
            if (!player->gone)
                held.push_back({ player, id });
        }
    }
    std::sort(held.begin(), held.end(),
        [](const Held& one, const Held& other) { return one.player->serial < other.player->serial; });
    std::vector<PlayerPlaces::Holder> holders;
    for (const Held& one : held)
        holders.push_back(
            { one.stream, one.player->caller, one.player->life.isConnected(), *one.player->answering });
    const PlayerPlaces::Admission admission = PlayerPlaces::admit(holders, streamId, caller,
        { m_options.maxPlayersPerStream, m_options.maxConnectingPerStream, m_options.connectingShare,
            m_options.maxConnectingPerCaller });
    for (const size_t position : admission.letGo) {
        const Held& one = held[position];
        if (!one.player->gone.exchange(true))
            g_message("forwarder: stream %lld: %s never connected and makes way for a newer offer",
                one.stream, one.player->name.c_str());
    }
    return admission.refusal;
}

bool MediaForwarder::holds(long long streamId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_streams.find(streamId);
    return found != m_streams.end() && !found->second->gone;
}

std::optional<std::chrono::steady_clock::time_point> MediaForwarder::endedAt(long long streamId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (streamId < kFirstId || streamId >= m_nextId)
        return std::nullopt;
    if (const auto held = m_streams.find(streamId); held != m_streams.end())
        return held->second->gone ? std::optional(std::chrono::steady_clock::now()) : std::nullopt;
    const auto ended = m_ended.find(streamId);
    return ended != m_ended.end() ? ended->second : std::chrono::steady_clock::time_point();
}

std::vector<long long> MediaForwarder::streams() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<long long> ids;
    for (const auto& [id, stream] : m_streams) {
        if (!stream->gone)
            ids.push_back(id);
    }
    return ids;
}

std::shared_ptr<MediaForwarder::Stream> MediaForwarder::streamOf(long long id) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_streams.find(id);
    return found == m_streams.end() ? nullptr : found->second;
}

size_t MediaForwarder::playerCount(long long streamId) const
{
    // A stream whose publisher left has no players, though the forwarder's thread has yet to close them.
    const std::shared_ptr<Stream> stream = streamOf(streamId);
    if (!stream || stream->gone)
        return 0;
    std::lock_guard<std::mutex> lock(stream->graphMutex);
    size_t count = 0;
    for (const auto& player : stream->players)
        count += player->gone ? 0 : 1;
    return count;
}

void MediaForwarder::setMainStream(const std::string& meetingKey, long long streamId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mainStreams[meetingKey] = streamId;
}

long long MediaForwarder::mainStream(const std::string& meetingKey) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_mainStreams.find(meetingKey);
    if (found == m_mainStreams.end() || !m_streams.count(found->second))
        return 0;
    return found->second;
}

void MediaForwarder::close(long long streamId) { removeStream(streamId); }

std::vector<std::string> MediaForwarder::elementFactories(long long streamId) const
{
    const std::shared_ptr<Stream> stream = streamOf(streamId);
    if (!stream)
        return {};
    std::vector<std::string> names;
    std::lock_guard<std::mutex> lock(stream->graphMutex);
    if (!stream->pipeline)
        return names;
    GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(stream->pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
        GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
        if (factory)
            names.push_back(GST_OBJECT_NAME(factory));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
    return names;
}

MediaForwarder::Retransmissions MediaForwarder::retransmissions(long long streamId) const
{
    const std::shared_ptr<Stream> stream = streamOf(streamId);
    if (!stream)
        return {};
    Retransmissions counted;
    std::lock_guard<std::mutex> lock(stream->graphMutex);
    if (!stream->pipeline)
        return counted;
    for (const auto& player : stream->players)
        counted.dropped += player->dropped;
    GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(stream->pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(elements, &item) == GST_ITERATOR_OK) {
        GObject* element = G_OBJECT(g_value_get_object(&item));
        if (std::strcmp(G_OBJECT_TYPE_NAME(element), "GstRtpRtxSend") == 0) {
            guint asked = 0;
            guint resent = 0;
            g_object_get(element, "num-rtx-requests", &asked, "num-rtx-packets", &resent, nullptr);
            counted.asked += asked;
            counted.resent += resent;
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
    return counted;
}

void MediaForwarder::removeStream(long long id)
{
    std::shared_ptr<Stream> stream;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_streams.find(id);
        if (found == m_streams.end())
            return;
        stream = found->second;
        m_streams.erase(found);
        const auto now = std::chrono::steady_clock::now();
        for (auto ended = m_ended.begin(); ended != m_ended.end();)
            ended = now - ended->second > kEndedKept ? m_ended.erase(ended) : std::next(ended);
        m_ended[id] = now;
        for (auto main = m_mainStreams.begin(); main != m_mainStreams.end();) {
            if (main->second == id)
                main = m_mainStreams.erase(main);
            else
                ++main;
        }
    }
    destroyStream(*stream);
}

void MediaForwarder::sweep()
{
    std::vector<std::shared_ptr<Stream>> streams;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& [id, stream] : m_streams)
            streams.push_back(stream);
    }
    const gint64 time = now();
    bool letGo = false;
    for (auto& stream : streams) {
        const char* ended = stream->gone ? "closed" : nullptr;
        const PeerLife::Verdict verdict = stream->life.verdict(PeerLife::Time(time));
        if (!ended && verdict != PeerLife::Verdict::Alive)
            ended = verdict == PeerLife::Verdict::Silent ? "silent" : "never connected";
        if (!ended && !stream->lastMedia
            && time - stream->created > toMicroseconds(m_options.firstMediaTimeout))
            ended = "sent no media";
        if (ended) {
            g_message("forwarder: stream %lld ends (%s)", stream->id, ended);
            removeStream(stream->id);
            letGo = true;
            continue;
        }
        std::set<std::string> errored;
        {
            std::lock_guard<std::mutex> lock(stream->erroredMutex);
            errored.swap(stream->errored);
        }
        std::lock_guard<std::mutex> lock(stream->graphMutex);
        if (stream->pipeline && stream->life.isConnected() && stream->life.checksConsent())
            keepConsent(*stream);
        for (auto player = stream->players.begin(); player != stream->players.end();) {
            Player& one = **player;
            const bool silent = one.life.verdict(PeerLife::Time(time)) != PeerLife::Verdict::Alive;
            if (one.gone || silent || errored.count(one.name)) {
                g_message("forwarder: stream %lld: %s leaves (%s)", stream->id, one.name.c_str(),
                    one.gone     ? "closed"
                        : silent ? "silent"
                                 : "failed");
                removePlayer(*stream, one);
                player = stream->players.erase(player);
                letGo = true;
            } else {
                if (one.life.isConnected() && !one.keyFrameAsked)
                    one.keyFrameAsked = requestKeyFrames(one);
                if (one.life.isConnected())
                    watchLoss(*player);
                if (one.life.isConnected() && one.life.checksConsent())
                    keepConsent(one);
                ++player;
            }
        }
    }
    // A player's ICE agent, DTLS and RTP sessions run on threads of their own, and what they free stays in
    // glibc's per-thread arenas: given back to the system once players leave, or the service's resident set
    // grows with every player that comes and goes.
    if (letGo)
        malloc_trim(0);
}

} // namespace devservice
