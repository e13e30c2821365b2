/*
 * Watches a stream pipeline's bus synchronously, acting only on error messages and dropping every
 * message. For each error it logs it, then blames one player's connection or the whole stream by
 * walking up from the failing element.
 */
#include "streambus_p.h"

#include <cstring>
#include <mutex>

namespace devservice {

namespace forwarding {

    using Stream = MediaForwarder::Stream;

    namespace {

        // An element of the stream failed: the webrtcbin it belongs to tells whose connection broke.
        void noteError(Stream& stream, GstMessage* message)
        {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            g_message("forwarder: stream %lld: %s: %s", stream.id, GST_OBJECT_NAME(GST_MESSAGE_SRC(message)),
                error ? error->message : "error");
            if (error)
                g_error_free(error);
            // The first ancestor named "player-…" is recorded in errored and the stream lives on.
            // Reaching "publisher", or the top without a player, marks the whole stream gone.
            for (GstObject* object = GST_MESSAGE_SRC(message); object; object = GST_OBJECT_PARENT(object)) {
                const char* name = GST_OBJECT_NAME(object);
                if (g_str_has_prefix(name, "player-")) {
                    std::lock_guard<std::mutex> lock(stream.erroredMutex);
                    stream.errored.insert(name);
                    return;
                }
                if (std::strcmp(name, "publisher") == 0)
                    break;
            }
            stream.gone = true;
        }

    } // namespace

    GstBusSyncReply onBusMessage(GstBus*, GstMessage* message, gpointer data)
    {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
            noteError(*static_cast<Stream*>(data), message);
        gst_message_unref(message);
        // A sync handler that returns GST_BUS_DROP owns the message, hence the unref above;
        // nothing reaches the asynchronous bus queue.
        return GST_BUS_DROP;
    }

} // namespace forwarding

} // namespace devservice
