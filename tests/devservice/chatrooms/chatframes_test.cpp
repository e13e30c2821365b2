// What members send into a chat room over their WebSocket: frames of the wrong shape are refused to their
// sender and reach nobody else; a flood is bounded where it comes in, refused to its sender and never
// closing a member that reads; a member that reads nothing more is let go.
#include <devservice/chatrooms/memberoutbox.h>
#include <devservice/chatrooms/roombudget.h>
#include <devservice/chatrooms/senderbudget.h>
#include <devservice/service.h>
#include <devservice/http/servicetable.h>

#include "devservice/chatmember.h"
#include "support/safety_bound.h"
#include "support/scoped_env.h"

#include <korvex/zovnet.h>

#include <json/reader.h>
#include <json/writer.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>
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
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

using chattest::Member;
using chattest::parseJson;
using chattest::textFrame;
using chattest::textsOf;
using chattest::waitFor;
using devservice::Service;
namespace wire = devservice::wire;

namespace {

// Plain HTTP unless a test covers TLS as well: a TLS exchange is slow under the sanitizers.
class ChatFramesTest : public ::testing::Test {
protected:
    void SetUp() override { start(false); }

    void start(bool https, size_t departedGuestsKept = Service::Options().departedGuestsKept,
        qint64 comeBackMs = Service::Options().departedGuestsComeBackMs)
    {
        Service::Options options;
        options.https = https;
        options.departedGuestsKept = departedGuestsKept;
        options.departedGuestsComeBackMs = comeBackMs;
        service = std::make_unique<Service>(options);
        std::string error;
        ASSERT_TRUE(service->start(&error)) << error;
        if (https)
            trust.emplace("TAVICAST_CA_FILE", service->caFile());
    }

    Json::Value call(const std::string& action, const std::string& body)
    {
        return reply(action, body)[wire::kReplyData];
    }

    // A room with the password "p", made and joined by its owner: the room's id and the owner's join reply.
    std::pair<std::string, Json::Value> ownedRoom()
    {
        const Json::Value room = call("create", R"({"password":"p"})");
        const std::string roomId = room["room_id"].asString();
        return { roomId,
            call("join",
                R"({"room_id":")" + roomId + R"(","password":"p","owner_key":")"
                    + room["owner_key"].asString() + R"("})") };
    }
    Json::Value joinAsGuest(const std::string& roomId)
    {
        return call("join", R"({"room_id":")" + roomId + R"(","password":"p"})");
    }

    // The whole reply, its code too.
    Json::Value reply(const std::string& action, const std::string& body)
    {
        const Zov_Client::ZovResponse response
            = Zov_Client::ZovNet(service->baseUrl()).post("/chat/room/" + action, body);
        return parseJson(response.body);
    }

