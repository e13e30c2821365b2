// A framed dialog on a real X server (Xvfb, no window manager, no compositor): it has no shadow, so no
// black border, and it moves by its caption and resizes by its corner through the xcb platform.
#include "ui/messageform.h"

#include "frame_fixture.h"
#include "support/safety_bound.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

TEST(FrameX11, MovesByCaptionAndResizesByCorner)
{
    // Needs the xcb platform; any other platform fails here at once.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    MemviaComponent component;
    // With no compositing manager no shadow is drawn, which is why the margins are zero and the
    // edge pixels below are white.
    EXPECT_FALSE(memvia::hasCompositor()) << "a bare X server has no compositing manager";

    FramedDialog dialog(QSize(400, 300), Qt::WindowMinMaxButtonsHint);
    dialog.setWindowTitle("提示");
    FramelessWidgetHelper::frame(&dialog);
    EXPECT_EQ(dialog.contentsMargins(), QMargins(0, 0, 0, 0));
    dialog.showAndWait();
    QWindow* window = dialog.windowHandle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.pos() == QPoint(100, 100); }, testsupport::kSafetyBoundMs));

    // Press at (200,20) in the caption and drag by (50,40): the window should move from (100,100)
    // to (150,140), and the release point is that target mapped back into the moved window.
    const QPoint target = window->mapToGlobal(QPoint(200, 20)) + QPoint(50, 40);
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(200, 20));
    QTest::mouseMove(window, QPoint(250, 60));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.pos() == QPoint(150, 140); }, testsupport::kSafetyBoundMs))
        << dialog.pos().x() << "," << dialog.pos().y();
    QTest::mouseRelease(window, Qt::LeftButton, {}, window->mapFromGlobal(target));

    // Two pixels in from the bottom-right corner of the 400x300 window; dragging it by (60,30)
    // should give 460x330.
    const QPoint corner(398, 298);
    QTest::mousePress(window, Qt::LeftButton, {}, corner);
    QTest::mouseMove(window, corner + QPoint(60, 30));
    QTest::mouseRelease(window, Qt::LeftButton, {}, corner + QPoint(60, 30));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.size() == QSize(460, 330); }, testsupport::kSafetyBoundMs))
        << dialog.width() << "x" << dialog.height();

    QCoreApplication::processEvents();
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(dialog.winId()).toImage();
    ASSERT_FALSE(shot.isNull());
    shot.save(QStringLiteral(SCREENSHOT_DIR "/frame_x11.png"));
    // Sampled 5 px below the top for the black header; 3 px above the bottom and 2 px from the
    // left must be white content, with no border.
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, 5), QColor("#000000")) << "the header";
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() - 3), QColor(Qt::white)) << "no black border";
    EXPECT_EQ(shot.pixelColor(2, shot.height() / 2), QColor(Qt::white));
}
