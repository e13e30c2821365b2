// How the chat rooms read a member's frame, and their administration paths.
#include <devservice/chatrooms/chatrooms.h>

#include <devservice/chatrooms/roomtexts.h>

#include <devservice/http/jsonfields.h>

#include <string>
#include <utility>

namespace devservice {

ChatRoomService::Frame ChatRoomService::readFrame(const std::string& frame)
{
    // A parse failure and a missing or non-string "type" give the same refusal, and a refused
    // frame keeps its default kind.
    Frame read;
    Json::Value message;
    const std::optional<std::string> type
        = jsonfields::parse(frame, message) ? jsonfields::stringOf(message, "type") : std::nullopt;
    if (!type) {
        read.refusal = "a frame must be a JSON object with a \"type\"";
    } else if (*type == "text") {
        const std::optional<std::string> text = jsonfields::stringOf(message, "text");
        if (!text)
            read.refusal = "a text frame must hold its \"text\" as a string";
        else if (text->size() > kMaxTextBytes)
            read.refusal
                = roomtexts::kTextTooLong + std::to_string(kMaxTextBytes) + roomtexts::kTextTooLongEnd;
        else
            read = { Frame::Text, *text, std::string() };
    } else if (*type == "cmd") {
        const std::optional<std::string> command = jsonfields::stringOf(message, "command");
        if (!command)
            read.refusal = "a command frame must hold its \"command\" as a string";
        else if (command->size() > kMaxCommandBytes)
            read.refusal = "a command may hold at most " + std::to_string(kMaxCommandBytes) + " bytes";
        else
            read = { Frame::Command, *command, std::string() };
    } else {
        read.refusal = "unknown frame type \"" + *type + "\"";
    }
    return read;
}

void addChatRoomRoutes(RouteTable& routes)
{
    // Only the five member calls get routes, at /chat/room/<action>, with unsigned bodies; the
    // operator calls get no route here.
    for (const char* action : { "create", "join", "kickout", "forbid", "dispose" }) {
        Route route;
        route.signedBody = false;
        route.handler = [action = std::string(action)](const RecordedRequest& request) {
            // A request whose service holds no chat rooms is answered with kNoSuchRoom.
            if (!request.chatRooms)
                return ScriptedReply::failure(
                    ChatRoomService::kNoSuchRoom, "this service holds no chat rooms");
            const ChatReply reply = request.chatRooms->roomCall(action, request.members, request.peer);
            ScriptedReply scripted = ScriptedReply::failure(reply.errcode, reply.errmsg);
            scripted.result = reply.result;
            return scripted;
        };
        routes[std::string("/chat/room/") + action] = std::move(route);
    }
}

} // namespace devservice
