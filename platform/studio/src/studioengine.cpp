#include "studioengine.h"

#include "pushsignalling.h"

#include <zovwebrtc/zovwebrtc.h>

#include <framekit/framekit.h>

#include <QFileInfo>

#include <libyuv/convert_argb.h>
#include <libyuv/scale_argb.h>

#include <chrono>
#include <cstdlib>

namespace {

constexpr char kMixer[] = "studiomix";
// Live silence under the sources: the mix runs, and its sound is sent, whichever sources are open.
constexpr char kSilence[] = "audiotestsrc is-live=true wave=silence";

// The output's monitor and the default input; tests name their own sources.
std::string sourceFromEnvironment(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    return value && *value ? value : fallback;
}

// A source as the mixer takes it.
std::string audioBranch(const std::string& source)
{
    return source + " ! audioconvert ! audioresample ! capsfilter caps=\"audio/x-raw,rate=48000,channels=2\"";
}

} // namespace

StudioEngine::StudioEngine(ZovMWidget* widget)
    : m_widget(widget)
{
    scene.setCanvasSize(applied.outputSize);
    m_connectTimer.setSingleShot(true);
    QObject::connect(&m_connectTimer, &QTimer::timeout, &m_context, [this] {
        failPush("the push was not connected within " + std::to_string(connectTimeoutMs) + " ms");
    });
}

StudioEngine::~StudioEngine()
{
    stopRecording();
    m_connectTimer.stop();
    m_abortExchange = true;
    if (m_exchange.joinable())
        m_exchange.join();
    pushState = PushState::Idle;
    destroyEncoder();
    m_previewOn = false;
    updateThread();
}

void StudioEngine::post(std::function<void()> call)
{
    QMetaObject::invokeMethod(&m_context, std::move(call), Qt::QueuedConnection);
}

// ---- settings

void StudioEngine::applySettings()
{
    applied = pending;
    {
        std::lock_guard lock(m_encoderMutex);
        if (m_encoder)
            fk_log(FK_LOG_INFO, "studio: the new output settings apply once the running encoding ends");
        else {
            scene.setCanvasSize(applied.outputSize);
            m_fps = applied.fps;
        }
    }
    saveSettings();
}

void StudioEngine::saveSettings()
{
    if (!iniPath.isEmpty() && !applied.save(iniPath))
        fk_log(FK_LOG_WARNING, "studio: the settings cannot be written to %s", qUtf8Printable(iniPath));
}

// ---- sound

std::string StudioEngine::audioDescription() const
{
    // An encoding carries sound when a source is added; the sources that are on join its mix once it runs.
    if (!desktopSound.added && !microphone.added)
        return std::string();
    // The description must end in the element whose output the encoder takes: the mixer.
    return audioBranch(kSilence) + " ! " + kMixer + ". " + zovwebrtc::liveMixerDescription(kMixer);
}

void StudioEngine::updateSound(SoundSource& source)
{
    // The encoder is replaced on this thread only: it is read here without the lock.
    if (!m_encoder)
        return;
    const bool on = source.added && !source.muted;
    if (on == source.open)
        return;
    if (!on) {
        m_encoder->removeAudioInput(source.input);
        source.open = false;
        fk_log(FK_LOG_INFO, "studio: the %s is closed", source.what);
        return;
    }
    if (!m_encoderHasAudio) {
        fk_log(FK_LOG_INFO, "studio: the running encoding carries no sound; the %s is heard from the next",
            source.what);
        return;
    }
    const std::string description = sourceFromEnvironment(source.variable, source.fallback);
    std::string why;
    if (m_encoder->addAudioInput(kMixer, source.input, audioBranch(description), &why)) {
        source.open = true;
        fk_log(FK_LOG_INFO, "studio: the %s is open", source.what);
        return;
    }
    // Switched on and not heard would be a switch that lies: it goes off again.
    source.muted = true;
    fk_log(FK_LOG_WARNING, "studio: the %s (%s) cannot be opened: %s; it stays off", source.what,
        description.c_str(), why.c_str());
}

