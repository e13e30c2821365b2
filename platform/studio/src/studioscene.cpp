/*
 * Builds each canvas picture in I420 from a stacked list of sources: desktop captures, images
 * converted once when added, and pictures fetched by id from ThirdSource. The scene's canvas size
 * and source list sit behind one mutex, so the GUI thread can add, move and remove sources while
 * the studio thread calls compose. Compose first works out where every source lands and which
 * parts it writes whole, then paints bottom to top, skipping any source a later one covers and
 * clearing to black only when nothing covers the canvas. Corners are kept even wherever possible
 * so the half-size chroma planes line up with the luma plane.
 */
#include <studio/studioscene.h>
#include <studio/thirdsource.h>

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <libyuv/scale.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

// The chroma planes get one row per two luma rows, rounded up, so an odd height keeps its last
// row.
void StudioFrame::resize(int w, int h)
{
    width = w;
    height = h;
    y.resize(size_t(w) * h);
    u.resize(size_t(strideUV()) * ((h + 1) / 2));
    v.resize(u.size());
}

void StudioFrame::fillBlack()
{
    // 16 for luma and 128 for both chroma planes is black in limited-range YUV.
    std::fill(y.begin(), y.end(), uint8_t(16));
    std::fill(u.begin(), u.end(), uint8_t(128));
    std::fill(v.begin(), v.end(), uint8_t(128));
}

QImage StudioFrame::toImage() const
{
    // An empty frame, never composed, gives a null image.
    if (width <= 0 || height <= 0)
        return QImage();
    QImage image(width, height, QImage::Format_RGB32);
    libyuv::I420ToARGB(y.data(), strideY(), u.data(), strideUV(), v.data(), strideUV(), image.bits(),
        int(image.bytesPerLine()), width, height);
    return image;
}

namespace {

// Halves rounding toward minus infinity, unlike plain division: -3 gives -2, -1 gives -1, 3 gives
// 1. It finds the chroma sample under a position left of or above the canvas.
int floorHalf(int value) { return value >= 0 ? value / 2 : -((-value + 1) / 2); }

// Rounds a canvas rectangle to even corners and sizes, so that the chroma planes line up with it.
QRect evenRect(const QRect& rect)
{
    // Clearing the low bit rounds down even for negative values in two's complement. Example:
    // (5,3) sized 7x1 becomes (4,2) sized 6x2, as the size is rounded down to even with a floor of
    // 2.
    const int x = rect.x() & ~1;
    const int y = rect.y() & ~1;
    return QRect(x, y, std::max(2, rect.width() & ~1), std::max(2, rect.height() & ~1));
}

struct PlaneView {
    const uint8_t* y;
    const uint8_t* u;
    const uint8_t* v;
    int strideY;
    int strideUV;
    int width;
    int height;
};

// Copies `source` onto `canvas` with its top-left corner at `at`, clipped to the canvas.
void blit(StudioFrame& canvas, const PlaneView& source, const QPoint& at)
{
    // The luma copy is clipped to the canvas first; the chroma copy is clipped separately below in
    // chroma units.
    const int x0 = std::max(0, at.x());
    const int y0 = std::max(0, at.y());
    const int x1 = std::min(canvas.width, at.x() + source.width);
    const int y1 = std::min(canvas.height, at.y() + source.height);
    if (x1 <= x0 || y1 <= y0)
        return;
    libyuv::CopyPlane(source.y + size_t(y0 - at.y()) * source.strideY + (x0 - at.x()), source.strideY,
        canvas.y.data() + size_t(y0) * canvas.strideY() + x0, canvas.strideY(), x1 - x0, y1 - y0);

    // The source's chroma origin in canvas chroma columns. For an odd position the source's chroma
    // is placed half a pixel to the left or up, at the sample below it.
    const int originX = floorHalf(at.x());
    const int originY = floorHalf(at.y());
    const int sourceChromaWidth = (source.width + 1) / 2;
    const int sourceChromaHeight = (source.height + 1) / 2;
    // Example: at=(-3,1), a 10x10 source on an 8x8 canvas: luma x 0..7, originX -2, c0=0,
    // c1=min(4, -2+5, stride)=3, so canvas chroma columns 0..2 take source columns 2..4.
    const int c0 = std::max(x0 / 2, originX);
    const int c1 = std::min({ (x1 + 1) / 2, originX + sourceChromaWidth, canvas.strideUV() });
    const int r0 = std::max(y0 / 2, originY);
    const int r1 = std::min({ (y1 + 1) / 2, originY + sourceChromaHeight, (canvas.height + 1) / 2 });
    if (c1 <= c0 || r1 <= r0)
        return;
    const size_t sourceOffset = size_t(r0 - originY) * source.strideUV + (c0 - originX);
    const size_t canvasOffset = size_t(r0) * canvas.strideUV() + c0;
    libyuv::CopyPlane(source.u + sourceOffset, source.strideUV, canvas.u.data() + canvasOffset,
        canvas.strideUV(), c1 - c0, r1 - r0);
    libyuv::CopyPlane(source.v + sourceOffset, source.strideUV, canvas.v.data() + canvasOffset,
        canvas.strideUV(), c1 - c0, r1 - r0);
}

void fillBlack(StudioFrame& canvas, const QRect& rect)
{
    // The canvas bounds are rounded down to even too, so an odd last column or row is never
    // touched here.
    const QRect clipped = evenRect(rect).intersected(QRect(0, 0, canvas.width & ~1, canvas.height & ~1));
    if (clipped.isEmpty())
        return;
    libyuv::SetPlane(canvas.y.data() + size_t(clipped.y()) * canvas.strideY() + clipped.x(), canvas.strideY(),
        clipped.width(), clipped.height(), 16);
    // The clipped rectangle has even corners and size, so halving maps it exactly onto the chroma
    // planes.
    const size_t offset = size_t(clipped.y() / 2) * canvas.strideUV() + clipped.x() / 2;
    libyuv::SetPlane(
        canvas.u.data() + offset, canvas.strideUV(), clipped.width() / 2, clipped.height() / 2, 128);
    libyuv::SetPlane(
        canvas.v.data() + offset, canvas.strideUV(), clipped.width() / 2, clipped.height() / 2, 128);
}

} // namespace

