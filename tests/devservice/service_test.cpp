/*
 * Drives the development service over loopback: signed and envelope-wrapped bodies, refused
 * requests that are still recorded, scripted replies, the body size bound, keep-alive and
 * pipelining, half-closed clients, the record's limit, concurrent handlers, handing an upgraded
 * socket to another thread, throwing handlers, and OpenSSL's exit handling. The fixture starts a
 * Service with two routes sharing one AES key, /wrapped taking an envelope and /plain a bare body,
 * and tests read back what it recorded through requests(). Bodies are signed with the service's
 * own md5Hex and signatureText and wrapped with its aesEncrypt, so client and service agree by
 * construction. Some tests use HttpServer directly or raw sockets to control framing.
 */
#include <devservice/http/httpserver.h>
#include <devservice/http/requestverifier.h>
#include <devservice/service.h>
#include <devservice/http/servicetable.h>

#include "rawhttp.h"
#include "support/openssl_exit.h"
#include "support/scoped_env.h"

#include <korvex/zovnet.h>

#include <json/reader.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using devservice::RecordedRequest;
using devservice::Route;
using devservice::ScriptedReply;
using devservice::Service;
using rawhttp::readReplies;
namespace wire = devservice::wire;

namespace {

// The AES key both routes are given. The fixture's envelopes and the encrypted scripted reply use
// it.
constexpr char kKey[] = "norvo.zq_&^%*_84";

// Whether parsing succeeded is ignored; tests rely on the comparisons that follow to fail on a
// reply that did not parse.
Json::Value parse(const std::string& text)
{
    Json::Value value;
    Json::Reader().parse(text, value);
    return value;
}

// A body signed the way the service expects it, built with the service's own helpers.
Json::Value signedBody()
{
    Json::Value body = parse(R"({"title": "t", "req_time": 1700000000, "platform": 1, "platform_type": 1,
        "client": "desktop", "app_version": "1.0.0", "app_name": "Tavimeet"})");
    // The signature is computed before its member is added, so signatureText sees the body without
    // it.
    body[wire::kSignature] = devservice::md5Hex(devservice::signatureText(body));
    return body;
}

// An envelope is a JSON object holding the aesEncrypt cipher text and a version number, 200 unless
// given. The version is read back into the record as envelopeVersion.
std::string envelope(const std::string& plain, const std::string& key, int version = 200)
{
    Json::Value object;
    object[wire::kEnvelopeCipher] = devservice::aesEncrypt(plain, key);
    object[wire::kEnvelopeVersion] = version;
    return object.toStyledString();
}

// Plain HTTP unless a test needs TLS: a TLS exchange is slow under the sanitizers.
class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override { start(false); }

    // Routes are added before start. The CA file is known only once the service runs, and
    // TAVICAST_CA_FILE points the client at it so HTTPS calls accept the service's certificate. A
    // fatal failure here ends start, and then SetUp, so the test body is skipped.
    void start(bool https)
    {
        Service::Options options;
        options.https = https;
        service = std::make_unique<Service>(options);
        Route wrapped;
        wrapped.aesKey = kKey;
        wrapped.envelope = true;
        // /wrapped expects its body inside an envelope; /plain takes the signed JSON as it is,
        // under the same key.
        service->addRoute("/wrapped", wrapped);
        Route plain;
        plain.aesKey = kKey;
        service->addRoute("/plain", plain);
        std::string error;
        ASSERT_TRUE(service->start(&error)) << error;
        trust.emplace("TAVICAST_CA_FILE", service->caFile());
    }

    // A fresh client on each call, so no state carries over between posts.
    Zov_Client::ZovResponse post(const std::string& path, const std::string& body)
    {
        return Zov_Client::ZovNet(service->baseUrl()).post(path, body);
    }

    // Declared before service, so it is destroyed after the service.
    std::optional<ScopedEnv> trust;
    std::unique_ptr<Service> service;
};

// The parameter chooses HTTPS when true, so each test here runs over both transports.
class ServiceTransportTest : public ServiceTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override { start(GetParam()); }
};

} // namespace

