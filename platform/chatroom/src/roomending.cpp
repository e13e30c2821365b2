#include <chatroom/roomending.h>

#include "roomjobs.h"

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <list>
#include <mutex>
#include <thread>
#include <utility>

namespace cr {

namespace {

    // The calls of a room whose backend cannot cut them loose: made on the room, on its own thread.
    class OnTheRoom final : public RoomCalls {
    public:
        explicit OnTheRoom(ChatRoom& room)
            : m_room(room)
        {
        }
        bool kickout(const ChatRoom::ReqKickOut& request, std::string& error) override
        {
            return m_room.kickout(request, error);
        }
        bool forbiddenWords(const ChatRoom::ReqForbiddenWords& request, std::string& error) override
        {
            return m_room.forbiddenWords(request, error);
        }
        bool disposeRoom(const std::string& roomId, const std::string& password, const std::string& token,
            std::string& error) override
        {
            return m_room.disposeRoom(roomId, password, token, error);
        }

    private:
        ChatRoom& m_room;
    };

    void makeCalls(const std::function<void(RoomCalls&)>& calls, RoomCalls& on)
    {
        try {
            calls(on);
        } catch (const std::exception& e) {
            qWarning("chat room: the room's ending failed: %s", e.what());
        } catch (...) {
            qWarning("chat room: the room's ending failed");
        }
    }

    // The endings under way, and the calls rooms make beside themselves, each on a thread of its own so that
    // one that hangs holds up no other. Threads that are done are joined by the next one or by a wait; the
    // rest when the process's statics go.
    class Endings {
    public:
        ~Endings()
        {
            std::list<Ending> left;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                left = std::move(m_endings);
            }
            for (Ending& ending : left)
                ending.thread.join();
        }

        void start(std::unique_ptr<RoomCalls> detached, std::function<void(RoomCalls&)> calls)
        {
            std::shared_ptr<RoomCalls> held(std::move(detached));
            run([held, calls = std::move(calls)]() mutable {
                makeCalls(calls, *held);
                // The room's connection closes here, after its last calls.
                held.reset();
            });
        }

        // `job` is done, and what it holds gone, before it counts as finished.
        void run(std::function<void()> job)
        {
            std::list<Ending> done;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                takeDone(done);
                Ending& ending = m_endings.emplace_back();
                bool* finished = &ending.finished;
                ending.thread = std::thread([this, finished, job = std::move(job)]() mutable {
                    job();
                    job = nullptr;
                    std::lock_guard<std::mutex> lock(m_mutex);
                    *finished = true;
                    m_changed.notify_all();
                });
            }
            joinAll(done);
        }

        bool wait(int timeoutMs)
        {
            std::list<Ending> done;
            bool idle = false;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                idle = m_changed.wait_for(lock, std::chrono::milliseconds(qMax(0, timeoutMs)), [this] {
                    for (const Ending& ending : m_endings) {
                        if (!ending.finished)
                            return false;
                    }
                    return true;
                });
                takeDone(done);
            }
            joinAll(done);
            return idle;
        }

    private:
        struct Ending {
            std::thread thread;
            bool finished = false; // guarded by m_mutex
        };

        // Moves the finished endings to `done`. Under the lock.
        void takeDone(std::list<Ending>& done)
        {
            for (auto it = m_endings.begin(); it != m_endings.end();) {
                const auto next = std::next(it);
                if (it->finished)
                    done.splice(done.end(), m_endings, it);
                it = next;
            }
        }

        static void joinAll(std::list<Ending>& done)
        {
            for (Ending& ending : done)
                ending.thread.join();
        }

        std::mutex m_mutex;
        std::condition_variable m_changed;
        std::list<Ending> m_endings;
    };

    Endings& endings()
    {
        static Endings running;
        return running;
    }

} // namespace

void endRoom(std::unique_ptr<ChatRoom> room, std::function<void(RoomCalls& calls)> calls)
{
    if (!room)
        return;
    std::unique_ptr<RoomCalls> detached = room->detachCalls();
    if (!detached) {
        OnTheRoom on(*room);
        makeCalls(calls, on);
        return;
    }
    room.reset();
    endings().start(std::move(detached), std::move(calls));
}

bool waitForRoomEndings(int timeoutMs) { return endings().wait(timeoutMs); }

void runBesideTheRoom(std::function<void()> job) { endings().run(std::move(job)); }

} // namespace cr
