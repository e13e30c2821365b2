// How the forwarder judges a peer (a player or a publisher) still there: on its own clock, with no sockets
// or pipelines.
#include <devservice/forwarder/peerlife.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

using devservice::PeerLife;
using namespace std::chrono_literals;

namespace {

constexpr PeerLife::Time kLook = 250ms; // how often the forwarder looks
constexpr PeerLife::Time kConsentExpiry = 30s;
// libnice's: gives consent up 10 s after the last answer, starts checking a renewed one within 6 s, gives it
// up at most 2 s late.
constexpr PeerLife::ConsentTimer kAgent { 10s, 6s, 2s };

PeerLife::Time seconds(double value) { return PeerLife::Time(static_cast<long long>(value * 1e6)); }

} // namespace

// Where its consent is not checked, a receiver of audio alone reports 3.6 to 7.2 s apart (RTCP allows up to
// 7.5 s): whichever two reports in a row are lost, it is kept at every look until its last report, and once
// it is killed it is let go at the first look after the bound.
TEST(PeerLife, ReceiverLosingAnyTwoReportsStaysAndIsLetGoOnceKilled)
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
            const PeerLife::Time answered = 100s;
            PeerLife life(answered, PeerLife::kSilenceBound, 20s);
            const PeerLife::Time connectedAt = answered + 300ms;
            std::vector<PeerLife::Time> reports;
            PeerLife::Time at = connectedAt;
            for (double gap : c.gaps)
                reports.push_back(at += seconds(gap));
            life.connected(connectedAt);
            size_t next = 0;
            PeerLife::Time lastProof = connectedAt;
            for (PeerLife::Time now = answered; now <= reports.back(); now += kLook) {
                for (; next < reports.size() && reports[next] <= now; ++next) {
                    if (next + 1 != lost && next + 2 != lost) {
                        life.proved(reports[next]);
                        lastProof = reports[next];
                    }
                }
                ASSERT_EQ(life.verdict(now), PeerLife::Verdict::Alive)
                    << (now - answered).count() << " us in";
            }
            // Killed right after its last report arrived: kept as long as its consent would last, gone at the
            // next look.
            EXPECT_EQ(life.verdict(lastProof + kConsentExpiry), PeerLife::Verdict::Alive);
            EXPECT_EQ(life.verdict(lastProof + kConsentExpiry + kLook), PeerLife::Verdict::Silent);
        }
    }
}

