#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace devservice {

// Which of the SSRCs arriving on a player's connection may reach its SRTP decryption.
//
// SRTP keeps state for each SSRC it is given to check, whether or not the packet authenticates: forged
// packets with a new SSRC each would grow it without a bound, and cost the thread that also carries the
// player's own reports. So only the few SSRCs a player may send with get there: those its offer announces,
// and those that proved themselves by authenticating. A player that receives only announces none (a
// GStreamer player reports from an SSRC of its session's own choosing, a browser from 1 or from what it
// sends): an unknown SSRC is tried, one at a time and at most one every `kTrialSpacing`, until `kLearnable`
// have authenticated. One that failed is forgotten at once (the caller removes its key from the decoder),
// yet the decoder keeps some of what each try cost it: a connection tries `kTrials` unknown SSRCs at most
// in its life. A player's reports come from their SSRC from the first, so it is learned within a second of
// the connection. Everything else is dropped before decryption, at the cost of reading its header.
//
// Thread-safe. Times are the caller's, on one monotonic clock.
class PlayerSsrcs {
public:
    using Time = std::chrono::microseconds;
    static constexpr size_t kLearnable = 4;
    static constexpr size_t kTrials = 16;
    static constexpr size_t kAnnouncedKept = 32;
    static constexpr std::chrono::milliseconds kTrialSpacing { 100 };

    explicit PlayerSsrcs(
        std::vector<uint32_t> announced, std::chrono::microseconds trialSpacing = kTrialSpacing);

    // The sender's SSRC of an RTP packet or of an RTCP compound (its first packet's), read from the header
    // SRTP and SRTCP leave in the clear; none for anything shorter or of another version.
    static std::optional<uint32_t> senderSsrc(const uint8_t* data, size_t size);
    // The SSRCs an SDP announces (its "a=ssrc:" and "a=ssrc-group:" lines), the first kAnnouncedKept; a
    // number that is not a whole 32-bit one is skipped.
    static std::vector<uint32_t> announcedIn(const std::string& sdp);

    struct Admission {
        bool pass = false;
        std::optional<uint32_t> forget; // an SSRC tried before that did not authenticate
    };
    // For a packet from `ssrc` about to be decrypted.
    Admission admit(uint32_t ssrc, Time now);
    // A packet from `ssrc` authenticated.
    void authenticated(uint32_t ssrc);

private:
    bool known(uint32_t ssrc) const;

    mutable std::mutex m_mutex;
    const std::set<uint32_t> m_announced;
    std::set<uint32_t> m_learned;
    const std::chrono::microseconds m_trialSpacing;
    std::optional<uint32_t> m_trial; // tried last and not yet known to have authenticated
    std::optional<Time> m_lastTrial;
    size_t m_trials = 0;
};

} // namespace devservice
