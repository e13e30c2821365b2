#include <devservice/forwarder/playerplaces.h>

#include <algorithm>

namespace devservice {

PlayerPlaces::Admission PlayerPlaces::admit(const std::vector<Holder>& holders, Limits limits)
{
    Admission admission;
    const size_t connected = size_t(
        std::count_if(holders.begin(), holders.end(), [](const Holder& holder) { return holder.connected; }));
    if (connected >= limits.places)
        return admission;
    size_t players = holders.size();
    size_t connecting = players - connected;
    const size_t pool = std::max<size_t>(limits.connecting, 1);
    const auto full = [&] { return players >= limits.places || connecting >= pool; };
    for (const bool answering : { false, true }) {
        for (const Holder& holder : holders) {
            if (!full())
                break;
            if (holder.connected || holder.answering != answering)
                continue;
            admission.letGo.push_back(holder.id);
            --players;
            --connecting;
        }
    }
    admission.admitted = true;
    return admission;
}

} // namespace devservice
