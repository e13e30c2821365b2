// The side panel's widgets on a real X server, captured from the screen and kept as artefacts of the
// build (SCREENSHOT_DIR).
#include "ui/part/meetingchatroomform.h"
#include "ui/part/meetingmemberform.h"
#include "ui/part/meetingmemberitemform.h"
#include "ui/part/memberinteractform.h"
#include "ui/part/previewwidget.h"
#include "ui/part/singleshowdialog.h"

#include "sidepanel_support.h"

#include "global/customevents.h"
#include "global/meetingkeys.h"

#include <chatwidgets/chatmanager.h>
#include <studio/thirdsource.h>

#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QTest>
#include <QTextDocument>
#include <QVBoxLayout>

using namespace sidepanel;

namespace {

// Shows the window, captures it and saves it as `name`; the capture's pixels.
QImage capture(QWidget& window, const char* name)
{
    // A fixed position on screen. grabWindow then takes the pixels the X server actually shows for
    // that window.
    window.move(40, 40);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    // A short wait after exposure before grabbing, so pending paints can land.
    QTest::qWait(150);
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(window.winId());
    EXPECT_FALSE(shot.isNull());
    // SCREENSHOT_DIR is supplied by the build. A failed save is recorded, but the image is still
    // returned.
    EXPECT_TRUE(shot.save(QStringLiteral(SCREENSHOT_DIR "/") + QString::fromLatin1(name)));
    return shot.toImage();
}

// Share of pixels that are not (nearly) black.
double litShare(const QImage& image)
{
    int lit = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            lit += qGray(image.pixel(x, y)) > 24 ? 1 : 0;
    }
    // A null image skips both loops and returns 0 instead of dividing by zero. A 100x100 image
    // with 6000 lit pixels gives 0.6.
    return image.isNull() ? 0.0 : double(lit) / (image.width() * image.height());
}

TEST(SidePanelScreenshot, RowsAndTiles)
{
    // Screen capture needs a real X server, so other platforms such as offscreen stop here.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // Only non-fatal checks follow, so clearData at the end always runs once these keys are set.
    setData(kDataMeetingIsHost, bg::Value(true));
    setData(kDataMeetingSelfUserId, bg::Value(1LL));

    QWidget window;
    window.setStyleSheet(QStringLiteral("background-color: #2B2B2B;"));
    auto* column = new QVBoxLayout(&window);
    auto* pc = new MeetingMemberItemForm;
    pc->setMemberData({ 2, QStringLiteral("p2"), QStringLiteral("张三"), QStringLiteral("PC"), false });
    pc->setDeviceIcon(0);
    pc->setKind(0);
    auto* phone = new MeetingMemberItemForm;
    phone->setMemberData({ 3, QStringLiteral("p3"), QStringLiteral("李四的手机"), QStringLiteral("Phone"), false });
    phone->setDeviceIcon(1);
    phone->setKind(2);
    // Rows get a fixed 300x40 size, so each capture has the same layout.
    for (auto* row : { pc, phone }) {
        row->setFixedSize(300, 40);
        column->addWidget(row);
    }
    auto* strip = new QHBoxLayout;
    const struct {
        const char* name;
        bool present;
        int kind;
    } tiles[] = { { "王五", false, 0 }, { "赵六", true, 1 }, { "钱七", true, 2 } };
    for (const auto& t : tiles) {
        auto* tile = new MemberInteractForm;
        tile->setFixedSize(90, 90);
        tile->setMemberName(QString::fromUtf8(t.name));
        tile->setStatusIcon(t.present, t.kind);
        strip->addWidget(tile);
    }
    column->addLayout(strip);
    window.resize(320, 200);
    window.show();
    // A synthetic Enter event on the first row, so whatever the row does on hover appears in the
    // capture.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(pc, &enter);
    const QImage image = capture(window, "sidepanel_rows_tiles.png");
    EXPECT_GT(litShare(image), 0.5);
    clearData({ kDataMeetingIsHost, kDataMeetingSelfUserId });
}

// A third source fed with one picture of a single colour.
void feedSource(const char* id, uint8_t y, uint8_t u, uint8_t v)
{
    ThirdSource::RegisterThirdSource(id);
    const int width = 64, height = 64;
    // The frame uses 4:2:0 planes: a 64x64 picture has 4096 luma bytes and 1024 bytes in each
    // chroma plane. The strides are 64, 32 and 32.
    std::vector<uint8_t> luma(width * height, y), cb(width * height / 4, u), cr(width * height / 4, v);
    ThirdSource::SourceAsncFrame(id, luma.data(), cb.data(), cr.data(), width, width / 2, width / 2, width, height);
}

