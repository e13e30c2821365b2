// How a GLib signal handler or a pad probe keeps the shared object it works on: its data holds a
// reference, released with the handler or probe. Private to the forwarder's files.
#pragma once

#include <glib-object.h>

#include <memory>

namespace devservice {

namespace forwarding {

    template <typename T> gpointer holder(const std::shared_ptr<T>& object)
    {
        return new std::shared_ptr<T>(object);
    }
    template <typename T> void releaseHolder(gpointer data, GClosure*)
    {
        delete static_cast<std::shared_ptr<T>*>(data);
    }
    template <typename T> T& held(gpointer data) { return **static_cast<std::shared_ptr<T>*>(data); }
    // The same for a pad probe's data.
    template <typename T> void releaseProbeHolder(gpointer data)
    {
        delete static_cast<std::shared_ptr<T>*>(data);
    }

} // namespace forwarding

} // namespace devservice
