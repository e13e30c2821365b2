// Ending a room off its thread: the room goes at once, its last calls are made after it, and what the owner
// sent last still reaches the members first.
#include "chatroom_harness.h"

#include <chatroom/fakebackend.h>
#include <chatroom/roomending.h>

#include "support/loopback_caller.h"

#include <devservice/http/servicetable.h>

#include <QSslCertificate>
#include <QUrl>
#include <json/json.h>
#include <jsonread/jsonread.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace chattest;

namespace {

class ChatRoomEnding : public ServiceFixture {
protected:
    // The owner's room ends with its disposal; `disposed` becomes 1 when the service agreed, 2 when not.
    void endWithDisposal()
    {
        Member& owner = *members[0];
        cr::endRoom(std::move(owner.room),
            [id = roomId, token = owner.joined.token, disposed = disposed](cr::RoomCalls& calls) {
                std::string error;
                *disposed = calls.disposeRoom(id, kPassword, token, error) ? 1 : 2;
            });
    }

    int requestsTo(const std::string& path) const
    {
        int n = 0;
        for (const auto& request : service->requests())
            n += request.path == path ? 1 : 0;
        return n;
    }

    std::shared_ptr<std::atomic<int>> disposed = std::make_shared<std::atomic<int>>(0);
};

} // namespace

// The room is gone when the ending is handed over, yet every member receives the commands the owner sent just
// before, then the disposal; the owner's connection outlasts the disposal, so no one hears the owner leave.
TEST_F(ChatRoomEnding, CommandsSentJustBeforeTheEndArriveFirst)
{
    constexpr int kCommands = 40;
    host();
    Member& alice = guest("alice");
    for (int i = 0; i < kCommands; ++i)
        ASSERT_TRUE(members[0]->room->sendCommand("cmd-" + std::to_string(i)));
    endWithDisposal();
    EXPECT_EQ(members[0]->room, nullptr);
    ASSERT_TRUE(cr::waitForRoomEndings(kDeadlineMs));
    EXPECT_EQ(*disposed, 1);
    ASSERT_TRUE(waitFor([&] { return alice.callback.count("disconnected") == 1; }));
    ASSERT_EQ(alice.callback.count("cmd"), kCommands);
    EXPECT_EQ(alice.callback.named("cmd").back().args[2], "\"cmd-" + std::to_string(kCommands - 1) + "\"");
    EXPECT_EQ(alice.callback.count("dispose"), 1);
    EXPECT_EQ(alice.callback.count("left"), 0);
    EXPECT_TRUE(service->chatRooms().empty());
}

// A service that holds the disposal holds only the ending: the caller has gone on while the call waits, and
// the answer is still taken when it comes.
TEST_F(ChatRoomEnding, AServiceThatHoldsTheCallHoldsOnlyTheEnding)
{
    GenerousTimeouts generous; // the ending's own bound is not what this checks
    host();
    devservice::ScriptedReply held = devservice::ScriptedReply::success();
    held.delayMs = 3000;
    service->script("/chat/room/dispose", held);
    endWithDisposal();
    ASSERT_TRUE(waitFor([&] { return requestsTo("/chat/room/dispose") == 1; }));
    EXPECT_FALSE(cr::waitForRoomEndings(0)) << "the call is under way";
    EXPECT_EQ(*disposed, 0);
    ASSERT_TRUE(cr::waitForRoomEndings(kDeadlineMs));
    EXPECT_EQ(*disposed, 1);
}

