#include <devservice/forwarder/offerrules.h>

#include <gst/sdp/sdp.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

namespace devservice::offerrules {

namespace {

    using Refusal = ForwarderAnswer::Refusal;

    struct SdpFree {
        void operator()(GstSDPMessage* message) const { gst_sdp_message_free(message); }
    };
    using Sdp = std::unique_ptr<GstSDPMessage, SdpFree>;

    // Null unless the text is an SDP message with media.
    Sdp parseSdp(const std::string& text)
    {
        GstSDPMessage* message = nullptr;
        if (gst_sdp_message_new(&message) != GST_SDP_OK)
            return nullptr;
        Sdp parsed(message);
        if (gst_sdp_message_parse_buffer(
                reinterpret_cast<const guint8*>(text.data()), guint(text.size()), message)
                != GST_SDP_OK
            || gst_sdp_message_medias_len(message) == 0)
            return nullptr;
        return parsed;
    }

    std::string mediaKind(const GstSDPMedia* media)
    {
        const char* kind = gst_sdp_media_get_media(media);
        return kind ? kind : "";
    }

    // The codec of each kind the forwarder carries; null for any other kind.
    const char* carriedCodec(const std::string& kind)
    {
        if (kind == "video")
            return "VP8";
        if (kind == "audio")
            return "OPUS";
        return nullptr;
    }

    bool hasAttribute(const GstSDPMedia* media, const char* key)
    {
        for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
            if (std::strcmp(gst_sdp_media_get_attribute(media, a)->key, key) == 0)
                return true;
        }
        return false;
    }

    bool hasAttribute(const GstSDPMessage* message, const char* key)
    {
        for (guint a = 0; a < gst_sdp_message_attributes_len(message); ++a) {
            if (std::strcmp(gst_sdp_message_get_attribute(message, a)->key, key) == 0)
                return true;
        }
        return false;
    }

    // A payload number (0 to 127) at the start of `text`, read up to the first character that is not a digit;
    // -1 when there is none or it is larger. `end` points past its digits.
    int payloadNumber(const char* text, const char** end)
    {
        if (!text || !g_ascii_isdigit(*text))
            return -1;
        int payload = 0;
        for (; g_ascii_isdigit(*text); ++text) {
            payload = payload * 10 + (*text - '0');
            if (payload > 127)
                return -1;
        }
        *end = text;
        return payload;
    }

    // The payload number an attribute value ("96 VP8/90000", "96 nack pli", "97 apt=96") starts with; -1
    // when it starts otherwise. `rest` points past the blank that follows.
    int leadingPayload(const char* value, const char** rest)
    {
        const char* end = nullptr;
        const int payload = payloadNumber(value, &end);
        if (payload < 0 || (*end != ' ' && *end != '\0'))
            return -1;
        while (*end == ' ')
            ++end;
        *rest = end;
        return payload;
    }

    // The payload an "apt=" parameter names, among the fmtp parameters `rest` ("apt=96;rtx-time=3000");
    // -1 when there is none, or more than one, or it is not a payload number.
    int associatedPayload(const char* rest)
    {
        int found = -1;
        int seen = 0;
        for (const char* at = rest; *at;) {
            while (*at == ' ' || *at == ';')
                ++at;
            if (g_str_has_prefix(at, "apt=")) {
                const char* end = nullptr;
                found = payloadNumber(at + 4, &end);
                ++seen;
                if (found < 0 || (*end != ';' && *end != ' ' && *end != '\0'))
                    return -1;
                at = end;
            }
            while (*at && *at != ';')
                ++at;
        }
        return seen == 1 ? found : -1;
    }

    // The payloads an m-line lists (its formats), each a number from 0 to 127; others are no payload.
    std::set<int> listedPayloads(const GstSDPMedia* media)
    {
        std::set<int> listed;
        for (guint f = 0; f < gst_sdp_media_formats_len(media); ++f) {
            const char* rest = nullptr;
            const int payload = leadingPayload(gst_sdp_media_get_format(media, f), &rest);
            if (payload >= 0 && *rest == '\0')
                listed.insert(payload);
        }
        return listed;
    }

    // Whether a feedback kind ("nack", "nack pli", "ccm fir", "transport-cc", "goog-remb") is one the
    // forwarder honours: it serves retransmissions and passes picture-loss and full-picture requests
    // upstream. Congestion feedback needs header extensions and estimators it does not run.
    bool honouredFeedback(const char* kind)
    {
        return std::strcmp(kind, "nack") == 0 || std::strcmp(kind, "nack pli") == 0
            || std::strcmp(kind, "ccm fir") == 0;
    }