// Fits `source` into `target` keeping its aspect ratio, centred, at least 1x1. Example: 1920x1080
// into (0,0,1280,1024) scales by 2/3 to 1280x720 at (0,152). Empty input gives an empty rectangle.
QRect fitRect(const QSize& source, const QRect& target)
{
    if (source.isEmpty() || target.isEmpty())
        return QRect();
    const double scale
        = std::min(double(target.width()) / source.width(), double(target.height()) / source.height());
    const int w = std::max(1, int(std::lround(source.width() * scale)));
    const int h = std::max(1, int(std::lround(source.height() * scale)));
    return QRect(target.x() + (target.width() - w) / 2, target.y() + (target.height() - h) / 2, w, h);
}

// One entry in the stack; later entries in m_sources are drawn above earlier ones.
struct StudioScene::Source {
    // The identity handed to callers, from nextHandle, never a pointer to the entry.
    void* handle = nullptr;
    StudioSourceKind kind = StudioSourceKind::Image;
    QRect screenArea;
    QPoint position;
    // Desktop: the screen part's size, refreshed by each compose that has a picture; third: the
    // last picture's size, empty until one exists.
    QSize size;
    QString path;
    QString id;
    QByteArray idUtf8;
    StudioFrame picture; // images, converted once
};

StudioScene::StudioScene() = default;
StudioScene::~StudioScene() = default;

void StudioScene::setCanvasSize(const QSize& size)
{
    // Out-of-range sizes are ignored and the old size stays; odd sizes are rounded down so chroma
    // covers whole pixel pairs.
    if (size.width() < 2 || size.height() < 2 || size.width() > 16384 || size.height() > 16384)
        return;
    std::lock_guard lock(m_mutex);
    m_canvasSize = QSize(size.width() & ~1, size.height() & ~1);
}

QSize StudioScene::canvasSize() const
{
    std::lock_guard lock(m_mutex);
    return m_canvasSize;
}

