// The forwarder's record of a published stream, shared by its files. Private to them.
#pragma once

#include <devservice/forwarder/mediaforwarder.h>

#include "forwarderpeer_p.h"

#ifndef GST_USE_UNSTABLE_API
#define GST_USE_UNSTABLE_API
#endif
#include <gst/gst.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace devservice {

// A stream, and its publisher as a peer of the forwarder: its webrtcbin, its life, and `gone` once the
// publisher left (closed, failed, or said goodbye for all it sends).
struct MediaForwarder::Stream : forwarding::Peer {
    using Peer::Peer;

    long long id = 0;
    GstElement* pipeline = nullptr;
    std::vector<std::string> kinds; // of the offer's m-lines, in order
    std::map<guint, GstElement*> tees; // by m-line
    gint64 created = forwarding::now();
    std::atomic<gint64> lastMedia { 0 };
    GstElement* rtpbin = nullptr; // the publisher's webrtcbin's

    // The publisher's sources as its media and its goodbyes show them: those whose media came (the first
    // kSourcesKept), and those of them that said goodbye since (a subset). A source whose media comes again
    // is back. Each source's first goodbye is logged, and no other: one that comes back and goes again as
    // often as it likes adds no lines. Goodbyes end the stream once a source was seen for each of its
    // `forwardedLines` (set before any media) and all of them said one.
    static constexpr size_t kSourcesKept = 32;
    size_t forwardedLines = 0;
    std::mutex sourcesMutex;
    std::set<guint32> sending;
    std::set<guint32> departed;
    std::set<guint32> logged; // a subset of sending

    std::mutex graphMutex; // guards players and changes to the pipeline's graph
    std::vector<std::shared_ptr<Player>> players;
    unsigned nextPlayer = 0;

    std::mutex
        erroredMutex; // names of players whose elements posted errors; never held across a state change
    std::set<std::string> errored;

    GstElement* teeFor(const std::string& kind)
    {
        for (guint i = 0; i < kinds.size(); ++i) {
            if (kinds[i] == kind && tees.count(i))
                return tees[i];
        }
        return nullptr;
    }
};

} // namespace devservice
