// The new-meeting form against the local room service: its gates, what it sends and how it reads replies.
#include "ui/part/newmeetingreadyform.h"

#include "ui_newmeetingreadyform.h"

#include "hosting_support.h"

#include "global/customevents.h"
#include "global/randomsource.h"
#include "global/roomkeys.h"
#include "global/settings.h"
#include "global/valueqt.h"
#include "support/safety_bound.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

#include <json/value.h>

using sidepanel::EventLog;
using sidepanel::waitUntil;

namespace {

QString dataText(const char* key) { return QString::fromStdString(CD->data->get_data(key, bg::Value("")).toStdString("")); }

class NewMeetingReadyFormTest : public hosting::ServiceTest {
protected:
    void SetUp() override
    {
        hosting::ServiceTest::SetUp();
        // User id 7 is non-zero and level 2 is high enough, so both create gates pass by default.
        // The gate test lowers each value in turn to trip one gate at a time.
        sidepanel::setData("user.id", bg::Value(7));
        sidepanel::setData("user.level", bg::Value(2));
        sidepanel::setData("user.token", bg::Value("tok-host"));
        // Create and join requests go to the preset host, which is the local service's base. The
        // create test checks that the room service host key holds this same base after a success.
        sidepanel::setData(kRoomPresetHost, bg::ValueQt(QString::fromStdString(base)));
        // These are the keys a successful create or join writes. Clearing them lets the failure
        // tests check they stay empty without a previous test's success showing through.
        sidepanel::clearData({ kRoomMeetingKeyMain, kRoomChatHostMain, kRoomChatWssMain, kRoomPusherNum,
            kRoomMeetingKeyClient, kRoomIsHost });
        // The create test writes head and body. Blanking them here keeps any earlier test's
        // settings from choosing the room number or the restored sound choice.
        for (const char* key : { kCfgMeetingKeyHead, kCfgMeetingKeyBody, kCfgLastMeetingAudioType })
            cfgSetStdString(CD->config, key, "");
    }
    void TearDown() override
    {
        // The empty function undoes the fixed source that the create test installs, so later tests
        // draw real random room numbers.
        setRandomSource({});
        hosting::ServiceTest::TearDown();
    }

    // A form whose create page holds `title`, ready to press.
    std::unique_ptr<NewMeetingReadyForm> makeForm(const QString& title = QStringLiteral("周会"))
    {
        auto form = std::make_unique<NewMeetingReadyForm>();
        form->form()->lineEdit_create_meetingtitle->setText(title);
        return form;
    }

    // Presses create and waits for its reply (the button comes back).
    void create(NewMeetingReadyForm& form)
    {
        // Clicking disables the button while the request runs. Waiting for it to be enabled again
        // marks the reply as handled. The settle then flushes events and notices posted during
        // that handling, before the caller inspects them.
        form.form()->pushButton_create_meeting->click();
        ASSERT_TRUE(waitUntil([&] { return form.form()->pushButton_create_meeting->isEnabled(); }, testsupport::kSafetyBoundMs));
        sidepanel::settle();
    }

