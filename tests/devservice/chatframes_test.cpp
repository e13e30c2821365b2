// What members send into a chat room over their WebSocket: frames of the wrong shape are refused to their
// sender and reach nobody else; a burst of texts reaches every member that reads; a member that reads nothing
// more is let go.
#include <devservice/service.h>
#include <devservice/servicetable.h>

#include "support/scoped_env.h"

#include <korvex/zovnet.h>

#include <json/reader.h>
#include <json/writer.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QUrlQuery>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using devservice::Service;
namespace wire = devservice::wire;

namespace {

Json::Value parse(const std::string& text)
{
    Json::Value value;
    Json::Reader().parse(text, value);
    return value;
}

bool waitFor(const std::function<bool()>& done, int deadlineMs = 20000)
{
    QDeadlineTimer deadline(deadlineMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A member's connection, keeping every event it receives.
struct Member {
    QWebSocket socket;
    std::vector<Json::Value> events;

    Member()
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
            [this](const QString& frame) { events.push_back(parse(frame.toStdString())); });
    }

    size_t count(const std::string& event) const
    {
        return size_t(std::count_if(
            events.begin(), events.end(), [&](const Json::Value& e) { return e["event"] == event; }));
    }

    std::vector<Json::Value> named(const std::string& event) const
    {
        std::vector<Json::Value> out;
        for (const Json::Value& e : events) {
            if (e["event"] == event)
                out.push_back(e);
        }
        return out;
    }
};

// Plain HTTP unless a test covers TLS as well: a TLS exchange is slow under the sanitizers.
class ChatFramesTest : public ::testing::Test {
protected:
    void SetUp() override { start(false); }

    void start(bool https)
    {
        Service::Options options;
        options.https = https;
        service = std::make_unique<Service>(options);
        std::string error;
        ASSERT_TRUE(service->start(&error)) << error;
        if (https)
            trust.emplace("TAVICAST_CA_FILE", service->caFile());
    }

    Json::Value call(const std::string& action, const std::string& body)
    {
        const Zov_Client::ZovResponse response
            = Zov_Client::ZovNet(service->baseUrl()).post("/chat/room/" + action, body);
        return parse(response.body)[wire::kReplyData];
    }

    void connect(Member& member, const std::string& roomId, const std::string& token, const char* name)
    {
        QUrl url(QString::fromStdString(service->baseUrl()) + "/chat");
        url.setScheme(url.scheme() == "https" ? "wss" : "ws");
        if (trust) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setCaCertificates(authority());
            member.socket.setSslConfiguration(tls);
        }
        QUrlQuery query;
        query.addQueryItem("room", QString::fromStdString(roomId));
        query.addQueryItem("token", QString::fromStdString(token));
        query.addQueryItem("name", name);
        url.setQuery(query);
        member.socket.open(url);
        ASSERT_TRUE(waitFor([&] { return !member.named("peers").empty(); }))
            << member.socket.errorString().toStdString();
    }

    // The service's certificate authority over TLS; empty over plain HTTP.
    QList<QSslCertificate> authority() const
    {
        return trust ? QSslCertificate::fromPath(QString::fromStdString(service->caFile()))
                     : QList<QSslCertificate>();
    }

    std::optional<ScopedEnv> trust;
    std::unique_ptr<Service> service;
};

// Over the transport the program uses (wss) and over plain ws.
class ChatTransportTest : public ChatFramesTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override { start(GetParam()); }
};

} // namespace

TEST_F(ChatFramesTest, FramesOfTheWrongShapeAreRefusedToTheirSenderOnly)
{
    const Json::Value room = call("create", R"({"password":"p"})");
    const std::string roomId = room["room_id"].asString();
    const Json::Value host = call("join",
        R"({"room_id":")" + roomId + R"(","password":"p","owner_key":")" + room["owner_key"].asString() + R"("})");
    const Json::Value guest = call("join", R"({"room_id":")" + roomId + R"(","password":"p"})");
    Member hostSide, guestSide;
    connect(hostSide, roomId, host["token"].asString(), "host");
    connect(guestSide, roomId, guest["token"].asString(), "guest");

    const char* malformed[] = {
        R"({"type":"text","text":5})",
        R"({"type":"text","text":{"a":1}})",
        R"({"type":"text"})",
        R"({"type":"cmd"})",
        R"({"type":"cmd","command":["stream_end"]})",
        R"({"type":"cmd","command":null})",
        R"({"type":7})",
        R"([{"type":"text","text":"x"}])",
    };
    for (const char* frame : malformed) {
        SCOPED_TRACE(frame);
        const size_t errors = guestSide.named("error").size();
        guestSide.socket.sendTextMessage(QString::fromUtf8(frame));
        ASSERT_TRUE(waitFor([&] { return guestSide.named("error").size() > errors; }));
    }
    // A sound frame after them comes through; nothing before it did.
    guestSide.socket.sendTextMessage(R"({"type":"cmd","command":"{\"type\":\"ping\"}"})");
    ASSERT_TRUE(waitFor([&] { return !hostSide.named("cmd").empty(); }));
    ASSERT_EQ(hostSide.named("cmd").size(), 1u);
    EXPECT_EQ(hostSide.named("cmd")[0]["command"], R"({"type":"ping"})");
    EXPECT_TRUE(hostSide.named("text").empty());
    EXPECT_TRUE(hostSide.named("error").empty());
}

