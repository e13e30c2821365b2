/*
 * Drives the ZovNet client against a local devservice::Service and, for the header tests, against
 * a bare socket listener, then checks what reached the other side. The fixture starts the service
 * in SetUp with one echo handler behind three paths, then points TAVICAST_CA_FILE at the service's
 * authority. Tests shape the next answers with script() and read the recorded requests back
 * through requests(). Each call returns a ZovResponse whose status holds the HTTP status, or a
 * transfer error code when no HTTP exchange happened, with a text in body.
 */
#include <korvex/zovnet.h>

#include <devservice/service.h>

#include "support/free_port.h"
#include "support/scoped_env.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

using devservice::ScriptedReply;
using Zov_Client::ZovNet;
using Zov_Client::ZovResponse;

namespace {

// Reads the whole file in binary, so the zero bytes of a downloaded body compare exactly. A file
// that cannot be opened gives an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The local service with "/echo", which answers with the request body as its result. Plain HTTP unless a
// test needs TLS (a TLS exchange is slow under the sanitizers); over HTTPS the client trusts the service's
// authority through TAVICAST_CA_FILE.
class ZovNetTest : public ::testing::Test {
protected:
    void SetUp() override { start(false); }

    // Builds a fresh service over HTTP or HTTPS as asked. /slow and /drop share the echo handler
    // and differ only by the replies tests script on them. The trust variable is set only after
    // start, once caFile() names the service's authority.
    void start(bool https)
    {
        devservice::Service::Options options;
        options.https = https;
        service = std::make_unique<devservice::Service>(options);
        devservice::Route echo;
        echo.signedBody = false;
        // The recorded body becomes the reply's result, which tests find quoted inside the
        // response body.
        echo.handler = [](const devservice::RecordedRequest& r) { return ScriptedReply::success(r.body); };
        service->addRoute("/echo", echo);
        service->addRoute("/slow", echo);
        service->addRoute("/drop", echo);
        std::string error;
        ASSERT_TRUE(service->start(&error)) << error;
        trust.emplace("TAVICAST_CA_FILE", service->caFile());
    }

    // Declared before service, so it is destroyed after it. It is held in an optional because it
    // can be built only once the service has started.
    std::optional<ScopedEnv> trust;
    std::unique_ptr<devservice::Service> service;
};

class ZovNetTlsTest : public ZovNetTest {
protected:
    // Same routes, served over HTTPS.
    void SetUp() override { start(true); }
};

} // namespace

TEST_F(ZovNetTlsTest, PostsBodyAndHeadersOverVerifiedTls)
{
    ZovNet client(service->baseUrl());
    client.appendHeader("X-One", "1");
    client.appendHeader("Content-Type", "application/json");
    // Bytes above 127 in the body test that it reaches the service byte for byte. The check on the
    // expect header below shows the client sends none for a body of this size.
    const std::string body
        = "{\"a\": \"\xe4\xb8\xad\"}" + std::string(3000, ' '); // above curl's Expect threshold
    // The query stays in the path argument; the service records it apart from the path.
    const ZovResponse response = client.post("/echo?x=1", body);

    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_NE(response.body.find("\"result\""), std::string::npos);
    const auto requests = service->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/echo");
    EXPECT_EQ(requests[0].query, "x=1");
    EXPECT_EQ(requests[0].body, body);
    // Header names are looked up in lower case, whatever case the client sent.
    EXPECT_EQ(requests[0].header("x-one"), "1");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(requests[0].header("expect"), "");
}

TEST_F(ZovNetTest, HttpStatusAndBodyPassThrough)
{
    ScriptedReply notFound;
    notFound.status = 404;
    // rawBody is sent as written rather than wrapped like the echo's result, so the body compares
    // whole.
    notFound.rawBody = "gone";
    service->script("/echo", notFound);

    const ZovResponse response = ZovNet(service->baseUrl()).post("/echo", "{}");
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(response.body, "gone");
}

// Failures without an HTTP exchange report libcurl's code, always above 0, with a readable text.
TEST_F(ZovNetTest, TransferFailuresReportTheirCode)
{
    ScriptedReply slow = ScriptedReply::success();
    // Ten seconds of delay against the one-second client timeout set below.
    slow.delayMs = 10000;
    ScriptedReply dropped;
    dropped.drop = true;

    const struct {
        const char* name;
        std::function<ZovResponse()> run;
        std::vector<int> codes;
    } cases[] = {
        { "refused",
            [] {
                // Nothing listens on this loopback port, so the connection is refused.
                return ZovNet("http://127.0.0.1:" + std::to_string(closedLoopbackPort())).post("/echo", "{}");
            },
            { 7 } },
        { "time-out",
            [&] {
                service->script("/slow", slow);
                ZovNet client(service->baseUrl());
                client.setTimeoutMs(1000);
                return client.post("/slow", "{}");
            },
            { 28 } },
        { "dropped",
            [&] {
                service->script("/drop", dropped);
                return ZovNet(service->baseUrl()).post("/drop", "{}");
            },
            { 52, 56 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ZovResponse response = c.run();
        EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), response.status), c.codes.end())
            << response.status;
        EXPECT_FALSE(response.body.empty());
    }
}

