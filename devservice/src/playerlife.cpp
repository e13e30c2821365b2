/*
 * Decides whether a player is still alive from two timestamps. Until it connects, the time since
 * it was answered is held against the connect limit. After that, the time since its latest proof
 * is held against the silence limit, unless consent was checked.
 */
#include <devservice/playerlife.h>

namespace devservice {

namespace {

    // Keeps the latest of the times set from several threads.
    void raise(std::atomic<std::int64_t>& latest, std::int64_t time)
    {
        std::int64_t seen = latest.load();
        // compare_exchange_weak reloads seen when it fails, so the loop ends once the stored time
        // is no longer older than time; an older time never lowers it.
        while (seen < time && !latest.compare_exchange_weak(seen, time)) { }
    }

} // namespace

PlayerLife::PlayerLife(Time created, std::chrono::milliseconds silence, std::chrono::milliseconds toConnect)
    : m_answered(created.count())
    , m_silence(Time(silence).count())
    , m_toConnect(Time(toConnect).count())
    , m_lastProof(created.count())
{
}

void PlayerLife::answered(Time at) { m_answered = at.count(); }

void PlayerLife::connected(Time at)
{
    raise(m_lastProof, at.count());
    m_connected = true;
}

void PlayerLife::proved(Time at) { raise(m_lastProof, at.count()); }

PlayerLife::Verdict PlayerLife::verdict(Time now) const
{
    if (!m_connected)
        return now.count() - m_answered > m_toConnect ? Verdict::NeverConnected : Verdict::Alive;
    if (m_consentChecked)
        return Verdict::Alive;
    return now.count() - m_lastProof > m_silence ? Verdict::Silent : Verdict::Alive;
}

} // namespace devservice
