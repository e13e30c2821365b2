// The forwarder's answers placed by a standard browser: headless Chromium plays a published stream through
// offers of every shape a page makes, its receiving lines first or last, beside lines it sends or keeps
// inactive.
#include <devservice/forwarder/mediaforwarder.h>
#include <devservice/http/jsonfields.h>
#include <devservice/http/servicetable.h>
#include <devservice/service.h>

#include "answeringoffers.h"
#include "support/gst_webrtc_peer.h"
#include "support/wait_for.h"

#include <korvex/zovnet.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <json/reader.h>
#include <json/writer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>

using devservice::Service;
using testsupport::GstWebrtcPeer;
using testsupport::waitFor;
using namespace std::chrono_literals;
namespace wire = devservice::wire;

namespace {

constexpr char kPagePath[] = "/test/browser-player";
constexpr char kReportPath[] = "/test/browser-report";
constexpr char kPlayPath[] = "/cmdApi/test/getRtcSdp?meetting_key=k";

// The page: one peer connection per shape named in its query ("shapes=video.audio,video.audio.camera"),
// each with its transceivers made in the order named, its complete offer posted to the SDP route, the
// answer applied and what it receives played out; after `seconds`, or once each kind has come, it reports
// what its inbound streams counted, with the answer, to the report route.
//   video, audio: receive only; camera, microphone: the fake device's track, sent;
//   inactive: a video transceiver, inactive; sending: a video transceiver sending without a track.
constexpr char kPage[] = R"html(<!doctype html>
<html><body><script>
const query = new URLSearchParams(location.search);
const stream = Number(query.get('stream'));
const seconds = Number(query.get('seconds'));
let devices = null;
async function track(kind) {
  if (!devices)
    devices = await navigator.mediaDevices.getUserMedia({ video: true, audio: true });
  return devices.getTracks().find(t => t.kind === kind);
}
function report(result) {
  return fetch('$REPORT', { method: 'POST', body: JSON.stringify(result) });
}
function gathered(pc) {
  return new Promise(done => {
    setTimeout(done, 10000);
    if (pc.iceGatheringState === 'complete') done();
    pc.addEventListener('icegatheringstatechange', () => {
      if (pc.iceGatheringState === 'complete') done();
    });
  });
}
async function play(shape) {
  const result = { shape, video: 0, audio: 0, audioEnergy: 0 };
  try {
    const pc = new RTCPeerConnection();
    pc.ontrack = event => {
      const element = document.createElement(event.track.kind);
      element.autoplay = true;
      element.muted = false;
      element.srcObject = new MediaStream([event.track]);
      document.body.appendChild(element);
    };
    for (const line of shape.split('.')) {
      if (line === 'video' || line === 'audio')
        pc.addTransceiver(line, { direction: 'recvonly' });
      else if (line === 'camera' || line === 'microphone')
        pc.addTransceiver(await track(line === 'camera' ? 'video' : 'audio'), { direction: 'sendonly' });
      else if (line === 'inactive')
        pc.addTransceiver('video', { direction: 'inactive' });
      else if (line === 'sending')
        pc.addTransceiver('video', { direction: 'sendonly' });
    }
    await pc.setLocalDescription(await pc.createOffer());
    await gathered(pc);
    console.log(shape + ': gathering ' + pc.iceGatheringState + ', offered\n' + pc.localDescription.sdp);
    const reply = await (await fetch('$PLAY', {
      method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ stream_id: stream, sdp: btoa(pc.localDescription.sdp) }) })).json();
    if (reply.errcode !== 0) {
      result.error = 'refused ' + reply.errcode + ': ' + reply.errmsg;
      return result;
    }
    result.answer = atob(reply.result.sdp);
    await pc.setRemoteDescription({ type: 'answer', sdp: result.answer });
    const end = Date.now() + seconds * 1000;
    while (Date.now() < end && (result.video < 30 || result.audio < 100 || !(result.audioEnergy > 0))) {
      await new Promise(done => setTimeout(done, 250));
      result.video = 0; result.audio = 0; result.audioEnergy = 0;
      (await pc.getStats()).forEach(s => {
        if (s.type !== 'inbound-rtp') return;
        if (s.kind === 'video') result.video += s.framesDecoded || 0;
        if (s.kind === 'audio') {
          result.audio += s.packetsReceived || 0;
          result.audioEnergy += s.totalAudioEnergy || 0;
        }
      });
      result.state = pc.connectionState;
    }
  } catch (e) {
    result.error = String(e);
  }
  return result;
}
Promise.all(query.get('shapes').split(',').map(shape => play(shape).then(report)));
</script></body></html>
)html";

