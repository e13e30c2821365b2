/*
 * Runs one fuzz input against the service in-process. requestsOf splits the input into request
 * lines, each with its '>' attachment lines; run turns each line into a POST HttpRequest, fills
 * its placeholders from earlier results, signs and envelopes the body as the line's prefix asks,
 * and hands it to Service::serve. resultOf decrypts each reply's result with the route's AES key,
 * remember keeps its named members for later requests, and the setup's checker sees it. The
 * routes, the service, the rooms and the placeholder values are all made anew for each input, so
 * nothing carries over from one input to the next.
 */
#include "service_requests.h"

#include "fuzz_check.h"

#include <devservice/chatrooms/chatrooms.h>
#include <devservice/http/httpserver.h>
#include <devservice/http/jsonfields.h>
#include <devservice/forwarder/mediaforwarder.h>
#include <devservice/accounts/membershiproutes.h>
#include <devservice/http/requestverifier.h>
#include <devservice/service.h>
#include <devservice/http/servicetable.h>

#include <json/writer.h>

#include <QByteArray>
#include <QCoreApplication>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fuzzservice {

namespace {

    // The cap is 32 requests. requestsOf reads on until a 33rd request appears, so the 32nd keeps
    // all of its '>' lines, and then drops the extra one.
    constexpr size_t kMaxRequests = 32;

    // One request line, and its '>' lines with the marks stripped, joined with "\r\n".
    struct Request {
        std::string line;
        std::string attachment;
    };

    // The one-line JSON the service receives, with no trailing newline.
    std::string compact(const Json::Value& value)
    {
        Json::FastWriter writer;
        writer.omitEndingLineFeed();
        return writer.write(value);
    }

    std::vector<Request> requestsOf(const std::string& input)
    {
        std::vector<Request> requests;
        size_t start = 0;
        // With start <= size, an input that is empty or ends in '\n' still yields one last empty
        // line, and that line is skipped. A '>' line that comes before any request is dropped.
        while (start <= input.size() && requests.size() <= kMaxRequests) {
            size_t end = input.find('\n', start);
            if (end == std::string::npos)
                end = input.size();
            const std::string line = input.substr(start, end - start);
            if (!line.empty() && line[0] == '>') {
                if (!requests.empty()) {
                    std::string& attachment = requests.back().attachment;
                    attachment += (attachment.empty() ? "" : "\r\n") + line.substr(1);
                }
            } else if (!line.empty()) {
                requests.push_back({ line, std::string() });
            }
            start = end + 1;
        }
        if (requests.size() > kMaxRequests)
            requests.resize(kMaxRequests);
        return requests;
    }

    // The search resumes after the inserted text. A value that itself holds the placeholder is
    // therefore not replaced again, and the loop cannot run forever.
    void replaceAll(std::string& text, const std::string& from, const std::string& to)
    {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    }

    // Adds the members a signed body carries when it lacks them, then its signature.
    std::string sign(const std::string& body, bool membership)
    {
        // A body that is not a JSON object goes out exactly as it was written, unsigned.
        Json::Value object;
        if (!devservice::jsonfields::parse(body, object) || !object.isObject())
            return body;
        // Only missing members are added, so a body may bring its own req_time or platform and
        // still be signed over them.
        const auto ensure = [&](const char* name, const Json::Value& value) {
            if (!object.isMember(name))
                object[name] = value;
        };
        ensure("req_time", 1700000000);
        ensure("platform", 1);
        ensure("platform_type", 1);
        ensure("app_version", "1.0.0");
        ensure("app_name", "Tavimeet");
        if (membership) {
            ensure("channel_id", 1);
            // Any earlier sign member is removed first, so the signature is computed over the
            // object without it.
            object.removeMember("sign");
            object["sign"] = devservice::md5Hex(devservice::membershipSignatureText(object));
        } else {
            ensure("client", "desktop");
            object.removeMember("sign");
            object["sign"] = devservice::md5Hex(devservice::signatureText(object));
        }
        return compact(object);
    }

    // A reply's result, decrypted when it came encrypted; none when it does not read.
    std::optional<Json::Value> resultOf(const std::string& replyBody, const std::string& aesKey)
    {
        Json::Value reply;
        if (!devservice::jsonfields::parse(replyBody, reply))
            return std::nullopt;
        // A string result is taken to be a cipher. Any other result, such as an object, is
        // returned as it stands.
        Json::Value result = devservice::jsonfields::member(reply, "result");
        if (const std::optional<std::string> cipher = devservice::jsonfields::toString(result)) {
            const std::optional<std::string> plain = devservice::aesDecrypt(*cipher, aesKey);
            // A string that does not decipher, or that does not parse once deciphered, makes the
            // whole result unreadable, and nothing is remembered from it.
            if (!plain || !devservice::jsonfields::parse(*plain, result))
                return std::nullopt;
        }
        return result;
    }

