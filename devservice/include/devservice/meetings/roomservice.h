#pragma once

#include <devservice/meetings/meetinglife.h>
#include <devservice/http/routes.h>

#include <json/value.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace devservice {

class MediaForwarder;

struct RoomServiceOptions {
    int pusher = 4; // co-broadcast seats of every meeting
    long long duration = 2 * 60 * 60; // seconds a meeting may run
    int viewer = 100; // chat-room members beside the host
    // How long a meeting whose main stream ended stays started for it to come back (meetinglife.h).
    long long mainStreamComeBackMs = meetinglife::kComeBackWithinMs;
    // Where the service reports what it did (create, register, delete); unset: nothing is reported.
    std::function<void(const std::string& line)> log;
};

// The room service's refusals.
namespace room {
    inline constexpr int kBadRequest = 4201; // a member missing or of the wrong type
    inline constexpr int kKeyTaken = 4202;
    inline constexpr int kNoSuchMeeting = 4204; // also one deleted lately, told as ended
    inline constexpr int kNotStarted = 4205; // joined before the main stream was registered
    inline constexpr int kInterrupted = 4207; // its main stream ended a moment ago: it may come back
    inline constexpr int kEnded = 4208; // its main stream ended and did not come back
    inline constexpr int kWrongPassword = 4206;
    inline constexpr int kNotCreator = 4203; // only the creator registers the main stream and deletes
    inline constexpr char kOpenPassword[] = "580917"; // a meeting made with it admits any password
    inline constexpr long long kMaxStreamId = 2147483647;
} // namespace room

// The live meetings the room service holds, created, joined, given streams and deleted by the client's
// room requests. A meeting that ends (deleted, or its main stream not back) ends its chat room with it unless
// the room's owner is connected, who disposes of it itself (ChatRoomService::meetingEnded). Thread-safe: the
// service's threads answer requests at the same time.
class RoomService {
public:
    struct Streamer {
        long long streamId = 0;
        bool main = false;
        std::string title;
    };
    struct Meeting {
        std::string key;
        std::string password;
        std::string title;
        std::string creatorToken;
        std::string roomId; // of the chat room, from the main stream's registration
        std::string roomPwd;
        std::vector<Streamer> streamers;
        bool ended = false; // its main stream ended and did not come back; it is no longer started
        bool started() const;
    };

    explicit RoomService(RoomServiceOptions options = RoomServiceOptions());

    ScriptedReply create(const RecordedRequest& request);
    ScriptedReply join(const RecordedRequest& request);
    ScriptedReply addStreamer(const RecordedRequest& request);
    ScriptedReply remove(const RecordedRequest& request);
    // Every meeting as JSON (passwords left out): {"meetings": [{"meetting_key", "title", "room_id",
    // "streamers"}]}, as meetings() gives them.
    Json::Value state(const MediaForwarder* forwarder = nullptr) const;
    // One meeting as the state pages show it, its password left out.
    static Json::Value stateOf(const Meeting& meeting);

    // With the forwarder, a meeting whose main stream ended and did not come back is no longer started.
    std::vector<Meeting> meetings(const MediaForwarder* forwarder = nullptr) const;
    const RoomServiceOptions& options() const { return m_options; }

private:
    Json::Value meetingJson(const RecordedRequest& request, const Meeting& meeting, bool forViewer) const;
    void report(const std::string& line) const;
    // Whether the meeting is live by its main stream as the forwarder carries it (without a forwarder, by its
    // registration); one that ended is marked so, no longer started.
    meetinglife::State settle(Meeting& meeting, const MediaForwarder* forwarder) const;

    // The refusal of a call on a meeting that is not there: one deleted lately has ended. Under m_mutex.
    ScriptedReply noMeeting(const std::string& key) const;

    RoomServiceOptions m_options;
    mutable std::mutex m_mutex;
    std::map<std::string, Meeting> m_meetings;
    // The keys of the meetings deleted last, the oldest first, until a meeting of the key is created again.
    std::deque<std::string> m_ended;
    static constexpr size_t kEndedKept = 1024;
};

// Serves the room service's paths (at the root and under the command-API base) from one RoomService, with
// its state at "/room/state". Replaces the table's earlier answers for those paths; returns the service so
// that a test can look inside.
std::shared_ptr<RoomService> addRoomServiceRoutes(
    RouteTable& routes, RoomServiceOptions options = RoomServiceOptions());

} // namespace devservice
