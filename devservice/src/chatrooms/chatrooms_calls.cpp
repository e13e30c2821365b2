// The room calls made over HTTP: creating, joining, removing, silencing and disposing of rooms and members.
#include "chatrooms_p.h"

#include <devservice/chatrooms/guestseats.h>
#include <devservice/chatrooms/roomtexts.h>
#include <devservice/http/jsonfields.h>

#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <utility>

namespace devservice {

using chatrooms_detail::encode;
using chatrooms_detail::Encoded;
using chatrooms_detail::nowMs;
using chatrooms_detail::roomEvent;
using chatrooms_detail::steadyMs;

namespace {

    // Each byte drawn from the system generator becomes two lowercase hex digits, so the result
    // has 2 × bytes characters: 16 gives the 32-character owner keys and tokens, and 8 gives the
    // 16-character chat ids.
    std::string randomHex(int bytes)
    {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (int i = 0; i < bytes; ++i) {
            const quint32 byte = QRandomGenerator::system()->bounded(256u);
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
        return out;
    }

    // A missing member and a non-string member both read as an empty string. Because create
    // refuses an empty password, a body without one never matches a room's password in roomFor.
    std::string text(const Json::Value& body, const char* member)
    {
        return jsonfields::stringOf(body, member).value_or(std::string());
    }

    // An integer member: 0 when absent; std::nullopt when it is there but no integer of the 64-bit range.
    std::optional<long long> integer(const Json::Value& body, const char* member)
    {
        const Json::Value& value = jsonfields::member(body, member);
        if (value.isNull())
            return 0;
        return jsonfields::toInt64(value);
    }

    // Failures carry a null result. Success carries code 0, an empty message and, by default, an
    // empty JSON object.
    ChatReply failure(int code, std::string message) { return { code, std::move(message), Json::Value() }; }

    ChatReply notAnInteger(const char* member)
    {
        return failure(ChatRoomService::kBadRequest, std::string("\"") + member + "\" is not an integer");
    }

    ChatReply success(Json::Value result = Json::Value(Json::objectValue))
    {
        return { 0, std::string(), std::move(result) };
    }

} // namespace

// Administration

ChatReply ChatRoomService::roomCall(
    const std::string& action, const Json::Value& body, const std::string& caller)
{
    // The object check comes before dispatch, so every handler can read members without checking
    // the body's type. A kickout that arrives here goes with byOperator false, so the caller must
    // present a member token.
    if (!body.isObject())
        return failure(kBadRequest, "the body is not a JSON object");
    if (action == "create")
        return create(body, caller);
    if (action == "join")
        return join(body, caller);
    if (action == "kickout")
        return kickout(body, false);
    if (action == "forbid")
        return forbid(body);
    if (action == "dispose")
        return dispose(body);
    return failure(kBadRequest, "no such call: " + action);
}

// An operator kickout skips the token and ownership checks and is recorded in room.kicked, which
// list and cancel read. All three still go through callRoom, so room_id and password are still
// required.
ChatReply ChatRoomService::operatorCall(const std::string& action, const Json::Value& body)
{
    if (!body.isObject())
        return failure(kBadRequest, "the body is not a JSON object");
    if (action == "kickout")
        return kickout(body, true);
    if (action == "list")
        return listKicked(body);
    if (action == "cancel")
        return cancelKick(body);
    return failure(kBadRequest, "no such call: " + action);
}

// The pointer stays valid until the room is erased from m_rooms, as finishDispose does. The shown
// callers hold m_mutex while they use it.
ChatRoomService::Room* ChatRoomService::roomNamed(const std::string& roomId)
{
    const auto room = m_rooms.find(roomId);
    return room != m_rooms.end() ? &room->second : nullptr;
}

// A room that is disposing reads as missing, so calls made during disposal get kNoSuchRoom rather
// than a password error.
ChatRoomService::Room* ChatRoomService::roomFor(const Json::Value& body, ChatReply& failed)
{
    const std::string id = text(body, "room_id");
    Room* room = roomNamed(id);
    if (!room || room->disposing) {
        failed = failure(kNoSuchRoom, roomtexts::kNoSuchRoom);
        return nullptr;
    }
    if (text(body, "password") != room->password) {
        failed = failure(kWrongPassword, "wrong room password");
        return nullptr;
    }
    return room;
}

// An empty token or an unknown token both fail with kNotAllowed, because memberWithToken returns
// nullptr for either.
ChatRoomService::Member* ChatRoomService::caller(Room& room, const Json::Value& body, ChatReply& failed)
{
    if (Member* member = room.memberWithToken(text(body, "token")))
        return member;
    failed = failure(kNotAllowed, "the caller is not a member of this room");
    return nullptr;
}

// A positive user_id takes precedence, and chat_id is read only when user_id is absent (0) or
// negative. For example, user_id 7 with no member 7 fails even if chat_id names a present member.
// The chat_id lookup is a linear scan.
ChatRoomService::Member* ChatRoomService::target(Room& room, const Json::Value& body, ChatReply& failed)
{
    const std::optional<long long> readId = integer(body, "user_id");
    if (!readId) {
        failed = notAnInteger("user_id");
        return nullptr;
    }
    const long long memberId = *readId;
    const std::string chatId = text(body, "chat_id");
    if (memberId > 0) {
        const auto found = room.members.find(memberId);
        if (found != room.members.end())
            return &found->second;
    } else if (!chatId.empty()) {
        for (auto& [id, member] : room.members) {
            if (member.chatId == chatId)
                return &member;
        }
    }
    failed = failure(kNoSuchMember, roomtexts::kNoSuchMember);
    return nullptr;
}

ChatReply ChatRoomService::create(const Json::Value& body, const std::string& caller)
{
    // Both fields are validated before the lock is taken. max_members must be 0 to 100000, and 0
    // means no bound on guest seats.
    const std::string password = text(body, "password");
    if (password.empty())
        return failure(kBadRequest, "a room needs a password");
    const std::optional<long long> maxMembers = integer(body, "max_members");
    if (!maxMembers || *maxMembers < 0 || *maxMembers > 100000)
        return failure(kBadRequest, "max_members out of range");

    std::lock_guard<std::mutex> lock(m_mutex);
    // The count includes rooms still disposing, since they stay in m_rooms until finishDispose
    // erases them.
    const size_t created = size_t(std::count_if(m_rooms.begin(), m_rooms.end(),
        [&](const auto& standing) { return standing.second.creator == caller; }));
    if (created >= kRoomsPerCreator)
        return failure(kBusy, roomtexts::kTooManyRooms);
    if (m_rooms.size() >= kRoomsInAll)
        return failure(kBusy, roomtexts::kServiceFull);
    Room room({ int(*maxMembers), m_departedKept, m_comeBackMs, m_callers });
    // Ids count up from m_nextRoomId under the lock, so this counter never hands a disposed room's
    // id out again.
    room.id = std::to_string(m_nextRoomId++);
    room.creator = caller;
    room.name = text(body, "name");
    room.role = text(body, "role");
    room.password = password;
    // The owner key is returned only in this reply, and join clears it once the owner has used it.
    room.ownerKey = randomHex(16);
    Json::Value result(Json::objectValue);
    result["room_id"] = room.id;
    result["owner_key"] = room.ownerKey;
    // The id is copied first because the room is moved into the map on the next line.
    const std::string id = room.id;
    m_rooms.emplace(id, std::move(room));
    // Watched from now on: a room whose owner never connects ends as well.
    later([this] {
        // QTimer::start would restart a running timer's interval, so it is started only when idle.
        if (!m_owners->isActive())
            m_owners->start();
    });
    return success(result);
}

ChatReply ChatRoomService::join(const Json::Value& body, const std::string& caller)
{
    // The lambda runs under m_mutex, inside callRoom after the room_id and password have been
    // checked.
    return callRoom(body, [&](Room& room, std::unique_lock<std::mutex>&) {
        const std::string ownerKey = text(body, "owner_key");
        const bool owner = !ownerKey.empty() && ownerKey == room.ownerKey;
        // A wrong owner key is refused outright rather than admitting the caller as a guest. After
        // the owner joins the key is cleared, so a second use of the same key gets "wrong owner
        // key".
        if (!ownerKey.empty() && !owner)
            return failure(kNotAllowed, "wrong owner key");
        // Only connected guests fill seats; joined guests that have not connected, and the owner,
        // do not count.
        if (guestseats::admit(room.maxMembers, room.connectedGuests(), owner) == guestseats::Verdict::Full)
            return failure(kRoomFull, "the room is full");
        switch (room.rules.join(RoomArrivals::callerOf(caller), owner, steadyMs())) {
        case RoomRules::Arrival::Admitted:
            break;
        case RoomRules::Arrival::Paced:
            return failure(kBusy, "加入过于频繁，请稍后再试");
        case RoomRules::Arrival::Crowded:
        case RoomRules::Arrival::Busy:
            return failure(kBusy, "加入聊天室的人过多，请稍后再试");
        }
        Member member;
        // Member ids come from a service-wide counter, so they are unique across rooms, not just
        // within one.
        member.id = m_nextMemberId++;
        member.chatId = randomHex(8);
        member.token = randomHex(16);
        member.owner = owner;
        if (owner)
            room.ownerKey.clear();
        Json::Value result(Json::objectValue);
        result["token"] = member.token;
        result["user_id"] = Json::Int64(member.id);
        result["chat_id"] = member.chatId;
        // The id is kept before the member is moved into the map, and departs then reads the
        // member back from room.members.
        const long long joined = member.id;
        room.members[joined] = std::move(member);
        // Until it connects, a guest's join is remembered as a departed guest is, within the same bound:
        // joins that never connect cannot fill the room with records.
        if (!owner)
            departs(room, room.members[joined]);
        return success(result);
    });
}

// After the room trims its own records, the departed records of all rooms are summed. Above
// kUnconnectedInAll, one record is dropped from the room holding the most; ties go to the earlier
// room in map order. The shown caller is join, which holds m_mutex.
void ChatRoomService::departs(Room& room, const Member& member)
{
    room.departs(member);
    size_t unconnected = 0;
    Room* most = nullptr;
    for (auto& [id, standing] : m_rooms) {
        const size_t remembered = standing.rules.departedCount();
        unconnected += remembered;
        if (!most || remembered > most->rules.departedCount())
            most = &standing;
    }
    if (unconnected > kUnconnectedInAll)
        most->forgetDeparted();
}

ChatReply ChatRoomService::kickout(const Json::Value& body, bool byOperator)
{
    // kick_type is checked before any lock is taken. Absent or null, it is recorded as 0 through
    // value_or.
    const Json::Value& kickTypeMember = jsonfields::member(body, "kick_type");
    const std::optional<int> kickType = jsonfields::toInt(kickTypeMember);
    if (!kickTypeMember.isNull() && !kickType)
        return notAnInteger("kick_type");
    return callRoom(body, [&](Room& room, std::unique_lock<std::mutex>& lock) {
        ChatReply failed;
        // The operator path has no acting member, so the owner check below is skipped.
        const Member* by = byOperator ? nullptr : caller(room, body, failed);
        if (!byOperator && !by)
            return failed;
        const Member* gone = target(room, body, failed);
        if (!gone)
            return failed;
        // A member may always remove itself; only the owner may remove someone else.
        if (by && gone != by && !by->owner)
            return failure(kNotAllowed, "only the room's owner may remove another member");

        if (byOperator)
            room.kicked.push_back({ gone->id, gone->chatId, gone->handle, kickType.value_or(0), nowMs() });
        // The socket, peer and room id are copied now because the member record is erased below.
        QPointer<QWebSocket> socket = gone->socket;
        const Json::Value peer = gone->peer();
        const std::string roomId = room.id;
        if (socket)
            m_sockets[socket.data()] = { roomId, 0 }; // detached: its closing tells nobody
        // The rules are told of the removal before the record is erased.
        room.rules.removed(gone->id);
        room.members.erase(gone->id);
        // The rest of the work is queued with later and retakes the lock through inRoom.
        lock.unlock();

        if (socket) {
            later([this, socket, roomId, peer] {
                // The socket is checked again because it may have gone by the time the queued work
                // runs. inRoom does nothing if the room was disposed of meanwhile.
                if (socket)
                    closeAfterOutbox(socket, "removed from the room");
                inRoom(roomId, [&](Room& room) {
                    Json::Value left = roomEvent("left");
                    left["peer"] = peer;
                    sendToRoom(room, left);
                });
            });
        }
        return success();
    });
}

ChatReply ChatRoomService::forbid(const Json::Value& body)
{
    // "forbid" may be a bool or an integer, and any nonzero integer silences. Seconds count only
    // when silencing: forbid false with seconds 30 gives 0, so no timer is set.
    const std::optional<bool> flag = jsonfields::boolOf(body, "forbid");
    const std::optional<long long> forbidNumber
        = flag ? std::optional<long long>(0) : integer(body, "forbid");
    if (!forbidNumber)
        return notAnInteger("forbid");
    const bool silence = flag ? *flag : *forbidNumber != 0;
    const std::optional<long long> readSeconds = integer(body, "seconds");
    if (!readSeconds)
        return notAnInteger("seconds");
    const long long seconds = silence ? *readSeconds : 0;
    return callRoom(body, [&](Room& room, std::unique_lock<std::mutex>& lock) {
        ChatReply failed;
        const Member* by = caller(room, body, failed);
        if (!by)
            return failed;
        if (!by->owner)
            return failure(kNotAllowed, "only the room's owner may silence members");
        Member* member = target(room, body, failed);
        if (!member)
            return failed;
        member->shutup = silence ? 1 : 0;
        // The counter rises on every forbid call, silencing or lifting. If a member is silenced
        // for 60 s (generation 1) and then for 10 s (generation 2), the 10 s timer lifts the
        // silence and the 60 s timer finds 2 ≠ 1 and does nothing.
        const int generation = ++member->silence;
        const std::string roomId = room.id;
        const long long memberId = member->id;
        lock.unlock();

        later([this, roomId, memberId, silence, seconds, generation] {
            bool told = false;
            inRoom(roomId, [&](Room& room) {
                const auto member = room.members.find(memberId);
                if (member == room.members.end())
                    return;
                Json::Value changed = roomEvent("forbidden");
                changed["shutup"] = silence ? 1 : 0;
                sendTo(member->second, changed);
                told = true;
            });
            // No timer is set when the member has gone or the silence has no duration.
            if (!told || seconds <= 0)
                return;
            // The delay is capped at one day: 86400 × 1000 = 86,400,000 ms, which fits in int.
            // With this as the context, the timer is dropped if the service is destroyed.
            QTimer::singleShot(int(std::min<long long>(seconds, 24 * 3600) * 1000), this,
                [this, roomId, memberId, generation] {
                    inRoom(roomId, [&](Room& room) {
                        const auto member = room.members.find(memberId);
                        if (member == room.members.end() || member->second.silence != generation)
                            return;
                        member->second.shutup = 0;
                        Json::Value lifted = roomEvent("forbidden");
                        lifted["shutup"] = 0;
                        sendTo(member->second, lifted);
                    });
                });
        });
        return success();
    });
}

ChatReply ChatRoomService::dispose(const Json::Value& body)
{
    return callRoom(body, [&](Room& room, std::unique_lock<std::mutex>&) {
        ChatReply failed;
        const Member* by = caller(room, body, failed);
        if (!by)
            return failed;
        // Only the owner may dispose of a room. The room is only marked here; finishDispose
        // removes it later.
        if (!by->owner)
            return failure(kNotAllowed, "only the room's owner may dispose of it");
        endRoom(room);
        return success();
    });
}

void ChatRoomService::endRoom(Room& room)
{
    // The owner's last frames (a meeting's "stream_end") can still be unread on its connection: the room
    // stands, closed to calls and new connections, until the rooms' thread has handled them.
    room.disposing = true;
    // The room is passed by id, not by pointer, because it may be erased before the queued call
    // runs.
    later([this, roomId = room.id] { finishDispose(roomId); });
}

void ChatRoomService::meetingEnded(const std::string& roomId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Room* room = roomNamed(roomId);
    // Rooms already disposing are skipped, so endRoom is not queued twice for one room.
    if (!room || room->disposing)
        return;
    // The room ends only when no owner member holds a socket; while the owner is connected it
    // stands.
    const bool ownerConnected = std::any_of(room->members.begin(), room->members.end(),
        [](const auto& member) { return member.second.owner && member.second.socket; });
    if (!ownerConnected)
        endRoom(*room);
}

void ChatRoomService::finishDispose(const std::string& roomId)
{
    // The first pass copies sockets under the lock, then reads their pending frames outside it.
    std::vector<QPointer<QWebSocket>> sockets;
    inRoom(roomId, [&](const Room& room) {
        for (const auto& [id, member] : room.members) {
            if (member.socket)
                sockets.emplace_back(member.socket);
        }
    });
    for (const QPointer<QWebSocket>& socket : sockets) {
        if (socket)
            readPending(socket);
    }
    // Membership may have changed while reading, so the sockets are collected again under the
    // lock.
    sockets.clear();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const Room* room = roomNamed(roomId);
        // If the room is already gone, there is nothing left to close.
        if (!room)
            return;
        for (const auto& [id, member] : room->members) {
            if (member.socket) {
                sockets.emplace_back(member.socket);
                // Each socket is remapped to room id 0 before the room is erased.
                m_sockets[member.socket] = { roomId, 0 };
            }
        }
        m_rooms.erase(roomId);
    }
    // The event is encoded once and then delivered to every socket, and the closes happen outside
    // the lock.
    const Encoded disposed = encode(roomEvent("disposed"));
    for (const QPointer<QWebSocket>& socket : sockets) {
        if (!socket)
            continue;
        deliver(socket, disposed.frame, disposed.bytes);
        closeAfterOutbox(socket, "the room was disposed of");
    }
}

ChatReply ChatRoomService::listKicked(const Json::Value& body)
{
    return callRoom(body, [](const Room& room, std::unique_lock<std::mutex>&) {
        Json::Value list(Json::arrayValue);
        // Records come out in the order of removal, and the list is an empty array when there are
        // none.
        for (const Room::Kicked& kicked : room.kicked) {
            Json::Value entry(Json::objectValue);
            entry["user_id"] = Json::Int64(kicked.memberId);
            entry["chat_id"] = kicked.chatId;
            entry["handle"] = kicked.handle;
            entry["kick_type"] = kicked.kickType;
            entry["time"] = Json::Int64(kicked.timeMs);
            list.append(entry);
        }
        Json::Value result(Json::objectValue);
        result["list"] = list;
        return success(result);
    });
}

ChatReply ChatRoomService::cancelKick(const Json::Value& body)
{
    return callRoom(body, [&](Room& room, std::unique_lock<std::mutex>&) {
        const std::optional<long long> readId = integer(body, "user_id");
        if (!readId)
            return notAnInteger("user_id");
        const long long memberId = *readId;
        auto& kicked = room.kicked;
        // Every record with that user_id is removed at once. end equal to kicked.end() means none
        // matched.
        const auto end = std::remove_if(kicked.begin(), kicked.end(),
            [memberId](const Room::Kicked& k) { return k.memberId == memberId; });
        if (end == kicked.end())
            return failure(kNoSuchMember, roomtexts::kNotKickedOut);
        kicked.erase(end, kicked.end());
        return success();
    });
}

} // namespace devservice
