// Guests paste long texts far beyond what the room takes, over wss, while the host's room client (the one
// the program hosts with) reads: the host stays connected, the class goes on, and every text the room took
// reaches the host and every other member, once and in order; the rest is refused to its sender.
#include "chatroom_harness.h"

#include <devservice/chatrooms/roombudget.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace chattest;

namespace {

// How long a burst may take to be read and answered on a busy machine.
constexpr int kBurstBoundMs = 240000;

class ChatRoomFlood : public ServiceFixture {
protected:
    void SetUp() override
    {
        https = true; // as the program connects
        ServiceFixture::SetUp();
    }

    // A burst pasted at once is refused for as long as the service takes to read it, which a busy machine
    // stretches past the time after which a sender counts as keeping on: the burst is not that sender.
    ScopedEnv burstReadSlowly { "TAVICAST_CHAT_SENDER_KEEPS_ON_MS", std::to_string(kBurstBoundMs) };
    // The readers share this one process with the service and the pasters: held by them on a busy machine,
    // a reader takes nothing for longer than a stalled reader's bound, which is not what this checks.
    ScopedEnv readersHeld { "TAVICAST_CHAT_READER_STALLED_MS", std::to_string(kBurstBoundMs) };
};

std::vector<std::string> texts(const Member& member)
{
    std::vector<std::string> out;
    for (const Event& event : member.callback.named("text"))
        out.push_back(event.args[2]);
    return out;
}

} // namespace

TEST_F(ChatRoomFlood, AGuestsBurstLeavesTheHostConnectedAndEveryTextTakenArrives)
{
    host();
    Member& hostSide = *members[0];
    Member& listener = guest("listener");
    // Each of these bytes goes out as a six-byte escape: about 49 KB a text. Past its share of the room, the
    // first paster takes the upper half of the room's allowance at once; the second, pasting a text every
    // 100 ms right after it, what the room's rate refills over those ten seconds, far less than it pastes.
    const size_t upperHalf
        = size_t((devservice::RoomBudget::kBurstBytes - devservice::RoomBudget::kReserveBytes) / (8192 * 6 + 300));
    const struct {
        const char* sender;
        size_t count;
        size_t takenAtLeast;
        int everyMs;
    } bursts[] = { { "paster", 300, upperHalf, 0 }, { "second paster", 100, 1, 100 } };
    size_t before = 0;
    for (const auto& burst : bursts) {
        SCOPED_TRACE(burst.sender);
        Member& sender = guest(burst.sender);
        for (size_t i = 0; i < burst.count; ++i) {
            const std::string number = std::to_string(i) + ":";
            ASSERT_TRUE(sender.room->sendText(number + std::string(8192 - number.size(), '\x01')));
            if (burst.everyMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(burst.everyMs));
        }
        ASSERT_TRUE(waitFor(
            [&] {
                return size_t(sender.callback.count("text") + sender.callback.count("error")) == burst.count;
            },
            kBurstBoundMs))
            << sender.callback.count("text") << " texts, " << sender.callback.count("error") << " refusals";
        const std::vector<std::string> taken = texts(sender);
        EXPECT_GE(taken.size(), burst.takenAtLeast);
        // The rate adds some while the burst is read, the more the slower the machine.
        EXPECT_GT(sender.callback.count("error"), 0);

        for (Member* reader : { &hostSide, &listener }) {
            ASSERT_TRUE(waitFor([&] { return texts(*reader).size() >= before + taken.size(); }));
            const std::vector<std::string> got = texts(*reader);
            EXPECT_EQ(std::vector<std::string>(got.begin() + long(before), got.end()), taken);
        }
        before += taken.size();
    }

    // The class goes on: the host's command and text reach the others, and nobody was let go.
    ASSERT_TRUE(hostSide.room->sendCommand(R"({"type":"ping"})"));
    ASSERT_TRUE(hostSide.room->sendText("still here"));
    ASSERT_TRUE(waitFor([&] { return !texts(listener).empty() && texts(listener).back() == "still here"; }));
    EXPECT_EQ(listener.callback.count("cmd"), 1);
    for (const auto& member : members) {
        EXPECT_EQ(member->callback.count("disconnected"), 0) << member->handle;
        EXPECT_EQ(member->callback.count("left"), 0) << member->handle;
    }
}
