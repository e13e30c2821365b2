#pragma once

// A WebRTC peer made of GStreamer elements alone, for testing the service's forwarder: a publisher sends a
// live test pattern (VP8) and a tone (Opus); a player receives, decodes and counts what arrives. Its payload
// types differ from the publisher's on purpose. ICE on TAVICAST_ICE_ADDRESSES (host candidates only).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

namespace testsupport {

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
    };

    GstWebrtcPeer(Role role, Options options);
    ~GstWebrtcPeer();
    GstWebrtcPeer(const GstWebrtcPeer&) = delete;
    GstWebrtcPeer& operator=(const GstWebrtcPeer&) = delete;

    // The complete offer (gathering finished); empty with a reason on failure.
    std::string offer(std::string* error = nullptr);
    bool setAnswer(const std::string& sdp, std::string* error = nullptr);

    bool connected() const; // ICE and DTLS up
    bool waitConnected(std::chrono::milliseconds timeout) const;

    // What a player decoded so far.
    int videoFrames() const { return m_videoFrames; }
    int audioBuffers() const { return m_audioBuffers; }
    bool waitVideoFrames(int count, std::chrono::milliseconds timeout) const;
    // The amplitude (1: full scale) of a tone of that frequency in the last fifth of a second a player
    // decoded; 0 before that much sound has come.
    double toneLevel(double hertz) const;

    // The key frames a publisher's encoder made so far.
    int keyFrames() const { return m_keyFrames; }
    // A player asks its far end for a key frame (a picture-loss or full-picture request), as its depayloader
    // does after a loss.
    void requestKeyFrame();

    // The SSRCs of the RTP packets a player received, as decrypted.
    std::set<uint32_t> receivedSsrcs() const;

    // The publisher leaves, or the player goes away: the pipeline stops.
    void stop();
    // Closes the DTLS session as a browser does when its connection is closed: a close alert goes out (waited
    // for at most two seconds), then the pipeline stops without any other word.
    bool closeDtls();

private:
    static void onPadAdded(GstElement* webrtc, GstPad* pad, void* self);
    static void onElementAdded(GstElement* bin, GstElement* subBin, GstElement* element, void* self);
    void keepSound(const int16_t* samples, size_t count);

    Role m_role;
    Options m_options;
    GstElement* m_pipeline = nullptr;
    GstElement* m_webrtc = nullptr;
    std::atomic<int> m_videoFrames { 0 };
    std::atomic<int> m_audioBuffers { 0 };
    std::atomic<int> m_keyFrames { 0 };
    GstPad* m_videoSource = nullptr; // a player's received video, from its webrtcbin (guarded by m_padMutex)
    std::mutex m_padMutex;
    mutable std::mutex m_ssrcMutex;
    std::set<uint32_t> m_receivedSsrcs;
    std::atomic<bool> m_closeAlertSent { false };
    mutable std::mutex m_soundMutex;
    std::vector<float> m_sound; // a player's latest decoded sound, mono at 48 kHz, oldest first
};

} // namespace testsupport
