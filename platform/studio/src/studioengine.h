#pragma once

#include "desktopgrabber.h"
#include "matroskarecorder.h"
#include "studiosettings.h"

#include <studio/studioscene.h>
#include <studio/zovmwidget.h>

#include <zovwebrtc/opusrelay.h>
#include <zovwebrtc/publisher.h>

#include <QImage>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Everything behind ZovMWidget. GUI-thread members are used on the GUI thread only; the studio thread
// composes, grabs the desktop and feeds the encoder; the encoder's callbacks come from GStreamer's
// threads and reach the GUI thread queued, tagged with the encoder they came from, so a late report from an
// encoder that is gone is dropped.
class StudioEngine {
public:
    explicit StudioEngine(ZovMWidget* widget);
    ~StudioEngine();

    // Settings: `pending` as the caller set them, `applied` from the last ResetOutputs.
    QString iniPath;
    StudioSettings pending;
    StudioSettings applied;
    void applySettings();
    void saveSettings();

    StudioScene scene;

    // Sound: a source is on while it is added and not muted. The running encoding holds each source that
    // is on, opened, and no other; one that cannot be opened, or stops by itself while open, is muted again.
    struct SoundSource {
        const char* input; // its name in the encoding's mixer
        const char* variable; // the environment variable that names a GStreamer source in its place
        const char* fallback;
        const char* what;
        bool added = false;
        bool muted = false;
        bool open = false; // in the running encoding
    };
    SoundSource desktopSound { "desktopsound", "TAVICAST_DESKTOP_AUDIO_SOURCE",
        "pulsesrc device=@DEFAULT_MONITOR@", "desktop sound" };
    SoundSource microphone { "microphone", "TAVICAST_AUDIO_SOURCE", "pulsesrc", "microphone" };
    // Opens or closes the source in the running encoding as it is now switched; nothing while none runs.
    void updateSound(SoundSource& source);
    std::shared_ptr<zovwebrtc::OpusRelay> soundRelay() const;

    // Preview and the studio thread. While the preview is on, the latest canvas is kept (handed over, not
    // copied); while it is also shown, each canvas is scaled to the widget's size and converted for it.
    void setPreview(bool on);
    bool previewOn() const { return m_previewOn; }
    // The widget's size in device pixels while it is visible, an empty size while it is not.
    void setPreviewView(const QSize& pixels, qreal devicePixelRatio);
    QImage preview() const; // at the widget's size (null before the first one or while hidden)
    QImage canvas() const; // the latest canvas at its own size, converted now
    uint64_t composedFrames() const { return m_composed; }
    uint64_t previewFrames() const { return m_previewConverted; }

    // Push.
    enum class PushState { Idle, Starting, Running };
    PushState pushState = PushState::Idle;
    int64_t streamId = 0;
    int connectTimeoutMs = 10000;
    void startPush(const std::string& url, const std::string& token);
    void stopPush(); // emits SignalStreamingStoped when a push was starting or running

    // Recording.
    void startRecording();
    void stopRecording();
    bool recording() const;
    QString recordingPath;

private:
    bool ensureEncoder();
    void replaceEncoder();
    void releaseEncoderIfIdle();
    void destroyEncoder();
    std::string audioDescription() const;
    void failPush(const std::string& why);
    void endPush();
    void onOfferReady(int generation);
    void onExchanged(
        int generation, bool ok, const std::string& answer, int64_t id, const std::string& error);
    void onEncoderState(int generation, int state);
    void onSoundStopped(int generation, const std::string& input, const std::string& why);
    void updateThread();
    void composeLoop();
    void post(std::function<void()> call);

    ZovMWidget* m_widget;
    QObject m_context; // queued calls to the GUI thread die with it

    // Every encoded sound packet, from the encoder's threads; kept across encodings so that the streams
    // reading it keep it. Before the encoder: it outlives the encoder's threads.
    const std::shared_ptr<zovwebrtc::OpusRelay> m_soundRelay = std::make_shared<zovwebrtc::OpusRelay>();

    // The encoder, shared by the studio thread (pictures) and the GUI thread (life).
    mutable std::mutex m_encoderMutex;
    std::unique_ptr<zovwebrtc::StreamPublisher> m_encoder;
    int m_generation = 0;
    bool m_encoderOffered = false;
    bool m_encoderHasAudio = false;
    bool m_answered = false;
    QSize m_encoderSize;

    // The recording, fed from the encoder's threads.
    mutable std::mutex m_recorderMutex;
    std::unique_ptr<MatroskaRecorder> m_recorder;

    // Push worker (the blocking SDP exchange).
    std::string m_pushUrl;
    std::string m_token;
    std::thread m_exchange;
    std::atomic<bool> m_abortExchange { false };
    QTimer m_connectTimer;

    // The studio thread.
    std::thread m_thread;
    std::mutex m_threadMutex;
    std::condition_variable m_wake;
    bool m_stopThread = false;
    std::atomic<bool> m_previewOn { false };
    std::atomic<int> m_fps { 30 };
    std::atomic<bool> m_repaintQueued { false };
    std::atomic<uint64_t> m_composed { 0 };
    std::atomic<uint64_t> m_previewConverted { 0 };
    mutable std::mutex m_previewMutex;
    QSize m_viewPixels; // empty: the widget is not visible
    qreal m_viewRatio = 1;
    std::shared_ptr<const StudioFrame> m_latest;
    QImage m_preview;
};