static void* nextHandle()
{
    // Shared by every scene and starting at 1, so handles differ across scenes and are not null.
    static std::atomic<uintptr_t> counter { 0 };
    return reinterpret_cast<void*>(++counter);
}

void* StudioScene::addDesktop(const QRect& screenArea)
{
    auto source = std::make_unique<Source>();
    source->handle = nextHandle();
    source->kind = StudioSourceKind::Desktop;
    // An empty or invalid area means the whole screen, whatever its size when grabbed.
    source->screenArea = screenArea.isValid() && !screenArea.isEmpty() ? screenArea : QRect();
    std::lock_guard lock(m_mutex);
    // Until a picture arrives, the whole-screen desktop is sized like the canvas, so it fits the
    // canvas exactly.
    source->size = source->screenArea.isEmpty() ? m_canvasSize : source->screenArea.size();
    m_sources.push_back(std::move(source));
    return m_sources.back()->handle;
}

void* StudioScene::addImage(const QImage& picture, const QString& path, const QPoint& position)
{
    // Converted once here to I420 at its own size; later edits to `picture` do not show.
    if (picture.isNull() || picture.width() > 16384 || picture.height() > 16384)
        return nullptr;
    auto source = std::make_unique<Source>();
    source->handle = nextHandle();
    source->kind = StudioSourceKind::Image;
    source->position = position;
    source->path = path;
    const QImage argb = picture.convertToFormat(QImage::Format_RGB32);
    source->size = argb.size();
    source->picture.resize(argb.width(), argb.height());
    libyuv::ARGBToI420(argb.constBits(), int(argb.bytesPerLine()), source->picture.y.data(),
        source->picture.strideY(), source->picture.u.data(), source->picture.strideUV(),
        source->picture.v.data(), source->picture.strideUV(), argb.width(), argb.height());
    std::lock_guard lock(m_mutex);
    m_sources.push_back(std::move(source));
    return m_sources.back()->handle;
}

void* StudioScene::addThird(const QString& id, const QPoint& position)
{
    if (id.isEmpty())
        return nullptr;
    auto source = std::make_unique<Source>();
    source->handle = nextHandle();
    source->kind = StudioSourceKind::Third;
    source->position = position;
    source->id = id;
    source->idUtf8 = id.toUtf8();
    // With no picture yet the size stays empty, so the source has no area on the canvas and is
    // skipped when composing until one exists.
    if (const auto picture = ThirdSource::latestPicture(source->idUtf8.constData()))
        source->size = QSize(picture->width, picture->height);
    std::lock_guard lock(m_mutex);
    m_sources.push_back(std::move(source));
    return m_sources.back()->handle;
}

bool StudioScene::remove(void* handle)
{
    std::lock_guard lock(m_mutex);
    const auto found = std::find_if(
        m_sources.begin(), m_sources.end(), [handle](const auto& s) { return s->handle == handle; });
    // A null handle is refused even if it would match.
    if (!handle || found == m_sources.end())
        return false;
    m_sources.erase(found);
    return true;
}

bool StudioScene::position(void* handle, QPoint& out) const
{
    std::lock_guard lock(m_mutex);
    for (const auto& source : m_sources) {
        if (handle && source->handle == handle) {
            // The desktop reports where it is fitted, which changes with the canvas size and the
            // screen part's size.
            out = source->kind == StudioSourceKind::Desktop
                ? fitRect(source->size, QRect(QPoint(), m_canvasSize)).topLeft()
                : source->position;
            return true;
        }
    }
    return false;
}

bool StudioScene::move(void* handle, const QPoint& position)
{
    std::lock_guard lock(m_mutex);
    for (auto& source : m_sources) {
        if (handle && source->handle == handle) {
            if (source->kind == StudioSourceKind::Desktop)
                return false; // always fitted into the whole canvas
            source->position = position;
            return true;
        }
    }
    return false;
}