// Verification is on by default; the authority of TAVICAST_CA_FILE is trusted besides the system's.
TEST_F(ZovNetTlsTest, CertificateTrust)
{
    {
        // With the variable unset, the service's authority is unknown to the client, so
        // verification fails with status 60 before any HTTP exchange.
        ScopedEnv noTrust("TAVICAST_CA_FILE", std::nullopt);
        const ZovResponse response = ZovNet(service->baseUrl()).post("/echo", "{}");
        EXPECT_EQ(response.status, 60);
        EXPECT_FALSE(response.body.empty());
    }
    {
        // A trust file that does not exist gives the same failure rather than turning verification
        // off.
        ScopedEnv badTrust("TAVICAST_CA_FILE", std::string("/nonexistent/ca.pem"));
        EXPECT_EQ(ZovNet(service->baseUrl()).post("/echo", "{}").status, 60);
    }
    ScopedEnv noTrust("TAVICAST_CA_FILE", std::nullopt);
    ZovNet client(service->baseUrl());
    // With peer and host checks both off and no trust file, the request to the same service goes
    // through.
    client.setVerifyPeer(false);
    client.setVerifyHost(false);
    EXPECT_EQ(client.post("/echo", "{}").status, 200);
}

TEST_F(ZovNetTest, DownloadReplacesTheFileOnlyOnSuccess)
{
    QTemporaryDir dir;
    const std::string target = dir.filePath("file.json").toStdString();
    // The target starts as "old", so each step can show whether the download replaced it.
    std::ofstream(target) << "old";

    ScriptedReply missing;
    missing.status = 404;
    missing.rawBody = "none";
    service->script("/echo", missing);
    ZovNet client(service->baseUrl());
    // A 404 reply leaves the existing file untouched.
    EXPECT_EQ(client.download("/echo", target).status, 404);
    EXPECT_EQ(readFile(target), "old");

    ScriptedReply file;
    // The length is given explicitly, so the leading zero byte stays part of the 8-byte body.
    file.rawBody = std::string("\0\1binary", 8);
    service->script("/echo", file);
    const ZovResponse response = client.download("/echo", target);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(readFile(target), std::string("\0\1binary", 8));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1); // no temporary left behind

    ScriptedReply partial;
    // 206 also counts as success here: the file is replaced with the body.
    partial.status = 206;
    partial.rawBody = "whole";
    service->script("/echo", partial);
    EXPECT_EQ(client.download("/echo", target).status, 206);
    EXPECT_EQ(readFile(target), "whole");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);

    // Downloads are sent as GET, unlike post.
    EXPECT_EQ(service->requests().back().method, "GET");
}

TEST_F(ZovNetTest, BodiesBeyondTheBoundFailInMemoryAndOnDisk)
{
    QTemporaryDir dir;
    const std::string target = dir.filePath("file.bin").toStdString();
    std::ofstream(target) << "old";

    ScriptedReply huge;
    // One byte over kMaxBodyBytes. It is scripted twice: one reply for the post and one for the
    // download.
    huge.rawBody = std::string(static_cast<size_t>(Zov_Client::kMaxBodyBytes) + 1, 'x');
    service->script("/echo", huge);
    service->script("/echo", huge);
    ZovNet client(service->baseUrl());
    // Both a buffered reply and a file download stop with status 23 once the body passes the
    // bound.
    EXPECT_EQ(client.post("/echo", "{}").status, 23);
    EXPECT_EQ(client.download("/echo", target).status, 23);
    EXPECT_TRUE(readFile(target) == "old") << "the old file stays"; // no 32 MiB text in a failure
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1); // no temporary left behind
}

TEST_F(ZovNetTest, SeparateClientsWorkFromManyThreads)
{
    std::vector<std::thread> threads;
    // Each of 4 threads posts 5 times with its own client, 20 requests in all. A body such as 203
    // (thread 2, request 3) is unique, so finding it quoted in the reply shows each answer matched
    // its own request.
    std::atomic<int> successes { 0 };
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const std::string body = std::to_string(t * 100 + i);
                const ZovResponse response = ZovNet(service->baseUrl()).post("/echo", body);
                if (response.status == 200 && response.body.find("\"" + body + "\"") != std::string::npos)
                    ++successes;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(successes, 20);
    EXPECT_EQ(service->requests().size(), 20u);
}