TEST_P(ServiceTransportTest, DecodesEnvelopeAndChecksSignature)
{
    const std::string body = signedBody().toStyledString();
    // The query q=1 checks that the record splits it from the path. Version 100 differs from the
    // helper's default 200, so reading it back proves it came from the body.
    const Zov_Client::ZovResponse response = post("/wrapped?q=1", envelope(body, kKey, 100));
    ASSERT_EQ(response.status, 200) << response.body;
    const Json::Value reply = parse(response.body);
    EXPECT_EQ(reply[wire::kReplyCode], 0);

    // at(0) throws if nothing was recorded, which fails the test instead of reading past the end.
    const RecordedRequest r = service->requests().at(0);
    EXPECT_EQ(r.path, "/wrapped");
    EXPECT_EQ(r.query, "q=1");
    EXPECT_TRUE(r.enveloped);
    EXPECT_EQ(r.envelopeVersion, 100);
    // The decrypted text must match the sent text byte for byte, not just as equal JSON.
    EXPECT_EQ(r.plainBody, body);
    EXPECT_TRUE(r.signatureValid) << r.problem;
    EXPECT_TRUE(r.members[wire::kSignTime].isIntegral());
    EXPECT_TRUE(r.members["title"].isString());
}

// Requests the service cannot accept are recorded with the reason and answered with a refusal.
TEST_F(ServiceTest, RefusesWhatItCannotVerify)
{
    // Signed first and then changed, so the signature no longer matches the members.
    Json::Value badlySigned = signedBody();
    badlySigned["title"] = "changed";
    const struct {
        const char* name;
        std::string path;
        std::string body;
    } cases[] = {
        { "not an envelope", "/wrapped", signedBody().toStyledString() },
        { "wrong key", "/wrapped", envelope(signedBody().toStyledString(), "norvo.zq_7&^%_51") },
        { "bad signature", "/plain", badlySigned.toStyledString() },
        { "not JSON", "/plain", "title=t" },
        // Deeper than the JSON reader goes: refused, and the service keeps serving.
        { "nested too deep", "/plain", std::string(5000, '[') + std::string(5000, ']') },
        { "envelope nested too deep", "/wrapped", std::string(5000, '[') },
        { "nested too deep in an envelope", "/wrapped",
            envelope(std::string(5000, '[') + std::string(5000, ']'), kKey, 100) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so requests() holds exactly that case's one record.
        service->clearRequests();
        const Zov_Client::ZovResponse response = post(c.path, c.body);
        EXPECT_EQ(response.status, 200);
        // A refusal still travels as HTTP 200; only kRefusedCode in the body marks it.
        EXPECT_EQ(parse(response.body)[wire::kReplyCode], Service::kRefusedCode);
        ASSERT_EQ(service->requests().size(), 1u);
        EXPECT_FALSE(service->requests()[0].problem.empty());
        EXPECT_FALSE(service->requests()[0].signatureValid);
    }

    // An unknown path gets 404 yet is still recorded, as the last entry.
    const Zov_Client::ZovResponse unknown = post("/nowhere", "{}");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(service->requests().back().path, "/nowhere");
}

TEST_F(ServiceTest, ScriptedRepliesAreUsedOnceInOrder)
{
    // Scripts queue per path and are used first in first out. With the queue empty, the route
    // falls back to a plain success reply, as the third call shows.
    ScriptedReply wrapped = ScriptedReply::success(parse(R"({"a": 1})"));
    wrapped.encrypt = true;
    service->script("/plain", wrapped);
    service->script("/plain", ScriptedReply::failure(7, "seven"));
    const std::string body = signedBody().toStyledString();

    const Json::Value first = parse(post("/plain", body).body);
    EXPECT_EQ(first[wire::kReplyEncrypted], 1);
    // Decrypted with the route's key. value_or turns a failed decryption into a mismatch, and the
    // expected text is the data in compact form.
    EXPECT_EQ(devservice::aesDecrypt(first[wire::kReplyData].asString(), kKey).value_or(""), "{\"a\":1}");
    const Json::Value second = parse(post("/plain", body).body);
    EXPECT_EQ(second[wire::kReplyCode], 7);
    EXPECT_EQ(second[wire::kReplyMessage], "seven");
    const Json::Value third = parse(post("/plain", body).body);
    EXPECT_EQ(third[wire::kReplyCode], 0);
    EXPECT_EQ(third[wire::kReplyEncrypted], 0);
}

TEST_F(ServiceTest, BoundsTheRequestBody)
{
    // One byte over the server's bound is enough to be refused.
    const std::string huge(devservice::HttpServer::kMaxBodyBytes + 1, 'x');
    const Zov_Client::ZovResponse response = post("/plain", huge);
    // The service answers before reading the body; the client sees the refusal or a reset connection.
    EXPECT_TRUE(response.status == 413 || response.status == 55 || response.status == 56) << response.status;
}

// Names the instances Https and Http after the parameter.
INSTANTIATE_TEST_SUITE_P(Transports, ServiceTransportTest, ::testing::Values(true, false),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Https" : "Http"; });

namespace {

// A plain HTTP request with a signed body for "/plain", marked by its query.
QByteArray rawRequest(int mark, const char* extraHeader = "")
{
    // Each request carries a fresh signed body, and its mark lets the record be matched to send
    // order. extraHeader must end in CRLF to keep the head well formed.
    const std::string body = signedBody().toStyledString();
    return QByteArray::fromStdString("POST /plain?n=" + std::to_string(mark)
        + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeader + "Content-Length: " + std::to_string(body.size())
        + "\r\n\r\n" + body);
}

} // namespace

// Requests on one connection are answered in order on that connection, pipelined or not, until the client
// asks to close it.
TEST_F(ServiceTest, KeepsTheConnectionAlive)
{
    // A raw socket lets the test decide which requests share one connection and which go out in
    // one write.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, service->port());
    ASSERT_TRUE(socket.waitForConnected(10000));

    socket.write(rawRequest(1));
    ASSERT_EQ(readReplies(socket, 1).size(), 1u);
    // Both requests go out in one write, so the second is waiting in the buffer while the first is
    // served.
    socket.write(rawRequest(2) + rawRequest(3));
    const std::vector<QByteArray> pipelined = readReplies(socket, 2);
    ASSERT_EQ(pipelined.size(), 2u);
    EXPECT_TRUE(pipelined[0].startsWith("HTTP/1.1 200")) << pipelined[0].toStdString();
    EXPECT_TRUE(pipelined[0].toLower().contains("connection: keep-alive"));

    // Connection: close asks the server to answer this request and then close.
    socket.write(rawRequest(4, "Connection: close\r\n"));
    const std::vector<QByteArray> last = readReplies(socket, 1);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_TRUE(last[0].toLower().contains("connection: close"));
    // Either the server has already closed, or it must close within 10 seconds.
    EXPECT_TRUE(socket.state() == QAbstractSocket::UnconnectedState || socket.waitForDisconnected(10000));

    const std::vector<RecordedRequest> requests = service->requests();
    ASSERT_EQ(requests.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(requests[i].query, "n=" + std::to_string(i + 1));
        EXPECT_EQ(requests[i].connection, requests[0].connection);
        EXPECT_TRUE(requests[i].signatureValid) << requests[i].problem;
    }
    // Checked against zero so that the equality above cannot hold merely because no connection was
    // recorded.
    EXPECT_NE(requests[0].connection, 0u);
}

// A client that sends a request on a kept-alive connection and then shuts its sending side (as `nc -N` does)
// still reads the reply before the connection goes.
TEST_F(ServiceTest, AnswersAClientThatClosedItsSendingSide)
{
    // A POSIX socket lets the test shut only its sending side. MSG_NOSIGNAL keeps a closed peer
    // from raising SIGPIPE in the test.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(service->port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const QByteArray request = rawRequest(1);
    ASSERT_EQ(::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL), ssize_t(request.size()));
    ASSERT_EQ(::shutdown(fd, SHUT_WR), 0);

    std::string reply;
    char chunk[4096];
    // Reads until the server closes (recv returns 0), an error, or 10 seconds without data.
    for (;;) {
        pollfd readable { fd, POLLIN, 0 };
        if (::poll(&readable, 1, 10000) <= 0)
            break;
        const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
        if (got <= 0)
            break;
        reply.append(chunk, size_t(got));
    }
    ::close(fd);
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 ", 0), 0u) << reply;
    EXPECT_NE(reply.find("\"errcode\":0"), std::string::npos) << reply;
    ASSERT_EQ(service->requests().size(), 1u);
}

TEST_F(ServiceTest, KeepsOnlyTheNewestRequests)
{
    const std::string body = signedBody().toStyledString();
    for (int i = 0; i < 3; ++i)
        post("/plain?n=" + std::to_string(i), body);
    // Lowering the limit drops the oldest at once: of n=0, n=1 and n=2, only n=1 and n=2 remain.
    service->setRecordLimit(2);
    ASSERT_EQ(service->requests().size(), 2u);
    EXPECT_EQ(service->requests()[0].query, "n=1");

    // Once full, each new record pushes out the oldest: after n=3 to n=5, n=4 and n=5 remain.
    for (int i = 3; i < 6; ++i)
        post("/plain?n=" + std::to_string(i), body);
    const std::vector<RecordedRequest> requests = service->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].query, "n=4");
    EXPECT_EQ(requests[1].query, "n=5");

    // A limit of 0 records nothing at all.
    service->setRecordLimit(0);
    post("/plain", body);
    EXPECT_TRUE(service->requests().empty());
}

