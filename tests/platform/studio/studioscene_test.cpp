// The studio's scene: stacking, positions, clipping and fitting of sources on the canvas, and the preview's
// drag and right click, on real widgets (offscreen).
#include "support/safety_bound.h"

#include <studio/studioscene.h>
#include <studio/thirdsource.h>
#include <studio/zovmwidget.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// The limited-range luma that pure white and pure black come out as on the canvas; probes compare
// against these within a tolerance.
constexpr int kWhite = 235;
constexpr int kBlack = 16;

// Format_RGB32 stores each pixel as 0xffRRGGBB, so on a little-endian machine its bytes run B, G,
// R, 0xFF, which is the layout desktopPicture copies into its BGRA buffer byte for byte.
QImage solid(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The luma of the canvas at a point.
int lumaAt(const StudioFrame& canvas, QPoint p) { return canvas.y[size_t(p.y()) * canvas.strideY() + p.x()]; }

// A desktop grab of one colour with a white square at the screen's top-left corner.
DesktopPicture desktopPicture(int width, int height, QColor colour)
{
    const QImage image = solid(width, height, colour);
    DesktopPicture picture;
    picture.width = width;
    picture.height = height;
    // Rows of 4-byte pixels need no padding, so width * 4 is also the QImage's own row length, and
    // sizeInBytes equals stride * height.
    picture.stride = width * 4;
    picture.bgra.assign(image.constBits(), image.constBits() + image.sizeInBytes());
    // The 20x20 corner is written as all 255 bytes (white, full alpha), so the tests can see where
    // the screen's top-left lands on the canvas after fitting or cutting.
    for (int row = 0; row < 20; ++row)
        for (int col = 0; col < 20; ++col)
            std::fill_n(&picture.bgra[size_t(row) * picture.stride + col * 4], 4, uint8_t(255));
    return picture;
}

// A canvas point and the luma expected there.
struct Probe {
    QPoint at;
    int luma;
};

// build adds sources to a fresh scene; withDesktop decides whether compose is handed the grey
// desktop or nullptr.
struct SceneCase {
    const char* name;
    std::function<void(StudioScene&)> build;
    std::vector<Probe> probes;
    bool withDesktop = false;
};

// Canvas 320x180; a 640x480 grey desktop when asked.
TEST(StudioScene, ComposesSourcesByTable)
{
    const QColor grey(128, 128, 128);
    const int greyLuma = 126; // BT.601 limited range
    const std::vector<SceneCase> cases = {
        { "an image sits at its position at its own size",
            [](StudioScene& s) { s.addImage(solid(40, 20, Qt::white), "w", QPoint(100, 50)); },
            { { { 100, 50 }, kWhite }, { { 139, 69 }, kWhite }, { { 99, 50 }, kBlack },
                { { 140, 69 }, kBlack }, { { 100, 70 }, kBlack } } },
        { "later sources are on top",
            [](StudioScene& s) {
                // The black square is added second, so it is on top where the two overlap (50..99
                // on both axes); (99,40) lies above the black one's top edge at 50 and stays
                // white.
                s.addImage(solid(100, 100, Qt::white), "w", QPoint(0, 0));
                s.addImage(solid(100, 100, Qt::black), "b", QPoint(50, 50));
            },
            { { { 10, 10 }, kWhite }, { { 60, 60 }, kBlack }, { { 149, 149 }, kBlack },
                { { 99, 40 }, kWhite } } },
        { "removing the top one shows the one below",
            [](StudioScene& s) {
                s.addImage(solid(100, 100, Qt::white), "w", QPoint(0, 0));
                // remove takes the handle that addImage returned.
                s.remove(s.addImage(solid(100, 100, Qt::black), "b", QPoint(50, 50)));
            },
            { { { 60, 60 }, kWhite } } },
        { "sources past any edge are clipped",
            [](StudioScene& s) {
                // Only x 0..29 and y 0..28 of this square are on the canvas, hence the white probe
                // at (29,28) and the black one at (30,30).
                s.addImage(solid(60, 60, Qt::white), "w", QPoint(-30, -31));
                // This one spans 291..350 by 150..209 and is clipped to 291..319 by 150..179, so
                // (319,179) is white and (290,179), just left of it, is black.
                s.addImage(solid(60, 60, Qt::white), "w", QPoint(291, 150));
                s.addImage(solid(60, 60, Qt::white), "w", QPoint(-100, 500)); // wholly outside
            },
            { { { 0, 0 }, kWhite }, { { 29, 28 }, kWhite }, { { 30, 30 }, kBlack }, { { 319, 179 }, kWhite },
                { { 290, 179 }, kBlack } } },
        { "the whole desktop is fitted with its aspect, centred",
            [](StudioScene& s) { s.addDesktop(QRect()); },
            // 640x480 into 320x180: 240x180 at x 40.
            { { { 39, 90 }, kBlack }, { { 41, 90 }, greyLuma }, { { 278, 90 }, greyLuma },
                { { 281, 90 }, kBlack }, { { 42, 1 }, kWhite } },
            true },
        { "a desktop area is cut from the screen and fitted",
            [](StudioScene& s) { s.addDesktop(QRect(0, 0, 160, 90)); },
            // 160x90 scaled to 320x180: the 20x20 white corner becomes 40x40.
            { { { 2, 2 }, kWhite }, { { 37, 37 }, kWhite }, { { 44, 44 }, greyLuma },
                { { 319, 179 }, greyLuma } },
            true },
        { "an image above the desktop",
            [](StudioScene& s) {
                // The desktop comes first and the image second, so the black 20x20 covers 150..169
                // by 80..99 on top of it, and (175,85) shows the desktop's grey.
                s.addDesktop(QRect());
                s.addImage(solid(20, 20, Qt::black), "b", QPoint(150, 80));
            },
            { { { 155, 85 }, kBlack }, { { 175, 85 }, greyLuma } }, true },
        { "a desktop without a screen is black", [](StudioScene& s) { s.addDesktop(QRect()); },
            { { { 160, 90 }, kBlack } } },
    };
    // One desktop is shared by every case; cases without withDesktop get nullptr, so the last case
    // shows that a desktop source with no picture is black.
    const DesktopPicture desktop = desktopPicture(640, 480, grey);
    // Each case gets its own scene, so no source carries over from one case to the next.
    for (const SceneCase& c : cases) {
        SCOPED_TRACE(c.name);
        StudioScene scene;
        // Every probe and the fitting arithmetic in the case comments assume this 320x180 canvas.
        scene.setCanvasSize(QSize(320, 180));
        c.build(scene);
        StudioFrame canvas;
        scene.compose(canvas, c.withDesktop ? &desktop : nullptr);
        // The size is checked before probing because lumaAt indexes the raw luma plane without
        // bounds checks.
        ASSERT_EQ(canvas.width, 320);
        ASSERT_EQ(canvas.height, 180);
        for (const Probe& probe : c.probes) {
            SCOPED_TRACE(QString("at %1,%2").arg(probe.at.x()).arg(probe.at.y()).toStdString());
            // A tolerance of 4 lets a few levels of difference pass, far less than the gaps
            // between grey (126) and white (235, 109 away) or black (16, 110 away).
            EXPECT_NEAR(lumaAt(canvas, probe.at), probe.luma, 4);
        }
    }
}

// A source that a later one covers whole is not drawn, and the black background only where nothing covers
// the canvas; what shows is the same. Odd corners count as covering only where both planes are written.
TEST(StudioScene, LeavesOutWhatIsCoveredWhole)
{
    // drawn and hidden are the counts that compose reports; cleared says whether the black
    // background was laid down.
    struct Case {
        const char* name;
        std::function<void(StudioScene&)> build;
        int drawn;
        int hidden;
        bool cleared;
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases = {
        { "an image under the whole desktop",
            [](StudioScene& s) {
                // The whole desktop added after the image covers it completely, so the image is
                // hidden (drawn 1, hidden 1), and no clear is needed because the desktop fills the
                // canvas.
                s.addImage(solid(40, 40, Qt::white), "w", QPoint(100, 50));
                s.addDesktop(QRect());
            },
            1, 1, false, { { { 110, 60 }, 126 } } },
        { "an image above the whole desktop",
            [](StudioScene& s) {
                s.addDesktop(QRect());
                s.addImage(solid(40, 40, Qt::white), "w", QPoint(100, 50));
            },
            2, 0, false, { { { 110, 60 }, kWhite }, { { 90, 60 }, 126 } } },
        { "an image under a larger one; the canvas is only partly covered",
            [](StudioScene& s) {
                // The grey 100x100 at 0,0 covers the white 20x20 at 30..49 whole, so the white one
                // is hidden, but the canvas past 100 is uncovered and must be cleared.
                s.addImage(solid(20, 20, Qt::white), "w", QPoint(30, 30));
                s.addImage(solid(100, 100, QColor(128, 128, 128)), "g", QPoint(0, 0));
            },
            1, 1, true, { { { 35, 35 }, 126 }, { { 150, 150 }, kBlack } } },
        { "the same place at odd corners: the lower one's chroma shows at the edge",
            [](StudioScene& s) {
                // Both squares start at the odd 31,31, so the upper one does not write every
                // chroma sample it touches; it does not count as covering, and both are drawn.
                s.addImage(solid(21, 21, Qt::white), "w", QPoint(31, 31));
                s.addImage(solid(21, 21, QColor(128, 128, 128)), "g", QPoint(31, 31));
            },
            2, 0, true, { { { 40, 40 }, 126 } } },
        { "a source wholly off the canvas", [](StudioScene& s) { s.addImage(solid(8, 8, Qt::white), "w", QPoint(-50, 0)); },
            0, 1, true, { { { 0, 0 }, kBlack } } },
    };
    // This desktop is the canvas's own size, so the whole-desktop cases draw it without scaling.
    const DesktopPicture desktop = desktopPicture(320, 180, QColor(128, 128, 128));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StudioScene scene;
        scene.setCanvasSize(QSize(320, 180));
        c.build(scene);
        StudioFrame canvas;
        const StudioScene::Composed composed = scene.compose(canvas, &desktop);
        EXPECT_EQ(composed.drawn, c.drawn);
        EXPECT_EQ(composed.hidden, c.hidden);
        EXPECT_EQ(composed.cleared, c.cleared);
        for (const Probe& probe : c.probes)
            EXPECT_NEAR(lumaAt(canvas, probe.at), probe.luma, 4) << probe.at.x() << "," << probe.at.y();
    }

    // The same canvas composed again once the covering desktop is gone: nothing of it is left behind.
    StudioScene scene;
    scene.setCanvasSize(QSize(320, 180));
    // The handle is kept so the covering desktop can be removed below.
    void* whole = scene.addDesktop(QRect());
    scene.addImage(solid(20, 20, Qt::white), "w", QPoint(10, 10));
    StudioFrame canvas;
    // With the desktop filling the canvas, this first compose skips the background.
    EXPECT_FALSE(scene.compose(canvas, &desktop).cleared);
    EXPECT_EQ(lumaAt(canvas, QPoint(100, 100)), 126);
    scene.remove(whole);
    // The same canvas is reused, so the grey from the last compose is still in it; only the clear
    // turns (100,100) black again.
    EXPECT_TRUE(scene.compose(canvas, &desktop).cleared);
    EXPECT_EQ(lumaAt(canvas, QPoint(100, 100)), kBlack);
    // The background's chroma is the neutral 128.
    EXPECT_EQ(canvas.u[size_t(50) * canvas.strideUV() + 50], 128);
    // The image is still drawn over the freshly cleared background.
    EXPECT_EQ(lumaAt(canvas, QPoint(15, 15)), kWhite);
}

TEST(StudioScene, HandlesPositionsAndHitTests)
{
    StudioScene scene;
    scene.setCanvasSize(QSize(320, 180));
    // Added first, the desktop is at the bottom of the stack.
    void* desktop = scene.addDesktop(QRect());
    void* a = scene.addImage(solid(100, 100, Qt::white), "a.png", QPoint(10, 20));
    void* b = scene.addImage(solid(100, 100, Qt::white), "b.png", QPoint(60, 70));
    ASSERT_TRUE(desktop && a && b);
    EXPECT_NE(a, b);
    // A null image is refused and gives no handle; so is an empty third-source id on the next
    // line.
    EXPECT_EQ(scene.addImage(QImage(), "none", QPoint()), nullptr);
    EXPECT_EQ(scene.addThird(QString(), QPoint()), nullptr);

    QPoint position;
    ASSERT_TRUE(scene.position(a, position));
    EXPECT_EQ(position, QPoint(10, 20));
    // a spans 10..109 by 20..119 and b spans 60..159 by 70..169; (70,80) lies in both, and b,
    // added later, is returned.
    EXPECT_EQ(scene.sourceAt(QPoint(70, 80)), b); // the overlap: the top one
    EXPECT_EQ(scene.sourceAt(QPoint(15, 25)), a);
    // (300,5) lies outside both images, so only the desktop, which fills the canvas, is under it.
    EXPECT_EQ(scene.sourceAt(QPoint(300, 5)), desktop);
    // move accepts a position that puts most of the source off the canvas.
    EXPECT_TRUE(scene.move(b, QPoint(-20, 150)));
    ASSERT_TRUE(scene.position(b, position));
    EXPECT_EQ(position, QPoint(-20, 150));
    EXPECT_FALSE(scene.move(desktop, QPoint(5, 5))); // desktops always fill the canvas

    EXPECT_TRUE(scene.remove(a));
    // Once removed, a handle is no longer known, so a second remove fails.
    EXPECT_FALSE(scene.remove(a));
    EXPECT_FALSE(scene.position(a, position));
    EXPECT_FALSE(scene.position(nullptr, position));
    EXPECT_EQ(scene.sourceAt(QPoint(15, 25)), desktop);
    // A new source never takes a removed one's handle.
    EXPECT_NE(scene.addImage(solid(4, 4, Qt::white), "c.png", QPoint()), a);
    // The desktop, b and the new c remain.
    EXPECT_EQ(scene.sources().size(), 3u);
}

TEST(StudioScene, ThirdSourceShowsItsLatestPictureAtItsPosition)
{
    const char* id = "studioscene-third";
    // The id must be registered before the scene can show a source under it.
    ASSERT_TRUE(ThirdSource::RegisterThirdSource(id));
    StudioScene scene;
    scene.setCanvasSize(QSize(320, 180));
    void* third = scene.addThird(QString::fromUtf8(id), QPoint(200, 100));
    StudioFrame canvas;
    scene.compose(canvas, nullptr);
    EXPECT_EQ(lumaAt(canvas, QPoint(210, 110)), kBlack); // unfed

    // 160x120 white: clipped at the canvas's right and bottom edges.
    std::vector<uint8_t> y(160 * 120, kWhite), u(80 * 60, 128), v(80 * 60, 128);
    // The arguments are the three plane pointers, the strides 160, 80 and 80, then the picture's
    // size 160x120.
    ASSERT_TRUE(ThirdSource::SourceAsncFrame(id, y.data(), u.data(), v.data(), 160, 80, 80, 160, 120));
    scene.compose(canvas, nullptr);
    EXPECT_EQ(lumaAt(canvas, QPoint(200, 100)), kWhite);
    // The picture spans 200..359 by 100..219, past the 320x180 canvas, so its last visible pixel
    // is (319,179).
    EXPECT_EQ(lumaAt(canvas, QPoint(319, 179)), kWhite);
    EXPECT_EQ(lumaAt(canvas, QPoint(199, 100)), kBlack);
    // canvasRect keeps the unclipped rectangle, with the size of the latest picture.
    EXPECT_EQ(scene.sources().back().canvasRect, QRect(200, 100, 160, 120));
    EXPECT_EQ(scene.sourceAt(QPoint(250, 150)), third);
    ThirdSource::UnregisterThirdSource(id);
}

// Qt events are processed between polls so that queued work on this thread can run; false means
// the deadline passed first.
template <typename Predicate> bool waitUntil(Predicate done, int ms = testsupport::kSafetyBoundMs)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    return true;
}