    void connect(Member& member, const std::string& roomId, const std::string& token, const char* name)
    {
        if (trust) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            tls.setCaCertificates(authority());
            member.socket.setSslConfiguration(tls);
        }
        member.socket.open(chatUrl(roomId, token, name));
        ASSERT_TRUE(waitFor([&] { return !member.named("peers").empty(); }))
            << member.socket.errorString().toStdString();
    }

    QUrl chatUrl(const std::string& roomId, const std::string& token, const QString& name)
    {
        QUrl url(QString::fromStdString(service->baseUrl()) + "/chat");
        url.setScheme(url.scheme() == "https" ? "wss" : "ws");
        QUrlQuery query;
        query.addQueryItem("room", QString::fromStdString(roomId));
        query.addQueryItem("token", QString::fromStdString(token));
        query.addQueryItem("name", name);
        url.setQuery(query);
        return url;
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
    const auto [roomId, host] = ownedRoom();
    const Json::Value guest = joinAsGuest(roomId);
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
    // Connects and completes the WebSocket handshake; false with the reason otherwise. With `smallSegments`
    // the service sends it segments of 536 bytes, so that the system holds little of what waits for it (its
    // sending buffer is sized by the segments) and the rest waits in the service.
    bool connect(quint16 port, const std::string& roomId, const std::string& token, std::string& error,
        const QList<QSslCertificate>& authority = {}, bool smallSegments = false)
    {
        // The buffer is set before the connection, so the window it offers stays small from the start.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        const int segment = 536;
        if (smallSegments)
            ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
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

    // Reads frames until a close frame, keeping the events before it; the close's code, or -1 when the
    // connection ended or stalled without one.
    int readUntilClose()
    {
        readAgain();
        for (;;) {
            const std::optional<std::pair<int, std::string>> frame = nextFrame();
            if (frame && frame->first == 0x8)
                return frame->second.size() >= 2 ? (quint8(frame->second[0]) << 8) | quint8(frame->second[1])
                                                 : 0;
            if (frame && frame->first == 0x1)
                events.push_back(parseJson(frame->second));
            if (!frame && !receive())
                return -1;
        }
    }
    std::vector<Json::Value> events; // kept by readUntilClose()

    // Queues a text frame as a client sends it (masked); it goes out as the event loop runs.
    void send(const QString& frame)
    {
        const QByteArray payload = frame.toUtf8();
        QByteArray header(1, char(0x81));
        if (payload.size() < 126) {
            header += char(0x80 | payload.size());
        } else {
            header += char(0x80 | 126);
            header += char((payload.size() >> 8) & 0xff);
            header += char(payload.size() & 0xff);
        }
        const char mask[4] = { 0x12, 0x34, 0x56, 0x78 };
        QByteArray masked = payload;
        for (int i = 0; i < masked.size(); ++i)
            masked[i] = char(masked[i] ^ mask[i % 4]);
        m_socket.write(header + QByteArray(mask, 4) + masked);
    }
    // Whether all it sent is written, or its connection is gone.
    bool doneSending() const
    {
        return m_socket.state() != QAbstractSocket::ConnectedState
            || (m_socket.bytesToWrite() == 0 && m_socket.encryptedBytesToWrite() == 0);
    }

    // From now on takes about `bytesPerSecond`, a little every few milliseconds on the event loop, keeping
    // the texts of the "text" events it finds, until a close frame, whose code it keeps.
    void readAt(qint64 bytesPerSecond)
    {
        const qint64 step = bytesPerSecond / 100;
        m_socket.setReadBufferSize(step);
        QObject::connect(&m_pace, &QTimer::timeout, [this, step] {
            m_received += m_socket.read(step).toStdString();
            while (const std::optional<std::pair<int, std::string>> frame = nextFrame()) {
                if (frame->first == 0x1) {
                    const Json::Value event = parseJson(frame->second);
                    if (event["event"] == "text")
                        texts.push_back(event["text"].asString());
                } else if (frame->first == 0x8) {
                    closeCode = frame->second.size() >= 2
                        ? (quint8(frame->second[0]) << 8) | quint8(frame->second[1])
                        : 0;
                    m_pace.stop();
                }
            }
        });
        m_pace.start(10);
    }
    std::vector<std::string> texts;
    int closeCode = -1; // none yet
    // Takes nothing more from now on (Qt holds no more than the step of readAt()).
    void stopReading() { m_pace.stop(); }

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
    QTimer m_pace;
};

// A room of members that read (the owner first) and one on a socket of its own that reads only when told, all
// connected through the fixture's service.
struct Room {
    std::string id;
    std::vector<std::unique_ptr<Member>> readers;
    Json::Value stalled; // its join reply
    StalledMember stalledSide;
};

class ChatFloodTest : public ChatTransportTest {
protected:
    // The room and its members share the test's thread: a busy machine reads a burst pasted at once so
    // slowly, over TLS most, that its refusals go on past the time after which a sender counts as keeping on.
    // These tests are about bursts, not about a sender that keeps on.
    ScopedEnv burstReadSlowly { "TAVICAST_CHAT_SENDER_KEEPS_ON_MS", "240000" };

    Json::Value join(const std::string& roomId, const std::string& ownerKey = std::string())
    {
        return call("join",
            R"({"room_id":")" + roomId + R"(","password":"p")"
                + (ownerKey.empty() ? std::string() : R"(,"owner_key":")" + ownerKey + "\"") + "}");
    }

    // `readers` members that read, and one that does not.
    void open(Room& room, int readers)
    {
        const Json::Value created = call("create", R"({"password":"p"})");
        room.id = created["room_id"].asString();
        for (int i = 0; i < readers; ++i) {
            room.readers.push_back(std::make_unique<Member>());
            const Json::Value joined
                = join(room.id, i == 0 ? created["owner_key"].asString() : std::string());
            connect(*room.readers.back(), room.id, joined["token"].asString(), i == 0 ? "host" : "guest");
        }
        room.stalled = join(room.id);
        std::string error;
        ASSERT_TRUE(room.stalledSide.connect(
            service->port(), room.id, room.stalled["token"].asString(), error, authority()))
            << error;
        ASSERT_TRUE(waitFor([&] {
            return std::all_of(room.readers.begin(), room.readers.end(), [&](const auto& m) {
                const std::vector<Json::Value> joined = m->named("joined");
                return std::any_of(joined.begin(), joined.end(),
                    [&](const Json::Value& e) { return e["peer"]["user_id"] == room.stalled["user_id"]; });
            });
        }));
    }

    // Waits until every reader heard that the member that reads nothing left, once, and its connection ended.
    void expectOnlyTheStalledLeft(Room& room)
    {
        ASSERT_TRUE(waitFor(
            [&] {
                return std::all_of(room.readers.begin(), room.readers.end(),
                    [](const auto& m) { return m->count("left") > 0; });
            },
            devservice::MemberOutbox::kStalledMs + 20000));
        for (const auto& member : room.readers) {
            ASSERT_EQ(member->named("left").size(), 1u);
            EXPECT_EQ(member->named("left")[0]["peer"]["user_id"], room.stalled["user_id"]);
            EXPECT_EQ(member->socket.state(), QAbstractSocket::ConnectedState);
        }
        bool connected = true;
        for (const devservice::ChatRoomSnapshot& snapshot : service->chatRooms()) {
            for (const auto& member : snapshot.members) {
                if (member.memberId == room.stalled["user_id"].asInt64())
                    connected = member.connected;
            }
        }
        EXPECT_FALSE(connected) << "its record stays, unconnected, as after any closed connection";
    }
};

// "n:" and the filler up to the largest text.
std::string numbered(size_t n, char filler)
{
    const std::string number = std::to_string(n) + ":";
    return number + std::string(devservice::ChatRoomService::kMaxTextBytes - number.size(), filler);
}

