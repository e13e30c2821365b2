#include "chatrooms_p.h"

#include <devservice/chatrooms/guestseats.h>
#include <devservice/chatrooms/roomtexts.h>
#include <devservice/http/httpserver.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>
#include <utility>

#include <linux/sockios.h>
#include <malloc.h>
#include <sys/ioctl.h>

namespace devservice {

using chatrooms_detail::encode;
using chatrooms_detail::Encoded;
using chatrooms_detail::nowMs;
using chatrooms_detail::roomEvent;
using chatrooms_detail::steadyMs;

namespace {

    // Runs the handling of one frame; whatever escapes it is that frame's failure, never the service's end.
    template <typename Handle> void guarded(Handle&& handle) noexcept
    {
        try {
            handle();
        } catch (const std::exception& e) {
            qWarning("devservice: a chat frame could not be handled: %s", e.what());
        } catch (...) {
            qWarning("devservice: a chat frame could not be handled");
        }
    }

    // Closes a member's connection with `code` and `reason`. The close frame waits behind what the connection
    // holds; a peer that reads no more in time is cut off, and what was waiting for it goes.
    void closeWithin(QWebSocket* socket, QWebSocketProtocol::CloseCode code, const QString& reason)
    {
        socket->close(code, reason);
        QTimer::singleShot(ChatRoomService::kStalledCloseMs, socket, [socket] { socket->abort(); });
    }

    std::string connectionRefusal(RoomRules::Arrival arrival)
    {
        switch (arrival) {
        case RoomRules::Arrival::Paced:
            return "连接过于频繁，请稍后再试";
        case RoomRules::Arrival::Crowded:
            return "加入聊天室的人过多，请稍后再试";
        case RoomRules::Arrival::Admitted:
        case RoomRules::Arrival::Busy:
            break;
        }
        return "the room is busy: try again in a moment";
    }

    // Closes a member's connection in order, with `code` and `reason`: the close frame goes on the connection
    // behind all that was sent to the member, and the connection stays open, what the member still sends read
    // and dropped, until the member answers the close (which ends it) or kStalledCloseMs passes. A connection
    // closed at once while it holds what the member sent unread is reset, and the reset throws away what is
    // still on its way to the member: the answers to what it sent, and the close.
    void closeInOrder(
        QWebSocket* socket, QTcpSocket* connection, QWebSocketProtocol::CloseCode code, const QString& reason)
    {
        if (!connection) {
            closeWithin(socket, code, reason);
            return;
        }
        // A close frame of the service's (not masked): the code, then the reason, 125 bytes at most, cut
        // between characters (a close reason is UTF-8 the peer checks).
        QString shortened = reason;
        QByteArray text = shortened.toUtf8();
        while (text.size() > 123) {
            shortened.chop(
                shortened.size() > 1 && shortened.at(shortened.size() - 1).isLowSurrogate() ? 2 : 1);
            text = shortened.toUtf8();
        }
        QByteArray frame;
        frame += char(0x88);
        frame += char(2 + text.size());
        frame += char((int(code) >> 8) & 0xff);
        frame += char(int(code) & 0xff);
        frame += text;
        connection->write(frame);
        QTimer::singleShot(ChatRoomService::kStalledCloseMs, socket, [socket] { socket->abort(); });
    }

