// Which SSRCs arriving on a player's connection reach its SRTP decryption, with no sockets or pipelines.
#include <devservice/forwarder/playerssrcs.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using devservice::PlayerSsrcs;
using namespace std::chrono_literals;

TEST(PlayerSsrcs, SenderSsrcIsReadFromTheClearHeader)
{
    const struct {
        const char* name;
        std::vector<uint8_t> packet;
        std::optional<uint32_t> ssrc;
    } cases[] = {
        { "RTP", { 0x80, 0x66, 0, 1, 0, 0, 0, 2, 0x12, 0x34, 0x56, 0x78, 0xAA }, 0x12345678u },
        { "RTP with the marker bit", { 0x80, 0xE6, 0, 1, 0, 0, 0, 2, 0, 0, 0, 9 }, 9u },
        { "RTP header cut short", { 0x80, 0x66, 0, 1, 0, 0, 0, 2, 0x12, 0x34, 0x56 }, std::nullopt },
        { "RTCP receiver report", { 0x81, 201, 0, 7, 0xDE, 0xAD, 0xBE, 0xEF }, 0xDEADBEEFu },
        { "RTCP sender report", { 0x80, 200, 0, 6, 0, 0, 0, 1 }, 1u },
        { "RTCP feedback (NACK)", { 0x81, 205, 0, 3, 0, 0, 0, 5, 0, 0, 0, 6 }, 5u },
        { "RTCP cut short", { 0x81, 201, 0, 7, 0xDE, 0xAD, 0xBE }, std::nullopt },
        { "version 1", { 0x40, 0x66, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3 }, std::nullopt },
        { "empty", {}, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlayerSsrcs::senderSsrc(c.packet.data(), c.packet.size()), c.ssrc);
    }
}

TEST(PlayerSsrcs, AnnouncedSsrcsAreReadCheckedAndBounded)
{
    const std::string offer = "v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96 97\r\n"
                              "a=ssrc-group:FID 11 12\r\n"
                              "a=ssrc:11 cname:x\r\n"
                              "a=ssrc:4294967295 msid:a b\r\n"
                              "a=ssrc:4294967296 cname:wraps\r\n"
                              "a=ssrc:-1 cname:negative\r\n"
                              "a=ssrc:12x cname:trailing\r\n"
                              "a=ssrc: cname:empty\r\n"
                              "a=ssrc:00000012345 cname:zeros\r\n"
                              "a=ssrc-group:FID 0000000004294967295 000000000004294967296\r\n"
                              "a=rtpmap:96 VP8/90000\r\n";
    EXPECT_EQ(PlayerSsrcs::announcedIn(offer),
        (std::vector<uint32_t> { 11, 12, 11, 4294967295u, 12345, 4294967295u }));
    std::string many;
    for (int i = 0; i < 1000; ++i)
        many += "a=ssrc:" + std::to_string(i) + " cname:x\n";
    EXPECT_EQ(PlayerSsrcs::announcedIn(many).size(), PlayerSsrcs::kAnnouncedKept);
}

namespace {

// An SSRC arrives at a time (ms) and authenticates or not; whether it passes, and which failed trial is
// forgotten on its arrival.
struct Step {
    uint32_t ssrc;
    int at;
    bool authenticates;
    bool pass;
    std::optional<uint32_t> forget;
};

void runSteps(PlayerSsrcs& ssrcs, const std::vector<Step>& steps)
{
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + ", SSRC " + std::to_string(step.ssrc));
        const PlayerSsrcs::Admission admission = ssrcs.admit(step.ssrc, PlayerSsrcs::Time(step.at * 1000));
        ASSERT_EQ(admission.pass, step.pass);
        ASSERT_EQ(admission.forget, step.forget);
        if (admission.pass && step.authenticates)
            ssrcs.authenticated(step.ssrc);
    }
}

} // namespace

TEST(PlayerSsrcs, OnlyAnnouncedOrAuthenticatedSsrcsReachDecryption)
{
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        { "announced passes whatever comes around it",
            { { 7, 0, true, true, {} }, { 900, 0, false, true, {} }, { 7, 1, true, true, 900u },
                { 901, 2, false, false, {} }, { 7, 3, true, true, {} } } },
        { "a reporter's own SSRC is learned at its first try",
            { { 55, 0, true, true, {} }, { 55, 1, true, true, {} }, { 66, 2, false, false, {} },
                { 55, 3, true, true, {} } } },
        { "forgeries are tried one every spacing, and each is forgotten",
            { { 900, 0, false, true, {} }, { 901, 10, false, false, 900u }, { 902, 99, false, false, {} },
                { 903, 100, false, true, {} }, { 904, 150, false, false, 903u },
                { 905, 201, false, true, {} }, { 7, 202, true, true, 905u } } },
        { "a reporter tried under forgeries is learned when its turn comes",
            { { 900, 0, false, true, {} }, { 55, 50, true, false, 900u }, { 55, 100, true, true, {} },
                { 901, 101, false, false, {} }, { 55, 102, true, true, {} } } },
        { "no more is learned than a player may use",
            { { 1, 0, true, true, {} }, { 2, 100, true, true, {} }, { 3, 200, true, true, {} },
                { 4, 300, true, true, {} }, { 5, 400, true, false, {} }, { 5, 900, true, false, {} },
                { 1, 901, true, true, {} } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerSsrcs ssrcs({ 7 });
        runSteps(ssrcs, c.steps);
    }
}

// However long forgeries go on, a connection tries only so many unknown SSRCs, authenticated ones included.
TEST(PlayerSsrcs, ForgeriesUseUpTheTriesOfAConnection)
{
    PlayerSsrcs ssrcs({ 7 });
    std::vector<Step> steps;
    for (uint32_t i = 0; i + 1 < PlayerSsrcs::kTrials; ++i)
        steps.push_back(
            { 1000 + i, int(i) * 100, false, true, i ? std::optional<uint32_t>(999 + i) : std::nullopt });
    steps.push_back({ 55, 10000, true, true, uint32_t(999 + PlayerSsrcs::kTrials - 1) });
    for (int at = 10100; at < 100000; at += 100)
        steps.push_back({ uint32_t(at), at, false, false, {} });
    steps.push_back({ 55, 100000, true, true, {} });
    steps.push_back({ 7, 100001, true, true, {} });
    steps.push_back({ 56, 100002, true, false, {} });
    runSteps(ssrcs, steps);
}
