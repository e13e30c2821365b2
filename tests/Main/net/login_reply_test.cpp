/*
 * Runs each login-related request against the fixture's local service with a reply scripted for
 * its path, then checks what exec returns, the message and reply text it leaves, and what it
 * stores in the shared data map. The typed lookups below read that map, so each case first erases
 * or clears the keys it checks, and values from an earlier case cannot pass for this one. The
 * cases cover which tokens are accepted, the flow counts, replies nested too deep, reply codes
 * beyond 32 bits, what reaches the log, and the replies the service gives when nothing is
 * scripted.
 */
#include "request_fixture.h"

#include "net/checkloginv2.h"
#include "net/meetinglogin.h"
#include "net/srvaddmeettingstreamer.h"
#include "net/srvcreatemeeting.h"
#include "net/srvgetappconfig.h"
#include "net/srvgetrtcsdp.h"
#include "net/srvjoinmeeting.h"
#include "net/v3getrtcsdp.h"
#include "net/versioncheck.h"

#include <QtGlobal>

#include <mutex>
#include <vector>

using devservice::ScriptedReply;

namespace {

// The message that every refused reply in these cases leaves in request.message and hands back as
// the reply text. It is compared exactly, so its leading space is part of the expected value.
constexpr char kUnrecognised[] = " 接口参数变动，无法识别！";

// A null result gives a success reply that carries no data at all, which is the "no data" case.
// Any other text is parsed and sent as the reply's data.
ScriptedReply replyWith(const char* result)
{
    return result ? ScriptedReply::success(parse(result)) : ScriptedReply::success();
}

class LoginReplyTest : public RequestFixture {
protected:
    // Returns nullopt when the key is absent. When the key is present but is not a string, it
    // records a failure and still returns the value's text form, so the comparison that follows
    // also runs.
    std::optional<std::string> text(const char* key) const
    {
        const auto found = data.find(key);
        if (found == data.end())
            return std::nullopt;
        EXPECT_EQ(found->second.type(), bg::Value::VT_STRING) << key;
        return found->second.toStdString();
    }
    // Works like text, but for VT_INT64. A count stored as any other type fails here even if its
    // number matches.
    std::optional<long long> integer(const char* key) const
    {
        const auto found = data.find(key);
        if (found == data.end())
            return std::nullopt;
        EXPECT_EQ(found->second.type(), bg::Value::VT_INT64) << key;
        return found->second.toInt64();
    }
};

} // namespace

TEST_F(LoginReplyTest, MeetingLoginStoresAStringTokenOnly)
{
    signIn();
    // Erased so that any token found afterwards can only have been stored by the request.
    data.erase(netkeys::kMeetingToken);
    // Each case gives the reply data, the expected result of exec, the token expected in the data
    // map, and the exact message.
    const struct {
        const char* result; // null: the reply has no data
        bool ok;
        std::optional<std::string> stored;
        std::string message;
    } cases[] = {
        { R"({"token": "abc"})", true, "abc", "" },
        { R"({"token": 123})", false, std::nullopt, kUnrecognised },
        // The token goes back in a header line: visible ASCII of a bounded length only.
        { R"({"token": "abc\r\nX-Injected: yes"})", false, std::nullopt, kUnrecognised },
        { R"({"token": "t\u00f6k"})", false, std::nullopt, kUnrecognised },
        { R"({"token": "two words"})", false, std::nullopt, kUnrecognised },
        { R"({"other": "abc"})", false, std::nullopt, kUnrecognised },
        { R"("abc")", false, std::nullopt, kUnrecognised },
        { nullptr, false, std::nullopt, "" }, // no data text to parse: fails without a message of its own
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result ? c.result : "no data");
        // Erased before every case, so a refused token cannot look stored because an earlier case
        // left one behind.
        data.erase(netkeys::kMeetingToken);
        service->script("/meetingapi//account/checkLogin", replyWith(c.result));
        MeetingLogin request;
        std::string reply;
        EXPECT_EQ(request.exec(reply), c.ok);
        EXPECT_EQ(request.message, c.message);
        EXPECT_EQ(text(netkeys::kMeetingToken), c.stored);
        // The reply text is checked only where a message is expected. In the no-data case nothing
        // is said about the reply.
        if (!c.message.empty()) {
            EXPECT_EQ(reply, c.message);
        }
    }
}

