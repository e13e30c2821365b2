/*
 * Builds a JSON picture of the running service (meetings, chat rooms, forwarded streams and
 * recorded requests) and serves it on a route of the service itself. serviceState reads
 * comma-separated section names, refuses any it does not know and fills one array per wanted
 * section. addStatePage wraps it in a route whose query item only picks the sections. Recorded
 * queries, header values and JSON bodies are masked before they are shown.
 */
#include <devservice/statepage.h>

#include <devservice/forwarder/mediaforwarder.h>
#include <devservice/http/secrets.h>
#include <devservice/service.h>

#include <json/writer.h>

#include <QString>
#include <QUrlQuery>

#include <algorithm>
#include <array>

namespace devservice {

namespace {

    // The only names serviceState accepts; its error text and the want checks list the same four.
    constexpr std::array<const char*, 4> kSections { "meetings", "chat_rooms", "streams", "requests" };

    Json::Value meetingsOf(const Service& service, const RoomService* rooms)
    {
        Json::Value list(Json::arrayValue);
        // Without a room service the section is an empty array rather than absent.
        if (!rooms)
            return list;
        for (const RoomService::Meeting& meeting : rooms->meetings(service.forwarder())) {
            Json::Value json = RoomService::stateOf(meeting);
            json["room_pwd"] = meeting.roomPwd; // the phone stand-in of the tests joins with it
            list.append(json);
        }
        return list;
    }

    Json::Value chatRoomsOf(const Service& service)
    {
        Json::Value list(Json::arrayValue);
        for (const ChatRoomSnapshot& room : service.chatRooms()) {
            Json::Value json(Json::objectValue);
            json["room_id"] = room.roomId;
            json["name"] = room.name;
            Json::Value members(Json::arrayValue);
            for (const ChatRoomSnapshot::Member& member : room.members) {
                Json::Value m(Json::objectValue);
                m["user_id"] = Json::Int64(member.memberId);
                m["chat_id"] = member.chatId;
                m["handle"] = member.handle;
                m["device"] = member.device;
                m["owner"] = member.owner;
                m["shutup"] = member.shutup;
                m["connected"] = member.connected;
                members.append(m);
            }
            json["members"] = members;
            Json::Value kicked(Json::arrayValue);
            for (long long id : room.kickedOut)
                kicked.append(Json::Int64(id));
            json["kicked_out"] = kicked;
            list.append(json);
        }
        return list;
    }

    Json::Value streamsOf(const Service& service)
    {
        Json::Value list(Json::arrayValue);
        const MediaForwarder* forwarder = service.forwarder();
        // No forwarder while the service is stopped, so the section is an empty array.
        if (!forwarder)
            return list;
        for (long long id : forwarder->streams()) {
            Json::Value json(Json::objectValue);
            json["stream_id"] = Json::Int64(id);
            json["players"] = Json::UInt64(forwarder->playerCount(id));
            list.append(json);
        }
        return list;
    }

    // A JSON body with its secrets masked, as the service's log would show them. Any other body could hold
    // secrets in a shape nothing here can read (a form, a cipher that did not decrypt): only its size and
    // type.
    std::string shownBody(const RecordedRequest& request)
    {
        // Only objects and arrays are shown, masked; a body that parsed to a scalar such as 5
        // falls through to the size line below.
        if (request.members.isObject() || request.members.isArray()) {
            Json::FastWriter writer;
            writer.omitEndingLineFeed();
            return writer.write(maskedSecrets(request.members));
        }
        if (request.plainBody.empty())
            return std::string();
        const std::string type = request.header("content-type");
        // A 12-byte form body gives (12 bytes, not JSON, of type
        // "application/x-www-form-urlencoded").
        return "(" + std::to_string(request.plainBody.size()) + " bytes, not JSON, of type "
            + (type.empty() ? std::string("none given") : "\"" + type + "\"") + ")";
    }

    Json::Value requestsOf(const Service& service)
    {
        Json::Value list(Json::arrayValue);
        for (const RecordedRequest& request : service.requests()) {
            Json::Value json(Json::objectValue);
            json["method"] = request.method;
            json["path"] = request.path;
            json["query"] = maskedQuery(request.query);
            Json::Value headers(Json::arrayValue);
            // Headers become [name, value] pairs in the record's order, each value masked
            // according to its name.
            for (const auto& [name, value] : request.headers) {
                Json::Value pair(Json::arrayValue);
                pair.append(name);
                pair.append(maskedHeader(name, value));
                headers.append(pair);
            }
            json["headers"] = headers;
            // The raw body is never exported, only its masked or summarised form.
            json["plain_body"] = shownBody(request);
            json["problem"] = request.problem;
            list.append(json);
        }
        return list;
    }

} // namespace

bool serviceState(
    const Service& service, const RoomService* rooms, const std::string& sections, Json::Value& out, std::string* error)
{
    std::vector<std::string> wanted;
    // Empty parts are skipped and names trimmed, so "streams, ,requests" asks for two sections,
    // and an empty string asks for none, which means all.
    for (const QString& name : QString::fromStdString(sections).split(',', Qt::SkipEmptyParts)) {
        const std::string section = name.trimmed().toStdString();
        if (std::find_if(kSections.begin(), kSections.end(), [&](const char* known) { return section == known; })
            == kSections.end()) {
            // The first unknown name fails the whole call before out is touched.
            if (error)
                *error = "no section \"" + section + "\"; there are meetings, chat_rooms, streams and requests";
            return false;
        }
        wanted.push_back(section);
    }
    const auto want = [&](const char* section) {
        // No names means every section; a name given twice only selects it once.
        return wanted.empty() || std::find(wanted.begin(), wanted.end(), section) != wanted.end();
    };
    out = Json::Value(Json::objectValue);
    if (want("meetings"))
        out["meetings"] = meetingsOf(service, rooms);
    if (want("chat_rooms"))
        out["chat_rooms"] = chatRoomsOf(service);
    if (want("streams"))
        out["streams"] = streamsOf(service);
    if (want("requests"))
        out["requests"] = requestsOf(service);
    return true;
}

void addStatePage(Service& service, std::shared_ptr<const RoomService> rooms)
{
    Route route;
    route.envelope = false;
    route.signedBody = false;
    // Left unrecorded so that reading the page does not add itself to the requests it shows;
    // neither enveloped nor signed, so a bare GET is served.
    route.recorded = false;
    // The room service is held by shared pointer, keeping it alive as long as the route. The
    // service is held by reference and must outlive the route it stores.
    route.handler = [&service, rooms](const RecordedRequest& request) {
        const QUrlQuery query(QString::fromStdString(request.query));
        Json::Value state;
        std::string error;
        // The only item is fully decoded, so only=meetings%2Cstreams selects two sections.
        if (!serviceState(service, rooms.get(), query.queryItemValue("only", QUrl::FullyDecoded).toStdString(),
                state, &error))
            return ScriptedReply::failure(400, error);
        return ScriptedReply::success(state);
    };
    service.addRoute(kStatePagePath, std::move(route));
}

} // namespace devservice
