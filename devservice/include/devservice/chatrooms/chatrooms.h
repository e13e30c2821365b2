#pragma once

#include <devservice/chatrooms/departedguests.h>
#include <devservice/chatrooms/memberoutbox.h>
#include <devservice/chatrooms/roomarrivals.h>
#include <devservice/http/routes.h>

#include <json/value.h>

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QTcpSocket;
class QTimer;
class QWebSocket;
class QWebSocketServer;

namespace devservice {

struct HttpRequest;

// What one room holds, for tests. A disposed room is gone.
struct ChatRoomSnapshot {
    struct Member {
        long long memberId = 0;
        std::string chatId;
        std::string handle;
        bool owner = false;
        int shutup = 0;
        bool connected = false;
        std::string device; // as its connection named it
    };
    std::string roomId;
    std::string name;
    std::vector<Member> members; // in member id order
    std::vector<long long> kickedOut; // member ids the operator removed, in order
};

// The answer of an administration call: {"errcode", "errmsg", "result"}.
struct ChatReply {
    int errcode = 0;
    std::string errmsg;
    Json::Value result;
};

// The chat rooms of the service. Administration calls (the rooms' own and the operator's) may come from any
// thread; the rooms' WebSocket connections live in the thread of this object, which must run an event loop.
// Room state is guarded by one lock; what an administration call does to connections is queued to that
// thread in order.
//
// Roles: the member who joins with the room's owner key (handed to its creator) is the owner. Disposing,
// silencing and removing another member are the owner's; any member may remove itself. Every call needs the
// room's password; the members' calls also their join token. Passwords, tokens and owner keys appear in no
// reply text and no log.
class ChatRoomService : public QObject {
    Q_OBJECT
public:
    explicit ChatRoomService(QObject* parent = nullptr);
    ~ChatRoomService() override;

    // action: "create", "join", "kickout", "forbid" or "dispose"; `caller`: the address it came from, by
    // which its arrivals are paced (roomarrivals.h) and the rooms it creates counted.
    ChatReply roomCall(const std::string& action, const Json::Value& body, const std::string& caller);
    // The operator's calls: "kickout", "list", "cancel"; room id and password are enough.
    ChatReply operatorCall(const std::string& action, const Json::Value& body);

    // Takes over a socket whose request asks for a WebSocket upgrade, with everything it received unread.
    // A request that names no room or member of one, or comes beyond its pace, is answered 403 and closed.
    // Any thread.
    void takeConnection(QTcpSocket* socket, const HttpRequest& request);

    // A room ends with its owner: once the owner is gone, or never connected (roomowner.h), the room is
    // disposed of as its owner would dispose of it, its members told and closed. Its meeting's end ends it at
    // once unless the owner is still connected (it disposes of it itself then). Any thread.
    void meetingEnded(const std::string& roomId);

    // What the service holds in all, whoever makes it. Rooms cost nothing to create: each creator (by its
    // address) has at most kRoomsPerCreator rooms standing and the service kRoomsInAll; a creation beyond
    // them is refused (kBusy) until rooms end. Joins need only a room's password: the guests not connected
    // (joined and not yet come, or gone) are remembered in all rooms together up to kUnconnectedInAll, beyond
    // which the room that remembers the most forgets the one that left first, so that whoever piles them up
    // pays, and a class whose students connect loses nobody. The figures: a school of teachers behind one
    // address; the absent guests of some thirty classes of three hundred, in a few MiB.
    static constexpr size_t kRoomsPerCreator = 64;
    static constexpr size_t kRoomsInAll = 1024;
    static constexpr size_t kUnconnectedInAll = 8192;

    std::vector<ChatRoomSnapshot> snapshot() const;
    // The member connections open, in a room or on their way out. Any thread.
    size_t connectionCount() const;

    // A room's guests are bounded by its "max_members" (the owner takes no seat), as guestseats.h says: a
    // guest holds a seat while its connection is open, and a join holds none. One whose connection closed, or
    // that was removed, frees its seat at once; its record stays, so that it can still remove itself and the
    // kicked list keeps it. Coming back on the same token takes a free seat, or is refused as the room being
    // full.
    // For tests: how many departed guests the rooms created from now on remember, and for how long they may
    // come back whatever their number (see departedguests.h).
    void setDepartedGuestsKept(size_t kept, qint64 comeBackMs = DepartedGuests::kComeBackMs);