// A source that failed or ended while open: switched on and not heard would be a switch that lies, so it
// goes off as one that cannot be opened does, and the widget says which.
void StudioEngine::onSoundStopped(int generation, const std::string& input, const std::string& why)
{
    // A report from an encoding that is gone, or about an input closed (and perhaps opened again) since.
    if (generation != m_generation || !m_encoder || !m_encoder->isAudioInputStopped(input))
        return;
    for (SoundSource* source : { &desktopSound, &microphone }) {
        if (input != source->input || !source->open)
            continue;
        m_encoder->removeAudioInput(source->input);
        source->open = false;
        source->muted = true;
        fk_log(FK_LOG_WARNING, "studio: the %s stopped: %s; it is off", source->what, why.c_str());
        emit m_widget->SoundSourceStopped(source == &microphone);
        return;
    }
}

std::shared_ptr<zovwebrtc::OpusRelay> StudioEngine::soundRelay() const
{
    std::lock_guard lock(m_encoderMutex);
    return m_encoder && m_encoderHasAudio ? m_soundRelay : nullptr;
}

// ---- the encoder

bool StudioEngine::ensureEncoder()
{
    if (m_encoder)
        return true;
    scene.setCanvasSize(applied.outputSize);
    const QSize size = scene.canvasSize();
    zovwebrtc::PublisherSettings settings;
    settings.width = size.width();
    settings.height = size.height();
    settings.fps = applied.fps;
    settings.bitrateKbps = applied.bitrateKbps;
    settings.rateControl = applied.rateControl == EncodeRateControl_Constant
        ? zovwebrtc::PublisherSettings::RateControl::Constant
        : zovwebrtc::PublisherSettings::RateControl::Variable;
    settings.keyFrameInterval = std::max(1, applied.fps * applied.keyFrameSec);
    settings.audioSource = audioDescription();

    const int generation = ++m_generation;
    zovwebrtc::PublisherCallbacks callbacks;
    callbacks.offerReady = [this, generation] { post([this, generation] { onOfferReady(generation); }); };
    callbacks.stateChanged = [this, generation](int state) {
        post([this, generation, state] { onEncoderState(generation, state); });
    };
    callbacks.audioInputStopped = [this, generation](const std::string& input, const std::string& why) {
        post([this, generation, input, why] { onSoundStopped(generation, input, why); });
    };
    callbacks.encoded
        = [this](bool video, const uint8_t* data, size_t length, int64_t timeUs, bool keyFrame) {
              if (!video)
                  m_soundRelay->push(data, length);
              std::lock_guard lock(m_recorderMutex);
              if (m_recorder)
                  m_recorder->write(video, data, length, timeUs, keyFrame);
          };
    std::string error;
    auto encoder = zovwebrtc::StreamPublisher::create(settings, std::move(callbacks), &error);
    if (!encoder) {
        fk_log(FK_LOG_ERROR, "studio: the encoder cannot start (%dx%d, %d fps, %d kbit/s): %s",
            settings.width, settings.height, settings.fps, settings.bitrateKbps, error.c_str());
        return false;
    }
    {
        std::lock_guard lock(m_encoderMutex);
        m_encoder = std::move(encoder);
        m_encoderSize = size;
        m_encoderOffered = false;
        m_encoderHasAudio = !settings.audioSource.empty();
    }
    m_fps = settings.fps;
    for (SoundSource* source : { &desktopSound, &microphone }) {
        source->open = false;
        updateSound(*source);
    }
    updateThread();
    return true;
}

void StudioEngine::destroyEncoder()
{
    std::unique_ptr<zovwebrtc::StreamPublisher> encoder;
    {
        std::lock_guard lock(m_encoderMutex);
        encoder = std::move(m_encoder);
    }
    ++m_generation; // whatever it still reports is stale
    encoder.reset();
    desktopSound.open = false;
    microphone.open = false;
    scene.setCanvasSize(applied.outputSize);
    m_fps = applied.fps;
}

