// The local service's SDP paths with its WebRTC relay: any body, and any offer (in base64) published or
// played (see service_requests.h for the input's form; "$offer" takes the request's '>' lines). No answer
// carries more than one video and one audio stream.
#include "fuzz_check.h"
#include "service_requests.h"

#include <devservice/http/jsonfields.h>
#include <devservice/forwarder/mediaforwarder.h>
#include <devservice/meetings/meetingroutes.h>

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>

// Full stacks for allocations: GLib's first quark table, which it leaves unreferenced on purpose once
// GStreamer's names outgrow it, is then known by its load-time constructor, as the leak suppressions name it.
// (Fast unwinding stops at g_malloc inside GLib, which has no frame pointers.)
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

namespace {

devservice::MediaForwarder* forwarder = nullptr;

// An answer carries one video and one audio stream at most (a queue and its thread each, for a player): no
// m-line of a kind that has a port and is not inactive follows another. A line it rejects (port 0) is out of
// its BUNDLE group.
void checkAnswer(const Json::Value& result)
{
    const std::optional<std::string> encoded
        = devservice::jsonfields::toString(devservice::jsonfields::member(result, "sdp"));
    if (!encoded)
        return;
    const std::string sdp = QByteArray::fromBase64(QByteArray::fromStdString(*encoded)).toStdString();
    std::map<std::string, int> open;
    std::string kind;
    bool closed = true;
    bool rejected = false;
    std::set<std::string> bundled;
    std::set<std::string> rejectedMids;
    const auto count = [&] {
        if (!kind.empty() && !closed)
            ++open[kind];
    };
    size_t start = 0;
    while (start < sdp.size()) {
        size_t end = sdp.find('\n', start);
        if (end == std::string::npos)
            end = sdp.size();
        std::string line = sdp.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        start = end + 1;
        if (line.rfind("m=", 0) == 0) {
            count();
            const size_t space = line.find(' ');
            kind = line.substr(2, space == std::string::npos ? std::string::npos : space - 2);
            closed = space == std::string::npos || line.compare(space + 1, 2, "0 ") == 0;
            rejected = space != std::string::npos && line.compare(space + 1, 2, "0 ") == 0;
        } else if (line.rfind("a=group:BUNDLE ", 0) == 0) {
            for (size_t at = 15; at < line.size();) {
                const size_t end = std::min(line.find(' ', at), line.size());
                bundled.insert(line.substr(at, end - at));
                at = end + 1;
            }
        } else if (line.rfind("a=mid:", 0) == 0 && rejected) {
            rejectedMids.insert(line.substr(6));
        } else if (line == "a=inactive") {
            closed = true;
        }
    }
    count();
    FUZZ_CHECK(open["video"] <= 1 && open["audio"] <= 1);
    for (const std::string& mid : rejectedMids)
        FUZZ_CHECK(!bundled.count(mid));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzservice::initialize();
    devservice::MediaForwarder::Options options;
    options.iceAddresses = { "127.0.0.1" };
    options.gatheringTimeout = std::chrono::milliseconds(500);
    forwarder = new devservice::MediaForwarder(options); // lives as long as the process
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzservice::Setup setup;
    setup.routes = [](devservice::RouteTable& routes) {
        devservice::addMeetingRoutes(routes);
        for (auto route = routes.begin(); route != routes.end();)
            route = route->first.find("getRtcSdp") != std::string::npos ? std::next(route) : routes.erase(route);
    };
    setup.forwarder = forwarder;
    setup.checkResult = checkAnswer;
    fuzzservice::run(setup, data, size);
    return 0;
}