// A member that stops reading is closed once much waits for it and it takes nothing for a while, and leaves
// the room as any member does; the members that read get every text, in order, and hear that it left.
TEST_P(ChatFloodTest, AMemberThatStopsReadingIsClosedAndLeaves)
{
    Room room;
    open(room, 2);
    Member& talker = *room.readers[0];
    // Three times the bound of what may wait for a member, within the talker's burst allowance.
    const size_t count = size_t(
        3 * devservice::MemberOutbox::kStalledBytes / qint64(devservice::ChatRoomService::kMaxTextBytes));
    for (size_t i = 0; i < count; ++i)
        talker.socket.sendTextMessage(textFrame(numbered(i, 'x')));
    expectOnlyTheStalledLeft(room);
    EXPECT_EQ(talker.count("error"), 0u);

    // Reading again, it finds the close frame, whose code says why, and then the end.
    EXPECT_EQ(room.stalledSide.readUntilClose(), 1008);
    EXPECT_TRUE(room.stalledSide.ended());

    // The members that read got every text, in order, and the room still carries the talk.
    talker.socket.sendTextMessage(textFrame("after"));
    for (const auto& member : room.readers) {
        ASSERT_TRUE(waitFor([&] { return member->count("text") == count + 1; }));
        const std::vector<std::string> texts = textsOf(*member);
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(texts[i], numbered(i, 'x'));
        EXPECT_EQ(texts[count], "after");
    }
}

// One member pastes far more at once than the room takes: what goes beyond its burst allowance is refused to
// it, one refusal a text; everything taken reaches every member that reads, the sender included, once and in
// order; nobody who reads is closed, the sender neither (it stopped). Only the member that reads nothing
// goes, and the others are told.
TEST_P(ChatFloodTest, ABurstIsRefusedBeyondItsAllowanceAndClosesOnlyTheMemberThatDoesNotRead)
{
    Room room;
    open(room, 3);
    Member& sender = *room.readers[2];
    // Texts of 2 KiB: four times the allowance, at a cost the sanitizers bear on a busy machine.
    const size_t burst = 2000;
    const auto text = [](size_t i) { return std::to_string(i) + ":" + std::string(2048, 'x'); };
    for (size_t i = 0; i < burst; ++i)
        sender.socket.sendTextMessage(textFrame(text(i)));
    sender.socket.flush();
    ASSERT_TRUE(waitFor([&] { return sender.count("text") + sender.count("error") == burst; }, 240000))
        << sender.count("text") << " texts, " << sender.count("error") << " refusals";
    const std::vector<std::string> taken = textsOf(sender);
    // Past its share of the room, a sender takes the upper half of the room's allowance, about 230 of these
    // at once; the rate adds some while the burst is read, the more the slower the machine.
    EXPECT_GE(taken.size() * text(0).size(),
        size_t(devservice::RoomBudget::kBurstBytes - devservice::RoomBudget::kReserveBytes) * 2 / 3);
    EXPECT_GT(sender.count("error"), 0u);
    for (size_t i = 1; i < taken.size(); ++i)
        ASSERT_LT(std::stoul(taken[i - 1]), std::stoul(taken[i])) << "in the order sent";
    for (const auto& member : room.readers)
        ASSERT_TRUE(
            waitFor([&] { return member->count("text") >= taken.size(); }, testsupport::kSafetyBoundMs));

    expectOnlyTheStalledLeft(room);
    for (const auto& member : room.readers)
        EXPECT_EQ(textsOf(*member), taken);
    EXPECT_TRUE(room.stalledSide.ended());
}

