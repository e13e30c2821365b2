// A chat room of the running service and its guests, each at a loopback address of the test's choosing (any
// 127.x is this machine, and each address is paced on its own): what the tests of who gets into a room share.
#pragma once

#include "support/loopback_caller.h"
#include "support/safety_bound.h"

#include <devservice/chatrooms/chatrooms.h>
#include <devservice/http/jsonfields.h>
#include <devservice/http/servicetable.h>
#include <devservice/service.h>

#include <json/writer.h>

#include <QDeadlineTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace roomguests {

inline Json::Value parse(const QByteArray& text)
{
    Json::Value value;
    devservice::jsonfields::parse(text.toStdString(), value);
    return value;
}

// Looks every 20 ms; no event loop is needed.
inline bool waitFor(const std::function<bool()>& done, int deadlineMs = testsupport::kSafetyBoundMs)
{
    const QDeadlineTimer deadline(deadlineMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

inline Json::Value inRoom(const std::string& roomId)
{
    Json::Value body;
    body["room_id"] = roomId;
    body["password"] = "p";
    return body;
}

// The whole reply {"errcode", "result", ...} of a room call; null when none came.
inline Json::Value call(
    testsupport::LoopbackCaller& caller, const std::string& action, const Json::Value& body)
{
    const std::optional<QByteArray> reply = caller.post(QString::fromStdString("/chat/room/" + action),
        QByteArray::fromStdString(Json::FastWriter().write(body)));
    return reply ? parse(*reply) : Json::Value();
}

// A guest's join through `caller`: its token, or the refusal's code as text ("4009").
inline std::string join(testsupport::LoopbackCaller& caller, const std::string& roomId)
{
    const Json::Value reply = call(caller, "join", inRoom(roomId));
    const int code = reply[devservice::wire::kReplyCode].asInt();
    return code == 0 ? reply[devservice::wire::kReplyData]["token"].asString() : std::to_string(code);
}

inline bool isToken(const std::string& joined) { return joined.size() > 8; }

class RoomGuestsTest : public ::testing::Test {
protected:
    void SetUp() override { start(devservice::Service::Options()); }

    void start(devservice::Service::Options options)
    {
        options.https = false;
        callers.clear();
        service.reset();
        service = std::make_unique<devservice::Service>(options);
        std::string error;
        ASSERT_TRUE(service->start(&error)) << error;
    }

    QUrl base() const { return QUrl(QString::fromStdString(service->baseUrl())); }

    // The caller at `from`, its connection kept for the next call.
    testsupport::LoopbackCaller& callerAt(const QString& from)
    {
        auto& caller = callers[from];
        if (!caller)
            caller = std::make_unique<testsupport::LoopbackCaller>(from, base());
        return *caller;
    }

    Json::Value call(
        const std::string& action, const Json::Value& body, const QString& from = QStringLiteral("127.0.0.1"))
    {
        return roomguests::call(callerAt(from), action, body);
    }

    // A room of `seats` guests, its owner joined (its token in ownerToken): the room's id.
    std::string createRoom(int seats)
    {
        Json::Value create;
        create["password"] = "p";
        create["max_members"] = seats;
        const Json::Value room = call("create", create)[devservice::wire::kReplyData];
        Json::Value join = inRoom(room["room_id"].asString());
        join["owner_key"] = room["owner_key"];
        ownerToken = call("join", join)[devservice::wire::kReplyData]["token"].asString();
        EXPECT_FALSE(ownerToken.empty());
        return room["room_id"].asString();
    }

    // The guest's token, or its errcode as text ("4009") when its join is refused.
    std::string joinGuest(const std::string& roomId, const QString& from = QStringLiteral("127.0.0.1"))
    {
        return join(callerAt(from), roomId);
    }

    // The guest's connection from `from`, opened, or refused.
    std::unique_ptr<testsupport::LoopbackMember> open(const std::string& roomId, const std::string& token,
        const QString& from = QStringLiteral("127.0.0.1"), const QString& name = QStringLiteral("guest"))
    {
        auto member = std::make_unique<testsupport::LoopbackMember>(from, base());
        member->open(roomId, token, name);
        return member;
    }

    int connectedGuests(const std::string& roomId) const
    {
        for (const devservice::ChatRoomSnapshot& room : service->chatRooms()) {
            if (room.roomId == roomId)
                return int(std::count_if(room.members.begin(), room.members.end(),
                    [](const auto& member) { return member.connected && !member.owner; }));
        }
        return -1;
    }

    std::unique_ptr<devservice::Service> service;
    std::map<QString, std::unique_ptr<testsupport::LoopbackCaller>> callers;
    std::string ownerToken;
};

} // namespace roomguests
