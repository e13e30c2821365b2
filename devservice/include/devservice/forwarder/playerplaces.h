#pragma once

#include <cstddef>
#include <vector>

namespace devservice {

// Who of a stream's players holds a place when another offers to play.
//
// A player that has not connected has proved nothing: anyone may post offers whose candidates never answer.
// Such players never keep out one that offers now: they share a small pool of their own, and one of them is
// let go whenever the pool or the stream's places are full. First those whose peer has shown no sign of
// itself (an offer whose candidates never answer shows none), then those whose peer answers its ICE checks
// but has not connected yet; the oldest first among either. So a real player that takes long to connect is
// not pushed out by offers that never connect, however fast they come. Only players that connected hold
// their place: an offer is refused when every place of the stream is held by a connected player. So the
// stream never has more players than its places, connected or not, and a real player always gets in unless
// the stream is full of connected ones (or more answering players come while it connects than the pool
// holds).
//
// Pure logic with no state: the caller (the forwarder, with its stream's graph mutex held) lists its players
// and lets go those it is told.
class PlayerPlaces {
public:
    struct Limits {
        size_t places = 0; // players a stream may have, connected or not
        size_t connecting = 0; // of them, not yet connected; at least one
    };
    struct Holder {
        unsigned id = 0;
        bool connected = false;
        bool answering = false; // not connected, but its peer answers (PlayerPlaces leaves it for last)
    };
    struct Admission {
        bool admitted = false;
        std::vector<unsigned>
            letGo; // not connected, silent before answering, oldest first; empty when refused
    };

    // `holders`: the stream's players still there, oldest first.
    static Admission admit(const std::vector<Holder>& holders, Limits limits);
};

} // namespace devservice
