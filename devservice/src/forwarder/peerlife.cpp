#include <devservice/forwarder/peerlife.h>

namespace devservice {

namespace {

    // Keeps the latest of the times set from several threads.
    void raise(std::atomic<std::int64_t>& latest, std::int64_t time)
    {
        std::int64_t seen = latest.load();
        while (seen < time && !latest.compare_exchange_weak(seen, time)) { }
    }

} // namespace

PeerLife::PeerLife(Time created, std::chrono::milliseconds silence, std::chrono::milliseconds toConnect)
    : m_answered(created.count())
    , m_silence(Time(silence).count())
    , m_toConnect(Time(toConnect).count())
    , m_lastProof(created.count())
{
}

void PeerLife::answered(Time at) { m_answered = at.count(); }

// Connecting again (once the agent took a renewed consent up) proves nothing.
void PeerLife::connected(Time at)
{
    if (m_connected.exchange(true))
        return;
    raise(m_lastProof, at.count());
    raise(m_lastAnswer, at.count());
    raise(m_renewed, at.count());
}

void PeerLife::proved(Time at) { raise(m_lastProof, at.count()); }

void PeerLife::consentChecked(ConsentTimer timer)
{
    m_unanswered = Time(timer.start + timer.expiry + timer.lag).count();
    m_agentExpiry = Time(timer.expiry).count();
}

// Held at `at`, past what the consent set last could be held without an answer, the agent had an answer
// `expiry` before (at most its lag earlier); given up at `at`, its last answer came `expiry` before.
void PeerLife::consentHeld(Time at)
{
    if (m_agentExpiry > 0 && at.count() - m_renewed > m_unanswered)
        raise(m_lastAnswer, at.count() - m_agentExpiry);
}

void PeerLife::consentLost(Time at) { consentHeld(at); }

void PeerLife::consentRenewed(Time at) { raise(m_renewed, at.count()); }

PeerLife::Verdict PeerLife::verdict(Time now) const
{
    if (!m_connected)
        return now.count() - m_answered > m_toConnect ? Verdict::NeverConnected : Verdict::Alive;
    const bool proved = now.count() - m_lastProof <= m_silence;
    const bool answered = m_agentExpiry > 0 && now.count() - m_lastAnswer <= Time(kSilenceBound).count();
    return proved || answered ? Verdict::Alive : Verdict::Silent;
}

} // namespace devservice
