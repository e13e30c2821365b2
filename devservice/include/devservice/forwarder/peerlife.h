#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace devservice {

// Whether a peer of the forwarder (one of a stream's players, or the stream's publisher) is still there,
// judged only on what proves it.
//
// Proof is what no one but the peer can send. Its ICE agent answering the consent checks of the
// forwarder's (RFC 7675: binding requests with the session's credentials every few seconds, answered with
// its password); its connection coming up (ICE checks answered, then the DTLS handshake); RTP or RTCP that
// passed SRTP authentication with the keys of its DTLS association (a publisher's media and sender reports, a
// receiver's reports, its NACKs and picture-loss requests). A datagram that merely comes from the peer's
// address proves nothing: anyone can send garbage there, or forge the address, and a STUN message without the
// session's credentials is answered by no one.
//
// A connected peer lives while something proved it within the last `silence` (30 s by default), or, where
// the forwarder's ICE agent checks its consent, while it answered a check within the last `kSilenceBound`: so
// a player that loses many of its reports (or reports rarely), or a publisher on a lossy uplink, is kept
// while it answers, and a pause shorter than the bound (a network cut of seconds) ends nothing. RTCP lets a
// receiver report as seldom as every 7.5 s; the bound outwaits two such reports lost in a row, and reports
// delayed on a busy path; it is as long as RFC 7675 lets consent last without answers.
//
// The answers themselves are not seen, only the agent's verdict on them: the agent gives the consent up
// `expiry` after the last answer (libnice: 10 s), and the caller renews it then (`consentRenewed`), so that
// the peer is sent to again as soon as it answers again. So a consent the agent holds at a time proves
// an answer `expiry` before (`consentHeld`), and the agent giving it up marks the last answer
// (`consentLost`); neither counts while the agent may still be holding a consent set anew (at connecting or
// renewal) without any answer: it starts checking it within `start`, and gives it up `expiry` past that, at
// most `lag` late. So an answer that comes during that grace is seen only once the grace is over: a peer
// that answers again only late in the grace, and whose traffic is all lost meanwhile, may be let go 30 s
// after its last answer seen.
//
// A peer that closes (a DTLS close alert, an RTCP BYE, its ICE closing, or failing where its consent is not
// checked) is let go at once by its caller, not here.
//
// Thread-safe: `proved`, `connected`, `answered` and the consent calls may come from any streaming thread
// while another calls `verdict`. Times are the caller's, on one monotonic clock (the forwarder's is
// g_get_monotonic_time; tests give theirs).
class PeerLife {
public:
    using Time = std::chrono::microseconds;
    static constexpr std::chrono::milliseconds kSilenceBound { 30000 };

    // The element pads of a peer's webrtcbin past which everything is proof of the peer: srtpdec lets
    // out only what authenticated.
    struct ProofPoint {
        const char* factory;
        const char* pad;
    };
    static constexpr ProofPoint kProofPoints[] = { { "srtpdec", "rtp_src" }, { "srtpdec", "rtcp_src" } };

    // Silent for longer than `silence` once connected (and unanswered for `kSilenceBound`), or not connected
    // `toConnect` after its answer (or, until it is answered, after `created`), it has left.
    PeerLife(Time created, std::chrono::milliseconds silence, std::chrono::milliseconds toConnect);

    void answered(Time at);
    void connected(Time at);
    void proved(Time at);
    // How the ICE agent that checks a peer's consent keeps it (see above).
    struct ConsentTimer {
        std::chrono::milliseconds expiry;
        std::chrono::milliseconds start;
        std::chrono::milliseconds lag;
    };
    void consentChecked(ConsentTimer timer);
    void consentHeld(Time at);
    void consentLost(Time at);
    void consentRenewed(Time at);

    enum class Verdict { Alive, Silent, NeverConnected };
    Verdict verdict(Time now) const;
    bool isConnected() const { return m_connected; }
    bool checksConsent() const { return m_agentExpiry > 0; }

private:
    std::atomic<std::int64_t> m_answered;
    const std::int64_t m_silence;
    const std::int64_t m_toConnect;
    std::atomic<bool> m_connected { false };
    std::atomic<std::int64_t> m_agentExpiry { 0 }; // 0: consent is not checked
    std::atomic<std::int64_t> m_unanswered { 0 }; // how long the agent may hold a consent set anew
    std::atomic<std::int64_t> m_lastProof; // the latest, in microseconds
    std::atomic<std::int64_t> m_lastAnswer { 0 }; // of its consent, at the latest
    std::atomic<std::int64_t> m_renewed { 0 }; // its consent last, by the caller or by connecting
};

} // namespace devservice