TEST_F(LoginReplyTest, CheckLoginV2StoresTokenAndFlowCounts)
{
    // From these cases, only a product whose product_type is the integer 9000 feeds the counts.
    // total_count keeps its sign, while used_count is stored without it: -5 becomes 5. Both are
    // 64-bit, so 6000000000 and -6000000001 become 6000000000 and 6000000001. A later 9000 product
    // overwrites an earlier one. A bad count or product fails the request but leaves the token
    // that was already stored.
    const struct {
        const char* name;
        const char* result;
        bool ok;
        std::optional<std::string> token;
        std::optional<long long> total;
        std::optional<long long> used;
    } cases[] = {
        { "flow product among others",
            R"({"meeting_token": "m", "products": [{"product_type": 9000, "total_count": 100, "used_count": -5},
                {"product_type": 8000, "total_count": 7, "used_count": 7}]})",
            true, "m", 100, 5 },
        { "negative total kept, positive used kept",
            R"({"meeting_token": "m", "products": [{"product_type": 9000, "total_count": -5, "used_count": 5}]})",
            true, "m", -5, 5 },
        { "last flow product wins",
            R"({"meeting_token": "m", "products": [{"product_type": 9000, "total_count": 1, "used_count": 1},
                {"product_type": 9000, "total_count": 6000000000, "used_count": -6000000001}]})",
            true, "m", 6000000000LL, 6000000001LL },
        { "type as text is another product",
            R"({"meeting_token": "m", "products": [{"product_type": "9000", "total_count": 1, "used_count": 1}]})",
            true, "m", std::nullopt, std::nullopt },
        { "products not a list", R"({"meeting_token": "m", "products": "none"})", true, "m", std::nullopt,
            std::nullopt },
        { "no meeting token",
            R"({"products": [{"product_type": 9000, "total_count": 100, "used_count": 5}]})", false,
            std::nullopt, std::nullopt, std::nullopt },
        { "numeric meeting token", R"({"meeting_token": 42})", false, std::nullopt, std::nullopt,
            std::nullopt },
        { "meeting token with a line break", R"({"meeting_token": "m\r\nX-Injected: yes"})", false,
            std::nullopt, std::nullopt, std::nullopt },
        { "meeting token with a NUL", R"({"meeting_token": "m\u0000n"})", false, std::nullopt, std::nullopt,
            std::nullopt },
        { "count as text: token stays stored",
            R"({"meeting_token": "m", "products": [{"product_type": 9000, "total_count": "100", "used_count": 1}]})",
            false, "m", std::nullopt, std::nullopt },
        { "product not an object: token stays stored", R"({"meeting_token": "m", "products": [3]})", false,
            "m", std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared whole rather than erased key by key, because three keys are checked and none may
        // survive from the previous case.
        data.clear();
        service->script("/meetingapi//account/checkLoginV2", replyWith(c.result));
        CheckLoginV2 request;
        std::string reply;
        EXPECT_EQ(request.exec(reply, "u", "pw"), c.ok);
        EXPECT_EQ(text(netkeys::kMeetingToken), c.token);
        EXPECT_EQ(integer(netkeys::kMeetingFlowTotal), c.total);
        EXPECT_EQ(integer(netkeys::kMeetingFlowUsed), c.used);
        // Every failing case here is expected to end with the same message and reply text.
        if (!c.ok) {
            EXPECT_EQ(request.message, kUnrecognised);
            EXPECT_EQ(reply, kUnrecognised);
        }
    }
}

