/*
 * Decides which packets from one player pass, by the sender's SSRC. announcedIn reads the SSRCs an
 * SDP names, and those seed the constructor's set. senderSsrc pulls the SSRC out of an RTP or RTCP
 * packet. admit passes any known SSRC and at most one unknown one at a time as a trial, spaced and
 * capped. authenticated turns a trial into a learned SSRC. admit and authenticated share the trial
 * and learned state under m_mutex, and the next admit reports a trial that was never learned so it
 * can be forgotten.
 */
#include <devservice/forwarder/playerssrcs.h>

#include <sstream>

namespace devservice {

namespace {

    uint32_t bigEndian32(const uint8_t* data)
    {
        // The bytes 0x12 0x34 0x56 0x78 give 0x12345678.
        return uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
    }

    // RTCP's packet types 192 to 223 share the second byte with RTP's payload types 64 to 95 with the marker
    // bit, which no RTP session uses.
    bool isRtcp(const uint8_t* data) { return data[1] >= 192 && data[1] <= 223; }

    // Leading zeros, however many, change nothing.
    std::optional<uint32_t> wholeNumber(const std::string& text)
    {
        if (text.empty())
            return std::nullopt;
        uint64_t number = 0;
        for (char c : text) {
            if (c < '0' || c > '9')
                return std::nullopt;
            number = number * 10 + uint64_t(c - '0');
            // Checking after each digit keeps the value within 64 bits, so "4294967296" is refused
            // at its last digit.
            if (number > UINT32_MAX)
                return std::nullopt;
        }
        return uint32_t(number);
    }

} // namespace

PlayerSsrcs::PlayerSsrcs(std::vector<uint32_t> announced, std::chrono::microseconds trialSpacing)
    : m_announced(announced.begin(), announced.end())
    , m_trialSpacing(trialSpacing)
{
}

std::optional<uint32_t> PlayerSsrcs::senderSsrc(const uint8_t* data, size_t size)
{
    // The version bits must be 2. RTCP's sender SSRC sits at offset 4, so 8 bytes suffice for it,
    // while RTP's sits at offset 8 and needs 12.
    if (!data || size < 8 || (data[0] >> 6) != 2)
        return std::nullopt;
    if (isRtcp(data))
        return bigEndian32(data + 4);
    if (size < 12)
        return std::nullopt;
    return bigEndian32(data + 8);
}

std::vector<uint32_t> PlayerSsrcs::announcedIn(const std::string& sdp)
{
    std::vector<uint32_t> ssrcs;
    std::istringstream lines(sdp);
    // The cap is checked here and again per number, since one group line can name many SSRCs.
    for (std::string line; std::getline(lines, line) && ssrcs.size() < kAnnouncedKept;) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::string word;
        words >> word;
        std::vector<std::string> numbers;
        // In "a=ssrc:1234 cname:x" only "1234" is taken. For a group line the semantics stays in
        // the first word, and each later word that is a whole number is kept.
        if (word.rfind("a=ssrc:", 0) == 0) {
            numbers.push_back(word.substr(7));
        } else if (word.rfind("a=ssrc-group:", 0) == 0) {
            while (words >> word)
                numbers.push_back(word);
        }
        for (const std::string& number : numbers) {
            const std::optional<uint32_t> ssrc = wholeNumber(number);
            if (ssrc && ssrcs.size() < kAnnouncedKept)
                ssrcs.push_back(*ssrc);
        }
    }
    return ssrcs;
}

bool PlayerSsrcs::known(uint32_t ssrc) const { return m_announced.count(ssrc) || m_learned.count(ssrc); }

PlayerSsrcs::Admission PlayerSsrcs::admit(uint32_t ssrc, Time now)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Admission admission;
    // Decryption has run on the packet tried last since it was let through.
    if (m_trial && !known(*m_trial))
        admission.forget = m_trial;
    m_trial.reset();
    if (known(ssrc)) {
        admission.pass = true;
    } else if (m_learned.size() < kLearnable && m_trials < kTrials
        && (!m_lastTrial || now - *m_lastTrial >= m_trialSpacing)) {
        m_trial = ssrc;
        m_lastTrial = now;
        ++m_trials;
        admission.pass = true;
    }
    return admission;
}

void PlayerSsrcs::authenticated(uint32_t ssrc)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Skipping known SSRCs keeps duplicates from filling the learned set.
    if (!known(ssrc) && m_learned.size() < kLearnable)
        m_learned.insert(ssrc);
}

} // namespace devservice
