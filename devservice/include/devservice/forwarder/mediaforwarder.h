#pragma once

#include <devservice/forwarder/peerlife.h>
#include <devservice/forwarder/playerplaces.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace devservice {

// What an offer got: the complete answer (every candidate in it, no trickle) and the stream's id, or why
// it was refused.
struct ForwarderAnswer {
    bool ok = false;
    std::string sdp;
    long long id = 0;
    std::string error;
    // Why an offer was refused, beyond a failure to answer it.
    enum class Refusal {
        None,
        NoCarriedCodec, // no m-line offers VP8 video or Opus audio, or a published one got another codec
        Full, // the streams, or the stream's players, are at their bound
        ExtraMedia, // a publisher's offer sends, or a player's receives, on more than one video or audio
                    // m-line
    } refusal
        = Refusal::None;
};

struct MediaForwarderOptions {
    // Host candidates only, on these addresses; empty: on every interface. Default: the comma-separated
    // list in TAVICAST_ICE_ADDRESSES.
    std::vector<std::string> iceAddresses = iceAddressesFromEnvironment();
    std::chrono::milliseconds gatheringTimeout { 5000 };
    // A connected publisher from which nothing that proves it arrived for this long (its media, its
    // reports), and whose consent (where it is checked) went unanswered for 30 s, has left: a network cut or
    // loss shorter than that ends nothing, and its players are sent its media again once it comes back
    // (PeerLife says what proves it, and why these bounds). One that never connects, or sends no media, is
    // given `firstMediaTimeout` from its answer. Default: TAVICAST_FORWARDER_SILENCE_MS, else 30 s.
    std::chrono::milliseconds silenceTimeout { millisecondsFromEnvironment(
        "TAVICAST_FORWARDER_SILENCE_MS", PeerLife::kSilenceBound.count()) };
    std::chrono::milliseconds firstMediaTimeout { 20000 };
    // The same of a player: one that never connects is given `firstMediaTimeout` from its answer.
    std::chrono::milliseconds playerSilenceTimeout { millisecondsFromEnvironment(
        "TAVICAST_FORWARDER_PLAYER_SILENCE_MS", PeerLife::kSilenceBound.count()) };
    // How long a webrtcbin call (applying a description, making an answer) may take. The first of a process
    // loads GStreamer's plug-ins. Default: TAVICAST_FORWARDER_PROMISE_MS, else 5 s.
    std::chrono::milliseconds promiseTimeout { millisecondsFromEnvironment(
        "TAVICAST_FORWARDER_PROMISE_MS", 5000) };
    // Offers past these bounds are refused (ForwarderAnswer::Refusal::Full). Of a stream's players, at most
    // `maxConnectingPerStream` have not connected, each caller sure of `connectingShare` of them; a caller's
    // players not connected, in all streams, are at most `maxConnectingPerCaller`. A player whose peer
    // answers keeps its place while it connects, unless its caller holds more than its share (PlayerPlaces
    // says who makes way for a newer offer, and why).
    size_t maxStreams = size_t(numberFromEnvironment("TAVICAST_FORWARDER_MAX_STREAMS", 64));
    size_t maxPlayersPerStream = size_t(numberFromEnvironment("TAVICAST_FORWARDER_MAX_PLAYERS", 64));
    size_t maxConnectingPerStream = size_t(numberFromEnvironment("TAVICAST_FORWARDER_MAX_CONNECTING", 16));
    size_t connectingShare = size_t(numberFromEnvironment("TAVICAST_FORWARDER_CONNECTING_SHARE", 4));
    size_t maxConnectingPerCaller
        = size_t(numberFromEnvironment("TAVICAST_FORWARDER_MAX_CONNECTING_PER_CALLER", 16));
    // For tests and benchmarks only: this share (0 to 1) of the RTP packets sent to each stream's first
    // player is dropped at random.
    double firstPlayerLoss = double(numberFromEnvironment("TAVICAST_FORWARDER_TEST_LOSS_PERCENT", 0)) / 100.0;