void StudioEngine::replaceEncoder()
{
    destroyEncoder();
    {
        std::lock_guard lock(m_recorderMutex);
        if (m_recorder)
            m_recorder->rebase();
    }
    ensureEncoder();
}

void StudioEngine::releaseEncoderIfIdle()
{
    if (pushState == PushState::Idle && !recording()) {
        destroyEncoder();
        updateThread();
    }
}

// ---- push

void StudioEngine::startPush(const std::string& url, const std::string& token)
{
    if (pushState != PushState::Idle)
        stopPush();
    pushState = PushState::Starting;
    m_pushUrl = url;
    m_token = token;
    m_answered = false;
    fk_log(FK_LOG_INFO, "studio: push to %s starts", url.c_str());
    if (pushsignalling::httpAddress(url).empty()) {
        failPush("the address is not webrtc:// or webrtcs://");
        return;
    }
    if (m_encoder && m_encoderOffered)
        replaceEncoder(); // a connection is offered once; the recording carries on
    if (!ensureEncoder()) {
        failPush("the encoder cannot start");
        return;
    }
    {
        std::lock_guard lock(m_encoderMutex);
        m_encoderOffered = true;
        m_encoder->createOffer();
    }
    m_connectTimer.start(connectTimeoutMs);
}

void StudioEngine::stopPush()
{
    if (pushState == PushState::Idle)
        return;
    fk_log(FK_LOG_INFO, "studio: push stopped");
    endPush();
    emit m_widget->SignalStreamingStoped();
}

void StudioEngine::failPush(const std::string& why)
{
    if (pushState == PushState::Idle)
        return;
    fk_log(FK_LOG_ERROR, "studio: push to %s failed: %s", m_pushUrl.c_str(), why.c_str());
    endPush();
    emit m_widget->SignalStreamingStoped();
}

void StudioEngine::endPush()
{
    m_connectTimer.stop();
    m_abortExchange = true;
    if (m_exchange.joinable())
        m_exchange.join();
    pushState = PushState::Idle;
    streamId = 0;
    m_answered = false;
    if (recording())
        replaceEncoder();
    else
        releaseEncoderIfIdle();
}

void StudioEngine::onOfferReady(int generation)
{
    if (generation != m_generation || pushState != PushState::Starting || m_answered)
        return;
    std::string offer;
    {
        std::lock_guard lock(m_encoderMutex);
        if (m_encoder)
            offer = m_encoder->localDescription();
    }
    if (m_exchange.joinable())
        m_exchange.join();
    m_abortExchange = false;
    m_exchange = std::thread(
        [this, generation, offer, url = m_pushUrl, token = m_token, timeout = connectTimeoutMs] {
            const pushsignalling::Outcome outcome
                = pushsignalling::exchange(url, token, offer, &m_abortExchange, timeout);
            post([this, generation, outcome] {
                onExchanged(generation, outcome.ok, outcome.answer, outcome.id, outcome.error);
            });
        });
}

void StudioEngine::onExchanged(
    int generation, bool ok, const std::string& answer, int64_t id, const std::string& error)
{
    if (generation != m_generation || pushState != PushState::Starting)
        return;
    if (!ok) {
        failPush(error);
        return;
    }
    bool accepted = false;
    {
        std::lock_guard lock(m_encoderMutex);
        accepted = m_encoder && m_encoder->setAnswer(answer);
    }
    if (!accepted) {
        failPush("the service's answer is not a usable SDP answer");
        return;
    }
    m_answered = true;
    streamId = id;
    fk_log(FK_LOG_INFO, "studio: the service took the push as stream %lld", static_cast<long long>(id));
}

