// The refusals a user reads, over the service's own paths: each is Chinese and says what to do, under the
// code the client knows. (Refusals that only a broken or hostile program can cause stay technical: hostile
// input has its own test.)
#include <devservice/chatrooms/chatrooms.h>
#include <devservice/http/servicetable.h>
#include <devservice/meetings/meetingroutes.h>
#include <devservice/meetings/roomservice.h>
#include <devservice/service.h>

#include "chatmember.h"
#include "signedbodies.h"

#include <korvex/zovnet.h>

#include <QUrlQuery>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

using devservice::Service;
namespace paths = devservice::paths;
namespace room = devservice::room;
namespace wire = devservice::wire;
using Rooms = devservice::ChatRoomService;
using chattest::Member;
using chattest::textFrame;
using chattest::waitFor;
using signedbodies::commonEnvelope;
using signedbodies::compact;
using signedbodies::parse;
using signedbodies::signedText;

namespace {

// Text a Chinese reader reads: no word of Latin letters in it.
bool readsAsChinese(const std::string& text)
{
    // Folding each byte with 0x20 maps A to Z onto a to z, so one range test catches Latin letters
    // of either case. Bytes of UTF-8 Chinese are 0x80 or above and never fold into that range.
    // Digits, spaces, ASCII punctuation and the full-width commas and brackets all pass, so "999"
    // or "8192" inside a message is allowed. An empty text fails, so a missing message is never
    // taken as Chinese.
    return !text.empty() && std::none_of(text.begin(), text.end(), [](char c) {
        return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    });
}

// Each test gets the service that chattest::startedService starts in SetUp, so meetings and chat
// rooms made in one test are held by a service object of that test alone.
class RefusalsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        service = chattest::startedService();
        // A fatal failure in SetUp keeps the test body from running, so the tests never call
        // through an empty service pointer.
        ASSERT_TRUE(service);
    }

    // Posts to the running service and parses only the reply body; the HTTP status is not looked
    // at, so a failed call shows up as a reply without the expected code.
    Json::Value call(const std::string& path, const std::string& body)
    {
        return parse(Zov_Client::ZovNet(service->baseUrl()).post(path, body).body);
    }

    // A chat room and its owner's token.
    std::pair<std::string, std::string> chatRoom()
    {
        // Creates a room with password p. The reply's data carries the room id and the owner_key
        // that the join below presents.
        const Json::Value room = call("/chat/room/create", R"({"password":"p"})")[wire::kReplyData];
        const std::string id = room["room_id"].asString();
        const Json::Value owner = call("/chat/room/join",
            R"({"room_id":")" + id + R"(","password":"p","owner_key":")" + room["owner_key"].asString()
                + R"("})")[wire::kReplyData];
        // The token from joining with the owner key is what later calls and the chat socket
        // present to act for the owner.
        return { id, owner["token"].asString() };
    }

    std::unique_ptr<Service> service;
};

} // namespace

// Each row is a call a user's program makes for the user, refused for what the user did or for how the class
// stands.
TEST_F(RefusalsTest, CallsAreRefusedInChineseSayingWhatToDo)
{
    // Meeting "open" admits anybody but has not started; "locked" has a password and a creator; "gone" was
    // deleted.
    for (const char* created : { R"({"meetting_key":"open","password":"580917"})",
             R"({"meetting_key":"locked","password":"1234","token":"creator"})",
             R"({"meetting_key":"gone"})" })
        ASSERT_EQ(call(paths::kCreateMeeting, signedText(created))[wire::kReplyCode], 0) << created;
    // Deleting gone right after creating it sets up the ended-class rows. Joining it is refused
    // with kNoSuchMeeting like a number never opened, but the message says the class ended.
    ASSERT_EQ(call(paths::kDeleteMeeting, signedText(R"({"meetting_key":"gone"})"))[wire::kReplyCode], 0);
    const auto [roomId, owner] = chatRoom();
    // Members of a call made as the room's owner. The rows wrap them in braces and add user_id
    // 999, an id the new room is expected not to know.
    const std::string inRoom = R"("room_id":")" + roomId + R"(","password":"p","token":")" + owner + "\"";

    // Each row gives the path, the exact body, and both the numeric code and the exact message the
    // reply must carry.
    const struct {
        const char* name;
        std::string path;
        std::string body;
        int errcode;
        std::string errmsg;
    } rows[] = {
        { "a room number nobody opened", paths::kJoinMeeting,
            signedText(R"({"meetting_key":"12345678","user_name":"小明"})"), room::kNoSuchMeeting,
            "房间号不存在，请核对后重试" },
        { "a class that ended", paths::kJoinMeeting,
            signedText(R"({"meetting_key":"gone","user_name":"小明"})"), room::kNoSuchMeeting, "直播已结束" },
        { "a wrong password", paths::kJoinMeeting,
            signedText(R"({"meetting_key":"locked","user_name":"小明","password":"4321"})"),
            room::kWrongPassword, "密码错误，请核对后重试" },
        { "a class not started yet", paths::kJoinMeeting,
            signedText(R"({"meetting_key":"open","user_name":"小明"})"), room::kNotStarted, "直播尚未开始" },
        { "a room number in use", paths::kCreateMeeting, signedText(R"({"meetting_key":"locked"})"),
            room::kKeyTaken, "该房间号正在直播中，请更换房间号或稍后重试" },
        { "co-broadcasting into a class that ended", paths::kAddStreamer,
            signedText(R"({"meetting_key":"gone","stream_id":5})"), room::kNoSuchMeeting, "直播已结束" },
        { "the main picture from another account", paths::kAddStreamer,
            signedText(R"({"meetting_key":"locked","stream_id":5,"main":1})"), room::kNotCreator,
            "只有开启本场直播的账号可以设置直播主画面，请用该账号登录后重试" },
        { "ending the class from another account", paths::kDeleteMeeting,
            signedText(R"({"meetting_key":"locked"})"), room::kNotCreator,
            "只有开启本场直播的账号可以结束本场直播，请用该账号登录后重试" },
        { "watching a picture that is not live", paths::kRoomRtcSdp, R"({"sdp":"dj0w","stream_id":999})",
            devservice::rtc::kNoSuchStream, "直播已结束或尚未开始（没有编号为 999 的直播画面）" },
        { "a chat room that is gone", "/chat/room/kickout",
            R"({"room_id":"1","password":"p","token":"t","user_id":2})", Rooms::kNoSuchRoom,
            "聊天室不存在或已解散，请重新进入直播" },
        { "removing a member who left", "/chat/room/kickout", "{" + inRoom + R"(,"user_id":999})",
            Rooms::kNoSuchMember, "该成员已不在聊天室中，请刷新成员列表" },
        { "letting back a member who was not removed", paths::kKickoutCancel,
            commonEnvelope("{" + inRoom + R"(,"user_id":999})"), Rooms::kNoSuchMember,
            "该成员不在移出名单中，请刷新名单" },
    };
    // Rows run in order against one service. A reworded message fails the row even when its code
    // still matches, and the Chinese check catches any Latin word slipped in.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Json::Value reply = call(row.path, row.body);
        EXPECT_EQ(reply[wire::kReplyCode], row.errcode) << compact(reply);
        EXPECT_EQ(reply[wire::kReplyMessage].asString(), row.errmsg);
        EXPECT_TRUE(readsAsChinese(reply[wire::kReplyMessage].asString()));
    }
}

