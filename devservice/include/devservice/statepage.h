#pragma once

#include <devservice/meetings/roomservice.h>

#include <json/value.h>

#include <memory>
#include <string>

namespace devservice {

class Service;

// What a service holds, for tests and demos that run the service as a program of its own and look inside it
// from outside: {"meetings": [...], "chat_rooms": [...], "streams": [...], "requests": [...]}.
//
//  - meetings: the room service's, each {"meetting_key", "title", "room_id", "room_pwd", "started",
//    "streamers": [{"stream_id", "main"}]} (the meeting's own password left out);
//  - chat_rooms: each room standing (a disposed one is gone), {"room_id", "name", "members": [{"user_id",
//    "chat_id", "handle", "device", "owner", "shutup", "connected"}], "kicked_out": [user ids]};
//  - streams: the relay's held streams, each {"stream_id", "players"};
//  - requests: the record, oldest first, each {"method", "path", "query", "headers": [[name, value]...],
//    "plain_body", "problem"}, with every secret (passwords, owner keys, tokens, authorization codes:
//    secrets.h) as "***": in the query, in the headers that carry credentials ("Bearer ***") and in a JSON
//    body, which is shown re-written compactly. A body that is not JSON is shown only as its size and type.
//
// Meetings show their chat room's password, which the tests' phone stand-in joins with: the service listens
// on 127.0.0.1 only and is for local tests and demos. Tests in the same process read the unmasked record
// from Service::requests().
//
// `sections` names the parts wanted, comma-separated; empty: all of them. Returns false with a reason for an
// unknown name.
bool serviceState(const Service& service, const RoomService* rooms, const std::string& sections, Json::Value& out,
    std::string* error = nullptr);

inline constexpr char kStatePagePath[] = "/service/state";

// Serves serviceState() at kStatePagePath, read-only: any method, nothing enveloped or signed, and the page's
// own requests are not recorded. "?only=<sections>" picks parts; an unknown part is answered with errcode
// 400. `rooms` may be null (then "meetings" is empty). The service must outlive its routes, as it does.
void addStatePage(Service& service, std::shared_ptr<const RoomService> rooms);

} // namespace devservice
