// The mirror window: its resize bands, minimum sizes, pin menu, dragging, closing and close button.
#include "ui/part/mirrorwidget.h"

#include "global/menurunner.h"
#include "win/qssmanager.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace {

class MirrorWidgetTest : public testing::Test {
protected:
    void TearDown() override
    {
        setMenuRunner({});
        QssManager::setDpiScaleOverride(0);
    }

    void place(MirrorWidget& mirror)
    {
        // The fixed geometry of 400 by 300 at (100, 80) gives the edge cases a known width and
        // height. A failed ASSERT here only returns from this helper, so the calling test carries
        // on with whatever window it has.
        mirror.setGeometry(100, 80, 400, 300);
        mirror.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&mirror));
    }

    // Answers the next pin menu with its only action (or dismisses it) and keeps the offered text.
    void answerMenu(bool choose)
    {
        // The runner stands in for running the menu: it keeps the first action's text and returns
        // that action when choose is true, or null as if the menu were dismissed. On a menu with
        // no actions, value(0) is null, so offered becomes empty and null is returned either way.
        setMenuRunner([this, choose](QMenu& menu, QPoint) -> QAction* {
            offered = menu.actions().value(0) ? menu.actions().value(0)->text() : QString();
            return choose ? menu.actions().value(0) : nullptr;
        });
    }

    void openMenu(MirrorWidget& mirror)
    {
        // A mouse-reason context menu at local (50, 50), with the matching global point. sendEvent
        // delivers it synchronously, so the scripted runner has already answered when this
        // returns.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(50, 50), mirror.mapToGlobal(QPoint(50, 50)));
        QApplication::sendEvent(&mirror, &event);
    }

    // Text of the first action of the last menu the runner answered; it keeps its old value if no
    // menu is shown.
    QString offered;
};

TEST_F(MirrorWidgetTest, ResizeBandsAreFourPixelsWide)
{
    MirrorWidget mirror;
    place(mirror);
    const int w = mirror.width();
    const int h = mirror.height();
    // Each edge is probed 3 pixels in, inside the band, and 4 pixels in, outside it. With the 400
    // by 300 window, x 397 hits the right edge and x 396 does not; y 297 hits the bottom and y 296
    // does not.
    const struct {
        const char* edge;
        QPoint inside;
        bool hit;
    } cases[] = {
        { "left", { 3, 150 }, true },
        { "left", { 4, 150 }, false },
        { "right", { w - 3, 150 }, true },
        { "right", { w - 4, 150 }, false },
        { "top", { 200, 3 }, true },
        { "top", { 200, 4 }, false },
        { "bottom", { 200, h - 3 }, true },
        { "bottom", { 200, h - 4 }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.edge) + " " + std::to_string(c.inside.x()) + "," + std::to_string(c.inside.y()));
        // The edge checks take global positions, so each local point is mapped before the call
        // picks the check by the edge's name.
        const QPoint global = mirror.mapToGlobal(c.inside);
        const QString edge = QString::fromLatin1(c.edge);
        const bool hit = edge == "left" ? mirror.isOnLeftEdge(global)
            : edge == "right"           ? mirror.isOnRightEdge(global)
            : edge == "top"             ? mirror.isOnTopEdge(global)
                                        : mirror.isOnBottomEdge(global);
        EXPECT_EQ(hit, c.hit);
    }
    // No caption: the window moves by dragging anywhere.
    EXPECT_FALSE(mirror.isOnCaption(mirror.mapToGlobal(QPoint(200, 10))));
}