    void refuseUpgrade(QTcpSocket* socket, const std::string& reason)
    {
        const std::string reply = "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: "
            + std::to_string(reason.size()) + "\r\nConnection: close\r\n\r\n" + reason;
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->write(reply.data(), qint64(reply.size()));
        socket->disconnectFromHost();
    }

} // namespace

ChatRoomService::ChatRoomService(QObject* parent)
    : QObject(parent)
    , m_server(new QWebSocketServer("tavicast-devservice", QWebSocketServer::NonSecureMode, this))
    , m_judge(new QTimer(this))
    , m_owners(new QTimer(this))
{
    connect(m_server, &QWebSocketServer::newConnection, this, &ChatRoomService::onNewConnection);
    m_judge->setInterval(kJudgeEveryMs);
    connect(m_judge, &QTimer::timeout, this, &ChatRoomService::judgeReaders);
    m_owners->setInterval(kJudgeEveryMs);
    connect(m_owners, &QTimer::timeout, this, &ChatRoomService::watchOwners);
}

ChatRoomService::~ChatRoomService()
{
    // The sockets go with this object; their last signals must not reach a half-destroyed service.
    for (const auto& [socket, where] : m_sockets)
        disconnect(socket, nullptr, this, nullptr);
}

void ChatRoomService::later(std::function<void()> task)
{
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

bool ChatRoomService::seatFor(const Room& room, const Member& member)
{
    return guestseats::admit(room.maxMembers, room.connectedGuests(), member.owner)
        == guestseats::Verdict::Seated;
}

void ChatRoomService::setDepartedGuestsKept(size_t kept, qint64 comeBackMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_departedKept = kept;
    m_comeBackMs = comeBackMs;
}

void ChatRoomService::readPending(QWebSocket* socket)
{
    const auto transport = m_transports.find(socket);
    QTcpSocket* connection = transport != m_transports.end() ? transport->second.connection.data() : nullptr;
    if (connection)
        connection->waitForReadyRead(0);
    // The WebSocket turns what its connection read into frames in a queued call: run it now.
    QCoreApplication::sendPostedEvents(socket, QEvent::MetaCall);
}

// Connections

void ChatRoomService::takeConnection(QTcpSocket* socket, const HttpRequest& request)
{
    const QUrlQuery query(QString::fromStdString(request.query));
    const std::string roomId = query.queryItemValue("room", QUrl::FullyDecoded).toStdString();
    const std::string token = query.queryItemValue("token", QUrl::FullyDecoded).toStdString();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Room* room = roomNamed(roomId);
        const Member* member = room && !room->disposing ? room->memberWithToken(token) : nullptr;
        if (!member || member->socket) {
            refuseUpgrade(socket, member ? "already connected" : "no such room or member");
            return;
        }
        if (!seatFor(*room, *member)) {
            refuseUpgrade(socket, "the room is full");
            return;
        }
        // What its coming and going will tell the room is paid for now.
        Member named = *member;
        named.handle = query.queryItemValue("name", QUrl::FullyDecoded).toStdString();
        named.device = query.queryItemValue("device", QUrl::FullyDecoded).toStdString();
        Json::Value joined = roomEvent("joined");
        joined["peer"] = named.peer();
        const std::string caller = RoomArrivals::callerOf(socket->peerAddress().toString().toStdString());
        const RoomRules::Arrival arrival
            = room->rules.connect(caller, member->id, member->owner, encode(joined).bytes, steadyMs());
        if (arrival != RoomRules::Arrival::Admitted) {
            refuseUpgrade(socket, connectionRefusal(arrival));
            return;
        }
    }
    if (socket->thread() != thread()) {
        socket->setParent(nullptr);
        socket->moveToThread(thread());
        later([this, socket] { accept(socket); });
    } else {
        accept(socket);
    }
}

void ChatRoomService::accept(QTcpSocket* socket)
{
    socket->setParent(this);
    m_upgrading.erase(std::remove_if(m_upgrading.begin(), m_upgrading.end(),
                          [](const QPointer<QTcpSocket>& pending) {
                              return !pending || pending->state() != QAbstractSocket::ConnectedState;
                          }),
        m_upgrading.end());
    m_upgrading.emplace_back(socket);
    m_server->handleConnection(socket);
    // The request is already in the socket's buffer: no further readyRead would start the handshake.
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(socket, "readyRead", Qt::QueuedConnection);
}

void ChatRoomService::onNewConnection()
{
    while (QWebSocket* socket = m_server->nextPendingConnection()) {
        socket->setParent(this);
        socket->setMaxAllowedIncomingFrameSize(kMaxFrameBytes);
        socket->setMaxAllowedIncomingMessageSize(kMaxFrameBytes);
        const auto transport = std::find_if(
            m_upgrading.begin(), m_upgrading.end(), [socket](const QPointer<QTcpSocket>& pending) {
                return pending && pending->peerPort() == socket->peerPort()
                    && pending->peerAddress() == socket->peerAddress();
            });
        if (transport != m_upgrading.end()) {
            QTcpSocket* connection = *transport;
            m_transports[socket].connection = connection;
            m_upgrading.erase(transport);
            // What waits for the member follows as its connection writes; over TLS also as it encrypts.
            const QPointer<QWebSocket> guard(socket);
            const auto pumpOn = [this, guard] {
                if (guard)
                    pump(guard);
            };
            connect(connection, &QTcpSocket::bytesWritten, socket, pumpOn);
            if (auto* tls = qobject_cast<QSslSocket*>(connection))
                connect(tls, &QSslSocket::encryptedBytesWritten, socket, pumpOn);
            if (!m_judge->isActive())
                m_judge->start();
        }
        const QUrlQuery query(socket->requestUrl());
        const std::string roomId = query.queryItemValue("room", QUrl::FullyDecoded).toStdString();
        const std::string token = query.queryItemValue("token", QUrl::FullyDecoded).toStdString();

        std::lock_guard<std::mutex> lock(m_mutex);
        Room* room = roomNamed(roomId);
        Member* member = room && !room->disposing ? room->memberWithToken(token) : nullptr;
        const bool seated = member && !member->socket && seatFor(*room, *member);
        if (!seated) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                !member              ? "no such room or member"
                    : member->socket ? "already connected"
                                     : "the room is full");
            m_transports.erase(socket);
            socket->deleteLater();
            continue;
        }
        member->socket = socket;
        room->rules.connected(member->id);
        if (member->owner) {
            room->owner.heard(steadyMs());
            if (!m_owners->isActive())
                m_owners->start();
        }
        member->handle = query.queryItemValue("name", QUrl::FullyDecoded).toStdString();
        member->device = query.queryItemValue("device", QUrl::FullyDecoded).toStdString();
        m_sockets[socket] = { roomId, member->id };
        connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket](const QString& frame) { guarded([&] { onFrame(socket, frame); }); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
            [this, socket](const QByteArray&) { guarded([&] { onFrame(socket, QString()); }); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] { onClosed(socket); });
        connect(socket, &QWebSocket::pong, this, [this, socket] {
            std::lock_guard<std::mutex> lock(m_mutex);
            heardFrom(socket);
        });

        Json::Value self = roomEvent("self");
        self["peer"] = member->peer();
        sendTo(*member, self);
        Json::Value peers = roomEvent("peers");
        peers["peers"] = Json::Value(Json::arrayValue);
        for (const auto& [id, present] : room->members) {
            if (present.socket)
                peers["peers"].append(present.peer());
        }
        sendTo(*member, peers);
        Json::Value joined = roomEvent("joined");
        joined["peer"] = member->peer();
        sendToRoom(*room, joined, member->id);
    }
}