// An owner ends a room of forty silenced members against a service that answers every call in 150 ms: the
// un-silencings, one per member, would take the ending's whole bound and more, yet the disposal is sent
// within it and every member hears the room end.
TEST_F(ChatRoomEnding, TheDisposalIsSentHoweverManyUnsilencingsComeBeforeIt)
{
    constexpr int kSilenced = 40;
    constexpr int kAnswerMs = 150;
    host();
    Member& alice = guest("alice");
    std::vector<int64_t> silenced { alice.joined.memberId };
    // The others join from addresses of their own, as a class does: one address joining forty times at once
    // is paced by the service.
    const QUrl base(QString::fromStdString(service->baseUrl()));
    const QList<QSslCertificate> authorities = QSslCertificate::fromPath(QString::fromStdString(service->caFile()));
    for (int i = 1; int(silenced.size()) < kSilenced; ++i) {
        testsupport::LoopbackCaller caller(QStringLiteral("127.0.9.%1").arg(i), base, authorities);
        const std::optional<QByteArray> reply = caller.post(QStringLiteral("/chat/room/join"),
            QByteArray::fromStdString(R"({"room_id":")" + roomId + R"(","password":")" + kPassword + "\"}"));
        ASSERT_TRUE(reply);
        Json::Value joined;
        ASSERT_TRUE(jsonread::parse(reply->toStdString(), joined)) << reply->toStdString();
        ASSERT_EQ(joined[devservice::wire::kReplyCode].asInt(), 0) << reply->toStdString();
        silenced.push_back(joined[devservice::wire::kReplyData]["user_id"].asInt64());
    }
    for (const int64_t member : silenced) {
        std::string error;
        ASSERT_TRUE(members[0]->room->forbiddenWords({ roomId, kPassword, "", member, true, 0 }, error))
            << error;
    }
    ASSERT_TRUE(waitFor([&] { return alice.callback.count("forbidden") == 1; }));
    for (const char* path : { "/chat/room/forbid", "/chat/room/dispose" }) {
        devservice::Route slow = devservice::defaultRoutes().at(path);
        slow.handler = [answer = slow.handler](const devservice::RecordedRequest& request) {
            devservice::ScriptedReply reply = answer(request);
            reply.delayMs = kAnswerMs;
            return reply;
        };
        service->addRoute(path, slow);
    }
    service->clearRequests();

    Member& owner = *members[0];
    cr::endRoom(std::move(owner.room),
        [id = roomId, token = owner.joined.token, silenced, disposed = disposed](cr::RoomCalls& calls) {
            std::string error;
            for (const int64_t member : silenced)
                calls.forbiddenWords({ id, kPassword, "", member, false, 1 }, error);
            *disposed = calls.disposeRoom(id, kPassword, token, error) ? 1 : 2;
        });
    ASSERT_TRUE(cr::waitForRoomEndings(kDeadlineMs));
    EXPECT_EQ(*disposed, 1);
    EXPECT_EQ(requestsTo("/chat/room/dispose"), 1);
    EXPECT_GE(requestsTo("/chat/room/forbid"), 1);
    RecordProperty("unsilencings_sent", requestsTo("/chat/room/forbid"));
    EXPECT_TRUE(service->chatRooms().empty());
    EXPECT_TRUE(waitFor([&] { return alice.callback.count("dispose") == 1; }));
}

// A service that answers none of an owner's last calls (twenty un-silencings, then the disposal) holds the
// ending for its one bound, not for each call's: the un-silencings the first half of the bound leaves no
// time for are not sent, and the disposal still is.
TEST_F(ChatRoomEnding, AHangingServiceHoldsTheWholeEndingForOneBound)
{
    constexpr int kSilenced = 20;
    host();
    devservice::ScriptedReply hang = devservice::ScriptedReply::success();
    hang.delayMs = 10 * 60 * 1000;
    for (int i = 0; i < kSilenced; ++i)
        service->script("/chat/room/forbid", hang);
    service->script("/chat/room/dispose", hang);
    // Each call alone may outwait the test; the ending as a whole may take one second.
    GenerousTimeouts generous;
    cr::Timeouts bounds = cr::timeouts();
    bounds.endingMs = 1000;
    cr::setTimeouts(bounds);

    Member& owner = *members[0];
    cr::endRoom(std::move(owner.room),
        [id = roomId, token = owner.joined.token, disposed = disposed](cr::RoomCalls& calls) {
            std::string error;
            for (int i = 0; i < kSilenced; ++i)
                calls.forbiddenWords({ id, kPassword, "c" + std::to_string(i), 20000 + i, false, 1 }, error);
            *disposed = calls.disposeRoom(id, kPassword, token, error) ? 1 : 2;
        });
    ASSERT_TRUE(cr::waitForRoomEndings(kDeadlineMs)) << "the ending outlasted its bound";
    EXPECT_EQ(*disposed, 2);
    EXPECT_EQ(requestsTo("/chat/room/forbid"), 1);
    EXPECT_TRUE(waitFor([&] { return requestsTo("/chat/room/dispose") == 1; }));
}

// An ending whose calls throw loses only itself; the next ending runs.
TEST_F(ChatRoomEnding, AnEndingThatThrowsLosesOnlyItself)
{
    host();
    Member& alice = guest("alice");
    cr::endRoom(std::move(alice.room), [](cr::RoomCalls&) { throw std::runtime_error("lost"); });
    ASSERT_TRUE(cr::waitForRoomEndings(kDeadlineMs));
    endWithDisposal();
    ASSERT_TRUE(cr::waitForRoomEndings(kDeadlineMs));
    EXPECT_EQ(*disposed, 1);
}

// A backend that cannot cut its calls loose makes them at once, in order, on the room.
TEST(ChatRoomEndingInPlace, CallsAreMadeOnTheRoomBeforeItGoes)
{
    cr::FakeChatService fake;
    cr::endRoom(std::make_unique<cr::ChatRoom>(nullptr), [](cr::RoomCalls& calls) {
        std::string error;
        calls.forbiddenWords({ "4242", "pw", "c1", 0, false, 1 }, error);
        calls.disposeRoom("4242", "pw", "tok", error);
    });
    ASSERT_EQ(fake.calls().size(), 2u);
    EXPECT_EQ(fake.calls()[0].name, "forbiddenWords");
    EXPECT_EQ(fake.calls()[1].name, "disposeRoom");
    EXPECT_EQ(fake.liveRooms(), 0);
}