    // A member's frame as the room reads it: a text or a command to relay, or why it is refused. A frame
    // must be a JSON object with a "type" of "text" (its "text" a string) or "cmd" (its "command" a string).
    struct Frame {
        enum Kind { Refused, Text, Command } kind = Refused;
        std::string content; // the text or the command
        std::string refusal; // why it is refused
    };
    static Frame readFrame(const std::string& frame);

    static constexpr size_t kMaxTextBytes = 8192;
    static constexpr size_t kMaxCommandBytes = 16 * 1024;
    static constexpr quint64 kMaxFrameBytes = 64 * 1024;
    // A member's connection is held to two rules of its own (memberoutbox.h, senderbudget.h): what it sends
    // in is bounded by its budget, and texts or commands beyond it are refused to it with an "error" event,
    // the sender that keeps on being closed (WebSocket code 1008). What all members together make their room
    // send (texts, commands, and the notices of their coming and going) is bounded by the room's budget,
    // shared among them (roombudget.h): a guest's text beyond its share is refused the same way, and a
    // connection whose notices it cannot pay for is refused; joins and connections are paced by who makes
    // them (roomarrivals.h). What waits for it goes out as its connection takes it, and only a member that
    // has taken nothing for a long while, with much waiting, is closed (code 1008) and leaves its room. The
    // close frame waits behind what its connection holds; a peer that still reads nothing is cut off after
    // kStalledCloseMs.
    static constexpr int kStalledCloseMs = 10000;
    // How often the members are judged; a stalled member goes within this after MemberOutbox::kStalledMs.
    static constexpr int kJudgeEveryMs = 1000;

    // Error codes of the replies.
    static constexpr int kBadRequest = 4000;
    static constexpr int kWrongPassword = 4001;
    static constexpr int kNotAllowed = 4003;
    static constexpr int kNoSuchRoom = 4004;
    static constexpr int kNoSuchMember = 4005;
    static constexpr int kRoomFull = 4009;
    // Joins beyond their caller's or the room's pace (roomarrivals.h), or rooms beyond the service's bounds.
    static constexpr int kBusy = 4029;

private:
    struct Member;
    struct Room;

    void accept(QTcpSocket* socket);
    void onNewConnection();
    void onFrame(QWebSocket* socket, const QString& frame);
    void onClosed(QWebSocket* socket);
    // Queued to this object's thread (or run at once when already there), in order.
    void later(std::function<void()> task);
    // Closes the member's connection, if any; the others are told it left. This object's thread.
    void closeMember(const std::string& roomId, long long memberId);

    ChatReply create(const Json::Value& body, const std::string& caller);
    ChatReply join(const Json::Value& body, const std::string& caller);
    ChatReply kickout(const Json::Value& body, bool byOperator);
    ChatReply forbid(const Json::Value& body);
    ChatReply dispose(const Json::Value& body);
    // Handles what the room's members sent before its dispose, then removes it. This object's thread.
    void finishDispose(const std::string& roomId);
    // Handles the frames that have reached the member's connection and are not yet read. This object's
    // thread, without m_mutex (the frames' handlers take it).
    void readPending(QWebSocket* socket);
    ChatReply listKicked(const Json::Value& body);
    ChatReply cancelKick(const Json::Value& body);

    // Runs `action` on the room of that id, if there is one, under m_mutex; without it.
    template <typename Action> void inRoom(const std::string& roomId, Action&& action);
    // Answers a call on the room the body names, by `call(room, lock)` under m_mutex (which `call` may
    // unlock), or with the refusal roomFor() gives; without m_mutex.
    template <typename Call> ChatReply callRoom(const Json::Value& body, Call&& call);