void StudioEngine::onEncoderState(int generation, int state)
{
    if (generation != m_generation || pushState == PushState::Idle)
        return;
    if (state == zovwebrtc::kStateConnected && pushState == PushState::Starting && m_answered) {
        pushState = PushState::Running;
        m_connectTimer.stop();
        fk_log(FK_LOG_INFO, "studio: push connected");
        emit m_widget->SignalStreamingStarted();
    } else if (state == zovwebrtc::kStateLost) {
        failPush("the connection was lost");
    }
}

// ---- recording

bool StudioEngine::recording() const
{
    std::lock_guard lock(m_recorderMutex);
    return m_recorder != nullptr;
}

void StudioEngine::startRecording()
{
    if (recording())
        return;
    const QString path = recordingPathIn(applied.recordDir);
    if (path.isEmpty()) {
        fk_log(FK_LOG_ERROR, "studio: no recording: the folder \"%s\" cannot be made",
            qUtf8Printable(applied.recordDir));
        return;
    }
    const bool encoderRan = m_encoder != nullptr;
    if (!ensureEncoder()) {
        fk_log(FK_LOG_ERROR, "studio: no recording: the encoder cannot start");
        return;
    }
    std::string error;
    const QSize size = m_encoderSize;
    auto recorder
        = MatroskaRecorder::open(path, size.width(), size.height(), m_fps, m_encoderHasAudio, &error);
    if (!recorder) {
        fk_log(FK_LOG_ERROR, "studio: no recording: %s", error.c_str());
        releaseEncoderIfIdle();
        return;
    }
    // An encoding started for the recording captured nothing before it was asked for: all of it is recorded.
    if (!encoderRan)
        recorder->rebase();
    {
        std::lock_guard lock(m_recorderMutex);
        m_recorder = std::move(recorder);
    }
    recordingPath = path;
    {
        std::lock_guard lock(m_encoderMutex);
        if (m_encoder)
            m_encoder->requestKeyFrame();
    }
    fk_log(FK_LOG_INFO, "studio: recording to %s", qUtf8Printable(path));
}

void StudioEngine::stopRecording()
{
    std::unique_ptr<MatroskaRecorder> recorder;
    {
        std::lock_guard lock(m_recorderMutex);
        recorder = std::move(m_recorder);
    }
    if (!recorder)
        return;
    recorder.reset();
    fk_log(FK_LOG_INFO, "studio: recording ended: %s", qUtf8Printable(recordingPath));
    releaseEncoderIfIdle();
}

// ---- preview and the studio thread

namespace {

// The canvas as the preview shows it, at `size`: converted whole into `argb` (kept from picture to picture),
// then scaled bilinear into the picture. libyuv's ARGB scaler is faster than its I420 one (measured 1.5x) at
// the sizes a widget has; either way no smooth transform is left to the painter.
QImage previewImage(const StudioFrame& canvas, const QSize& size, std::vector<uint8_t>& argb)
{
    if (size == QSize(canvas.width, canvas.height))
        return canvas.toImage();
    argb.resize(size_t(canvas.width) * size_t(canvas.height) * 4);
    libyuv::I420ToARGB(canvas.y.data(), canvas.strideY(), canvas.u.data(), canvas.strideUV(), canvas.v.data(),
        canvas.strideUV(), argb.data(), canvas.width * 4, canvas.width, canvas.height);
    QImage image(size, QImage::Format_RGB32);
    libyuv::ARGBScale(argb.data(), canvas.width * 4, canvas.width, canvas.height, image.bits(),
        int(image.bytesPerLine()), image.width(), image.height(), libyuv::kFilterBilinear);
    return image;
}

} // namespace

void StudioEngine::setPreview(bool on)
{
    m_previewOn = on;
    if (!on) {
        std::lock_guard lock(m_previewMutex);
        m_preview = QImage();
        m_latest.reset();
    }
    updateThread();
}

void StudioEngine::setPreviewView(const QSize& pixels, qreal devicePixelRatio)
{
    std::lock_guard lock(m_previewMutex);
    m_viewPixels = pixels.isEmpty() ? QSize() : pixels;
    m_viewRatio = devicePixelRatio > 0 ? devicePixelRatio : 1;
    if (m_viewPixels.isEmpty())
        m_preview = QImage(); // shown again, it waits for a picture at its size
}

