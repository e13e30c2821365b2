#include <devservice/meetings/roomservice.h>

#include <devservice/chatrooms/chatrooms.h>
#include <devservice/forwarder/mediaforwarder.h>
#include <devservice/http/jsonfields.h>
#include <devservice/http/servicetable.h>
#include <devservice/meetings/meetingtexts.h>

#include <algorithm>
#include <chrono>

namespace devservice {

namespace {

    std::string origin(const RecordedRequest& request, const char* scheme)
    {
        return std::string(scheme) + (request.secure ? "s" : "") + "://" + request.header("host");
    }

    // The token of the "Authorization: Bearer <token>" header; empty without one.
    std::string bearer(const RecordedRequest& request)
    {
        const std::string header = request.header("authorization");
        const std::string prefix = "Bearer ";
        return header.compare(0, prefix.size(), prefix) == 0 ? header.substr(prefix.size()) : std::string();
    }

    bool text(const Json::Value& members, const char* name, std::string& out, bool required = true)
    {
        const Json::Value& value = jsonfields::member(members, name);
        if (value.isNull() && !required) {
            out.clear();
            return true;
        }
        const std::optional<std::string> found = jsonfields::toString(value);
        if (!found)
            return false;
        out = *found;
        return true;
    }

    ScriptedReply badMember(const char* name)
    {
        return ScriptedReply::failure(room::kBadRequest, std::string("\"") + name + "\" is missing or malformed");
    }

} // namespace

bool RoomService::Meeting::started() const
{
    return std::any_of(streamers.begin(), streamers.end(), [](const Streamer& s) { return s.main; });
}

RoomService::RoomService(RoomServiceOptions options)
    : m_options(std::move(options))
{
}

void RoomService::report(const std::string& line) const
{
    if (m_options.log)
        m_options.log(line);
}

Json::Value RoomService::meetingJson(const RecordedRequest& request, const Meeting& meeting, bool forViewer) const
{
    Json::Value json(Json::objectValue);
    json["meetting_key"] = meeting.key;
    json["chat_host"] = origin(request, "http");
    json["chat_wss"] = origin(request, "ws") + "/chat";
    json["duration"] = Json::Int64(m_options.duration);
    json["viewer"] = m_options.viewer;
    json["pusher"] = m_options.pusher;
    if (forViewer) {
        json["room_id"] = meeting.roomId;
        json["room_pwd"] = meeting.roomPwd;
        json["title"] = meeting.title;
        Json::Value streamers(Json::arrayValue);
        for (const Streamer& streamer : meeting.streamers) {
            Json::Value s(Json::objectValue);
            s["stream_id"] = Json::Int64(streamer.streamId);
            s["main"] = streamer.main ? 1 : 0;
            s["title"] = streamer.title;
            streamers.append(s);
        }
        json["streamers"] = streamers;
    }
    return json;
}

ScriptedReply RoomService::create(const RecordedRequest& request)
{
    const Json::Value& members = request.members;
    Meeting meeting;
    if (!members.isObject() || !text(members, "meetting_key", meeting.key) || meeting.key.empty())
        return badMember("meetting_key");
    if (!text(members, "password", meeting.password, false))
        return badMember("password");
    if (!text(members, "title", meeting.title, false))
        return badMember("title");
    if (!text(members, "token", meeting.creatorToken, false))
        return badMember("token");
    if (meeting.creatorToken.empty())
        meeting.creatorToken = bearer(request);

    Json::Value result(Json::objectValue);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_meetings.count(meeting.key))
            return ScriptedReply::failure(room::kKeyTaken, meetingtexts::kKeyTaken);
        result["meetting"] = meetingJson(request, meeting, false);
        m_meetings[meeting.key] = meeting;
        m_ended.erase(std::remove(m_ended.begin(), m_ended.end(), meeting.key), m_ended.end());
    }
    report("room: created meeting " + meeting.key);
    return ScriptedReply::success(result);
}

