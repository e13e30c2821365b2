/*
 * Fronts a StudioEngine that the widget owns and that every method reaches through m_engine.
 * Setters check their value and store it only in the engine's pending settings, which take effect
 * when applySettings runs from Initialize or ResetOutputs; the getters read the applied copy.
 * Sources and sounds go straight to the engine's scene and sound records, and sources are named by
 * opaque handles that the scene returns. Painting shows the engine's preview picture inside
 * canvasViewRect, while show, hide and resize tell the engine the device-pixel size to render at.
 * Presses in the picture are mapped to canvas points to pick a source for a context menu or a
 * drag.
 */
#include <studio/zovmwidget.h>

#include "studioengine.h"

#include <framekit/framekit.h>

#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

namespace {

constexpr int kMaxImageSide = 8192;

// The size comes from the file header before any pixels are decoded, so an image over
// kMaxImageSide on either side yields a null QImage without being loaded.
QImage readImage(const QString& path)
{
    QImageReader reader(path);
    const QSize size = reader.size();
    if (size.width() > kMaxImageSide || size.height() > kMaxImageSide)
        return QImage();
    return reader.read();
}

} // namespace

ZovMWidget::ZovMWidget(QWidget* parent)
    : QWidget(parent)
    , m_engine(std::make_unique<StudioEngine>(this))
{
    // paintEvent covers every pixel itself, with black or the picture, so Qt need not clear the
    // background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Move events then arrive only while a button is held, which is all the drag in mouseMoveEvent
    // uses.
    setMouseTracking(false);
}

ZovMWidget::~ZovMWidget() = default;

bool ZovMWidget::Initialize(const QString& iniPath)
{
    StudioEngine& e = *m_engine;
    e.iniPath = StudioSettings::resolvePath(iniPath);
    if (e.iniPath.isEmpty()) {
        fk_log(FK_LOG_WARNING, "studio: no place for the settings file; defaults are used");
        return false;
    }
    // A failed load still reaches applySettings below, so the defaults take effect; only the
    // return value reports the failure.
    const bool read = e.pending.load(e.iniPath);
    if (!read)
        fk_log(FK_LOG_WARNING, "studio: the settings file %s cannot be read; defaults are used",
            qUtf8Printable(e.iniPath));
    e.applySettings();
    return read && QFileInfo::exists(e.iniPath);
}

void ZovMWidget::SetRateControl(EncodeRateControl control)
{
    // Values outside the enum range are dropped without a log, unlike the numeric setters.
    if (control >= EncodeRateControl_Quality && control <= EncodeRateControl_Constant)
        m_engine->pending.rateControl = control;
}

void ZovMWidget::SetVideoBitRate(int kbps)
{
    if (kbps >= 50 && kbps <= 100000)
        m_engine->pending.bitrateKbps = kbps;
    else
        fk_log(FK_LOG_WARNING, "studio: bit rate %d kbit/s is out of range; kept at %d", kbps,
            m_engine->pending.bitrateKbps);
}

void ZovMWidget::ResetOutputs() { m_engine->applySettings(); }

void ZovMWidget::ResetVideoSize(int width, int height)
{
    // Sizes are rounded down to even numbers: 1281x721 is stored as 1280x720, while a width of 15
    // is refused and logged.
    if (width >= 16 && height >= 16 && width <= 7680 && height <= 4320)
        m_engine->pending.outputSize = QSize(width & ~1, height & ~1);
    else
        fk_log(FK_LOG_WARNING, "studio: output size %dx%d is out of range", width, height);
}

void ZovMWidget::SetFps(int fps)
{
    if (fps >= 1 && fps <= 120)
        m_engine->pending.fps = fps;
    else
        fk_log(FK_LOG_WARNING, "studio: frame rate %d is out of range", fps);
}

void ZovMWidget::SetVideoKeyFrameSec(int seconds)
{
    if (seconds >= 1 && seconds <= 60)
        m_engine->pending.keyFrameSec = seconds;
    else
        fk_log(FK_LOG_WARNING, "studio: key-frame interval %d s is out of range", seconds);
}

void ZovMWidget::SetEncoder(VideoEncoder encoder)
{
    if (encoder == VideoEncoder_Software || encoder == VideoEncoder_Hardware)
        m_engine->pending.encoder = encoder;
}

void ZovMWidget::DisableBFrame()
{
    // VP8 has no B frames.
}

void ZovMWidget::InitializePreview()
{
    m_engine->setPreview(true);
    update();
}

void ZovMWidget::FinalizePreview()
{
    m_engine->setPreview(false);
    // Ends any drag in progress, so that a later move event cannot act on a preview that is no
    // longer shown.
    m_dragged = nullptr;
    update();
}