// A member connection made by hand over a socket with a small receive buffer, which reads nothing after the
// handshake unless asked: its peer's data piles up in the service. Over TLS when given an authority to trust.
class StalledMember {
public:
    // Connects and completes the WebSocket handshake; false with the reason otherwise.
    bool connect(quint16 port, const std::string& roomId, const std::string& token, std::string& error,
        const QList<QSslCertificate>& authority = {})
    {
        // The buffer is set before the connection, so the window it offers stays small from the start.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
            || !m_socket.setSocketDescriptor(fd)) {
            ::close(fd);
            error = "connect failed";
            return false;
        }
        // Nor does Qt take more off the system than this while the test reads nothing.
        m_socket.setReadBufferSize(small);
        if (!authority.isEmpty()) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setCaCertificates(authority);
            m_socket.setSslConfiguration(tls);
            m_socket.setPeerVerifyName("127.0.0.1");
            m_socket.startClientEncryption();
            if (!m_socket.waitForEncrypted(kWaitMs)) {
                error = "no TLS: " + m_socket.errorString().toStdString();
                return false;
            }
        }
        const std::string request = "GET /chat?room=" + roomId + "&token=" + token
            + "&name=stalled HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
            + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
              "dGhlIHNhbXBsZSBub25jZQ==\r\n"
              "Sec-WebSocket-Version: 13\r\n\r\n";
        m_socket.write(request.data(), qint64(request.size()));
        while (m_received.find("\r\n\r\n") == std::string::npos) {
            if (!receive()) {
                error = "no handshake reply: " + m_received;
                return false;
            }
        }
        if (m_received.rfind("HTTP/1.1 101", 0) != 0) {
            error = "handshake refused: " + m_received;
            return false;
        }
        m_received.erase(0, m_received.find("\r\n\r\n") + 4);
        return true;
    }

    // Reads frames until a close frame; its code, or -1 when the connection ended or stalled without one.
    int readUntilClose()
    {
        readAgain();
        for (;;) {
            const std::optional<std::pair<int, std::string>> frame = nextFrame();
            if (frame && frame->first == 0x8)
                return frame->second.size() >= 2 ? (quint8(frame->second[0]) << 8) | quint8(frame->second[1])
                                                 : 0;
            if (!frame && !receive())
                return -1;
        }
    }

    // Whether the service ended the connection (after its close frame, or cutting it off).
    bool ended()
    {
        readAgain();
        while (receive()) { }
        return m_socket.state() == QAbstractSocket::UnconnectedState;
    }

private:
    static constexpr int kWaitMs = 20000;

    // Reading again, it takes all that comes (over TLS, a full buffer would keep waiting for nothing).
    void readAgain() { m_socket.setReadBufferSize(0); }

    bool receive()
    {
        if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(kWaitMs))
            return false;
        m_received += m_socket.readAll().toStdString();
        return true;
    }

    // The next whole frame received, as opcode and payload (the service's frames are not masked).
    std::optional<std::pair<int, std::string>> nextFrame()
    {
        if (m_received.size() < 2)
            return std::nullopt;
        const int opcode = quint8(m_received[0]) & 0x0f;
        quint64 length = quint8(m_received[1]) & 0x7f;
        size_t header = 2;
        if (length >= 126) {
            const size_t bytes = length == 126 ? 2 : 8;
            if (m_received.size() < 2 + bytes)
                return std::nullopt;
            length = 0;
            for (size_t i = 0; i < bytes; ++i)
                length = (length << 8) | quint8(m_received[2 + i]);
            header += bytes;
        }
        if (m_received.size() < header + length)
            return std::nullopt;
        std::pair<int, std::string> frame { opcode, m_received.substr(header, size_t(length)) };
        m_received.erase(0, header + size_t(length));
        return frame;
    }

    QSslSocket m_socket;
    std::string m_received;
};