    // Under m_mutex.
    Room* roomNamed(const std::string& roomId); // also one being disposed of; nullptr when there is none
    Room* roomFor(const Json::Value& body, ChatReply& failure);
    // The guest `member` of `room` is no longer connected (or not yet): it is remembered as departed, within
    // its room's bound and the service's.
    void departs(Room& room, const Member& member);
    Member* caller(Room& room, const Json::Value& body, ChatReply& failure);
    Member* target(Room& room, const Json::Value& body, ChatReply& failure);
    // Whether `member` (one of `room`'s, unconnected) may connect.
    static bool seatFor(const Room& room, const Member& member);
    // With m_mutex held: the member connected through `socket` at `place` (room id, member id) is no longer
    // connected, and the rest of its room is told.
    void leaveRoom(QWebSocket* socket, const std::pair<std::string, long long>& place);
    void sendTo(const Member& member, const Json::Value& event);
    void sendToRoom(const Room& room, const Json::Value& event, long long except = 0);
    void sendToRoom(const Room& room, const QString& frame, qint64 bytes, long long except);
    // What waits unsent on a member connection's transport.
    static qint64 unsentBytes(const QTcpSocket* connection);
    // What the system has sent of it without the peer's acknowledgement, or holds still to send.
    static qint64 unacknowledgedBytes(const QTcpSocket* connection);
    // What came on the connection and is not read yet: in its own buffer and in the system's.
    static qint64 unreadBytes(const QTcpSocket* connection);
    // This object's thread: a frame of `bytes` (UTF-8) for the member connection goes to its outbox, and on
    // as its connection takes it; the connection is flushed once in the turn's writeOuts().
    void deliver(QWebSocket* socket, const QString& frame, qint64 bytes);
    void writeOuts();
    // Gives the connection what waits in its outbox while it holds less than the outbox's window; a leaving
    // member's connection is closed once its outbox is empty. Without m_mutex or with it.
    void pump(QWebSocket* socket);
    // Every kJudgeEveryMs: members that stopped reading are let go; once what bursts left waiting is
    // delivered, the memory it took goes back to the system.
    void judgeReaders();
    // Every kJudgeEveryMs while rooms stand: their owners are pinged every RoomOwner::kPingEveryMs, and the
    // rooms whose owners are gone are disposed of.
    void watchOwners();
    // Whether the room's owner is connected with something come from it unread. This object's thread.
    bool ownerHasUnread(const Room& room) const;
    // The member connected through `socket` was heard from: it proves its owner alive. With m_mutex held.
    void heardFrom(QWebSocket* socket);
    // Closes the room to calls and connections and disposes of it once what its members sent is handled.
    // With m_mutex held.
    void endRoom(Room& room);
    // What goes of what waits for a member that is let go: all of it before the close, for one let go for
    // what it sends, which reads (the answers to what it sent are among it); none, for one that reads too
    // little.
    enum class Waiting { Send, Forget };
    // Takes the member off its room, as a closed connection would be, and closes its connection with code
    // 1008 and `reason`, in order: behind what was sent to it already and what `waiting` keeps of what waits
    // for it, and read to the member's answer or kStalledCloseMs before it ends; nothing when it is off its
    // room already. Without m_mutex.
    void dropMember(QWebSocket* socket, const QString& reason, Waiting waiting);
    // Closes the connection normally after what waits for it: a removed member hears what came before, as its
    // connection takes it. Until then it is judged as any member is, and having to finish, more strictly: one
    // that takes nothing for MemberOutbox::kStalledMs while anything waits for it is cut off, and so is one
    // whose close is not answered within kStalledCloseMs. Its memory goes with its connection.
    void closeAfterOutbox(QWebSocket* socket, const QString& reason);

    QWebSocketServer* m_server;
    mutable std::mutex m_mutex; // guards everything below
    std::map<std::string, Room> m_rooms;
    std::map<QWebSocket*, std::pair<std::string, long long>> m_sockets; // → room id, member id
    // This object's thread only: connections handed to the WebSocket server until their upgrade is done
    // (matched by the peer's address and port), then each member connection's transport.
    struct Transport {
        QPointer<QTcpSocket> connection;
        MemberOutbox outbox;
        bool writeOutQueued = false;
        std::optional<QString> leaving; // removed, let go or its room disposed of: why, for its close
        bool letGo = false; // leaving as one let go: closed in order, with code 1008
        bool closed = false; // its close is sent
    };
    std::vector<QPointer<QTcpSocket>> m_upgrading;
    std::map<QWebSocket*, Transport> m_transports;
    std::vector<QPointer<QWebSocket>> m_writeOuts; // queued for writeOuts()
    QTimer* m_judge;
    QTimer* m_owners;
    qint64 m_pingedMs = 0; // when the owners were last pinged
    bool m_trimDue = false; // frames waited in an outbox since the memory was last given back
    qint64 m_waitingHigh = 0; // the most that waited at a judgement since then
    static constexpr qint64 kTrimAfterBytes = 1024 * 1024;
    size_t m_departedKept = DepartedGuests::kKept;
    qint64 m_comeBackMs = DepartedGuests::kComeBackMs;
    // The callers whose arrivals the rooms pace, in all rooms.
    std::shared_ptr<RoomArrivals::CallerLedger> m_callers = std::make_shared<RoomArrivals::CallerLedger>();
    long long m_nextMemberId = 1;
    long long m_nextRoomId = 100001;
};

// The rooms' own administration paths, "/chat/room/<action>" under the chat host: plain JSON, unsigned.
// They act on the rooms of the service that received the request.
void addChatRoomRoutes(RouteTable& routes);

} // namespace devservice
