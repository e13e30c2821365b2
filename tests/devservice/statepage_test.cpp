// The service's state page, as a test that runs the service as a program of its own reads it.
#include "signedbodies.h"
#include "support/safety_bound.h"

#include <devservice/http/requestverifier.h>
#include <devservice/meetings/roomservice.h>
#include <devservice/service.h>
#include <devservice/http/servicetable.h>
#include <devservice/statepage.h>

#include <korvex/zovnet.h>

#include <json/reader.h>
#include <json/writer.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QUrlQuery>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using devservice::Service;
namespace wire = devservice::wire;

using signedbodies::compact;
using signedbodies::parse;
using signedbodies::sign;

namespace {

// Polls `done` until it holds or the deadline passes. `done` is checked before the deadline, so a
// condition that already holds returns true at once. Each round runs this thread's events for up
// to 20 ms and then sleeps 20 ms, which lets QWebSocket signals and state changes arrive between
// checks.
bool waitFor(const std::function<bool()>& done, int deadlineMs = testsupport::kSafetyBoundMs)
{
    QDeadlineTimer deadline(deadlineMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

// Linear search that returns the address of the first entry whose `member` equals `value`, or null
// for an empty list or no match. The pointer points into `list`, so it is only usable while that
// value lives unchanged.
const Json::Value* find(const Json::Value& list, const char* member, const Json::Value& value)
{
    for (const Json::Value& entry : list) {
        if (entry[member] == value)
            return &entry;
    }
    return nullptr;
}

// Each test gets a fresh service over plain HTTP, with the room service's routes and the state
// page. `rooms` is passed both to the routes and to the page, so the meetings the routes hold are
// the ones the page shows.
class StatePageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Service::Options options;
        options.https = false;
        // The routes go into the options before the service is built from them.
        rooms = devservice::addRoomServiceRoutes(options.routes);
        service = std::make_unique<Service>(options);
        // The page is added after the service exists and before it starts.
        devservice::addStatePage(*service, rooms);
        std::string error;
        ASSERT_TRUE(service->start(&error)) << error;
    }

    // Posts `body` and returns its reply's data member. A non-empty `bearer` is sent as an
    // Authorization header. When the HTTP status is not 200 or the reply code is not 0, the
    // failure is recorded and whatever data member parsed is returned.
    Json::Value post(const std::string& path, Json::Value body, const std::string& bearer = std::string())
    {
        // `rfind` from position 0 is a prefix test: only paths outside "/chat/" get the signature
        // members.
        if (path.rfind("/chat/", 0) != 0)
            sign(body);
        Zov_Client::ZovNet net(service->baseUrl());
        if (!bearer.empty())
            net.appendHeader("Authorization", "Bearer " + bearer);
        const Zov_Client::ZovResponse response = net.post(path, compact(body));
        EXPECT_EQ(response.status, 200) << path << ": " << response.body;
        const Json::Value reply = parse(response.body);
        EXPECT_EQ(reply[wire::kReplyCode].asInt(), 0) << path << ": " << response.body;
        return reply[wire::kReplyData];
    }

    // The page's reply object; `query` after "?".
    Json::Value page(const std::string& query = std::string())
    {
        // The "?" is added only for a non-empty query, so page("only=requests") asks for the page
        // path followed by "?only=requests". It returns the whole reply, not just its data, so
        // callers can check the reply code.
        const Zov_Client::ZovResponse response = Zov_Client::ZovNet(service->baseUrl())
                                                     .get(std::string(devservice::kStatePagePath) + (query.empty() ? "" : "?") + query);
        EXPECT_EQ(response.status, 200) << response.body;
        return parse(response.body);
    }

    std::shared_ptr<devservice::RoomService> rooms;
    std::unique_ptr<Service> service;
};

} // namespace