std::vector<StudioSourceInfo> StudioScene::sources() const
{
    std::lock_guard lock(m_mutex);
    std::vector<StudioSourceInfo> result;
    for (const auto& source : m_sources) {
        StudioSourceInfo info;
        info.handle = source->handle;
        info.kind = source->kind;
        info.screenArea = source->screenArea;
        // Not rounded to even corners as compose does, so this can differ by a pixel from what is
        // drawn.
        info.canvasRect = source->kind == StudioSourceKind::Desktop
            ? fitRect(source->size, QRect(QPoint(), m_canvasSize))
            : QRect(source->position, source->size);
        info.path = source->path;
        info.id = source->id;
        result.push_back(info);
    }
    return result;
}

void* StudioScene::sourceAt(const QPoint& canvasPoint) const
{
    // Works on a copy taken under the lock; searching from the end finds the topmost source at the
    // point.
    const auto all = sources();
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->canvasRect.contains(canvasPoint))
            return it->handle;
    return nullptr;
}

bool StudioScene::hasDesktop() const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_sources.begin(), m_sources.end(),
        [](const auto& s) { return s->kind == StudioSourceKind::Desktop; });
}

namespace {

// The part of `rect` (already on the canvas) whose pixels a copy there may write in both planes: widened
// to even corners, as a chroma sample covers two pixels each way.
QRect writtenRect(const QRect& rect)
{
    if (rect.isEmpty())
        return QRect();
    const int x0 = rect.x() & ~1;
    const int y0 = rect.y() & ~1;
    const int x1 = (rect.x() + rect.width() + 1) & ~1;
    const int y1 = (rect.y() + rect.height() + 1) & ~1;
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

// The part of `rect` whose pixels a copy there writes whole in both planes: narrowed to even corners.
QRect coveredRect(const QRect& rect)
{
    if (rect.isEmpty())
        return QRect();
    const int x0 = (rect.x() + 1) & ~1;
    const int y0 = (rect.y() + 1) & ~1;
    const int x1 = (rect.x() + rect.width()) & ~1;
    const int y1 = (rect.y() + rect.height()) & ~1;
    return x1 > x0 && y1 > y0 ? QRect(x0, y0, x1 - x0, y1 - y0) : QRect();
}

} // namespace

StudioScene::Composed StudioScene::compose(StudioFrame& canvas, const DesktopPicture* desktop)
{
    // The lock is held for the whole composition, so sources added or moved meanwhile wait until
    // the picture is done.
    std::lock_guard lock(m_mutex);
    if (canvas.width != m_canvasSize.width() || canvas.height != m_canvasSize.height())
        canvas.resize(m_canvasSize.width(), m_canvasSize.height());
    const QRect whole(QPoint(), m_canvasSize);

    // First where each source lands; then only what shows is drawn, bottom to top.
    struct Placed {
        Source* source = nullptr;
        std::shared_ptr<const ThirdSourcePicture> third;
        QRect area; // desktop: the screen part drawn
        QRect target; // desktop: where it goes (even corners); others: their rectangle on the canvas
        QRect writes;
        QRect covers;
    };
    std::vector<Placed> placed(m_sources.size());
    for (size_t i = 0; i < m_sources.size(); ++i) {
        Source* source = m_sources[i].get();
        Placed& p = placed[i];
        p.source = source;
        switch (source->kind) {
        case StudioSourceKind::Desktop: {
            // With no desktop picture the area comes out empty, including with a set screen part,
            // and the target is painted black below.
            const QRect screen = desktop ? QRect(0, 0, desktop->width, desktop->height) : QRect();
            p.area = source->screenArea.isEmpty() ? screen : source->screenArea.intersected(screen);
            if (!p.area.isEmpty())
                source->size = p.area.size();
            p.target = evenRect(fitRect(source->size, whole)).intersected(whole);
            // Drawn or painted black, the target is written whole (fillBlack keeps to even corners).
            p.writes = p.covers = coveredRect(p.target);
            break;
        }
        case StudioSourceKind::Image:
            p.target = QRect(source->position, QSize(source->picture.width, source->picture.height));
            break;
        case StudioSourceKind::Third:
            // Held in Placed so the picture stays alive until it is blitted below, even if a newer
            // one replaces it.
            p.third = ThirdSource::latestPicture(source->idUtf8.constData());
            if (p.third) {
                source->size = QSize(p.third->width, p.third->height);
                p.target = QRect(source->position, source->size);
            }
            break;
        }
        if (source->kind != StudioSourceKind::Desktop) {
            const QRect onCanvas = p.target.intersected(whole);
            // Example: a source on (3,3) sized 4x4 writes into (2,2) sized 6x6, as its edge chroma
            // samples are shared, but covers only (4,4) sized 2x2.
            p.writes = writtenRect(onCanvas);
            p.covers = coveredRect(onCanvas);
        }
    }

    Composed result;
    // The black fill is skipped only when some source covers the whole canvas; that source then
    // overwrites every pixel.
    result.cleared = std::none_of(
        placed.begin(), placed.end(), [&whole](const Placed& p) { return p.covers.contains(whole); });
    if (result.cleared)
        canvas.fillBlack();
    for (size_t i = 0; i < placed.size(); ++i) {
        Placed& p = placed[i];
        // A source is skipped when any one later source covers all it would write; overlap by
        // several sources together does not count.
        const bool hidden = p.writes.isEmpty()
            || std::any_of(placed.begin() + ptrdiff_t(i) + 1, placed.end(),
                [&p](const Placed& above) { return above.covers.contains(p.writes); });
        if (hidden) {
            ++result.hidden;
            continue;
        }
        ++result.drawn;
        Source* source = p.source;
        switch (source->kind) {
        case StudioSourceKind::Desktop: {
            const QRect& area = p.area;
            const QRect& target = p.target;
            // An area of at least 2x2 exists only when a desktop picture was given, so desktop is
            // not null past this check.
            if (area.width() < 2 || area.height() < 2 || target.isEmpty()) {
                fillBlack(canvas, target);
                break;
            }
            const uint8_t* origin
                = desktop->data() + size_t(area.y()) * desktop->stride + size_t(area.x()) * 4;
            uint8_t* y = canvas.y.data() + size_t(target.y()) * canvas.strideY() + target.x();
            // The target has even corners, so its chroma offset is exact.
            const size_t chroma = size_t(target.y() / 2) * canvas.strideUV() + target.x() / 2;
            if (area.size() == target.size()) {
                libyuv::ARGBToI420(origin, desktop->stride, y, canvas.strideY(), canvas.u.data() + chroma,
                    canvas.strideUV(), canvas.v.data() + chroma, canvas.strideUV(), area.width(),
                    area.height());
                break;
            }
            // The crop goes to I420 at its own size first: scaling in I420 moves 1.5 bytes a pixel, not 4.
            const int w = area.width() & ~1;
            const int h = area.height() & ~1;
            // m_scratch is kept between compositions and reallocated only when the crop size
            // changes.
            if (m_scratch.width != w || m_scratch.height != h)
                m_scratch.resize(w, h);
            libyuv::ARGBToI420(origin, desktop->stride, m_scratch.y.data(), m_scratch.strideY(),
                m_scratch.u.data(), m_scratch.strideUV(), m_scratch.v.data(), m_scratch.strideUV(), w, h);
            libyuv::I420Scale(m_scratch.y.data(), m_scratch.strideY(), m_scratch.u.data(),
                m_scratch.strideUV(), m_scratch.v.data(), m_scratch.strideUV(), w, h, y, canvas.strideY(),
                canvas.u.data() + chroma, canvas.strideUV(), canvas.v.data() + chroma, canvas.strideUV(),
                target.width(), target.height(), libyuv::kFilterBilinear);
            break;
        }
        case StudioSourceKind::Image:
            blit(canvas,
                PlaneView { source->picture.y.data(), source->picture.u.data(), source->picture.v.data(),
                    source->picture.strideY(), source->picture.strideUV(), source->picture.width,
                    source->picture.height },
                source->position);
            break;
        case StudioSourceKind::Third:
            blit(canvas,
                PlaneView { p.third->y.data(), p.third->u.data(), p.third->v.data(), p.third->strideY(),
                    p.third->strideUV(), p.third->width, p.third->height },
                source->position);
            break;
        }
    }
    return result;
}
