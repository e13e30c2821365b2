#include <devservice/forwarder/playerplaces.h>

#include <algorithm>
#include <map>
#include <optional>

namespace devservice {

PlayerPlaces::Admission PlayerPlaces::admit(
    const std::vector<Holder>& holders, long long stream, const std::string& caller, Limits limits)
{
    Admission admission;
    const size_t share = std::max<size_t>(limits.share, 1);
    size_t players = 0; // of the stream
    size_t connected = 0; // of the stream
    std::map<std::string, size_t> connecting; // of the stream, by caller
    size_t callerConnecting = 0; // in all streams
    for (const Holder& holder : holders) {
        if (holder.stream == stream) {
            ++players;
            if (holder.connected)
                ++connected;
            else
                ++connecting[holder.caller];
        }
        if (!holder.connected && holder.caller == caller)
            ++callerConnecting;
    }
    if (connected >= limits.places) {
        admission.refusal = Refusal::Full;
        return admission;
    }
    const bool pastShare = connecting[caller] >= share; // before any is let go: why it is refused
    std::vector<bool> going(holders.size(), false);
    const auto letGo = [&](size_t position) {
        const Holder& holder = holders[position];
        going[position] = true;
        admission.letGo.push_back(position);
        if (holder.stream == stream) {
            --players;
            --connecting[holder.caller];
        }
        if (holder.caller == caller)
            --callerConnecting;
    };
    // The oldest player not connected, nor let go, that `is` takes.
    const auto oldest = [&](auto is) -> std::optional<size_t> {
        for (size_t position = 0; position < holders.size(); ++position) {
            if (!going[position] && !holders[position].connected && is(holders[position]))
                return position;
        }
        return std::nullopt;
    };
    const auto refuse = [&](Refusal refusal) {
        admission.letGo.clear();
        admission.refusal = refusal;
        return admission;
    };

    while (callerConnecting >= std::max<size_t>(limits.perCaller, 1)) {
        const auto silent
            = oldest([&](const Holder& holder) { return holder.caller == caller && !holder.answering; });
        if (!silent)
            return refuse(Refusal::CallerConnecting);
        letGo(*silent);
    }
    const auto poolSize = [&] {
        size_t size = 0;
        for (const auto& [who, count] : connecting)
            size += count;
        return size;
    };
    while (players >= limits.places || poolSize() >= std::max<size_t>(limits.connecting, 1)) {
        const bool within = connecting[caller] < share;
        const auto silentOf = [&](auto whose) {
            return oldest([&](const Holder& holder) {
                return holder.stream == stream && !holder.answering && whose(holder.caller);
            });
        };
        // First what callers hold past their share, silent; then, for a caller within its share, what the
        // caller holding most holds past its own; then the silent of any caller, for a caller within its
        // share, else of its own.
        if (const auto silent = silentOf([&](const std::string& who) { return connecting[who] > share; })) {
            letGo(*silent);
            continue;
        }
        const auto most = std::max_element(connecting.begin(), connecting.end(),
            [](const auto& one, const auto& other) { return one.second < other.second; });
        if (within && most != connecting.end() && most->second > share) {
            const std::string over = most->first;
            if (const auto answering = oldest(
                    [&](const Holder& holder) { return holder.stream == stream && holder.caller == over; })) {
                letGo(*answering);
                continue;
            }
        }
        if (const auto silent = silentOf([&](const std::string& who) { return within || who == caller; })) {
            letGo(*silent);
            continue;
        }
        return refuse(pastShare ? Refusal::CallerConnecting : Refusal::Connecting);
    }
    return admission;
}

} // namespace devservice