    // Whether an m-line may carry media: it has a port, or shares the first one's ("bundle-only", port 0),
    // and is not inactive.
    bool isOpen(const GstSDPMedia* media)
    {
        return (gst_sdp_media_get_port(media) != 0 || hasAttribute(media, "bundle-only"))
            && !hasAttribute(media, "inactive");
    }

    // Whether an open m-line goes the way the side needs: a publisher's must send, a player's receive. The
    // m-line's own direction, else the session's, else both ways.
    bool goesTheSidesWay(const GstSDPMessage* message, const GstSDPMedia* media, Side side)
    {
        const char* against = side == Side::Publish ? "recvonly" : "sendonly";
        if (hasAttribute(media, "sendrecv") || hasAttribute(media, "sendonly")
            || hasAttribute(media, "recvonly"))
            return !hasAttribute(media, against);
        if (hasAttribute(message, "inactive"))
            return false;
        return !hasAttribute(message, against);
    }

    // Whether a payload's rtpmap names `codec` exactly ("VP8", not another codec GStreamer cannot read).
    bool namesCodec(const char* rest, const char* codec)
    {
        const size_t length = std::strcspn(rest, "/");
        return length == std::strlen(codec) && g_ascii_strncasecmp(rest, codec, length) == 0;
    }

    // Whether a payload's rtpmap is `codec` at the clock rate every player is told: VP8/90000, opus/48000
    // (an Opus packet tells its own channels). A publisher's other clock would reach players stamped at a
    // rate they do not read.
    bool mapsCarried(const char* rest, const char* codec)
    {
        if (!namesCodec(rest, codec))
            return false;
        const char* clock = rest + std::strcspn(rest, "/");
        const char* expected = g_ascii_strcasecmp(codec, "VP8") == 0 ? "/90000" : "/48000";
        const size_t length = std::strlen(expected);
        return std::strncmp(clock, expected, length) == 0 && (clock[length] == '\0' || clock[length] == '/');
    }

    // What each payload an m-line lists is: its one rtpmap name ("VP8/90000"), and for a retransmission
    // format the payload it repeats. A payload the m-line does not list is none of its formats, whatever
    // its attributes say; one mapped twice is no codec at all.
    struct Formats {
        std::map<int, std::string> names;
        std::map<int, int> repeats; // rtx payload → the payload it repeats
    };