// Each handler below waits until all of them run: served one at a time, the first would wait in vain.
TEST_F(ServiceTest, ServesConnectionsConcurrently)
{
    constexpr int kClients = 3;
    std::mutex mutex;
    std::condition_variable arrived;
    int running = 0;
    Route meet;
    // The body "{}" carries no signature, so the route must not require one.
    meet.signedBody = false;
    // Each call counts itself under the mutex, wakes the others, then waits up to 20 seconds for
    // all three. Served one at a time, the first call times out with running at 1 and returns
    // failure code 1.
    meet.handler = [&](const RecordedRequest&) {
        std::unique_lock<std::mutex> lock(mutex);
        ++running;
        arrived.notify_all();
        const bool all
            = arrived.wait_for(lock, std::chrono::seconds(20), [&] { return running >= kClients; });
        return all ? ScriptedReply::success() : ScriptedReply::failure(1, "served one at a time");
    };
    service->addRoute("/meet", meet);

    std::vector<std::future<Zov_Client::ZovResponse>> replies;
    for (int i = 0; i < kClients; ++i)
        replies.push_back(std::async(std::launch::async, [this] { return post("/meet", "{}"); }));
    for (auto& reply : replies) {
        const Zov_Client::ZovResponse response = reply.get();
        ASSERT_EQ(response.status, 200) << response.body;
        EXPECT_EQ(parse(response.body)[wire::kReplyCode], 0) << response.body;
    }
}