void ChatRoomService::onFrame(QWebSocket* socket, const QString& frame)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto where = m_sockets.find(socket);
    if (where == m_sockets.end())
        return;
    Room* room = roomNamed(where->second.first);
    if (!room)
        return;
    const auto sender = room->members.find(where->second.second);
    if (sender == room->members.end())
        return;
    Member& from = sender->second;
    if (from.owner)
        room->owner.heard(steadyMs());
    const auto refuse = [&](const std::string& reason) {
        Json::Value error = roomEvent("error");
        error["message"] = reason;
        sendTo(from, error);
    };

    const Frame read = readFrame(frame.toStdString());
    if (read.kind == Frame::Refused)
        return refuse(read.refusal);
    if (read.kind == Frame::Text && from.shutup)
        return refuse(roomtexts::kSilenced);
    Json::Value out = roomEvent(read.kind == Frame::Text ? "text" : "cmd");
    out["from"] = from.peer();
    out[read.kind == Frame::Text ? "text" : "command"] = read.content;
    out["time"] = Json::Int64(nowMs());
    const Encoded encoded = encode(out);
    const qint64 now = steadyMs();
    SenderBudget::Verdict verdict = from.budget.offer(encoded.bytes, now);
    const bool roomRefused = verdict == SenderBudget::Verdict::Take
        && !room->rules.afford(from.id, from.owner, encoded.bytes, now);
    if (roomRefused)
        verdict = from.budget.refusedByRoom(now); // costs the sender nothing, but counts as a refusal
    if (verdict == SenderBudget::Verdict::Close) {
        later([this, member = QPointer<QWebSocket>(socket)] {
            if (member)
                dropMember(member, "too much sent", Waiting::Send);
        });
    }
    if (roomRefused)
        return refuse(roomtexts::kRoomBusy);
    if (verdict != SenderBudget::Verdict::Take)
        return refuse(roomtexts::kTooMuchSent);
    from.budget.charge(encoded.bytes, now);
    // The room echoes texts to their sender; commands go to the others.
    sendToRoom(*room, encoded.frame, encoded.bytes, read.kind == Frame::Text ? 0 : from.id);
}

