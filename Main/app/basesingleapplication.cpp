#include "app/basesingleapplication.h"

#include "global/settings.h"

#include <bridge/bg_log.h>
#include <bridge/bridge_init.h>

namespace {

constexpr char kPluginFile[] = "libMemvia.so";
constexpr int kInstanceTimeoutMs = 1000;

} // namespace

BaseSingleApplication::BaseSingleApplication(int& argc, char** argv)
    : SingleApplication(argc, argv, true, SingleApplication::PerUser, kInstanceTimeoutMs)
{
    // The settings were read at the framework's start, before this process knew its role. A primary may
    // follow one that still ends: that one saved its session's settings before it gave up the place, so
    // they are read again now, before the plug-in and the windows read them.
    if (isPrimary() && !reloadSettings())
        BG_LOGW("the settings were not read again as the primary instance started");
    const char* const modules[] = { kPluginFile };
    const int loaded = bg::LoadModules(modules, 1, true);
    BG_LOGE("BaseSingleApplication loaded modules count = %d", loaded);
}
