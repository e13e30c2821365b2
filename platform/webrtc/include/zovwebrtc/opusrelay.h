#pragma once

// Encoded Opus packets handed from the one encoder that makes them to the connections that send them again,
// so that one sound is opened and encoded once however many streams carry it. The packets are those of
// opusEncoderDescription() (zovwebrtc/publisher.h): 48 kHz, two channels.
//
// Threads: any. The relay holds its listeners weakly: a listener whose last owner lets it go is dropped, and
// one that is running when that happens is kept alive by the relay until its call returns. No lock of the
// relay is held while a listener runs, so a listener may push into GStreamer, subscribe or unsubscribe.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace zovwebrtc {

class OpusRelay {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // One packet, valid during the call only; on the pushing thread.
        virtual void packet(const uint8_t* data, size_t size) = 0;
    };

    void subscribe(const std::weak_ptr<Listener>& listener);
    // A push already under way may still reach it once: a listener that must go quiet at some point (a
    // connection that closes) guards itself as well.
    void unsubscribe(const Listener* listener);
    // Hands the packet to every live listener; an empty packet is dropped.
    void push(const uint8_t* data, size_t size);
    // Listeners still alive.
    size_t listeners() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::weak_ptr<Listener>> m_listeners;
};

} // namespace zovwebrtc