// A request the take-over wants leaves with its socket unread, to the owner's thread.
TEST_F(ServiceTest, HandsAConnectionOverUnread)
{
    // The owner lives in the test's thread, so take must be called there, not in a server thread.
    QObject owner;
    QByteArray taken;
    QThread* takenIn = nullptr;
    devservice::HttpServer server([](const devservice::HttpRequest&) { return devservice::HttpReply(); });
    devservice::HttpServer::TakeOver takeOver;
    takeOver.wants = [](const devservice::HttpRequest& r) { return r.header("upgrade") == "test"; };
    takeOver.owner = &owner;
    // take now owns the socket: it reads what the server left unread, answers the upgrade, and
    // frees the socket with deleteLater.
    takeOver.take = [&](QTcpSocket* socket, const devservice::HttpRequest&) {
        takenIn = QThread::currentThread();
        taken = socket->readAll();
        socket->write("HTTP/1.1 101 Switching Protocols\r\n\r\n");
        socket->flush();
        socket->deleteLater();
    };
    server.setTakeOver(takeOver);
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(client.waitForConnected(10000));
    const QByteArray request = "GET /chat HTTP/1.1\r\nUpgrade: test\r\nConnection: Upgrade\r\n\r\nrest";
    client.write(request);
    // The handover reaches the owner's thread through its event loop, which only runs while this
    // loop processes events.
    QDeadlineTimer deadline(20000);
    while (taken.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(takenIn, owner.thread());
    // The handed socket still holds the whole request including the trailing rest, so the server
    // consumed none of it.
    EXPECT_EQ(taken, request);
}

// A handler that throws is answered 500 on that request, and the connection goes on to the next one.
TEST_F(ServiceTest, AServerWhoseHandlerThrowsAnswers500)
{
    // Throws only for the request marked n=1, so the next request on the same connection must
    // still get through.
    devservice::HttpServer server([](const devservice::HttpRequest& request) -> devservice::HttpReply {
        if (request.query == "n=1")
            throw std::runtime_error("handler failed");
        return { 200, "fine", "text/plain", 0, false, nullptr };
    });
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(client.waitForConnected(10000));
    // Both requests go out in one write, so the second is already waiting when the first throws.
    client.write(rawRequest(1) + rawRequest(2));
    QDeadlineTimer deadline(20000);
    QByteArray buffer;
    // Waits until two status lines are in and the last body has arrived, or until 20 seconds pass.
    while (buffer.count("HTTP/1.1 ") < 2 || !buffer.endsWith("fine")) {
        if (deadline.hasExpired())
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        buffer += client.readAll();
    }
    EXPECT_TRUE(buffer.startsWith("HTTP/1.1 500 ")) << buffer.toStdString();
    EXPECT_TRUE(buffer.contains("HTTP/1.1 200 OK")) << buffer.toStdString();
    EXPECT_TRUE(buffer.endsWith("fine")) << buffer.toStdString();
}

// The forwarder's streaming threads use OpenSSL and can end while the service exits; OpenSSL's own exit
// handler would free their state a second time. The service's process has none, also once libcurl or Qt
// starts OpenSSL later.
TEST(ServiceProcessDeathTest, OpenSslHasNoExitHandler)
{
    // EXPECT_EXIT runs this in a child process, which must exit with code 0 and write to stderr
    // what noCleanUpAtExit matches.
    EXPECT_EXIT(openssltest::startOpenSslAndExit(), testing::ExitedWithCode(0), openssltest::noCleanUpAtExit());
}
