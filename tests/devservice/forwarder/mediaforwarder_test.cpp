// The service's WebRTC relay, driven over its SDP routes by GStreamer peers on loopback.
#include <devservice/forwarder/mediaforwarder.h>
#include <devservice/http/requestverifier.h>
#include <devservice/http/servicetable.h>
#include <devservice/meetings/meetingroutes.h>
#include <devservice/service.h>
#include <devservice/statepage.h>

#include "answeringoffers.h"
#include "browseroffers.h"
#include "support/gst_webrtc_peer.h"
#include "support/safety_bound.h"
#include "support/udp_cut.h"
#include "support/wait_for.h"

#include <korvex/zovnet.h>

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>

#include <gst/gst.h>

#include <json/reader.h>
#include <json/writer.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <malloc.h>
#ifdef __SANITIZE_ADDRESS__
// The sanitizer's allocator statistics (GCC ships no header for them).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

using devservice::Service;
using testsupport::GstWebrtcPeer;
using namespace std::chrono_literals;
namespace wire = devservice::wire;

namespace {

Json::Value parse(const std::string& text)
{
    Json::Value value;
    Json::Reader().parse(text, value);
    return value;
}

std::string base64(const std::string& text)
{
    return QByteArray::fromStdString(text).toBase64().toStdString();
}

std::string unbase64(const std::string& text)
{
    return QByteArray::fromBase64(QByteArray::fromStdString(text)).toStdString();
}

void sign(Json::Value& body)
{
    body[wire::kSignTime] = 1700000000;
    body[wire::kSignPlatform] = 1;
    body[wire::kSignPlatformType] = 1;
    body[wire::kSignClient] = wire::kSignClientText;
    body[wire::kSignAppVersion] = "1.0.0";
    body[wire::kSignAppName] = "Tavimeet";
    body[wire::kSignature] = devservice::md5Hex(devservice::signatureText(body));
}

using testsupport::waitFor;

// A player killed without a word is let go this long after what last proved it (as a browser's consent to
// send to it would expire), noticed at most `kNoticedLate` later. The forwarder looks every 250 ms, and reads
// the last answer off its ICE agent's verdict, which comes as late as the agent's thread runs (0.9 s after
// the consent's expiry, measured on a quiet machine; beside a build, at load 45, a stream once ended 35.6 s
// into its cut). A late verdict keeps a peer longer, never shorter; what these bounds catch is a peer kept
// for good.
constexpr std::chrono::milliseconds kSilentPlayerLetGo = 30s;
constexpr std::chrono::milliseconds kNoticedLate = 10s;

// "VP8" with a byte past ASCII in it: a codec's name GStreamer cannot read (it is not UTF-8), which once
// matched any codec.
const std::string kLookalikeVp8 = std::string("VP") + '\xb0' + "8";

// Why an offer to play is refused once its caller has as many players connecting as it may, each answering.
constexpr char kCallerConnecting[] = "您所在网络正在连接的直播画面过多，请稍后再试";

class ForwarderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Service::Options options;
        options.https = false;
        service = std::make_unique<Service>(options);
        devservice::addStatePage(*service, nullptr);
        std::string error;
        ASSERT_TRUE(service->start(&error)) << error;
    }

    // The streams the state page shows.
    Json::Value pageStreams()
    {
        const Zov_Client::ZovResponse response
            = Zov_Client::ZovNet(service->baseUrl())
                  .get(std::string(devservice::kStatePagePath) + "?only=streams");
        EXPECT_EQ(response.status, 200) << response.body;
        return parse(response.body)[wire::kReplyData]["streams"];
    }

    Json::Value post(const std::string& path, const Json::Value& body)
    {
        Json::FastWriter writer;
        const Zov_Client::ZovResponse response
            = Zov_Client::ZovNet(service->baseUrl()).post(path, writer.write(body));
        EXPECT_EQ(response.status, 200) << response.body;
        return parse(response.body);
    }

    // Offers the peer's SDP on `path` with `streamId`; applies the answer. Returns the reply. The offer goes
    // to `offerText` when given.
    Json::Value offer(GstWebrtcPeer& peer, long long streamId, const std::string& path = kRoomPath,
        std::string* offerText = nullptr)
    {
        std::string error;
        const std::string sdp = peer.offer(&error);
        EXPECT_FALSE(sdp.empty()) << error;
        if (offerText)
            *offerText = sdp;
        Json::Value body;
        body["meeting_key"] = "k";
        body["stream_id"] = Json::Int64(streamId);
        body["type"] = 1;
        body["sdp"] = base64(sdp);
        const Json::Value reply = post(path, body);
        if (reply[wire::kReplyCode].asInt() == 0) {
            const std::string answer = unbase64(reply[wire::kReplyData]["sdp"].asString());
            EXPECT_TRUE(peer.setAnswer(answer, &error)) << error;
        }
        return reply;
    }

    long long publish(
        GstWebrtcPeer& publisher, const std::string& path = kRoomPath, std::string* offerText = nullptr)
    {
        const Json::Value reply = offer(publisher, 0, path, offerText);
        EXPECT_EQ(reply[wire::kReplyCode].asInt(), 0) << reply.toStyledString();
        return reply[wire::kReplyData]["id"].asInt64();
    }

    // Opens meeting `key` with stream `id` as its main one, as its host does: true when both were taken.
    bool openMeeting(const std::string& key, long long id)
    {
        Json::Value create;
        create["meetting_key"] = key;
        create["password"] = "580917";
        create["title"] = "t";
        create["token"] = "";
        sign(create);
        Json::Value streamer;
        streamer["meetting_key"] = key;
        streamer["stream_id"] = Json::Int64(id);
        streamer["title"] = "t";
        streamer["main"] = 1;
        sign(streamer);
        const std::string base = devservice::paths::kCommandApiBase;
        const bool created = post(base + "/room/createMeetting", create)[wire::kReplyCode].asInt() == 0;
        return created && post(base + "/room/addMeettingStreamer", streamer)[wire::kReplyCode].asInt() == 0;
    }

    // A viewer's join of meeting `key`: the reply.
    Json::Value join(const std::string& key)
    {
        Json::Value body;
        body["meetting_key"] = key;
        sign(body);
        return post(std::string(devservice::paths::kCommandApiBase) + "/room/joinMeetting", body);
    }

    static constexpr char kRoomPath[] = "/cmdApi/test/getRtcSdp?meetting_key=k";
    std::unique_ptr<Service> service;
};

// One publisher, players on each SDP path with other payload types than the publisher's, one of them joining
// late with no key frame due for a long while: all decode the pattern and the tone; nothing is decoded or
// encoded in the service; the answers offer loopback only.
TEST_F(ForwarderTest, ForwardsEveryPublishedStreamToEveryPlayer)
{
    GstWebrtcPeer publisher(GstWebrtcPeer::Role::Publisher, {});
    const Json::Value published = offer(publisher, 0);
    ASSERT_EQ(published[wire::kReplyCode].asInt(), 0) << published.toStyledString();
    const long long id = published[wire::kReplyData]["id"].asInt64();
    const std::string answer = unbase64(published[wire::kReplyData]["sdp"].asString());
    EXPECT_NE(answer.find("a=candidate:"), std::string::npos);
    const std::regex candidate("a=candidate:\\S+ \\d+ \\S+ \\d+ (\\S+) ");
    for (auto it = std::sregex_iterator(answer.begin(), answer.end(), candidate);
         it != std::sregex_iterator(); ++it)
        EXPECT_EQ((*it)[1].str(), "127.0.0.1") << answer;
    EXPECT_NE(answer.find("VP8"), std::string::npos);
    EXPECT_NE(answer.find("OPUS"), std::string::npos);
    ASSERT_TRUE(publisher.waitConnected(10s));

    GstWebrtcPeer first(GstWebrtcPeer::Role::Player, {});
    ASSERT_EQ(offer(first, id)[wire::kReplyCode].asInt(), 0);
    ASSERT_TRUE(first.waitVideoFrames(30, 15s)) << first.videoFrames();

    // Long after the publisher's only unasked key frame.
    std::this_thread::sleep_for(2s);
    GstWebrtcPeer late(GstWebrtcPeer::Role::Player, {});
    ASSERT_EQ(offer(late, id, devservice::paths::kSignallingRtcSdp)[wire::kReplyCode].asInt(), 0);
    EXPECT_TRUE(late.waitVideoFrames(30, 15s)) << late.videoFrames();
    EXPECT_TRUE(waitFor([&] { return first.audioBuffers() > 20 && late.audioBuffers() > 20; }, 10s));
    EXPECT_EQ(service->forwarder()->playerCount(id), 2u);

    // Media codecs only: webrtcbin's own DTLS, FEC and RED elements are no concern here.
    const auto factories = service->forwarder()->elementFactories(id);
    EXPECT_NE(std::find(factories.begin(), factories.end(), "webrtcbin"), factories.end());
    for (const std::string& name : factories) {
        GstElementFactory* factory = gst_element_factory_find(name.c_str());
        ASSERT_NE(factory, nullptr) << name;
        const std::string klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
        gst_object_unref(factory);
        const bool media
            = klass.find("Video") != std::string::npos || klass.find("Audio") != std::string::npos;
        EXPECT_FALSE(media
            && (klass.find("Decoder") != std::string::npos || klass.find("Encoder") != std::string::npos))
            << name << ": " << klass;
    }
}

TEST_F(ForwarderTest, RefusesWhatItCannotAnswer)
{
    Json::Value unsignedOffer;
    unsignedOffer["stream_id"] = 0;
    unsignedOffer["sdp"] = base64("v=0\r\n");
    Json::Value badlySigned = unsignedOffer;
    sign(badlySigned);
    badlySigned["stream_id"] = 1;
    Json::Value noSdp;
    noSdp["stream_id"] = 0;
    Json::Value notBase64 = unsignedOffer;
    notBase64["sdp"] = "v=0 not base64 !";
    Json::Value huge = unsignedOffer;
    huge["sdp"] = base64(std::string(64 * 1024 + 1, 'a'));
    Json::Value unknown = unsignedOffer;
    unknown["stream_id"] = 987654321;
    Json::Value noMedia = unsignedOffer; // no m-line to answer
    Json::Value neitherCodec = unsignedOffer; // H.264 and G.711 only
    neitherCodec["sdp"]
        = base64("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
                 "m=video 9 UDP/TLS/RTP/SAVPF 102\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\na=sendonly\r\n"
                 "a=rtpmap:102 H264/90000\r\n"
                 "m=audio 9 UDP/TLS/RTP/SAVPF 0\r\nc=IN IP4 0.0.0.0\r\na=mid:1\r\na=sendonly\r\n"
                 "a=rtpmap:0 PCMU/8000\r\n");
    Json::Value playerWithoutStream = unsignedOffer; // stream 0, an offer that only receives VP8 video
    playerWithoutStream["sdp"] = base64("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
                                        "m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\n"
                                        "a=recvonly\r\na=rtpmap:96 VP8/90000\r\n");

    const struct {
        const char* name;
        Json::Value body;
        int errcode;
    } cases[] = {
        { "badly signed", badlySigned, Service::kRefusedCode },
        { "no sdp", noSdp, devservice::rtc::kBadOffer },
        { "not base64", notBase64, devservice::rtc::kBadOffer },
        { "over 64 KiB", huge, devservice::rtc::kBadOffer },
        { "unknown stream", unknown, devservice::rtc::kNoSuchStream },
        { "no media", noMedia, devservice::rtc::kNoAnswer },
        { "neither VP8 nor Opus", neitherCodec, devservice::rtc::kNoCarriedCodec },
        { "a player's offer naming no stream", playerWithoutStream, devservice::rtc::kNoSuchStream },
    };
    for (const auto& c : cases) {
        for (const char* path :
            { kRoomPath, "/test/getRtcSdp?meetting_key=k", devservice::paths::kSignallingRtcSdp }) {
            const Json::Value reply = post(path, c.body);
            EXPECT_EQ(reply[wire::kReplyCode].asInt(), c.errcode) << c.name << " on " << path;
            EXPECT_FALSE(reply[wire::kReplyMessage].asString().empty()) << c.name;
        }
    }
}

