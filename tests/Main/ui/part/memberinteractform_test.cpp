// Co-broadcast tiles: status icon, binding and refreshing the source, the context-menu request.
#include "ui/part/memberinteractform.h"

#include "sidepanel_support.h"

#include <studio/sourcewidget.h>

#include <QContextMenuEvent>
#include <QLabel>
#include <QMovie>
#include <QSignalSpy>

using namespace sidepanel;

namespace {

// Each case builds a fresh tile while a scale override is active and checks what
// setStatusIcon(present, kind) puts in the status label.
TEST(MemberTile, StatusIcon)
{
    // Sizes scale with the override: 16x16 at 1.0 becomes 24x24 at 1.5, and 16x20 becomes 24x30.
    // Absent members get a still icon for kinds 0 and 1. Present members get an animated icon for
    // kind 1 and a still one for kind 2. Kinds 0 and 7 hide the label.
    const struct {
        double scale;
        bool present;
        int kind;
        bool shown;
        QSize size;
        bool animated;
    } cases[] = {
        { 1.0, false, 0, true, { 16, 16 }, false },
        { 1.0, false, 1, true, { 16, 16 }, false },
        { 1.0, true, 1, true, { 16, 20 }, true },
        { 1.0, true, 2, true, { 16, 20 }, false },
        { 1.0, true, 0, false, {}, false },
        { 1.0, true, 7, false, {}, false },
        { 1.5, false, 0, true, { 24, 24 }, false },
        { 1.5, true, 1, true, { 24, 30 }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << " " << c.present << " " << c.kind);
        // Declared inside the loop, so the override is reset after each case. The tile is built
        // after it, so the tile sees the scale.
        ScaleOverride scale(c.scale);
        MemberInteractForm tile;
        // isVisible stays false for any child of a window that was never shown, so the tile is
        // shown first.
        tile.show();
        auto* status = child<QLabel>(&tile, "label_member_status");
        tile.setStatusIcon(c.present, c.kind);
        EXPECT_EQ(status->isVisible(), c.shown);
        if (!c.shown)
            continue;
        // Equal minimum and maximum sizes mean the label is fixed to that size.
        EXPECT_EQ(status->minimumSize(), c.size);
        EXPECT_EQ(status->maximumSize(), c.size);
        if (c.animated) {
            ASSERT_NE(status->movie(), nullptr);
            EXPECT_TRUE(status->movie()->isValid());
            // More than one frame shows a real animation rather than a single still image.
            EXPECT_GT(status->movie()->frameCount(), 1);
        } else {
            EXPECT_EQ(status->movie(), nullptr);
            EXPECT_FALSE(status->pixmap(Qt::ReturnByValue).isNull());
        }
    }
}

// The in-call animation runs only while its icon can be seen: not in a tile that is hidden (another page
// of the strip, a meeting page not shown), nor once the icon shows something else.
TEST(MemberTile, TheCallAnimationRunsOnlyWhileShown)
{
    MemberInteractForm tile;
    auto* status = child<QLabel>(&tile, "label_member_status");
    tile.setStatusIcon(true, 1);
    // The pointer is taken once. The later checks rely on the tile keeping this same QMovie across
    // setStatusIcon calls and restarting it.
    QMovie* movie = status->movie();
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->state(), QMovie::NotRunning) << "a tile never shown";
    tile.show();
    EXPECT_EQ(movie->state(), QMovie::Running);
    tile.hide();
    EXPECT_EQ(movie->state(), QMovie::NotRunning);
    tile.show();
    EXPECT_EQ(movie->state(), QMovie::Running);
    tile.setStatusIcon(true, 2);
    EXPECT_EQ(movie->state(), QMovie::NotRunning) << "the silenced icon replaced it";
    tile.setStatusIcon(true, 1);
    EXPECT_EQ(movie->state(), QMovie::Running);
    tile.setStatusIcon(true, 0);
    EXPECT_EQ(movie->state(), QMovie::NotRunning) << "no icon at all";
}

// A fresh tile shows the avatar, has no stream, has an empty status, sets its "stream" property to
// "none", has user id -1 and is not bound.
TEST(MemberTile, NewTileShowsTheAvatarAndWaits)
{
    MemberInteractForm tile;
    tile.show();
    EXPECT_TRUE(child<QLabel>(&tile, "label_member_avatar")->isVisible());
    EXPECT_FALSE(child<SourceWidget>(&tile, "widget_stream")->isVisible());
    EXPECT_TRUE(child<QLabel>(&tile, "label_member_status")->text().isEmpty());
    EXPECT_EQ(child<QLabel>(&tile, "label_member_status")->property("stream").toString(), QStringLiteral("none"));
    EXPECT_EQ(tile.userId(), -1);
    EXPECT_FALSE(tile.isSourceBound());
}

