#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace devservice {

// Whether a player of the forwarder is still there, judged only on what proves it.
//
// Proof is what no one but the player can send: RTP or RTCP that passed SRTP authentication with the keys of
// its DTLS association (a receiver's reports, its NACKs and picture-loss requests), and its connection coming
// up (ICE checks answered with the session's credentials, then the DTLS handshake). A datagram that merely
// comes from the player's address proves nothing: anyone can send garbage there, or forge the address, and a
// STUN request without the session's credentials is answered by no one. The ICE checks that carry them are
// answered inside libnice and never seen by the forwarder, and after its handshake the DTLS association
// carries only its close (no data channel is answered): the reports are what it counts.
//
// The bound: a connected player with no proof for `kSilenceBound` (20 s) has left. RTCP lets a receiver
// report as seldom as every 7.5 s (a 5 s interval drawn from half to one and a half times), as a browser does
// when it receives audio alone; one lost report leaves 15 s of silence, and 5 s more cover reports delayed on
// a busy path. A player killed without a word is let go at most 20 s after its last report plus one look of
// the caller, before the 30 s after which a browser's own consent to send would expire. A player that closes
// (a DTLS close alert, an RTCP BYE, its ICE closing) is let go at once by its caller, not here.
//
// Thread-safe: `proved`, `connected` and `answered` may come from any streaming thread while another calls
// `verdict`. Times are the caller's, on one monotonic clock (the forwarder's is g_get_monotonic_time; tests
// give theirs).
class PlayerLife {
public:
    using Time = std::chrono::microseconds;
    static constexpr std::chrono::milliseconds kSilenceBound { 20000 };

    // The element pads of a player's webrtcbin past which everything is proof of the player: srtpdec lets
    // out only what authenticated.
    struct ProofPoint {
        const char* factory;
        const char* pad;
    };
    static constexpr ProofPoint kProofPoints[] = { { "srtpdec", "rtp_src" }, { "srtpdec", "rtcp_src" } };

    // Silent for longer than `silence` once connected, or not connected `toConnect` after its answer (or,
    // until it is answered, after `created`), it has left.
    PlayerLife(Time created, std::chrono::milliseconds silence, std::chrono::milliseconds toConnect);

    void answered(Time at);
    void connected(Time at);
    void proved(Time at);

    enum class Verdict { Alive, Silent, NeverConnected };
    Verdict verdict(Time now) const;
    bool isConnected() const { return m_connected; }

private:
    std::atomic<std::int64_t> m_answered;
    const std::int64_t m_silence;
    const std::int64_t m_toConnect;
    std::atomic<bool> m_connected { false };
    std::atomic<std::int64_t> m_lastProof; // the latest, in microseconds
};

} // namespace devservice