// A live meeting with its chat room and a silenced member connected from a phone: the page shows each as the
// service holds it, the requests as received; the room and the meeting are gone once disposed and deleted.
TEST_F(StatePageTest, ShowsMeetingsChatRoomsAndRequests)
{
    // The owner joins with the room's owner key and the guest with the same body minus that key.
    // The forbid then uses the owner's token to silence the guest's user_id.
    const Json::Value created = post("/chat/room/create", parse(R"({"password": "pw-1", "name": "周会"})"));
    const std::string roomId = created["room_id"].asString();
    ASSERT_FALSE(roomId.empty());
    Json::Value joinOwner(Json::objectValue);
    joinOwner["room_id"] = roomId;
    joinOwner["password"] = "pw-1";
    joinOwner["owner_key"] = created["owner_key"];
    const Json::Value owner = post("/chat/room/join", joinOwner);
    Json::Value joinGuest = joinOwner;
    joinGuest.removeMember("owner_key");
    const Json::Value guest = post("/chat/room/join", joinGuest);
    Json::Value forbid = joinGuest;
    forbid["token"] = owner["token"];
    forbid["user_id"] = guest["user_id"];
    forbid["forbid"] = true;
    post("/chat/room/forbid", forbid);

    QWebSocket phone;
    // The base URL's scheme is swapped for "ws:". The name and device query items become the
    // member's handle and device on the page.
    QUrl url(QString::fromStdString(service->baseUrl()).replace("http:", "ws:") + "/chat");
    QUrlQuery query;
    query.addQueryItem("room", QString::fromStdString(roomId));
    query.addQueryItem("token", QString::fromStdString(guest["token"].asString()));
    query.addQueryItem("name", QString::fromUtf8("手机"));
    query.addQueryItem("device", "Phone");
    url.setQuery(query);
    phone.open(url);
    ASSERT_TRUE(waitFor([&] { return phone.state() == QAbstractSocket::ConnectedState; })) << phone.errorString().toStdString();

    Json::Value meeting = parse(R"({"meetting_key": "K-1", "password": "", "title": "t", "token": "tok"})");
    post(devservice::paths::kCreateMeeting, meeting);
    // The room id and password tie the meeting's streamer to the chat room. The bearer "tok" is
    // the meeting's own token.
    Json::Value streamer = parse(R"({"meetting_key": "K-1", "stream_id": 77, "title": "t", "main": 1})");
    streamer["room_id"] = roomId;
    streamer["room_pwd"] = "pw-1";
    post(devservice::paths::kAddStreamer, streamer, "tok");

    // The members' state reaches the page once the room's thread has taken the connection.
    Json::Value state;
    // Each poll fetches the whole page again. `state` keeps the last one, so a timeout prints what
    // the page last showed.
    ASSERT_TRUE(waitFor([&] {
        state = page();
        const Json::Value* room = find(state[wire::kReplyData]["chat_rooms"], "room_id", roomId);
        const Json::Value* member = room ? find((*room)["members"], "user_id", guest["user_id"]) : nullptr;
        return member && (*member)["connected"].asBool();
    })) << state.toStyledString();
    const Json::Value& result = state[wire::kReplyData];
    EXPECT_EQ(state[wire::kReplyCode].asInt(), 0);

    ASSERT_EQ(result["meetings"].size(), 1u) << state.toStyledString();
    const Json::Value& held = result["meetings"][0];
    EXPECT_EQ(held["meetting_key"], "K-1");
    EXPECT_EQ(held["room_id"], roomId);
    EXPECT_EQ(held["room_pwd"], "pw-1");
    EXPECT_TRUE(held["started"].asBool());
    ASSERT_EQ(held["streamers"].size(), 1u);
    EXPECT_EQ(held["streamers"][0]["stream_id"].asInt64(), 77);
    EXPECT_EQ(held["streamers"][0]["main"].asInt(), 1);
    // The meeting's password member is left out of the page, not masked.
    EXPECT_FALSE(held.isMember("password"));

    const Json::Value& room = *find(result["chat_rooms"], "room_id", roomId);
    EXPECT_EQ(room["name"], "周会");
    ASSERT_EQ(room["members"].size(), 2u);
    const Json::Value& first = *find(room["members"], "user_id", owner["user_id"]);
    EXPECT_TRUE(first["owner"].asBool());
    // The owner joined but never opened a socket, so it shows as not connected, while the
    // forbidden guest shows shutup 1.
    EXPECT_FALSE(first["connected"].asBool());
    EXPECT_EQ(first["shutup"].asInt(), 0);
    EXPECT_EQ(first["chat_id"], owner["chat_id"]);
    const Json::Value& second = *find(room["members"], "user_id", guest["user_id"]);
    EXPECT_FALSE(second["owner"].asBool());
    EXPECT_EQ(second["shutup"].asInt(), 1);
    EXPECT_EQ(second["device"], "Phone");
    EXPECT_EQ(second["handle"], "手机");
    EXPECT_EQ(second["chat_id"], guest["chat_id"]);
    EXPECT_TRUE(room["kicked_out"].isArray() && room["kicked_out"].empty());
    EXPECT_TRUE(result["streams"].isArray() && result["streams"].empty()) << "nothing was published";

    // The requests as received, headers and plain body; the page itself is not among them.
    const Json::Value* registered = find(result["requests"], "path", devservice::paths::kAddStreamer);
    ASSERT_NE(registered, nullptr) << state.toStyledString();
    EXPECT_EQ(parse((*registered)["plain_body"].asString())["room_pwd"], "***") << "secrets are masked";
    EXPECT_EQ(parse((*registered)["plain_body"].asString())["meetting_key"], "K-1") << "the rest is shown";
    // No room password, owner key or join token in any recorded body; each masked where it was.
    const std::vector<std::string> secrets { "pw-1", created["owner_key"].asString(), owner["token"].asString(),
        guest["token"].asString() };
    // An empty secret would be found at position 0 of every body, and a very short one could match
    // unrelated text. Either would make the search below meaningless.
    for (const std::string& secret : secrets)
        ASSERT_GE(secret.size(), 4u);
    int maskedMembers = 0;
    // Counts only top-level members of each recorded body whose value is exactly "***". A body
    // that does not parse as an object adds nothing.
    for (const Json::Value& recorded : result["requests"]) {
        const std::string body = recorded["plain_body"].asString();
        for (const std::string& secret : secrets)
            EXPECT_EQ(body.find(secret), std::string::npos) << recorded.toStyledString();
        const Json::Value members = parse(body);
        for (const char* name : { "password", "owner_key", "token", "room_pwd" })
            maskedMembers += members.isObject() && members[name] == "***" ? 1 : 0;
    }
    // the room's creation, the owner's join (password, owner key), the guest's, the forbid (password, token),
    // the meeting's creation (its token; its empty password stays empty), the streamer (room_pwd)
    EXPECT_EQ(maskedMembers, 1 + 2 + 1 + 2 + 1 + 1) << result["requests"].toStyledString();
    EXPECT_EQ((*registered)["method"], "POST");
    EXPECT_TRUE((*registered)["problem"].asString().empty());
    bool bearer = false;
    for (const Json::Value& header : (*registered)["headers"])
        bearer |= header[0] == "authorization" && header[1] == "Bearer ***";
    EXPECT_TRUE(bearer) << registered->toStyledString();
    // The page's own GETs are kept out of the service's record as well as out of the page.
    for (const devservice::RecordedRequest& recorded : service->requests())
        EXPECT_NE(recorded.path, devservice::kStatePagePath);
    EXPECT_EQ(find(result["requests"], "path", devservice::kStatePagePath), nullptr);

    // Only the parts asked for; an unknown part is refused by name.
    const Json::Value some = page("only=chat_rooms,streams")[wire::kReplyData];
    // jsoncpp lists member names in sorted key order, so the expected vector is alphabetical.
    EXPECT_EQ(some.getMemberNames(), (std::vector<std::string> { "chat_rooms", "streams" }));
    // "meetings" is a known part and "rooms" is not. The page still answers with HTTP 200, since
    // page() expects that, but with reply code 400 and the unknown part quoted in the message.
    const Json::Value refused = page("only=meetings,rooms");
    EXPECT_EQ(refused[wire::kReplyCode].asInt(), 400);
    EXPECT_NE(refused[wire::kReplyMessage].asString().find("\"rooms\""), std::string::npos) << refused.toStyledString();

    // Disposed and deleted: gone from the page.
    Json::Value dispose = joinGuest;
    dispose["token"] = owner["token"];
    post("/chat/room/dispose", dispose);
    post(devservice::paths::kDeleteMeeting, parse(R"({"meetting_key": "K-1"})"), "tok");
    const Json::Value after = page("only=meetings,chat_rooms")[wire::kReplyData];
    EXPECT_TRUE(after["meetings"].isArray() && after["meetings"].empty()) << after.toStyledString();
    EXPECT_TRUE(after["chat_rooms"].isArray() && after["chat_rooms"].empty()) << after.toStyledString();
    // The delete request stays in the recorded requests even though its meeting is gone from the
    // page.
    const Json::Value deleted = *find(page("only=requests")[wire::kReplyData]["requests"], "path", devservice::paths::kDeleteMeeting);
    EXPECT_EQ(parse(deleted["plain_body"].asString())["meetting_key"], "K-1");
}

