#include <logmask/logmask.h>

#include <gtest/gtest.h>

#include <string>

TEST(LogMask, HidesTheValuesOfTokenLikeMembersOnly)
{
    const struct {
        const char* text;
        const char* masked;
    } cases[] = {
        { R"({"token": "abc", "title": "t"})", R"({"token": "***", "title": "t"})" },
        { R"({"meeting_token":"m1","vip_token":"v1"})", R"({"meeting_token":"***","vip_token":"***"})" },
        { R"({"user_pwd" : "p\"q", "password": 1234})", R"({"user_pwd" : "***", "password": ***})" },
        { R"({"auto_login_token":"a","auto_token":"b","sign":"0123abcd","user_id":7})",
            R"({"auto_login_token":"***","auto_token":"***","sign":"***","user_id":7})" },
        // A JSON text inside a JSON string: the escaped quotes are the value's bounds.
        { R"({"result": "{\"token\":\"abc\",\"id\":1}"})", R"({"result": "{\"token\":\"***\",\"id\":1}"})" },
        // Nested objects and arrays are reached; an empty value stays empty.
        { R"({"a": [{"password": "x"}], "token": ""})", R"({"a": [{"password": "***"}], "token": ""})" },
        // Names that only contain a secret name, and secret names as values, are left alone.
        { R"({"x_token": "keep", "tokens": "keep", "kind": "token", "signs": "keep"})",
            R"({"x_token": "keep", "tokens": "keep", "kind": "token", "signs": "keep"})" },
        { "token: plain text", "token: plain text" },
        { R"({"token": "unterminated)", R"({"token": "***)" },
        { R"({"token")", R"({"token")" },
        { R"({"token":)", R"({"token":)" },
        { "\"", "\"" },
        { "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(maskSecrets(c.text), c.masked);
    }
}

// Every member that carries a secret on the wire, in the requests and replies of the program and the
// plug-in, as a plain member and escaped inside a reply's "result".
TEST(LogMask, EverySecretMemberOfTheWire)
{
    const char* const secrets[] = {
        "token", // membership login reply, room service and push "Authorization", chat-room calls
        "meeting_token", // meeting API sign-in reply
        "vip_token", // meeting API sign-in request
        "auto_login_token", // membership login reply and automatic sign-in request
        "auto_token", // user information the plug-in hands the program
        "password", // account digest, meeting and chat-room passwords
        "user_pwd", // meeting API sign-in and member requests
        "meeting_pwd", // the create-meeting task
        "room_pwd", // meeting join reply, streamer registration
        "chatroom_pwd", // the chat room's password as kept for its calls
        "pwd", // a password under its short name
        "owner_key", // chat-room creation reply, room calls of its owner
        "sign", // every signed request
        "code", // WeChat sign-in request
        "wx_code", // scan-page reading reply
        "wxcode", // scan report of the QR sign-in
        "body_text", // the scan page, which carries the WeChat code
    };
    for (const char* name : secrets) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(isSecretMember(name));
        const std::string plain = std::string(R"({"id": 7, ")") + name + R"(": "s3cret-value"})";
        EXPECT_EQ(maskSecrets(plain), std::string(R"({"id": 7, ")") + name + R"(": "***"})");
        const std::string escaped = std::string(R"({"result": "{\")") + name + R"(\":\"s3cret-value\"}"})";
        EXPECT_EQ(maskSecrets(escaped), std::string(R"({"result": "{\")") + name + R"(\":\"***\"}"})");
    }
    for (const char* name : { "title", "user_id", "room_id", "meetting_key", "errcode", "codes", "" })
        EXPECT_FALSE(isSecretMember(name)) << name;
}

// A token goes back in a header line: only visible ASCII of a bounded length may.
TEST(TokenFault, OnlyVisibleAsciiOfBoundedLength)
{
    const struct {
        std::string token;
        bool accepted;
    } cases[] = {
        { "", true },
        { "tok-demo_1.2~+/=", true },
        { std::string(kMaxTokenLength, 'a'), true },
        { std::string(kMaxTokenLength + 1, 'a'), false },
        { "abc\r\nX-Injected: yes", false },
        { "abc\n", false },
        { std::string("ab\0c", 4), false },
        { "two words", false },
        { "tab\t", false },
        { "t\xc3\xb6k", false },
        { "del\x7f", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token.substr(0, 40));
        EXPECT_EQ(tokenFault(c.token) == nullptr, c.accepted);
    }
}

// Secrets of any length, whole or cut short, in plain and in escaped JSON: a value of a mebibyte is hidden
// without a stack frame per character (the sanitizer build has a small stack to spare).
TEST(LogMask, LongValuesWholeAndCutShort)
{
    const std::string value(1 << 20, 'x');
    const struct {
        std::string text;
        std::string masked;
    } cases[] = {
        { R"({"token":")" + value + R"(","user_id":1})", R"({"token":"***","user_id":1})" },
        { R"({"password":")" + value, R"({"password":"***)" },
        { R"({"result":"{\"sign\":\")" + value + R"(\"}"})", R"({"result":"{\"sign\":\"***\"}"})" },
        { R"({"result":"{\"sign\":\")" + value, R"({"result":"{\"sign\":\"***)" },
        // A long run of backslashes escapes the quote after it; the next quote ends the value.
        { R"({"token":")" + std::string(1 << 19, '\\') + std::string(1 << 18, '"'),
            R"({"token":"***)" + std::string((1 << 18) - 1, '"') },
        // Many members in one text, each a secret.
        { [] {
              std::string text = "[";
              for (int i = 0; i < 100000; ++i)
                  text += R"({"token":"abcdef"},)";
              return text;
          }(),
            [] {
                std::string text = "[";
                for (int i = 0; i < 100000; ++i)
                    text += R"({"token":"***"},)";
                return text;
            }() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        EXPECT_EQ(maskSecrets(c.text), c.masked);
    }
}