Json::Value parse(const std::string& text)
{
    Json::Value value;
    devservice::jsonfields::parse(text, value);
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

// Headless Chromium on one page, with a private profile, fake camera and microphone, and host candidates by
// address (no mDNS names, which the forwarder's ICE agent cannot resolve). Ended, with its own processes,
// when it goes.
class HeadlessChromium {
public:
    explicit HeadlessChromium(const std::string& url)
    {
        const QString program = QStandardPaths::findExecutable("chromium");
        if (program.isEmpty() || !m_profile.isValid())
            return;
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.setStandardOutputFile(m_profile.filePath("output.txt"));
        m_process.start(program,
            { "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                "--no-default-browser-check", "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--disable-extensions", "--use-fake-device-for-media-stream",
                "--use-fake-ui-for-media-stream", "--autoplay-policy=no-user-gesture-required",
                "--disable-features=WebRtcHideLocalIpsWithMdns", "--enable-logging=stderr",
                "--allow-loopback-in-peer-connection", "--user-data-dir=" + m_profile.path(),
                QString::fromStdString(url) });
        m_started = m_process.waitForStarted(30000);
    }
    ~HeadlessChromium()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(30000)) {
            m_process.kill();
            m_process.waitForFinished(30000);
        }
    }

    bool started() const { return m_started; }
    // The end of what it wrote.
    std::string output() const
    {
        QFile file(m_profile.filePath("output.txt"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().right(20000).toStdString() : std::string();
    }

private:
    QTemporaryDir m_profile;
    QProcess m_process;
    bool m_started = false;
};

class BrowserPlayers : public ::testing::Test {
protected:
    void SetUp() override
    {
        Service::Options options;
        options.https = false;
        devservice::Route page;
        page.signedBody = false;
        std::string html = kPage;
        for (const auto& [placeholder, path] :
            { std::pair("$REPORT", kReportPath), std::pair("$PLAY", kPlayPath) })
            html.replace(html.find(placeholder), std::strlen(placeholder), path);
        page.handler = [html](const devservice::RecordedRequest&) {
            devservice::ScriptedReply reply;
            reply.rawBody = html;
            reply.contentType = "text/html";
            return reply;
        };
        options.routes[kPagePath] = page;
        devservice::Route report;
        report.signedBody = false;
        options.routes[kReportPath] = report;
        service = std::make_unique<Service>(options);
        std::string error;
        ASSERT_TRUE(service->start(&error)) << error;
    }

    // Publishes `publisher` on the SDP route and applies the answer: the stream's id, 0 when refused.
    long long publish(GstWebrtcPeer& publisher)
    {
        std::string error;
        Json::Value body;
        body["stream_id"] = 0;
        body["sdp"] = base64(publisher.offer(&error));
        const Zov_Client::ZovResponse response
            = Zov_Client::ZovNet(service->baseUrl()).post(kPlayPath, Json::FastWriter().write(body));
        const Json::Value reply = parse(response.body);
        if (reply[wire::kReplyCode].asInt() != 0) {
            ADD_FAILURE() << response.body;
            return 0;
        }
        EXPECT_TRUE(publisher.setAnswer(unbase64(reply[wire::kReplyData]["sdp"].asString()), &error))
            << error;
        return reply[wire::kReplyData]["id"].asInt64();
    }

    // Publishes `publisher` and waits for it to connect, once Chromium is known to be there: the stream's id,
    // 0 (with a test failure) when either failed.
    long long publishForChromium(GstWebrtcPeer& publisher)
    {
        if (QStandardPaths::findExecutable("chromium").isEmpty()) {
            ADD_FAILURE() << "Chromium is a test dependency (scripts/install-deps.sh)";
            return 0;
        }
        const long long id = publish(publisher);
        if (id != 0 && !publisher.waitConnected(10s)) {
            ADD_FAILURE() << "the publisher never connected";
            return 0;
        }
        return id;
    }

    // Plays stream `id` in a browser for each of `shapes`, each within `seconds`, and expects picture and
    // sound of every one.
    void expectEveryShapePlays(long long id, const std::vector<std::string>& shapes, int seconds)
    {
        std::string list;
        for (const std::string& shape : shapes)
            list += (list.empty() ? "" : ",") + shape;
        HeadlessChromium browser(service->baseUrl() + kPagePath + "?stream=" + std::to_string(id)
            + "&seconds=" + std::to_string(seconds) + "&shapes=" + list);
        ASSERT_TRUE(browser.started());
        const auto reported = [&] {
            const std::map<std::string, Json::Value> got = reports();
            return std::all_of(
                shapes.begin(), shapes.end(), [&](const std::string& shape) { return got.count(shape) > 0; });
        };
        const bool allReported = waitFor(reported, std::chrono::seconds(seconds + 60));
        std::string requests;
        for (const devservice::RecordedRequest& request : service->requests())
            requests += request.method + " " + request.path + " " + request.problem + "\n";
        EXPECT_TRUE(allReported) << "not every shape reported; the service got:\n" << requests;
        const std::map<std::string, Json::Value> got = reports();
        for (const std::string& shape : shapes) {
            SCOPED_TRACE(shape);
            const auto report = got.find(shape);
            ASSERT_NE(report, got.end());
            const Json::Value& r = report->second;
            EXPECT_FALSE(r.isMember("error")) << r["error"].asString();
            EXPECT_GE(r["video"].asInt(), 30) << r.toStyledString();
            EXPECT_GE(r["audio"].asInt(), 100) << r.toStyledString();
            EXPECT_GT(r["audioEnergy"].asDouble(), 0) << r.toStyledString();
        }
        if (HasFailure())
            std::cout << "Chromium said:\n" << browser.output() << "\n";
    }

    // The reports the page posted so far, by shape.
    std::map<std::string, Json::Value> reports() const
    {
        std::map<std::string, Json::Value> byShape;
        for (const devservice::RecordedRequest& request : service->requests()) {
            if (request.path == kReportPath) {
                const Json::Value report = parse(request.body);
                byShape[report["shape"].asString()] = report;
            }
        }
        return byShape;
    }

    std::unique_ptr<Service> service;
};

// Every shape of a player's offer plays picture and sound: the forwarded lines first or last, beside the
// page's own camera or microphone sent, an inactive transceiver, or a third video line that sends.
TEST_F(BrowserPlayers, EveryOfferShapePlaysPictureAndSound)
{
    GstWebrtcPeer publisher(GstWebrtcPeer::Role::Publisher, {});
    const long long id = publishForChromium(publisher);
    ASSERT_NE(id, 0);

    const std::vector<std::string> shapes = {
        "video.audio",
        "audio.video",
        "video.audio.camera",
        "video.audio.microphone",
        "video.audio.inactive",
        "video.audio.sending",
        "camera.video.audio",
        "inactive.video.audio",
        "audio.sending.video.microphone",
    };
    expectEveryShapePlays(id, shapes, 30);
}

// Offers that each answer one ICE check and never connect, 20 a second from another caller all along, while
// the page plays: each of its tries, two at a time in three browsers in turn, plays picture and sound.
TEST_F(BrowserPlayers, EveryTryPlaysWhileAnotherCallerPostsOffersAnsweringOneCheck)
{
    GstWebrtcPeer publisher(GstWebrtcPeer::Role::Publisher, {});
    const long long id = publishForChromium(publisher);
    ASSERT_NE(id, 0);
    forwardertests::AnsweringOffers attack(
        [&](const std::string& offer, std::string& refusal) {
            const devservice::ForwarderAnswer answered = service->forwarder()->play(id, offer, "127.0.0.2");
            refusal = answered.error;
            return answered.ok ? answered.sdp : std::string();
        },
        20);
    // Enough to have filled the stream's pool of players connecting, as it was once shared.
    ASSERT_TRUE(waitFor([&] { return attack.posted() >= 32; }, 120s)) << attack.posted() << " offers";
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE("browser " + std::to_string(run));
        // The page's shapes take what they do not know as names.
        const std::string name = "video.audio.try" + std::to_string(run);
        expectEveryShapePlays(id, { name + "a", name + "b" }, 30);
    }
    std::cout << "[ measured ] " << attack.posted() << " offers answering a check posted, "
              << attack.answered() << " of them answered\n";
}

} // namespace