void ChatRoomService::onClosed(QWebSocket* socket)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto where = m_sockets.find(socket);
    if (where != m_sockets.end()) {
        leaveRoom(socket, where->second);
        m_sockets.erase(where);
    }
    lock.unlock();
    m_transports.erase(socket);
    socket->deleteLater();
}

void ChatRoomService::leaveRoom(QWebSocket* socket, const std::pair<std::string, long long>& place)
{
    Room* room = roomNamed(place.first);
    if (!room)
        return;
    const auto member = room->members.find(place.second);
    if (member == room->members.end() || member->second.socket != socket)
        return;
    member->second.socket = nullptr;
    if (member->second.owner) {
        room->owner.heard(steadyMs()); // from now on it may come back within the bound
        qInfo("devservice: chat room %s: its owner's connection closed", place.first.c_str());
    }
    Json::Value left = roomEvent("left");
    left["peer"] = member->second.peer();
    sendToRoom(*room, left);
    departs(*room, member->second); // may forget another departed guest, never this one
}

void ChatRoomService::sendTo(const Member& member, const Json::Value& message)
{
    if (!member.socket)
        return;
    const Encoded encoded = encode(message);
    deliver(member.socket, encoded.frame, encoded.bytes);
}

void ChatRoomService::sendToRoom(const Room& room, const Json::Value& message, long long except)
{
    const Encoded encoded = encode(message);
    sendToRoom(room, encoded.frame, encoded.bytes, except);
}

void ChatRoomService::sendToRoom(const Room& room, const QString& frame, qint64 bytes, long long except)
{
    for (const auto& [id, member] : room.members) {
        if (id != except && member.socket)
            deliver(member.socket, frame, bytes);
    }
}

qint64 ChatRoomService::unsentBytes(const QTcpSocket* connection)
{
    if (!connection)
        return 0;
    // Over TLS what is written waits first as plain text, then encrypted in the connection's own buffer.
    if (const auto* tls = qobject_cast<const QSslSocket*>(connection))
        return tls->bytesToWrite() + tls->encryptedBytesToWrite();
    return connection->bytesToWrite();
}

qint64 ChatRoomService::unacknowledgedBytes(const QTcpSocket* connection)
{
    int bytes = 0;
    if (!connection || connection->socketDescriptor() < 0
        || ::ioctl(int(connection->socketDescriptor()), SIOCOUTQ, &bytes) != 0)
        return 0;
    return bytes;
}

qint64 ChatRoomService::unreadBytes(const QTcpSocket* connection)
{
    if (!connection)
        return 0;
    int bytes = 0;
    if (connection->socketDescriptor() < 0 || ::ioctl(int(connection->socketDescriptor()), FIONREAD, &bytes) != 0)
        bytes = 0;
    return connection->bytesAvailable() + bytes;
}

void ChatRoomService::deliver(QWebSocket* socket, const QString& frame, qint64 bytes)
{
    const auto transport = m_transports.find(socket);
    if (transport == m_transports.end()) {
        socket->sendTextMessage(frame);
        return;
    }
    const bool overflowed = transport->second.outbox.overflowed();
    if (!transport->second.outbox.push(frame, bytes)) {
        if (overflowed)
            return; // being let go already
        // Its room goes on without it; its closing cannot run under the room's lock.
        later([this, member = QPointer<QWebSocket>(socket)] {
            if (member)
                dropMember(member, "too much unread data", Waiting::Forget);
        });
        return;
    }
    pump(socket);
    if (!transport->second.outbox.empty())
        m_trimDue = true;
    if (transport->second.writeOutQueued)
        return;
    transport->second.writeOutQueued = true;
    // Later also because the room's lock is held and its members are being walked.
    if (m_writeOuts.empty())
        later([this] { writeOuts(); });
    m_writeOuts.emplace_back(socket);
}

