#pragma once

// A WebRTC peer made of GStreamer elements alone, for testing the service's forwarder: a publisher sends a
// live test pattern (VP8) and a tone (Opus); a player receives, decodes and counts what arrives. Its payload
// types differ from the publisher's on purpose. ICE on TAVICAST_ICE_ADDRESSES (host candidates only).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;
typedef struct _GstBuffer GstBuffer;
typedef struct _GObject GObject;

namespace testsupport {

struct WireDelays;

class GstWebrtcPeer {
public:
    enum class Role { Publisher, Player };
    struct Options {
        bool video = true;
        bool audio = true;
        int keyFrameDistance = 100000; // frames between key frames the publisher sends unasked
        bool nack = false; // a player offers NACK and retransmission for its video
        // The shortest time between two of its RTCP reports; the reports come 0.4 to 1.2 times that apart.
        std::chrono::milliseconds reportInterval { 1000 };
        // A publisher's video timestamps run this far behind the clock its sender reports map them to, as
        // if its picture were captured that much before its sound: a receiver that keeps lip-sync holds the
        // sound back by as much.
        std::chrono::milliseconds videoBehind { 0 };
        double loss = 0; // the share (0 to 1) of the RTP a publisher sends that is lost on the way
        // Of every this many RTCP reports a player sends, the last is lost on the way; 0: none are.
        int reportLossEvery = 0;
        // This share (0 to 1) of the RTCP reports a player sends is lost on the way, at random.
        double reportLoss = 0;
        // A publisher offers this many transceivers that only receive (video, audio, in turn) after what it
        // sends, as a browser's page may add.
        int receiveOnlyExtras = 0;
        // A player sends no DTLS record: its ICE completes and its DTLS never does (until `releaseDtls`).
        bool withholdDtls = false;
    };

    GstWebrtcPeer(Role role, Options options);
    ~GstWebrtcPeer();
    GstWebrtcPeer(const GstWebrtcPeer&) = delete;
    GstWebrtcPeer& operator=(const GstWebrtcPeer&) = delete;

    // The complete offer (gathering finished); empty with a reason on failure.
    std::string offer(std::string* error = nullptr);
    bool setAnswer(const std::string& sdp, std::string* error = nullptr);

    bool connected() const; // ICE and DTLS up
    bool iceConnected() const;
    bool waitConnected(std::chrono::milliseconds timeout) const;
    // A player that withheld its DTLS records sends them from now on.
    void releaseDtls() { m_dtlsReleased = true; }

    // What a player decoded so far.
    int videoFrames() const { return m_videoFrames; }
    int audioBuffers() const { return m_audioBuffers; }
    bool waitVideoFrames(int count, std::chrono::milliseconds timeout) const;
    // The amplitude (1: full scale) of a tone of that frequency in the last fifth of a second a player
    // decoded; 0 before that much sound has come.
    double toneLevel(double hertz) const;
    // The root mean square of that same stretch of sound; 0 before it has come.
    double soundLevel() const;
    // The samples of sound a player decoded so far, and the packets its jitter buffer gave up as lost.
    long long soundDecoded() const { return m_soundDecoded; }
    int soundPacketsLost() const { return m_soundPacketsLost; }

    // From now on a publisher stamps its pictures this much later than it makes them (it sends each one as
    // soon as it is encoded, whatever its stamp).
    void jumpVideo(std::chrono::milliseconds ahead);

    // The key frames a publisher's encoder made so far.
    int keyFrames() const { return m_keyFrames; }
    // A player asks its far end for a key frame (a picture-loss or full-picture request), as its depayloader
    // does after a loss.
    void requestKeyFrame();

    // The SSRCs of the RTP packets a player received, as decrypted.
    std::set<uint32_t> receivedSsrcs() const;

    // On the wire: when each RTP packet went out (a publisher; not those lost) or first came in (a player),
    // by its SSRC (high 32 bits) and sequence number (low 16), on the monotonic clock in microseconds.
    std::map<uint64_t, int64_t> wireTimes() const;
    // The sender reports a publisher sent (or a player received), by the SSRC they report on.
    std::map<uint32_t, int> senderReports() const;
    // The RTCP reports a player sent, those lost on the way (`reportLossEvery`) among them.
    int reportsSent() const { return m_reportsSent; }

