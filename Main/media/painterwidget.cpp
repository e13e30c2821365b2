/*
 * Converts I420 frames on the caller's thread into an ARGB image that paintEvent draws. A frame
 * with a quarter or half turn is first rotated by libyuv into a new frame. The result is then
 * written into m_image, which is reused while the size stays the same and reallocated and filled
 * black when it changes. setFrame, image and paintEvent all hold m_mutex. A coarse 40 ms timer,
 * running only while the widget is shown, calls update on every tick whether or not a frame
 * arrived.
 */
#include "media/painterwidget.h"

#include "media/colormatrix.h"
#include "media/rendergeometry.h"

#include <libyuv/convert_argb.h>
#include <libyuv/rotate.h>

#include <QMutexLocker>
#include <QPainter>
#include <QTimerEvent>

namespace {

constexpr int kRepaintIntervalMs = 40;

// The frame turned clockwise by 90, 180 or 270 degrees into a new frame of `size` (rounded down as
// libyuv's rotation needs), taken from the source's top-left part; empty when it cannot be made.
I420FramePtr rotated(const I420Frame& frame, int rotation, QSize size)
{
    const auto dw = uint32_t(size.width());
    const auto dh = uint32_t(size.height());
    I420FramePtr dest = I420Frame::create(dw, dw / 2, dw / 2, dw, dh);
    if (!dest)
        return nullptr;
    // For 90 and 270 degrees the source is read with the destination's sides swapped: a 720x1280
    // result comes from a 1280x720 region of the source.
    const bool quarter = rotation == 90 || rotation == 270;
    const int sourceWidth = int(quarter ? dh : dw);
    const int sourceHeight = int(quarter ? dw : dh);
    // libyuv's RotationMode values are the angles themselves (0, 90, 180, 270), so the normalized
    // rotation casts straight across.
    const auto mode = static_cast<libyuv::RotationMode>(rotation);
    if (libyuv::I420Rotate(frame.dataY(), int(frame.strideY()), frame.dataU(), int(frame.strideU()),
            frame.dataV(), int(frame.strideV()), dest->dataY(), int(dest->strideY()), dest->dataU(),
            int(dest->strideU()), dest->dataV(), int(dest->strideV()), sourceWidth, sourceHeight, mode)
        != 0)
        return nullptr;
    return dest;
}

} // namespace

PainterWidget::PainterWidget(QWidget* parent)
    : QWidget(parent)
{
}

PainterWidget::~PainterWidget()
{
    if (m_timerId)
        killTimer(m_timerId);
    QMutexLocker lock(&m_mutex);
    m_image = QImage();
}

QImage PainterWidget::image() const
{
    QMutexLocker lock(&m_mutex);
    // A deep copy, so the caller's image shares no pixel data with m_image.
    return m_image.copy();
}

bool PainterWidget::setFrame(I420FramePtr frame)
{
    if (!frame || !frame->data || frame->width == 0 || frame->height == 0) {
        QMutexLocker lock(&m_mutex);
        m_image = QImage();
        return true;
    }
    const int rotation = normalizedRotation(frame->rotation);
    if (rotation == 90 || rotation == 180 || rotation == 270) {
        const QSize size = painterPictureSize(frame->width, frame->height, rotation);
        // An empty target size, or a rotation that fails, clears the picture instead of drawing
        // the unrotated frame.
        frame = size.isEmpty() ? nullptr : rotated(*frame, rotation, size);
        if (!frame) {
            QMutexLocker lock(&m_mutex);
            m_image = QImage();
            return true;
        }
    }
    const int w = int(frame->width);
    const int h = int(frame->height);

    QMutexLocker lock(&m_mutex);
    // The image is reused at the same size and written in place; a new size allocates a new image
    // and fills it black.
    if (m_image.width() != w || m_image.height() != h) {
        m_image = QImage(w, h, QImage::Format_ARGB32);
        m_image.fill(Qt::black);
    }
    // An image that cannot be allocated stays null and shows black.
    if (m_image.isNull())
        return true;
    // Qt's ARGB32 stores each pixel as one 32-bit value, in the byte order libyuv's ARGB output
    // writes, so the conversion goes straight into the image's rows.
    libyuv::I420ToARGBMatrix(frame->dataY(), int(frame->strideY()), frame->dataU(), int(frame->strideU()),
        frame->dataV(), int(frame->strideV()), m_image.bits(), int(m_image.bytesPerLine()),
        kBt601LimitedRange.libyuvConstants, w, h);
    return true;
}

void PainterWidget::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timerId) {
        QWidget::timerEvent(event);
        return;
    }
    update();
}

void PainterWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_timerId)
        m_timerId = startTimer(kRepaintIntervalMs, Qt::CoarseTimer);
}

void PainterWidget::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_timerId) {
        killTimer(m_timerId);
        m_timerId = 0;
    }
}

void PainterWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Held while drawing, so setFrame cannot rewrite the pixels halfway through a paint.
    QMutexLocker lock(&m_mutex);
    painter.fillRect(rect(), Qt::black);
    if (m_image.isNull())
        return;
    painter.drawImage(painterTargetRect(m_image.size(), size()), m_image);
}