QImage StudioEngine::preview() const
{
    std::lock_guard lock(m_previewMutex);
    return m_preview;
}

QImage StudioEngine::canvas() const
{
    std::shared_ptr<const StudioFrame> latest;
    {
        std::lock_guard lock(m_previewMutex);
        latest = m_latest;
    }
    return latest ? latest->toImage() : QImage();
}

void StudioEngine::updateThread()
{
    bool encoding = false;
    {
        std::lock_guard lock(m_encoderMutex);
        encoding = m_encoder != nullptr;
    }
    const bool wanted = m_previewOn || encoding;
    if (wanted && !m_thread.joinable()) {
        m_stopThread = false;
        m_thread = std::thread([this] { composeLoop(); });
    } else if (!wanted && m_thread.joinable()) {
        {
            std::lock_guard lock(m_threadMutex);
            m_stopThread = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
}

void StudioEngine::composeLoop()
{
    using Clock = std::chrono::steady_clock;
    DesktopGrabber grabber;
    DesktopPicture desktop;
    // The canvas is composed in place, then handed to the preview's side as it is; the one handed back is
    // composed next, unless a reader still holds it.
    auto canvas = std::make_shared<StudioFrame>();
    std::vector<uint8_t> argb; // the preview's conversion, before it is scaled
    auto next = Clock::now();
    for (;;) {
        {
            std::lock_guard lock(m_threadMutex);
            if (m_stopThread)
                break;
        }
        const bool grabbed = scene.hasDesktop() && grabber.grab(desktop);
        scene.compose(*canvas, grabbed ? &desktop : nullptr);
        {
            std::lock_guard lock(m_encoderMutex);
            if (m_encoder && canvas->width == m_encoderSize.width()
                && canvas->height == m_encoderSize.height())
                m_encoder->pushI420(canvas->y.data(), canvas->u.data(), canvas->v.data(), canvas->strideY(),
                    canvas->strideUV(), canvas->strideUV(), canvas->width, canvas->height);
        }
        if (m_previewOn) {
            QSize view;
            qreal ratio = 1;
            {
                std::lock_guard lock(m_previewMutex);
                view = m_viewPixels;
                ratio = m_viewRatio;
            }
            // Only a preview on screen is scaled and converted, to the size it is drawn at.
            QImage image;
            if (!view.isEmpty()) {
                const QSize size = fitRect(QSize(canvas->width, canvas->height), QRect(QPoint(), view)).size();
                image = previewImage(*canvas, size, argb);
                image.setDevicePixelRatio(ratio);
                ++m_previewConverted;
            }
            bool handed = false;
            std::shared_ptr<const StudioFrame> handedBack;
            {
                // Checked again under the lock: a preview finalized meanwhile stays empty.
                std::lock_guard lock(m_previewMutex);
                if (m_previewOn) {
                    handedBack = std::move(m_latest);
                    m_latest = canvas;
                    handed = true;
                    if (!image.isNull() && !m_viewPixels.isEmpty())
                        m_preview = std::move(image);
                }
            }
            // Nobody can take the one handed back any more: when no reader holds it, it is ours again.
            if (handed)
                canvas = handedBack.use_count() == 1 ? std::const_pointer_cast<StudioFrame>(handedBack)
                                                     : std::make_shared<StudioFrame>();
            if (!view.isEmpty() && !m_repaintQueued.exchange(true))
                post([this] {
                    m_repaintQueued = false;
                    m_widget->update();
                });
        }
        ++m_composed;
        next += std::chrono::microseconds(1000000 / std::max(1, m_fps.load()));
        const auto now = Clock::now();
        if (next < now)
            next = now; // behind: no burst to catch up
        std::unique_lock lock(m_threadMutex);
        m_wake.wait_until(lock, next, [this] { return m_stopThread; });
    }
}