ScriptedReply RoomService::join(const RecordedRequest& request)
{
    const Json::Value& members = request.members;
    std::string key, name, password;
    if (!members.isObject() || !text(members, "meetting_key", key))
        return badMember("meetting_key");
    if (!text(members, "user_name", name, false))
        return badMember("user_name");
    if (!text(members, "password", password, false))
        return badMember("password");

    Json::Value result(Json::objectValue);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_meetings.find(key);
        if (found == m_meetings.end())
            return noMeeting(key);
        Meeting& meeting = found->second;
        if (meeting.password != room::kOpenPassword && password != meeting.password)
            return ScriptedReply::failure(room::kWrongPassword, meetingtexts::kWrongPassword);
        const bool started = meeting.started();
        const meetinglife::State state = settle(meeting, request.forwarder);
        if (started && !meeting.started()) {
            report("room: meeting " + key + " ended: its main stream did not come back");
            if (request.chatRooms && !meeting.roomId.empty())
                request.chatRooms->meetingEnded(meeting.roomId);
        }
        if (state != meetinglife::State::Live) {
            const meetinglife::Refusal refused = meetinglife::refusal(state);
            return ScriptedReply::failure(refused.errcode, refused.errmsg);
        }
        result["meetting"] = meetingJson(request, meeting, true);
    }
    // A stream whose publisher has left is no longer offered.
    if (request.forwarder) {
        Json::Value live(Json::arrayValue);
        for (const Json::Value& streamer : result["meetting"]["streamers"]) {
            if (!request.forwarder->endedAt(jsonfields::int64Of(streamer, "stream_id").value_or(0)))
                live.append(streamer);
        }
        result["meetting"]["streamers"] = live;
    }
    report("room: " + name + " joined meeting " + key);
    return ScriptedReply::success(result);
}

ScriptedReply RoomService::addStreamer(const RecordedRequest& request)
{
    const Json::Value& members = request.members;
    std::string key, roomId, roomPwd, title;
    if (!members.isObject() || !text(members, "meetting_key", key))
        return badMember("meetting_key");
    const std::optional<int64_t> id = jsonfields::int64Of(members, "stream_id");
    if (!id || *id <= 0 || *id > room::kMaxStreamId)
        return badMember("stream_id");
    if (!text(members, "room_id", roomId, false) || !text(members, "room_pwd", roomPwd, false)
        || !text(members, "title", title, false))
        return badMember("room_id, room_pwd or title");
    const Json::Value& mainMember = jsonfields::member(members, "main");
    const std::optional<int64_t> mainValue = jsonfields::toInt64(mainMember);
    if (!mainMember.isNull() && !mainValue)
        return badMember("main");
    const bool main = mainValue == 1;

    Streamer streamer;
    streamer.streamId = *id;
    streamer.main = main;
    streamer.title = title;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_meetings.find(key);
        if (found == m_meetings.end())
            return noMeeting(key);
        Meeting& meeting = found->second;
        if (main) {
            if (bearer(request) != meeting.creatorToken)
                return ScriptedReply::failure(room::kNotCreator, meetingtexts::kNotCreatorMain);
            meeting.roomId = roomId;
            meeting.roomPwd = roomPwd;
            meeting.ended = false;
            for (Streamer& other : meeting.streamers)
                other.main = false;
        }
        meeting.streamers.push_back(streamer);
    }
    if (main && request.forwarder)
        request.forwarder->setMainStream(key, streamer.streamId);
    report("room: registered " + std::string(main ? "main " : "") + "stream " + std::to_string(streamer.streamId)
        + " in meeting " + key);
    return ScriptedReply::success();
}

ScriptedReply RoomService::remove(const RecordedRequest& request)
{
    const Json::Value& members = request.members;
    std::string key;
    if (!members.isObject() || !text(members, "meetting_key", key))
        return badMember("meetting_key");
    Meeting meeting;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto found = m_meetings.find(key);
        if (found == m_meetings.end())
            return noMeeting(key);
        if (bearer(request) != found->second.creatorToken)
            return ScriptedReply::failure(room::kNotCreator, meetingtexts::kNotCreatorDelete);
        meeting = found->second;
        m_meetings.erase(found);
        m_ended.push_back(key);
        if (m_ended.size() > kEndedKept)
            m_ended.pop_front();
    }
    // The meeting's publishers end with it, and its chat room, should its host's disposal never come.
    if (request.chatRooms && !meeting.roomId.empty())
        request.chatRooms->meetingEnded(meeting.roomId);
    if (request.forwarder) {
        for (const Streamer& streamer : meeting.streamers)
            request.forwarder->close(streamer.streamId);
    }
    report("room: deleted meeting " + key);
    return ScriptedReply::success();
}

