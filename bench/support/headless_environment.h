#pragma once

// The environment a benchmark's programs inherit.

#include <cstdlib>

namespace benchsupport {

// Headless programs, media on loopback only, GStreamer's plug-in registry kept in `gstRegistryFile` for every
// program (each may have a HOME of its own), no proxy look-up. What the caller set already stays.
inline void setHeadlessEnvironment(const char* gstRegistryFile)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("TAVICAST_ICE_ADDRESSES", "127.0.0.1", 0);
    ::setenv("GST_REGISTRY", gstRegistryFile, 0);
    ::setenv("GIO_USE_PROXY_RESOLVER", "dummy", 0);
}

} // namespace benchsupport