TEST(MemberTile, RefreshBindsAgainOnlyWhileBound)
{
    // Shortens the resize step delay to 10 ms so that waitUntil sees the steps quickly.
    ShortTimings timings;
    MemberInteractForm tile;
    tile.resize(90, 90);
    tile.show();
    auto* stream = child<SourceWidget>(&tile, "widget_stream");
    auto* avatar = child<QLabel>(&tile, "label_member_avatar");
    // Recorded before binding; this is the size the stream must end up with.
    const QSize avatarSize = avatar->size();

    // Without a bound source, refresh initializes nothing.
    tile.refresh();
    EXPECT_EQ(stream->initializeCount(), 0);

    // The stream takes the avatar's place and, once visible, is made one pixel taller and back.
    QVector<int> heights;
    // Records the height at every resize of the stream. Returning false lets the event go on to
    // the widget.
    struct HeightLog : QObject {
        QVector<int>* heights;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Resize)
                heights->append(static_cast<QWidget*>(watched)->height());
            return false;
        }
    } logHeights;
    logHeights.heights = &heights;
    stream->installEventFilter(&logHeights);

    tile.initSource("source-1");
    EXPECT_EQ(stream->initializeCount(), 1);
    EXPECT_EQ(stream->sourceId(), QStringLiteral("source-1"));
    EXPECT_TRUE(stream->isVisible());
    EXPECT_FALSE(avatar->isVisible());
    EXPECT_TRUE(tile.isSourceBound());
    // Finds the first height one pixel taller, then the original height after it. For an avatar 60
    // high, the heights 60, 61, 60 pass, but 60, 61 alone do not.
    const auto stepsDone = [&] {
        const int taller = heights.indexOf(avatarSize.height() + 1);
        return taller >= 0 && heights.indexOf(avatarSize.height(), taller) > taller;
    };
    EXPECT_TRUE(waitUntil(stepsDone));
    EXPECT_EQ(stream->size(), avatarSize);

    // While bound, refresh initializes again with the same source id.
    tile.refresh();
    EXPECT_EQ(stream->initializeCount(), 2);
    EXPECT_EQ(stream->sourceId(), QStringLiteral("source-1"));

    // Unbinding swaps the avatar back, so a later refresh does nothing.
    tile.finalizePreview();
    EXPECT_FALSE(stream->isSourceInitialized());
    EXPECT_FALSE(stream->isVisible());
    EXPECT_TRUE(avatar->isVisible());
    tile.refresh();
    EXPECT_EQ(stream->initializeCount(), 2);
    // Timers of a tile that is gone never fire.
    tile.initSource("source-2");
}

// The context menu event is sent directly, with no real mouse. The first click comes before any
// user id is set, so it reports the default -1.
TEST(MemberTile, RightClickReportsTheTilesMember)
{
    MemberInteractForm tile;
    tile.show();
    QSignalSpy requested(&tile, &MemberInteractForm::ContextMenuRequested);
    const auto rightClick = [&] {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5));
        QCoreApplication::sendEvent(&tile, &event);
    };
    rightClick();
    tile.setUserId(42);
    rightClick();
    ASSERT_EQ(requested.count(), 2);
    EXPECT_EQ(requested.at(0).at(0).toLongLong(), -1);
    EXPECT_EQ(requested.at(1).at(0).toLongLong(), 42);
}

TEST(MemberTile, LongNameIsElidedToTheTile)
{
    MemberInteractForm tile;
    // At 90 pixels wide, 60 'm' characters cannot fit, so the label ends in U+2026, the ellipsis.
    tile.setFixedSize(90, 90);
    tile.setMemberName(QString(60, QLatin1Char('m')));
    EXPECT_TRUE(child<QLabel>(&tile, "label_name")->text().endsWith(QChar(0x2026)));
    // A name that fits is shown unchanged, even right after an elided one.
    tile.setMemberName(QStringLiteral("我"));
    EXPECT_EQ(child<QLabel>(&tile, "label_name")->text(), QStringLiteral("我"));

    // A name is never markup.
    tile.setFixedSize(900, 90);
    tile.setMemberName(QStringLiteral("<b style=\"font-size:72pt\">H</b>"));
    auto* name = child<QLabel>(&tile, "label_name");
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(name->text(), QStringLiteral("<b style=\"font-size:72pt\">H</b>"));
    // Less than two lines of the label's own font shows the text was neither drawn at 72pt nor
    // wrapped.
    EXPECT_LT(name->sizeHint().height(), 2 * QFontMetrics(name->font()).height());
}

} // namespace