// A signed publish is taken like an unsigned one; "main=1" makes it its meeting's main stream (the key
// percent-decoded), which the join lists; the publisher leaving ends the stream, its players and the listing,
// on the state page too.
TEST_F(ForwarderTest, MainStreamIsListedUntilItsPublisherLeaves)
{
    GstWebrtcPeer publisher(GstWebrtcPeer::Role::Publisher, {});
    std::string error;
    Json::Value body;
    body["meeting_key"] = "a b";
    body["stream_id"] = 0;
    body["type"] = 1;
    body["sdp"] = base64(publisher.offer(&error));
    sign(body);
    const Json::Value reply = post("/test/getRtcSdp?meetting_key=a%20b&main=1", body);
    ASSERT_EQ(reply[wire::kReplyCode].asInt(), 0) << reply.toStyledString();
    ASSERT_TRUE(publisher.setAnswer(unbase64(reply[wire::kReplyData]["sdp"].asString()), &error)) << error;
    const long long id = reply[wire::kReplyData]["id"].asInt64();

    // The room service lists the main stream its creator registered while the forwarder holds it.
    ASSERT_TRUE(openMeeting("a b", id));
    Json::Value joined = join("a b");
    ASSERT_EQ(joined[wire::kReplyCode].asInt(), 0) << joined.toStyledString();
    ASSERT_EQ(joined[wire::kReplyData]["meetting"]["streamers"].size(), 1u);
    EXPECT_EQ(joined[wire::kReplyData]["meetting"]["streamers"][0]["stream_id"].asInt64(), id);
    EXPECT_EQ(joined[wire::kReplyData]["meetting"]["streamers"][0]["main"].asInt(), 1);
    EXPECT_EQ(service->forwarder()->mainStream("a b"), id);

    GstWebrtcPeer first(GstWebrtcPeer::Role::Player, {});
    GstWebrtcPeer second(GstWebrtcPeer::Role::Player, { true, false });
    ASSERT_EQ(offer(first, id)[wire::kReplyCode].asInt(), 0);
    ASSERT_EQ(offer(second, id)[wire::kReplyCode].asInt(), 0);
    ASSERT_TRUE(first.waitVideoFrames(10, 15s));
    ASSERT_TRUE(second.waitVideoFrames(10, 15s));
    // The state page lists the stream with its players.
    const Json::Value streams = pageStreams();
    ASSERT_EQ(streams.size(), 1u) << streams.toStyledString();
    EXPECT_EQ(streams[0]["stream_id"].asInt64(), id);
    EXPECT_EQ(streams[0]["players"].asInt(), 2);

    // One player going away without a word is dropped once nothing came from it for the bound (its reports
    // stop); the other goes on playing.
    const auto left = std::chrono::steady_clock::now();
    first.stop();
    const int before = second.videoFrames();
    EXPECT_TRUE(second.waitVideoFrames(before + 30, 10s));
    EXPECT_TRUE(waitFor(
        [&] { return pageStreams()[0]["players"].asInt() == 1; }, kSilentPlayerLetGo + kNoticedLate + 5s))
        << pageStreams().toStyledString();
    EXPECT_LT(std::chrono::steady_clock::now() - left, kSilentPlayerLetGo + kNoticedLate);
    EXPECT_EQ(service->forwarder()->playerCount(id), 1u);
    const int still = second.videoFrames();
    EXPECT_TRUE(second.waitVideoFrames(still + 30, 10s));

    // Its publisher hangs up, as a browser's closing does: its DTLS close alert.
    ASSERT_TRUE(publisher.closeDtls());
    EXPECT_TRUE(waitFor([&] { return !service->forwarder()->holds(id); }, 10s));
    EXPECT_EQ(service->forwarder()->playerCount(id), 0u);
    EXPECT_TRUE(pageStreams().empty());
    // What was on its way is decoded (late, on a busy machine); then nothing more comes.
    int seen = second.videoFrames();
    auto lastFrame = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitFor(
        [&] {
            if (second.videoFrames() != seen) {
                seen = second.videoFrames();
                lastFrame = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - lastFrame > 1s;
        },
        15s, 100ms))
        << "the player still receives";
    // Its meeting is interrupted, not live: a join is refused as such, and so is a play of the stream.
    joined = join("a b");
    EXPECT_EQ(joined[wire::kReplyCode].asInt(), devservice::room::kInterrupted) << joined.toStyledString();
    EXPECT_EQ(joined[wire::kReplyMessage].asString(), "直播画面已中断，请稍后再试");
    const Json::Value played = offer(second, id);
    EXPECT_EQ(played[wire::kReplyCode].asInt(), devservice::rtc::kNoSuchStream);
    EXPECT_EQ(played[wire::kReplyMessage].asString().rfind("直播已结束或尚未开始", 0), 0u)
        << played.toStyledString();
}

// A publisher whose network is cut for a pause shorter than its consent lasts unanswered (5 s, 20 s) keeps
// its stream, its meeting and its player all along: a join during the cut is let in and lists the stream,
// and once the network is back the same player, which never offered again, is sent pictures again within
// 5 s. Runs in real time: CTest label "minute".
TEST_F(ForwarderTest, PublisherCutOffForLessThanItsConsentLastsKeepsItsStreamAndPlayers)
{
    for (const std::chrono::seconds pause : { 5s, 20s }) {
        SCOPED_TRACE(std::to_string(pause.count()) + " s cut");
        const std::string key = "cut " + std::to_string(pause.count());
        GstWebrtcPeer publisher(GstWebrtcPeer::Role::Publisher, {});
        std::string offerText;
        const long long id = publish(publisher, kRoomPath, &offerText);
        ASSERT_TRUE(openMeeting(key, id));
        GstWebrtcPeer player(GstWebrtcPeer::Role::Player, {});
        ASSERT_EQ(offer(player, id)[wire::kReplyCode].asInt(), 0);
        ASSERT_TRUE(player.waitVideoFrames(30, 15s)) << player.videoFrames();
        const auto ended
            = [&] { return !service->forwarder()->holds(id) || service->forwarder()->playerCount(id) != 1; };
        {
            testsupport::UdpCut cut(testsupport::candidatePorts(offerText));
            ASSERT_TRUE(cut.ok()) << cut.error();
            EXPECT_FALSE(waitFor(ended, pause / 2, 250ms)) << "let go in the cut's first half";
            const Json::Value joined = join(key);
            EXPECT_EQ(joined[wire::kReplyCode].asInt(), 0) << joined.toStyledString();
            EXPECT_EQ(joined[wire::kReplyData]["meetting"]["streamers"][0]["stream_id"].asInt64(), id)
                << joined.toStyledString();
            EXPECT_FALSE(waitFor(ended, pause / 2, 250ms)) << "let go in the cut's second half";
        }
        const auto back = std::chrono::steady_clock::now();
        const int frames = player.videoFrames();
        EXPECT_TRUE(player.waitVideoFrames(frames + 10, 5s)) << player.videoFrames() - frames << " frames";
        std::cout << "[ measured ] after a " << pause.count() << " s cut, pictures again "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now() - back)
                         .count()
                  << " ms after the network came back\n";
        EXPECT_TRUE(service->forwarder()->holds(id));
        EXPECT_EQ(service->forwarder()->playerCount(id), 1u);
    }
}

// A publisher whose network stays cut past the bound (45 s) has left: its stream ends once nothing proved
// it for 30 s, and its player with it, and joins are told so: the meeting's join is refused as interrupted
// (its host may publish anew for a while), a play of the stream as ended. Runs in real time: CTest label
// "minute".
TEST_F(ForwarderTest, PublisherCutOffPastItsBoundEndsItsStreamAndJoinsAreToldSo)
{
    GstWebrtcPeer publisher(GstWebrtcPeer::Role::Publisher, {});
    std::string offerText;
    const long long id = publish(publisher, kRoomPath, &offerText);
    ASSERT_TRUE(openMeeting("gone", id));
    GstWebrtcPeer player(GstWebrtcPeer::Role::Player, {});
    ASSERT_EQ(offer(player, id)[wire::kReplyCode].asInt(), 0);
    ASSERT_TRUE(player.waitVideoFrames(30, 15s)) << player.videoFrames();

    testsupport::UdpCut cut(testsupport::candidatePorts(offerText));
    ASSERT_TRUE(cut.ok()) << cut.error();
    const auto cutAt = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitFor(
        [&] { return !service->forwarder()->holds(id); }, devservice::PeerLife::kSilenceBound + 30s, 250ms));
    const auto took
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - cutAt);
    std::cout << "[ measured ] the stream ends " << took.count() << " ms into the cut\n";
    EXPECT_GT(took, devservice::PeerLife::kSilenceBound - 1s);
    EXPECT_LT(took, devservice::PeerLife::kSilenceBound + kNoticedLate);
    EXPECT_EQ(service->forwarder()->playerCount(id), 0u);

    const Json::Value joined = join("gone");
    EXPECT_EQ(joined[wire::kReplyCode].asInt(), devservice::room::kInterrupted) << joined.toStyledString();
    EXPECT_EQ(joined[wire::kReplyMessage].asString(), "直播画面已中断，请稍后再试");
    GstWebrtcPeer late(GstWebrtcPeer::Role::Player, {});
    const Json::Value played = offer(late, id);
    EXPECT_EQ(played[wire::kReplyCode].asInt(), devservice::rtc::kNoSuchStream) << played.toStyledString();
    EXPECT_EQ(played[wire::kReplyMessage].asString().rfind("直播已结束或尚未开始", 0), 0u)
        << played.toStyledString();
}

// An offer to play is its HTTP caller's: once its players connecting, each answering, hold the stream's
// pool, its offers are refused, and so is one from its address made in-process; one from another address is
// taken.
TEST_F(ForwarderTest, OffersToPlayAreTheirCallersAddresses)
{
    Service::Options options;
    options.https = false;
    options.forwarder.maxConnectingPerStream = 2;
    options.forwarder.connectingShare = 1;
    options.forwarder.firstMediaTimeout = 120s; // no player is let go for its time while the test runs
    service = std::make_unique<Service>(options);
    std::string error;
    ASSERT_TRUE(service->start(&error)) << error;
    GstWebrtcPeer publisher(GstWebrtcPeer::Role::Publisher, {});
    const long long id = publish(publisher);
    {
        forwardertests::AnsweringOffers attack(
            [&](const std::string& offer, std::string& refusal) {
                Json::Value body;
                body["stream_id"] = Json::Int64(id);
                body["sdp"] = base64(offer);
                const Json::Value reply = post(kRoomPath, body);
                refusal = reply[wire::kReplyMessage].asString();
                return reply[wire::kReplyCode].asInt() == 0
                    ? unbase64(reply[wire::kReplyData]["sdp"].asString())
                    : std::string();
            },
            10);
        EXPECT_TRUE(waitFor([&] { return attack.refusedWith(kCallerConnecting) > 0; }, 60s))
            << attack.answered() << " of " << attack.posted() << " answered";
    }
    const std::string offer = browseroffers::player();
    const devservice::ForwarderAnswer same = service->forwarder()->play(id, offer, "127.0.0.1");
    EXPECT_FALSE(same.ok);
    EXPECT_EQ(same.error, kCallerConnecting);
    const devservice::ForwarderAnswer other = service->forwarder()->play(id, offer, "127.0.0.3");
    EXPECT_TRUE(other.ok) << other.error;
}

