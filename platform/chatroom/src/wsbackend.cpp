#include "wsbackend.h"

#include <korvex/zovnet.h>

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <jsonread/jsonread.h>

#include <json/writer.h>

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace cr {

namespace {

    // Outwaits the service's delayed acknowledgement (at most 200 ms) many times over.
    constexpr int kAcknowledgeTimeoutMs = 2000;
    // How long a room's connection is kept, after the room's last calls, for the service to close it.
    constexpr int kPeerCloseTimeoutMs = 2000;
    // The part of a room's ending kept for its leave or disposal, in hundredths of the ending's bound: the
    // calls before it (an owner's un-silencings, one per member) spend only the rest, however many they are
    // and however slowly the service answers them.
    constexpr int kLastCallSharePercent = 50;
    constexpr char kDefaultDevice[] = "PC";

    std::string compact(const Json::Value& value)
    {
        Json::FastWriter writer;
        writer.omitEndingLineFeed();
        return writer.write(value);
    }

    // One administration call: POST <host><path> with a JSON body; the reply is {"errcode", "errmsg",
    // "result"}. Error texts name the call, never the body (which holds the room's password).
    bool call(const std::string& host, const std::string& path, const Json::Value& body, Json::Value& result,
        std::string& error, int timeoutMs = timeouts().callMs)
    {
        if (host.empty()) {
            error = "no chat-room service address";
            return false;
        }
        Zov_Client::ZovNet net(host);
        net.appendHeader("Content-Type", "application/json");
        net.setTimeoutMs(std::max(1, timeoutMs));
        const Zov_Client::ZovResponse response = net.post(path, compact(body));
        if (response.status < 100) {
            error = path + ": transfer failed (" + std::to_string(response.status) + "): " + response.body;
            return false;
        }
        if (response.status != 200) {
            error = path + ": HTTP status " + std::to_string(response.status);
            return false;
        }
        return readCallReply(path, response.body, result, error);
    }

    // The system's authorities: those of the folders OpenSSL's SSL_CERT_DIR names (colon-separated), as the
    // administration calls take them, else Qt's system store. Reading a store is slow (hundreds of files):
    // once per process and folder list.
    QList<QSslCertificate> systemCertificates()
    {
        static std::mutex mutex;
        static std::optional<std::string> readFor;
        static QList<QSslCertificate> certificates;
        const char* variable = std::getenv("SSL_CERT_DIR");
        const std::string folders = variable ? variable : "";
        std::lock_guard<std::mutex> lock(mutex);
        if (readFor != folders) {
            certificates.clear();
            if (folders.empty()) {
                certificates = QSslConfiguration::systemCaCertificates();
            } else {
                for (const QString& folder : QString::fromLocal8Bit(variable).split(':', Qt::SkipEmptyParts))
                    certificates += QSslCertificate::fromPath(
                        folder + QStringLiteral("/*"), QSsl::Pem, QSslCertificate::PatternSyntax::Wildcard);
            }
            readFor = folders;
        }
        return certificates;
    }

    bool call(const std::string& path, const Json::Value& body, Json::Value& result, std::string& error)
    {
        return call(endpoints().host, path, body, result, error);
    }

    // Flushed is not yet there: the system sends a connection's segments only as fast as its peer
    // acknowledges them, so the room's disposal, a call on a fresh connection, could overtake frames sent
    // just before it (the owner's "stream_end"). Waits, within a bound, until the service has acknowledged
    // every byte sent on the room's connection `descriptor`: the service reads what it holds of the room's
    // connections before disposing.
    void awaitAcknowledged(int descriptor,
        std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max())
    {
        if (descriptor < 0)
            return;
        const auto deadline = std::min(
            until, std::chrono::steady_clock::now() + std::chrono::milliseconds(kAcknowledgeTimeoutMs));
        int unacknowledged = 0;
        while (ioctl(descriptor, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged > 0
            && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // The service closes a member's connection once it has let the member go (the room disposed of, the
    // member removed). Closing it here first would have the service tell the others that this member left
    // while the room still stood. Waits, within a bound, for the service's close; what arrives meanwhile is
    // dropped.
    void awaitClosedByPeer(int descriptor, std::chrono::steady_clock::time_point until)
    {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline
            = std::min(until, Clock::now() + std::chrono::milliseconds(kPeerCloseTimeoutMs));
        char sink[4096];
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return;
            pollfd ready { descriptor, POLLIN | POLLRDHUP, 0 };
            const int polled = ::poll(&ready, 1, int(left));
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled <= 0)
                return;
            const ssize_t got = ::recv(descriptor, sink, sizeof sink, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                return;
        }
    }

    // What every call about one member of a room carries; `Request` is one of the room's member requests.
    template <typename Request> Json::Value memberBody(const Request& request, const std::string& token)
    {
        Json::Value body(Json::objectValue);
        body["room_id"] = request.roomId;
        body["password"] = request.password;
        body["token"] = token;
        body["chat_id"] = request.chatId;
        body["user_id"] = Json::Int64(request.memberId);
        return body;
    }

    Json::Value kickoutBody(const ChatRoom::ReqKickOut& request, const std::string& token)
    {
        Json::Value body = memberBody(request, token);
        body["kick_type"] = request.kickType;
        return body;
    }

    Json::Value forbidBody(const ChatRoom::ReqForbiddenWords& request, const std::string& token)
    {
        Json::Value body = memberBody(request, token);
        body["forbid"] = request.forbid;
        body["seconds"] = request.seconds;
        return body;
    }

    Json::Value disposeBody(const std::string& roomId, const std::string& password, const std::string& token)
    {
        Json::Value body(Json::objectValue);
        body["room_id"] = roomId;
        body["password"] = password;
        body["token"] = token;
        return body;
    }

    // The calls of a room that is gone. The room's connection stays open through a descriptor of its own
    // until these go, so that it closes after the room's last calls as it did when the room made them. The
    // calls and the wait for the service's close share one deadline, set when they are cut loose; the leave
    // and the disposal, which end the room for this member or for everyone, may use all of it, the calls
    // before them only what precedes the last call's share.
    class DetachedCalls final : public RoomCalls {
    public:
        using Clock = std::chrono::steady_clock;

        DetachedCalls(std::string host, std::string token, int descriptor)
            : DetachedCalls(std::move(host), std::move(token), descriptor, Clock::now(), timeouts().endingMs)
        {
        }
        ~DetachedCalls() override
        {
            if (m_descriptor < 0)
                return;
            if (m_letGo)
                awaitClosedByPeer(m_descriptor, m_deadline);
            ::close(m_descriptor);
        }
        DetachedCalls(const DetachedCalls&) = delete;
        DetachedCalls& operator=(const DetachedCalls&) = delete;

        bool kickout(const ChatRoom::ReqKickOut& request, std::string& error) override
        {
            return letGoIf(make("/chat/room/kickout", kickoutBody(request, m_token), m_deadline, error));
        }
        bool forbiddenWords(const ChatRoom::ReqForbiddenWords& request, std::string& error) override
        {
            return make("/chat/room/forbid", forbidBody(request, m_token), m_leadDeadline, error);
        }
        bool disposeRoom(const std::string& roomId, const std::string& password, const std::string& token,
            std::string& error) override
        {
            return letGoIf(make("/chat/room/dispose",
                disposeBody(roomId, password, token.empty() ? m_token : token), m_deadline, error));
        }

    private:
        DetachedCalls(
            std::string host, std::string token, int descriptor, Clock::time_point start, int boundMs)
            : m_host(std::move(host))
            , m_token(std::move(token))
            , m_descriptor(descriptor)
            , m_deadline(start + std::chrono::milliseconds(boundMs))
            , m_leadDeadline(
                  m_deadline - std::chrono::milliseconds(int64_t(boundMs) * kLastCallSharePercent / 100))
        {
        }

        // A leave or a disposal the service agreed to: it closes the connection.
        bool letGoIf(bool agreed)
        {
            m_letGo = m_letGo || agreed;
            return agreed;
        }

        // Makes the call when `until` leaves time for it, within that time.
        bool make(
            const std::string& path, const Json::Value& body, Clock::time_point until, std::string& error)
        {
            if (!m_acknowledged) {
                awaitAcknowledged(m_descriptor, m_leadDeadline);
                m_acknowledged = true;
            }
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) {
                error = path
                    + (until < m_deadline
                            ? ": not sent, the rest of the room's ending is kept for its last call"
                            : ": not sent, the room's ending ran out of time");
                return false;
            }
            Json::Value result;
            return call(m_host, path, body, result, error, int(std::min<long long>(left, timeouts().callMs)));
        }

        const std::string m_host;
        const std::string m_token;
        const int m_descriptor;
        const Clock::time_point m_deadline;
        const Clock::time_point m_leadDeadline; // for the calls before the last
        bool m_acknowledged = false;
        bool m_letGo = false;
    };

    // The calls of a room that goes on, made off its thread: each bounded by itself, as the room's own are.
    class CopiedCalls final : public RoomCalls {
    public:
        CopiedCalls(std::string host, std::string token)
            : m_host(std::move(host))
            , m_token(std::move(token))
        {
        }

        bool kickout(const ChatRoom::ReqKickOut& request, std::string& error) override
        {
            Json::Value result;
            return call(m_host, "/chat/room/kickout", kickoutBody(request, m_token), result, error);
        }
        bool forbiddenWords(const ChatRoom::ReqForbiddenWords& request, std::string& error) override
        {
            Json::Value result;
            return call(m_host, "/chat/room/forbid", forbidBody(request, m_token), result, error);
        }
        bool disposeRoom(const std::string& roomId, const std::string& password, const std::string& token,
            std::string& error) override
        {
            Json::Value result;
            return call(m_host, "/chat/room/dispose",
                disposeBody(roomId, password, token.empty() ? m_token : token), result, error);
        }

    private:
        const std::string m_host;
        const std::string m_token;
    };

    // Gives up the opening handshake of `socket` once the thread's event loop has run for `boundMs` without
    // it completing. The bound counts the loop's time, not the clock's: a loop held by other work (a busy
    // machine, a long call on this thread) reads nothing meanwhile, and a connection whose answer waits
    // unread is not late. A tick counts for at most two of its intervals, however long the loop was held.
    QTimer* boundHandshake(QWebSocket* socket, int boundMs)
    {
        constexpr int kTickMs = 100;
        auto* tick = new QTimer(socket);
        tick->setInterval(kTickMs);
        auto clock = std::make_shared<QElapsedTimer>();
        auto counted = std::make_shared<qint64>(0);
        clock->start();
        QObject::connect(tick, &QTimer::timeout, socket, [socket, tick, clock, counted, boundMs] {
            *counted += std::min<qint64>(clock->restart(), 2 * kTickMs);
            if (*counted < boundMs)
                return;
            tick->stop();
            qWarning(
                "chat room: the connection was not up after %d ms of this thread's time; given up", boundMs);
            socket->abort();
        });
        tick->start();
        return tick;
    }

    QSslConfiguration tlsConfiguration()
    {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        QList<QSslCertificate> trusted = systemCertificates();
        if (const char* file = std::getenv("TAVICAST_CA_FILE"); file && *file)
            trusted += QSslCertificate::fromPath(QString::fromLocal8Bit(file));
        config.setCaCertificates(trusted);
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        return config;
    }

    std::string text(const Json::Value& value, const char* member)
    {
        return jsonread::stringOf(value, member).value_or(std::string());
    }

    // A member that, when present, must have the shape `read` accepts: false only for one present with
    // another shape.
    template <typename T, typename Read>
    bool optionalMember(const Json::Value& object, const char* key, T& out, Read read)
    {
        const Json::Value& value = jsonread::member(object, key);
        if (value.isNull())
            return true;
        const auto read_ = read(value);
        if (!read_)
            return false;
        out = *read_;
        return true;
    }

} // namespace

struct WsBackend::Link {
    UICallback* callback = nullptr; // null once the backend is gone
    QWebSocket* socket = nullptr;
    int depth = 0; // callbacks running
    bool reportLoss = true;
    bool lossReported = false;

    // Runs one callback. The backend may be destroyed inside it; the socket is then released once the
    // outermost callback has returned, from the frame that the socket's own signal called, so no nested
    // event loop deletes it while its signal is still on the stack.
    template <typename Call> void deliver(const Call& call)
    {
        if (!callback)
            return;
        // Counted down even when the callback throws (the frame's handler catches it).
        struct Running {
            Link& link;
            explicit Running(Link& l)
                : link(l)
            {
                ++link.depth;
            }
            ~Running()
            {
                --link.depth;
                if (!link.callback && link.depth == 0 && link.socket) {
                    QWebSocket* orphan = link.socket;
                    link.socket = nullptr;
                    orphan->deleteLater();
                }
            }
        } running(*this);
        call(*callback);
    }

    void reportClosed()
    {
        if (lossReported)
            return;
        lossReported = true;
        if (reportLoss)
            deliver([](UICallback& c) { c.onDisconnected(); });
    }

    void dispatch(const QString& text);
};

bool readRoomFrame(std::string_view bytes, RoomFrame& frame)
{
    frame = RoomFrame();
    RoomFrame out;
    const std::optional<Json::Value> message = jsonread::parseObject(bytes);
    if (!message)
        return false;
    const std::optional<std::string> event = jsonread::stringOf(*message, "event");
    if (!event)
        return false;
    out.event = *event;
    const Json::Value& peer = jsonread::member(*message, message->isMember("peer") ? "peer" : "from");
    if (!peer.isNull() && !peer.isObject())
        return false;
    if (!optionalMember(*message, "time", out.time, jsonread::toInt64)
        || !optionalMember(*message, "shutup", out.shutup, jsonread::toInt))
        return false;
    out.chatId = text(peer, "id");
    out.handle = text(peer, "handle");

    if (out.event == "peers") {
        const Json::Value* peers = jsonread::arrayOf(*message, "peers");
        out.peers = compact(peers ? *peers : Json::Value(Json::arrayValue));
    } else if (out.event == "joined" || out.event == "left") {
        out.peer = compact(peer);
        // The peer's own data is a JSON text of its client's making.
        if (out.event == "joined") {
            if (const std::optional<Json::Value> userData = jsonread::parseObject(text(peer, "user_data")))
                out.device = text(*userData, "deviceType");
        }
    } else if (out.event == "text") {
        out.text = text(*message, "text");
    } else if (out.event == "cmd") {
        out.text = quoted(text(*message, "command"));
    } else if (out.event == "error") {
        out.text = text(*message, "message");
    }
    frame = std::move(out);
    return true;
}

bool readCallReply(const std::string& path, std::string_view body, Json::Value& result, std::string& error)
{
    const std::optional<Json::Value> reply = jsonread::parseObject(body);
    const std::optional<int64_t> code = reply ? jsonread::int64Of(*reply, "errcode") : std::nullopt;
    const Json::Value& found = reply ? jsonread::member(*reply, "result") : Json::Value::nullSingleton();
    if (!code || (!found.isNull() && !found.isObject())) {
        error = path + ": unreadable reply";
        return false;
    }
    if (*code != 0) {
        const std::string message = text(*reply, "errmsg");
        error = !message.empty() ? message : path + ": error " + std::to_string(*code);
        return false;
    }
    result = found.isObject() ? found : Json::Value(Json::objectValue);
    return true;
}

bool readJoinResult(const Json::Value& result, ChatRoom::RespJoinRoom& response)
{
    const std::optional<std::string> token = jsonread::stringOf(result, "token");
    const std::optional<int64_t> memberId = jsonread::int64Of(result, "user_id");
    if (!token || !memberId)
        return false;
    response.token = *token;
    response.memberId = *memberId;
    return true;
}

void WsBackend::Link::dispatch(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    RoomFrame frame;
    if (!readRoomFrame(std::string_view(utf8.constData(), size_t(utf8.size())), frame))
        return;
    const std::string& event = frame.event;
    if (event == "self") {
        deliver([&](UICallback& c) { c.onSelfID(frame.chatId, frame.handle); });
    } else if (event == "peers") {
        deliver([&](UICallback& c) { c.onPeers(frame.peers); });
    } else if (event == "joined") {
        deliver([&](UICallback& c) { c.onPeerJoined(frame.chatId, frame.handle, frame.device, frame.peer); });
    } else if (event == "left") {
        deliver([&](UICallback& c) { c.onPeerLeft(frame.chatId, frame.peer); });
    } else if (event == "text") {
        deliver(
            [&](UICallback& c) { c.onRecordMessage(frame.chatId, frame.handle, frame.text, frame.time); });
    } else if (event == "cmd") {
        deliver(
            [&](UICallback& c) { c.onRecievedCommand(frame.chatId, frame.handle, frame.text, frame.time); });
    } else if (event == "forbidden") {
        deliver([&](UICallback& c) { c.onRoomForbidden(frame.shutup); });
    } else if (event == "disposed") {
        deliver([](UICallback& c) { c.onChatDispose(); });
    } else if (event == "error") {
        deliver([&](UICallback& c) { c.onRoomError(frame.text); });
    }
}

WsBackend::WsBackend(UICallback* callback)
    : m_link(std::make_shared<Link>())
{
    m_link->callback = callback;
}

WsBackend::~WsBackend()
{
    m_link->callback = nullptr;
    if (m_link->depth == 0 && m_link->socket) {
        // No signal of the socket is running: it may go now. Its last signals find no callback.
        delete m_link->socket;
        m_link->socket = nullptr;
    }
}

std::string WsBackend::createRoom(const ChatRoom::ReqCreateRoom& request, std::string& error)
{
    Json::Value body(Json::objectValue);
    body["name"] = request.name;
    body["role"] = request.role;
    body["password"] = request.password;
    body["max_members"] = request.maxMembers;
    Json::Value result;
    if (!call("/chat/room/create", body, result, error))
        return std::string();
    const std::string roomId = text(result, "room_id");
    if (roomId.empty()) {
        error = "/chat/room/create: the reply has no room id";
        return std::string();
    }
    m_ownerKeys[roomId] = text(result, "owner_key");
    return roomId;
}

bool WsBackend::joinRoom(const std::string& roomId, int64_t userId, const std::string& password,
    ChatRoom::RespJoinRoom& response, std::string& error)
{
    Json::Value body(Json::objectValue);
    body["room_id"] = roomId;
    body["password"] = password;
    body["user_id"] = Json::Int64(userId);
    if (const auto key = m_ownerKeys.find(roomId); key != m_ownerKeys.end())
        body["owner_key"] = key->second;
    Json::Value result;
    if (!call("/chat/room/join", body, result, error))
        return false;
    if (!readJoinResult(result, response)) {
        error = "/chat/room/join: the reply has no token or member id";
        return false;
    }
    m_token = response.token;
    return true;
}

bool WsBackend::wsConnect(const std::string& roomId, const std::string& token, const std::string& handle,
    int64_t memberId, const std::string& deviceType, bool reportLoss)
{
    (void)memberId; // the token names the member
    QUrl url(QString::fromStdString(endpoints().wss));
    if (!url.isValid() || (url.scheme() != "ws" && url.scheme() != "wss") || m_link->socket)
        return false;
    const auto item = [](const char* name, const std::string& value) {
        return QByteArray(name) + '=' + QUrl::toPercentEncoding(QString::fromStdString(value));
    };
    const QByteArray query = item("room", roomId) + '&' + item("token", token) + '&' + item("name", handle)
        + '&' + item("device", deviceType.empty() ? std::string(kDefaultDevice) : deviceType);
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    if (!token.empty())
        m_token = token;

    auto* socket = new QWebSocket();
    m_link->socket = socket;
    m_link->reportLoss = reportLoss;
    m_link->lossReported = false;
    if (url.scheme() == QLatin1String("wss"))
        socket->setSslConfiguration(tlsConfiguration());

    QTimer* handshake = boundHandshake(socket, timeouts().handshakeMs);
    const std::shared_ptr<Link> link = m_link;
    QObject::connect(socket, &QWebSocket::connected, socket, [socket, link, handshake] {
        handshake->stop();
        // Frames are small and each is flushed as it is sent: none may wait in the system for the previous
        // one's acknowledgement, or a command sent just before an administration call (the owner's
        // "stream_end" before the room's disposal) would reach the room after it. The WebSocket keeps its
        // connection as its child.
        if (auto* connection = socket->findChild<QAbstractSocket*>())
            connection->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        link->deliver([](UICallback& c) { c.onConnected(); });
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, socket, [link](const QString& frame) {
        // A frame that fails in any way is that frame's loss; the room goes on.
        std::string error;
        if (!jsonread::guarded([&] { link->dispatch(frame); }, &error))
            qWarning("chat room: a frame was dropped: %s", error.c_str());
    });
    // What failed, once, for the log: a refused upgrade says its HTTP status here. The outcome is reported
    // once the socket is closed.
    QObject::connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), socket,
        [socket, told = std::make_shared<bool>(false)](QAbstractSocket::SocketError) {
            if (!std::exchange(*told, true))
                qWarning("chat room: the connection failed: %s", qUtf8Printable(socket->errorString()));
        });
    QObject::connect(
        socket, &QWebSocket::stateChanged, socket, [link, handshake](QAbstractSocket::SocketState state) {
            if (state == QAbstractSocket::UnconnectedState) {
                handshake->stop();
                link->reportClosed();
            }
        });
    socket->open(url);
    return true;
}

bool WsBackend::send(const Json::Value& message)
{
    QWebSocket* socket = m_link->socket;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return false;
    const QString frame = QString::fromStdString(compact(message));
    if (socket->sendTextMessage(frame) <= 0)
        return false;
    // Out now: an administration call that follows (the room's disposal) must not overtake it.
    socket->flush();
    return true;
}

int WsBackend::flushedDescriptor()
{
    QWebSocket* socket = m_link->socket;
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return -1;
    auto* connection = socket->findChild<QAbstractSocket*>();
    if (!connection)
        return -1;
    socket->flush();
    return int(connection->socketDescriptor());
}

bool WsBackend::sendText(const std::string& text)
{
    Json::Value message(Json::objectValue);
    message["type"] = "text";
    message["text"] = text;
    return send(message);
}

bool WsBackend::sendCommand(const std::string& command)
{
    Json::Value message(Json::objectValue);
    message["type"] = "cmd";
    message["command"] = command;
    return send(message);
}

bool WsBackend::kickout(const ChatRoom::ReqKickOut& request, std::string& error)
{
    Json::Value result;
    return call("/chat/room/kickout", kickoutBody(request, m_token), result, error);
}

bool WsBackend::forbiddenWords(const ChatRoom::ReqForbiddenWords& request, std::string& error)
{
    Json::Value result;
    return call("/chat/room/forbid", forbidBody(request, m_token), result, error);
}

bool WsBackend::disposeRoom(
    const std::string& roomId, const std::string& password, const std::string& token, std::string& error)
{
    Json::Value result;
    awaitAcknowledged(flushedDescriptor());
    return call(
        "/chat/room/dispose", disposeBody(roomId, password, token.empty() ? m_token : token), result, error);
}

std::unique_ptr<RoomCalls> WsBackend::detachCalls()
{
    const int descriptor = flushedDescriptor();
    // The connection is the calls' from here, through a descriptor of their own. The room lets go of it
    // without a word: a closing handshake would tell the members that this one left before its last calls.
    const int own = descriptor >= 0 ? fcntl(descriptor, F_DUPFD_CLOEXEC, 0) : -1;
    m_link->callback = nullptr;
    if (m_link->socket)
        m_link->socket->abort();
    return std::make_unique<DetachedCalls>(endpoints().host, m_token, own);
}

std::unique_ptr<RoomCalls> WsBackend::copyCalls()
{
    return std::make_unique<CopiedCalls>(endpoints().host, m_token);
}

} // namespace cr