void sendMouse(
    QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, at, widget.mapToGlobal(at), button, buttons, Qt::NoModifier);
    // sendEvent delivers the event at once, so its effect can be checked right after this returns.
    QApplication::sendEvent(&widget, &event);
}

// The widget is 640x360 around a 320x180 canvas, at twice its size, with two 100x100 images: a
// white at 0,0 and b grey at 50,50 above it.
class StudioPreview : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Configuration read or written under XDG_CONFIG_HOME goes to the temporary folder; this
        // is set before Initialize.
        qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());
        studio.resize(640, 360); // the canvas shows at twice its size
        studio.Initialize(folder.filePath("Basic.ini"));
        studio.ResetVideoSize(320, 180);
        studio.ResetOutputs();
        studio.InitializePreview();
        a = studio.AddImageSource(image("a.png", Qt::white), QPoint(0, 0));
        b = studio.AddImageSource(image("b.png", Qt::gray), QPoint(50, 50));
        ASSERT_TRUE(a && b);
        // Tests start only once a first canvas has been composed.
        ASSERT_TRUE(waitUntil([&] { return !studio.canvasImage().isNull(); }));
    }

    // Writes a 100x100 PNG into the folder and returns its path for AddImageSource.
    QString image(const char* name, QColor colour)
    {
        const QString path = folder.filePath(name);
        solid(100, 100, colour).save(path);
        return path;
    }

    QTemporaryDir folder;
    ZovMWidget studio;
    void* a = nullptr;
    void* b = nullptr;
};