// A member that stops reading is closed once what waits for it passes the bound, and leaves the room as any
// member does; the members that read get every text, in order, and hear that it left.
TEST_P(ChatTransportTest, AMemberThatStopsReadingIsClosedAndLeaves)
{
    const Json::Value room = call("create", R"({"password":"p"})");
    const std::string roomId = room["room_id"].asString();
    const Json::Value host = call("join",
        R"({"room_id":")" + roomId + R"(","password":"p","owner_key":")" + room["owner_key"].asString()
            + R"("})");
    const Json::Value guest = call("join", R"({"room_id":")" + roomId + R"(","password":"p"})");
    const Json::Value stalled = call("join", R"({"room_id":")" + roomId + R"(","password":"p"})");
    Member talker, listener;
    connect(talker, roomId, host["token"].asString(), "host");
    connect(listener, roomId, guest["token"].asString(), "guest");
    StalledMember stalledSide;
    std::string error;
    ASSERT_TRUE(stalledSide.connect(service->port(), roomId, stalled["token"].asString(), error, authority()))
        << error;
    const auto joined = [&](const Member& member) {
        for (const Json::Value& event : member.named("joined")) {
            if (event["peer"]["user_id"] == stalled["user_id"])
                return true;
        }
        return false;
    };
    ASSERT_TRUE(waitFor([&] { return joined(talker) && joined(listener); }));

    // Texts of the largest size, each back at the talker before the next but a few go out, until the stalled
    // member has left or four times the bound went its way.
    const std::string filler(devservice::ChatRoomService::kMaxTextBytes - 16, 'x');
    const size_t limit = size_t(4 * devservice::ChatRoomService::kMaxUnsentBytes) / filler.size();
    size_t sent = 0;
    while (talker.count("left") == 0 && sent < limit) {
        const std::string text = std::to_string(sent) + ":" + filler;
        Json::Value frame(Json::objectValue);
        frame["type"] = "text";
        frame["text"] = text;
        talker.socket.sendTextMessage(QString::fromStdString(Json::FastWriter().write(frame)));
        ++sent;
        ASSERT_TRUE(waitFor([&] { return talker.count("text") + 8 >= sent; }));
    }
    ASSERT_TRUE(waitFor([&] { return !talker.named("left").empty() && !listener.named("left").empty(); }))
        << "after " << sent << " texts";
    for (const Member* member : { &talker, &listener }) {
        ASSERT_EQ(member->named("left").size(), 1u);
        EXPECT_EQ(member->named("left")[0]["peer"]["user_id"], stalled["user_id"]);
    }
    EXPECT_GT(sent * filler.size(), size_t(devservice::ChatRoomService::kMaxUnsentBytes));

    // The stalled member's record stays, unconnected, as after any closed connection.
    bool connected = true;
    for (const devservice::ChatRoomSnapshot& snapshot : service->chatRooms()) {
        for (const auto& member : snapshot.members) {
            if (member.memberId == stalled["user_id"].asInt64())
                connected = member.connected;
        }
    }
    EXPECT_FALSE(connected);

    // Reading again, it finds everything before the close frame, whose code says why, and then the end.
    EXPECT_EQ(stalledSide.readUntilClose(), 1008);
    EXPECT_TRUE(stalledSide.ended());

    // The members that read got every text, in order, and the room still carries the talk.
    talker.socket.sendTextMessage(R"({"type":"text","text":"after"})");
    ASSERT_TRUE(
        waitFor([&] { return talker.count("text") == sent + 1 && listener.count("text") == sent + 1; }));
    for (const Member* member : { &talker, &listener }) {
        const std::vector<Json::Value> texts = member->named("text");
        for (size_t i = 0; i < sent; ++i)
            ASSERT_EQ(texts[i]["text"].asString(), std::to_string(i) + ":" + filler);
        EXPECT_EQ(texts[sent]["text"], "after");
    }
}

