// The chat panel: keys of the input, sending, emoticons, received texts shown as text, tips and the
// silence-all box.
#include "ui/part/meetingchatroomform.h"

#include "sidepanel_support.h"

#include "global/customevents.h"
#include "ui/Dialog/facedialog.h"
#include "ui/part/facebutton.h"

#include <chatroom/chatroom.h>
#include <chatwidgets/chatmanager.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFontMetrics>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>

#include <functional>

using namespace sidepanel;

namespace {

// A received "[\haha]" code is drawn in the list with this exact image tag at its start.
const QString kHahaTag = QStringLiteral("<img src=\":/image/face/emoji_haha.png\"/>");

class ChatPanel : public testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<MeetingChatRoomForm>();
        form->resize(320, 600);
        form->show();
        // The input is the chat manager's edit box. This is the widget that keys, drafts and
        // refused texts go through.
        input = form->chatManager()->editTextEdit();
    }

    // This returns the text of each logged SendChatMsg, in the order they were sent.
    QStringList sentTexts() const
    {
        QStringList texts;
        for (const auto* sent : log.of<SendChatMsg>())
            texts.append(sent->text);
        return texts;
    }

    // The time is in milliseconds since the epoch. The settle lets the list add the row before the
    // caller counts items.
    void receive(const QString& handle, const QString& text, qint64 time = 0)
    {
        EventDeliverer::instance()->deliver(new ReciveChatMsg(QStringLiteral("peer"), handle, text, time));
        settle();
    }

    // Only send events are logged, so a case that sends nothing leaves the log empty.
    EventLog log { UserEventType::SendChatMsg };
    std::unique_ptr<MeetingChatRoomForm> form;
    QTextEdit* input = nullptr;
};