    void join(NewMeetingReadyForm& form, const QString& key, const QString& password = QString())
    {
        // The name field is always filled. This leaves the password, and whatever the service
        // replies, as the only things a test varies.
        form.form()->lineEdit_add_meeting_key->setText(key);
        form.form()->lineEdit_add_name->setText(QStringLiteral("小明"));
        form.form()->lineEdit_add_pwd->setText(password);
        form.form()->pushButton_add_meeting->click();
        // The button goes disabled only when a request is actually sent. Every join in these tests
        // is therefore expected to reach the service, even one with an empty password.
        EXPECT_FALSE(form.form()->pushButton_add_meeting->isEnabled());
        ASSERT_TRUE(waitUntil([&] { return form.form()->pushButton_add_meeting->isEnabled(); }, testsupport::kSafetyBoundMs));
        sidepanel::settle();
    }
};

TEST_F(NewMeetingReadyFormTest, CreateGatesAskForSignInMembershipTitleAndPassword)
{
    EventLog log({ UserEventType::Login, UserEventType::Pay, UserEventType::V3ReadyToCreateMeeting });
    auto form = makeForm(QString());

    // User id 0 counts as signed out. The press posts exactly one Login event and stops there.
    sidepanel::setData("user.id", bg::Value(0));
    form->form()->pushButton_create_meeting->click();
    sidepanel::settle();
    EXPECT_EQ(log.of<LoginEvent>().size(), 1u);

    sidepanel::setData("user.id", bg::Value(7));
    // Level 1 is below what hosting needs, so the press posts a Pay event instead.
    sidepanel::setData("user.level", bg::Value(1));
    form->form()->pushButton_create_meeting->click();
    sidepanel::settle();
    EXPECT_EQ(log.of<PayEvent>().size(), 1u);

    sidepanel::setData("user.level", bg::Value(2));
    // With both gates passed, the empty title is the first thing refused. That produces the first
    // notice.
    form->form()->pushButton_create_meeting->click();
    form->form()->lineEdit_create_meetingtitle->setText(QStringLiteral("周会"));
    // Unticking the box is what enables the password field. While it is ticked, the field is
    // disabled and its text is not sent.
    form->form()->checkBox_no_pwd->setChecked(false);
    EXPECT_TRUE(form->form()->lineEdit_create_meetingpwd->isEnabled());
    // The title is now set, so only the password fails: "12" has two digits where four are
    // required. That produces the second notice.
    form->form()->lineEdit_create_meetingpwd->setText(QStringLiteral("12"));
    form->form()->pushButton_create_meeting->click();
    sidepanel::settle();
    EXPECT_EQ(notices, (QStringList { QString::fromUtf8("请输入直播主题"), QString::fromUtf8("请设置4位数字密码") }));
    // None of the refused presses reached the service, and none announced a meeting.
    EXPECT_EQ(requestsTo("/room/createMeetting"), 0);
    EXPECT_TRUE(log.of<V3ReadyToCreateMeetingEvent>().empty());
}

TEST_F(NewMeetingReadyFormTest, TickedBoxSendsTheOpenPasswordAndARandomRoomNumber)
{
    EventLog log({ UserEventType::V3ReadyToCreateMeeting });
    // 1804 x 10^8 / 2^32 is 42.0...: the room number keeps its leading zeros.
    setRandomSource([] { return 1804u; });
    auto form = makeForm();
    // The typed 1234 stays in the field after the box is ticked again. The ticked box then sends
    // the fixed 580917 instead of it, as checked below.
    form->form()->checkBox_no_pwd->setChecked(false);
    form->form()->lineEdit_create_meetingpwd->setText(QStringLiteral("1234"));
    form->form()->checkBox_no_pwd->setChecked(true);
    EXPECT_FALSE(form->form()->lineEdit_create_meetingpwd->isEnabled());
    create(*form);

    const auto* sent = lastRequestTo("/room/createMeetting");
    ASSERT_NE(sent, nullptr);
    EXPECT_EQ(sent->members["password"].asString(), "580917");
    EXPECT_EQ(sent->members["meetting_key"].asString(), "00000042");
    // The request carries the signed-in user's token from the fixture.
    EXPECT_EQ(sent->members["token"].asString(), "tok-host");
    EXPECT_EQ(dataText(kRoomServiceHost).toStdString(), base);
    ASSERT_EQ(log.of<V3ReadyToCreateMeetingEvent>().size(), 1u);
    const auto* ready = log.of<V3ReadyToCreateMeetingEvent>()[0];
    EXPECT_EQ(ready->password, QStringLiteral("580917"));
    EXPECT_EQ(ready->title, QString::fromUtf8("周会"));
    // With the saved sound choice blanked, the form reports mode 2. This matches index 0 in the
    // restore test.
    EXPECT_EQ(ready->audioMode, 2);
    // Viewer and duration in the event come from the room service's own options, which reach the
    // form through the reply.
    EXPECT_EQ(ready->viewer, rooms->options().viewer);
    EXPECT_EQ(ready->duration, rooms->options().duration);
    // On success, the reply's key, the host flag, a pusher count of 4 and the chat socket address
    // are written into the shared data.
    EXPECT_EQ(dataText(kRoomMeetingKeyMain), QStringLiteral("00000042"));
    EXPECT_TRUE(CD->data->get_data(kRoomIsHost, bg::Value(false)).toBool());
    EXPECT_EQ(CD->data->get_data(kRoomPusherNum, bg::Value(0)).toInt(), 4);
    EXPECT_EQ(dataText(kRoomChatWssMain).toStdString(), wss);

    // Head and body from the settings make the room number as they stand.
    cfgSetStdString(CD->config, kCfgMeetingKeyHead, "abc");
    cfgSetStdString(CD->config, kCfgMeetingKeyBody, "12345");
    // Head and body are joined with nothing between them: "abc" plus "12345" gives "abc12345".
    // There is no padding or check of length.
    EXPECT_EQ(NewMeetingReadyForm::makeRoomNumber("abc", "12345"), QStringLiteral("abc12345"));
    // Unticking puts the kept 1234 back into play. The second create sends it and the
    // settings-made room number.
    form->form()->checkBox_no_pwd->setChecked(false);
    create(*form);
    sent = lastRequestTo("/room/createMeetting");
    EXPECT_EQ(sent->members["meetting_key"].asString(), "abc12345");
    EXPECT_EQ(sent->members["password"].asString(), "1234");
    EXPECT_EQ(log.of<V3ReadyToCreateMeetingEvent>().size(), 2u);
}

TEST_F(NewMeetingReadyFormTest, SavedSoundChoiceIsRestored)
{
    struct Row {
        int saved;
        int index;
        int mode;
    };
    // Each row maps a saved value to the combo index and audio mode restored from it. Index 0
    // gives mode 2 and index 2 gives mode 0, while 1 and 3 map to themselves. An out-of-range 5
    // falls back to index 0. With -1, no item is current but the mode is still 2.
    for (const Row row : { Row { 5, 0, 2 }, Row { 2, 2, 0 }, Row { 1, 1, 1 }, Row { 3, 3, 3 }, Row { -1, -1, 2 } }) {
        SCOPED_TRACE(row.saved);
        cfgSetInt(CD->config, kCfgLastMeetingAudioType, row.saved);
        // A new form is built for each row because the saved choice is read when the form is
        // constructed.
        NewMeetingReadyForm form;
        EXPECT_EQ(form.form()->comboBox_voices->currentIndex(), row.index);
        EXPECT_EQ(form.audioMode(), row.mode);
    }
    // After a create the index (not the mode) is saved.
    cfgSetInt(CD->config, kCfgLastMeetingAudioType, 2);
    auto form = makeForm();
    create(*form);
    // The -9 default would show up if nothing had been saved. Reading back 2 shows the index was
    // stored, since mode 0 would have been stored otherwise.
    EXPECT_EQ(cfgGetInt(CD->config, kCfgLastMeetingAudioType, -9, false), 2);
}

TEST_F(NewMeetingReadyFormTest, CreateRepliesThatNameNoMeetingAreFailures)
{
    // This builds a reply that names a meeting key and a chat host but nothing else. Rows whose
    // problem lies elsewhere reuse it.
    const auto meeting = [](const char* key) {
        Json::Value result;
        result["meetting"]["meetting_key"] = key;
        result["meetting"]["chat_host"] = "http://chat";
        return result;
    };
    // The data field is a string that is not JSON, sent with encrypt set. The parse is reached
    // only through the form's encrypted-data path.
    devservice::ScriptedReply garbage = devservice::ScriptedReply::success(Json::Value("{not json"));
    garbage.encrypt = true;
    devservice::ScriptedReply unreadable;
    // The whole body is not JSON. The notice below shows this as code -10 with an empty message
    // after it.
    unreadable.rawBody = "<html>";
    // The data text nested past any parser's stack limit.
    devservice::ScriptedReply deep = devservice::ScriptedReply::success(
        Json::Value(R"({"meetting":)" + std::string(1001, '[') + std::string(1001, ']') + "}"));
    deep.encrypt = true;
    struct Row {
        const char* what;
        devservice::ScriptedReply reply;
        QString notice;
    };
    const QString failed = QString::fromUtf8("开启直播失败，请稍后再重试");
    const std::vector<Row> rows = {
        { "no meetting", devservice::ScriptedReply::success(Json::Value(Json::objectValue)), failed },
        { "empty key", devservice::ScriptedReply::success(meeting("")), failed },
        { "a key that is a number", devservice::ScriptedReply::success([] {
              Json::Value r;
              r["meetting"]["meetting_key"] = 42;
              return r;
          }()),
            failed },
        { "data that is not JSON", garbage, failed },
        { "data nested too deep", deep, failed },
        { "a duration beyond 64 bits", devservice::ScriptedReply::success([&] {
              Json::Value r = meeting("K");
              // 1e19 is above the largest signed 64-bit value, about 9.22e18, so the duration
              // cannot be held and the reply is refused.
              r["meetting"]["duration"] = 1e19;
              return r;
          }()),
            failed },
        { "a reply that is not JSON", unreadable, failed + "\n -10 " },
        { "a refusal", devservice::ScriptedReply::failure(4202, "taken"), failed + "\n 4202 taken" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Notices pile up across rows, so they are cleared to let each row be checked for exactly
        // one.
        notices.clear();
        EventLog log({ UserEventType::V3ReadyToCreateMeeting });
        // This replaces the local service's answer for the create path, for the create that
        // follows.
        service->script("/room/createMeetting", row.reply);
        auto form = makeForm();
        create(*form);
        ASSERT_EQ(notices.size(), 1);
        EXPECT_TRUE(notices[0].startsWith(row.notice)) << notices[0].toStdString();
        EXPECT_TRUE(log.events.empty());
        EXPECT_TRUE(dataText(kRoomMeetingKeyMain).isEmpty());
        // After every failure the button gets back its idle label, not only its enabled state.
        EXPECT_EQ(form->form()->pushButton_create_meeting->text(), QString::fromUtf8("开启直播"));
    }
}

TEST_F(NewMeetingReadyFormTest, JoinReadsTheMainStreamInsideOrBesideTheMeeting)
{
    // This builds a full join reply. The streamer list can be put inside the meeting object,
    // beside it at the top level, or be left out when null.
    const auto reply = [](const Json::Value& inside, const Json::Value& beside) {
        Json::Value result;
        Json::Value& m = result["meetting"];
        m["meetting_key"] = "K";
        m["chat_host"] = "http://chat";
        m["chat_wss"] = "ws://chat";
        m["room_id"] = "12";
        m["room_pwd"] = "rpw";
        m["title"] = "t";
        m["duration"] = 60;
        m["viewer"] = 5;
        if (!inside.isNull())
            m["streamers"] = inside;
        if (!beside.isNull())
            result["streamers"] = beside;
        return devservice::ScriptedReply::success(result);
    };
    // Each entry pairs a stream id with its main flag. The id is stored as a 64-bit integer so
    // large ids survive.
    const auto streamers = [](std::initializer_list<std::pair<long long, int>> list) {
        Json::Value array(Json::arrayValue);
        for (const auto& [id, main] : list) {
            Json::Value s;
            s["stream_id"] = Json::Int64(id);
            s["main"] = main;
            array.append(s);
        }
        return array;
    };
    struct Row {
        const char* what;
        devservice::ScriptedReply reply;
        qint64 mainId;
    };
    // The main stream id is taken from the last entry whose main flag is 1. With no such entry it
    // is 0. Both places give the same result.
    const std::vector<Row> rows = {
        { "none inside", reply(streamers({}), Json::Value()), 0 },
        { "one inside", reply(streamers({ { 5, 0 }, { 9, 1 } }), Json::Value()), 9 },
        { "two inside: the later", reply(streamers({ { 9, 1 }, { 11, 1 } }), Json::Value()), 11 },
        { "none beside", reply(Json::Value(), streamers({ { 3, 0 } })), 0 },
        { "one beside", reply(Json::Value(), streamers({ { 8, 1 } })), 8 },
        { "two beside: the later", reply(Json::Value(), streamers({ { 8, 1 }, { 2147483647, 1 } })), 2147483647 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EventLog log({ UserEventType::V3ReadyToAddMeeting });
        service->script("/room/joinMeetting", row.reply);
        NewMeetingReadyForm form;
        // Nothing is stored on the room service, so each join is answered only by the scripted
        // reply of its row.
        join(form, QStringLiteral("K"), QStringLiteral("1234"));
        ASSERT_EQ(log.of<V3ReadyToAddMeetingEvent>().size(), 1u);
        const auto* ready = log.of<V3ReadyToAddMeetingEvent>()[0];
        EXPECT_EQ(ready->mainStreamId, row.mainId);
        EXPECT_EQ(ready->roomPwd, QStringLiteral("rpw"));
        EXPECT_EQ(ready->userName, QString::fromUtf8("小明"));
        EXPECT_EQ(ready->viewer, 5);
        EXPECT_EQ(dataText(kRoomMeetingKeyClient), QStringLiteral("K"));
        // The password is sent exactly as typed.
        EXPECT_EQ(lastRequestTo("/room/joinMeetting")->members["password"].asString(), "1234");
    }
    // Every row's join succeeded, so no notice at all was shown.
    EXPECT_TRUE(notices.isEmpty()) << notices.join('|').toStdString();
}

TEST_F(NewMeetingReadyFormTest, JoinFailuresSayWhy)
{
    // Meetings of the room service itself: one with a password, one open to all, both live.
    devservice::RecordedRequest host;
    // These calls go straight to the room service, not through the form. They create meeting P,
    // whose password is 1234.
    host.members["meetting_key"] = "P";
    host.members["password"] = "1234";
    ASSERT_EQ(rooms->create(host).errcode, 0);
    // Stream id and main flag are added to the same request. Each meeting then gets a main
    // streamer with stream 5, which makes it live.
    host.members["stream_id"] = 5;
    host.members["main"] = 1;
    ASSERT_EQ(rooms->addStreamer(host).errcode, 0);
    host.members["meetting_key"] = "O";
    // Meeting O uses 580917, the value a create with the ticked box sends.
    host.members["password"] = "580917";
    ASSERT_EQ(rooms->create(host).errcode, 0);
    ASSERT_EQ(rooms->addStreamer(host).errcode, 0);

    Json::Value numericPwd;
    numericPwd["meetting"]["meetting_key"] = "K";
    numericPwd["meetting"]["chat_host"] = "h";
    numericPwd["meetting"]["chat_wss"] = "w";
    numericPwd["meetting"]["room_id"] = "1";
    // Here room_pwd is a number, not a string. The third notice below names exactly this field.
    numericPwd["meetting"]["room_pwd"] = 1234;
    numericPwd["meetting"]["title"] = "t";
    devservice::ScriptedReply garbage = devservice::ScriptedReply::success(Json::Value("{not json"));
    garbage.encrypt = true;

    EventLog log({ UserEventType::V3ReadyToAddMeeting });
    NewMeetingReadyForm form;
    // A wrong password is turned down by the room service itself. An empty password gets the same
    // notice.
    join(form, QStringLiteral("P"), QStringLiteral("9999"));
    join(form, QStringLiteral("P"), QString());
    service->script("/room/joinMeetting", devservice::ScriptedReply::success(numericPwd));
    join(form, QStringLiteral("K"));
    service->script("/room/joinMeetting", garbage);
    join(form, QStringLiteral("K"));
    devservice::ScriptedReply deep = devservice::ScriptedReply::success(
        Json::Value(R"({"meetting":)" + std::string(1001, '{') + std::string(1001, '}') + "}"));
    deep.encrypt = true;
    service->script("/room/joinMeetting", deep);
    join(form, QStringLiteral("K"));
    // Five joins failed and each one gave one notice, in the order the joins were made.
    ASSERT_EQ(notices.size(), 5);
    EXPECT_TRUE(notices[4].startsWith(QString::fromUtf8("加入直播失败：\n"))) << notices[4].toStdString();
    EXPECT_EQ(notices[0], QString::fromUtf8("加入直播失败.\n密码错误，请核对后重试"));
    EXPECT_EQ(notices[1], QString::fromUtf8("加入直播失败.\n密码错误，请核对后重试"));
    EXPECT_EQ(notices[2], QString::fromUtf8("加入直播失败：\n\"room_pwd\" is missing or not a string"));
    EXPECT_TRUE(notices[3].startsWith(QString::fromUtf8("加入直播失败：\n"))) << notices[3].toStdString();
    // The prefix is 8 characters: six, then a full-width colon, then the line break. A longer
    // notice therefore carries a non-empty reason from the parse.
    EXPECT_GT(notices[3].size(), 8);
    EXPECT_TRUE(log.events.empty());
    // No failed join wrote the client meeting key.
    EXPECT_TRUE(dataText(kRoomMeetingKeyClient).isEmpty());

    // The right password, and any password for a meeting made without one.
    join(form, QStringLiteral("P"), QStringLiteral("1234"));
    // O was made with the open password, so 0000 gets in as any password would. Neither success
    // adds a notice.
    join(form, QStringLiteral("O"), QStringLiteral("0000"));
    EXPECT_EQ(log.of<V3ReadyToAddMeetingEvent>().size(), 2u);
    EXPECT_EQ(notices.size(), 5);
}

TEST_F(NewMeetingReadyFormTest, PageButtonsSwitchThePagesAndTheJoinPageAsksForThePassword)
{
    NewMeetingReadyForm form;
    // The form is shown so that isVisible reflects the real page and not only the widget's own
    // flag.
    form.resize(952, 550);
    form.show();
    EXPECT_EQ(form.form()->stackedWidget->currentIndex(), 0);
    form.form()->pushButton_change_to_add->click();
    EXPECT_EQ(form.form()->stackedWidget->currentIndex(), 1);
    // The two page buttons behave as a checked pair: choosing one unchecks the other.
    EXPECT_TRUE(form.form()->pushButton_change_to_add->isChecked());
    EXPECT_FALSE(form.form()->pushButton_change_to_creat->isChecked());
    EXPECT_TRUE(form.form()->lineEdit_add_pwd->isVisible());
    form.form()->pushButton_change_to_creat->click();
    EXPECT_EQ(form.form()->stackedWidget->currentIndex(), 0);
}

} // namespace