// A member that sends many texts at once closes nobody who reads: each member that reads, the sender too
// (the room echoes texts to it), gets every text once, in order, and stays. Both bursts are larger than the
// bound for every member. A member that reads nothing is still closed, and the others hear that it left.
TEST_P(ChatTransportTest, ABurstOfTextsClosesOnlyTheMemberThatDoesNotRead)
{
    const Json::Value room = call("create", R"({"password":"p"})");
    const std::string roomId = room["room_id"].asString();
    Member members[4];
    const Json::Value host = call("join",
        R"({"room_id":")" + roomId + R"(","password":"p","owner_key":")" + room["owner_key"].asString()
            + R"("})");
    connect(members[0], roomId, host["token"].asString(), "host");
    for (int i = 1; i < 4; ++i) {
        const Json::Value guest = call("join", R"({"room_id":")" + roomId + R"(","password":"p"})");
        connect(members[i], roomId, guest["token"].asString(), "guest");
    }
    const Json::Value stalled = call("join", R"({"room_id":")" + roomId + R"(","password":"p"})");
    StalledMember stalledSide;
    std::string error;
    ASSERT_TRUE(stalledSide.connect(service->port(), roomId, stalled["token"].asString(), error, authority()))
        << error;
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(std::begin(members), std::end(members), [&](const Member& m) {
            const std::vector<Json::Value> joined = m.named("joined");
            return std::any_of(joined.begin(), joined.end(),
                [&](const Json::Value& e) { return e["peer"]["user_id"] == stalled["user_id"]; });
        });
    }));

    const size_t largest = devservice::ChatRoomService::kMaxTextBytes;
    const struct {
        const char* name;
        size_t count;
        char filler;
    } bursts[] = {
        // The room writes each of these bytes as a six-byte escape.
        { "100 texts of the largest size, escaped", 100, '\x01' },
        { "600 plain texts of the largest size", 600, 'x' },
    };
    size_t before = 0;
    for (const auto& burst : bursts) {
        SCOPED_TRACE(burst.name);
        std::vector<std::string> texts;
        for (size_t i = 0; i < burst.count; ++i) {
            const std::string number = std::to_string(i) + ":";
            texts.push_back(number + std::string(largest - number.size(), burst.filler));
            Json::Value frame(Json::objectValue);
            frame["type"] = "text";
            frame["text"] = texts.back();
            members[0].socket.sendTextMessage(QString::fromStdString(Json::FastWriter().write(frame)));
        }
        // At once: as much as the system takes now, not a block a turn.
        members[0].socket.flush();
        ASSERT_TRUE(waitFor(
            [&] {
                return std::all_of(std::begin(members), std::end(members), [&](const Member& m) {
                    return m.count("text") >= before + burst.count
                        || m.socket.state() != QAbstractSocket::ConnectedState;
                });
            },
            120000));
        for (const Member& member : members) {
            ASSERT_EQ(member.socket.state(), QAbstractSocket::ConnectedState)
                << member.socket.closeReason().toStdString();
            const std::vector<Json::Value> received = member.named("text");
            ASSERT_EQ(received.size(), before + burst.count);
            for (size_t i = 0; i < burst.count; ++i)
                ASSERT_EQ(received[before + i]["text"].asString(), texts[i]) << "text " << i;
        }
        before += burst.count;
    }

    // Only the member that read nothing left, and its connection ends. (Its close frame waits behind all that
    // was sent to it, which the service cuts off after a while: the other test reads it in time.)
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(
            std::begin(members), std::end(members), [](const Member& m) { return m.count("left") > 0; });
    }));
    for (const Member& member : members) {
        ASSERT_EQ(member.named("left").size(), 1u);
        EXPECT_EQ(member.named("left")[0]["peer"]["user_id"], stalled["user_id"]);
    }
    EXPECT_TRUE(stalledSide.ended());
}

INSTANTIATE_TEST_SUITE_P(Transports, ChatTransportTest, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "wss" : "ws"; });

// The reading of one frame on its own, for the shapes the room takes.
TEST(ChatFrameReading, TakesTextsAndCommandsOfTheirLimits)
{
    using Frame = devservice::ChatRoomService::Frame;
    const std::string longText(devservice::ChatRoomService::kMaxTextBytes + 1, 'x');
    const struct {
        std::string frame;
        Frame::Kind kind;
        std::string content;
    } cases[] = {
        { R"({"type":"text","text":"你好"})", Frame::Text, "你好" },
        { R"({"type":"cmd","command":""})", Frame::Command, "" },
        { R"({"type":"text","text":")" + longText + R"("})", Frame::Refused, "" },
        { R"({"type":"text","text":")" + longText.substr(1) + R"("})", Frame::Text, longText.substr(1) },
        { R"({"type":"cmd","command":1e19})", Frame::Refused, "" },
        { R"({"type":"shout","text":"x"})", Frame::Refused, "" },
        { R"({"type":"text","text":"x","x":)" + std::string(1001, '[') + std::string(1001, ']') + "}",
            Frame::Refused, "" },
        { "not json", Frame::Refused, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame.substr(0, 60));
        const Frame read = devservice::ChatRoomService::readFrame(c.frame);
        EXPECT_EQ(read.kind, c.kind);
        EXPECT_EQ(read.content, c.content);
        EXPECT_EQ(read.refusal.empty(), c.kind != Frame::Refused);
    }
}