// Every secret a request can carry, in every place it can carry one: none reaches the page, and what is not
// secret is still shown.
TEST_F(StatePageTest, ShowsNoSecretARequestCarried)
{
    // Each secret carries a distinct numbered value, so each one can be searched for in the page's
    // text on its own.
    const struct {
        std::string target; // path and query
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body; // empty: a GET
    } requests[] = {
        { "/chat/room/create?token=q-token-1&room_pwd=q-roompwd-2&%74oken=q-encoded-3&page=2",
            { { "Authorization", "Bearer h-bearer-4" }, { "Cookie", "session=h-cookie-5" },
                { "X-Auth-Token", "h-xtoken-6" } },
            R"({"password": "b-password-7", "name": "shown-name", "nested": {"owner_key": "b-ownerkey-8"},
                "list": [{"token": "b-token-9"}], "room_pwd": "b-roompwd-10", "user_pwd": "b-userpwd-11"})" },
        { "/chat/room/join", { { "Content-Type", "text/plain" } },
            "password=f-form-12&token=f-formtoken-13" },
        { "/no/such/path?pwd=q-pwd-14&wx_code=q-wxcode-15",
            { { "Proxy-Authorization", "Basic p-basic-16" }, { "Set-Cookie", "a=c-setcookie-17" } }, "" },
    };
    // Replies are ignored. Only what the service recorded matters, including the request to an
    // unknown path.
    for (const auto& request : requests) {
        Zov_Client::ZovNet net(service->baseUrl());
        for (const auto& [name, value] : request.headers)
            net.appendHeader(name, value);
        if (request.body.empty())
            net.get(request.target);
        else
            net.post(request.target, request.body);
    }
    // Three recorded requests for three sent, so the unknown path and the form body are recorded
    // too.
    ASSERT_EQ(service->requests().size(), std::size(requests));

    const Zov_Client::ZovResponse response
        = Zov_Client::ZovNet(service->baseUrl())
              .get(std::string(devservice::kStatePagePath) + "?only=requests");
    ASSERT_EQ(response.status, 200) << response.body;
    const char* secrets[] = { "q-token-1", "q-roompwd-2", "q-encoded-3", "h-bearer-4", "h-cookie-5",
        "h-xtoken-6", "b-password-7", "b-ownerkey-8", "b-token-9", "b-roompwd-10", "b-userpwd-11",
        "f-form-12", "f-formtoken-13", "q-pwd-14", "q-wxcode-15", "p-basic-16", "c-setcookie-17" };
    for (const char* secret : secrets)
        EXPECT_EQ(response.body.find(secret), std::string::npos) << secret << " shown: " << response.body;

    const Json::Value shown = parse(response.body)[wire::kReplyData]["requests"];
    ASSERT_EQ(shown.size(), std::size(requests)) << response.body;
    // Returns the value of the first header with the given lowercase name, or "(none)" when the
    // request had no such header.
    const auto header = [](const Json::Value& recorded, const std::string& name) {
        for (const Json::Value& pair : recorded["headers"]) {
            if (pair[0] == name)
                return pair[1].asString();
        }
        return std::string("(none)");
    };
    // Only the values are masked. The percent-encoded name is masked as well and is still shown
    // encoded, and the non-secret page=2 stays as it is.
    EXPECT_EQ(shown[0]["query"], "token=***&room_pwd=***&%74oken=***&page=2");
    EXPECT_EQ(header(shown[0], "authorization"), "Bearer ***");
    EXPECT_EQ(header(shown[0], "cookie"), "***");
    EXPECT_EQ(parse(shown[0]["plain_body"].asString())["name"], "shown-name");
    EXPECT_EQ(parse(shown[0]["plain_body"].asString())["nested"]["owner_key"], "***");
    EXPECT_EQ(header(shown[1], "content-type"), "text/plain");
    // A body that is not JSON is shown only as its size and type. Here the 39-byte form body gives
    // "(39 bytes, not JSON, of type "text/plain")".
    EXPECT_EQ(shown[1]["plain_body"],
        "(" + std::to_string(requests[1].body.size()) + R"( bytes, not JSON, of type "text/plain"))");
    EXPECT_EQ(shown[2]["query"], "pwd=***&wx_code=***");
    EXPECT_EQ(header(shown[2], "proxy-authorization"), "Basic ***");
    // A GET has no body, so its plain body is shown as an empty string.
    EXPECT_EQ(shown[2]["plain_body"], "");

    // The service itself keeps what it received, for tests in its process.
    EXPECT_EQ(service->requests()[0].header("authorization"), "Bearer h-bearer-4");
}
