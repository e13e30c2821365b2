#include <devservice/chatrooms/departedguests.h>

#include <algorithm>

namespace devservice {

std::optional<long long> DepartedGuests::left(long long memberId)
{
    back(memberId);
    m_departed.push_back(memberId);
    if (m_departed.size() <= m_kept)
        return std::nullopt;
    const long long oldest = m_departed.front();
    m_departed.pop_front();
    return oldest;
}

void DepartedGuests::back(long long memberId)
{
    const auto found = std::find(m_departed.begin(), m_departed.end(), memberId);
    if (found != m_departed.end())
        m_departed.erase(found);
}

std::optional<long long> DepartedGuests::forgetOldest()
{
    if (m_departed.empty())
        return std::nullopt;
    const long long oldest = m_departed.front();
    m_departed.pop_front();
    return oldest;
}

} // namespace devservice