// A service restarted with a new authority written to the same file is trusted at once.
TEST(ZovNetTrust, FollowsTheCaFileWhenItIsRewritten)
{
    QTemporaryDir dir;
    // Both runs use the same path. Each run's service writes its own authority there, while the
    // environment variable stays set from the start.
    const std::string caFile = dir.filePath("ca.pem").toStdString();
    ScopedEnv trust("TAVICAST_CA_FILE", caFile);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        devservice::Service::Options options;
        options.caFile = caFile;
        // The service goes out of scope at the end of each run, so the second run starts a new one
        // with a new authority.
        devservice::Service service(options);
        devservice::Route echo;
        echo.signedBody = false;
        service.addRoute("/echo", echo);
        std::string error;
        ASSERT_TRUE(service.start(&error)) << error;
        EXPECT_EQ(ZovNet(service.baseUrl()).post("/echo", "{}").status, 200);
    }
}

// A thread's requests to one service share a connection, whichever client object makes them; another thread
// has its own. Over TLS, the connection stays verified: a client that trusts nothing still fails.
TEST_F(ZovNetTlsTest, RequestsOfAThreadReuseItsConnection)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(ZovNet(service->baseUrl()).post("/echo", "{}").status, 200);
    // A request from another thread, which must arrive on a connection of its own.
    std::thread([this] { EXPECT_EQ(ZovNet(service->baseUrl()).post("/echo", "{}").status, 200); }).join();

    const std::vector<devservice::RecordedRequest> requests = service->requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].connection, requests[0].connection);
    EXPECT_EQ(requests[2].connection, requests[0].connection);
    EXPECT_NE(requests[3].connection, requests[0].connection);

    // Peer verification is off for this client only. Its request must not ride on the connection
    // made by the verified clients.
    ZovNet unverified(service->baseUrl());
    unverified.setVerifyPeer(false);
    EXPECT_EQ(unverified.post("/echo", "{}").status, 200);
    EXPECT_NE(service->requests().back().connection, requests[0].connection);
}

// A connection verified under one authority is not used again once the trust names another: the request
// connects anew and is verified against the new trust, so it fails.
TEST_F(ZovNetTlsTest, AChangedTrustIsNotBypassedByAReusedConnection)
{
    // Leaves a verified connection to service open for this thread.
    ASSERT_EQ(ZovNet(service->baseUrl()).post("/echo", "{}").status, 200);
    // A second service, used only for its authority file.
    devservice::Service other;
    std::string error;
    ASSERT_TRUE(other.start(&error)) << error;
    {
        ScopedEnv otherTrust("TAVICAST_CA_FILE", other.caFile());
        EXPECT_EQ(ZovNet(service->baseUrl()).post("/echo", "{}").status, 60);
    }
    EXPECT_EQ(ZovNet(service->baseUrl()).post("/echo", "{}").status, 200);
    // Only the two successful requests reached service; the one made under the other trust never
    // got to it.
    EXPECT_EQ(service->requests().size(), 2u);
}

// A connection the service closed (it stopped) is not used again: the next request connects anew.
TEST_F(ZovNetTest, AClosedConnectionIsReplaced)
{
    ASSERT_EQ(ZovNet(service->baseUrl()).post("/echo", "{}").status, 200);
    devservice::Service::Options options;
    options.https = false;
    // The new service takes the old port, so the base URL that the kept connection belongs to
    // stays the same.
    options.port = service->port();
    // Stopping the first service closes the connection the client kept.
    service.reset();
    service = std::make_unique<devservice::Service>(options);
    devservice::Route echo;
    echo.signedBody = false;
    service->addRoute("/echo", echo);
    std::string error;
    ASSERT_TRUE(service->start(&error)) << error;
    EXPECT_EQ(ZovNet(service->baseUrl()).post("/echo", "{}").status, 200);
}