    Formats formatsOf(const GstSDPMedia* media)
    {
        const std::set<int> listed = listedPayloads(media);
        Formats formats;
        std::set<int> mappedTwice;
        std::map<int, int> fmtps; // payload → its fmtp lines
        for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
            const GstSDPAttribute* attribute = gst_sdp_media_get_attribute(media, a);
            const char* rest = nullptr;
            const int payload = leadingPayload(attribute->value, &rest);
            if (payload < 0 || !listed.count(payload))
                continue;
            if (std::strcmp(attribute->key, "rtpmap") == 0) {
                if (!formats.names.emplace(payload, rest).second)
                    mappedTwice.insert(payload);
            } else if (std::strcmp(attribute->key, "fmtp") == 0) {
                if (++fmtps[payload] == 1)
                    formats.repeats[payload] = associatedPayload(rest);
                else
                    formats.repeats[payload] = -1;
            }
        }
        for (int payload : mappedTwice)
            formats.names.erase(payload);
        return formats;
    }

    // Keeps in `media` only its kind's forwarded codec, that codec's retransmission formats and the feedback
    // the forwarder honours. False, leaving it as it is, when it lists no such codec.
    bool keepCarried(GstSDPMedia* media, const char* codec)
    {
        const Formats formats = formatsOf(media);
        std::set<int> kept;
        for (const auto& [payload, name] : formats.names) {
            if (mapsCarried(name.c_str(), codec))
                kept.insert(payload);
        }
        if (kept.empty())
            return false;
        // Only the codec's own: a retransmission format repeating another one repeats nothing carried.
        const std::set<int> codecPayloads = kept;
        for (const auto& [payload, name] : formats.names) {
            const auto repeats = formats.repeats.find(payload);
            if (namesCodec(name.c_str(), "rtx") && repeats != formats.repeats.end()
                && codecPayloads.count(repeats->second))
                kept.insert(payload);
        }
        for (guint f = gst_sdp_media_formats_len(media); f-- > 0;) {
            const char* rest = nullptr;
            if (!kept.count(leadingPayload(gst_sdp_media_get_format(media, f), &rest)))
                gst_sdp_media_remove_format(media, f);
        }
        for (guint a = gst_sdp_media_attributes_len(media); a-- > 0;) {
            const GstSDPAttribute* attribute = gst_sdp_media_get_attribute(media, a);
            const bool feedback = std::strcmp(attribute->key, "rtcp-fb") == 0;
            if (!feedback && std::strcmp(attribute->key, "rtpmap") != 0
                && std::strcmp(attribute->key, "fmtp") != 0)
                continue;
            const char* rest = nullptr;
            const int payload = leadingPayload(attribute->value, &rest);
            const bool everyFormat = payload < 0 && attribute->value && attribute->value[0] == '*';
            if (everyFormat)
                for (rest = attribute->value + 1; *rest == ' ';)
                    ++rest;
            // An attribute of no payload it keeps (or of none at all) goes, and feedback it does not honour.
            if ((!everyFormat && !kept.count(payload)) || (feedback && !honouredFeedback(rest ? rest : "")))
                gst_sdp_media_remove_attribute(media, a);
        }
        return true;
    }

    // The payload type an answer's m-line gave its kind's forwarded codec; -1 when it has none.
    int answeredPayload(const GstSDPMedia* media, const char* codec)
    {
        const Formats formats = formatsOf(media);
        for (guint f = 0; f < gst_sdp_media_formats_len(media); ++f) {
            const char* rest = nullptr;
            const auto name = formats.names.find(leadingPayload(gst_sdp_media_get_format(media, f), &rest));
            if (name != formats.names.end() && mapsCarried(name->second.c_str(), codec))
                return name->first;
        }
        return -1;
    }

    // Why an offer cannot be carried whole; Refusal::None when it can be. `goes`: which m-lines are open, of
    // a forwarded kind and go the side's way.
    Refusal offerProblem(
        const std::vector<Line>& lines, const std::vector<bool>& goes, Side side, std::string& error)
    {
        const char* way = side == Side::Publish ? "sends" : "receives";
        if (std::none_of(lines.begin(), lines.end(), [](const Line& line) { return line.forwarded; })) {
            error = std::string("the offer ") + way
                + " neither VP8 video nor Opus audio, the only codecs forwarded";
            return Refusal::NoCarriedCodec;
        }
        std::set<std::string> kinds;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& kind = lines[i].kind;
            if (!goes[i])
                continue;
            if (!kinds.insert(kind).second) {
                error = std::string("the offer ") + way + " on more than one open " + kind
                    + " m-line; one video and one audio stream are carried at most";
                return Refusal::ExtraMedia;
            }
            if (side == Side::Publish && !lines[i].forwarded) {
                error = "the offer's " + kind + " m-line " + std::to_string(i) + " has no "
                    + carriedCodec(kind) + ", the only " + kind + " codec forwarded";
                return Refusal::NoCarriedCodec;
            }
        }
        return Refusal::None;
    }

} // namespace

OfferReading readOffer(const std::string& sdp, Side side)
{
    OfferReading reading;
    const Sdp offer = parseSdp(sdp);
    if (!offer) {
        reading.error = "the offer is not an SDP offer with media";
        return reading;
    }
    std::vector<bool> goes; // open, of a forwarded kind, the side's way
    for (guint i = 0; i < gst_sdp_message_medias_len(offer.get()); ++i) {
        auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(offer.get(), i));
        Line line { mediaKind(media), false };
        const char* codec = carriedCodec(line.kind);
        goes.push_back(codec && isOpen(media) && goesTheSidesWay(offer.get(), media, side));
        line.forwarded = goes.back() && keepCarried(media, codec);
        reading.lines.push_back(line);
    }
    reading.refusal = offerProblem(reading.lines, goes, side, reading.error);
    if (reading.refusal != Refusal::None)
        return reading;
    gchar* text = gst_sdp_message_as_text(offer.get());
    reading.offer = text;
    g_free(text);
    reading.ok = true;
    return reading;
}

AnswerReading readAnswer(const std::string& sdp, const std::vector<Line>& offered)
{
    AnswerReading reading;
    const Sdp answer = parseSdp(sdp);
    if (!answer || gst_sdp_message_medias_len(answer.get()) != offered.size()) {
        reading.error = "the answer is not an SDP answer with the offer's m-lines";
        return reading;
    }
    std::vector<int> payloads;
    for (guint i = 0; i < offered.size(); ++i) {
        const GstSDPMedia* media = gst_sdp_message_get_media(answer.get(), i);
        const std::string& kind = offered[i].kind;
        const char* codec = carriedCodec(kind);
        // An answer's m-line without a port is rejected, whatever else it says ("bundle-only" is the
        // offerer's word alone).
        const bool open = gst_sdp_media_get_port(media) != 0 && !hasAttribute(media, "inactive");
        const int payload = open && codec && mediaKind(media) == kind ? answeredPayload(media, codec) : -1;
        if (offered[i].forwarded && payload < 0) {
            reading.refusal = Refusal::NoCarriedCodec;
            reading.error = "the offer's " + kind + " m-line " + std::to_string(i) + " was not answered "
                + (codec ? codec : "") + ", the only " + kind + " codec forwarded";
            return reading;
        }
        if (!offered[i].forwarded && open && codec) {
            reading.refusal = Refusal::ExtraMedia;
            reading.error = "the answer opens the offer's " + kind + " m-line " + std::to_string(i)
                + ", which carries nothing forwarded";
            return reading;
        }
        payloads.push_back(offered[i].forwarded ? payload : -1);
    }
    reading.payloads = payloads;
    reading.ok = true;
    return reading;
}

