#pragma once

#include <chatroom/uicallback.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace cr {

class Backend;
class RoomCalls;

// Where the chat-room service is: the base of its administration calls and the WebSocket address of its
// rooms. The program supplies them; the library reads no setting of its own.
struct Endpoints {
    std::string host; // e.g. "https://chat.example.com"
    std::string wss; // e.g. "wss://chat.example.com/chat"
};

// Asked at every call. Thread-safe to install; install before rooms are made.
void setEndpointProvider(std::function<Endpoints()> provider);
Endpoints endpoints();

// How long an administration call and the room connection's opening handshake may take. Tests running beside
// heavy load raise them where the bound is not what they check; the program keeps the defaults.
struct Timeouts {
    int callMs = 5000;
    int handshakeMs = 5000;
    // One bound for all of a room's last calls together (see `RoomCalls`), however many there are.
    int endingMs = 2500;
};
void setTimeouts(const Timeouts& timeouts);
Timeouts timeouts();

// One client of one chat room. Administration calls are synchronous (bounded, see Timeouts) and report
// failure by result and an error text; the room itself is a WebSocket connection whose events reach the
// `UICallback` on the thread that made this object, which is the only thread that may use it. The object owns
// its connection; deleting it closes the connection and delivers nothing further.
//
// TLS verification is always on; beside the system's certificates (those of the folders OpenSSL's
// SSL_CERT_DIR names, when it is set), the PEM file named by TAVICAST_CA_FILE is trusted.
class ChatRoom {
public:
    struct ReqCreateRoom {
        std::string name;
        std::string role;
        std::string password;
        int maxMembers = 0; // members beside the owner; 0: no limit
    };

    struct RespJoinRoom {
        std::string token; // this member's credential for the connection and the administration calls
        int64_t memberId = 0;
    };

    // Removes a member: `memberId` when positive, else the member with `chatId`. Only the room's owner may
    // remove another member; anyone may remove itself.
    struct ReqKickOut {
        std::string roomId;
        std::string password;
        std::string chatId;
        int64_t memberId = 0;
        int kickType = 1;
    };

    // Silences a member (`forbid` true) or lets it speak again; owner only. The member is `memberId` when
    // positive, else the one with `chatId`. `seconds`: how long a silence lasts, 0 until lifted.
    struct ReqForbiddenWords {
        std::string roomId;
        std::string password;
        std::string chatId;
        int64_t memberId = 0;
        bool forbid = false;
        int seconds = 0;
    };

    explicit ChatRoom(UICallback* callback);
    ~ChatRoom();
    ChatRoom(const ChatRoom&) = delete;
    ChatRoom& operator=(const ChatRoom&) = delete;

    // Returns the new room's id, empty on failure. The room remembers that it made the room, so that its
    // join makes it the owner.
    std::string createRoom(const ReqCreateRoom& request, std::string& error);
    bool joinRoom(const std::string& roomId, int64_t userId, const std::string& password,
        RespJoinRoom& response, std::string& error);
    // Opens the room's connection; the outcome arrives as `onConnected` or `onDisconnected`. `deviceType`
    // empty means "PC". With `reportLoss` false a closed connection is not reported.
    bool wsConnect(const std::string& roomId, const std::string& token, const std::string& handle,
        int64_t memberId, const std::string& deviceType, bool reportLoss);
    // Both return false when the connection is not open or the text is over the room's limit.
    bool sendText(const std::string& text);
    bool sendCommand(const std::string& command);
    bool kickout(const ReqKickOut& request, std::string& error);
    bool forbiddenWords(const ReqForbiddenWords& request, std::string& error);
    // Silences a member or lets it speak as `forbiddenWords` does, without waiting for the service: the
    // call is made off this thread, after those queued before it, and a failure is logged. A request for a
    // member with one still queued takes its place, so the queue holds one per member. Calls still queued
    // when the room goes are dropped (the owner's ending lifts the silences it made); the one under way
    // finishes within its bound. A backend that cannot make its calls off the room makes it here, at once.
    void queueForbiddenWords(const ReqForbiddenWords& request);
    bool disposeRoom(
        const std::string& roomId, const std::string& password, const std::string& token, std::string& error);
    // This room's administration calls cut loose from it (see `RoomCalls`), for the calls that end the room
    // after the room itself is gone; null when its backend has none. The room's connection goes with them:
    // the room sends and delivers nothing further.
    std::unique_ptr<RoomCalls> detachCalls();

