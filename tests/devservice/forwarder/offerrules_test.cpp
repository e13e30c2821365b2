// What a publisher's or a player's offer may carry, and how the forwarder answers each of its m-lines.
#include <devservice/forwarder/offerrules.h>

#include "browseroffers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace offerrules = devservice::offerrules;
using Refusal = devservice::ForwarderAnswer::Refusal;
using offerrules::Side;

namespace {

// Replaces every occurrence of `from`, resuming the search just past the inserted text so that a
// `to` containing `from` is not matched again. For example, turning "VP8/" into "H265/" moves the
// search 5 characters past each hit.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// "video+ audio-": each m-line's kind, forwarded (+) or answered inactive (-).
std::string answered(const std::vector<offerrules::Line>& lines)
{
    // Joins one word per line, adding a space only before words after the first: {video,
    // forwarded} and {audio, not forwarded} give "video+ audio-". An empty list gives "".
    std::string text;
    for (const offerrules::Line& line : lines)
        text += (text.empty() ? "" : " ") + line.kind + (line.forwarded ? "+" : "-");
    return text;
}

// The m-line sections of an SDP text, in order.
std::vector<std::string> sections(const std::string& sdp)
{
    std::vector<std::string> out;
    // Searches for "\r\nm=" rather than "m=", so a match is always at the start of a line and
    // never inside an attribute value. The session head before the first m-line is left out.
    for (size_t at = sdp.find("\r\nm="); at != std::string::npos;) {
        // Starts at `at + 2` so the search finds the next m-line rather than the one just found.
        const size_t next = sdp.find("\r\nm=", at + 2);
        // Each section starts at its "m=" and runs `next - at` characters, which ends just after
        // the "\r\n" that closes its last line. The last section runs to the end of the text.
        // Keeping that final "\r\n" lets callers search for "a=mid:N\r\n" on a section's last line
        // and compare sections byte for byte.
        out.push_back(sdp.substr(at + 2, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return out;
}

using browseroffers::mediaSection;
using browseroffers::sessionHead;

// The first line of the m-line of `kind` in `sdp`; empty when there is none.
std::string mLine(const std::string& sdp, const std::string& kind)
{
    // Takes the first match anywhere in the text, so with two m-lines of one kind only the earlier
    // one is returned. The trailing space keeps "m=video" from matching a longer kind name.
    const size_t at = sdp.find("m=" + kind + " ");
    return at == std::string::npos ? std::string() : sdp.substr(at, sdp.find("\r\n", at) - at);
}

// Lines as "video+ audio-" names them.
std::vector<offerrules::Line> linesOf(const std::string& text)
{
    // Words are split on single spaces. The last character of each word is its sign and the rest
    // is its kind, so "video- audio+" gives {video, false} and {audio, true}. An empty text gives
    // no lines.
    std::vector<offerrules::Line> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(start, end - start);
        lines.push_back({ word.substr(0, word.size() - 1), word.back() == '+' });
        start = end + 1;
    }
    return lines;
}

// Table-driven test: each case is one offer and the side it is read for. It expects either the
// forwarded/inactive pattern of an accepted offer or a refusal category with a fragment of its
// error text.
TEST(OfferRules, EachLineIsForwardedOrAnsweredInactiveOrTheOfferIsRefused)
{
    // Renaming "VP8/" to "H265/" leaves the offer's sending video line without any VP8 rtpmap
    // while keeping everything else the same.
    const std::string vp8Renamed = replaced(browseroffers::publisherWithReceiveOnlyExtras(), "VP8/", "H265/");
    // A case is answered exactly when `refusal` is None. In that case `lines` is checked and
    // `error` is empty; otherwise `error` is checked and `lines` is empty.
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
        // The clock rates players are told are the only ones taken: a publisher's other clock is no VP8/Opus.
        { "a publisher sending VP8 at a 48 kHz clock", Side::Publish,
            replaced(browseroffers::publisherWithReceiveOnlyExtras(), "VP8/90000", "VP8/48000"),
            Refusal::NoCarriedCodec, "", "video m-line 0 has no VP8" },
        { "a publisher sending Opus at 8 kHz", Side::Publish,
            replaced(sessionHead("0 1") + mediaSection("video", 0, "inactive", false)
                    + mediaSection("audio", 1, "sendonly", true),
                "opus/48000/2", "opus/8000/2"),
            Refusal::NoCarriedCodec, "", "" },
        { "a publisher sending VP8 at a clock that only starts 90000", Side::Publish,
            replaced(browseroffers::publisherWithReceiveOnlyExtras(), "VP8/90000", "VP8/900001"),
            Refusal::NoCarriedCodec, "", "video m-line 0 has no VP8" },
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
        // What a line lists is what it carries, read as numbers; rtpmap lines name nothing else.
        { "a player's two video lines in one bundle, VP8 mapped on a payload neither lists", Side::Play,
            sessionHead("0 1")
                + replaced(mediaSection("video", 0, "recvonly", false), "SAVPF 96 97 98 99", "SAVPF 98")
                + replaced(
                    replaced(mediaSection("video", 1, "recvonly", false), "m=video 50100 ", "m=video 0 "),
                    "rtpmap:96 VP8", "rtpmap:97 VP8"),
            Refusal::NoCarriedCodec, "", "neither VP8 video nor Opus audio" },
        { "a player whose only video maps VP8 on a payload it does not list", Side::Play,
            sessionHead("0")
                + replaced(mediaSection("video", 0, "recvonly", false), "SAVPF 96 97", "SAVPF 97"),
            Refusal::NoCarriedCodec, "", "neither VP8 video nor Opus audio" },
        { "a player's video mapping VP8 on an unlisted payload beside sound", Side::Play,
            replaced(browseroffers::player(), "SAVPF 96 97", "SAVPF 97"), Refusal::None, "video- audio+",
            "" },
        { "a player's video whose VP8 payload is mapped to H.264 too", Side::Play,
            replaced(browseroffers::player(), "a=rtpmap:96 VP8/90000\r\n",
                "a=rtpmap:96 VP8/90000\r\na=rtpmap:96 H264/90000\r\n"),
            Refusal::None, "video- audio+", "" },
        { "a player whose session receives only", Side::Play,
            replaced(replaced(browseroffers::player(), "a=recvonly\r\n", ""), "a=extmap-allow-mixed\r\n",
                "a=extmap-allow-mixed\r\na=recvonly\r\n"),
            Refusal::None, "video+ audio+", "" },
    };
    // Checks each case the same way. The refusal category must match, `ok` must be true exactly
    // when there is no refusal, and the error text is printed on any failure. An accepted reading
    // must keep every m-line of the offer, though not necessarily unchanged. A refused one must
    // carry an empty offer, and its error must contain the case's fragment. An empty fragment, as
    // in the 8 kHz Opus case, is found in any text, so there only the category is checked.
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

    // Text that cannot be read as an offer fails without any refusal category. This separates
    // malformed input (ok false, refusal None, some error text) from an offer that was read and
    // refused.
    const offerrules::OfferReading garbage = offerrules::readOffer("v=0\r\nnot an offer", Side::Play);
    EXPECT_FALSE(garbage.ok);
    EXPECT_EQ(garbage.refusal, Refusal::None);
    EXPECT_FALSE(garbage.error.empty());
}

// What webrtcbin is given: a forwarded m-line cut down to VP8 (Opus), its retransmission format and the
// feedback the forwarder serves; a line answered inactive as the browser wrote it; every mid in its place.
TEST(OfferRules, ForwardedLinesKeepTheirCodecItsRetransmissionAndHonouredFeedback)
{
    // One browser publisher offer with four m-lines. The sections of the rewritten offer are
    // compared with the same offer's sections as sent.
    const offerrules::OfferReading reading
        = offerrules::readOffer(browseroffers::publisherWithReceiveOnlyExtras(), Side::Publish);
    ASSERT_TRUE(reading.ok) << reading.error;
    const std::vector<std::string> lines = sections(reading.offer);
    // Every m-line is kept, including the two answered inactive, so the rewritten offer can be
    // matched to the original line by line.
    ASSERT_EQ(lines.size(), 4u) << reading.offer;
    // Line i must still carry mid i. Lines are neither reordered nor renumbered.
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_NE(lines[i].find("a=mid:" + std::to_string(i) + "\r\n"), std::string::npos) << lines[i];

    // The forwarded video keeps only VP8 (96) and the retransmission format that repeats it (97).
    // The port and transport profile are unchanged.
    EXPECT_EQ(lines[0].substr(0, lines[0].find("\r\n")), "m=video 50100 UDP/TLS/RTP/SAVPF 96 97");
    // "a=rtcp-fb:96 nack" is matched with its "\r\n" so that the plain NACK line is required on
    // its own, not satisfied by the "nack pli" line.
    for (const char* kept : { "a=rtpmap:96 VP8/90000", "a=rtpmap:97 rtx/90000", "a=fmtp:97 apt=96",
             "a=rtcp-fb:96 nack\r\n", "a=rtcp-fb:96 nack pli", "a=rtcp-fb:96 ccm fir", "a=sendrecv" })
        EXPECT_NE(lines[0].find(kept), std::string::npos) << kept;
    // Other codecs, redundancy and FEC formats, congestion-control feedback, and the
    // retransmission format of another codec (apt=98) must all be gone from the forwarded video.
    for (const char* dropped :
        { "VP9", "H264", "AV1", "red/", "ulpfec", "transport-cc", "goog-remb", "apt=98" })
        EXPECT_EQ(lines[0].find(dropped), std::string::npos) << dropped;
    // The forwarded audio is cut down to Opus (111) alone and also loses transport-cc feedback.
    EXPECT_EQ(lines[1].substr(0, lines[1].find("\r\n")), "m=audio 50100 UDP/TLS/RTP/SAVPF 111");
    EXPECT_EQ(lines[1].find("transport-cc"), std::string::npos);

    // The third line, answered inactive, must match the browser's text exactly. For the fourth,
    // only its m= line is compared.
    const std::vector<std::string> offered = sections(browseroffers::publisherWithReceiveOnlyExtras());
    EXPECT_EQ(lines[2], offered[2]);
    EXPECT_EQ(lines[3].substr(0, lines[3].find("\r\n")), offered[3].substr(0, offered[3].find("\r\n")));
}

// A retransmission format stays with the VP8 payload its "apt" names, read as a payload number; one naming
// anything else (another retransmission format too, before or after it), or naming it twice, goes.
TEST(OfferRules, RetransmissionFormatsStayOnlyWithTheCodecTheyRepeat)
{
    // Each case rewrites one rtx payload's fmtp value in the player offer and gives the video
    // m-line the rewritten offer should carry. An rtx format survives only when it is listed and
    // its apt value is exactly the decimal number of a listed VP8 payload.
    const struct {
        const char* fmtp; // of an rtx payload
        const char* videoLine; // as webrtcbin is given it
        int payload = 97; // of the offer's rtx formats: 97 repeats VP8 (96), 99 repeats VP9 (98)
    } cases[] = {
        { "apt=96", "m=video 50100 UDP/TLS/RTP/SAVPF 96 97" },
        { "apt=96;rtx-time=3000", "m=video 50100 UDP/TLS/RTP/SAVPF 96 97" },
        { "apt=4294967392", "m=video 50100 UDP/TLS/RTP/SAVPF 96" }, // 96 modulo 2^32
        { "apt=096x", "m=video 50100 UDP/TLS/RTP/SAVPF 96" },
        { "apt=98", "m=video 50100 UDP/TLS/RTP/SAVPF 96" },
        { "apt=96;apt=98", "m=video 50100 UDP/TLS/RTP/SAVPF 96" },
        { "apt=", "m=video 50100 UDP/TLS/RTP/SAVPF 96" },
        { "apt=97", "m=video 50100 UDP/TLS/RTP/SAVPF 96 97", 99 }, // after the rtx format it names
        { "apt=99", "m=video 50100 UDP/TLS/RTP/SAVPF 96" }, // before it; 99 repeats VP9, and goes too
    };
    for (const auto& c : cases) {
        // The fmtp attribute line being rewritten: payload 97 by default, or 99 for the cases that
        // rewrite VP9's retransmission format.
        const std::string fmtp = "a=fmtp:" + std::to_string(c.payload) + " ";
        SCOPED_TRACE(fmtp + c.fmtp);
        // The value the player offer originally has for that payload, which `replaced` swaps for
        // the case's value.
        const std::string original = c.payload == 97 ? "apt=96" : "apt=98";
        // The whole "a=fmtp:N apt=…\r\n" line is matched including its line end, so only that
        // payload's attribute changes.
        const std::string offer
            = replaced(browseroffers::player(), fmtp + original + "\r\n", fmtp + c.fmtp + "\r\n");
        const offerrules::OfferReading reading = offerrules::readOffer(offer, Side::Play);
        ASSERT_TRUE(reading.ok) << reading.error;
        EXPECT_EQ(mLine(reading.offer, "video"), c.videoLine);
    }
    // Listed, and repeating VP8, but not listed itself.
    const offerrules::OfferReading unlisted
        = offerrules::readOffer(replaced(browseroffers::player(), "SAVPF 96 97 ", "SAVPF 96 "), Side::Play);
    ASSERT_TRUE(unlisted.ok) << unlisted.error;
    EXPECT_EQ(mLine(unlisted.offer, "video"), "m=video 50100 UDP/TLS/RTP/SAVPF 96");
    EXPECT_EQ(unlisted.offer.find("a=rtpmap:97"), std::string::npos) << unlisted.offer;
}

// An answer's forwarded lines give the payload types the forwarder rewrites to. It is refused when a line
// the offer forwards is not answered open with its kind's codec (a port-0 line is rejected, "bundle-only" or
// not), when it opens a line the offer does not forward, and when its lines are not the offer's.
TEST(OfferRules, AnswersGiveEachForwardedLinesPayloadOrAreRefused)
{
    // A bare session head with no bundle group. The answers here test only what readAnswer takes
    // from each m-line.
    const std::string head = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n";
    // Builds one answered m-line listing a single format, with its direction and one rtpmap. Port
    // 9 means open and "0" means rejected. A direction string with an embedded "\r\na=…" adds a
    // second attribute after it.
    const auto line = [](const std::string& kind, const std::string& format, const std::string& rtpmap,
                          const std::string& direction, const std::string& port = "9") {
        return "m=" + kind + " " + port + " UDP/TLS/RTP/SAVPF " + format
            + "\r\nc=IN IP4 0.0.0.0\r\na=" + direction + "\r\na=rtpmap:" + format + " " + rtpmap + "\r\n";
    };
    // Rejected lines (port 0) that also carry bundle-only. The test expects these to count as
    // rejected in the same way as a plain port-0 line.
    const std::string rejectedVideo = line("video", "96", "VP8/90000", "recvonly\r\na=bundle-only", "0");
    const std::string rejectedAudio = line("audio", "111", "OPUS/48000/2", "recvonly\r\na=bundle-only", "0");
    // `payloads` lists, in m-line order, the payload type answered for each forwarded line and -1
    // for each line not forwarded. It is empty when the answer is not accepted.
    const struct {
        const char* name;
        const char* offered;
        std::string answer;
        Refusal refusal;
        // An empty list means `ok` must be false. The case "fewer lines than offered" shows this
        // can happen with no refusal category.
        std::vector<int> payloads;
    } cases[] = {
        { "forwarded video and sound, two lines inactive", "video+ audio+ video- audio-",
            head + line("video", "96", "VP8/90000", "recvonly")
                + line("audio", "111", "OPUS/48000/2", "recvonly")
                + line("video", "96", "VP8/90000", "inactive")
                + line("audio", "111", "OPUS/48000/2", "inactive"),
            Refusal::None, { 96, 111, -1, -1 } },
        { "sound forwarded, a video line not forwarded rejected", "video- audio+",
            head + line("video", "96", "VP8/90000", "sendonly", "0")
                + line("audio", "109", "OPUS/48000/2", "sendonly"),
            Refusal::None, { -1, 109 } },
        { "every line rejected with bundle-only", "video+ audio+", head + rejectedVideo + rejectedAudio,
            Refusal::NoCarriedCodec, {} },
        { "the forwarded video rejected with bundle-only", "video+ audio+",
            head + rejectedVideo + line("audio", "111", "OPUS/48000/2", "recvonly"), Refusal::NoCarriedCodec,
            {} },
        { "an open video line without VP8", "video+", head + line("video", "102", "H264/90000", "sendonly"),
            Refusal::NoCarriedCodec, {} },
        { "VP8 on a payload the line does not list", "video+",
            head
                + replaced(
                    line("video", "102", "H264/90000", "sendonly"), "a=rtpmap:102 H264", "a=rtpmap:96 VP8"),
            Refusal::NoCarriedCodec, {} },
        { "a second audio line opened", "audio+ audio-",
            head + line("audio", "111", "OPUS/48000/2", "sendonly")
                + line("audio", "109", "OPUS/48000/2", "sendonly"),
            Refusal::ExtraMedia, {} },
        { "fewer lines than offered", "video+ audio+", head + line("video", "96", "VP8/90000", "sendonly"),
            Refusal::None, {} },
    };
    // Each offered pattern is parsed with linesOf, so the answer is judged against which lines the
    // offer forwards, not against any offer text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const offerrules::AnswerReading reading = offerrules::readAnswer(c.answer, linesOf(c.offered));
        EXPECT_EQ(reading.refusal, c.refusal) << reading.error;
        // There is no separate expected `ok` field: a reading is accepted exactly when the case
        // lists payloads.
        EXPECT_EQ(reading.ok, !c.payloads.empty()) << reading.error;
        EXPECT_EQ(reading.payloads, c.payloads);
    }
}

// What a player is answered: the lines not forwarded rejected (port 0) and out of the bundle, save the
// offerer's tagged line, which keeps the candidates webrtcbin put on it; the forwarded lines as they were.
TEST(OfferRules, PlayersAnswersRejectWhatIsNotForwardedOutsideTheBundle)
{
    // Builds one answered m-line with its own ICE credentials, mid, a single rtpmap and a
    // direction. `candidate` adds a host candidate line, which the test uses to tell which line
    // holds the answer's candidates.
    const auto line = [](const std::string& kind, int mid, const std::string& direction, bool candidate) {
        return "m=" + kind
            + " 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=ice-ufrag:u\r\na=ice-pwd:p\r\na=mid:"
            + std::to_string(mid) + "\r\na=rtcp-mux\r\na=setup:active\r\na=rtpmap:96 "
            + (kind == "video" ? "VP8/90000" : "OPUS/48000/2") + "\r\na=" + direction + "\r\n"
            + (candidate ? "a=candidate:1 1 UDP 2015363327 127.0.0.1 35524 typ host\r\n" : "");
    };
    // The answer's session head, bundling the mids given. Each case's input bundles every line.
    const auto head = [](const std::string& bundle) {
        return "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE " + bundle + "\r\n";
    };
    const struct {
        const char* name;
        const char* lines;
        std::string answer;
        const char* bundle;
        std::vector<std::string> ports; // of each m-line, in order
        int candidateLine;
    } cases[] = {
        { "forwarded lines first", "video+ audio+ video-",
            head("0 1 2") + line("video", 0, "sendonly", true) + line("audio", 1, "sendonly", false)
                + line("video", 2, "inactive", false),
            "a=group:BUNDLE 0 1", { "9", "9", "0" }, 0 },
        { "the page's camera first: the tagged line kept, inactive", "video- video+ audio+",
            head("0 1 2") + line("video", 0, "inactive", true) + line("video", 1, "sendonly", false)
                + line("audio", 2, "sendonly", false),
            "a=group:BUNDLE 0 1 2", { "9", "9", "9" }, 0 },
        { "a stream of sound alone: the tagged video line kept, a later one rejected", "video- audio+ video-",
            head("0 1 2") + line("video", 0, "inactive", true) + line("audio", 1, "sendonly", false)
                + line("video", 2, "inactive", false),
            "a=group:BUNDLE 0 1", { "9", "9", "0" }, 0 },
        { "sound first, an inactive line between", "audio+ video- video+",
            head("0 1 2") + line("audio", 0, "sendonly", true) + line("video", 1, "inactive", false)
                + line("video", 2, "sendonly", false),
            "a=group:BUNDLE 0 2", { "9", "0", "9" }, 0 },
        { "everything forwarded", "video+ audio+",
            head("0 1") + line("video", 0, "sendonly", true) + line("audio", 1, "sendonly", false),
            "a=group:BUNDLE 0 1", { "9", "9" }, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same pattern string is parsed again at the loop's fourth statement to index lines by
        // position.
        const std::string placed = offerrules::placeableAnswer(c.answer, linesOf(c.lines));
        // The expected group line is matched together with its "\r\n", so "0 1" cannot be
        // satisfied by a longer list such as "0 1 2".
        EXPECT_NE(placed.find(std::string(c.bundle) + "\r\n"), std::string::npos) << placed;
        const std::vector<std::string> placedLines = sections(placed);
        const std::vector<std::string> answeredLines = sections(c.answer);
        ASSERT_EQ(placedLines.size(), c.ports.size()) << placed;
        const std::vector<offerrules::Line> lines = linesOf(c.lines);
        for (size_t i = 0; i < placedLines.size(); ++i) {
            SCOPED_TRACE(i);
            // rfind with start 0 is a prefix check: the section must begin with "m=", its kind and
            // the expected port. A port of 0 marks a line rejected.
            EXPECT_EQ(placedLines[i].rfind("m=" + lines[i].kind + " " + c.ports[i] + " ", 0), 0u)
                << placedLines[i];
            // Only the candidate line keeps "a=candidate:" lines. With the inputs here this also
            // shows that no candidates are copied onto other lines.
            EXPECT_EQ(placedLines[i].find("a=candidate:") != std::string::npos, int(i) == c.candidateLine)
                << placedLines[i];
            // Rejected or not, every line keeps its mid at its own index.
            EXPECT_NE(placedLines[i].find("a=mid:" + std::to_string(i) + "\r\n"), std::string::npos);
            // Forwarded lines other than the candidate line must come out byte for byte as
            // answered. The candidate line is left out of this check because its content may be
            // rewritten; its port, mid and candidates are checked above.
            if (lines[i].forwarded && int(i) != c.candidateLine) {
                EXPECT_EQ(placedLines[i], answeredLines[i]);
            }
        }
    }
}

} // namespace