// A member that reads at 2 MB/s, behind a burst of long escaped texts, is reading: the short text that comes
// next does not close it, and it gets every text the room took, that one too.
TEST_P(ChatFloodTest, AReaderBehindABurstIsKeptWhateverComesNext)
{
    Room room;
    open(room, 2);
    room.stalledSide.readAt(2 * 1000 * 1000);
    Member& sender = *room.readers[1];
    // Far more than the system's buffers on loopback hold (a few MB), escaped.
    const size_t burst = 300;
    for (size_t i = 0; i < burst; ++i)
        sender.socket.sendTextMessage(textFrame(numbered(i, '\x01')));
    // Once the burst reaches the reader, and long before it could have read it all.
    ASSERT_TRUE(waitFor([&] { return !room.stalledSide.texts.empty(); }, testsupport::kSafetyBoundMs));
    // The host's, which the room takes whatever the guests sent.
    room.readers[0]->socket.sendTextMessage(textFrame("after"));
    ASSERT_TRUE(waitFor([&] { return sender.count("text") + sender.count("error") == burst + 1; }, 240000))
        << sender.count("text") << " texts, " << sender.count("error")
        << " refusals; the sender's connection "
        << (sender.socket.state() == QAbstractSocket::ConnectedState
                   ? std::string("is open")
                   : "closed: " + sender.socket.closeReason().toStdString());
    // The host's text may come between the sender's as the room's rate lets more of them go.
    const std::vector<std::string> taken = textsOf(sender);
    ASSERT_EQ(std::count(taken.begin(), taken.end(), "after"), 1);

    ASSERT_TRUE(waitFor(
        [&] { return room.stalledSide.texts.size() >= taken.size() || room.stalledSide.closeCode >= 0; },
        testsupport::kSafetyBoundMs));
    EXPECT_EQ(room.stalledSide.closeCode, -1);
    EXPECT_EQ(room.stalledSide.texts, taken);
    for (const auto& member : room.readers) {
        ASSERT_TRUE(waitFor([&] { return member->count("text") >= taken.size(); }));
        EXPECT_EQ(textsOf(*member), taken);
        EXPECT_EQ(member->count("left"), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, ChatFloodTest, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "wss" : "ws"; });

// Members on their way out (removed, or in a room disposed of) that read nothing are cut off within the
// bound any member that stops reading is held to, and what waited for them goes with their connections.
class LeavingMemberTest : public ChatFramesTest {
protected:
    // A member that talks and reads, counting the frames it gets without reading them: a room of them moves
    // megabytes in a few seconds under the sanitizers.
    struct Talker {
        QWebSocket socket;
        size_t frames = 0;
        size_t refused = 0; // its own texts the room did not take
        Talker()
        {
            QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& frame) {
                ++frames;
                if (frame.contains(QLatin1String("\"event\":\"error\"")))
                    ++refused;
            });
        }
    };

    // The owner's room: its owner and kTalkers guests connected and reading, and `silent` guests that read
    // a little until silence() and nothing after it.
    void open(int silent)
    {
        const Json::Value created = call("create", R"({"password":"p"})");
        roomId = created["room_id"].asString();
        const Json::Value owner = call("join",
            R"({"room_id":")" + roomId + R"(","password":"p","owner_key":")" + created["owner_key"].asString()
                + "\"}");
        ownerToken = owner["token"].asString();
        ASSERT_NO_FATAL_FAILURE(connect(host, roomId, ownerToken, "host"));
        for (int i = 0; i < kTalkers; ++i) {
            const Json::Value joined = call("join", R"({"room_id":")" + roomId + R"(","password":"p"})");
            QUrl url(QString::fromStdString(service->baseUrl()) + "/chat");
            url.setScheme("ws");
            url.setQuery("room=" + QString::fromStdString(roomId)
                + "&token=" + QString::fromStdString(joined["token"].asString()) + "&name=talker");
            talkers.push_back(std::make_unique<Talker>());
            talkers.back()->socket.open(url);
        }
        for (int i = 0; i < silent; ++i) {
            guests.push_back(call("join", R"({"room_id":")" + roomId + R"(","password":"p"})"));
            silentSides.push_back(std::make_unique<StalledMember>());
            std::string error;
            ASSERT_TRUE(silentSides.back()->connect(
                service->port(), roomId, guests.back()["token"].asString(), error))
                << error;
            // A little at first, so that however long the talk takes on a busy machine, they are in the
            // room, reading, until they fall silent.
            silentSides.back()->readAt(20 * 1000);
        }
        ASSERT_TRUE(waitFor([&] { return host.count("joined") == size_t(kTalkers + silent); }));
    }

    // The owner and each talker send a burst of long texts (each about 49 KB as the room writes it): what the
    // room takes of them is megabytes, more than the system's buffers hold for a member on loopback, and the
    // rest is refused to its talker. Once every text is taken or refused, the room has queued what it took
    // for every member.
    void talk()
    {
        constexpr size_t kTexts = 20;
        for (size_t i = 0; i < kTexts; ++i) {
            const QString frame = textFrame(numbered(i, '\x01'));
            host.socket.sendTextMessage(frame);
            for (const auto& talker : talkers)
                talker->socket.sendTextMessage(frame);
        }
        const auto refused = [&] {
            size_t count = host.count("error");
            for (const auto& talker : talkers)
                count += talker->refused;
            return count;
        };
        ASSERT_TRUE(
            waitFor([&] { return host.count("text") + refused() >= kTexts * (talkers.size() + 1); }, 120000));
        all = host.count("text");
        ASSERT_EQ(host.count("left"), 0u) << "the silent guests are still in the room";
    }
    size_t all = 0; // texts the room took

    void silence()
    {
        for (const auto& side : silentSides)
            side->stopReading();
    }

    // The bound: judged stalled after MemberOutbox::kStalledMs without progress, within a judgement; a close
    // not answered is cut off after kStalledCloseMs.
    static constexpr int kCutOffMs = int(devservice::MemberOutbox::kStalledMs)
        + devservice::ChatRoomService::kStalledCloseMs + 2 * devservice::ChatRoomService::kJudgeEveryMs;
    static constexpr int kTalkers = 3;

    std::string roomId;
    std::string ownerToken;
    Member host;
    std::vector<std::unique_ptr<Talker>> talkers;
    std::vector<Json::Value> guests;
    std::vector<std::unique_ptr<StalledMember>> silentSides;
};

// Ten guests that read nothing, each with megabytes of texts waiting for it, remove themselves: each is cut
// off within the bound; the members that read stay.
TEST_F(LeavingMemberTest, GuestsThatRemovedThemselvesAndReadNothingAreCutOff)
{
    constexpr int kGuests = 10;
    ASSERT_NO_FATAL_FAILURE(open(kGuests));
    ASSERT_NO_FATAL_FAILURE(talk());
    ASSERT_EQ(service->chatConnections(), size_t(1 + kTalkers + kGuests));

    silence();
    QElapsedTimer removed;
    removed.start();
    for (const Json::Value& guest : guests) {
        const Json::Value reply = parseJson(
            Zov_Client::ZovNet(service->baseUrl())
                .post("/chat/room/kickout",
                    R"({"room_id":")" + roomId + R"(","password":"p","token":")" + guest["token"].asString()
                        + R"(","user_id":)" + guest["user_id"].asString() + "}")
                .body);
        ASSERT_EQ(reply[wire::kReplyCode].asInt(), 0) << reply.toStyledString();
    }
    EXPECT_TRUE(
        waitFor([&] { return service->chatConnections() == size_t(1 + kTalkers); }, kCutOffMs + 30000))
        << service->chatConnections() - 1 - kTalkers << " removed guests still connected";
    EXPECT_LT(removed.elapsed(), kCutOffMs) << "cut off within the bound";
    EXPECT_TRUE(waitFor([&] { return host.count("left") == size_t(kGuests); })) << host.count("left");
    // The members that read stay, and get everything.
    EXPECT_EQ(host.socket.state(), QAbstractSocket::ConnectedState);
    for (const auto& talker : talkers) {
        EXPECT_TRUE(waitFor([&] { return talker->frames >= all; }, testsupport::kSafetyBoundMs))
            << talker->frames;
        EXPECT_EQ(talker->socket.state(), QAbstractSocket::ConnectedState);
    }
}