TEST_F(MirrorWidgetTest, WindowIsNeverSmallerThanTheScaledMinimum)
{
    // The expected side is 160 times the scale: 160 at 1.0 and 200 at 1.25. The override is set
    // before each widget is built, and TearDown resets it.
    const struct {
        double scale;
        int side;
    } cases[] = { { 1.0, 160 }, { 1.25, 200 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        QssManager::setDpiScaleOverride(c.scale);
        MirrorWidget mirror;
        EXPECT_EQ(mirror.minimumSize(), QSize(c.side, c.side));
        // Qt clamps a resize to the minimum size, so asking for 40 by 40 leaves the window at the
        // scaled minimum.
        mirror.resize(40, 40);
        EXPECT_EQ(mirror.size(), QSize(c.side, c.side));
    }
}

// The width is fixed at 160 and the height follows the picture's aspect, 160 × height / width: 640
// by 480 gives 120, 720 by 1280 gives 284.4 shown as 284, and 1000 by 333 gives 53. A zero or
// negative side gives the square 160 by 160 instead of a division.
TEST(MirrorMinimumSize, KeepsThePictureAspectAndNeverDividesByZero)
{
    const struct {
        int width;
        int height;
        QSize expected;
    } cases[] = {
        { 1280, 720, { 160, 90 } },
        { 1920, 1080, { 160, 90 } },
        { 640, 480, { 160, 120 } },
        { 720, 1280, { 160, 284 } },
        { 1000, 333, { 160, 53 } },
        { 0, 0, { 160, 160 } },
        { 640, 0, { 160, 160 } },
        { 0, 480, { 160, 160 } },
        { -640, 480, { 160, 160 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(mirrorMinimumSize(c.width, c.height), c.expected);
    }
}

TEST_F(MirrorWidgetTest, PinMenuTogglesStayingOnTopAndKeepsTheWindowShown)
{
    MirrorWidget mirror;
    place(mirror);
    // The first menu is dismissed: it offers the pin text and leaves the window unpinned.
    answerMenu(false);
    openMenu(mirror);
    EXPECT_EQ(offered, "窗口置顶");
    EXPECT_FALSE(mirror.isPinned());

    // Choosing pins the window. Changing window flags hides a Qt widget, so the frameless flag and
    // the visibility are checked alongside the stay-on-top flag.
    answerMenu(true);
    openMenu(mirror);
    EXPECT_TRUE(mirror.isPinned());
    EXPECT_TRUE(mirror.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(mirror.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(mirror.isVisible());

    // The runner still chooses, so this third menu takes its only action again, now the unpin
    // text, and clears the stay-on-top flag while the window stays shown.
    openMenu(mirror);
    EXPECT_EQ(offered, "取消置顶");
    EXPECT_FALSE(mirror.isPinned());
    EXPECT_FALSE(mirror.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(mirror.isVisible());
}

// The owner deletes the mirror later (the meeting closing) while its menu is open: the menu's own loop runs
// the deletion, and the menu goes with its window.
TEST_F(MirrorWidgetTest, AMirrorDeletedWhileItsMenuIsOpenTakesTheMenuWithIt)
{
    // The mirror is on the heap because it is removed with deleteLater; the QPointer turns null
    // once it is gone.
    QPointer<MirrorWidget> mirror = new MirrorWidget;
    place(*mirror);
    QPointer<QMenu> shown;
    setMenuRunner([&](QMenu& menu, QPoint) -> QAction* {
        shown = &menu;
        QAction* pin = menu.actions().value(0);
        // As the menu's own loop would: an event handled inside it deletes the mirror later, which that same
        // loop then does.
        QEventLoop loop;
        QMetaObject::invokeMethod(
            &loop,
            [&] {
                mirror->deleteLater();
                QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
        loop.exec();
        // The pin action is returned after its window was deleted inside the runner; openMenu must
        // still return normally.
        return pin; // chosen as the window went
    });
    openMenu(*mirror);
    // Both guards are null: the mirror was deleted within the menu call, and the menu was
    // destroyed with it.
    EXPECT_TRUE(mirror.isNull());
    EXPECT_TRUE(shown.isNull());
}

TEST_F(MirrorWidgetTest, OnlyALeftDragMovesTheWindow)
{
    MirrorWidget mirror;
    place(mirror);
    // Each drag is a press, a move of (30, 20) with the button held in the buttons field, and a
    // release, all sent synchronously with local and global positions.
    auto drag = [&](Qt::MouseButton button) {
        const QPoint local(200, 150);
        const QPoint global = mirror.mapToGlobal(local);
        QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
        QApplication::sendEvent(&mirror, &press);
        QMouseEvent move(QEvent::MouseMove, local + QPoint(30, 20), global + QPoint(30, 20), Qt::NoButton, button,
            Qt::NoModifier);
        QApplication::sendEvent(&mirror, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, local + QPoint(30, 20), global + QPoint(30, 20), button,
            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&mirror, &release);
    };
    const QPoint start = mirror.pos();
    // A right drag leaves the position unchanged; a left drag moves the window by exactly the
    // global delta.
    drag(Qt::RightButton);
    EXPECT_EQ(mirror.pos(), start);
    drag(Qt::LeftButton);
    EXPECT_EQ(mirror.pos(), start + QPoint(30, 20));
    // After the release, moving the mouse moves nothing.
    QMouseEvent move(QEvent::MouseMove, QPoint(10, 10), mirror.mapToGlobal(QPoint(10, 10)), Qt::NoButton,
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&mirror, &move);
    EXPECT_EQ(mirror.pos(), start + QPoint(30, 20));
}

TEST_F(MirrorWidgetTest, EveryCloseEmitsClosedOnceAndOnlyHides)
{
    MirrorWidget mirror;
    // The close button is found by its object name; clicking it emits closed once and hides the
    // window without deleting it.
    QSignalSpy closed(&mirror, &MirrorWidget::closed);
    place(mirror);
    mirror.findChild<QPushButton*>("pushButton_mirror_close")->click();
    EXPECT_EQ(closed.size(), 1);
    EXPECT_FALSE(mirror.isVisible());

    mirror.show();
    // A second close through QWidget::close emits closed again: every close is counted, none is
    // merged with an earlier one.
    mirror.close();
    EXPECT_EQ(closed.size(), 2);
    EXPECT_FALSE(mirror.isVisible());
}

TEST_F(MirrorWidgetTest, CloseButtonShowsOnHoverAndSitsInTheTopRightCorner)
{
    const struct {
        double scale;
        QSize size;
    } cases[] = { { 1.0, { 400, 300 } }, { 1.0, { 250, 500 } }, { 1.5, { 480, 320 } } };
    // The cases cover a landscape and a portrait window at scale 1.0 and a landscape window at
    // 1.5.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        QssManager::setDpiScaleOverride(c.scale);
        MirrorWidget mirror;
        place(mirror);
        mirror.resize(c.size);
        auto* button = mirror.findChild<QPushButton*>("pushButton_mirror_close");
        QWidget* view = mirror.findChild<QWidget*>("widget_show");
        // The button stays hidden until an Enter event and hides again on Leave.
        EXPECT_TRUE(button->isHidden());
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(&mirror, &enter);
        EXPECT_FALSE(button->isHidden());
        // A synchronous paint is forced before the button's geometry is read.
        mirror.repaint();
        EXPECT_EQ(button->width(), int(20 * c.scale));
        // The position is measured from the view's width, not the mirror's. At scale 1.0 with a
        // 400 wide view: width 20, position (375, 5). At 1.5: width 30, y 7, and x is the view
        // width minus 37.5, truncated.
        EXPECT_EQ(button->pos(), QPoint(int(view->width() - button->width() - c.scale * 5), int(c.scale * 5)));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&mirror, &leave);
        EXPECT_TRUE(button->isHidden());
    }
}

} // namespace