// A player is given its time to connect; once connected only proof keeps it, whenever that arrived: its
// reports within its silence bound, or its consent answered within 30 s, as its ICE agent's verdicts show
// them ("held": the agent holds the consent, "lost": it gave it up, "renewed": the forwarder renewed it).
TEST(PeerLife, VerdictFollowsConnectionAndProof)
{
    const PeerLife::Time created = 5s;
    const struct {
        const char* name;
        // "answered", "connected", "proved", "consent" (its consent is checked), "held", "lost" or "renewed",
        // at seconds
        std::vector<std::pair<const char*, double>> events;
        double now;
        PeerLife::Verdict verdict;
        double silence = 30;
    } cases[] = {
        { "still connecting", {}, 24.9, PeerLife::Verdict::Alive },
        { "never connected", {}, 25.1, PeerLife::Verdict::NeverConnected },
        { "answered late, still connecting", { { "answered", 9 } }, 28.9, PeerLife::Verdict::Alive },
        { "proof without a connection does not connect it", { { "proved", 10 } }, 25.1,
            PeerLife::Verdict::NeverConnected },
        { "connected late, silent since", { { "connected", 24 } }, 43.9, PeerLife::Verdict::Alive },
        { "connected, then silent for the bound", { { "connected", 6 } }, 36.1, PeerLife::Verdict::Silent },
        { "consent checked, never connected", { { "consent", 5 } }, 25.1, PeerLife::Verdict::NeverConnected },
        { "a report that arrived before the connection counts", { { "proved", 7 }, { "connected", 6 } }, 26.9,
            PeerLife::Verdict::Alive },
        { "an older report does not set it back", { { "connected", 6 }, { "proved", 30 }, { "proved", 8 } },
            49.9, PeerLife::Verdict::Alive },
        { "consent held ten minutes on proves an answer 10 s before",
            { { "consent", 5 }, { "connected", 6 }, { "held", 616 } }, 635.9, PeerLife::Verdict::Alive },
        { "consent held, then nothing for 30 s from its answer",
            { { "consent", 5 }, { "connected", 6 }, { "held", 616 } }, 636.1, PeerLife::Verdict::Silent },
        { "consent given up marks the last answer",
            { { "consent", 5 }, { "connected", 6 }, { "held", 100 }, { "lost", 120 } }, 139.9,
            PeerLife::Verdict::Alive },
        { "consent given up, nothing for 30 s from its last answer",
            { { "consent", 5 }, { "connected", 6 }, { "held", 100 }, { "lost", 120 } }, 140.1,
            PeerLife::Verdict::Silent },
        { "a renewed consent held before any answer could keep it proves nothing",
            { { "consent", 5 }, { "connected", 6 }, { "lost", 120 }, { "renewed", 120.2 }, { "held", 137 } },
            140.1, PeerLife::Verdict::Silent },
        { "a renewed consent given up before any answer could keep it proves nothing",
            { { "consent", 5 }, { "connected", 6 }, { "lost", 120 }, { "renewed", 120.2 }, { "lost", 137 } },
            140.1, PeerLife::Verdict::Silent },
        { "a renewed consent held past that proves an answer",
            { { "consent", 5 }, { "connected", 6 }, { "lost", 120 }, { "renewed", 120.2 }, { "held", 139 } },
            158.9, PeerLife::Verdict::Alive },
        { "connecting again once renewed proves nothing",
            { { "consent", 5 }, { "connected", 6 }, { "lost", 120 }, { "renewed", 120.2 },
                { "connected", 120.3 } },
            140.1, PeerLife::Verdict::Silent },
        { "consent not checked: what the agent holds proves nothing", { { "connected", 6 }, { "held", 100 } },
            100.1, PeerLife::Verdict::Silent },
        { "reports due every 2 s: answers keep it", { { "consent", 5 }, { "connected", 6 }, { "held", 50 } },
            69.9, PeerLife::Verdict::Alive, 2 },
        { "reports due every 2 s, no consent: gone 2 s after its last report",
            { { "connected", 6 }, { "proved", 50 } }, 52.1, PeerLife::Verdict::Silent, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PeerLife life(created, std::chrono::milliseconds(static_cast<long long>(c.silence * 1000)), 20s);
        for (const auto& [event, at] : c.events) {
            const std::string name = event;
            if (name == "answered")
                life.answered(seconds(at));
            else if (name == "connected")
                life.connected(seconds(at));
            else if (name == "consent")
                life.consentChecked(kAgent);
            else if (name == "held")
                life.consentHeld(seconds(at));
            else if (name == "lost")
                life.consentLost(seconds(at));
            else if (name == "renewed")
                life.consentRenewed(seconds(at));
            else
                life.proved(seconds(at));
        }
        EXPECT_EQ(life.verdict(seconds(c.now)), c.verdict);
    }
}

// A player reporting every 5 s, two of every five reports lost (15 s without one), whose consent is checked
// by an ICE agent as libnice keeps it (checks 4 to 6 s apart, consent given up 10 s after the last answer and
// up to 0.9 s late, a renewed one first checked 2.6 to 4 s after the renewal, and held 10 s from that check
// on), at the forwarder's looks, which renew what the agent gave up. Cut off for 20 s, it is kept at every
// look; killed, it is kept 30 s from what last proved it and let go within 1.5 s after.
TEST(PeerLife, ConsentKeepsAPlayerThroughCutsAndLetsItGoOnceKilled)
{
    constexpr double kNever = 1e9;
    const struct {
        const char* name;
        // its network is cut from and to these, in seconds from its connection; to `kNever`: killed
        std::vector<std::pair<double, double>> cuts;
    } cases[] = {
        { "answers for ten minutes", {} },
        { "cut for 20 s", { { 60, 80 } } },
        { "cut for 20 s, twice", { { 60, 80 }, { 100.5, 120.5 } } },
        { "killed a minute in", { { 60, kNever } } },
        { "killed as it connects", { { 0.1, kNever } } },
        { "killed just after its network came back", { { 60, 80 }, { 81, kNever } } },
    };
    const PeerLife::Time step = 10ms;
    for (const auto& c : cases) {
        for (double startDelay : { 2.6, 4.0 }) {
            for (double late : { 0.0, 0.9 }) {
                SCOPED_TRACE(std::string(c.name) + ", renewals checked after " + std::to_string(startDelay)
                    + " s, consent given up " + std::to_string(late) + " s late");
                const PeerLife::Time connected = 100s;
                PeerLife life(connected - 1s, PeerLife::kSilenceBound, 20s);
                life.consentChecked(kAgent);
                int reports = 0;
                PeerLife::Time lastReport = connected;
                life.connected(connected);
                // The agent: whether it holds the consent (and has yet to check it since it was set), when it
                // had its last answer, its next check.
                bool held = true;
                bool fresh = true;
                PeerLife::Time lastReceived = connected;
                PeerLife::Time nextCheck = connected;
                PeerLife::Time lastAnswer = connected;
                int checks = 0;
                const auto cut = [&](PeerLife::Time at) {
                    for (const auto& [from, to] : c.cuts) {
                        if (at >= connected + seconds(from) && at < connected + seconds(to))
                            return true;
                    }
                    return false;
                };
                const bool killed = !c.cuts.empty() && c.cuts.back().second == kNever;
                bool letGo = false;
                const PeerLife::Time end = connected + 600s;
                for (PeerLife::Time now = connected; now <= end; now += step) {
                    if ((now - connected) % 5s == PeerLife::Time(0) && ++reports % 5 < 3 && !cut(now)) {
                        life.proved(now);
                        lastReport = now;
                    }
                    if (held && now >= nextCheck) {
                        if (fresh)
                            lastReceived = now; // the agent's consent starts at its first check
                        fresh = false;
                        if (!cut(now))
                            lastReceived = lastAnswer = now;
                        nextCheck = now + seconds(4 + (checks++ % 3)); // 4, 5 and 6 s apart
                    }
                    if (held && now >= lastReceived + 10s + seconds(late)) {
                        held = false;
                        life.consentLost(now);
                    }
                    if ((now - connected) % kLook != PeerLife::Time(0))
                        continue;
                    const PeerLife::Verdict verdict = life.verdict(now);
                    const PeerLife::Time lastProof = std::max(lastAnswer, lastReport);
                    if (now <= lastProof + kConsentExpiry) {
                        ASSERT_EQ(verdict, PeerLife::Verdict::Alive)
                            << (now - connected).count() / 1000 << " ms in, its last answer "
                            << (lastAnswer - connected).count() / 1000 << " ms in";
                    } else if (now >= lastProof + kConsentExpiry + 1500ms) {
                        ASSERT_EQ(verdict, PeerLife::Verdict::Silent)
                            << (now - connected).count() / 1000 << " ms in, its last answer "
                            << (lastAnswer - connected).count() / 1000 << " ms in";
                        letGo = true;
                        break;
                    }
                    if (held) {
                        life.consentHeld(now);
                    } else {
                        held = true; // renewed: held as if answered now, first checked a while later
                        fresh = true;
                        lastReceived = now;
                        nextCheck = now + seconds(startDelay);
                        life.consentRenewed(now);
                    }
                }
                EXPECT_EQ(letGo, killed);
            }
        }
    }
}
