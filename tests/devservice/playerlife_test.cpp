// How the forwarder judges a player still there: on its own clock, with no sockets or pipelines.
#include <devservice/playerlife.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using devservice::PlayerLife;
using namespace std::chrono_literals;

namespace {

constexpr PlayerLife::Time kLook = 250ms; // how often the forwarder looks
constexpr PlayerLife::Time kConsentExpiry = 30s;

PlayerLife::Time seconds(double value) { return PlayerLife::Time(static_cast<long long>(value * 1e6)); }

} // namespace

// Where its consent is not checked, a receiver of audio alone reports 3.6 to 7.2 s apart (RTCP allows up to
// 7.5 s): whichever two reports in a row are lost, it is kept at every look until its last report, and once
// it is killed it is let go at the first look after the bound.
TEST(PlayerLife, ReceiverLosingAnyTwoReportsStaysAndIsLetGoOnceKilled)
{
    const struct {
        const char* name;
        std::vector<double> gaps; // between reports, in seconds
    } cases[] = {
        { "reports at the longest gap measured", std::vector<double>(8, 7.2) },
        { "reports at the longest gap RTCP allows", std::vector<double>(8, 7.5) },
        { "short and long gaps in turn", { 3.6, 7.2, 3.6, 7.2, 3.6, 7.2, 3.6, 7.2 } },
    };
    for (const auto& c : cases) {
        for (size_t lost = 0; lost <= c.gaps.size(); ++lost) {
            SCOPED_TRACE(std::string(c.name) + ", report " + std::to_string(lost) + " lost");
            const PlayerLife::Time answered = 100s;
            PlayerLife life(answered, PlayerLife::kSilenceBound, 20s);
            const PlayerLife::Time connectedAt = answered + 300ms;
            std::vector<PlayerLife::Time> reports;
            PlayerLife::Time at = connectedAt;
            for (double gap : c.gaps)
                reports.push_back(at += seconds(gap));
            life.connected(connectedAt);
            size_t next = 0;
            PlayerLife::Time lastProof = connectedAt;
            for (PlayerLife::Time now = answered; now <= reports.back(); now += kLook) {
                for (; next < reports.size() && reports[next] <= now; ++next) {
                    if (next + 1 != lost && next + 2 != lost) {
                        life.proved(reports[next]);
                        lastProof = reports[next];
                    }
                }
                ASSERT_EQ(life.verdict(now), PlayerLife::Verdict::Alive)
                    << (now - answered).count() << " us in";
            }
            // Killed right after its last report arrived: kept as long as its consent would last, gone at the
            // next look.
            EXPECT_EQ(life.verdict(lastProof + kConsentExpiry), PlayerLife::Verdict::Alive);
            EXPECT_EQ(life.verdict(lastProof + kConsentExpiry + kLook), PlayerLife::Verdict::Silent);
        }
    }
}

// A player is given its time to connect; once connected only proof keeps it, whenever that arrived.
TEST(PlayerLife, VerdictFollowsConnectionAndProof)
{
    const PlayerLife::Time created = 5s;
    const struct {
        const char* name;
        // "answered", "connected", "proved" or "consent" (its consent is checked), at seconds
        std::vector<std::pair<const char*, double>> events;
        double now;
        PlayerLife::Verdict verdict;
    } cases[] = {
        { "still connecting", {}, 24.9, PlayerLife::Verdict::Alive },
        { "never connected", {}, 25.1, PlayerLife::Verdict::NeverConnected },
        { "answered late, still connecting", { { "answered", 9 } }, 28.9, PlayerLife::Verdict::Alive },
        { "proof without a connection does not connect it", { { "proved", 10 } }, 25.1,
            PlayerLife::Verdict::NeverConnected },
        { "connected late, silent since", { { "connected", 24 } }, 43.9, PlayerLife::Verdict::Alive },
        { "connected, then silent for the bound", { { "connected", 6 } }, 36.1, PlayerLife::Verdict::Silent },
        { "consent checked: silent for ten minutes, still there", { { "consent", 5 }, { "connected", 6 } },
            606, PlayerLife::Verdict::Alive },
        { "consent checked, never connected", { { "consent", 5 } }, 25.1,
            PlayerLife::Verdict::NeverConnected },
        { "a report that arrived before the connection counts", { { "proved", 7 }, { "connected", 6 } }, 26.9,
            PlayerLife::Verdict::Alive },
        { "an older report does not set it back", { { "connected", 6 }, { "proved", 30 }, { "proved", 8 } },
            49.9, PlayerLife::Verdict::Alive },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerLife life(created, PlayerLife::kSilenceBound, 20s);
        for (const auto& [event, at] : c.events) {
            if (std::string(event) == "answered")
                life.answered(seconds(at));
            else if (std::string(event) == "connected")
                life.connected(seconds(at));
            else if (std::string(event) == "consent")
                life.consentChecked();
            else
                life.proved(seconds(at));
        }
        EXPECT_EQ(life.verdict(seconds(c.now)), c.verdict);
    }
}