// The offer's m-line with this media kind, as text, up to the next one.
std::string mediaSection(const std::string& sdp, const std::string& kind)
{
    const size_t start = sdp.find("m=" + kind + " ");
    if (start == std::string::npos)
        return {};
    const size_t end = sdp.find("\r\nm=", start);
    return sdp.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The offer with its video m-line's VP8 renamed to the lookalike; empty when it has none.
std::string lookalikeVideo(std::string sdp)
{
    const size_t codec = sdp.find("VP8/90000", sdp.find("m=video "));
    return codec == std::string::npos ? std::string() : sdp.replace(codec, 3, kLookalikeVp8);
}

// Offers with codecs and feedback beside what it carries: the answer keeps VP8 with NACK, picture-loss and
// full-picture requests only, so the publisher is asked for no congestion feedback it would wait for in
// vain; the stream still plays.
TEST_F(ForwarderTest, AnswersOnlyTheCodecsAndFeedbackItCarries)
{
    GstWebrtcPeer publisher(GstWebrtcPeer::Role::Publisher, {});
    std::string error;
    std::string sdp = publisher.offer(&error);
    ASSERT_FALSE(sdp.empty()) << error;
    // H.264 first in the video m-line, with the feedback a browser offers.
    const size_t line = sdp.find("m=video ");
    ASSERT_NE(line, std::string::npos);
    const size_t formats = sdp.find(" 97", sdp.find("SAVPF", line));
    ASSERT_NE(formats, std::string::npos) << sdp;
    sdp.insert(formats, " 96");
    const size_t rtpmap = sdp.find("a=rtpmap:97", line);
    ASSERT_NE(rtpmap, std::string::npos) << sdp;
    sdp.insert(rtpmap,
        "a=rtpmap:96 H264/90000\r\na=rtcp-fb:96 nack\r\na=rtcp-fb:97 transport-cc\r\na=rtcp-fb:97 "
        "goog-remb\r\n"
        "a=rtcp-fb:97 nack\r\na=rtcp-fb:97 nack pli\r\na=rtcp-fb:97 ccm fir\r\na=rtcp-fb:* transport-cc\r\n");

    const devservice::ForwarderAnswer answer = service->forwarder()->publish(sdp);
    ASSERT_TRUE(answer.ok) << answer.error;
    const std::string video = mediaSection(answer.sdp, "video");
    EXPECT_NE(video.find("VP8/90000"), std::string::npos) << video;
    for (const char* absent : { "H264", "transport-cc", "goog-remb" })
        EXPECT_EQ(answer.sdp.find(absent), std::string::npos) << absent << " in\n" << answer.sdp;
    for (const char* kept : { "nack\r", "nack pli", "ccm fir" })
        EXPECT_NE(video.find(kept), std::string::npos) << kept << " not in\n" << video;
    ASSERT_TRUE(publisher.setAnswer(answer.sdp, &error)) << error;
    ASSERT_TRUE(publisher.waitConnected(10s));
    GstWebrtcPeer player(GstWebrtcPeer::Role::Player, {});
    ASSERT_EQ(offer(player, answer.id)[wire::kReplyCode].asInt(), 0);
    EXPECT_TRUE(player.waitVideoFrames(10, 15s)) << player.videoFrames();
}

// A browser's publisher that added two transceivers to receive only, beside its camera and microphone: the
// stream is carried and those two are answered inactive, each in its place with its mid. A GStreamer
// publisher offering the same takes its answer, and a player is sent its picture and sound.
TEST_F(ForwarderTest, PublishersReceiveOnlyExtrasAreAnsweredInactive)
{
    GstWebrtcPeer::Options options;
    options.receiveOnlyExtras = 2;
    GstWebrtcPeer publisher(GstWebrtcPeer::Role::Publisher, options);
    const long long id = publish(publisher);
    ASSERT_TRUE(publisher.waitConnected(10s));
    GstWebrtcPeer player(GstWebrtcPeer::Role::Player, {});
    ASSERT_EQ(offer(player, id)[wire::kReplyCode].asInt(), 0);
    EXPECT_TRUE(player.waitVideoFrames(10, 15s)) << player.videoFrames();
    EXPECT_TRUE(waitFor([&] { return player.audioBuffers() > 20; }, 10s)) << player.audioBuffers();

    Json::Value body;
    body["stream_id"] = 0;
    body["sdp"] = base64(browseroffers::publisherWithReceiveOnlyExtras());
    const Json::Value reply = post(kRoomPath, body);
    ASSERT_EQ(reply[wire::kReplyCode].asInt(), 0) << reply.toStyledString();
    const std::string answer = unbase64(reply[wire::kReplyData]["sdp"].asString());
    std::vector<std::string> lines;
    for (size_t at = answer.find("\r\nm="); at != std::string::npos; at = answer.find("\r\nm=", at + 2))
        lines.push_back(answer.substr(at + 2, answer.find("\r\nm=", at + 2) - at));
    ASSERT_EQ(lines.size(), 4u) << answer;
    const struct {
        const char* kind;
        const char* direction;
        const char* codec; // null: none asked for
    } expected[] = {
        { "video", "a=recvonly", "VP8/90000" },
        { "audio", "a=recvonly", "OPUS/48000" },
        { "video", "a=inactive", nullptr },
        { "audio", "a=inactive", nullptr },
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        EXPECT_EQ(lines[i].rfind(std::string("m=") + expected[i].kind + " ", 0), 0u);
        EXPECT_NE(lines[i].find("a=mid:" + std::to_string(i) + "\r\n"), std::string::npos);
        EXPECT_NE(lines[i].find(expected[i].direction), std::string::npos);
        if (expected[i].codec) {
            EXPECT_NE(lines[i].find(expected[i].codec), std::string::npos);
        }
    }
}

// A player's picture-loss requests pass through the forwarder to the publisher, each one, not only the first
// (the publisher makes no key frame unasked). A publisher's RTP session lets a request that follows the one
// before within two round trips go unanswered, its key frame being on the way already; on a loaded machine
// the round trip measured reaches a hundred milliseconds and more. So a request that brought no key frame
// within a second is made again, as a player's depayloader would.
TEST_F(ForwarderTest, PictureLossRequestsReachThePublisher)
{
    GstWebrtcPeer publisher(GstWebrtcPeer::Role::Publisher, {});
    const long long id = publish(publisher);
    ASSERT_TRUE(publisher.waitConnected(10s));
    GstWebrtcPeer player(GstWebrtcPeer::Role::Player, {});
    ASSERT_EQ(offer(player, id)[wire::kReplyCode].asInt(), 0);
    ASSERT_TRUE(player.waitVideoFrames(10, 15s)) << player.videoFrames();
    std::this_thread::sleep_for(1s); // the key frames asked for at the start are made
    for (int request = 0; request < 3; ++request) {
        const int before = publisher.keyFrames();
        bool answered = false;
        for (int attempt = 0; attempt < 10 && !answered; ++attempt) {
            player.requestKeyFrame();
            answered = waitFor([&] { return publisher.keyFrames() > before; }, 1s);
        }
        EXPECT_TRUE(answered) << "request " << request << ": " << publisher.keyFrames() << " key frames";
    }
}

// Offers whose media the forwarder cannot carry whole: a published m-line in another codec beside a carried
// one (its stream would end at the first player), and a player's offer asking for a kind twice. Both are
// refused, and nothing of them is kept.
TEST_F(ForwarderTest, RefusesMediaItCannotCarryWhole)
{
    const auto h264Video = [](std::string sdp) {
        const size_t video = sdp.find("m=video ");
        const size_t codec = sdp.find("VP8/90000", video);
        return codec == std::string::npos ? std::string() : sdp.replace(codec, 3, "H264");
    };
    const auto secondVideo = [](std::string sdp) {
        std::string copy = mediaSection(sdp, "video");
        const size_t mid = copy.find("a=mid:");
        const size_t bundle = sdp.find("a=group:BUNDLE ");
        if (copy.empty() || mid == std::string::npos || bundle == std::string::npos)
            return std::string();
        const size_t midEnd = copy.find("\r\n", mid);
        copy.replace(mid, midEnd - mid, "a=mid:extra");
        sdp.insert(sdp.find("\r\n", bundle), " extra");
        return sdp + copy + "\r\n";
    };
    GstWebrtcPeer publisher(GstWebrtcPeer::Role::Publisher, {});
    const long long id = publish(publisher);
    ASSERT_TRUE(publisher.waitConnected(10s));

    const struct {
        const char* name;
        GstWebrtcPeer::Role role;
        std::function<std::string(std::string)> change;
        int errcode;
    } cases[] = {
        { "published H.264 video beside Opus audio", GstWebrtcPeer::Role::Publisher, h264Video,
            devservice::rtc::kNoCarriedCodec },
        { "published lookalike VP8 video beside Opus audio", GstWebrtcPeer::Role::Publisher, lookalikeVideo,
            devservice::rtc::kNoCarriedCodec },
        { "a player's offer with two video m-lines", GstWebrtcPeer::Role::Player, secondVideo,
            devservice::rtc::kBadOffer },
        { "a publisher's offer sending on two video m-lines", GstWebrtcPeer::Role::Publisher, secondVideo,
            devservice::rtc::kBadOffer },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GstWebrtcPeer peer(c.role, {});
        std::string error;
        const std::string sdp = c.change(peer.offer(&error));
        ASSERT_FALSE(sdp.empty()) << error;
        Json::Value body;
        body["stream_id"] = Json::Int64(c.role == GstWebrtcPeer::Role::Publisher ? 0 : id);
        body["sdp"] = base64(sdp);
        const Json::Value reply = post(kRoomPath, body);
        EXPECT_EQ(reply[wire::kReplyCode].asInt(), c.errcode) << reply.toStyledString();
        EXPECT_FALSE(reply[wire::kReplyMessage].asString().empty());
        EXPECT_EQ(service->forwarder()->streams(), std::vector<long long> { id });
        EXPECT_EQ(service->forwarder()->playerCount(id), 0u);
    }
}

// The decimal numbers of an answer's "a=ssrc:" and "a=ssrc-group:" lines.
// Publishes `publisher`'s offer and applies the answer: the stream's id, 0 (with a test failure) when either
// failed. The offer goes to `offerText` when given.
long long publishOn(
    devservice::MediaForwarder& forwarder, GstWebrtcPeer& publisher, std::string* offerText = nullptr)
{
    std::string error;
    const std::string offer = publisher.offer(&error);
    if (offerText)
        *offerText = offer;
    const devservice::ForwarderAnswer published = forwarder.publish(offer);
    if (!published.ok) {
        ADD_FAILURE() << "publish: " << published.error << error;
        return 0;
    }
    if (!publisher.setAnswer(published.sdp, &error)) {
        ADD_FAILURE() << "publisher's answer: " << error;
        return 0;
    }
    return published.id;
}

// Plays stream `id` to `player` and applies the answer: the answer's text, empty (with a test failure) when
// either failed. The player's offer goes to `offerText` when given.
std::string playOn(devservice::MediaForwarder& forwarder, long long id, GstWebrtcPeer& player,
    std::string* offerText = nullptr, const std::string& caller = {})
{
    std::string error;
    const std::string offer = player.offer(&error);
    if (offerText)
        *offerText = offer;
    const devservice::ForwarderAnswer played = forwarder.play(id, offer, caller);
    if (!played.ok) {
        ADD_FAILURE() << "play: " << played.error << error;
        return {};
    }
    if (!player.setAnswer(played.sdp, &error)) {
        ADD_FAILURE() << "player's answer: " << error;
        return {};
    }
    return played.sdp;
}

std::vector<unsigned long> announcedSsrcs(const std::string& sdp)
{
    std::vector<unsigned long> ssrcs;
    std::istringstream lines(sdp);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word.rfind("a=ssrc:", 0) == 0) {
            ssrcs.push_back(std::stoul(word.substr(7)));
        } else if (word.rfind("a=ssrc-group:", 0) == 0) {
            while (words >> word)
                ssrcs.push_back(std::stoul(word));
        }
    }
    return ssrcs;
}

// The port of the first UDP host candidate on 127.0.0.1 in `sdp`; 0 when there is none.
int loopbackCandidatePort(const std::string& sdp)
{
    std::istringstream lines(sdp);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string foundation, component, transport, priority, address, port, typ, type;
        words >> foundation >> component >> transport >> priority >> address >> port >> typ >> type;
        if (foundation.rfind("a=candidate:", 0) == 0 && (transport == "UDP" || transport == "udp")
            && address == "127.0.0.1" && typ == "typ" && type == "host")
            return std::stoi(port);
    }
    return 0;
}

// Datagrams anyone may send to a player's port on the forwarder, from the player's own address once it is
// free and from another: garbage, what looks like SRTP, SRTCP and DTLS without their keys, and STUN binding
// requests without the session's credentials.
class ForgedTraffic {
public:
    explicit ForgedTraffic(int forwarderPort)
    {
        m_to.sin_family = AF_INET;
        m_to.sin_port = htons(uint16_t(forwarderPort));
        m_to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_other = bound(0);
    }
    ~ForgedTraffic()
    {
        for (int socket : { m_other, m_asPlayer })
            if (socket >= 0)
                ::close(socket);
    }

    // Whether a socket on the player's address, once free, could be had.
    bool takeAddress(int playerPort)
    {
        if (m_asPlayer < 0)
            m_asPlayer = bound(playerPort);
        return m_asPlayer >= 0;
    }