namespace {

// A bare TCP listener on 127.0.0.1 that keeps the raw bytes of every request it gets and answers each with
// 200 "ok", so that what went on the wire is seen as sent, below any HTTP parser.
class RawListener {
public:
    // Binds to port 0 on loopback so the system picks a free port, which getsockname reads back.
    // On any failure it returns with no thread and port 0.
    RawListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(m_fd, 8) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~RawListener()
    {
        // serve checks the flag between 50 ms polls, so the join below returns soon after the flag
        // is set, unless a request is still being read.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // Counts accepted connections. Each answer closes its connection, so every request that
    // reached the listener adds one.
    int connections() const { return m_connections; }
    std::string received() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }

private:
    // Accepts one connection at a time, reads one request from it, records its bytes, answers and
    // closes. A client can therefore never reuse a connection here.
    void serve()
    {
        while (!m_stop) {
            pollfd waiting { m_fd, POLLIN, 0 };
            if (::poll(&waiting, 1, 50) <= 0)
                continue;
            const int connection = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0)
                continue;
            ++m_connections;
            const std::string request = readRequest(connection);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_bytes += request;
            }
            // Connection: close and the fixed Content-Length of 2 let the client end the reply at
            // "ok".
            const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
            (void)!::write(connection, answer.data(), answer.size());
            ::close(connection);
        }
    }
    // The head and a body of Content-Length bytes, or what came within a few seconds.
    static std::string readRequest(int connection)
    {
        std::string bytes;
        size_t wanted = std::string::npos;
        char chunk[4096];
        // wanted stays npos until the head is complete, so reading goes on at least until then.
        while (bytes.size() < wanted) {
            pollfd waiting { connection, POLLIN, 0 };
            if (::poll(&waiting, 1, 5000) <= 0)
                break;
            const ssize_t got = ::read(connection, chunk, sizeof chunk);
            if (got <= 0)
                break;
            bytes.append(chunk, size_t(got));
            const size_t headEnd = bytes.find("\r\n\r\n");
            if (headEnd != std::string::npos && wanted == std::string::npos) {
                // Only an exact "Content-Length: " that lies within the head counts, and 16 is the
                // length of that text. For a head ending at offset 100 with Content-Length: 2,
                // wanted is 100 + 4 + 2 = 106.
                const size_t field = bytes.find("Content-Length: ");
                const size_t bodyLength
                    = field < headEnd ? std::strtoul(bytes.c_str() + field + 16, nullptr, 10) : 0;
                wanted = headEnd + 4 + bodyLength;
            }
        }
        return bytes;
    }

    // The bound socket, or -1 when socket() failed.
    int m_fd = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_connections { 0 };
    // Guards m_bytes, which the serve thread appends to and received() copies.
    mutable std::mutex m_mutex;
    std::string m_bytes;
};

} // namespace

// A header whose name or value holds CR, LF or NUL would add lines of its own (or go out cut short): the
// request fails before anything is sent, and the listener gets no request at all. A clean header reaches
// the same listener as written.
TEST(ZovNetHeaders, LineBreaksInAHeaderSendNothing)
{
    RawListener listener;
    ZovNet clean(listener.url());
    clean.appendHeader("Authorization", "Bearer abc");
    // A clean header first: it should give one connection, with the header line on the wire as
    // written.
    ASSERT_EQ(clean.post("/p", "{}").status, 200);
    ASSERT_NE(listener.received().find("\r\nAuthorization: Bearer abc\r\n"), std::string::npos)
        << listener.received();
    ASSERT_EQ(listener.connections(), 1);

    const struct {
        std::string name;
        std::string value;
    } cases[] = {
        { "Authorization", "Bearer abc\r\nX-Injected: yes\r\nCookie: session=stolen" },
        { "Authorization", "Bearer abc\nX-Injected: yes" },
        { "Authorization", "Bearer abc\rX-Injected: yes" },
        { "Authorization", std::string("Bearer abc\0X-Injected: yes", 26) },
        { "X-Injected: yes\r\nAuthorization", "Bearer abc" },
        { std::string("X-Injected\0Authorization", 24), "Bearer abc" },
    };
    for (const auto& c : cases) {
        // PrintToString shows control characters in escaped form, so the trace stays one readable
        // line.
        SCOPED_TRACE(testing::PrintToString(c.name + ": " + c.value));
        ZovNet client(listener.url());
        client.appendHeader("Content-Type", "application/json");
        client.appendHeader(c.name, c.value);
        client.appendHeader("X-After", "1");
        // Both a post and a get are tried with the same client. Each must fail with status 43 and
        // name the cause.
        for (const ZovResponse& response : { client.post("/p", "{}"), client.get("/p") }) {
            EXPECT_EQ(response.status, 43);
            EXPECT_NE(response.body.find("CR, LF or NUL"), std::string::npos) << response.body;
            EXPECT_EQ(response.body.find("Bearer"), std::string::npos) << "the value is never quoted";
        }
    }
    // Still one connection: none of the twelve rejected requests (six cases, two each) reached the
    // listener.
    EXPECT_EQ(listener.connections(), 1) << listener.received();
    EXPECT_EQ(listener.received().find("X-Injected"), std::string::npos);
}