    static std::vector<std::string> iceAddressesFromEnvironment();
    // A whole non-negative decimal number from the variable, else `fallback`.
    static long long numberFromEnvironment(const char* variable, long long fallback);
    static std::chrono::milliseconds millisecondsFromEnvironment(const char* variable, long long fallback)
    {
        return std::chrono::milliseconds(numberFromEnvironment(variable, fallback));
    }
};

// The service's WebRTC relay. A publisher's offer gets an answering webrtcbin whose received RTP goes into
// one tee per m-line; each player's offer gets a webrtcbin of its own, fed from those tees through a leaky
// queue with the payload type rewritten to the one that player negotiated. Nothing is decoded. A player's
// key-frame request travels upstream to the publisher, and each new player asks for one when it connects.
// Packets a player misses are sent again (NACK and retransmission) from what was sent it.
// When a publisher leaves (closed, failed, or silent past the bound) its players are closed and its id is
// forgotten.
//
// GStreamer starts with the first offer; a forwarder that never got one costs nothing. Its own thread runs
// the timers and bus watches. All public functions are thread-safe; `publish` and `play` block until the
// answer is complete (at most the gathering time-out).
class MediaForwarder {
public:
    using Options = MediaForwarderOptions;

    explicit MediaForwarder(Options options = Options());
    ~MediaForwarder();
    MediaForwarder(const MediaForwarder&) = delete;
    MediaForwarder& operator=(const MediaForwarder&) = delete;

    ForwarderAnswer publish(const std::string& offerSdp);
    // `caller`: who offers, as the service can verify it (the address the offer came from).
    ForwarderAnswer play(long long streamId, const std::string& offerSdp, const std::string& caller = {});

    bool holds(long long streamId) const;
    // When a stream it carried ended (steady clock); the clock's epoch for one that ended long ago, and
    // std::nullopt for one it holds or never carried.
    std::optional<std::chrono::steady_clock::time_point> endedAt(long long streamId) const;
    // The ids of the streams it holds, in ascending order.
    std::vector<long long> streams() const;
    size_t playerCount(long long streamId) const;

    // The stream a meeting shows as its main one; 0 when none is held.
    void setMainStream(const std::string& meetingKey, long long streamId);
    long long mainStream(const std::string& meetingKey) const;

    // Ends a stream and its players at once, as if its publisher had left.
    void close(long long streamId);

    // The factory names of every element that carries the stream (inside bins too), for inspection.
    std::vector<std::string> elementFactories(long long streamId) const;

    // The packets the stream's players asked again (NACK), those it sent them again, and those the test loss
    // (`firstPlayerLoss`) dropped on their way out, for inspection.
    struct Retransmissions {
        unsigned long long asked = 0;
        unsigned long long resent = 0;
        unsigned long long dropped = 0;
    };
    Retransmissions retransmissions(long long streamId) const;

    struct Stream;
    struct Player;

private:
    bool ensureStarted(std::string& error);
    void sweep(); // on the forwarder thread: ends streams whose publisher left, drops closed players
    void removeStream(long long id);
    std::shared_ptr<Stream> streamOf(long long id) const; // null when there is none
    // With m_admitMutex held: a place for one more player of the stream, from `caller`, made by letting go
    // players that never connected if need be (PlayerPlaces says whom); why not when there is none.
    PlayerPlaces::Refusal makePlace(long long streamId, const std::string& caller);

    Options m_options;
    size_t m_publishing = 0; // offers to publish being answered (guarded by m_mutex)
    std::mutex m_startMutex;
    bool m_started = false;
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    std::thread m_thread;

    std::mutex m_admitMutex; // one offer to play is admitted at a time, before any stream's graph mutex
    unsigned long long m_playerSerial = 0; // guarded by m_admitMutex
    mutable std::mutex m_mutex; // guards the maps and the id counter
    std::map<long long, std::shared_ptr<Stream>> m_streams;
    std::map<std::string, long long> m_mainStreams;
    // When streams ended, for kEndedKept: what ended earlier is known to have ended by its id alone.
    std::map<long long, std::chrono::steady_clock::time_point> m_ended;
    static constexpr std::chrono::minutes kEndedKept { 10 };
    static constexpr long long kFirstId = 1001;
    long long m_nextId = kFirstId;
};

} // namespace devservice