    void send()
    {
        ++m_round;
        std::vector<std::string> datagrams;
        std::string garbage(24, '\0');
        for (size_t i = 0; i < garbage.size(); ++i)
            garbage[i] = char(0xA5 ^ (i * 37 + m_round));
        datagrams.push_back(garbage);
        // RTP of version 2 (payload type 102), then RTCP receiver report of one block, each with a tag.
        datagrams.push_back(std::string("\x80\x66\x00", 3) + char(m_round) + std::string(28, '\x11'));
        datagrams.push_back(std::string("\x81\xC9\x00\x07", 4) + std::string(28, '\x22')
            + std::string("\x80\x00\x00", 3) + char(m_round) + std::string(10, '\x33'));
        // DTLS 1.2 application data of epoch 1.
        datagrams.push_back(std::string("\x17\xFE\xFD\x00\x01\x00\x00\x00\x00\x00", 10) + char(m_round)
            + std::string("\x00\x20", 2) + std::string(32, '\x44'));
        // STUN binding requests: one bare, one with a user name but no integrity.
        const std::string header("\x00\x01\x00\x00\x21\x12\xA4\x42", 8);
        datagrams.push_back(header + std::string(11, '\x55') + char(m_round));
        std::string named = header + std::string(11, '\x66') + char(m_round)
            + std::string("\x00\x06\x00\x08", 4) + "abcd:efg";
        named[3] = 12;
        datagrams.push_back(named);
        for (int socket : { m_asPlayer, m_other }) {
            if (socket < 0)
                continue;
            for (const std::string& datagram : datagrams)
                ::sendto(socket, datagram.data(), datagram.size(), 0,
                    reinterpret_cast<const sockaddr*>(&m_to), sizeof m_to);
        }
    }

private:
    static int bound(int port)
    {
        const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (socket >= 0 && ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return socket;
        if (socket >= 0)
            ::close(socket);
        return -1;
    }

    sockaddr_in m_to {};
    int m_other = -1;
    int m_asPlayer = -1;
    int m_round = 0;
};

// A player binds its tracks to the SSRCs its answer announces: every one of them is that of packets it is
// sent (this player offers retransmissions, and loses some packets).
TEST(ForwarderPlayers, AnswersAnnounceOnlyTheSsrcsPlayersReceive)
{
    devservice::MediaForwarder::Options options;
    options.firstPlayerLoss = 0.05;
    devservice::MediaForwarder forwarder(options);
    GstWebrtcPeer publisher(GstWebrtcPeer::Role::Publisher, {});
    const long long stream = publishOn(forwarder, publisher);
    ASSERT_NE(stream, 0);
    GstWebrtcPeer::Options lossy;
    lossy.nack = true;
    GstWebrtcPeer player(GstWebrtcPeer::Role::Player, lossy);
    std::string error;
    const std::string offer = player.offer(&error);
    ASSERT_NE(offer.find("rtx/90000"), std::string::npos) << offer;
    const devservice::ForwarderAnswer played = forwarder.play(stream, offer);
    ASSERT_TRUE(played.ok) << played.error;
    ASSERT_TRUE(player.setAnswer(played.sdp, &error)) << error;
    ASSERT_TRUE(player.waitVideoFrames(30, 15s)) << player.videoFrames();
    ASSERT_TRUE(waitFor([&] { return player.receivedSsrcs().size() >= 2; }, 5s))
        << player.receivedSsrcs().size();
    const std::set<uint32_t> received = player.receivedSsrcs();
    for (unsigned long ssrc : announcedSsrcs(played.sdp)) {
        EXPECT_NE(ssrc, 0u) << played.sdp;
        EXPECT_TRUE(received.count(uint32_t(ssrc))) << ssrc << " is announced and never sent in\n"
                                                    << played.sdp;
    }
}

// A player that closes its connection (its DTLS close alert, and nothing else) is let go at once; one killed
// without a word once nothing that proves it came for longer than a receiver may wait between reports with
// one of them lost, whatever others send to its port from its old address or any other. The player still
// watching goes on undisturbed, by that traffic too.
TEST(ForwarderPlayers, DepartedPlayersAreLetGoPromptly)
{
    devservice::MediaForwarder forwarder;
    GstWebrtcPeer publisher(GstWebrtcPeer::Role::Publisher, {});
    const long long stream = publishOn(forwarder, publisher);
    ASSERT_NE(stream, 0);
    GstWebrtcPeer watcher(GstWebrtcPeer::Role::Player, {});
    const std::string watcherAnswer = playOn(forwarder, stream, watcher);
    ASSERT_FALSE(watcherAnswer.empty());
    ASSERT_TRUE(watcher.waitVideoFrames(10, 15s));
    ASSERT_NE(loopbackCandidatePort(watcherAnswer), 0) << watcherAnswer;
    ForgedTraffic atWatcher(loopbackCandidatePort(watcherAnswer));

    enum class Leaving { Closes, Killed, KilledThenForged };
    const struct {
        const char* name;
        Leaving how;
        std::chrono::milliseconds bound; // from leaving to being let go
    } cases[] = {
        // Its close is acted on at once; a busy machine may take seconds to read it, never the time a silent
        // one takes.
        { "closes its DTLS session", Leaving::Closes, kSilentPlayerLetGo / 3 },
        { "is killed", Leaving::Killed, kSilentPlayerLetGo + kNoticedLate },
        { "is killed while others forge traffic to its port", Leaving::KilledThenForged,
            kSilentPlayerLetGo + kNoticedLate },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto leaver = std::make_unique<GstWebrtcPeer>(GstWebrtcPeer::Role::Player, GstWebrtcPeer::Options {});
        std::string offer;
        const std::string answer = playOn(forwarder, stream, *leaver, &offer);
        ASSERT_FALSE(answer.empty());
        ASSERT_TRUE(leaver->waitVideoFrames(10, 15s));
        ASSERT_EQ(forwarder.playerCount(stream), 2u);
        std::unique_ptr<ForgedTraffic> forged;
        if (c.how == Leaving::KilledThenForged) {
            ASSERT_NE(loopbackCandidatePort(offer), 0) << offer;
            ASSERT_NE(loopbackCandidatePort(answer), 0) << answer;
            forged = std::make_unique<ForgedTraffic>(loopbackCandidatePort(answer));
        }
        const auto left = std::chrono::steady_clock::now();
        if (c.how == Leaving::Closes)
            ASSERT_TRUE(leaver->closeDtls());
        else
            leaver.reset(); // its socket goes with it
        if (forged) {
            ASSERT_TRUE(waitFor([&] { return forged->takeAddress(loopbackCandidatePort(offer)); }, 5s));
        }
        EXPECT_TRUE(waitFor(
            [&] {
                if (forged) {
                    forged->send();
                    atWatcher.send();
                }
                return forwarder.playerCount(stream) == 1;
            },
            c.bound + 30s, 250ms));
        const auto took
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - left);
        std::cout << "[ measured ] a player that " << c.name << " is let go after " << took.count()
                  << " ms\n";
        EXPECT_LT(took.count(), c.bound.count());
        const int frames = watcher.videoFrames();
        EXPECT_TRUE(watcher.waitVideoFrames(frames + 30, 10s));
        EXPECT_EQ(forwarder.playerCount(stream), 1u);
    }
}

// A player whose network is cut for 20 s, less than its consent lasts unanswered, is kept all along, and
// receives again once its network is back. Runs in real time: CTest label "minute".
TEST(ForwarderLiveness, PlayerCutOffForLessThanItsConsentLastsIsKeptAndServedAgain)
{
    devservice::MediaForwarder forwarder;
    GstWebrtcPeer publisher(GstWebrtcPeer::Role::Publisher, {});
    const long long stream = publishOn(forwarder, publisher);
    ASSERT_NE(stream, 0);
    GstWebrtcPeer player(GstWebrtcPeer::Role::Player, {});
    std::string offer;
    ASSERT_FALSE(playOn(forwarder, stream, player, &offer).empty());
    ASSERT_TRUE(player.waitVideoFrames(30, 15s));
    {
        testsupport::UdpCut cut(testsupport::candidatePorts(offer));
        ASSERT_TRUE(cut.ok()) << cut.error();
        const auto cutAt = std::chrono::steady_clock::now();
        const bool letGo = waitFor([&] { return forwarder.playerCount(stream) != 1; }, 20s, 250ms);
        EXPECT_FALSE(letGo) << "let go "
                            << std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - cutAt)
                                   .count()
                            << " ms into the cut";
    }
    const int frames = player.videoFrames();
    EXPECT_TRUE(player.waitVideoFrames(frames + 30, 20s)) << player.videoFrames() - frames << " frames";
    EXPECT_EQ(forwarder.playerCount(stream), 1u);
}

// Players whose receiver reports come only every several seconds, as a browser's do when it receives audio
// alone (RTCP lets a receiver wait up to 7.5 s), are kept as long as they play, and receive all along: one
// with audio only, which loses every other report on the way, and one with both, each with reports 2.9 to
// 8.6 s apart, for a minute, every five seconds of which brings each of them more media. Runs in real time:
// CTest label "minute".
TEST(ForwarderLiveness, PlayersThatReportRarelyAreKeptAndServed)
{
    devservice::MediaForwarder forwarder;
    GstWebrtcPeer publisher(GstWebrtcPeer::Role::Publisher, {});
    const long long stream = publishOn(forwarder, publisher);
    ASSERT_NE(stream, 0);
    GstWebrtcPeer::Options rare;
    rare.reportInterval = 7s;
    GstWebrtcPeer::Options rareAudio = rare;
    rareAudio.video = false;
    rareAudio.reportLossEvery = 2;
    GstWebrtcPeer both(GstWebrtcPeer::Role::Player, rare);
    GstWebrtcPeer audio(GstWebrtcPeer::Role::Player, rareAudio);
    ASSERT_FALSE(playOn(forwarder, stream, both).empty());
    ASSERT_FALSE(playOn(forwarder, stream, audio).empty());
    ASSERT_TRUE(both.waitVideoFrames(10, 15s));
    ASSERT_TRUE(waitFor([&] { return audio.audioBuffers() > 10; }, 15s));

    const auto start = std::chrono::steady_clock::now();
    for (auto window = start + 5s; window <= start + 60s; window += 5s) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(window - start).count();
        SCOPED_TRACE(std::to_string(elapsed) + " s in");
        const int frames = both.videoFrames();
        const int bothSound = both.audioBuffers();
        const int sound = audio.audioBuffers();
        std::this_thread::sleep_until(window);
        ASSERT_EQ(forwarder.playerCount(stream), 2u);
        // A second's worth of each in five: a loaded machine decodes late, never nothing.
        EXPECT_TRUE(waitFor(
            [&] {
                return both.videoFrames() >= frames + 30 && both.audioBuffers() >= bothSound + 50
                    && audio.audioBuffers() >= sound + 50;
            },
            5s))
            << both.videoFrames() - frames << " frames, " << both.audioBuffers() - bothSound << " and "
            << audio.audioBuffers() - sound << " audio buffers";
    }
    EXPECT_GE(audio.reportsSent() / 2, 3) << "reports lost on the way";
}

// A publisher and its player through a forwarder, once the player decodes pictures and the publisher's
// sender reports on both its streams have come (lip-sync, where it is kept, takes hold then).
struct TimedPlay {
    TimedPlay(devservice::MediaForwarder& forwarder, const GstWebrtcPeer::Options& options)
        : publisher(GstWebrtcPeer::Role::Publisher, options)
        , player(GstWebrtcPeer::Role::Player, {})
    {
        const long long stream = publishOn(forwarder, publisher);
        ready = stream != 0 && !playOn(forwarder, stream, player).empty() && player.waitVideoFrames(10, 15s)
            && waitFor(
                [&] {
                    const std::map<uint32_t, int> reports = publisher.senderReports();
                    return reports.size() == 2
                        && std::all_of(reports.begin(), reports.end(),
                            [](const auto& sent) { return sent.second >= 3; });
                },
                20s);
    }

    GstWebrtcPeer publisher;
    GstWebrtcPeer player;
    bool ready = false;
};