// A room disposed of with two guests that read nothing, texts waiting for them: both are cut off, and a
// member that reads gets every text, the notice and the room's close.
TEST_F(LeavingMemberTest, ARoomDisposedOfCutsOffItsSilentGuests)
{
    ASSERT_NO_FATAL_FAILURE(open(2));
    ASSERT_NO_FATAL_FAILURE(talk());
    ASSERT_EQ(service->chatConnections(), size_t(1 + kTalkers + 2));

    silence();
    QElapsedTimer disposed;
    disposed.start();
    const Json::Value reply
        = parseJson(Zov_Client::ZovNet(service->baseUrl())
                        .post("/chat/room/dispose",
                            R"({"room_id":")" + roomId + R"(","password":"p","token":")" + ownerToken + "\"}")
                        .body);
    ASSERT_EQ(reply[wire::kReplyCode].asInt(), 0) << reply.toStyledString();
    EXPECT_TRUE(waitFor([&] { return host.socket.state() == QAbstractSocket::UnconnectedState; },
        testsupport::kSafetyBoundMs));
    EXPECT_EQ(host.count("text"), all);
    EXPECT_EQ(host.count("disposed"), 1u);
    EXPECT_EQ(host.socket.closeCode(), QWebSocketProtocol::CloseCodeNormal);
    EXPECT_TRUE(waitFor([&] { return service->chatConnections() == 0; }, kCutOffMs + 30000))
        << service->chatConnections() << " connections still open";
    EXPECT_LT(disposed.elapsed(), kCutOffMs) << "cut off within the bound";
}

