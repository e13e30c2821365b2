// What a viewer's meeting opened over other windows goes with the meeting: the emoticon picker of its chat,
// open when the host ends the meeting.
#include "viewer_support.h"

#include "ui/Dialog/facedialog.h"
#include "ui/part/meetingchatroomform.h"

#include <QApplication>
#include <QPushButton>

using namespace viewertest;

namespace {

class ViewerPopups : public ViewerFixture { };

TEST_F(ViewerPopups, EmoticonPickerGoesWhenTheHostEndsTheMeeting)
{
    join();
    ASSERT_TRUE(engine->waitForConnections(1));
    answer(0, success());
    peers();
    form->show();
    auto* chat = form->findChild<MeetingChatRoomForm*>();
    auto* chatPage = form->findChild<QPushButton*>(QStringLiteral("pushButton_pagebtn_chatroom"));
    auto* face = chat ? chat->findChild<QPushButton*>(QStringLiteral("pushButton_face")) : nullptr;
    ASSERT_TRUE(chat && chatPage && face);
    chatPage->click();
    face->click();
    ASSERT_TRUE(chat->faceDialog()->isVisible());

    command("p-host", R"({"type":"stream_end"})");
    ASSERT_TRUE(waitUntil([&] { return form->isClosing(); }));
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(chat->faceDialog()->isVisible());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_FALSE(window->isVisible() && window->windowType() == Qt::Popup)
            << window->metaObject()->className();
}

} // namespace