TEST_F(StudioPreview, LeftDragMovesTheSourceUnderTheCursor)
{
    // 640x360 is exactly twice 320x180, so the canvas fills the widget without bars.
    EXPECT_EQ(studio.canvasViewRect(), QRect(0, 0, 640, 360));
    // Press on b's own part (canvas 140,140), drag by 40,20 widget pixels: 20,10 canvas pixels.
    sendMouse(studio, QEvent::MouseButtonPress, QPoint(280, 280), Qt::LeftButton, Qt::LeftButton);
    // Two moves with the left button held, then a release at the last point: 40,20 widget pixels
    // in all, which at twice the size moves b from 50,50 to 70,60.
    sendMouse(studio, QEvent::MouseMove, QPoint(300, 290), Qt::NoButton, Qt::LeftButton);
    sendMouse(studio, QEvent::MouseMove, QPoint(320, 300), Qt::NoButton, Qt::LeftButton);
    sendMouse(studio, QEvent::MouseButtonRelease, QPoint(320, 300), Qt::LeftButton, Qt::NoButton);
    QPoint position;
    ASSERT_TRUE(studio.GetSourcePos(b, position));
    EXPECT_EQ(position, QPoint(70, 60));
    // The press at canvas 140,140 is outside a's 0..99 area, so a stays put.
    ASSERT_TRUE(studio.GetSourcePos(a, position));
    EXPECT_EQ(position, QPoint(0, 0));

    // A move without a pressed button moves nothing.
    sendMouse(studio, QEvent::MouseMove, QPoint(10, 10), Qt::NoButton, Qt::NoButton);
    ASSERT_TRUE(studio.GetSourcePos(b, position));
    EXPECT_EQ(position, QPoint(70, 60));

    // The canvas shows the move.
    EXPECT_TRUE(waitUntil([&] { return qGray(studio.canvasImage().pixel(160, 150)) > 100; }));
    // So does the preview, once the widget is on screen.
    studio.show();
    // Widget (330,310) is canvas (165,155) at twice the size.
    EXPECT_TRUE(waitUntil([&] { return qGray(studio.grab().toImage().pixel(330, 310)) > 100; }));
}