// A member that keeps sending beyond what it may (its own budget, and the room's, which refuses most of it)
// is closed with 1008 and leaves; the members that read stay and get, in order, every text the room took
// from it.
TEST_F(ChatFramesTest, ASenderThatKeepsOnBeyondItsBudgetIsClosedAndNotItsReaders)
{
    const auto [roomId, host] = ownedRoom();
    const Json::Value guest = joinAsGuest(roomId);
    const Json::Value flooder = joinAsGuest(roomId);
    Member hostSide, guestSide, flooderSide;
    connect(hostSide, roomId, host["token"].asString(), "host");
    connect(guestSide, roomId, guest["token"].asString(), "guest");
    connect(flooderSide, roomId, flooder["token"].asString(), "flooder");

    // Four times the rate, steadily (a late tick catches up), until it is closed.
    QTimer pace;
    QElapsedTimer clock;
    size_t sent = 0;
    QObject::connect(&pace, &QTimer::timeout, [&] {
        // Until the room lets it go: then it has only its close frame to read.
        if (hostSide.count("left") > 0)
            return pace.stop();
        const qint64 due = 4 * devservice::SenderBudget::kBytesPerSecond * clock.elapsed() / 1000;
        while (qint64(sent * devservice::ChatRoomService::kMaxTextBytes) < due)
            flooderSide.socket.sendTextMessage(textFrame(numbered(sent++, 'x')));
    });
    clock.start();
    pace.start(20);
    ASSERT_TRUE(waitFor([&] { return flooderSide.socket.state() == QAbstractSocket::UnconnectedState; },
        devservice::SenderBudget::kKeepsOnMs + 60000));
    pace.stop();
    // The service closes with 1008; but a sender still flooding leaves unread data on the service's side of
    // the connection, and closing a socket that holds unread data resets it (TCP), which may discard the
    // close frame before the flooder has read it. So the code is checked where the frame arrived (it names a
    // reason).
    if (!flooderSide.socket.closeReason().isEmpty()) {
        EXPECT_EQ(flooderSide.socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
    }
    EXPECT_GT(flooderSide.count("error"), 0u);

    for (Member* member : { &hostSide, &guestSide }) {
        ASSERT_TRUE(waitFor([&] { return member->count("left") > 0; }));
        EXPECT_EQ(member->named("left")[0]["peer"]["user_id"], flooder["user_id"]);
        EXPECT_EQ(member->socket.state(), QAbstractSocket::ConnectedState);
    }
    const std::vector<std::string> taken = textsOf(hostSide);
    EXPECT_EQ(textsOf(guestSide), taken);
    EXPECT_GE(taken.size() * devservice::ChatRoomService::kMaxTextBytes,
        size_t(devservice::RoomBudget::kBurstBytes - devservice::RoomBudget::kReserveBytes));
    for (size_t i = 1; i < taken.size(); ++i)
        ASSERT_LT(std::stoul(taken[i - 1]), std::stoul(taken[i]));
}

// A sender let go while much of what it sent waits unread still gets what the room sent it before: the echo
// of each text the room took, in order, and the close. Its burst, four times what its budget takes at once,
// counts as keeping on at its second refusal here; it reads nothing until it has sent it all. What waits for
// it waits in the system (its close comes while the rest of its burst is unread) or, with small segments,
// mostly in the room's outbox for it.
TEST_P(ChatTransportTest, ASenderLetGoWithItsBurstUnreadGetsTheEchoOfEveryTextTheRoomTook)
{
    const ScopedEnv keepsOnAtOnce { "TAVICAST_CHAT_SENDER_KEEPS_ON_MS", "1" };
    // It reads nothing while it sends, which a busy machine stretches past the time after which a reader
    // counts as stalled (and is cut off with what waits for it): not what this checks.
    const ScopedEnv sendsForLong { "TAVICAST_CHAT_READER_STALLED_MS", "240000" };
    for (const bool smallSegments : { false, true }) {
        SCOPED_TRACE(smallSegments ? "waiting in the outbox" : "waiting in the system");
        const auto [roomId, host] = ownedRoom();
        const Json::Value flooder = joinAsGuest(roomId);
        Member hostSide;
        connect(hostSide, roomId, host["token"].asString(), "host");
        StalledMember flooderSide;
        std::string error;
        ASSERT_TRUE(flooderSide.connect(
            service->port(), roomId, flooder["token"].asString(), error, authority(), smallSegments))
            << error;

        const size_t count
            = 4 * devservice::SenderBudget::kBurstBytes / devservice::ChatRoomService::kMaxTextBytes;
        for (size_t n = 0; n < count; ++n)
            flooderSide.send(textFrame(numbered(n, 'x')));
        ASSERT_TRUE(waitFor([&] { return hostSide.count("left") > 0 && flooderSide.doneSending(); }));
        EXPECT_EQ(hostSide.named("left")[0]["peer"]["user_id"], flooder["user_id"]);

        EXPECT_EQ(flooderSide.readUntilClose(), int(QWebSocketProtocol::CloseCodePolicyViolated));
        std::vector<std::string> echoed;
        size_t refused = 0;
        for (const Json::Value& event : flooderSide.events) {
            if (event["event"] == "text")
                echoed.push_back(event["text"].asString());
            refused += event["event"] == "error" ? 1 : 0;
        }
        const std::vector<std::string> taken = textsOf(hostSide);
        EXPECT_GT(taken.size(), 10u);
        EXPECT_GT(refused, 0u);
        EXPECT_EQ(echoed.size(), taken.size());
        EXPECT_TRUE(echoed == taken) << "the room relayed texts whose echo never reached their sender";
    }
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

namespace {

// A guest that floods: it reads all that comes, so that it is never the one stalled, but keeps only the
// answers to its own texts (which begin with its mark) and how it was let go.
struct Flooder {
    QWebSocket socket;
    std::string mark;
    int taken = 0;
    int refused = 0;
    std::vector<std::string> refusals; // why, in order
    bool greeted = false;

    explicit Flooder(std::string mark)
        : mark(std::move(mark))
    {
        const QString own = QString::fromStdString("\"text\":\"" + this->mark);
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this, own](const QString& frame) {
            if (frame.startsWith(QLatin1String("{\"event\":\"error\""))) {
                ++refused;
                refusals.push_back(parseJson(frame.toStdString())["message"].asString());
            } else if (frame.startsWith(QLatin1String("{\"event\":\"text\"")) && frame.contains(own))
                ++taken;
            else if (frame.startsWith(QLatin1String("{\"event\":\"self\"")))
                greeted = true;
        });
    }

    // The largest texts, each byte a control character the room writes as a six-byte escape.
    void flood(int count)
    {
        for (int i = 0; i < count; ++i) {
            const std::string number = mark + std::to_string(i) + ":";
            socket.sendTextMessage(textFrame(
                number + std::string(devservice::ChatRoomService::kMaxTextBytes - number.size(), '\x01')));
        }
    }
    // Every text answered, or let go.
    bool answered(int count) const { return taken + refused >= count || !connected(); }
    bool connected() const { return socket.state() == QAbstractSocket::ConnectedState; }
};

// One such text as the room sends it out, at the least.
constexpr qint64 kEscapedText = qint64(devservice::ChatRoomService::kMaxTextBytes) * 6;

// A room under attack by its guests, with its owner, a member reading at 256 KB/s (a poor school line) and
// a member typing a short text every 2 s: whatever the attack, the room sends no more than its budget, the
// reader keeps up and gets every text the room took, the typer's texts all go through, and nobody of these
// is let go.
class ChatRoomAttackTest : public ChatFramesTest {
protected:
    void SetUp() override
    {
        ChatFramesTest::SetUp();
        const Json::Value created = call("create", R"({"password":"p"})");
        roomId = created["room_id"].asString();
        connect(host, roomId, join(created["owner_key"].asString())["token"].asString(), "host");
        connect(typer, roomId, join()["token"].asString(), "typer");
        std::string error;
        ASSERT_TRUE(reader.connect(service->port(), roomId, join()["token"].asString(), error)) << error;
        reader.readAt(256 * 1000);
        QObject::connect(&typing, &QTimer::timeout,
            [this] { typer.socket.sendTextMessage(textFrame("typed " + std::to_string(typed++))); });
        typing.start(2000);
        clock.start();
    }

    Json::Value join(const std::string& ownerKey = std::string())
    {
        return reply("join",
            R"({"room_id":")" + roomId + R"(","password":"p")"
                + (ownerKey.empty() ? std::string() : R"(,"owner_key":")" + ownerKey + "\"")
                + "}")[wire::kReplyData];
    }

    // A guest joined afresh and connected, or nothing when the room refused it (as it paces arrivals).
    std::unique_ptr<Flooder> flooder(const std::string& mark, const QString& name = QStringLiteral("guest"))
    {
        const std::string token = join()["token"].asString();
        if (token.empty())
            return nullptr;
        auto guest = std::make_unique<Flooder>(mark);
        guest->socket.open(chatUrl(roomId, token, name));
        if (!waitFor([&] {
                return guest->greeted || guest->socket.error() != QAbstractSocket::UnknownSocketError;
            })
            || !guest->greeted)
            return nullptr;
        return guest;
    }

    // What the room may have sent since the attack began.
    qint64 roomBound() const
    {
        return devservice::RoomBudget::kBurstBytes
            + devservice::RoomBudget::kBytesPerSecond * clock.elapsed() / 1000;
    }

    // Types on for two more texts, then checks what every attack leaves: see the class's comment.
    void expectTheRoomHeld()
    {
        // Right after the attack, with the room's allowance used, the owner's text goes all the same.
        host.socket.sendTextMessage(textFrame("from the host"));
        const int until = typed + 2;
        ASSERT_TRUE(waitFor([&] { return typed >= until; }, testsupport::kSafetyBoundMs));
        typing.stop();
        ASSERT_TRUE(waitFor(
            [&] {
                const std::vector<std::string> texts = textsOf(host);
                return std::count_if(texts.begin(), texts.end(), [](const std::string& t) {
                    return t.rfind("typed ", 0) == 0;
                }) == typed;
            },
            testsupport::kSafetyBoundMs))
            << typer.count("error") << " of the typer's texts refused";
        EXPECT_EQ(typer.count("error"), 0u);
        EXPECT_EQ(host.count("error"), 0u);
        const std::vector<std::string> atHost = textsOf(host);
        EXPECT_EQ(std::count(atHost.begin(), atHost.end(), "from the host"), 1);
        // What the room took it sent at its rate at most: the reader catches up within seconds.
        const std::vector<std::string> taken = textsOf(host);
        ASSERT_TRUE(waitFor([&] { return reader.texts.size() >= taken.size() || reader.closeCode >= 0; },
            testsupport::kSafetyBoundMs))
            << reader.texts.size() << " of " << taken.size();
        EXPECT_EQ(reader.closeCode, -1);
        EXPECT_EQ(reader.texts, taken);
        EXPECT_EQ(textsOf(typer), taken);
        for (const Member* member : { &host, &typer })
            EXPECT_EQ(member->socket.state(), QAbstractSocket::ConnectedState);
    }

    std::string roomId;
    Member host, typer;
    StalledMember reader;
    QTimer typing;
    int typed = 0;
    QElapsedTimer clock;
};

} // namespace

