#include <devservice/offerrules.h>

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

    // The payload number an attribute value ("96 VP8/90000", "96 nack pli", "97 apt=96") starts with; -1
    // when it starts otherwise. `rest` points past the blank that follows.
    int leadingPayload(const char* value, const char** rest)
    {
        if (!value || !g_ascii_isdigit(*value))
            return -1;
        int payload = 0;
        for (; g_ascii_isdigit(*value); ++value) {
            payload = payload * 10 + (*value - '0');
            if (payload > 127)
                return -1;
        }
        while (*value == ' ')
            ++value;
        *rest = value;
        return payload;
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

    // Keeps in `media` only its kind's forwarded codec, that codec's retransmission formats and the feedback
    // the forwarder honours. False, leaving it as it is, when it has no such codec.
    bool keepCarried(GstSDPMedia* media, const char* codec)
    {
        std::set<int> kept;
        std::map<int, int> retransmissionOf; // rtx payload → its codec's payload
        std::set<int> retransmissions;
        for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
            const GstSDPAttribute* attribute = gst_sdp_media_get_attribute(media, a);
            const char* rest = nullptr;
            const int payload = leadingPayload(attribute->value, &rest);
            if (payload < 0)
                continue;
            if (std::strcmp(attribute->key, "rtpmap") == 0) {
                if (namesCodec(rest, codec))
                    kept.insert(payload);
                else if (namesCodec(rest, "rtx"))
                    retransmissions.insert(payload);
            } else if (std::strcmp(attribute->key, "fmtp") == 0 && g_str_has_prefix(rest, "apt=")) {
                retransmissionOf[payload] = std::atoi(rest + 4);
            }
        }
        if (kept.empty())
            return false;
        for (int payload : retransmissions) {
            const auto of = retransmissionOf.find(payload);
            if (of != retransmissionOf.end() && kept.count(of->second))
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
            if (payload < 0 && attribute->value && attribute->value[0] == '*') // feedback for every format
                for (rest = attribute->value + 1; *rest == ' ';)
                    ++rest;
            if ((payload >= 0 && !kept.count(payload)) || (feedback && !honouredFeedback(rest ? rest : "")))
                gst_sdp_media_remove_attribute(media, a);
        }
        return true;
    }

    // The payload type an answer's m-line gave its kind's forwarded codec; -1 when it has none.
    int answeredPayload(const GstSDPMedia* media, const char* codec)
    {
        for (guint f = 0; f < gst_sdp_media_formats_len(media); ++f) {
            const char* rest = nullptr;
            const int payload = leadingPayload(gst_sdp_media_get_format(media, f), &rest);
            if (payload < 0)
                continue;
            for (guint a = 0; a < gst_sdp_media_attributes_len(media); ++a) {
                const GstSDPAttribute* attribute = gst_sdp_media_get_attribute(media, a);
                if (std::strcmp(attribute->key, "rtpmap") == 0
                    && leadingPayload(attribute->value, &rest) == payload && namesCodec(rest, codec))
                    return payload;
            }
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

AnswerReading readAnswer(const std::string& sdp)
{
    AnswerReading reading;
    const Sdp answer = parseSdp(sdp);
    if (!answer) {
        reading.error = "the answer is not an SDP answer with media";
        return reading;
    }
    std::set<std::string> open;
    for (guint i = 0; i < gst_sdp_message_medias_len(answer.get()); ++i) {
        const GstSDPMedia* media = gst_sdp_message_get_media(answer.get(), i);
        const std::string kind = mediaKind(media);
        const char* codec = carriedCodec(kind);
        const bool carries = codec && isOpen(media);
        reading.payloads.push_back(carries ? answeredPayload(media, codec) : -1);
        if (!carries)
            continue;
        if (reading.payloads.back() < 0) {
            reading.refusal = Refusal::NoCarriedCodec;
            reading.error = "the offer's " + kind + " m-line " + std::to_string(i) + " did not get " + codec
                + ", the only " + kind + " codec forwarded";
            return reading;
        }
        if (!open.insert(kind).second) {
            reading.refusal = Refusal::ExtraMedia;
            reading.error = "the answer has more than one open " + kind + " m-line";
            return reading;
        }
    }
    reading.ok = true;
    return reading;
}

} // namespace devservice::offerrules