// Whatever a publisher's stamps say, the forwarder only passes its packets on, as it passes those of a
// publisher whose stamps say nothing unusual: each stream's middle packet reaches the player within 100 ms
// of the plain stream's, and the latest packet within 300 ms of its latest. A receiver keeping lip-sync would
// hold the sound back by what the sender reports put between sound and picture, 600 ms here, and each gap in
// it, waiting for what is missing, as long; one keeping to the clock would hold packets stamped ahead of
// their time as long. Each of those holds comes in every stretch of time, and after every jump of the
// stamps. A busy machine delays both streams alike, since both are measured over the same span through the
// same forwarder, but stalls processes now and then, for more than a second beside 16 busy loops: so the
// stamps jump at the start of each 3 s window, and the forwarder passes once one window of up to eight holds
// both bounds. (How long any packet takes, plain or not, is measured by a benchmark: forwarder_delay_bench.)
TEST(ForwarderPlayers, PacketsPassAsTheyComeWhateverTheirStampsSay)
{
    const struct {
        const char* name;
        std::chrono::milliseconds videoBehind;
        double loss;
        std::chrono::milliseconds jump;
    } cases[] = {
        { "sender reports put the sound 600 ms after the picture", 600ms, 0, 0ms },
        { "as much, and 3 % of the packets lost on the way", 600ms, 0.03, 0ms },
        { "the picture's stamps jump 600 ms ahead", 0ms, 0, 600ms },
    };
    constexpr int kWindows = 8;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        devservice::MediaForwarder forwarder;
        GstWebrtcPeer::Options options;
        options.videoBehind = c.videoBehind;
        options.loss = c.loss;
        TimedPlay stamped(forwarder, options);
        ASSERT_TRUE(stamped.ready) << "no pictures, or no sender reports";
        TimedPlay plain(forwarder, {});
        ASSERT_TRUE(plain.ready) << "no pictures, or no sender reports";

        bool prompt = false;
        std::string windows;
        for (int window = 0; window < kWindows && !prompt && !HasFailure(); ++window) {
            stamped.publisher.jumpVideo(c.jump);
            auto plainWindow = std::async(std::launch::async,
                [&] { return testsupport::measureWireDelays(plain.publisher, plain.player, 3s, 10s); });
            const testsupport::WireDelays measured
                = testsupport::measureWireDelays(stamped.publisher, stamped.player, 3s, 10s);
            const testsupport::WireDelays control = plainWindow.get();
            EXPECT_EQ(measured.ssrcs.size(), 2u) << "video and audio";
            EXPECT_EQ(measured.streamDelays.size(), 2u) << "a stream never forwarded";
            EXPECT_EQ(measured.delays.size(), measured.sent) << "packets sent and never forwarded";
            std::ostringstream line;
            line << std::fixed << std::setprecision(1) << "\n  window " << window + 1 << ": "
                 << measured.delays.size() << " packets, the slower stream's median "
                 << measured.worstStreamMedian() / 1000.0 << " ms, worst " << measured.worst() / 1000.0
                 << " ms; the plain stream's " << control.worstStreamMedian() / 1000.0 << " and "
                 << control.worst() / 1000.0 << " ms";
            windows += line.str();
            prompt = !measured.delays.empty() && !control.delays.empty()
                && measured.worstStreamMedian() < control.worstStreamMedian() + 100000
                && measured.worst() < control.worst() + 300000;
        }
        std::cout << "[ measured ] " << c.name << ":" << windows << "\n";
        EXPECT_TRUE(prompt) << "no window passed its packets as promptly as the plain stream's:" << windows;
    }
}

int openDescriptors()
{
    int count = 0;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(folder))
            count += entry->d_name[0] != '.';
        closedir(folder);
    }
    return count - 1; // the listing's own
}

// The UDP sockets of the test's network namespace, which holds this process alone.
int udpSockets()
{
    std::ifstream table("/proc/net/udp");
    int count = -1; // the heading
    for (std::string line; std::getline(table, line);)
        ++count;
    return count;
}

// The kinds of GStreamer object a player costs the forwarder (and a test peer), as the leaks tracer's filter:
// its webrtcbin and what that holds, its queues, and the tee pads that feed them.
constexpr char kPlayerObjectKinds[]
    = "GstWebRTCBin,GstWebRTCNice,GstNiceSrc,GstNiceSink,GstRtpBin,GstQueue,GstTeePad";

// GStreamer's leaks tracer, tracking what is made and what goes from now on; null when it does not run:
// GStreamer was started before GST_TRACERS named it (when the tests run together in one process).
GstTracer* startTrackingObjects()
{
    GstTracer* leaks = nullptr;
    GList* tracers = gst_tracing_get_active_tracers();
    for (GList* item = tracers; item; item = item->next) {
        if (!leaks && std::string(G_OBJECT_TYPE_NAME(item->data)) == "GstLeaksTracer")
            leaks = GST_TRACER(gst_object_ref(item->data));
    }
    g_list_free_full(tracers, gst_object_unref);
    if (leaks)
        g_signal_emit_by_name(leaks, "activity-start-tracking");
    return leaks;
}

// Adds to `alive`, for each kind of kPlayerObjectKinds, the objects made since the tracer's last checkpoint
// that are still there, less those there before that went.
void countObjectsSinceCheckpoint(GstTracer* leaks, std::map<std::string, int>& alive)
{
    std::istringstream kinds(kPlayerObjectKinds);
    for (std::string kind; std::getline(kinds, kind, ',');)
        alive[kind] += 0;
    GstStructure* checkpoint = nullptr;
    g_signal_emit_by_name(leaks, "activity-get-checkpoint", &checkpoint);
    for (const auto& [field, sign] :
        { std::pair("objects-created-list", 1), std::pair("objects-removed-list", -1) }) {
        const GValue* list = checkpoint ? gst_structure_get_value(checkpoint, field) : nullptr;
        for (guint i = 0; list && i < gst_value_list_get_size(list); ++i) {
            const GstStructure* entry = gst_value_get_structure(gst_value_list_get_value(list, i));
            const char* name = gst_structure_get_string(entry, "type-name");
            const auto kind = alive.find(name ? name : "");
            if (kind != alive.end())
                kind->second += sign;
        }
    }
    if (checkpoint)
        gst_structure_free(checkpoint);
}

std::string describe(const std::map<std::string, int>& counts)
{
    std::string text;
    for (const auto& [kind, count] : counts)
        text += (text.empty() ? "" : ", ") + kind + " " + std::to_string(count);
    return text;
}

// Players that join and leave in turn take nothing with them that stays: each one's webrtcbin, ICE agent,
// queues, tee pads and socket go when it does, not when the stream ends.
TEST(ForwarderPlayers, LeavingPlayersFreeWhatTheyHad)
{
    // GStreamer reads it as it starts, and no program this one starts should.
    setenv("GST_TRACERS",
        (std::string("leaks(filters=\"") + kPlayerObjectKinds + "\",stack-traces-flags=none)").c_str(), 1);
    gst_init(nullptr, nullptr);
    unsetenv("GST_TRACERS");
    devservice::MediaForwarder forwarder;
    GstWebrtcPeer publisher(GstWebrtcPeer::Role::Publisher, {});
    const long long stream = publishOn(forwarder, publisher);
    ASSERT_NE(stream, 0);
    GstWebrtcPeer watcher(GstWebrtcPeer::Role::Player, {});
    ASSERT_FALSE(playOn(forwarder, stream, watcher).empty());
    ASSERT_TRUE(watcher.waitVideoFrames(10, 15s));
    const int sockets = udpSockets();
    const int descriptors = openDescriptors();
    GstTracer* leaks = startTrackingObjects();

    for (int turn = 0; turn < 20; ++turn) {
        SCOPED_TRACE(turn);
        {
            GstWebrtcPeer player(GstWebrtcPeer::Role::Player, {});
            ASSERT_FALSE(playOn(forwarder, stream, player).empty());
            ASSERT_TRUE(player.waitVideoFrames(5, 15s));
            player.closeDtls();
        }
        ASSERT_TRUE(waitFor([&] { return forwarder.playerCount(stream) == 1; }, 10s));
    }
    std::map<std::string, int> added; // objects of a player's kinds alive now and not before
    const auto nothingAdded = [&] {
        if (leaks)
            countObjectsSinceCheckpoint(leaks, added);
        return std::all_of(added.begin(), added.end(), [](const auto& kind) { return kind.second <= 0; });
    };
    waitFor(
        [&] { return nothingAdded() && udpSockets() <= sockets && openDescriptors() <= descriptors; }, 5s);
    std::cout << "[ measured ] with one player watching: " << sockets << " UDP sockets, " << descriptors
              << " descriptors; after 20 players came and went: " << udpSockets() << " and "
              << openDescriptors() << "\n";
    EXPECT_EQ(udpSockets(), sockets);
    EXPECT_EQ(openDescriptors(), descriptors);
    if (leaks) {
        std::cout << "[ measured ] objects alive beside those there before the 20 players: "
                  << describe(added) << "\n";
        for (const auto& [kind, count] : added)
            EXPECT_LE(count, 0) << kind;
        gst_object_unref(leaks);
    } else {
        std::cout
            << "[ skipped  ] objects not counted: GStreamer started before its leaks tracer was asked for\n";
    }
    const int frames = watcher.videoFrames();
    EXPECT_TRUE(watcher.waitVideoFrames(frames + 30, 10s));
}

// Runs `work` on a thread of its own: false when it has not returned within `bound`. A thread that has not
// is left to its fate, with all it holds.
bool returnsWithin(std::function<void()> work, std::chrono::milliseconds bound)
{
    auto returned = std::make_shared<std::promise<void>>();
    std::future<void> waited = returned->get_future();
    std::thread([work = std::move(work), returned] {
        work();
        returned->set_value();
    }).detach();
    return waited.wait_for(bound) == std::future_status::ready;
}

// Players that offer and never connect, while the stream flows into their queues: one that never takes its
// answer, one that completes ICE and withholds DTLS. Each is let go once its time to connect is over, the
// player connected beside it goes on receiving, and the forwarder still ends with one of them in it. What
// hangs holds the forwarder's locks, so each step runs on a thread of its own: a hang fails the test, and
// the forwarder is then left behind undestroyed.
TEST(ForwarderPlayers, PlayersThatNeverConnectAreLetGoWhileTheStreamFlows)
{
    devservice::MediaForwarder::Options options;
    options.firstMediaTimeout = 10s; // also what the player watching has to connect
    auto forwarder = std::make_unique<devservice::MediaForwarder>(options);
    devservice::MediaForwarder* const relay = forwarder.get();
    GstWebrtcPeer publisher(GstWebrtcPeer::Role::Publisher, {});
    const long long stream = publishOn(*forwarder, publisher);
    ASSERT_NE(stream, 0);
    GstWebrtcPeer watcher(GstWebrtcPeer::Role::Player, {});
    ASSERT_FALSE(playOn(*forwarder, stream, watcher).empty());
    ASSERT_TRUE(watcher.waitVideoFrames(10, 15s));
    GstWebrtcPeer::Options halfway;
    halfway.withholdDtls = true;

    const struct {
        const char* name;
        bool takesAnswer;
    } cases[] = {
        { "never takes its answer", false },
        { "completes ICE and withholds DTLS", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GstWebrtcPeer stranger(GstWebrtcPeer::Role::Player, halfway);
        std::string error;
        const devservice::ForwarderAnswer played = forwarder->play(stream, stranger.offer(&error));
        ASSERT_TRUE(played.ok) << played.error << error;
        const auto answered = std::chrono::steady_clock::now();
        if (c.takesAnswer) {
            ASSERT_TRUE(stranger.setAnswer(played.sdp, &error)) << error;
            ASSERT_TRUE(waitFor([&] { return stranger.iceConnected(); }, options.firstMediaTimeout));
        }
        ASSERT_EQ(forwarder->playerCount(stream), 2u);
        // Gone from the graph, not only counted out: its webrtcbin is no longer there.
        auto letGo = std::make_shared<std::atomic<bool>>(false);
        if (!returnsWithin(
                [relay, stream, letGo, bound = options.firstMediaTimeout + 60s] {
                    *letGo = waitFor(
                        [&] {
                            const std::vector<std::string> elements = relay->elementFactories(stream);
                            return relay->playerCount(stream) == 1
                                && std::count(elements.begin(), elements.end(), "webrtcbin") == 2;
                        },
                        bound, 100ms);
                },
                options.firstMediaTimeout + 90s)) {
            forwarder.release();
            FAIL() << "letting the player go never returns";
        }
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - answered);
        std::cout << "[ measured ] a player that " << c.name << " is let go " << took.count()
                  << " ms after its answer\n";
        EXPECT_TRUE(*letGo);
        EXPECT_FALSE(stranger.connected());
        const int frames = watcher.videoFrames();
        EXPECT_TRUE(watcher.waitVideoFrames(frames + 30, 15s));
    }

    GstWebrtcPeer stranger(GstWebrtcPeer::Role::Player, halfway);
    ASSERT_FALSE(playOn(*forwarder, stream, stranger).empty());
    ASSERT_EQ(forwarder->playerCount(stream), 2u);
    const auto ending = std::chrono::steady_clock::now();
    if (!returnsWithin([relay] { delete relay; }, 90s)) {
        forwarder.release();
        FAIL() << "the forwarder's end never returns with a player that never connected in it";
    }
    forwarder.release();
    std::cout << "[ measured ] the forwarder ends in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - ending)
                     .count()
              << " ms with a player that never connected in it\n";
}

