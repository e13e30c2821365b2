// What a publisher's or a player's offer may carry, and how the forwarder answers each of its m-lines.
#include <devservice/offerrules.h>

#include "browseroffers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace offerrules = devservice::offerrules;
using Refusal = devservice::ForwarderAnswer::Refusal;
using offerrules::Side;

namespace {

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// "video+ audio-": each m-line's kind, forwarded (+) or answered inactive (-).
std::string answered(const std::vector<offerrules::Line>& lines)
{
    std::string text;
    for (const offerrules::Line& line : lines)
        text += (text.empty() ? "" : " ") + line.kind + (line.forwarded ? "+" : "-");
    return text;
}

// The m-line sections of an SDP text, in order.
std::vector<std::string> sections(const std::string& sdp)
{
    std::vector<std::string> out;
    for (size_t at = sdp.find("\r\nm="); at != std::string::npos;) {
        const size_t next = sdp.find("\r\nm=", at + 2);
        out.push_back(sdp.substr(at + 2, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return out;
}

using browseroffers::mediaSection;
using browseroffers::sessionHead;

TEST(OfferRules, EachLineIsForwardedOrAnsweredInactiveOrTheOfferIsRefused)
{
    const std::string vp8Renamed = replaced(browseroffers::publisherWithReceiveOnlyExtras(), "VP8/", "H265/");
    const struct {
        const char* name;
        Side side;
        std::string offer;
        Refusal refusal; // None: answered
        std::string lines; // when answered
        std::string error; // part of the refusal's text
    } cases[] = {
        { "a browser's publisher with two receive-only extras", Side::Publish,
            browseroffers::publisherWithReceiveOnlyExtras(), Refusal::None, "video+ audio+ video- audio-",
            "" },
        { "a publisher whose m-lines name no direction (both ways)", Side::Publish,
            replaced(sessionHead("0 1") + mediaSection("video", 0, "sendrecv", true)
                    + mediaSection("audio", 1, "sendrecv", true),
                "a=sendrecv\r\n", ""),
            Refusal::None, "video+ audio+", "" },
        { "a publisher sending sound alone beside inactive video", Side::Publish,
            sessionHead("0 1") + mediaSection("video", 0, "inactive", false)
                + mediaSection("audio", 1, "sendonly", true),
            Refusal::None, "video- audio+", "" },
        { "a publisher sending two video lines", Side::Publish,
            sessionHead("0 1 2") + mediaSection("video", 0, "sendrecv", true)
                + mediaSection("audio", 1, "sendrecv", true) + mediaSection("video", 2, "sendonly", true),
            Refusal::ExtraMedia, "", "more than one open video m-line" },
        { "a publisher that only receives", Side::Publish,
            sessionHead("0 1") + mediaSection("video", 0, "recvonly", false)
                + mediaSection("audio", 1, "recvonly", false),
            Refusal::NoCarriedCodec, "", "neither VP8 video nor Opus audio" },
        { "a publisher sending video without VP8", Side::Publish, vp8Renamed, Refusal::NoCarriedCodec, "",
            "video m-line 0 has no VP8" },
        { "a publisher without VP8 on a receive-only extra", Side::Publish,
            sessionHead("0 1 2") + mediaSection("video", 0, "sendrecv", true)
                + mediaSection("audio", 1, "sendrecv", true)
                + replaced(mediaSection("video", 2, "recvonly", false), "VP8/", "H265/"),
            Refusal::None, "video+ audio+ video-", "" },
        { "a browser's player", Side::Play, browseroffers::player(), Refusal::None, "video+ audio+", "" },
        { "a player that also sends video", Side::Play,
            sessionHead("0 1 2") + mediaSection("video", 0, "sendonly", true)
                + mediaSection("video", 1, "recvonly", false) + mediaSection("audio", 2, "recvonly", false),
            Refusal::None, "video- video+ audio+", "" },
        { "a player receiving on two video lines", Side::Play,
            sessionHead("0 1 2") + mediaSection("video", 0, "recvonly", false)
                + mediaSection("audio", 1, "recvonly", false) + mediaSection("video", 2, "sendrecv", false),
            Refusal::ExtraMedia, "", "more than one open video m-line" },
        { "a player that only sends", Side::Play,
            sessionHead("0 1") + mediaSection("video", 0, "sendonly", true)
                + mediaSection("audio", 1, "sendonly", true),
            Refusal::NoCarriedCodec, "", "neither VP8 video nor Opus audio" },
        { "a player whose session receives only", Side::Play,
            replaced(replaced(browseroffers::player(), "a=recvonly\r\n", ""), "a=extmap-allow-mixed\r\n",
                "a=extmap-allow-mixed\r\na=recvonly\r\n"),
            Refusal::None, "video+ audio+", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const offerrules::OfferReading reading = offerrules::readOffer(c.offer, c.side);
        EXPECT_EQ(reading.refusal, c.refusal) << reading.error;
        EXPECT_EQ(reading.ok, c.refusal == Refusal::None) << reading.error;
        if (reading.ok) {
            EXPECT_EQ(answered(reading.lines), c.lines);
            EXPECT_EQ(sections(reading.offer).size(), sections(c.offer).size()) << reading.offer;
        } else {
            EXPECT_NE(reading.error.find(c.error), std::string::npos) << reading.error;
            EXPECT_TRUE(reading.offer.empty());
        }
    }

    const offerrules::OfferReading garbage = offerrules::readOffer("v=0\r\nnot an offer", Side::Play);
    EXPECT_FALSE(garbage.ok);
    EXPECT_EQ(garbage.refusal, Refusal::None);
    EXPECT_FALSE(garbage.error.empty());
}

// What webrtcbin is given: a forwarded m-line cut down to VP8 (Opus), its retransmission format and the
// feedback the forwarder serves; a line answered inactive as the browser wrote it; every mid in its place.
TEST(OfferRules, ForwardedLinesKeepTheirCodecItsRetransmissionAndHonouredFeedback)
{
    const offerrules::OfferReading reading
        = offerrules::readOffer(browseroffers::publisherWithReceiveOnlyExtras(), Side::Publish);
    ASSERT_TRUE(reading.ok) << reading.error;
    const std::vector<std::string> lines = sections(reading.offer);
    ASSERT_EQ(lines.size(), 4u) << reading.offer;
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_NE(lines[i].find("a=mid:" + std::to_string(i) + "\r\n"), std::string::npos) << lines[i];

    EXPECT_EQ(lines[0].substr(0, lines[0].find("\r\n")), "m=video 50100 UDP/TLS/RTP/SAVPF 96 97");
    for (const char* kept : { "a=rtpmap:96 VP8/90000", "a=rtpmap:97 rtx/90000", "a=fmtp:97 apt=96",
             "a=rtcp-fb:96 nack\r\n", "a=rtcp-fb:96 nack pli", "a=rtcp-fb:96 ccm fir", "a=sendrecv" })
        EXPECT_NE(lines[0].find(kept), std::string::npos) << kept;
    for (const char* dropped :
        { "VP9", "H264", "AV1", "red/", "ulpfec", "transport-cc", "goog-remb", "apt=98" })
        EXPECT_EQ(lines[0].find(dropped), std::string::npos) << dropped;
    EXPECT_EQ(lines[1].substr(0, lines[1].find("\r\n")), "m=audio 50100 UDP/TLS/RTP/SAVPF 111");
    EXPECT_EQ(lines[1].find("transport-cc"), std::string::npos);

    const std::vector<std::string> offered = sections(browseroffers::publisherWithReceiveOnlyExtras());
    EXPECT_EQ(lines[2], offered[2]);
    EXPECT_EQ(lines[3].substr(0, lines[3].find("\r\n")), offered[3].substr(0, offered[3].find("\r\n")));
}

// An answer's forwarded lines give the payload types the forwarder rewrites to; an open line without its
// kind's codec, or two open lines of a kind, refuse it.
TEST(OfferRules, AnswersGiveEachForwardedLinesPayloadOrAreRefused)
{
    const std::string head = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
    const auto line = [](const std::string& kind, const std::string& format, const std::string& rtpmap,
                          const std::string& direction) {
        return "m=" + kind + " 9 UDP/TLS/RTP/SAVPF " + format + "\r\nc=IN IP4 0.0.0.0\r\na=" + direction
            + "\r\na=rtpmap:" + format + " " + rtpmap + "\r\n";
    };
    const struct {
        const char* name;
        std::string answer;
        Refusal refusal;
        std::vector<int> payloads;
    } cases[] = {
        { "forwarded video and sound, two lines inactive",
            head + line("video", "96", "VP8/90000", "recvonly")
                + line("audio", "111", "OPUS/48000/2", "recvonly")
                + line("video", "96", "VP8/90000", "inactive")
                + line("audio", "111", "OPUS/48000/2", "inactive"),
            Refusal::None, { 96, 111, -1, -1 } },
        { "an open video line without VP8", head + line("video", "102", "H264/90000", "sendonly"),
            Refusal::NoCarriedCodec, {} },
        { "two open audio lines",
            head + line("audio", "111", "OPUS/48000/2", "sendonly")
                + line("audio", "109", "OPUS/48000/2", "sendonly"),
            Refusal::ExtraMedia, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const offerrules::AnswerReading reading = offerrules::readAnswer(c.answer);
        EXPECT_EQ(reading.refusal, c.refusal) << reading.error;
        EXPECT_EQ(reading.ok, c.refusal == Refusal::None);
        if (reading.ok) {
            EXPECT_EQ(reading.payloads, c.payloads);
        }
    }
}

} // namespace