// Fifty guests each paste 20 of the largest texts at once, each within its own allowance: the room takes
// what its budget allows, refuses the rest to them, and closes nobody.
TEST_F(ChatRoomAttackTest, FiftyGuestsFloodingAtOnce)
{
    std::vector<std::unique_ptr<Flooder>> flooders;
    for (int i = 0; i < 50; ++i) {
        flooders.push_back(flooder("s" + std::to_string(i) + ":"));
        ASSERT_TRUE(flooders.back()) << "guest " << i;
    }
    clock.restart();
    for (auto& guest : flooders)
        guest->flood(20);
    ASSERT_TRUE(waitFor(
        [&] {
            return std::all_of(
                flooders.begin(), flooders.end(), [](const auto& g) { return g->answered(20); });
        },
        240000));
    // A guest may be let go for not reading what the room sends (all fifty read in this one busy process):
    // what the room took is what reached its owner.
    int refused = 0;
    for (const auto& guest : flooders)
        refused += guest->refused;
    EXPECT_GT(refused, 0);
    expectTheRoomHeld();
    const std::vector<std::string> atHost = textsOf(host);
    const qint64 taken = std::count_if(
        atHost.begin(), atHost.end(), [](const std::string& t) { return t.rfind("s", 0) == 0; });
    EXPECT_LE(taken * kEscapedText, roomBound()) << taken << " taken in " << clock.elapsed() << " ms";
    EXPECT_GE(taken * kEscapedText,
        devservice::RoomBudget::kBurstBytes - devservice::RoomBudget::kReserveBytes - kEscapedText);
}

// A guest joins afresh each time, pastes 20 of the largest texts and leaves: a new member brings no new
// allowance, and what the room sends stays within its budget.
TEST_F(ChatRoomAttackTest, AGuestJoiningAfreshEachTime)
{
    int taken = 0, refused = 0;
    for (int cycle = 0; cycle < 15; ++cycle) {
        std::unique_ptr<Flooder> guest = flooder("c" + std::to_string(cycle) + ":");
        ASSERT_TRUE(guest) << "cycle " << cycle;
        guest->flood(20);
        ASSERT_TRUE(waitFor([&] { return guest->answered(20); }, 120000)) << "cycle " << cycle;
        taken += guest->taken;
        refused += guest->refused;
        guest->socket.close();
        ASSERT_TRUE(waitFor([&] { return !guest->connected(); }));
    }
    EXPECT_LE(taken * kEscapedText, roomBound()) << taken << " taken in " << clock.elapsed() << " ms";
    EXPECT_GT(refused, 0);
    expectTheRoomHeld();
}

