#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace devservice {

// Who of the forwarder's players holds a place when another offers to play.
//
// A player that has not connected has proved little: anyone may post offers whose candidates never answer,
// and an offerer holds all that a valid ICE check needs (its own offer's credentials and the answer's), so
// offers that answer a check and never connect cost nothing either. So the players not connected are
// bounded by who posted them (the caller, as the service can verify it: its address). Each stream's share a
// pool of `connecting`, in which each caller is sure of a share of `share`: a caller may hold more while
// there is room. When the pool or the stream's places are full, a newer offer takes the place of the oldest
// player whose peer has shown no sign of itself, of a caller past its share; failing that, an offer of a
// caller within its share takes the place of the oldest player of the caller holding most past its share,
// whose peer answers; failing that, of the oldest whose peer has shown no sign of itself, of any caller when
// its own is within its share, else of its own; failing that, it is refused. So a player whose peer answers
// keeps its place while it connects (until its time to connect is over, which the forwarder judges) unless
// its caller holds more than its share, and one whose peer has yet to answer (it has just been answered) is
// let go neither for a caller past its share nor while another holds more than its share. Each caller may
// also have `perCaller` players not connected in all the streams: past that its oldest that never answered
// makes way for its newer offer, and when all of its own answer, that offer is refused. Only players that
// connected hold their place for good: an offer is refused when every place of the stream is held by a
// connected player.
//
// So one caller, however fast it posts, keeps no player of another caller out: a caller within its share
// always gets a place and keeps it while it connects, unless the pool is full of callers each within theirs
// (`connecting / share` of them) or the stream is full of connected players.
//
// Pure logic with no state: the caller (the forwarder, admitting one offer at a time) lists its players and
// lets go those it is told.
class PlayerPlaces {
public:
    struct Limits {
        size_t places = 0; // players a stream may have, connected or not
        size_t connecting = 0; // of them, not yet connected; at least one
        size_t share = 0; // of those, what each caller is sure of; at least one
        size_t perCaller = 0; // players a caller may have not yet connected, in all streams; at least one
    };
    struct Holder {
        long long stream = 0;
        std::string caller;
        bool connected = false;
        bool answering = false; // not connected, but its peer answers
    };
    enum class Refusal {
        None,
        Full, // connected players hold every place of the stream
        Connecting, // the stream is full of players connecting, each caller within its share
        CallerConnecting, // the caller holds its share of the stream, or all it may have in all streams
    };
    struct Admission {
        Refusal refusal = Refusal::None;
        std::vector<size_t> letGo; // positions in the holders, in the order they go; empty when refused
        bool admitted() const { return refusal == Refusal::None; }
    };

    // `holders`: the forwarder's players still there, oldest first; the offer comes from `caller` to play
    // `stream`.
    static Admission admit(
        const std::vector<Holder>& holders, long long stream, const std::string& caller, Limits limits);
};

} // namespace devservice