// An empty rectangle stands for the whole screen, which AddPartDesktopCapture also falls back to
// for an empty area.
void* ZovMWidget::AddDesktopCapture() { return m_engine->scene.addDesktop(QRect()); }

void* ZovMWidget::AddPartDesktopCapture(int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0) {
        fk_log(FK_LOG_WARNING, "studio: desktop area %dx%d is empty; the whole screen is captured", width,
            height);
        return AddDesktopCapture();
    }
    return m_engine->scene.addDesktop(QRect(x, y, width, height));
}

void* ZovMWidget::AddImageSource(const QString& path, const QPoint& position)
{
    void* handle = m_engine->scene.addImage(readImage(path), path, position);
    if (!handle)
        fk_log(FK_LOG_ERROR, "studio: the image %s cannot be read", qUtf8Printable(path));
    return handle;
}

void* ZovMWidget::AddThirdSource(const QString& id, const QPoint& position)
{
    return m_engine->scene.addThird(id, position);
}

void ZovMWidget::RemoveSource(void* handle)
{
    // The drag is dropped before removal so that mouseMoveEvent never moves a handle that is gone.
    if (handle == m_dragged)
        m_dragged = nullptr;
    m_engine->scene.remove(handle);
}

bool ZovMWidget::GetSourcePos(void* handle, QPoint& position)
{
    return m_engine->scene.position(handle, position);
}

void ZovMWidget::AddDesktopAudio()
{
    m_engine->desktopSound.added = true;
    m_engine->updateSound(m_engine->desktopSound);
}

void ZovMWidget::RemoveDesktopAudio()
{
    m_engine->desktopSound.added = false;
    m_engine->updateSound(m_engine->desktopSound);
}

void ZovMWidget::AddMicrophoneSource()
{
    m_engine->microphone.added = true;
    m_engine->updateSound(m_engine->microphone);
}

void ZovMWidget::RemoveMicrophoneSource()
{
    m_engine->microphone.added = false;
    m_engine->updateSound(m_engine->microphone);
}

void ZovMWidget::MuteDesktopAudio(bool mute)
{
    m_engine->desktopSound.muted = mute;
    m_engine->updateSound(m_engine->desktopSound);
}

void ZovMWidget::MuteMicrophone(bool mute)
{
    m_engine->microphone.muted = mute;
    m_engine->updateSound(m_engine->microphone);
}

void ZovMWidget::StartStreaming(const char* url, const char* token, const char*, const char*)
{
    // Null url or token becomes an empty string; the last two arguments are not used.
    m_engine->startPush(url ? url : "", token ? token : "");
}

void ZovMWidget::StopStreaming() { m_engine->stopPush(); }

int64_t ZovMWidget::GetWebrtcRoomID() const { return m_engine->streamId; }

void ZovMWidget::SetRecordDir(const QString& folder)
{
    // Written to both copies and saved at once, so the folder takes effect without a call to
    // applySettings.
    m_engine->pending.recordDir = folder;
    m_engine->applied.recordDir = folder;
    m_engine->saveSettings();
}

void ZovMWidget::StartRecording() { m_engine->startRecording(); }

void ZovMWidget::StopRecording() { m_engine->stopRecording(); }

QString ZovMWidget::iniPath() const { return m_engine->iniPath; }
QSize ZovMWidget::outputSize() const { return m_engine->applied.outputSize; }
int ZovMWidget::fps() const { return m_engine->applied.fps; }
int ZovMWidget::videoBitRate() const { return m_engine->applied.bitrateKbps; }
int ZovMWidget::keyFrameSec() const { return m_engine->applied.keyFrameSec; }
EncodeRateControl ZovMWidget::rateControl() const { return EncodeRateControl(m_engine->applied.rateControl); }
VideoEncoder ZovMWidget::encoder() const { return VideoEncoder(m_engine->applied.encoder); }
bool ZovMWidget::isPreviewInitialized() const { return m_engine->previewOn(); }
bool ZovMWidget::hasDesktopAudio() const { return m_engine->desktopSound.added; }
bool ZovMWidget::hasMicrophone() const { return m_engine->microphone.added; }
bool ZovMWidget::isDesktopAudioMuted() const { return m_engine->desktopSound.muted; }
bool ZovMWidget::isMicrophoneMuted() const { return m_engine->microphone.muted; }
std::shared_ptr<zovwebrtc::OpusRelay> ZovMWidget::soundRelay() const { return m_engine->soundRelay(); }
// True in every state but Idle, whereas isStreamingStarted below is true only once the push is
// Running.
bool ZovMWidget::isStreaming() const { return m_engine->pushState != StudioEngine::PushState::Idle; }
bool ZovMWidget::isStreamingStarted() const
{
    return m_engine->pushState == StudioEngine::PushState::Running;
}
bool ZovMWidget::isRecording() const { return m_engine->recording(); }
QString ZovMWidget::recordDir() const { return m_engine->applied.recordDir; }
QString ZovMWidget::recordingPath() const { return m_engine->recordingPath; }
std::vector<StudioSourceInfo> ZovMWidget::sources() const { return m_engine->scene.sources(); }
QImage ZovMWidget::canvasImage() const { return m_engine->canvas(); }
uint64_t ZovMWidget::composedFrameCount() const { return m_engine->composedFrames(); }
uint64_t ZovMWidget::previewFrameCount() const { return m_engine->previewFrames(); }
// Values below 1 become 1 ms.
void ZovMWidget::setConnectTimeoutMs(int ms) { m_engine->connectTimeoutMs = std::max(1, ms); }