// Each row is what a member sends into its chat room that the room refuses to it.
TEST_F(RefusalsTest, FramesAreRefusedInChineseSayingWhatToDo)
{
    const auto [roomId, owner] = chatRoom();
    // roomId is captured by copy because a lambda cannot capture a structured binding before
    // C++20. The chat URL is the base URL with its scheme changed to ws, and the room and token
    // are passed in its query.
    const auto connect = [&, roomId = roomId](Member& member, const std::string& token) {
        QUrl url(QString::fromStdString(service->baseUrl()) + "/chat");
        url.setScheme("ws");
        QUrlQuery query;
        query.addQueryItem("room", QString::fromStdString(roomId));
        query.addQueryItem("token", QString::fromStdString(token));
        url.setQuery(query);
        member.socket.open(url);
        return waitFor([&] { return member.socket.state() == QAbstractSocket::ConnectedState; });
    };
    // Joins with the password only and no owner key, so the data returned is an ordinary member's
    // token and user_id.
    const auto guest = [&, roomId = roomId] {
        return call("/chat/room/join", R"({"room_id":")" + roomId + R"(","password":"p"})")[wire::kReplyData];
    };
    Member host;
    ASSERT_TRUE(connect(host, owner));
    // Each of the largest texts, escaped, goes out six times as long.
    const std::string escaped(Rooms::kMaxTextBytes, '\x01');

    // byOwner sends from the host's socket, silenced has the owner forbid the member first, and
    // count is how many copies of text go out.
    const struct {
        const char* name;
        bool byOwner;
        bool silenced;
        std::string text;
        int count;
        std::string refusal;
    } rows[] = {
        { "a text over the largest size", false, false, std::string(Rooms::kMaxTextBytes + 1, 'x'), 1,
            "消息太长（最多 8192 字节），请分段发送" },
        { "a silenced member's text", false, true, "你好", 1, "你已被禁言，暂时不能发言" },
        { "a guest's texts past what the room sends", false, false, escaped, 20,
            "聊天室消息太多，请稍后再发" },
        { "texts past what one member may send", true, false, escaped, 30, "你发送得太快了，请稍后再发" },
    };
    // Every row shares one room. A guest row opens a fresh member, while an owner row reuses the
    // host, whose earlier events are cleared so the error read is this row's.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Member joined;
        Member& sender = row.byOwner ? host : joined;
        sender.events.clear();
        if (!row.byOwner) {
            const Json::Value member = guest();
            ASSERT_TRUE(connect(joined, member["token"].asString()));
            // The owner's forbid call with forbid 1 silences that member by user_id before it
            // sends anything.
            if (row.silenced) {
                ASSERT_EQ(call("/chat/room/forbid",
                              R"({"room_id":")" + roomId + R"(","password":"p","token":")" + owner
                                  + R"(","forbid":1,"user_id":)" + member["user_id"].asString()
                                  + "}")[wire::kReplyCode],
                    0);
            }
        }
        // All copies are sent back to back without waiting for replies, so the room sees them as
        // one burst.
        for (int i = 0; i < row.count; ++i)
            sender.socket.sendTextMessage(textFrame(row.text));
        // Only the first error the sender receives is compared; waitFor bounds how long the test
        // waits for it.
        ASSERT_TRUE(waitFor([&] { return sender.count("error") > 0; }));
        const std::string refusal = sender.named("error").front()["message"].asString();
        EXPECT_EQ(refusal, row.refusal);
        EXPECT_TRUE(readsAsChinese(refusal));
    }
}
