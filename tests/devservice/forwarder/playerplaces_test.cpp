// Who of the forwarder's players holds a place when another offers to play, with no sockets or pipelines.
#include <devservice/forwarder/playerplaces.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using devservice::PlayerPlaces;
using Refusal = PlayerPlaces::Refusal;

namespace {

constexpr long long kStream = 1; // the one offered to
constexpr char kCaller[] = "127.0.0.1"; // who offers

// Oldest first: "c" a connected player, "a" one connecting whose peer answers, "s" one connecting whose peer
// was never heard from, all of the offering caller; "C", "A", "S" the same of another caller, "B" an
// answering one of a third. Those after a "|" play another stream.
std::vector<PlayerPlaces::Holder> holders(const std::string& players)
{
    std::vector<PlayerPlaces::Holder> list;
    long long stream = kStream;
    for (char player : players) {
        if (player == '|') {
            stream = kStream + 1;
            continue;
        }
        const char kind = char(std::tolower(player));
        const char* caller = std::islower(player) ? kCaller : player == 'B' ? "127.0.0.3" : "127.0.0.2";
        list.push_back({ stream, caller, kind == 'c', kind == 'a' || kind == 'b' });
    }
    return list;
}

} // namespace

TEST(PlayerPlaces, PlayersNotConnectedNeverKeepAnotherCallersPlayerOut)
{
    const struct {
        const char* name;
        const char* players;
        PlayerPlaces::Limits limits; // places, connecting, share, per caller
        Refusal refusal;
        std::vector<size_t> letGo; // positions among the players, from 0
    } cases[] = {
        { "an empty stream", "", { 4, 2, 1, 8 }, Refusal::None, {} },
        { "room everywhere", "cS", { 4, 2, 1, 8 }, Refusal::None, {} },
        { "the pool full: a silent one past its caller's share goes", "ScS", { 4, 2, 1, 8 }, Refusal::None,
            { 0 } },
        { "the places full of one caller's silent offers: the oldest goes", "SSSS", { 4, 8, 1, 8 },
            Refusal::None, { 0 } },
        { "places full, pool over its size: enough of the oldest go", "cSSSS", { 5, 2, 1, 8 }, Refusal::None,
            { 1, 2, 3 } },
        { "connected players are never let go", "cScS", { 4, 4, 1, 8 }, Refusal::None, { 1 } },
        { "every place held by a connected player: refused", "cccC", { 4, 2, 1, 8 }, Refusal::Full, {} },
        { "more connected than places (the bound was lowered): refused", "ccccCS", { 4, 2, 1, 8 },
            Refusal::Full, {} },
        { "a caller within its share takes the oldest silent place, whoever holds it", "cS", { 4, 1, 1, 8 },
            Refusal::None, { 1 } },
        { "a caller past its share takes no silent place of another's within its own: refused", "aS",
            { 4, 2, 1, 8 }, Refusal::CallerConnecting, {} },
        { "the offering caller's own silent one makes way for its newer offer", "cs", { 4, 1, 1, 8 },
            Refusal::None, { 1 } },
        { "past a caller's share, its silent players go before its answering ones", "ASS", { 8, 3, 1, 8 },
            Refusal::None, { 1 } },
        { "another caller's answering players past its share make way", "AAAA", { 8, 4, 1, 8 }, Refusal::None,
            { 0 } },
        { "the caller holding most makes way", "BAAABB", { 8, 6, 2, 8 }, Refusal::None, { 1 } },
        { "one within its caller's share that has yet to answer outlasts answering ones past another's",
            "sBBB", { 8, 4, 2, 8 }, Refusal::None, { 1 } },
        { "the pool full of callers within their shares: refused", "AA", { 8, 2, 2, 8 }, Refusal::Connecting,
            {} },
        { "the caller past its share, its own answering: refused", "aaa", { 8, 3, 1, 8 },
            Refusal::CallerConnecting, {} },
        { "the caller past its share: its own oldest silent one goes", "asA", { 8, 3, 1, 8 }, Refusal::None,
            { 1 } },
        { "a caller holds past its share while there is room", "aaa", { 8, 8, 1, 8 }, Refusal::None, {} },
        { "another caller's flood is no bound of this one", "AAAA", { 16, 8, 2, 8 }, Refusal::None, {} },
        { "its own connected players count nothing against it", "ccc", { 8, 4, 1, 1 }, Refusal::None, {} },
        { "the caller at its bound in all streams: its own oldest silent one goes, wherever it plays", "a|s",
            { 8, 8, 1, 2 }, Refusal::None, { 1 } },
        { "the caller at its bound in all streams, its own all answering: refused", "a|a", { 8, 8, 1, 2 },
            Refusal::CallerConnecting, {} },
        { "its own bound first, then the stream's pool", "sSS", { 8, 2, 1, 1 }, Refusal::None, { 0, 1 } },
        { "another stream's players take nothing of this one's places", "c|SSSS", { 2, 1, 1, 8 },
            Refusal::None, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PlayerPlaces::Admission admission
            = PlayerPlaces::admit(holders(c.players), kStream, kCaller, c.limits);
        EXPECT_EQ(admission.refusal, c.refusal);
        EXPECT_EQ(admission.letGo, c.letGo);
    }
}

// Whatever the stream holds, what is left once the newcomer is in stays within every bound; a connected
// player, and one of the offering caller whose peer answers, is never let go; a refusal lets no one go, and
// says which bound holds.
TEST(PlayerPlaces, AdmittedPlayersStayWithinEveryBound)
{
    const PlayerPlaces::Limits limits { 5, 4, 2, 3 };
    const std::string kinds = "casCAS";
    for (size_t count = 0; count <= 6; ++count) {
        size_t combinations = 1;
        for (size_t i = 0; i < count; ++i)
            combinations *= kinds.size();
        for (size_t combination = 0; combination < combinations; ++combination) {
            std::string players;
            for (size_t i = 0, rest = combination; i < count; ++i, rest /= kinds.size())
                players += kinds[rest % kinds.size()];
            SCOPED_TRACE(players);
            const PlayerPlaces::Admission admission
                = PlayerPlaces::admit(holders(players), kStream, kCaller, limits);
            std::string left = players;
            for (size_t position : admission.letGo) {
                EXPECT_EQ(std::string("caC").find(players[position]), std::string::npos) << position;
                left[position] = 'x';
            }
            const auto counted = [&](const std::string& among) {
                return size_t(std::count_if(
                    left.begin(), left.end(), [&](char c) { return among.find(c) != std::string::npos; }));
            };
            if (!admission.admitted()) {
                EXPECT_TRUE(admission.letGo.empty());
            }
            switch (admission.refusal) {
            case Refusal::Full:
                EXPECT_GE(counted("cC"), limits.places);
                break;
            case Refusal::CallerConnecting:
                EXPECT_TRUE(counted("as") >= limits.share || counted("a") >= limits.perCaller);
                break;
            case Refusal::Connecting: // it was within its share
                EXPECT_LT(counted("as"), limits.share);
                break;
            case Refusal::None:
                EXPECT_LE(counted("casCAS") + 1, limits.places);
                EXPECT_LE(counted("asAS") + 1, limits.connecting);
                EXPECT_LE(counted("as") + 1, limits.perCaller);
                break;
            }
        }
    }
}