namespace {

    // The first identification tag of a description's BUNDLE group; empty without one.
    std::string firstBundledMid(const GstSDPMessage* sdp)
    {
        for (guint a = 0; a < gst_sdp_message_attributes_len(sdp); ++a) {
            const GstSDPAttribute* attribute = gst_sdp_message_get_attribute(sdp, a);
            if (std::strcmp(attribute->key, "group") != 0 || !g_str_has_prefix(attribute->value, "BUNDLE"))
                continue;
            gchar** mids = g_strsplit(attribute->value + 6, " ", -1);
            std::string first;
            for (gchar** mid = mids; *mid && first.empty(); ++mid)
                first = *mid;
            g_strfreev(mids);
            return first;
        }
        return std::string();
    }

} // namespace

std::string placeableAnswer(const std::string& sdp, const std::vector<Line>& lines)
{
    const Sdp answer = parseSdp(sdp);
    if (!answer || gst_sdp_message_medias_len(answer.get()) != lines.size())
        return sdp;
    // The offerer's tagged line (the first of its BUNDLE group, which webrtcbin's answer repeats) holds the
    // bundle's transport: rejecting it would reject the whole group, and an offerer keeps its candidates on
    // it. Not forwarded, it stays in the group, answered inactive.
    const std::string taggedMid = firstBundledMid(answer.get());
    std::set<std::string> rejected;
    std::vector<GstSDPAttribute> moved;
    for (guint i = 0; i < lines.size(); ++i) {
        auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(answer.get(), i));
        const char* lineMid = gst_sdp_media_get_attribute_val(media, "mid");
        if (lines[i].forwarded || (lineMid && !taggedMid.empty() && taggedMid == lineMid))
            continue;
        gst_sdp_media_set_port_info(media, 0, 0);
        if (const char* mid = gst_sdp_media_get_attribute_val(media, "mid"))
            rejected.insert(mid);
        for (guint a = gst_sdp_media_attributes_len(media); a-- > 0;) {
            const GstSDPAttribute* attribute = gst_sdp_media_get_attribute(media, a);
            if (std::strcmp(attribute->key, "candidate") != 0
                && std::strcmp(attribute->key, "end-of-candidates") != 0)
                continue;
            GstSDPAttribute copy;
            gst_sdp_attribute_set(&copy, attribute->key, attribute->value);
            moved.insert(moved.begin(), copy);
            gst_sdp_media_remove_attribute(media, a);
        }
    }
    // The group keeps the forwarded lines; the first of them carries the transport, candidates included.
    std::string firstMid;
    for (guint a = 0; a < gst_sdp_message_attributes_len(answer.get()); ++a) {
        const GstSDPAttribute* attribute = gst_sdp_message_get_attribute(answer.get(), a);
        if (std::strcmp(attribute->key, "group") != 0 || !g_str_has_prefix(attribute->value, "BUNDLE"))
            continue;
        std::string group = "BUNDLE";
        gchar** mids = g_strsplit(attribute->value + 6, " ", -1);
        for (gchar** mid = mids; *mid; ++mid) {
            if (**mid && !rejected.count(*mid)) {
                group += std::string(" ") + *mid;
                if (firstMid.empty())
                    firstMid = *mid;
            }
        }
        g_strfreev(mids);
        GstSDPAttribute replaced;
        gst_sdp_attribute_set(&replaced, "group", group.c_str());
        gst_sdp_message_replace_attribute(answer.get(), a, &replaced);
    }
    for (guint i = 0; i < lines.size(); ++i) {
        auto* media = const_cast<GstSDPMedia*>(gst_sdp_message_get_media(answer.get(), i));
        const char* mid = gst_sdp_media_get_attribute_val(media, "mid");
        if (!lines[i].forwarded || !mid || firstMid != mid)
            continue;
        for (GstSDPAttribute& attribute : moved)
            gst_sdp_media_add_attribute(media, attribute.key, attribute.value);
        break;
    }
    for (GstSDPAttribute& attribute : moved)
        gst_sdp_attribute_clear(&attribute);
    gchar* text = gst_sdp_message_as_text(answer.get());
    std::string placed = text;
    g_free(text);
    return placed;
}

} // namespace devservice::offerrules