    // While held, what a publisher encodes is dropped before its payloaders: its sources go quiet, its
    // connection stays. Its RTP session says goodbye for a source quiet for seconds (all but the one whose
    // SSRC it suggests), and sends on it again once released.
    void holdMedia(bool held);
    // From now on every RTP packet of its video, or of its sound, a publisher sends is lost on the way (or
    // none is).
    void loseSent(bool video, bool sound)
    {
        m_videoLost = video;
        m_soundLost = sound;
    }
    // A publisher's video SSRC once its payloader settled it; 0 before.
    uint32_t videoSsrc() const;
    // A publisher's media ends, as a sender's that hangs up: the end of stream runs through its pipeline,
    // and its RTP session marks every source for goodbye.
    void endMedia();
    // The SSRCs this peer's RTP session said goodbye (RTCP BYE) for so far.
    std::set<uint32_t> goodbyes() const;

    // The publisher leaves, or the player goes away: the pipeline stops.
    void stop();
    // Closes the DTLS session as a browser does when its connection is closed: a close alert goes out (waited
    // for at most two seconds), then the pipeline stops without any other word.
    bool closeDtls();

private:
    static void onPadAdded(GstElement* webrtc, GstPad* pad, void* self);
    static void onElementAdded(GstElement* bin, GstElement* subBin, GstElement* element, void* self);
    static int noteSentReports(GObject* session, GstBuffer* buffer, int early, void* self);
    void keepSound(const int16_t* samples, size_t count);
    friend struct WireWatch;
    friend WireDelays measureWireDelays(const GstWebrtcPeer& sender, const GstWebrtcPeer& receiver,
        std::chrono::milliseconds span, std::chrono::milliseconds timeout);
    bool noteDatagram(const uint8_t* data, size_t size, bool sent); // false: the datagram is lost

    Role m_role;
    Options m_options;
    GstElement* m_pipeline = nullptr;
    GstElement* m_webrtc = nullptr;
    std::atomic<bool> m_dtlsReleased { false };
    std::atomic<int> m_videoFrames { 0 };
    std::atomic<int> m_audioBuffers { 0 };
    std::atomic<long long> m_soundDecoded { 0 };
    std::atomic<int> m_soundPacketsLost { 0 };
    std::atomic<int> m_keyFrames { 0 };
    GstPad* m_videoSource = nullptr; // a player's received video, from its webrtcbin (guarded by m_padMutex)
    std::mutex m_padMutex;
    mutable std::mutex m_ssrcMutex;
    std::set<uint32_t> m_receivedSsrcs;
    std::set<uint32_t> m_goodbyes; // under m_ssrcMutex
    static constexpr int kVideoPayloadType = 97; // a publisher's
    static constexpr int kSoundPayloadType = 111;
    std::atomic<bool> m_mediaHeld { false };
    std::atomic<bool> m_videoLost { false };
    std::atomic<bool> m_soundLost { false };
    mutable std::mutex m_wireMutex;
    std::map<uint64_t, int64_t> m_wireTimes;
    std::map<uint32_t, int> m_senderReports;
    std::atomic<int64_t> m_lastWireTime { 0 }; // of the last RTP packet in m_wireTimes
    std::atomic<bool> m_closeAlertSent { false };
    std::atomic<int> m_reportsSent { 0 };
    mutable std::mutex m_soundMutex;
    std::vector<float> m_sound; // a player's latest decoded sound, mono at 48 kHz, oldest first
    std::atomic<int64_t> m_videoShift { 0 }; // added to a publisher's picture stamps, in nanoseconds
};

// The RTP packets a sender sends over a span, and how long each took to reach a receiver.
struct WireDelays {
    size_t sent = 0;
    std::set<uint32_t> ssrcs; // of what was sent
    std::vector<int64_t> delays; // of those that arrived, in microseconds, ascending
    std::map<uint32_t, std::vector<int64_t>> streamDelays; // the same, by SSRC
    int64_t median() const { return middleOf(delays); }
    int64_t worst() const { return delays.empty() ? -1 : delays.back(); }
    // The highest of the streams' middle delays.
    int64_t worstStreamMedian() const
    {
        int64_t worst = -1;
        for (const auto& stream : streamDelays)
            worst = std::max(worst, middleOf(stream.second));
        return worst;
    }

private:
    static int64_t middleOf(const std::vector<int64_t>& ascending)
    {
        return ascending.empty() ? -1 : ascending[ascending.size() / 2];
    }
};
// Waits until `sender` has sent for `span` and every packet of it reached `receiver`, at most `timeout` more.
WireDelays measureWireDelays(const GstWebrtcPeer& sender, const GstWebrtcPeer& receiver,
    std::chrono::milliseconds span, std::chrono::milliseconds timeout);

} // namespace testsupport