TEST_F(StudioPreview, RightClickSignalsTheTopSource)
{
    QSignalSpy spy(&studio, &ZovMWidget::SourceContextMenuRequested);
    struct Click {
        QPoint at;
        void* expected;
    };
    // At twice the size, (120,120) is canvas 60,60 under both images with b on top; (20,20) is
    // canvas 10,10 under a only; (600,20) is canvas 300,10 under neither, and no signal is
    // expected.
    const Click clicks[] = { { { 120, 120 }, b }, { { 20, 20 }, a }, { { 600, 20 }, nullptr } };
    for (const Click& click : clicks) {
        spy.clear();
        sendMouse(studio, QEvent::MouseButtonPress, click.at, Qt::RightButton, Qt::RightButton);
        sendMouse(studio, QEvent::MouseButtonRelease, click.at, Qt::RightButton, Qt::NoButton);
        if (!click.expected) {
            EXPECT_EQ(spy.count(), 0);
            continue;
        }
        ASSERT_EQ(spy.count(), 1);
        EXPECT_EQ(spy.at(0).at(0).value<void*>(), click.expected);
    }
    // A right drag moves nothing.
    QPoint position;
    ASSERT_TRUE(studio.GetSourcePos(b, position));
    // b is still at its starting 50,50 after the right clicks.
    EXPECT_EQ(position, QPoint(50, 50));
}