// The offer of the fuzz input kept with the SDP paths' saved inputs (the '>' lines of its second request).
std::string savedPlayerOffer(const std::string& name)
{
    std::ifstream input(std::string(FUZZ_CRASHES_DIR) + "/rtc_sdp/" + name, std::ios::binary);
    std::string sdp;
    int requests = 0;
    for (std::string line; std::getline(input, line);) {
        if (line.empty() || line[0] != '>')
            requests += !line.empty();
        else if (requests == 2)
            sdp += line.substr(1) + "\r\n";
    }
    return sdp;
}

// A player's offer of one VP8 video m-line beside nineteen of the lookalike codec (each once answered VP8,
// and given a queue and its thread) is refused whole, and nothing is made for it. One whose only video m-line
// is of the lookalike codec is sent sound alone, its video m-line answered inactive; one offering one of each
// kind is still played.
TEST(ForwarderPlayers, OfferOfTwentyVideoLinesIsRefusedWhole)
{
    devservice::MediaForwarder forwarder;
    GstWebrtcPeer publisher(GstWebrtcPeer::Role::Publisher, {});
    const long long stream = publishOn(forwarder, publisher);
    ASSERT_NE(stream, 0);
    const auto sortedFactories = [&] {
        std::vector<std::string> names = forwarder.elementFactories(stream);
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = sortedFactories();

    const std::string offer = savedPlayerOffer("play-vp8-beside-nineteen-lookalike-video-lines");
    ASSERT_NE(offer.find(kLookalikeVp8 + "/90000"), std::string::npos);
    const devservice::ForwarderAnswer played = forwarder.play(stream, offer);
    EXPECT_FALSE(played.ok) << played.sdp;
    EXPECT_EQ(played.refusal, devservice::ForwarderAnswer::Refusal::ExtraMedia) << played.error;
    EXPECT_TRUE(played.sdp.empty());
    EXPECT_EQ(forwarder.playerCount(stream), 0u);
    EXPECT_EQ(sortedFactories(), before);

    GstWebrtcPeer soundOnly(GstWebrtcPeer::Role::Player, {});
    std::string error;
    const std::string lookalike = lookalikeVideo(soundOnly.offer(&error));
    ASSERT_FALSE(lookalike.empty()) << error;
    const devservice::ForwarderAnswer answered = forwarder.play(stream, lookalike);
    ASSERT_TRUE(answered.ok) << answered.error;
    EXPECT_NE(mediaSection(answered.sdp, "video").find("a=inactive"), std::string::npos) << answered.sdp;
    EXPECT_NE(mediaSection(answered.sdp, "audio").find("a=sendonly"), std::string::npos) << answered.sdp;

    GstWebrtcPeer player(GstWebrtcPeer::Role::Player, {});
    ASSERT_FALSE(playOn(forwarder, stream, player).empty());
    EXPECT_TRUE(player.waitVideoFrames(10, 15s)) << player.videoFrames();
}

// A stream of sound alone played to a webrtcbin player whose offer's first line (the one its bundle's
// transport and candidates are on) is video: the video line is answered inactive, not rejected, so the
// player keeps its transport, connects and hears the sound.
TEST(ForwarderPlayers, SoundAloneReachesAPlayerWhoseFirstLineIsVideo)
{
    devservice::MediaForwarder forwarder;
    GstWebrtcPeer::Options sound;
    sound.video = false;
    GstWebrtcPeer publisher(GstWebrtcPeer::Role::Publisher, sound);
    const long long stream = publishOn(forwarder, publisher);
    ASSERT_NE(stream, 0);
    ASSERT_TRUE(publisher.waitConnected(10s));

    GstWebrtcPeer player(GstWebrtcPeer::Role::Player, {});
    std::string offer;
    const std::string answer = playOn(forwarder, stream, player, &offer);
    ASSERT_FALSE(answer.empty());
    ASSERT_LT(offer.find("m=video"), offer.find("m=audio")) << offer;
    const std::string video = mediaSection(answer, "video");
    EXPECT_EQ(video.rfind("m=video 0 ", 0), std::string::npos) << answer;
    EXPECT_NE(video.find("a=inactive"), std::string::npos) << answer;
    EXPECT_TRUE(player.waitConnected(15s));
    EXPECT_TRUE(waitFor([&] { return player.audioBuffers() > 20; }, 15s)) << player.audioBuffers();
}

// The forwarder's messages (GLib's, of no domain) while it lives, kept to be read.
class ForwarderMessages {
public:
    ForwarderMessages()
        : m_handler(g_log_set_handler(nullptr, G_LOG_LEVEL_MESSAGE, onMessage, this))
    {
    }
    ~ForwarderMessages() { g_log_remove_handler(nullptr, m_handler); }
    ForwarderMessages(const ForwarderMessages&) = delete;
    ForwarderMessages& operator=(const ForwarderMessages&) = delete;

    // The first message so far that holds one of `texts`; empty when none does.
    std::string find(const std::vector<std::string>& texts) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& message : m_messages) {
            for (const std::string& text : texts) {
                if (message.find(text) != std::string::npos)
                    return message;
            }
        }
        return std::string();
    }

private:
    static void onMessage(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data)
    {
        auto* self = static_cast<ForwarderMessages*>(data);
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_messages.emplace_back(message ? message : "");
        }
        g_log_default_handler(domain, level, message, nullptr);
    }

    guint m_handler;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_messages;
};

// A forwarder, its messages, and a publisher on it whose video a player watches. A publisher that holds its
// media back for seconds still proves itself (its reports, its consent): a goodbye is what may end its
// stream at once.
class ForwarderGoodbye : public ::testing::Test {
protected:
    // Publishes, plays, and waits for the player's first pictures.
    void publishAndWatch()
    {
        stream = publishOn(forwarder, publisher);
        ASSERT_NE(stream, 0);
        player = std::make_unique<GstWebrtcPeer>(GstWebrtcPeer::Role::Player, GstWebrtcPeer::Options {});
        ASSERT_FALSE(playOn(forwarder, stream, *player).empty());
        ASSERT_TRUE(player->waitVideoFrames(10, bound)) << player->videoFrames();
    }

    const std::chrono::milliseconds bound { testsupport::kSafetyBoundMs };
    ForwarderMessages messages; // outlives the forwarder, whose threads log into it
    devservice::MediaForwarder forwarder;
    GstWebrtcPeer publisher { GstWebrtcPeer::Role::Publisher, {} };
    std::unique_ptr<GstWebrtcPeer> player;
    long long stream = 0;
};

// A publisher's RTP session says goodbye (RTCP BYE) for a source of it that was quiet for seconds, as
// GStreamer's does on a starved machine, and sends on it again once it has media: its stream goes on and its
// player is served again, while it answers its consent checks and reports. A publisher that hangs up has
// left: its stream ends at once.
TEST_F(ForwarderGoodbye, GoodbyeOfAQuietSourceEndsNothingAndClosingEndsTheStream)
{
    publishAndWatch();
    ASSERT_FALSE(HasFatalFailure());

    publisher.holdMedia(true);
    ASSERT_TRUE(waitFor([&] { return !publisher.goodbyes().empty(); }, bound))
        << "a quiet source said goodbye";
    const std::set<uint32_t> quiet = publisher.goodbyes();
    EXPECT_EQ(quiet.size(), 1u) << "the source whose SSRC the session suggests stays";
    publisher.holdMedia(false);
    const int frames = player->videoFrames();
    EXPECT_TRUE(player->waitVideoFrames(frames + 30, bound))
        << player->videoFrames() - frames << " more frames";
    EXPECT_TRUE(forwarder.holds(stream));
    EXPECT_EQ(publisher.goodbyes(), quiet) << "said goodbye for one source only";

    const auto closing = std::chrono::steady_clock::now();
    ASSERT_TRUE(publisher.closeDtls());
    EXPECT_TRUE(waitFor([&] { return !forwarder.holds(stream); }, bound));
    // Acted on at once; a busy machine may take seconds to read it, never the bound a silent one is given.
    EXPECT_LT(std::chrono::steady_clock::now() - closing, kSilentPlayerLetGo / 3);
}

// A publisher whose other line's media has not come to the forwarder yet (a busy machine lets one line's
// media come seconds after the other's) says goodbye for the one source the forwarder saw: its stream goes
// on, for the other is still to come. Its sound is sent and lost on the way; then it goes quiet, and its
// session says goodbye for its video. A session keeps the one source whose SSRC it suggests, the video or the
// sound as its start went; one that keeps the video gives the forwarder nothing to judge, and a fresh
// publisher (a new session) is tried.
TEST_F(ForwarderGoodbye, AGoodbyeBeforeEveryLineCameDoesNotEndTheStream)
{
    constexpr int kPublishers = 8;
    for (int tried = 0; tried < kPublishers; ++tried) {
        GstWebrtcPeer quiet(GstWebrtcPeer::Role::Publisher, {});
        quiet.loseSent(false, true);
        const long long quietStream = publishOn(forwarder, quiet);
        ASSERT_NE(quietStream, 0);
        GstWebrtcPeer watching(GstWebrtcPeer::Role::Player, {});
        ASSERT_FALSE(playOn(forwarder, quietStream, watching).empty());
        ASSERT_TRUE(watching.waitVideoFrames(10, bound)) << watching.videoFrames();
        quiet.holdMedia(true);
        ASSERT_TRUE(waitFor([&] { return !quiet.goodbyes().empty(); }, bound))
            << "a quiet source said goodbye";
        if (!quiet.goodbyes().count(quiet.videoSsrc()))
            continue;
        const std::string id = "stream " + std::to_string(quietStream) + ": ";
        const std::vector<std::string> verdicts = { id + "its source", id + "its publisher said goodbye" };
        ASSERT_TRUE(waitFor([&] { return !messages.find(verdicts).empty(); }, bound))
            << "no goodbye was heard";
        EXPECT_NE(messages.find({ verdicts[0] }), "") << messages.find(verdicts);
        EXPECT_TRUE(forwarder.holds(quietStream));
        return;
    }
    GTEST_SKIP() << "each of " << kPublishers << " publishers' sessions kept its video";
}

// The service program on an ephemeral port (plain HTTP), as a process of its own: a fault anywhere in it, on
// any of its threads, ends it, which an in-process service would take the test down with.
class ServiceProgram {
public:
    ServiceProgram()
    {
        // A busy machine under the sanitizers takes seconds to load GStreamer's plug-ins for the first offer.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TAVICAST_FORWARDER_PROMISE_MS", "60000");
        m_program.setProcessEnvironment(environment);
        m_program.start(DEVSERVICE_PROGRAM, { "--http" });
        if (!m_program.waitForStarted(30000))
            return;
        QByteArray output;
        while (!output.contains('\n') && m_program.waitForReadyRead(30000))
            output += m_program.readAllStandardOutput();
        const QByteArray prefix = "base URL: ";
        if (output.startsWith(prefix))
            m_base = output.mid(prefix.size(), output.indexOf('\n') - prefix.size()).toStdString();
    }
    ~ServiceProgram()
    {
        if (m_program.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(m_program.processId()), SIGTERM);
        if (!m_program.waitForFinished(30000))
            m_program.kill();
    }

    const std::string& base() const { return m_base; }
    bool running() const { return m_program.state() == QProcess::Running; }
    std::string errors() { return m_program.readAllStandardError().right(2000).toStdString(); }

    // Posts `sdp` to the SDP route for `streamId` (0: publish); the reply, null when none came.
    Json::Value offer(const std::string& sdp, long long streamId)
    {
        Json::Value body;
        body["stream_id"] = Json::Int64(streamId);
        body["sdp"] = base64(sdp);
        const Zov_Client::ZovResponse response = Zov_Client::ZovNet(m_base).post(
            "/cmdApi/test/getRtcSdp?meetting_key=k", Json::FastWriter().write(body));
        return response.status == 200 ? parse(response.body) : Json::Value();
    }

    // Offers the peer's SDP and applies the answer: the reply.
    Json::Value offer(GstWebrtcPeer& peer, long long streamId)
    {
        std::string error;
        const Json::Value reply = offer(peer.offer(&error), streamId);
        if (reply[wire::kReplyCode].asInt() == 0) {
            EXPECT_TRUE(peer.setAnswer(unbase64(reply[wire::kReplyData]["sdp"].asString()), &error)) << error;
        }
        return reply;
    }

private:
    QProcess m_program;
    std::string m_base;
};

