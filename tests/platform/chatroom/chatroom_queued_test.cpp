// Silencings queued beside a room: the caller never waits for the service, they reach it in order, one per
// member, and those still queued when the room goes are dropped.
#include "chatroom_harness.h"

#include <chatroom/roomending.h>

#include <devservice/http/servicetable.h>

#include <json/json.h>
#include <jsonread/jsonread.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace chattest;

namespace {

class QueuedSilencing : public ServiceFixture {
protected:
    void SetUp() override
    {
        ServiceFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The service silences at once and holds its answers until the test lets them go.
        devservice::Route held = devservice::defaultRoutes().at("/chat/room/forbid");
        held.handler = [answer = held.handler, gate = gate](const devservice::RecordedRequest& request) {
            devservice::ScriptedReply reply = answer(request);
            reply.heldUntil = gate;
            return reply;
        };
        service->addRoute("/chat/room/forbid", held);
    }

    void TearDown() override
    {
        *gate = true;
        ASSERT_TRUE(cr::waitForRoomEndings(kDeadlineMs));
        ServiceFixture::TearDown();
    }

    cr::ChatRoom::ReqForbiddenWords silence(const Member& member, bool forbid) const
    {
        return { roomId, kPassword, member.chatId(), member.joined.memberId, forbid, forbid ? 0 : 1 };
    }

    // The silencings the service took, in order: member id, then whether it silenced.
    std::vector<std::pair<int64_t, bool>> taken() const
    {
        std::vector<std::pair<int64_t, bool>> calls;
        for (const auto& request : service->requests()) {
            Json::Value body;
            if (request.path == "/chat/room/forbid" && jsonread::parse(request.plainBody, body))
                calls.emplace_back(body["user_id"].asInt64(), body["forbid"].asBool());
        }
        return calls;
    }

    const std::shared_ptr<std::atomic<bool>> gate = std::make_shared<std::atomic<bool>>(false);
    GenerousTimeouts generous; // a held answer is not a call out of time
};

} // namespace

// The owner goes on while the service holds the first call; the rest follow it in order, a member's later
// request in place of its queued one, and each member hears its own silence.
TEST_F(QueuedSilencing, TheOwnerNeverWaitsAndTheCallsArriveInOrder)
{
    host();
    Member& alice = guest("alice");
    Member& bob = guest("bob");
    Member& carol = guest("carol");
    cr::ChatRoom& owner = *members[0]->room;

    owner.queueForbiddenWords(silence(alice, true));
    ASSERT_TRUE(waitFor([&] { return taken().size() == 1; })) << "the first call is under way, held";
    owner.queueForbiddenWords(silence(bob, true));
    owner.queueForbiddenWords(silence(carol, true));
    owner.queueForbiddenWords(silence(bob, false)); // in place of bob's silence, still queued
    // The owner's thread still delivers the room's events while the service holds the call.
    ASSERT_TRUE(waitFor([&] { return alice.callback.count("forbidden") == 1; }));
    EXPECT_EQ(taken().size(), 1u);

    *gate = true;
    ASSERT_TRUE(waitFor([&] { return taken().size() == 3; })) << taken().size();
    const std::vector<std::pair<int64_t, bool>> expected { { alice.joined.memberId, true },
        { bob.joined.memberId, false }, { carol.joined.memberId, true } };
    EXPECT_EQ(taken(), expected);
    ASSERT_TRUE(waitFor([&] { return carol.callback.count("forbidden") == 1; }));
    EXPECT_EQ(carol.callback.named("forbidden")[0].args[0], "1");
    ASSERT_TRUE(cr::waitForRoomEndings(kDeadlineMs));
    EXPECT_EQ(taken().size(), 3u);
}

// A room that goes with silencings queued drops them; the one under way is answered after it, and nothing
// touches the room that went.
TEST_F(QueuedSilencing, CallsStillQueuedWhenTheRoomGoesAreDropped)
{
    host();
    Member& alice = guest("alice");
    Member& bob = guest("bob");
    members[0]->room->queueForbiddenWords(silence(alice, true));
    ASSERT_TRUE(waitFor([&] { return taken().size() == 1; }));
    members[0]->room->queueForbiddenWords(silence(bob, true));
    members[0]->room.reset();

    *gate = true;
    ASSERT_TRUE(cr::waitForRoomEndings(kDeadlineMs));
    EXPECT_EQ(taken().size(), 1u);
    EXPECT_EQ(bob.callback.count("forbidden"), 0);
}

// An owner (or a member list gone wild) asking a thousand times for one member while the service holds the
// first call leaves one call queued for it, the last asked.
TEST_F(QueuedSilencing, AThousandRequestsForOneMemberLeaveOneCall)
{
    host();
    Member& alice = guest("alice");
    Member& bob = guest("bob");
    cr::ChatRoom& owner = *members[0]->room;
    owner.queueForbiddenWords(silence(alice, true));
    ASSERT_TRUE(waitFor([&] { return taken().size() == 1; }));
    for (int i = 0; i < 1000; ++i)
        owner.queueForbiddenWords(silence(bob, i % 2 == 1));

    *gate = true;
    ASSERT_TRUE(cr::waitForRoomEndings(kDeadlineMs));
    const std::vector<std::pair<int64_t, bool>> expected { { alice.joined.memberId, true },
        { bob.joined.memberId, true } };
    EXPECT_EQ(taken(), expected);
    EXPECT_TRUE(waitFor([&] { return bob.callback.count("forbidden") == 1; }));
}
