/*
 * Holds the process-wide chat settings (endpoint provider, timeouts, backend factory) behind one
 * mutex, and implements ChatRoom as a thin front over a backend made by the installed factory or,
 * failing that, a WsBackend. Most room calls are forwarded as they are; only text and command
 * sizes are checked here. Silencings queued with queueForbiddenWords are made off the room's
 * thread through copied calls, from a queue shared with one draining job at a time. Destroying the
 * room closes that queue, so the job stops after the call under way.
 */
#include <chatroom/chatroom.h>

#include "roomjobs.h"
#include "wsbackend.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>
#include <utility>

namespace cr {

namespace {

    // One mutex guards all four settings; every getter returns a copy taken under it.
    std::mutex settingsMutex;
    std::function<Endpoints()> endpointProvider;
    Timeouts currentTimeouts;
    BackendFactory backendFactory;

    BackendFactory currentFactory()
    {
        std::lock_guard<std::mutex> lock(settingsMutex);
        return backendFactory;
    }

} // namespace

void setEndpointProvider(std::function<Endpoints()> provider)
{
    std::lock_guard<std::mutex> lock(settingsMutex);
    endpointProvider = std::move(provider);
}

Endpoints endpoints()
{
    // The provider is copied under the lock and called outside it, so a provider that calls these
    // setters does not deadlock. With none set, a default Endpoints is returned.
    std::function<Endpoints()> provider;
    {
        std::lock_guard<std::mutex> lock(settingsMutex);
        provider = endpointProvider;
    }
    return provider ? provider() : Endpoints();
}

void setTimeouts(const Timeouts& timeouts)
{
    std::lock_guard<std::mutex> lock(settingsMutex);
    currentTimeouts = timeouts;
}

Timeouts timeouts()
{
    std::lock_guard<std::mutex> lock(settingsMutex);
    return currentTimeouts;
}

void setBackendFactory(BackendFactory factory)
{
    std::lock_guard<std::mutex> lock(settingsMutex);
    backendFactory = std::move(factory);
}

std::string quoted(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
                out += escape;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

ChatRoom::ChatRoom(UICallback* callback)
{
    const BackendFactory factory = currentFactory();
    // A factory that returns null also falls back to WsBackend.
    if (factory)
        m_backend = factory(callback);
    if (!m_backend)
        m_backend = std::make_unique<WsBackend>(callback);
}

// The silencings a room has queued, made in order by one job at a time beside the room. Shared with that job,
// which outlives the room by the call under way at most.
struct ChatRoom::Queue {
    struct Call {
        std::unique_ptr<RoomCalls> calls;
        ReqForbiddenWords request;
    };

    std::mutex mutex;
    std::deque<Call> calls; // guarded by `mutex`
    bool draining = false; // a job is making them; guarded by `mutex`
    bool closed = false; // the room is gone; guarded by `mutex`

    // Runs until the queue is empty or closed. `draining` is cleared under the same lock as that
    // check, so a request queued while `draining` is still true is always picked up by this loop.
    static void drain(const std::shared_ptr<Queue>& queue)
    {
        for (;;) {
            Call call;
            {
                std::lock_guard<std::mutex> lock(queue->mutex);
                // Once the room is gone, the calls still queued are never made.
                if (queue->closed || queue->calls.empty()) {
                    queue->draining = false;
                    return;
                }
                call = std::move(queue->calls.front());
                queue->calls.pop_front();
            }
            std::string error;
            if (!call.calls->forbiddenWords(call.request, error))
                qWarning("chat room: %s member %lld not made: %s",
                    call.request.forbid ? "silencing" : "un-silencing",
                    static_cast<long long>(call.request.memberId), error.c_str());
        }
    }
};

ChatRoom::~ChatRoom()
{
    if (!m_queue)
        return;
    // Declared before the lock so the dropped calls are destroyed after the mutex is released.
    std::deque<Queue::Call> dropped;
    std::lock_guard<std::mutex> lock(m_queue->mutex);
    m_queue->closed = true;
    dropped.swap(m_queue->calls);
}

std::string ChatRoom::createRoom(const ReqCreateRoom& request, std::string& error)
{
    return m_backend->createRoom(request, error);
}

bool ChatRoom::joinRoom(const std::string& roomId, int64_t userId, const std::string& password,
    RespJoinRoom& response, std::string& error)
{
    return m_backend->joinRoom(roomId, userId, password, response, error);
}

bool ChatRoom::wsConnect(const std::string& roomId, const std::string& token, const std::string& handle,
    int64_t memberId, const std::string& deviceType, bool reportLoss)
{
    return m_backend->wsConnect(roomId, token, handle, memberId, deviceType, reportLoss);
}

bool ChatRoom::sendText(const std::string& text)
{
    // Oversized text is refused without reaching the backend, as are oversized commands below.
    return text.size() <= kMaxTextBytes && m_backend->sendText(text);
}

bool ChatRoom::sendCommand(const std::string& command)
{
    return command.size() <= kMaxCommandBytes && m_backend->sendCommand(command);
}

bool ChatRoom::kickout(const ReqKickOut& request, std::string& error)
{
    return m_backend->kickout(request, error);
}

bool ChatRoom::forbiddenWords(const ReqForbiddenWords& request, std::string& error)
{
    return m_backend->forbiddenWords(request, error);
}

void ChatRoom::queueForbiddenWords(const ReqForbiddenWords& request)
{
    std::unique_ptr<RoomCalls> calls = m_backend->copyCalls();
    // A backend that cannot copy its calls makes the silencing here, on the room's thread, and its
    // outcome is dropped.
    if (!calls) {
        std::string error;
        m_backend->forbiddenWords(request, error);
        return;
    }
    if (!m_queue)
        m_queue = std::make_shared<Queue>();
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(m_queue->mutex);
        // A queued request for the same member and chat is replaced in place, so only the latest
        // is made. For example, a silencing followed by an un-silencing before the job reaches it
        // results in just the un-silencing.
        auto same = std::find_if(
            m_queue->calls.begin(), m_queue->calls.end(), [&](const Queue::Call& queued) {
                return queued.request.memberId == request.memberId && queued.request.chatId == request.chatId;
            });
        if (same != m_queue->calls.end())
            *same = Queue::Call { std::move(calls), request };
        else
            m_queue->calls.push_back({ std::move(calls), request });
        // A new job starts only when none is draining; otherwise the running job takes this entry.
        start = !m_queue->draining;
        m_queue->draining = true;
    }
    if (start)
        runBesideTheRoom([queue = m_queue] { Queue::drain(queue); });
}

bool ChatRoom::disposeRoom(
    const std::string& roomId, const std::string& password, const std::string& token, std::string& error)
{
    return m_backend->disposeRoom(roomId, password, token, error);
}

std::unique_ptr<RoomCalls> ChatRoom::detachCalls() { return m_backend->detachCalls(); }

} // namespace cr