TEST_F(ChatPanel, KeysOfTheInput)
{
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool sent;
    } cases[] = {
        { "Return", Qt::Key_Return, Qt::NoModifier, true },
        { "Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, false },
        { "Shift+Return", Qt::Key_Return, Qt::ShiftModifier, false },
        { "keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, true },
        { "Ctrl+keypad Enter", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is shared by all cases, so it is cleared before each one.
        log.events.clear();
        input->setPlainText(QStringLiteral("hello"));
        // With the cursor at the end, a key that does not send appends its line break after
        // "hello", which gives "hello\n".
        input->moveCursor(QTextCursor::End);
        QTest::keyClick(input, c.key, c.modifiers);
        settle();
        if (c.sent) {
            EXPECT_EQ(sentTexts(), QStringList { QStringLiteral("hello") });
            EXPECT_TRUE(input->toPlainText().isEmpty());
        } else {
            EXPECT_TRUE(log.events.empty());
            EXPECT_EQ(input->toPlainText(), QStringLiteral("hello\n"));
        }
    }
}

TEST_F(ChatPanel, SendButtonKeepsTheTextAsTyped)
{
    // Leading spaces, the inner line break and the trailing space all go out unchanged. The send
    // button does no trimming.
    input->setPlainText(QStringLiteral("  two\nlines "));
    child<QPushButton>(form.get(), "pushButton_mcrf_send")->click();
    settle();
    EXPECT_EQ(sentTexts(), QStringList { QStringLiteral("  two\nlines ") });
    // The list shows only what the room delivers.
    EXPECT_EQ(form->chatManager()->itemCount(), 0);
}

TEST_F(ChatPanel, TextsTheRoomWouldNotTakeStayInTheInput)
{
    // These are ASCII letters, so the character count equals the UTF-8 byte count and the string
    // sits exactly at the room's byte limit.
    const QString atLimit(int(cr::ChatRoom::kMaxTextBytes), QLatin1Char('a'));
    const struct {
        const char* name;
        QString text;
        bool sent;
    } cases[] = {
        { "blanks and line breaks", QStringLiteral("  \n\t \n"), false },
        { "over the room's limit", atLimit + QStringLiteral("a"), false },
        { "over the limit in UTF-8 bytes", QString(int(cr::ChatRoom::kMaxTextBytes) / 3 + 1, QChar(0x4E2D)),
            false },
        { "at the limit", atLimit, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.events.clear();
        input->setPlainText(c.text);
        child<QPushButton>(form.get(), "pushButton_mcrf_send")->click();
        settle();
        EXPECT_EQ(log.events.size(), c.sent ? 1u : 0u);
        // A text that was not sent stays in the input exactly as it was.
        EXPECT_EQ(input->toPlainText(), c.sent ? QString() : c.text);
    }
}

// A text the room refused comes back into the input as it was written, after what was typed since, and the
// member is told in the list; sending it again sends the same text.
TEST_F(ChatPanel, RefusedTextsComeBackInOrderWithATip)
{
    // The text mixes an emoticon code, markup, an entity and spacing. It has to come back
    // literally, not interpreted.
    const QString first = QStringLiteral("[\\haha] a <b>&amp;</b>\n  two  ");
    const QString second = QStringLiteral("again");
    // The true flag gives the silenced tip and the false flag gives the retry tip. Both are tip
    // rows with the tip colour.
    EventDeliverer::instance()->deliver(new ChatTextRefusedEvent(first, true));
    settle();
    input->moveCursor(QTextCursor::End);
    // This text is typed between the two refusals. The second refused text is expected to follow
    // it after a line break.
    input->insertPlainText(QStringLiteral("typed"));
    EventDeliverer::instance()->deliver(new ChatTextRefusedEvent(second, false));
    settle();

    ChatManager* list = form->chatManager();
    ASSERT_EQ(list->itemCount(), 2);
    EXPECT_EQ(list->itemStyle(0).type, 1);
    EXPECT_EQ(list->itemStyle(0).labelColor, QColor(207, 96, 60));
    EXPECT_EQ(list->itemDocument(0)->toPlainText(), QString::fromUtf8("您已被禁言，消息发送失败"));
    EXPECT_EQ(list->itemDocument(1)->toPlainText(), QString::fromUtf8("消息发送失败，请重试"));

    child<QPushButton>(form.get(), "pushButton_mcrf_send")->click();
    settle();
    // One click sends the whole input as a single message: the first text, what was typed, a line
    // break, then the second text.
    EXPECT_EQ(sentTexts(), QStringList { first + QStringLiteral("typed\n") + second });
}

TEST_F(ChatPanel, EmoticonRoundTrip)
{
    ASSERT_EQ(form->emoticons().entries().size(), 6);
    // The picker posts the chosen file; the input shows it; sending turns it into its code.
    EventDeliverer::instance()->deliver(new AddFaceEvent(QStringLiteral(":/image/face/emoji_haha.png")));
    settle();
    input->moveCursor(QTextCursor::End);
    input->insertPlainText(QStringLiteral("hi"));
    QTest::keyClick(input, Qt::Key_Return);
    settle();
    // On sending, the image in the input becomes its code, placed before the typed text.
    EXPECT_EQ(sentTexts(), QStringList { QStringLiteral("[\\haha]hi") });

    // The code coming back is drawn as the image.
    receive(QStringLiteral("bob"), QStringLiteral("[\\haha]hi"));
    ASSERT_EQ(form->chatManager()->itemCount(), 1);
    EXPECT_TRUE(form->chatManager()->itemHtml(0).startsWith(kHahaTag));
    // The image is a single object character in the document's plain text, followed by the text.
    EXPECT_EQ(form->chatManager()->itemDocument(0)->toPlainText(),
        QString(QChar::ObjectReplacementCharacter) + "hi");
}

TEST_F(ChatPanel, FaceButtonOpensThePickerWhichInsertsIntoTheInput)
{
    FaceDialog* picker = form->faceDialog();
    ASSERT_NE(picker, nullptr);
    child<QPushButton>(form.get(), "pushButton_face")->click();
    ASSERT_TRUE(picker->isVisible());
    const auto buttons = picker->findChildren<FaceButton*>();
    ASSERT_EQ(buttons.size(), 6);
    buttons[1]->click(); // emoji_haha, in name order
    settle();
    child<QPushButton>(form.get(), "pushButton_mcrf_send")->click();
    settle();
    EXPECT_EQ(sentTexts(), QStringList { QStringLiteral("[\\haha]") });
}

// The picker is a window of its own over everything: it goes when its meeting ends, when another meeting
// starts, and when the panel goes out of sight.
TEST_F(ChatPanel, PickerGoesWithItsMeetingAndItsPanel)
{
    FaceDialog* picker = form->faceDialog();
    ASSERT_NE(picker, nullptr);
    const struct {
        const char* name;
        std::function<void()> leave;
    } cases[] = {
        { "meeting ends", [] { EventDeliverer::instance()->deliver(new CloseMeetingEvent); } },
        { "hosting starts",
            [] {
                // Events with empty fields are enough, because only their arrival matters to the
                // picker.
                EventDeliverer::instance()->deliver(
                    new V3ReadyToCreateMeetingEvent(QString(), QString(), QRect(), 0, 0, 0));
            } },
        { "joining starts",
            [] {
                EventDeliverer::instance()->deliver(new V3ReadyToAddMeetingEvent(QString(), 0, QString(),
                    QString(), QString(), QString(), QString(), QString(), QString(), 0, 0));
            } },
        { "panel hidden", [this] { form->hide(); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The panel is shown again each time, because the last case hides it.
        form->show();
        child<QPushButton>(form.get(), "pushButton_face")->click();
        ASSERT_TRUE(picker->isVisible());
        // The picker opens as the application's active popup. Each case must clear both its
        // visibility and that popup state.
        EXPECT_EQ(QApplication::activePopupWidget(), picker);
        c.leave();
        settle();
        EXPECT_FALSE(picker->isVisible());
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
}

TEST_F(ChatPanel, ReceivedMarkupIsShownAsText)
{
    const QString texts[] = {
        QStringLiteral("<b>x</b>"),
        QStringLiteral("<img src=\":/image/mainTitle_close.png\"/>"),
        QStringLiteral("a & b\nnext line"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const int row = form->chatManager()->itemCount();
        // The sender handle carries markup too. It has to appear in the label as typed.
        receive(QStringLiteral("<i>eve</i>"), text);
        ASSERT_EQ(form->chatManager()->itemCount(), row + 1);
        EXPECT_EQ(
            form->chatManager()->itemDocument(row)->toPlainText().replace(QChar::LineSeparator, '\n'), text);
        // Even a text that is an image tag must produce no image in the row's HTML.
        EXPECT_FALSE(form->chatManager()->itemHtml(row).contains(QStringLiteral("<img")));
        EXPECT_EQ(form->chatManager()->itemStyle(row).label, QStringLiteral("<i>eve</i>: "));
    }
    // Names in join tips are plain text as well. The tag appears in the row rather than being
    // applied.
    EventDeliverer::instance()->deliver(new V3ShowChatRoomTipsEvent(QStringLiteral("<b>mallory</b>"), true));
    settle();
    const int tip = form->chatManager()->itemCount() - 1;
    EXPECT_EQ(form->chatManager()->itemDocument(tip)->toPlainText(), QStringLiteral("<b>mallory</b> 已加入"));
}

TEST_F(ChatPanel, BubblesTakeTheListsWidthWhenShownAndOnResize)
{
    // The first message arrives while the panel was never shown.
    form.reset();
    form = std::make_unique<MeetingChatRoomForm>();
    const QString text
        = QString::fromUtf8("大家好，今天的会议先从上周的进度说起，然后再讨论下周的安排。").repeated(3);
    receive(QStringLiteral("主持人"), text);
    ASSERT_EQ(form->chatManager()->itemCount(), 1);
    QListWidget* list = form->chatManager()->chatListWidget();
    const auto lineWidth = [&] { return form->chatManager()->itemDocument(0)->textWidth(); };

    form->resize(320, 600);
    form->show();
    settle();
    const int shownWidth = list->viewport()->width();
    // After showing the panel, the text width lies between half the viewport and the full
    // viewport. The row's size hint matches the viewport width exactly.
    EXPECT_GT(lineWidth(), shownWidth / 2) << shownWidth;
    EXPECT_LE(lineWidth(), shownWidth);
    EXPECT_EQ(list->item(0)->sizeHint().width(), shownWidth);

    // Widening to 520 must reflow the existing row to the new viewport width.
    form->resize(520, 600);
    settle();
    EXPECT_GT(list->viewport()->width(), shownWidth);
    EXPECT_GT(lineWidth(), list->viewport()->width() / 2);
    EXPECT_EQ(list->item(0)->sizeHint().width(), list->viewport()->width());
}

TEST_F(ChatPanel, MessageAndTipRecords)
{
    // The time is in local time, so the label shows 09:05 on any machine. The 30 seconds are
    // dropped.
    const QDateTime sent(QDate(2026, 12, 10), QTime(9, 5, 30));
    receive(QStringLiteral("alice"), QStringLiteral("hi"), sent.toMSecsSinceEpoch());
    EventDeliverer::instance()->deliver(new V3ShowChatRoomTipsEvent(QStringLiteral("bob"), false));
    settle();
    ASSERT_EQ(form->chatManager()->itemCount(), 2);
    // Type 0 marks a message row, with a grey label and time. Type 1 marks a tip row, with no
    // label and the tip colour.
    const ChatManagerStruct message = form->chatManager()->itemStyle(0);
    EXPECT_EQ(message.type, 0);
    EXPECT_EQ(message.label, QStringLiteral("alice: "));
    EXPECT_EQ(message.time, QStringLiteral("09:05"));
    EXPECT_EQ(message.labelColor, QColor(171, 171, 171));
    EXPECT_EQ(message.timeColor, QColor(150, 150, 150));
    const ChatManagerStruct tip = form->chatManager()->itemStyle(1);
    EXPECT_EQ(tip.type, 1);
    EXPECT_TRUE(tip.label.isEmpty());
    EXPECT_EQ(tip.labelColor, QColor(207, 96, 60));
    EXPECT_EQ(form->chatManager()->itemDocument(1)->toPlainText(), QStringLiteral("bob 已退出"));
}

// Members coming and going in one turn of the event loop (a class joining at once) are each shown in a tip
// row of their own, in their order among the texts, names as plain text.
TEST_F(ChatPanel, EachJoinAndLeaveOfOneTurnHasItsRow)
{
    const auto tip = [](const char* name, bool joined) {
        EventDeliverer::instance()->deliver(new V3ShowChatRoomTipsEvent(QString::fromUtf8(name), joined));
    };
    for (const char* name : { "a", "b", "c", "d", "e" })
        tip(name, true);
    tip("<b>f</b>", false);
    tip("g", true);
    tip("g", false);
    EventDeliverer::instance()->deliver(new ReciveChatMsg(QStringLiteral("peer-h"), "h", "hello", 0));
    // Everything is delivered before a single settle, so this checks the order within one turn of
    // the event loop.
    tip("i", true);
    settle();
    QStringList shown;
    QList<int> types;
    for (int row = 0; row < form->chatManager()->itemCount(); ++row) {
        shown.append(form->chatManager()->itemDocument(row)->toPlainText());
        types.append(form->chatManager()->itemStyle(row).type);
    }
    EXPECT_EQ(shown,
        QStringList({ QString::fromUtf8("a 已加入"), QString::fromUtf8("b 已加入"),
            QString::fromUtf8("c 已加入"), QString::fromUtf8("d 已加入"), QString::fromUtf8("e 已加入"),
            QString::fromUtf8("<b>f</b> 已退出"), QString::fromUtf8("g 已加入"),
            QString::fromUtf8("g 已退出"), "hello", QString::fromUtf8("i 已加入") }))
        << shown.join(QStringLiteral(" | ")).toStdString();
    // Only the chat text is a message row. Every join and leave is a tip row, including g joining
    // and leaving again in the same turn.
    EXPECT_EQ(types, QList<int>({ 1, 1, 1, 1, 1, 1, 1, 1, 0, 1 }));
}

TEST_F(ChatPanel, LongNamesAreElidedByTheScale)
{
    const QString name(80, QLatin1Char('n'));
    const QFontMetrics metrics(QFont(QStringLiteral("微软雅黑"), 8));
    for (double scale : { 1.0, 1.5 }) {
        SCOPED_TRACE(scale);
        // The scale override changes the elide widths. Message labels are cut at 260 times the
        // scale and tips at 120 times the scale, so 390 and 180 at 1.5.
        ScaleOverride override(scale);
        const int row = form->chatManager()->itemCount();
        receive(name, QStringLiteral("x"));
        EventDeliverer::instance()->deliver(new V3ShowChatRoomTipsEvent(name, true));
        settle();
        const QString label = form->chatManager()->itemStyle(row).label;
        EXPECT_EQ(label, metrics.elidedText(name, Qt::ElideRight, int(260 * scale)) + QStringLiteral(": "));
        // The elided label ends in an ellipsis character followed by ": ".
        EXPECT_TRUE(label.endsWith(QString(QChar(0x2026)) + QStringLiteral(": ")));
        EXPECT_EQ(form->chatManager()->itemDocument(row + 1)->toPlainText(),
            metrics.elidedText(name, Qt::ElideRight, int(120 * scale)) + QStringLiteral(" 已加入"));
    }
}

TEST_F(ChatPanel, SilenceAllBox)
{
    auto* silence = child<QCheckBox>(form.get(), "checkBox_silenceAll");
    QSignalSpy forbidden(form.get(), &MeetingChatRoomForm::SignalForbiddenAll);

    form->setSilenceAllVisible(false);
    // While the box is hidden, setting it checked has no effect.
    form->setSilenceAllChecked(true);
    EXPECT_FALSE(silence->isChecked());

    form->setSilenceAllVisible(true);
    form->setSilenceAllChecked(true);
    EXPECT_TRUE(silence->isChecked());
    // Setting the box from code checks it without emitting the silence signal.
    EXPECT_EQ(forbidden.count(), 0);

    silence->click();
    ASSERT_EQ(forbidden.count(), 1);
    // A click by the member unchecks the box and emits false. The second click checks it again and
    // emits true.
    EXPECT_FALSE(forbidden.at(0).at(0).toBool());
    silence->click();
    EXPECT_TRUE(silence->isChecked());

    EventDeliverer::instance()->deliver(new CloseMeetingEvent);
    settle();
    EXPECT_FALSE(silence->isChecked());
    // Ending the meeting unchecks the box without another signal, so the count stays at the two
    // clicks.
    EXPECT_EQ(forbidden.count(), 2);
}

TEST_F(ChatPanel, NewMeetingEmptiesListAndInput)
{
    for (int type : { UserEventType::V3ReadyToCreateMeeting, UserEventType::V3ReadyToAddMeeting }) {
        SCOPED_TRACE(type);
        receive(QStringLiteral("a"), QStringLiteral("b"));
        // The draft is put in after the message, so the new-meeting event must clear the list and
        // the input together.
        input->setPlainText(QStringLiteral("draft"));
        if (type == UserEventType::V3ReadyToCreateMeeting)
            EventDeliverer::instance()->deliver(
                new V3ReadyToCreateMeetingEvent(QString(), QString(), QRect(), 0, 0, 0));
        else
            EventDeliverer::instance()->deliver(new V3ReadyToAddMeetingEvent(QString(), 0, QString(),
                QString(), QString(), QString(), QString(), QString(), QString(), 0, 0));
        settle();
        EXPECT_EQ(form->chatManager()->itemCount(), 0);
        EXPECT_TRUE(input->toPlainText().isEmpty());
    }
}

TEST_F(ChatPanel, TitleBarAndItsCloseButton)
{
    QSignalSpy hide(form.get(), &MeetingChatRoomForm::sig_hideChatroomDialog);
    auto* title = child<QWidget>(form.get(), "widget_chatTitle");
    // The title bar starts hidden and appears only when asked.
    EXPECT_FALSE(title->isVisible());
    form->setTitleBarVisible(true);
    EXPECT_TRUE(title->isVisible());
    EXPECT_EQ(form->titleBarHeight(), title->height());
    ASSERT_EQ(form->titleButtons().size(), 1);
    // The one title button's click emits the hide signal once. The image button and the word count
    // stay hidden.
    static_cast<QPushButton*>(form->titleButtons()[0])->click();
    EXPECT_EQ(hide.count(), 1);
    EXPECT_FALSE(child<QPushButton>(form.get(), "pushButton_image")->isVisible());
    EXPECT_FALSE(child<QWidget>(form.get(), "label_wordsNum")->isVisible());
}

} // namespace