TEST(SidePanelScreenshot, PanelWithMembersTilesAndChat)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    setData(kDataMeetingIsHost, bg::Value(true));
    setData(kDataMeetingSelfUserId, bg::Value(1LL));

    MeetingMemberForm panel;
    panel.resize(318, 640);
    // Members arrive while the panel is on screen, as in a meeting.
    panel.move(40, 40);
    // The panel is on screen before any members arrive, and settle lets the hub's posted
    // deliveries reach it.
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    panel.resetTilesForHost();
    EventDeliverer::instance()->deliver(
        new V3ReadyToCreateMeetingEvent(QStringLiteral("产品周会"), QString(), QRect(), 2, 0, 10));
    settle();
    panel.syncMemberList({ { 1, QStringLiteral("p1"), QStringLiteral("主持人 (我)"), QStringLiteral("PC"), true },
        { 2, QStringLiteral("p2"), QStringLiteral("张三"), QStringLiteral("PC"), false },
        { 3, QStringLiteral("p3"), QStringLiteral("李四"), QStringLiteral("Phone"), false } });
    const char* names[] = { "主持人", "张三", "李四", "王五" };
    for (int i = 0; i < 4; ++i)
        panel.addMemberTile(i + 1, QString::fromUtf8(names[i]));
    // Fed before binding, so tile 1 has a frame to show when its source is initialized.
    feedSource("shot-source-1", 150, 80, 200);
    panel.initializeTileSource(1, "shot-source-1");
    // Tile 2 takes the animated in-call icon; tile 3 takes the kind 2 still icon.
    panel.updateMemberTile(2, true, 1);
    panel.updateMemberTile(3, true, 2);

    EventDeliverer::instance()->deliver(new V3ShowChatRoomTipsEvent(QStringLiteral("李四"), true));
    EventDeliverer::instance()->deliver(new ReciveChatMsg(
        QStringLiteral("p2"), QStringLiteral("张三"), QStringLiteral("[\\haha]大家好"), 1765357500000));
    settle();

    QImage image = capture(panel, "sidepanel_members.png");
    EXPECT_GT(litShare(image), 0.5);
    // Switches to the chat page and presses showNext before the second capture.
    child<QPushButton>(&panel, "pushButton_pagebtn_chatroom")->click();
    child<QPushButton>(&panel, "pushButton_showNext")->click();
    image = capture(panel, "sidepanel_chat.png");
    EXPECT_GT(litShare(image), 0.5);

    // The chat popped out into its own window.
    child<QPushButton>(&panel, "pushButton_pagebtn_memberlist")->click();
    // The buttons returned by detaching are handed to the dialog, which hosts the chat form with
    // its title bar height and stylesheet.
    const QList<QWidget*> buttons = panel.setChatRoomDetached();
    panel.setChatRoomEmbedded(false);
    SingleShowDialog window(panel.chatRoomForm(), buttons, panel.chatRoomTitleBarHeight(),
        QStringLiteral(":/qss/part/meetingchatroomform.css"));
    window.resize(310, 480);
    image = capture(window, "sidepanel_chat_window.png");
    EXPECT_GT(litShare(image), 0.5);
    clearData({ kDataMeetingIsHost, kDataMeetingSelfUserId });
}

// A viewer's first message arrives while the chat page was never shown; opening the page shows it laid out
// to the list's width.
TEST(SidePanelScreenshot, FirstMessageBeforeTheChatWasShown)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    MeetingMemberForm panel;
    panel.resize(318, 640);
    panel.move(40, 40);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    EventDeliverer::instance()->deliver(new ReciveChatMsg(QStringLiteral("p1"), QStringLiteral("主持人"),
        QString::fromUtf8("欢迎大家参加今天的直播，我们先从上周的进度说起，然后讨论下周的安排。"), 1765357500000));
    settle();
    child<QPushButton>(&panel, "pushButton_pagebtn_chatroom")->click();
    settle();
    const QImage image = capture(panel, "sidepanel_chat_first_message.png");
    EXPECT_GT(litShare(image), 0.5);
    ChatManager* chat = panel.chatRoomForm()->chatManager();
    ASSERT_EQ(chat->itemCount(), 1);
    const int listWidth = chat->chatListWidget()->viewport()->width();
    // The text must be wider than half the viewport: for a viewport 300 wide, more than 150. A
    // layout made before the page was shown would fail this.
    EXPECT_GT(chat->itemDocument(0)->textWidth(), listWidth / 2) << listWidth;
}

// Emoji that members type show in colour, from the colour emoji font, not as empty boxes. (The faces that the
// default font draws itself stay its monochrome outlines.)
TEST(SidePanelScreenshot, EmojiInAChatTextShowInColour)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    MeetingMemberForm panel;
    panel.resize(318, 640);
    panel.move(40, 40);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    child<QPushButton>(&panel, "pushButton_pagebtn_chatroom")->click();
    EventDeliverer::instance()->deliver(new ReciveChatMsg(QStringLiteral("p2"), QStringLiteral("张三"),
        QString::fromUtf8("早上好 \xF0\x9F\x98\x80\xF0\x9F\x91\x8D\xF0\x9F\x8E\x89"), 1765357500000));
    settle();
    const QImage image = capture(panel, "sidepanel_chat_emoji.png");
    // The panel's own colours are greys and one blue; the thumb brings warm yellow.
    int yellow = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // In HSV, greys have a saturation near 0, so none of the panel's own colours can
            // count.
            const QColor colour = QColor::fromRgb(image.pixel(x, y)).toHsv();
            // The bool adds 1 for a warm, saturated, bright pixel. More than 20 such pixels are
            // needed.
            yellow += colour.hue() >= 35 && colour.hue() <= 60 && colour.saturation() > 120
                && colour.value() > 160;
        }
    }
    EXPECT_GT(yellow, 20);
}

// No platform check here: this test only compares the grab with the widget's size and colour.
TEST(SidePanelScreenshot, PreviewThumbnail)
{
    // The temporary directory and the picture in it are removed when the test ends.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("wide.png"));
    // A wide picture of a single colour, so any scaling leaves the centre pixel at exactly that
    // colour.
    QImage picture(2560, 1080, QImage::Format_RGB32);
    picture.fill(QColor(0x35, 0x97, 0xFF));
    ASSERT_TRUE(picture.save(path));
    PreviewWidget preview;
    preview.loadImage(path);
    const QImage image = capture(preview, "sidepanel_preview.png");
    EXPECT_EQ(image.size(), preview.size());
    EXPECT_EQ(image.pixel(image.width() / 2, image.height() / 2), QColor(0x35, 0x97, 0xFF).rgb());
}

} // namespace
