/*
 * Drives BaseNet's asynchronous and synchronous posts against a scripted local service route that
 * opens the envelope with kKey, and checks how each reply shape maps to the errcode, errmsg and
 * result a caller receives. SetUp registers the route and saves the static timeout, and TearDown
 * restores it, so a test that shortens the timeout does not affect later tests. Each test scripts
 * the route's next reply, posts, waits on a Completion, and reads what the callback recorded. The
 * last test builds its own service outside the fixture so it can control which certificate
 * authority is trusted.
 */
#include "base/basenet.h"

#include "memvia/memvia_fixture.h"

#include "support/free_port.h"
#include "support/scoped_env.h"

#include <devservice/http/requestverifier.h>

namespace {

// Route path shared by the scripted service and every posted URL; kKey is the AES key used both by
// the route and by the enciphered replies built below.
constexpr char kPath[] = "/rules";
constexpr char kKey[] = "norvo.zq_&^%*_84";

// Writes without the trailing newline FastWriter appends by default, so the text can be used
// verbatim as a raw reply body.
std::string compactJson(const Json::Value& value)
{
    Json::FastWriter writer;
    writer.omitEndingLineFeed();
    return writer.write(value);
}

// Builds a successful reply envelope with errcode 0 and errmsg "ok". encrypt 1 marks result as
// cipher text, and version decides whether an enciphered result is accepted, as the rows with 100
// and 200 show.
std::string replyText(int encrypt, int version, const std::string& result)
{
    Json::Value reply(Json::objectValue);
    reply["errcode"] = 0;
    reply["errmsg"] = "ok";
    reply["encrypt"] = encrypt;
    reply["version"] = version;
    reply["result"] = result;
    return compactJson(reply);
}

// Wraps literal bytes and a status, so a row can send bodies the success and failure helpers would
// not produce, such as HTML or a JSON array.
devservice::ScriptedReply raw(const std::string& body, int status = 200)
{
    devservice::ScriptedReply reply;
    reply.status = status;
    reply.rawBody = body;
    return reply;
}

// One table row: the scripted reply, and the errcode, errmsg and result the callback must receive
// for it.
struct ReplyCase {
    const char* name;
    devservice::ScriptedReply reply;
    int errcode;
    std::string errmsg;
    std::string result;
};

// The request engine against a route of the local service that opens the membership envelope.
class RequestEngine : public MembershipFixture {
protected:
    // The route must exist before any post, and signedBody is off so only the envelope is opened.
    // The timeout is read through the class rather than an instance, so it is shared state that
    // TearDown puts back.
    void SetUp() override
    {
        MembershipFixture::SetUp();
        devservice::Route route;
        route.aesKey = kKey;
        route.envelope = true;
        route.signedBody = false;
        service->addRoute(kPath, route);
        url = service->baseUrl() + kPath;
        defaultTimeoutMs = BaseNet::timeoutMs();
    }
    void TearDown() override { BaseNet::setTimeoutMs(defaultTimeoutMs); }

    // Posts a fixed body with an optional token and first checks that the callback has not run
    // synchronously. It then waits for the callback and returns the Completion by value, so
    // callers can read calls, errcode, errmsg and result directly.
    Completion post(const std::string& target, const std::string& token = std::string())
    {
        Completion completion;
        net.postAsync(target, BaseNet::makeBody(R"({"a": 1})"), completion.callback(), true, token);
        EXPECT_EQ(completion.calls, 0) << "the callback runs later, through the event loop";
        EXPECT_TRUE(completion.wait());
        return completion;
    }

    BaseNet net;
    std::string url;
    long defaultTimeoutMs = 0;
};

} // namespace

