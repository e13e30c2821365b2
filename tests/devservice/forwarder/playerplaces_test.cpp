// Who of a stream's players holds a place when another offers to play, with no sockets or pipelines.
#include <devservice/forwarder/playerplaces.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using devservice::PlayerPlaces;

namespace {

// "c" a connected player, "a" one connecting whose peer answers, "-" one connecting whose peer was never
// heard from, oldest first; ids count from 1.
std::vector<PlayerPlaces::Holder> holders(const std::string& players)
{
    std::vector<PlayerPlaces::Holder> list;
    for (char player : players)
        list.push_back({ unsigned(list.size() + 1), player == 'c', player == 'a' });
    return list;
}

} // namespace

TEST(PlayerPlaces, PlayersThatNeverConnectedNeverKeepAnotherOut)
{
    const struct {
        const char* name;
        const char* players;
        PlayerPlaces::Limits limits;
        bool admitted;
        std::vector<unsigned> letGo;
    } cases[] = {
        { "an empty stream", "", { 4, 2 }, true, {} },
        { "room in both", "c-", { 4, 2 }, true, {} },
        { "the pool full: its oldest goes", "-c-", { 4, 2 }, true, { 1 } },
        { "the places full of strangers: the oldest goes", "----", { 4, 8 }, true, { 1 } },
        { "places full, pool over its size: enough of the oldest go", "c----", { 5, 2 }, true, { 2, 3, 4 } },
        { "connected players are never let go", "c-c-", { 4, 4 }, true, { 2 } },
        { "every place held by a connected player: refused", "cccc", { 4, 2 }, false, {} },
        { "more connected than places (the bound was lowered): refused", "ccccc-", { 4, 2 }, false, {} },
        { "a pool of none still takes the newest", "c-", { 4, 0 }, true, { 2 } },
        { "an answering player outlasts newer silent ones", "a--", { 8, 3 }, true, { 2 } },
        { "the places full: a silent one goes, not the answering", "ca-c", { 4, 4 }, true, { 3 } },
        { "more to go than are silent: then the oldest answering", "a-a-", { 8, 2 }, true, { 2, 4, 1 } },
        { "only answering ones: the oldest goes", "caa", { 8, 2 }, true, { 2 } },
        { "answering players never keep a place from connected ones: refused", "ccaa", { 2, 4 }, false, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PlayerPlaces::Admission admission = PlayerPlaces::admit(holders(c.players), c.limits);
        EXPECT_EQ(admission.admitted, c.admitted);
        EXPECT_EQ(admission.letGo, c.letGo);
    }
}

// Whatever the stream holds, what is left once the newcomer is in stays within both bounds, and no player
// whose peer answers is let go while one never heard from stays.
TEST(PlayerPlaces, AdmittedStreamsStayWithinTheirBounds)
{
    const PlayerPlaces::Limits limits { 6, 3 };
    const char kinds[] = { 'c', 'a', '-' };
    for (size_t count = 0; count <= 7; ++count) {
        size_t combinations = 1;
        for (size_t i = 0; i < count; ++i)
            combinations *= 3;
        for (size_t combination = 0; combination < combinations; ++combination) {
            std::string players;
            for (size_t i = 0, rest = combination; i < count; ++i, rest /= 3)
                players += kinds[rest % 3];
            SCOPED_TRACE(players);
            const PlayerPlaces::Admission admission = PlayerPlaces::admit(holders(players), limits);
            const size_t connected = size_t(std::count(players.begin(), players.end(), 'c'));
            ASSERT_EQ(admission.admitted, connected < limits.places);
            if (!admission.admitted)
                continue;
            const size_t connecting = players.size() - connected - admission.letGo.size() + 1;
            EXPECT_LE(connected + connecting, limits.places);
            EXPECT_LE(connecting, limits.connecting);
            std::string left = players;
            for (unsigned id : admission.letGo) {
                EXPECT_NE(players[id - 1], 'c');
                left[id - 1] = 'x';
            }
            const bool answeringLetGo = std::any_of(admission.letGo.begin(), admission.letGo.end(),
                [&](unsigned id) { return players[id - 1] == 'a'; });
            if (answeringLetGo) {
                EXPECT_EQ(left.find('-'), std::string::npos)
                    << "an answering player went before a silent one";
            }
        }
    }
}