void ChatRoomService::pump(QWebSocket* socket)
{
    const auto transport = m_transports.find(socket);
    if (transport == m_transports.end())
        return;
    const QTcpSocket* connection = transport->second.connection;
    MemberOutbox& outbox = transport->second.outbox;
    // Giving the connection a frame emits nothing at once: the record stays.
    for (;;) {
        const qint64 before = unsentBytes(connection);
        const std::optional<QString> frame = outbox.next(before);
        if (!frame)
            break;
        socket->sendTextMessage(*frame);
        outbox.gave(unsentBytes(connection) - before);
    }
    if (transport->second.leaving && !transport->second.closed && outbox.empty()) {
        transport->second.closed = true;
        if (transport->second.letGo)
            closeInOrder(socket, transport->second.connection, QWebSocketProtocol::CloseCodePolicyViolated,
                *transport->second.leaving);
        else
            closeWithin(socket, QWebSocketProtocol::CloseCodeNormal, *transport->second.leaving);
    }
}

void ChatRoomService::writeOuts()
{
    // A plain socket writes one block per turn of the event loop on its own: what the peer takes now goes at
    // once, and the room that leaves in the connection's buffer is filled from the outbox.
    const std::vector<QPointer<QWebSocket>> sockets = std::exchange(m_writeOuts, {});
    for (const QPointer<QWebSocket>& socket : sockets) {
        if (!socket)
            continue;
        auto transport = m_transports.find(socket);
        if (transport == m_transports.end())
            continue;
        transport->second.writeOutQueued = false;
        const QPointer<QTcpSocket> connection = transport->second.connection;
        // A failed write closes the connection, which may take its record with it.
        if (connection)
            connection->flush();
        if (socket)
            pump(socket);
    }
}

void ChatRoomService::judgeReaders()
{
    if (m_transports.empty()) {
        m_judge->stop();
        return;
    }
    const qint64 now = steadyMs();
    std::vector<QPointer<QWebSocket>> stalled;
    std::vector<QWebSocket*> taking;
    qint64 waiting = 0;
    qint64 queued = 0;
    for (auto& [socket, transport] : m_transports) {
        const qint64 unsent = unsentBytes(transport.connection);
        const qint64 taken = transport.outbox.taken();
        waiting += unsent + transport.outbox.queuedBytes();
        queued += transport.outbox.queuedBytes();
        // What the peer took is what it acknowledged: the system's buffer on loopback holds megabytes.
        if (transport.outbox.judge(unsent + unacknowledgedBytes(transport.connection), now,
                transport.leaving ? 0 : MemberOutbox::kStalledBytes)
            == MemberOutbox::Verdict::Stalled)
            stalled.emplace_back(socket);
        if (transport.outbox.taken() > taken)
            taking.push_back(socket);
    }
    // An owner that takes what is sent to it lives, whether or not its answer to a ping is through yet.
    if (!taking.empty()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (QWebSocket* socket : taking)
            heardFrom(socket);
    }
    // Closing tells rooms, which changes the records walked above.
    for (const QPointer<QWebSocket>& socket : stalled) {
        if (!socket)
            continue;
        const auto transport = m_transports.find(socket);
        // Off its room already: nobody is to be told, and its close waits for what it does not read.
        if (transport != m_transports.end() && transport->second.leaving)
            socket->abort();
        else
            dropMember(socket, "too much unread data", Waiting::Forget);
    }
    // The allocator keeps what a burst took in its arenas: once the outboxes have given their frames to the
    // connections, or the connections have written much, it goes back to the system.
    m_waitingHigh = std::max(m_waitingHigh, waiting);
    if ((m_trimDue || m_waitingHigh - waiting >= kTrimAfterBytes) && queued == 0) {
        m_trimDue = false;
        m_waitingHigh = waiting;
        ::malloc_trim(0);
    }
}