std::string replacedText(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Offers whose lines' attributes say more than the lines list, each posted to the service program's SDP
// route: each is answered or refused, and the program stays up and goes on serving a real player. One of
// them (two bundled video lines, the one open listing a payload while mapping VP8 to another, the other
// closed with VP8 on its own) once ended the program in an assertion of webrtcbin's; a publisher's whose
// sound webrtcbin rejected (its payload mapped to two codecs) was once taken as carried. A publisher's whose
// every line webrtcbin rejects (each names two directions, which webrtcbin takes for none; its rejected lines
// keep the offer's "bundle-only") is refused for what the answer shows.
TEST(ForwarderProgram, OffersAreAnsweredOrRefusedAndTheServiceStaysUp)
{
    ServiceProgram program;
    ASSERT_FALSE(program.base().empty()) << program.errors();
    GstWebrtcPeer publisher(GstWebrtcPeer::Role::Publisher, {});
    const Json::Value published = program.offer(publisher, 0);
    ASSERT_EQ(published[wire::kReplyCode].asInt(), 0) << published.toStyledString();
    const long long id = published[wire::kReplyData]["id"].asInt64();
    ASSERT_TRUE(publisher.waitConnected(10s));

    using browseroffers::mediaSection;
    using browseroffers::sessionHead;
    const std::string player = browseroffers::player();
    const std::string browserPublisher = browseroffers::publisherWithReceiveOnlyExtras();
    const struct {
        const char* name;
        std::string offer;
        int errcode;
        bool publishes = false;
        const char* says = ""; // what the refusal's message tells
    } cases[] = {
        { "a publisher's sound on a payload mapped to G.722 and Opus, bundle-only",
            replacedText(replacedText(replacedText(browserPublisher, "a=rtpmap:111 opus",
                                          "a=rtpmap:111 G722/8000\r\na=rtpmap:111 opus"),
                             "m=audio 50100 ", "m=audio 0 "),
                "a=mid:1\r\n", "a=mid:1\r\na=bundle-only\r\n"),
            devservice::rtc::kNoCarriedCodec, true },
        { "a publisher's every line bundle-only and saying twice that it sends: webrtcbin rejects each",
            replacedText(
                replacedText(replacedText(sessionHead("0 1") + mediaSection("video", 0, "sendrecv", true)
                                     + mediaSection("audio", 1, "sendrecv", true),
                                 "a=sendrecv\r\n", "a=sendrecv\r\na=sendonly\r\n"),
                    "a=rtcp-mux\r\n", "a=bundle-only\r\na=rtcp-mux\r\n"),
                "m=audio 50100 ", "m=audio 0 "),
            devservice::rtc::kNoCarriedCodec, true, "m-line 0 was not answered VP8" },
        { "two bundled video lines, VP8 on payloads neither lists",
            sessionHead("0 1")
                + replacedText(mediaSection("video", 0, "recvonly", false), "SAVPF 96 97 98 99", "SAVPF 98")
                + replacedText(
                    replacedText(mediaSection("video", 1, "recvonly", false), "m=video 50100 ", "m=video 0 "),
                    "rtpmap:96 VP8", "rtpmap:97 VP8"),
            devservice::rtc::kNoCarriedCodec },
        { "one video line mapping VP8 on a payload it does not list",
            sessionHead("0")
                + replacedText(mediaSection("video", 0, "recvonly", false), "SAVPF 96 97", "SAVPF 97"),
            devservice::rtc::kNoCarriedCodec },
        { "VP8 unlisted beside Opus", replacedText(player, "SAVPF 96 97", "SAVPF 97"), 0 },
        { "VP8's payload mapped to H.264 too",
            replacedText(
                player, "a=rtpmap:96 VP8/90000\r\n", "a=rtpmap:96 VP8/90000\r\na=rtpmap:96 H264/90000\r\n"),
            0 },
        { "a retransmission format whose apt wraps to VP8's payload",
            replacedText(player, "a=fmtp:97 apt=96", "a=fmtp:97 apt=4294967392"), 0 },
        { "a browser's player", player, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json::Value reply = program.offer(c.offer, c.publishes ? 0 : id);
        EXPECT_EQ(reply[wire::kReplyCode].asInt(), c.errcode) << reply.toStyledString();
        EXPECT_NE(reply[wire::kReplyMessage].asString().find(c.says), std::string::npos)
            << reply.toStyledString();
        if (c.errcode == 0) {
            const std::string answer = unbase64(reply[wire::kReplyData]["sdp"].asString());
            EXPECT_EQ(answer.find("apt=4294967392"), std::string::npos) << answer;
            EXPECT_EQ(answer.find("H264"), std::string::npos) << answer;
        }
        ASSERT_TRUE(program.running()) << program.errors();
    }
    GstWebrtcPeer watcher(GstWebrtcPeer::Role::Player, {});
    ASSERT_EQ(program.offer(watcher, id)[wire::kReplyCode].asInt(), 0);
    EXPECT_TRUE(watcher.waitVideoFrames(10, 15s)) << watcher.videoFrames();
    EXPECT_TRUE(program.running()) << program.errors();
}

// Streams, and players of a stream, past the forwarder's bounds are refused as such; a place that frees up
// is taken again.
TEST(ForwarderBounds, OffersPastTheBoundsAreRefused)
{
    devservice::MediaForwarder::Options options;
    options.maxStreams = 1;
    options.maxPlayersPerStream = 1;
    devservice::MediaForwarder forwarder(options);
    GstWebrtcPeer publisher(GstWebrtcPeer::Role::Publisher, {});
    GstWebrtcPeer another(GstWebrtcPeer::Role::Publisher, {});
    std::string error;
    const devservice::ForwarderAnswer published = forwarder.publish(publisher.offer(&error));
    ASSERT_TRUE(published.ok) << published.error;
    ASSERT_TRUE(publisher.setAnswer(published.sdp, &error)) << error;
    const devservice::ForwarderAnswer refused = forwarder.publish(another.offer(&error));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.refusal, devservice::ForwarderAnswer::Refusal::Full);
    EXPECT_EQ(refused.error, "本服务同时转发的直播已达上限（1 路），请稍后重试");

    // A place is held once its player connected.
    GstWebrtcPeer first(GstWebrtcPeer::Role::Player, {});
    GstWebrtcPeer second(GstWebrtcPeer::Role::Player, {});
    ASSERT_FALSE(playOn(forwarder, published.id, first).empty());
    ASSERT_TRUE(first.waitVideoFrames(1, 15s));
    const devservice::ForwarderAnswer full = forwarder.play(published.id, second.offer(&error));
    EXPECT_FALSE(full.ok);
    EXPECT_EQ(full.refusal, devservice::ForwarderAnswer::Refusal::Full);
    EXPECT_EQ(full.error, "本场直播的观看人数已满（1 人），请稍后重试");

    forwarder.close(published.id);
    GstWebrtcPeer again(GstWebrtcPeer::Role::Publisher, {});
    EXPECT_TRUE(forwarder.publish(again.offer(&error)).ok);
}

// A viewer's address, and another's that posts offers never connecting, or answering one check each.
constexpr char kViewer[] = "127.0.0.1";
constexpr char kStranger[] = "127.0.0.2";

// The offer of a player that went at once: its candidates answer no one.
std::string offerOfAGonePlayer(std::string* error)
{
    GstWebrtcPeer stranger(GstWebrtcPeer::Role::Player, {});
    return stranger.offer(error);
}

// Offers whose candidates never answer, from one caller, twice as many as a stream has places before each
// player of another caller, never keep that player out: it plays at every try. They take no more than their
// share meanwhile: the stream never holds more players than its places, and its places go to the players that
// connected, never to those that did not; once connected players hold them all, an offer is refused.
TEST(ForwarderBounds, OffersThatNeverConnectKeepNoPlayerOut)
{
    devservice::MediaForwarder::Options options;
    options.maxPlayersPerStream = 4;
    options.maxConnectingPerStream = 2;
    options.connectingShare = 1;
    options.firstMediaTimeout = 120s; // no stranger is let go for its time while the test runs
    devservice::MediaForwarder forwarder(options);
    GstWebrtcPeer publisher(GstWebrtcPeer::Role::Publisher, {});
    const long long stream = publishOn(forwarder, publisher);
    ASSERT_NE(stream, 0);
    std::string error;
    const std::string strangerOffer = offerOfAGonePlayer(&error);
    ASSERT_FALSE(strangerOffer.empty()) << error;
    const auto webrtcbins = [&] {
        const std::vector<std::string> elements = forwarder.elementFactories(stream);
        return size_t(std::count(elements.begin(), elements.end(), "webrtcbin"));
    };

    std::vector<std::unique_ptr<GstWebrtcPeer>> players;
    for (size_t round = 0; round < options.maxPlayersPerStream; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (size_t offer = 0; offer < 2 * options.maxPlayersPerStream; ++offer) {
            const devservice::ForwarderAnswer answered = forwarder.play(stream, strangerOffer, kStranger);
            EXPECT_TRUE(answered.ok) << answered.error;
            EXPECT_LE(forwarder.playerCount(stream), options.maxPlayersPerStream);
        }
        EXPECT_TRUE(waitFor([&] { return webrtcbins() <= 1 + options.maxPlayersPerStream; }, 5s))
            << webrtcbins() << " webrtcbins";
        players.push_back(
            std::make_unique<GstWebrtcPeer>(GstWebrtcPeer::Role::Player, GstWebrtcPeer::Options {}));
        ASSERT_FALSE(playOn(forwarder, stream, *players.back(), nullptr, kViewer).empty());
        EXPECT_TRUE(players.back()->waitVideoFrames(10, 15s)) << players.back()->videoFrames();
    }
    const devservice::ForwarderAnswer refused = forwarder.play(stream, strangerOffer, kStranger);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.refusal, devservice::ForwarderAnswer::Refusal::Full) << refused.error;
    for (const auto& player : players) {
        const int frames = player->videoFrames();
        EXPECT_TRUE(player->waitVideoFrames(frames + 30, 15s)) << "a connected player was let go";
    }
    EXPECT_EQ(forwarder.playerCount(stream), options.maxPlayersPerStream);
}

// A real player that takes long to connect (its DTLS held back) while another caller's offers whose
// candidates never answer keep coming, many times the pool of players not connected before it connects and
// on while it does: its caller holds no more than its share, so it is never the one let go, and it plays.
TEST(ForwarderBounds, APlayerSlowToConnectOutlastsOffersThatNeverConnect)
{
    devservice::MediaForwarder::Options options;
    options.maxConnectingPerStream = 3;
    options.connectingShare = 1;
    options.firstMediaTimeout = 120s; // no player is let go for its time while the test runs
    devservice::MediaForwarder forwarder(options);
    GstWebrtcPeer publisher(GstWebrtcPeer::Role::Publisher, {});
    const long long stream = publishOn(forwarder, publisher);
    ASSERT_NE(stream, 0);
    std::string error;
    const std::string strangerOffer = offerOfAGonePlayer(&error);
    ASSERT_FALSE(strangerOffer.empty()) << error;

    GstWebrtcPeer::Options slow;
    slow.withholdDtls = true;
    GstWebrtcPeer player(GstWebrtcPeer::Role::Player, slow);
    ASSERT_FALSE(playOn(forwarder, stream, player, nullptr, kViewer).empty());
    // The forwarder answered its checks, so it took one of them.
    ASSERT_TRUE(waitFor([&] { return player.iceConnected(); }, 15s));

    struct Flood {
        std::atomic<bool> stop { false };
        std::atomic<int> answered { 0 };
        std::thread thread;
        ~Flood()
        {
            stop = true;
            if (thread.joinable())
                thread.join();
        }
    } flood;
    flood.thread = std::thread([&] {
        while (!flood.stop) {
            if (forwarder.play(stream, strangerOffer, kStranger).ok)
                ++flood.answered;
        }
    });
    const int before = int(4 * options.maxConnectingPerStream);
    ASSERT_TRUE(waitFor([&] { return flood.answered >= before; }, 120s))
        << flood.answered << " offers answered";
    player.releaseDtls();
    EXPECT_TRUE(player.waitVideoFrames(10, 60s)) << "let go while it connected: " << player.videoFrames();
    const int whileConnecting = flood.answered - before;
    flood.stop = true;
    flood.thread.join();
    std::cout << "[ measured ] " << before + whileConnecting << " offers that never connect answered, "
              << whileConnecting << " of them after it sent its DTLS\n";
    EXPECT_LE(forwarder.playerCount(stream), 1 + options.maxConnectingPerStream);
}

