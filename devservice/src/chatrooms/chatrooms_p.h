// The chat rooms' records of rooms and members, and the helpers their files share; private to the service.
#pragma once

#include <devservice/chatrooms/chatrooms.h>

#include <devservice/chatrooms/roomowner.h>
#include <devservice/chatrooms/roomrules.h>
#include <devservice/chatrooms/senderbudget.h>

#include <json/value.h>
#include <json/writer.h>

#include <QDateTime>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QWebSocket;

namespace devservice {

namespace chatrooms_detail {

    inline std::string compact(const Json::Value& value)
    {
        Json::FastWriter writer;
        writer.omitEndingLineFeed();
        return writer.write(value);
    }

    inline long long nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

    // For budgets and judgements: a clock that never goes back.
    inline qint64 steadyMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    struct Encoded {
        QString frame;
        qint64 bytes; // as UTF-8
    };

    inline Encoded encode(const Json::Value& message)
    {
        const std::string utf8 = compact(message);
        return { QString::fromStdString(utf8), qint64(utf8.size()) };
    }

    inline Json::Value roomEvent(const char* name)
    {
        Json::Value value(Json::objectValue);
        value["event"] = name;
        return value;
    }

} // namespace chatrooms_detail

struct ChatRoomService::Member {
    long long id = 0;
    std::string chatId;
    std::string token;
    std::string handle;
    std::string device;
    bool owner = false;
    int shutup = 0;
    int silence = 0; // counts silences, so a timed lift knows whether it is still the current one
    QWebSocket* socket = nullptr; // this object's thread only
    // kept over its connections: reconnecting does not refill it
    SenderBudget budget { chatrooms_detail::steadyMs() };

    Json::Value peer() const
    {
        Json::Value userData(Json::objectValue);
        userData["deviceType"] = device;
        userData["nickname"] = handle;
        Json::Value value(Json::objectValue);
        value["user_id"] = Json::Int64(id);
        value["id"] = chatId;
        value["handle"] = handle;
        value["shutup"] = shutup;
        value["user_data"] = chatrooms_detail::compact(userData);
        return value;
    }
};

struct ChatRoomService::Room {
    struct Kicked {
        long long memberId;
        std::string chatId;
        std::string handle;
        int kickType;
        long long timeMs;
    };
    std::string id;
    std::string creator; // the address it was created from
    std::string name;
    std::string role;
    std::string password;
    std::string ownerKey; // emptied once the owner has joined
    bool disposing = false; // disposed of; goes once what its members sent before is handled
    int maxMembers = 0; // guest seats; 0: no bound
    std::map<long long, Member> members;
    std::vector<Kicked> kicked;
    RoomRules rules;
    RoomOwner owner;

    explicit Room(RoomRules::Settings settings = {})
        : maxMembers(settings.seats)
        , rules(chatrooms_detail::steadyMs(), std::move(settings))
        , owner(chatrooms_detail::steadyMs())
    {
    }

    // The guest joined, or its connection closed: beyond the bound, the records of guests that can no longer
    // come back go, the first to leave first.
    void departs(const Member& member)
    {
        for (long long gone : rules.departed(member.id, member.owner, chatrooms_detail::steadyMs()))
            forget(gone);
    }
    // The departed guest that left first is forgotten, for the service's bound.
    void forgetDeparted()
    {
        if (const std::optional<long long> gone = rules.forgetDeparted())
            forget(*gone);
    }
    void forget(long long memberId)
    {
        const auto forgotten = members.find(memberId);
        if (forgotten != members.end() && !forgotten->second.socket)
            members.erase(forgotten);
    }

    // The member holding this token; nullptr for an empty token or a token of nobody here.
    Member* memberWithToken(const std::string& token)
    {
        if (token.empty())
            return nullptr;
        for (auto& [id, member] : members) {
            if (member.token == token)
                return &member;
        }
        return nullptr;
    }

    int connectedGuests() const
    {
        int connected = 0;
        for (const auto& [id, member] : members)
            connected += member.socket && !member.owner ? 1 : 0;
        return connected;
    }
};

template <typename Action> void ChatRoomService::inRoom(const std::string& roomId, Action&& action)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Room* room = roomNamed(roomId))
        action(*room);
}

template <typename Call> ChatReply ChatRoomService::callRoom(const Json::Value& body, Call&& call)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    ChatReply failed;
    Room* room = roomFor(body, failed);
    if (!room)
        return failed;
    return call(*room, lock);
}

} // namespace devservice
