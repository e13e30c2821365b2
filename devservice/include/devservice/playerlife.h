#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace devservice {

// Whether a player of the forwarder is still there, judged only on what proves it.
//
// Proof is what no one but the player can send. Its ICE agent answering the consent checks of the
// forwarder's (RFC 7675: binding requests with the session's credentials every few seconds, answered with
// its password); its connection coming up (ICE checks answered, then the DTLS handshake); RTP or RTCP that
// passed SRTP authentication with the keys of its DTLS association (a receiver's reports, its NACKs and
// picture-loss requests). A datagram that merely comes from the player's address proves nothing: anyone can
// send garbage there, or forge the address, and a STUN message without the session's credentials is
// answered by no one.
//
// Where the forwarder's ICE agent checks consent, the player lives while its consent holds: the agent calls
// the connection failed once the answers stop, and the caller lets the player go then. Its reports count
// for nothing more, so a player that loses many of them (or reports rarely) is never cut for it. Where the
// agent cannot check consent, the player lives while its reports come: a connected player with no proof for
// `kSilenceBound` (30 s, as long as consent lasts without answers) has left. RTCP lets a receiver report
// as seldom as every 7.5 s; the bound outwaits two such reports lost in a row, and reports delayed on a busy
// path.
//
// A player that closes (a DTLS close alert, an RTCP BYE, its ICE closing or failing) is let go at once by its
// caller, not here.
//
// Thread-safe: `proved`, `connected`, `answered` and `consentChecked` may come from any streaming thread
// while another calls `verdict`. Times are the caller's, on one monotonic clock (the forwarder's is
// g_get_monotonic_time; tests give theirs).
class PlayerLife {
public:
    using Time = std::chrono::microseconds;
    static constexpr std::chrono::milliseconds kSilenceBound { 30000 };

    // The element pads of a player's webrtcbin past which everything is proof of the player: srtpdec lets
    // out only what authenticated.
    struct ProofPoint {
        const char* factory;
        const char* pad;
    };
    static constexpr ProofPoint kProofPoints[] = { { "srtpdec", "rtp_src" }, { "srtpdec", "rtcp_src" } };

    // Silent for longer than `silence` once connected (unless its consent is checked), or not connected
    // `toConnect` after its answer (or, until it is answered, after `created`), it has left.
    PlayerLife(Time created, std::chrono::milliseconds silence, std::chrono::milliseconds toConnect);

    void answered(Time at);
    void connected(Time at);
    void proved(Time at);
    // Its ICE agent checks its consent, and says when it is lost.
    void consentChecked() { m_consentChecked = true; }

    enum class Verdict { Alive, Silent, NeverConnected };
    Verdict verdict(Time now) const;
    bool isConnected() const { return m_connected; }

private:
    std::atomic<std::int64_t> m_answered;
    const std::int64_t m_silence;
    const std::int64_t m_toConnect;
    std::atomic<bool> m_connected { false };
    std::atomic<bool> m_consentChecked { false };
    std::atomic<std::int64_t> m_lastProof; // the latest, in microseconds
};

} // namespace devservice