// Offers that each answer one ICE check and never connect, 20 a second from one caller all along (as fast as
// the forwarder answers them, on a busy machine), while a real player at another address offers ten times in
// turn: it plays at every try.
TEST(ForwarderBounds, OffersAnsweringOneCheckKeepNoOtherCallersPlayerOut)
{
    devservice::MediaForwarder forwarder;
    GstWebrtcPeer publisher(GstWebrtcPeer::Role::Publisher, {});
    const long long stream = publishOn(forwarder, publisher);
    ASSERT_NE(stream, 0);
    forwardertests::AnsweringOffers attack(
        [&](const std::string& offer, std::string& refusal) {
            const devservice::ForwarderAnswer answered = forwarder.play(stream, offer, kStranger);
            refusal = answered.error;
            return answered.ok ? answered.sdp : std::string();
        },
        20);
    // Enough to have filled the stream's pool of players connecting, as it was once shared.
    ASSERT_TRUE(waitFor([&] { return attack.posted() >= 32; }, 120s)) << attack.posted() << " offers";

    int played = 0;
    for (int attempt = 1; attempt <= 10; ++attempt) {
        SCOPED_TRACE("try " + std::to_string(attempt));
        GstWebrtcPeer player(GstWebrtcPeer::Role::Player, {});
        std::string error;
        const devservice::ForwarderAnswer answer = forwarder.play(stream, player.offer(&error), kViewer);
        EXPECT_TRUE(answer.ok) << answer.error << error;
        const bool plays
            = answer.ok && player.setAnswer(answer.sdp, &error) && player.waitVideoFrames(10, 30s);
        EXPECT_TRUE(plays) << error << player.videoFrames() << " frames";
        played += plays ? 1 : 0;
    }
    const int posted = attack.posted();
    const int answered = attack.answered();
    const int refused = attack.refusedWith(kCallerConnecting);
    std::cout << "[ measured ] " << played << " of 10 tries played; " << posted
              << " offers answering a check posted, " << answered << " of them answered, " << refused
              << " refused for their caller's players connecting\n";
}

// A player reporting every `reportInterval` with 40 % of its reports lost on the way, played `span` through
// a forwarder with `options`: it is kept at every five seconds of it, and receives pictures after each. A
// busy machine starves the test's own publisher and player for seconds now and then; a player let go, or
// kept and no longer served, receives nothing again.
void expectKeptWhileReportsAreLost(devservice::MediaForwarder::Options options,
    std::chrono::milliseconds reportInterval, std::chrono::seconds span)
{
    options.silenceTimeout = 60s; // the publisher is not what is tested
    devservice::MediaForwarder forwarder(options);
    GstWebrtcPeer publisher(GstWebrtcPeer::Role::Publisher, {});
    const long long stream = publishOn(forwarder, publisher);
    ASSERT_NE(stream, 0);
    GstWebrtcPeer::Options lossy;
    lossy.reportInterval = reportInterval;
    lossy.reportLoss = 0.4;
    GstWebrtcPeer player(GstWebrtcPeer::Role::Player, lossy);
    ASSERT_FALSE(playOn(forwarder, stream, player).empty());
    ASSERT_TRUE(player.waitVideoFrames(10, 15s));

    const auto start = std::chrono::steady_clock::now();
    for (auto window = start + 5s; window <= start + span; window += 5s) {
        SCOPED_TRACE(std::to_string(std::chrono::duration_cast<std::chrono::seconds>(window - start).count())
            + " s in");
        const int frames = player.videoFrames();
        std::this_thread::sleep_until(window);
        ASSERT_EQ(forwarder.playerCount(stream), 1u);
        EXPECT_TRUE(waitFor([&] { return player.videoFrames() >= frames + 30; }, 60s))
            << player.videoFrames() - frames << " frames";
    }
    std::cout << "[ measured ] the player sent " << player.reportsSent() << " reports in " << span.count()
              << " s\n";
}

// A player with a GStreamer player's report interval and a tenth of its time: reports 0.24 to 0.72 s apart,
// with 40 % of them lost on the way, while a report missing for 2 s would let it go. Its consent, checked by
// the forwarder's ICE agent and answered by the player's, keeps it for a minute (the ten minutes of a player
// reporting every 6 s), receiving all along. Runs in real time: CTest label "minute".
TEST(ForwarderLiveness, PlayerLosingMostOfItsReportsIsKeptWhileItsConsentHolds)
{
    devservice::MediaForwarder::Options options;
    options.playerSilenceTimeout = 2s;
    expectKeptWhileReportsAreLost(options, 600ms, 60s);
}

// A GStreamer player, as the program's own viewer is, reporting at its session's default interval (5 s) with
// 40 % of its reports lost on the way, is kept for ten minutes and receives all along: whatever runs of its
// reports are lost, it answers its consent checks. Runs ten minutes in real time: CTest label "long".
TEST(ForwarderLiveness, PlayerLosingTwoInFiveReportsIsKeptForTenMinutes)
{
    expectKeptWhileReportsAreLost({}, 5s, 600s);
}

// A publisher a fifth of whose datagrams are lost on the way, both ways (its media, its reports, the
// forwarder's consent checks and their answers), for ten minutes: its stream lives all along, and its player
// is sent picture and sound in every ten seconds of it. Runs ten minutes in real time: CTest label "long".
TEST(ForwarderLiveness, PublisherLosingAFifthOfItsDatagramsIsKeptForTenMinutes)
{
    devservice::MediaForwarder forwarder;
    GstWebrtcPeer publisher(GstWebrtcPeer::Role::Publisher, {});
    std::string offer;
    const long long stream = publishOn(forwarder, publisher, &offer);
    ASSERT_NE(stream, 0);
    GstWebrtcPeer player(GstWebrtcPeer::Role::Player, {});
    ASSERT_FALSE(playOn(forwarder, stream, player).empty());
    ASSERT_TRUE(player.waitVideoFrames(30, 15s));
    testsupport::UdpCut lossy(testsupport::candidatePorts(offer), 0.2);
    ASSERT_TRUE(lossy.ok()) << lossy.error();

    const auto start = std::chrono::steady_clock::now();
    int fewestFrames = -1;
    for (auto window = start + 10s; window <= start + 600s; window += 10s) {
        SCOPED_TRACE(std::to_string(std::chrono::duration_cast<std::chrono::seconds>(window - start).count())
            + " s in");
        const int frames = player.videoFrames();
        const int sound = player.audioBuffers();
        std::this_thread::sleep_until(window);
        ASSERT_TRUE(forwarder.holds(stream));
        ASSERT_EQ(forwarder.playerCount(stream), 1u);
        // A loaded machine decodes late, never nothing.
        EXPECT_TRUE(waitFor(
            [&] { return player.videoFrames() > frames && player.audioBuffers() >= sound + 50; }, 10s))
            << player.videoFrames() - frames << " frames, " << player.audioBuffers() - sound
            << " audio buffers";
        const int got = player.videoFrames() - frames;
        fewestFrames = fewestFrames < 0 ? got : std::min(fewestFrames, got);
    }
    std::cout << "[ measured ] at a fifth lost, " << player.videoFrames() << " frames in all, at least "
              << fewestFrames << " in any ten seconds\n";
}

// Datagrams with a player's address as their source, sent from a raw socket (the test's network namespace is
// its own).
class AddressForger {
public:
    AddressForger(int fromPort, int toPort)
        : m_socket(::socket(AF_INET, SOCK_RAW, IPPROTO_RAW))
        , m_fromPort(fromPort)
    {
        m_to.sin_family = AF_INET;
        m_to.sin_port = htons(uint16_t(toPort));
        m_to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~AddressForger()
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }
    bool ok() const { return m_socket >= 0; }

    // What looks like SRTP, then SRTCP (a receiver report), from `ssrc`.
    void send(uint32_t ssrc)
    {
        const uint8_t id[4] = { uint8_t(ssrc >> 24), uint8_t(ssrc >> 16), uint8_t(ssrc >> 8), uint8_t(ssrc) };
        std::string payload = std::string("\x80\x66\x00\x01\x00\x00\x00\x02", 8)
            + std::string(reinterpret_cast<const char*>(id), 4) + std::string(40, '\x5A');
        if (ssrc % 2)
            payload = std::string("\x81\xC9\x00\x07", 4) + std::string(reinterpret_cast<const char*>(id), 4)
                + std::string(24, '\x3C') + std::string("\x80\x00\x00\x01", 4) + std::string(10, '\x77');
        std::string datagram(sizeof(iphdr) + sizeof(udphdr), '\0');
        auto* ip = reinterpret_cast<iphdr*>(datagram.data());
        ip->version = 4;
        ip->ihl = 5;
        ip->ttl = 64;
        ip->protocol = IPPROTO_UDP;
        ip->saddr = htonl(INADDR_LOOPBACK);
        ip->daddr = htonl(INADDR_LOOPBACK);
        auto* udp = reinterpret_cast<udphdr*>(datagram.data() + sizeof(iphdr));
        udp->source = htons(uint16_t(m_fromPort));
        udp->dest = m_to.sin_port;
        udp->len = htons(uint16_t(sizeof(udphdr) + payload.size()));
        datagram += payload;
        ::sendto(m_socket, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&m_to),
            sizeof m_to);
    }

private:
    int m_socket;
    int m_fromPort;
    sockaddr_in m_to {};
};

// Sends `perSecond` forged datagrams a second, a new SSRC each, for `span`, and stops.
void forgeFor(AddressForger& forger, int perSecond, std::chrono::seconds span, uint32_t& ssrc)
{
    const auto start = std::chrono::steady_clock::now();
    int sent = 0;
    for (auto now = start; now < start + span; now = std::chrono::steady_clock::now()) {
        const auto due = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count() * perSecond / 1000);
        for (; sent < due; ++sent)
            forger.send(++ssrc);
        std::this_thread::sleep_for(2ms);
    }
}

// The heap in use: what the sanitizer's allocator holds for the program (not what it keeps freed for its
// checks), else glibc's.
size_t heapInUse()
{
#ifdef __SANITIZE_ADDRESS__
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// Forged SRTP and SRTCP from a live player's address, a new SSRC each (none of which can authenticate): 500
// a second for 40 s leave the heap within 16 MiB of where it was, and 5,000 a second for 30 s more; the
// player is kept throughout and receives all along. Runs in real time: CTest label "minute".
TEST(ForwarderLiveness, ForgedSsrcsFromAPlayersAddressLeaveNothingAndCutNoOne)
{
    devservice::MediaForwarder forwarder;
    GstWebrtcPeer publisher(GstWebrtcPeer::Role::Publisher, {});
    const long long stream = publishOn(forwarder, publisher);
    ASSERT_NE(stream, 0);
    GstWebrtcPeer player(GstWebrtcPeer::Role::Player, {});
    std::string offer;
    const std::string answer = playOn(forwarder, stream, player, &offer);
    ASSERT_FALSE(answer.empty());
    ASSERT_TRUE(player.waitVideoFrames(30, 15s));
    ASSERT_TRUE(waitFor([&] { return player.reportsSent() >= 3; }, 15s));
    AddressForger forger(loopbackCandidatePort(offer), loopbackCandidatePort(answer));
    ASSERT_TRUE(forger.ok()) << "no raw socket: " << std::strerror(errno);
    const size_t before = heapInUse();

    const struct {
        int perSecond;
        std::chrono::seconds span;
    } rounds[] = { { 500, 40s }, { 5000, 30s } };
    uint32_t ssrc = 0x10000000;
    for (const auto& round : rounds) {
        SCOPED_TRACE(std::to_string(round.perSecond) + " a second");
        std::thread forging([&] { forgeFor(forger, round.perSecond, round.span, ssrc); });
        const auto start = std::chrono::steady_clock::now();
        for (auto window = start + 5s; window <= start + round.span; window += 5s) {
            const int frames = player.videoFrames();
            std::this_thread::sleep_until(window);
            EXPECT_EQ(forwarder.playerCount(stream), 1u);
            EXPECT_TRUE(waitFor([&] { return player.videoFrames() >= frames + 30; }, 5s))
                << player.videoFrames() - frames << " frames";
        }
        forging.join();
        const size_t after = heapInUse();
        std::cout << "[ measured ] " << ssrc - 0x10000000 << " forged SSRCs so far: heap "
                  << (double(after) - double(before)) / (1 << 20) << " MiB from where it was\n";
        EXPECT_LT(after, before + (16u << 20));
    }
    EXPECT_EQ(forwarder.playerCount(stream), 1u);
}

} // namespace