    static constexpr size_t kMaxTextBytes = 8192;
    static constexpr size_t kMaxCommandBytes = 16 * 1024;

private:
    struct Queue;

    std::unique_ptr<Backend> m_backend;
    std::shared_ptr<Queue> m_queue;
};

// A room's administration calls cut loose from the room, for the calls that end it (a member's leave, the
// owner's last un-silencing, the disposal): they hold the service's address and the member's credentials as
// they were when cut loose, may be made on any one thread at a time, outlive the room and block as the
// room's own do. The first call waits, within a bound, until the service has acknowledged what was sent on
// the room's connection: what the member sent last still reaches the room before them. The connection stays
// open until these calls are deleted, and then until the service closes it after a leave or a disposal it
// agreed to (within a bound): the room's members hear of the end, not of this member leaving first. All of
// that together, from the moment the calls are cut loose, is bounded by `Timeouts::endingMs`: a call the
// bound leaves no time for fails at once, unsent. The leave (`kickout`) and the disposal end the room and
// may use the whole bound; the calls made before them (un-silencings) only its first half, so that the last
// call is sent however many calls precede it and however slowly the service answers them.
class RoomCalls {
public:
    virtual ~RoomCalls() = default;
    virtual bool kickout(const ChatRoom::ReqKickOut& request, std::string& error) = 0;
    virtual bool forbiddenWords(const ChatRoom::ReqForbiddenWords& request, std::string& error) = 0;
    virtual bool disposeRoom(
        const std::string& roomId, const std::string& password, const std::string& token, std::string& error)
        = 0;
};

// How a `ChatRoom` reaches its service. The default speaks to the chat-room service; tests install a
// factory of their own (see chatroom/fakebackend.h). Install it before rooms are made; nullptr restores the
// default.
class Backend {
public:
    virtual ~Backend() = default;
    virtual std::string createRoom(const ChatRoom::ReqCreateRoom& request, std::string& error) = 0;
    virtual bool joinRoom(const std::string& roomId, int64_t userId, const std::string& password,
        ChatRoom::RespJoinRoom& response, std::string& error)
        = 0;
    virtual bool wsConnect(const std::string& roomId, const std::string& token, const std::string& handle,
        int64_t memberId, const std::string& deviceType, bool reportLoss)
        = 0;
    virtual bool sendText(const std::string& text) = 0;
    virtual bool sendCommand(const std::string& command) = 0;
    virtual bool kickout(const ChatRoom::ReqKickOut& request, std::string& error) = 0;
    virtual bool forbiddenWords(const ChatRoom::ReqForbiddenWords& request, std::string& error) = 0;
    virtual bool disposeRoom(
        const std::string& roomId, const std::string& password, const std::string& token, std::string& error)
        = 0;
    // The calls cut loose from the room; null (the default) when this backend cannot make them without it.
    virtual std::unique_ptr<RoomCalls> detachCalls() { return nullptr; }
    // A copy of the room's calls for a thread of their own while the room goes on: the service's address and
    // the member's credentials as they are now, each call bounded by `Timeouts::callMs`. Null (the default)
    // when this backend cannot make them without the room.
    virtual std::unique_ptr<RoomCalls> copyCalls() { return nullptr; }
};

using BackendFactory = std::function<std::unique_ptr<Backend>(UICallback* callback)>;
void setBackendFactory(BackendFactory factory);

// The JSON string literal of `text` as the room hands commands over: in double quotes, with quotes,
// backslashes and control characters escaped; other UTF-8 stays as it is.
std::string quoted(const std::string& text);

} // namespace cr
