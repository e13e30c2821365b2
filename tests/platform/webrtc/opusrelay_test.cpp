// The relay of encoded sound: packets reach the listeners alive, a listener that goes is dropped (also while
// packets are being pushed from other threads), and a listener may call the relay from within its call.
#include <zovwebrtc/opusrelay.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using zovwebrtc::OpusRelay;

class Recorder : public OpusRelay::Listener {
public:
    void packet(const uint8_t* data, size_t size) override
    {
        packets.emplace_back(data, data + size);
    }
    std::vector<std::vector<uint8_t>> packets;
};

TEST(OpusRelay, PacketsReachTheListenersThatLive)
{
    OpusRelay relay;
    auto first = std::make_shared<Recorder>();
    auto second = std::make_shared<Recorder>();
    relay.subscribe(first);
    relay.subscribe(second);
    const uint8_t one[] = { 1, 2, 3 };
    relay.push(one, sizeof one);
    relay.push(one, 0); // empty: dropped
    relay.push(nullptr, 3);

    second.reset();
    EXPECT_EQ(relay.listeners(), 1u);
    const uint8_t two[] = { 4 };
    relay.push(two, sizeof two);
    relay.unsubscribe(first.get());
    relay.push(two, sizeof two);

    EXPECT_EQ(first->packets, (std::vector<std::vector<uint8_t>> { { 1, 2, 3 }, { 4 } }));
    EXPECT_EQ(relay.listeners(), 0u);
}

// A listener that unsubscribes itself and subscribes another from inside its call: the relay holds no lock
// then, and the newcomer gets the next packet, not the one under way.
TEST(OpusRelay, AListenerMayCallTheRelayFromItsCall)
{
    OpusRelay relay;
    auto later = std::make_shared<Recorder>();
    struct Once : OpusRelay::Listener {
        Once(OpusRelay& relay, std::shared_ptr<Recorder> next)
            : relay(relay)
            , next(std::move(next))
        {
        }
        void packet(const uint8_t*, size_t) override
        {
            ++calls;
            relay.unsubscribe(this);
            relay.subscribe(next);
        }
        OpusRelay& relay;
        std::shared_ptr<Recorder> next;
        int calls = 0;
    };
    auto once = std::make_shared<Once>(relay, later);
    relay.subscribe(once);
    const uint8_t data[] = { 9 };
    relay.push(data, sizeof data);
    relay.push(data, sizeof data);
    EXPECT_EQ(once->calls, 1);
    EXPECT_EQ(later->packets.size(), 1u);
}

// Listeners made and let go on one thread while two others push: each is either called while its owner
// still holds it or kept alive by the relay until its call returns (ASan sees any use after it is freed).
TEST(OpusRelay, ListenersGoWhilePacketsArePushed)
{
    struct Counting : OpusRelay::Listener {
        void packet(const uint8_t* data, size_t size) override
        {
            bytes += size;
            last = data[size - 1];
        }
        std::atomic<size_t> bytes { 0 };
        std::atomic<uint8_t> last { 0 };
    };
    OpusRelay relay;
    std::atomic<bool> running { true };
    std::vector<std::thread> pushers;
    for (uint8_t value : { uint8_t(1), uint8_t(2) }) {
        pushers.emplace_back([&relay, &running, value] {
            const std::vector<uint8_t> packet(160, value);
            while (running)
                relay.push(packet.data(), packet.size());
        });
    }
    for (int i = 0; i < 2000; ++i) {
        auto listener = std::make_shared<Counting>();
        relay.subscribe(listener);
        if (i % 2)
            relay.unsubscribe(listener.get());
    }
    running = false;
    for (auto& pusher : pushers)
        pusher.join();
    EXPECT_EQ(relay.listeners(), 0u);
}

} // namespace