void ChatRoomService::heardFrom(QWebSocket* socket)
{
    const auto where = m_sockets.find(socket);
    Room* room = where != m_sockets.end() ? roomNamed(where->second.first) : nullptr;
    const auto member
        = room ? room->members.find(where->second.second) : std::map<long long, Member>::iterator();
    if (room && member != room->members.end() && member->second.owner)
        room->owner.heard(steadyMs());
}

bool ChatRoomService::ownerHasUnread(const Room& room) const
{
    for (const auto& [memberId, member] : room.members) {
        if (!member.owner || !member.socket)
            continue;
        const auto transport = m_transports.find(member.socket);
        if (transport != m_transports.end() && unreadBytes(transport->second.connection) > 0)
            return true;
    }
    return false;
}

void ChatRoomService::watchOwners()
{
    const qint64 now = steadyMs();
    const bool pingDue = now - m_pingedMs >= RoomOwner::kPingEveryMs;
    std::vector<QPointer<QWebSocket>> owners;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_rooms.empty()) {
            m_owners->stop();
            return;
        }
        for (auto& [id, room] : m_rooms) {
            if (room.disposing)
                continue;
            // What the owner sent and this service, held up, has yet to read is its word all the same.
            if (room.owner.gone(now) && ownerHasUnread(room))
                room.owner.heard(now);
            if (room.owner.gone(now)) {
                qInfo("devservice: chat room %s ends: its owner is gone", id.c_str());
                endRoom(room);
                continue;
            }
            for (const auto& [memberId, member] : room.members) {
                if (pingDue && member.owner && member.socket)
                    owners.emplace_back(member.socket);
            }
        }
    }
    if (pingDue)
        m_pingedMs = now;
    for (const QPointer<QWebSocket>& owner : owners) {
        if (owner)
            owner->ping();
    }
}

void ChatRoomService::dropMember(QWebSocket* socket, const QString& reason, Waiting waiting)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto where = m_sockets.find(socket);
        if (where == m_sockets.end() || where->second.second == 0)
            return; // off its room already, and closing
        leaveRoom(socket, where->second);
        where->second.second = 0; // detached: its closing tells nobody again
    }
    const auto transport = m_transports.find(socket);
    if (transport == m_transports.end()) {
        closeWithin(socket, QWebSocketProtocol::CloseCodePolicyViolated, reason);
        return;
    }
    if (waiting == Waiting::Send) {
        // Closed once its outbox is empty, and judged meanwhile as a member on its way out.
        transport->second.leaving = reason;
        transport->second.letGo = true;
        pump(socket);
        return;
    }
    transport->second.outbox.clear();
    closeInOrder(socket, transport->second.connection, QWebSocketProtocol::CloseCodePolicyViolated, reason);
}

void ChatRoomService::closeAfterOutbox(QWebSocket* socket, const QString& reason)
{
    const auto transport = m_transports.find(socket);
    if (transport == m_transports.end()) {
        closeWithin(socket, QWebSocketProtocol::CloseCodeNormal, reason);
        return;
    }
    if (transport->second.leaving)
        return;
    transport->second.leaving = reason;
    pump(socket);
}

std::vector<ChatRoomSnapshot> ChatRoomService::snapshot() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<ChatRoomSnapshot> out;
    for (const auto& [id, room] : m_rooms) {
        if (room.disposing)
            continue; // gone for every caller already
        ChatRoomSnapshot copy;
        copy.roomId = room.id;
        copy.name = room.name;
        for (const auto& [memberId, member] : room.members)
            copy.members.push_back({ member.id, member.chatId, member.handle, member.owner, member.shutup,
                member.socket != nullptr, member.device });
        for (const Room::Kicked& kicked : room.kicked)
            copy.kickedOut.push_back(kicked.memberId);
        out.push_back(std::move(copy));
    }
    return out;
}

size_t ChatRoomService::connectionCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_sockets.size();
}

} // namespace devservice