TEST_F(StudioPreview, RemovedSourceHasNoPosition)
{
    studio.RemoveSource(b);
    QPoint position(7, 7);
    EXPECT_FALSE(studio.GetSourcePos(b, position));
    EXPECT_EQ(studio.sources().size(), 1u);
    // An image file that does not exist gives no source.
    EXPECT_EQ(studio.AddImageSource(folder.filePath("missing.png"), QPoint()), nullptr);
    studio.FinalizePreview();
    // After FinalizePreview, no canvas image is left.
    EXPECT_FALSE(studio.isPreviewInitialized());
    EXPECT_TRUE(studio.canvasImage().isNull());
}

// The preview is scaled and converted only while the widget is on screen, to the size it is drawn at; the
// canvas itself is there all the same, converted when asked for.
TEST(StudioPreviewShown, ConvertsOnlyWhileVisibleAtItsSize)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());
    ZovMWidget studio;
    studio.resize(400, 300); // a 320x180 canvas shows as 400x225, 37 pixels from the top
    studio.Initialize(folder.filePath("Basic.ini"));
    studio.ResetVideoSize(320, 180);
    studio.ResetOutputs();
    const QString white = folder.filePath("white.png");
    const QString red = folder.filePath("red.png");
    solid(160, 180, Qt::white).save(white);
    solid(160, 180, Qt::red).save(red);
    // Each image covers half of the canvas: white on the left, red from x 160.
    ASSERT_TRUE(studio.AddImageSource(white, QPoint(0, 0)));
    ASSERT_TRUE(studio.AddImageSource(red, QPoint(160, 0)));
    studio.InitializePreview();

    // Ten composed frames while the widget is still hidden.
    ASSERT_TRUE(waitUntil([&] { return studio.composedFrameCount() >= 10; }));
    EXPECT_EQ(studio.previewFrameCount(), 0u) << "hidden: nothing converted for the preview";
    const QImage canvas = studio.canvasImage();
    ASSERT_EQ(canvas.size(), QSize(320, 180));
    EXPECT_GT(qGray(canvas.pixel(80, 90)), 230);
    EXPECT_GT(qRed(canvas.pixel(240, 90)), 200);
    EXPECT_LT(qGreen(canvas.pixel(240, 90)), 40);

    studio.show();
    ASSERT_TRUE(waitUntil([&] { return studio.previewFrameCount() >= 3; }));
    // 400 * 180 / 320 = 225 rows, and (300 - 225) / 2 = 37.5, placed at 37.
    EXPECT_EQ(studio.canvasViewRect(), QRect(0, 37, 400, 225));
    QImage shown;
    ASSERT_TRUE(waitUntil([&] {
        shown = studio.grab().toImage();
        return qGray(shown.pixel(100, 150)) > 230;
    })) << "the preview never showed the canvas";
    ASSERT_EQ(shown.size(), QSize(400, 300));
    struct Expected {
        QPoint at;
        QRgb colour;
    };
    // Widget x 100, 190 and 210 are canvas x 80, 152 and 168, on either side of the join at 160; y
    // 30 is above the bar's top at 37 and y 270 below its bottom at 262; (5,40) is the canvas's
    // white corner.
    const Expected expected[] = { { { 100, 150 }, qRgb(255, 255, 255) }, { { 190, 150 }, qRgb(255, 255, 255) },
        { { 210, 150 }, qRgb(255, 0, 0) }, { { 390, 255 }, qRgb(255, 0, 0) }, { { 100, 30 }, qRgb(0, 0, 0) },
        { { 300, 270 }, qRgb(0, 0, 0) }, { { 5, 40 }, qRgb(255, 255, 255) } };
    for (const Expected& e : expected) {
        const QRgb seen = shown.pixel(e.at);
        // A tolerance of 24 lets the scaled preview's small colour shifts pass.
        EXPECT_NEAR(qRed(seen), qRed(e.colour), 24) << e.at.x() << "," << e.at.y();
        EXPECT_NEAR(qGreen(seen), qGreen(e.colour), 24) << e.at.x() << "," << e.at.y();
        EXPECT_NEAR(qBlue(seen), qBlue(e.colour), 24) << e.at.x() << "," << e.at.y();
    }

    // Hidden again: the canvas goes on, the preview's conversion stops (one may have been under way).
    studio.hide();
    const uint64_t converted = studio.previewFrameCount();
    const uint64_t composed = studio.composedFrameCount();
    ASSERT_TRUE(waitUntil([&] { return studio.composedFrameCount() >= composed + 10; }));
    // One conversion more is allowed for the one that may have been under way when the widget was
    // hidden.
    EXPECT_LE(studio.previewFrameCount(), converted + 1);
}

} // namespace

int main(int argc, char** argv)
{
    // QApplication takes the Qt options out of argc and argv before Google Test parses the rest,
    // and it must exist before any widget is made.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