// A reply nested deeper than the JSON reader goes, as the deciphered data or as the whole reply, is an
// unrecognised reply: the reader's exception never leaves the request (it would end the program).
TEST_F(LoginReplyTest, RepliesNestedTooDeepAreRefused)
{
    signIn();
    // Wraps "x" in 5000 nested arrays. Each level is moved into its parent, so the growing tree is
    // never copied.
    Json::Value deep = "x";
    for (int level = 0; level < 5000; ++level) {
        Json::Value outer(Json::arrayValue);
        outer.append(std::move(deep));
        deep = std::move(outer);
    }
    // Enciphered, the data passes the reply reader whole and reaches the request's own reading.
    ScriptedReply enciphered = ScriptedReply::success(deep);
    // With the data enciphered, the depth is reached only when the request reads the deciphered
    // text itself.
    enciphered.encrypt = true;
    std::string reply;
    service->script("/meetingapi//account/checkLogin", enciphered);
    MeetingLogin login;
    EXPECT_FALSE(login.exec(reply));
    EXPECT_EQ(login.message, kUnrecognised);

    service->script("/meetingapi//account/checkLoginV2", enciphered);
    CheckLoginV2 check;
    EXPECT_FALSE(check.exec(reply, "u", "pw"));
    EXPECT_EQ(check.message, kUnrecognised);

    // VersionCheck::exec takes no reply text, so only its result is checked.
    service->script("/vip//product/checkAppVersion", enciphered);
    VersionCheck version;
    EXPECT_FALSE(version.exec());

    ScriptedReply whole;
    // Here the whole body is 5000 nested arrays, so the reply reader itself hits the depth. The
    // failure shows as a non-zero code, not as kUnrecognised.
    whole.rawBody = std::string(5000, '[') + std::string(5000, ']');
    service->script("/meetingapi//account/checkLogin", whole);
    MeetingLogin raw;
    EXPECT_FALSE(raw.exec(reply));
    EXPECT_NE(raw.code, 0);
}

// Any integral code but 0 is a failure, whatever its size.
TEST_F(LoginReplyTest, ReplyCodesBeyond32BitsAreFailures)
{
    signIn();
    // The first three codes lie outside the 32-bit signed range or at the unsigned 64-bit maximum.
    // 4294967296 is 2^32: cut to 32 bits it would read as 0, which is success.
    for (const char* code : { "3000000000", "-3000000000", "18446744073709551615", "4294967296" }) {
        SCOPED_TRACE(code);
        ScriptedReply reply;
        // The result carries a well-formed token, so the code alone decides the failure. errmsg is
        // expected to become the message.
        reply.rawBody = std::string(R"({"errcode": )") + code + R"(, "errmsg": "refused", "encrypt": 0, "result": {"token": "t"}})";
        service->script("/meetingapi//account/checkLogin", reply);
        MeetingLogin login;
        std::string data;
        EXPECT_FALSE(login.exec(data));
        EXPECT_NE(login.code, 0);
        EXPECT_EQ(login.message, "refused");
    }
}

namespace {

// The handler may be called from any thread that logs, so appends and the final read both hold
// logMutex.
std::mutex logMutex;
std::vector<std::string> logLines;

void captureLog(QtMsgType, const QMessageLogContext&, const QString& text)
{
    std::lock_guard<std::mutex> lock(logMutex);
    logLines.push_back(text.toStdString());
}

} // namespace

// Tokens and keys never reach the log, while the labelled lines still do.
TEST_F(LoginReplyTest, LogLinesCarryNoSecrets)
{
    signIn();
    service->script(
        "/meetingapi//account/checkLoginV2", replyWith(R"({"meeting_token": "secret-meeting-token"})"));
    // The handler is installed only around these requests, and the previous one is restored before
    // the captured lines are read.
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    std::string reply;
    EXPECT_TRUE(CheckLoginV2().exec(reply, "u", "pw"));
    // The forwarder answers real offers only: the answer is scripted.
    service->script("/zovpion/getRtcSdp", replyWith(R"({"sdp": "c2Rw", "id": 9})"));
    EXPECT_TRUE(V3GetRtcSdp().exec(reply, base, 9, "c2Rw", "secret-sig-token"));
    // A refused token is named by its fault, never by itself.
    service->script("/meetingapi//account/checkLogin", replyWith(R"({"token": "secret-bad\ntoken"})"));
    EXPECT_FALSE(MeetingLogin().exec(reply));
    service->script(
        "/meetingapi//account/checkLoginV2", replyWith(R"({"meeting_token": "secret-bad\ttoken"})"));
    EXPECT_FALSE(CheckLoginV2().exec(reply, "u", "pw"));
    qInstallMessageHandler(previous);

    // Joins the captured lines into one text, so each search below covers every line at once.
    std::lock_guard<std::mutex> lock(logMutex);
    std::string all;
    for (const std::string& line : logLines)
        all += line + "\n";
    // The labels are matched exactly as the requests write them, including their spelling.
    EXPECT_NE(all.find("[checkLoginV2]metting_token: "), std::string::npos) << all;
    EXPECT_NE(all.find("token:"), std::string::npos) << all;
    EXPECT_NE(all.find("[]param:"), std::string::npos) << all;
    EXPECT_NE(all.find("[meetingLogin] the reply's token is refused: the token holds"), std::string::npos)
        << all;
    EXPECT_NE(all.find("[checkLoginV2] the reply's token is refused: the token holds"), std::string::npos)
        << all;
    // None of the tokens passed in or returned, nor the common key, may appear anywhere in the
    // captured text.
    for (const char* secret :
        { "secret-meeting-token", "secret-sig-token", "secret-bad", servicepaths::kCommonKey })
        EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in\n" << all;
}

