/*
 * Departed guests are kept in the order they left, each with its time. left moves a returning id
 * to the back. forgotten drops entries from the front only while more than m_kept remain and the
 * front has been gone at least m_comeBackMs. forgetOldest drops the front unconditionally.
 */
#include <devservice/chatrooms/departedguests.h>

#include <algorithm>

namespace devservice {

std::vector<long long> DepartedGuests::left(long long memberId, qint64 nowMs)
{
    back(memberId);
    m_departed.push_back({ memberId, nowMs });
    return forgotten(nowMs);
}

std::vector<long long> DepartedGuests::forgotten(qint64 nowMs)
{
    std::vector<long long> gone;
    // With m_kept 2 and m_comeBackMs 1000, for three entries whose front left at 0: at 999 nothing
    // goes, and at 1000 the front goes.
    while (m_departed.size() > m_kept && nowMs - m_departed.front().atMs >= m_comeBackMs) {
        gone.push_back(m_departed.front().memberId);
        m_departed.pop_front();
    }
    return gone;
}

void DepartedGuests::back(long long memberId)
{
    const auto found = std::find_if(m_departed.begin(), m_departed.end(),
        [memberId](const Departed& departed) { return departed.memberId == memberId; });
    if (found != m_departed.end())
        m_departed.erase(found);
}

std::optional<long long> DepartedGuests::forgetOldest()
{
    if (m_departed.empty())
        return std::nullopt;
    const long long oldest = m_departed.front().memberId;
    m_departed.pop_front();
    return oldest;
}

} // namespace devservice