    // Keeps what a result names for the placeholders of later requests.
    void remember(const Json::Value& result, std::map<std::string, std::string>& values)
    {
        // Strings are stored as they are and integers are stored as decimal text. A later result
        // overwrites an earlier one, so the placeholders always hold the most recent value.
        for (const char* name : { "room_id", "owner_key", "token", "id", "user_id", "order_id", "auto_login_token" }) {
            const Json::Value& value = devservice::jsonfields::member(result, name);
            if (const std::optional<std::string> text = devservice::jsonfields::toString(value))
                values[name] = *text;
            else if (const std::optional<int64_t> number = devservice::jsonfields::toInt64(value))
                values[name] = std::to_string(*number);
        }
    }

} // namespace

void initialize()
{
    // These are static because QCoreApplication keeps references to argc and argv for as long as
    // it lives.
    static int argc = 1;
    static char name[] = "fuzz_service";
    static char* argv[] = { name, nullptr };
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
}

void run(const Setup& setup, const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    devservice::RouteTable routes;
    setup.routes(routes);
    // Options made once: their default routes are the whole table, built anew on every construction.
    static const devservice::Service::Options base = [] {
        devservice::Service::Options made;
        made.routes.clear();
        made.https = false;
        made.recordLimit = 16;
        return made;
    }();
    // The options are copied from the static base and then given this input's routes. Because of
    // that, no route from one input leaks into the next.
    devservice::Service::Options options = base;
    options.routes = routes;
    devservice::Service service(options);
    if (setup.afterStart)
        setup.afterStart(service);
    // Only the chat-room targets get a room service. For the others it is null when it is passed
    // to serve.
    std::unique_ptr<devservice::ChatRoomService> rooms
        = setup.chatRooms ? std::make_unique<devservice::ChatRoomService>() : nullptr;

    std::map<std::string, std::string> values;
    for (const Request& request : requestsOf(input)) {
        if (setup.frames && request.line.rfind("frame ", 0) == 0) {
            const auto read = devservice::ChatRoomService::readFrame(request.line.substr(6));
            // Exactly one of these must hold: a Refused frame carries a refusal text, and any
            // other kind carries none.
            FUZZ_CHECK((read.kind == devservice::ChatRoomService::Frame::Refused) != read.refusal.empty());
            continue;
        }
        const size_t space1 = request.line.find(' ');
        // A line without a space has no target and is skipped. For example, "se200 /api/x {...}"
        // gives how "se200", target "/api/x", and the rest as the body.
        if (space1 == std::string::npos)
            continue;
        const std::string how = request.line.substr(0, space1);
        const size_t space2 = request.line.find(' ', space1 + 1);
        const std::string target = request.line.substr(
            space1 + 1, space2 == std::string::npos ? std::string::npos : space2 - space1 - 1);
        std::string body = space2 == std::string::npos ? std::string() : request.line.substr(space2 + 1);

        // room_id is written as "$room" and owner_key as "$key". Every other remembered name is
        // written as "$" followed by the name itself.
        for (const auto& [name, value] : values) {
            const std::string placeholder = "$" + std::string(name == "room_id" ? "room"
                    : name == "owner_key"                                      ? "key"
                                                                               : name);
            replaceAll(body, placeholder, value);
        }
        replaceAll(body, "$offer", QByteArray::fromStdString(request.attachment).toBase64().toStdString());

        devservice::HttpRequest http;
        http.method = "POST";
        http.version = "HTTP/1.1";
        const size_t question = target.find('?');
        http.path = target.substr(0, question);
        http.query = question == std::string::npos ? std::string() : target.substr(question + 1);
        const auto route = routes.find(http.path);
        // A path with no route gets an empty key. Its envelope and its result decryption then use
        // that empty key.
        const std::string aesKey = route != routes.end() ? route->second.aesKey : std::string();

        // Everything after the first 'e' is the version text, inserted unquoted. "se200" signs the
        // body and then wraps it with version 200. A prefix that has 's' is signed as the program
        // signs, even if it also has 'm'.
        const size_t envelopeAt = how.find('e');
        const std::string signing = how.substr(0, envelopeAt);
        if (signing.find('s') != std::string::npos)
            body = sign(body, false);
        else if (signing.find('m') != std::string::npos)
            body = sign(body, true);
        if (envelopeAt != std::string::npos) {
            body = "{\"params\":\"" + devservice::aesEncrypt(body, aesKey)
                + "\",\"version\":" + how.substr(envelopeAt + 1) + "}";
        }
        http.body = body;
        http.headers.emplace_back("host", "127.0.0.1:1");
        http.headers.emplace_back("content-type", "application/json");
        // The token is sent from the request after the one whose result first held it, and it is
        // sent on every request after that.
        if (values.count("token"))
            http.headers.emplace_back("authorization", "Bearer " + values["token"]);

        const devservice::HttpReply reply = service.serve(http, rooms.get(), setup.forwarder);
        // A route that throws is answered 500: a fault of the route, whatever the input.
        FUZZ_CHECK(reply.status != 500);
        if (const std::optional<Json::Value> result = resultOf(reply.body, aesKey)) {
            remember(*result, values);
            if (setup.checkResult)
                setup.checkResult(*result);
        }
    }
    // The forwarder outlives the input, so each stream this input opened is closed here before the
    // next input runs.
    if (setup.forwarder) {
        for (const long long id : setup.forwarder->streams())
            setup.forwarder->close(id);
    }
}

} // namespace fuzzservice