TEST_F(RequestEngine, ReplyRules)
{
    const std::string upgrade = "服务已经升级，请升级到更高版本！";
    devservice::ScriptedReply wrongKey = devservice::ScriptedReply::success(Json::Value("{}"));
    wrongKey.encrypt = true;
    wrongKey.wrongKey = true;
    // A 404 maps to -404 and keeps the page text, and non-JSON maps to -10. A missing or textual
    // errcode, or a non-object, gives -1. A service errcode passes through unchanged. Enciphered
    // results are accepted at version 100 or with no version, while version 200 gives -1 with the
    // upgrade notice; plain results ignore the version. A wrong key or text that is no cipher
    // gives -11 with one fixed message.
    const ReplyCase cases[] = {
        { "404 with a page", raw("no such page", 404), -404, "no such page", "" },
        { "not JSON", raw("<html>busy</html>"), -10, "<html>busy</html>", "" },
        { "no errcode", raw(R"({"errmsg": "x", "result": "r"})"), -1, "x", "" },
        { "errcode as text", raw(R"({"errcode": "0", "result": "r"})"), -1, "", "" },
        { "JSON but no object", raw("[0]"), -1, "", "" },
        { "service error", devservice::ScriptedReply::failure(5, "five"), 5, "five", "" },
        { "enciphered, version 100", raw(replyText(1, 100, devservice::aesEncrypt(R"({"k":1})", kKey))), 0,
            "ok", R"({"k":1})" },
        { "enciphered, another version", raw(replyText(1, 200, devservice::aesEncrypt("{}", kKey))), -1,
            upgrade, "" },
        { "enciphered, no version",
            raw(R"({"errcode": 0, "encrypt": 1, "result": ")" + devservice::aesEncrypt("plain", kKey)
                + "\"}"),
            0, "", "plain" },
        { "plain result", raw(R"({"errcode": 0, "result": "x"})"), 0, "", "x" },
        { "plain, another version", raw(replyText(0, 200, "x")), 0, "ok", "x" },
        { "enciphered, empty result", raw(replyText(1, 100, "")), 0, "ok", "" },
        { "enciphered under a wrong key", wrongKey, -11, "服务器返回数据解密失败，请重试！", "" },
        { "enciphered text that is no cipher", raw(replyText(1, 100, "not base64!")), -11,
            "服务器返回数据解密失败，请重试！", "" },
    };
    // Every row reuses the same route: script replaces its reply before each post, and
    // SCOPED_TRACE names the failing row.
    for (const ReplyCase& row : cases) {
        SCOPED_TRACE(row.name);
        service->script(kPath, row.reply);
        const Completion completion = post(url);
        EXPECT_EQ(completion.calls, 1);
        EXPECT_EQ(completion.errcode, row.errcode);
        EXPECT_EQ(completion.errmsg, row.errmsg);
        EXPECT_EQ(completion.result, row.result);
        // Every callback must arrive on the QCoreApplication main thread.
        EXPECT_EQ(completion.thread, QCoreApplication::instance()->thread());
    }
}

// Both posts must arrive enveloped at version 100, as JSON, and with a valid membership signature;
// only the one given a token may carry an authorization header.
TEST_F(RequestEngine, SendsTheEnvelopeAndTheTokenHeader)
{
    post(url);
    post(url, "tok-1");
    const auto requests = service->requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_TRUE(request.problem.empty()) << request.problem;
        EXPECT_TRUE(request.enveloped);
        EXPECT_EQ(request.envelopeVersion.asInt(), 100);
        EXPECT_EQ(request.header("content-type"), "application/json");
        EXPECT_TRUE(devservice::verifyMembershipSignature(request.members).valid);
    }
    // The tokenless post sends an empty authorization header, and the token is prefixed with
    // "Bearer ".
    EXPECT_EQ(requests[0].header("authorization"), "");
    EXPECT_EQ(requests[1].header("authorization"), "Bearer tok-1");
}

