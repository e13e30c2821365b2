#pragma once

// Publishing for the studio: I420 pictures pushed in, audio from a GStreamer source description, encoded to
// VP8 and Opus with the settings given, sent over one WebRTC connection (offer and answer as with the
// connection records, complete descriptions only) and handed out encoded as well, for recording.
// ICE as the engine's connections: host candidates on TAVICAST_ICE_ADDRESSES, else on every interface.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zovwebrtc {

struct PublisherSettings {
    int width = 1280;
    int height = 720;
    int fps = 30;
    int bitrateKbps = 1000;
    enum class RateControl { Variable, Constant } rateControl = RateControl::Variable;
    int keyFrameInterval = 60; // at most this many pictures between key frames
    std::string audioSource; // a GStreamer source description, e.g. "pulsesrc"; empty: no audio
};

// The VP8 encoder as the publisher runs it for these settings, as a GStreamer element description.
std::string vp8EncoderDescription(const PublisherSettings& settings);
// What the publisher runs between its audio source and the Opus packets, as a GStreamer description.
std::string opusEncoderDescription();
// An "audiomixer" named `name`, for the live sources addAudioInput opens into it. It waits for a source
// kMixerSlackMs past the latency its sources announce before it mixes without it: a source held up that long
// by a busy machine is still heard, at the cost of as much delay in the sound.
constexpr int kMixerSlackMs = 200;
std::string liveMixerDescription(const std::string& name);

// What the publisher reports, from GStreamer's threads. Any may be empty.
struct PublisherCallbacks {
    std::function<void()> offerReady; // the complete offer: localDescription()
    std::function<void(int state)> stateChanged; // kStateConnecting, kStateConnected, kStateLost
    // One encoded unit: a VP8 frame (video) or an Opus packet, its time in microseconds.
    std::function<void(bool video, const uint8_t* data, size_t size, int64_t timeUs, bool keyFrame)> encoded;
    // An input of addAudioInput stopped by itself (an error, or the end of its sound): nothing of it reaches
    // the mix any more, and its end never reaches the encoding. Told once; the owner closes it with
    // removeAudioInput, never from inside this callback.
    std::function<void(const std::string& input, const std::string& why)> audioInputStopped;
};

class StreamPublisher {
public:
    // Null, with a reason, when GStreamer or an element is missing or the settings are out of range.
    static std::unique_ptr<StreamPublisher> create(
        const PublisherSettings& settings, PublisherCallbacks callbacks, std::string* error = nullptr);
    virtual ~StreamPublisher() = default;

    // One picture of the configured size (false for any other, or null planes); copied.
    virtual bool pushI420(const uint8_t* y, const uint8_t* u, const uint8_t* v, int strideY, int strideU,
        int strideV, int width, int height)
        = 0;
    // Makes the offer; offerReady follows when it is complete.
    virtual void createOffer() = 0;
    virtual std::string localDescription() const = 0;
    virtual bool setAnswer(const std::string& sdp) = 0;
    // Opens a sound source into the running encoding without stopping it: `description` (a GStreamer
    // description whose one free output is raw audio) becomes an input of the "audiomixer" named `mixer`
    // of the audio source description, under `name`. False, with the reason and nothing left behind, when
    // there is no such mixer, the name is taken, or the source cannot be built or opened, or stops as it
    // opens. One that stops later is told by audioInputStopped.
    virtual bool addAudioInput(
        const std::string& mixer, const std::string& name, const std::string& description, std::string* why)
        = 0;
    // Closes the input of that name and takes it out of its mixer; false when there is none.
    virtual bool removeAudioInput(const std::string& name) = 0;
    // Whether the input of that name is open and has stopped by itself: a report of audioInputStopped that
    // arrives after its input was closed and another opened under the name is told apart by this.
    virtual bool isAudioInputStopped(const std::string& name) const = 0;
    // Makes the next encoded picture a key frame (a recording that starts while the encoding runs).
    virtual void requestKeyFrame() = 0;
    // Pictures pushed and not yet taken by the encoder: a few at most, the oldest dropped for a new one.
    virtual size_t queuedPictures() const = 0;
};

} // namespace zovwebrtc