QRect ZovMWidget::canvasViewRect() const { return fitRect(m_engine->scene.canvasSize(), rect()); }

void ZovMWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect view = canvasViewRect();
    // No picture is fetched while the preview is off, so the widget then shows plain black.
    const QImage picture = m_engine->previewOn() ? m_engine->preview() : QImage();
    if (picture.isNull() || view.isEmpty()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // Black around the picture only; the picture comes at the size it is drawn at.
    painter.setClipRegion(QRegion(rect()).subtracted(view));
    painter.fillRect(rect(), Qt::black);
    painter.setClipping(false);
    // The picture's device-pixel size divided by its ratio gives its logical size: a 1600x900
    // picture at ratio 2 matches an 800x450 view and is drawn unscaled.
    if (picture.size() / picture.devicePixelRatio() == view.size())
        painter.drawImage(view.topLeft(), picture);
    else
        painter.drawImage(view, picture); // resized a moment ago: the next picture has the new size
}

void ZovMWidget::updatePreviewView(bool visible)
{
    // The engine renders in device pixels: an 800x450 widget at ratio 1.5 asks for 1200x675, and a
    // hidden widget passes an empty size.
    const qreal ratio = devicePixelRatioF();
    m_engine->setPreviewView(visible ? size() * ratio : QSize(), ratio);
}

void ZovMWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updatePreviewView(true);
}

void ZovMWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    updatePreviewView(false);
}

void ZovMWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updatePreviewView(isVisible());
}

namespace {

// Scales a widget point into canvas pixels; with the view at (100,0) sized 960x540 and a 1920x1080
// canvas, the point (580,270) maps to (960,540). The qint64 product keeps large offsets times
// large canvases from overflowing int.
QPoint toCanvas(const QPoint& widgetPoint, const QRect& view, const QSize& canvas)
{
    // An empty view gives (-1,-1) instead of dividing by zero.
    if (view.isEmpty())
        return QPoint(-1, -1);
    return QPoint(int((widgetPoint.x() - view.x()) * qint64(canvas.width()) / view.width()),
        int((widgetPoint.y() - view.y()) * qint64(canvas.height()) / view.height()));
}

} // namespace

void ZovMWidget::mousePressEvent(QMouseEvent* event)
{
    const QRect view = canvasViewRect();
    // Presses outside the picture, or with the preview off, go to QWidget's default handling.
    if (!m_engine->previewOn() || !view.contains(event->pos())) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint point = toCanvas(event->pos(), view, m_engine->scene.canvasSize());
    void* handle = m_engine->scene.sourceAt(point);
    // The right button only asks for a menu, and only over a source; it never starts a drag.
    if (event->button() == Qt::RightButton) {
        if (handle)
            emit SourceContextMenuRequested(handle);
        return;
    }
    QPoint position;
    if (event->button() == Qt::LeftButton && handle && m_engine->scene.position(handle, position)) {
        // Desktop sources are fitted into the canvas and are not moved, so a press on them starts
        // no drag.
        for (const StudioSourceInfo& info : m_engine->scene.sources())
            if (info.handle == handle && info.kind == StudioSourceKind::Desktop)
                return; // fitted into the canvas, not moved
        m_dragged = handle;
        // The offset keeps the grabbed point under the cursor; grabbing 30 pixels right of a
        // source's corner keeps the corner 30 pixels to the left of the cursor.
        m_dragOffset = point - position;
    }
}

void ZovMWidget::mouseMoveEvent(QMouseEvent* event)
{
    // Moves count only while a drag is set and the left button is held.
    if (!m_dragged || !(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    const QPoint point = toCanvas(event->pos(), canvasViewRect(), m_engine->scene.canvasSize());
    // When the scene refuses the move, the drag ends.
    if (!m_engine->scene.move(m_dragged, point - m_dragOffset))
        m_dragged = nullptr;
}

void ZovMWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // Only releasing the left button ends a drag, since only the left button starts one.
    if (event->button() == Qt::LeftButton)
        m_dragged = nullptr;
    QWidget::mouseReleaseEvent(event);
}