TEST_F(RequestEngine, CallbackRunsOnceEvenWhenTheServiceStalls)
{
    // A 1000 ms timeout against a 4000 ms delay forces the timeout path, which maps to -28.
    BaseNet::setTimeoutMs(1000);
    devservice::ScriptedReply stall = devservice::ScriptedReply::success(Json::Value("late"));
    stall.delayMs = 4000;
    service->script(kPath, stall);
    Completion stalled;
    net.postAsync(url, BaseNet::makeBody("{}"), stalled.callback(), true, std::string());
    ASSERT_TRUE(stalled.wait());
    EXPECT_EQ(stalled.errcode, -28);
    EXPECT_EQ(stalled.errmsg, "网络请求超时，请重试！") << "the user's words, not the transfer library's";

    // A later exchange completes while the first callback stays at one call.
    BaseNet::setTimeoutMs(defaultTimeoutMs);
    // After the timeout is restored, a new post must succeed while stalled still shows one call,
    // so the abandoned exchange never calls back a second time.
    const Completion next = post(url);
    EXPECT_EQ(next.errcode, 0);
    EXPECT_EQ(stalled.calls, 1);
}

// The module's teardown waits for the exchanges under way: they use the framework's components.
TEST_F(RequestEngine, TeardownWaitsForTheExchangesUnderWay)
{
    // The 1500 ms delay keeps the exchange running when waitForExchanges is called.
    // sendPostedEvents then delivers the callback queued to the event loop, so one call with
    // errcode 0 shows the wait returned only after the reply.
    devservice::ScriptedReply slow = devservice::ScriptedReply::success(Json::Value("slow"));
    slow.delayMs = 1500;
    service->script(kPath, slow);
    Completion completion;
    net.postAsync(url, BaseNet::makeBody("{}"), completion.callback(), true, std::string());
    BaseNet::waitForExchanges();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(completion.calls, 1);
    EXPECT_EQ(completion.errcode, 0);
}

TEST_F(RequestEngine, RefusedConnection)
{
    // The port is expected to have no listener, so the refused connection maps to -7 with the
    // fixed connection message.
    const Completion completion = post("http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + kPath);
    EXPECT_EQ(completion.errcode, -7);
    EXPECT_EQ(completion.errmsg, "无法连接到服务器，请检查网络，再重试！");
}

TEST_F(RequestEngine, SynchronousPostInTheCallingThread)
{
    // postSync returns the errcode and fills result and errmsg through its reference arguments,
    // without a Completion or an event loop.
    service->script(kPath, devservice::ScriptedReply::success(Json::Value("sync")));
    std::string result;
    std::string errmsg;
    EXPECT_EQ(net.postSync(url, BaseNet::makeBody("{}"), true, std::string(), result, errmsg), 0);
    EXPECT_EQ(result, "sync");
}

// HTTPS keeps verifying the peer: the service's authority is trusted only through TAVICAST_CA_FILE.
TEST(RequestEngineTls, UntrustedCertificateFails)
{
    // The test uses its own component and service instead of the fixture, so each block can set
    // the CA variable independently.
    MemviaComponent component;
    devservice::Service service;
    std::string error;
    ASSERT_TRUE(service.start(&error)) << error;
    devservice::Route route;
    route.aesKey = kKey;
    route.envelope = true;
    route.signedBody = false;
    service.addRoute(kPath, route);
    const std::string url = service.baseUrl() + kPath;
    BaseNet net;
    {
        // With the variable removed, the service's certificate fails verification, so postSync
        // returns -60 with the certificate message and the service records no request.
        ScopedEnv noAuthority("TAVICAST_CA_FILE", std::nullopt);
        std::string result;
        std::string errmsg;
        EXPECT_EQ(net.postSync(url, BaseNet::makeBody("{}"), true, std::string(), result, errmsg), -60)
            << errmsg;
        EXPECT_EQ(errmsg, "ssl证书认证失败，请退出杀毒软件，重启软件！");
        EXPECT_TRUE(service.requests().empty());
    }
    // Pointing the variable at the service's CA file makes the same URL succeed, and the service
    // then records exactly one request.
    ScopedEnv authority("TAVICAST_CA_FILE", service.caFile());
    Completion completion;
    net.postAsync(url, BaseNet::makeBody("{}"), completion.callback(), true, std::string());
    ASSERT_TRUE(completion.wait());
    EXPECT_EQ(completion.errcode, 0) << completion.errmsg;
    EXPECT_EQ(service.requests().size(), 1u);
}