// Unscripted, the local service answers with what the forms read from these replies.
TEST_F(LoginReplyTest, DefaultRepliesCarryWhatCallersRead)
{
    signIn();
    std::string reply;

    // Creates meeting "0042". The callers read the created meeting from the reply's "meetting"
    // member, and its key must echo back.
    ASSERT_TRUE(SRVCreateMeeting().exec(reply, "t", "0042", ""));
    Json::Value created = parse(reply)["meetting"];
    EXPECT_EQ(created["meetting_key"], "0042");
    for (const char* member : { "chat_host", "chat_wss" })
        EXPECT_TRUE(created[member].isString() && !created[member].asString().empty()) << member;
    for (const char* member : { "duration", "viewer", "pusher" })
        EXPECT_GT(created[member].asInt64(), 0) << member;

    // Viewers join once the host has registered its main stream.
    ASSERT_TRUE(SRVAddMeettingStreamer().exec(reply, "0042", "t", "room", "room-password", 1000, true));
    // Runs only after SRVAddMeettingStreamer has registered the host's main stream, as the comment
    // above requires.
    ASSERT_TRUE(SRVJoinMeeting().exec(reply, "0042", "v"));
    const Json::Value joined = parse(reply);
    for (const char* member : { "meetting_key", "chat_host", "chat_wss", "room_id", "room_pwd", "title" })
        EXPECT_TRUE(joined["meetting"][member].isString()) << member;
    // Only streams the forwarder still holds are listed: nothing was published here.
    EXPECT_TRUE(joined["meetting"]["streamers"].isArray());

    // The forwarder answers real offers only (its own suites cover them): these answers are scripted.
    for (const char* path : { "/test/getRtcSdp", "/cmdApi/test/getRtcSdp", "/zovpion/getRtcSdp" })
        service->script(path, replyWith(R"({"sdp": "b2ZmZXI=", "id": 1001})"));
    ASSERT_TRUE(SRVGetRtcSdp().exec(reply, "0042", 1000, 1, "b2ZmZXI="));
    EXPECT_EQ(parse(reply)["sdp"], "b2ZmZXI=");
    EXPECT_TRUE(parse(reply)["id"].isIntegral());
    ASSERT_TRUE(V3GetRtcSdp().exec(reply, base, 1000, "b2ZmZXI=", ""));
    EXPECT_EQ(parse(reply)["sdp"], "b2ZmZXI=");

    ASSERT_TRUE(SRVGetAppConfig().exec(reply));
    const Json::Value configs = parse(reply)["configs"];
    EXPECT_TRUE(configs["play_host"].isString());
    EXPECT_TRUE(configs["vip_rights"]["brief"].isString());
    ASSERT_TRUE(configs["vip_rights"]["rights"].isArray());
    ASSERT_FALSE(configs["vip_rights"]["rights"].empty());
    for (const Json::Value& right : configs["vip_rights"]["rights"])
        EXPECT_TRUE(right["Key"].isString() && right["Val"].isString());

    // A fresh sign-in after clearing the data map, with the token erased, so MeetingLogin's
    // default reply must itself supply the token that is then found stored.
    data.clear();
    signIn();
    data.erase(netkeys::kMeetingToken);
    ASSERT_TRUE(MeetingLogin().exec(reply));
    EXPECT_TRUE(text(netkeys::kMeetingToken).has_value());
    data.clear();
    // The data map is cleared again, so the token and the flow total must come from CheckLoginV2's
    // default reply.
    ASSERT_TRUE(CheckLoginV2().exec(reply, "u", "pw"));
    EXPECT_TRUE(text(netkeys::kMeetingToken).has_value());
    EXPECT_TRUE(integer(netkeys::kMeetingFlowTotal).has_value());

    // clearChecked is called on both sides of exec, so this check starts from a cleared state and
    // leaves one behind for later tests.
    VersionCheck::clearChecked();
    EXPECT_TRUE(VersionCheck().exec());
    VersionCheck::clearChecked();
}