ScriptedReply RoomService::noMeeting(const std::string& key) const
{
    const bool ended = std::find(m_ended.begin(), m_ended.end(), key) != m_ended.end();
    return ScriptedReply::failure(
        room::kNoSuchMeeting, ended ? meetingtexts::kEnded : meetingtexts::kNoSuchMeeting);
}

Json::Value RoomService::stateOf(const Meeting& meeting)
{
    Json::Value json(Json::objectValue);
    json["meetting_key"] = meeting.key;
    json["title"] = meeting.title;
    json["room_id"] = meeting.roomId;
    json["started"] = meeting.started();
    Json::Value streamers(Json::arrayValue);
    for (const Streamer& streamer : meeting.streamers) {
        Json::Value s(Json::objectValue);
        s["stream_id"] = Json::Int64(streamer.streamId);
        s["main"] = streamer.main ? 1 : 0;
        streamers.append(s);
    }
    json["streamers"] = streamers;
    return json;
}

meetinglife::State RoomService::settle(Meeting& meeting, const MediaForwarder* forwarder) const
{
    meetinglife::MainStream main;
    main.ended = meeting.ended;
    const auto registered = std::find_if(
        meeting.streamers.begin(), meeting.streamers.end(), [](const Streamer& s) { return s.main; });
    main.registered = registered != meeting.streamers.end();
    if (main.registered && forwarder) {
        main.held = forwarder->holds(registered->streamId);
        if (const auto ended = forwarder->endedAt(registered->streamId))
            main.endedMs
                = std::chrono::duration_cast<std::chrono::milliseconds>(ended->time_since_epoch()).count();
    }
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    const meetinglife::State state = meetinglife::judge(main, now, m_options.mainStreamComeBackMs);
    if (state == meetinglife::State::Ended) {
        for (Streamer& streamer : meeting.streamers)
            streamer.main = false;
        meeting.ended = true;
    }
    return state;
}

Json::Value RoomService::state(const MediaForwarder* forwarder) const
{
    Json::Value list(Json::arrayValue);
    for (const Meeting& meeting : meetings(forwarder))
        list.append(stateOf(meeting));
    Json::Value result(Json::objectValue);
    result["meetings"] = list;
    return result;
}

std::vector<RoomService::Meeting> RoomService::meetings(const MediaForwarder* forwarder) const
{
    std::vector<Meeting> out;
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& entry : m_meetings) {
        out.push_back(entry.second);
        settle(out.back(), forwarder);
    }
    return out;
}

std::shared_ptr<RoomService> addRoomServiceRoutes(RouteTable& routes, RoomServiceOptions options)
{
    auto service = std::make_shared<RoomService>(std::move(options));
    const auto add = [&](const char* path, ScriptedReply (RoomService::*call)(const RecordedRequest&)) {
        Route route;
        route.aesKey = keys::kCommon;
        route.envelope = false;
        route.handler = [service, call](const RecordedRequest& request) { return ((*service).*call)(request); };
        routes[std::string(paths::kCommandApiBase) + path] = route;
        routes[path] = route;
    };
    add(paths::kCreateMeeting, &RoomService::create);
    add(paths::kJoinMeeting, &RoomService::join);
    add(paths::kAddStreamer, &RoomService::addStreamer);
    add(paths::kDeleteMeeting, &RoomService::remove);

    Route state;
    state.aesKey = keys::kCommon;
    state.signedBody = false;
    state.handler = [service](const RecordedRequest& request) {
        return ScriptedReply::success(service->state(request.forwarder));
    };
    routes["/room/state"] = state;
    return service;
}

} // namespace devservice