// A guest pastes twice as many of the largest texts as its own allowance holds: the room takes what the upper
// half of its budget allows and refuses the rest as busy. What the room refused costs the guest nothing, so
// none of the refusals is for the guest having sent too much.
TEST_F(ChatRoomAttackTest, TextsTheRoomRefusesCostTheirSenderNothing)
{
    std::unique_ptr<Flooder> guest = flooder("g:");
    ASSERT_TRUE(guest);
    const int count = int(2 * devservice::SenderBudget::kBurstBytes / kEscapedText);
    guest->flood(count);
    ASSERT_TRUE(waitFor([&] { return guest->answered(count); }));
    EXPECT_GT(guest->taken, 0);
    EXPECT_GT(guest->refused, 0);
    EXPECT_EQ(
        guest->refusals, std::vector<std::string>(size_t(guest->refused), "聊天室消息太多，请稍后再发"));
    expectTheRoomHeld();
}

// Thirty-two guests connect and leave again and again under a 2,700-byte name: the notices of their coming
// and going are paid from the room's budget like texts (coming back brings no new allowance), and connections
// whose notices it cannot pay for are refused.
TEST_F(ChatRoomAttackTest, PresenceChurnWithALongName)
{
    const QString name = QString::fromUtf8("名").repeated(900); // 2,700 bytes of UTF-8
    std::vector<std::string> tokens;
    for (int i = 0; i < 32; ++i)
        tokens.push_back(join()["token"].asString());
    int refused = 0;
    constexpr int kRounds = 10;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<Flooder>> guests;
        for (const std::string& token : tokens) {
            guests.push_back(std::make_unique<Flooder>("p:"));
            guests.back()->socket.open(chatUrl(roomId, token, name));
        }
        ASSERT_TRUE(waitFor(
            [&] {
                return std::all_of(guests.begin(), guests.end(), [](const auto& g) {
                    return g->greeted || g->socket.error() != QAbstractSocket::UnknownSocketError;
                });
            },
            120000));
        for (auto& guest : guests) {
            refused += guest->greeted ? 0 : 1;
            guest->socket.close();
        }
        ASSERT_TRUE(waitFor([&] {
            return std::none_of(guests.begin(), guests.end(), [](const auto& g) { return g->connected(); });
        }));
    }
    const qint64 notices = host.bytes["joined"] + host.bytes["left"];
    EXPECT_LE(notices, roomBound()) << notices << " bytes of " << host.count("joined") << " notices in "
                                    << clock.elapsed() << " ms";
    // On a machine fast enough to churn beyond the budget, some connections were refused.
    ASSERT_GT(host.count("joined"), 0u);
    const qint64 asked
        = kRounds * qint64(tokens.size()) * 2 * host.bytes["joined"] / qint64(host.count("joined"));
    EXPECT_TRUE(refused > 0 || asked <= roomBound())
        << asked << " bytes of notices asked for, " << roomBound() << " allowed";
    expectTheRoomHeld();
}

// Guests that come and go leave no lasting record beyond a bound once they can no longer come back (here at
// once): the one that left first is forgotten (its token no longer admits it), and the last ones can still
// come back.
TEST_F(ChatFramesTest, DepartedGuestsAreForgottenBeyondABound)
{
    constexpr size_t kKept = 8;
    start(false, kKept, 0);
    const Json::Value room = call("create", R"({"password":"p"})");
    const std::string roomId = room["room_id"].asString();
    const std::string inRoom = R"({"room_id":")" + roomId + R"(","password":"p")";
    Member hostSide;
    connect(hostSide, roomId,
        call("join", inRoom + R"(,"owner_key":")" + room["owner_key"].asString() + "\"}")["token"].asString(),
        "host");
    std::vector<std::string> tokens;
    for (int i = 0; i < 30; ++i) {
        tokens.push_back(call("join", inRoom + "}")["token"].asString());
        auto guest = std::make_unique<Member>();
        connect(*guest, roomId, tokens.back(), "guest");
        guest->socket.close();
        ASSERT_TRUE(waitFor([&] { return guest->socket.state() == QAbstractSocket::UnconnectedState; }));
    }
    ASSERT_TRUE(waitFor([&] { return hostSide.count("left") == 30; }));
    const std::vector<devservice::ChatRoomSnapshot> rooms = service->chatRooms();
    ASSERT_EQ(rooms.size(), 1u);
    EXPECT_EQ(rooms[0].members.size(), kKept + 1) << "the host and the last departed guests";

    Member first, last;
    first.socket.open(chatUrl(roomId, tokens.front(), "guest"));
    EXPECT_TRUE(waitFor([&] {
        return first.socket.state() == QAbstractSocket::UnconnectedState
            && first.socket.error() != QAbstractSocket::UnknownSocketError;
    }));
    EXPECT_TRUE(first.events.empty());
    connect(last, roomId, tokens.back(), "guest");

    // Joins that never connect are forgotten within the same bound, and a join that does connect is kept.
    const std::string connecting = call("join", inRoom + "}")["token"].asString();
    for (int i = 0; i < 30; ++i)
        call("join", inRoom + "}");
    EXPECT_EQ(service->chatRooms()[0].members.size(), kKept + 2)
        << "the host, the last guest and the last joins";
    Member late;
    late.socket.open(chatUrl(roomId, connecting, "guest"));
    EXPECT_TRUE(waitFor([&] { return late.socket.state() == QAbstractSocket::UnconnectedState; }))
        << "a join forgotten before it connected is refused";
    const std::string fresh = call("join", inRoom + "}")["token"].asString();
    Member kept;
    connect(kept, roomId, fresh, "guest");
}
