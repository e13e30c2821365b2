// The studio's "Basic.ini" as any bytes: it loads without fault, and every value it takes is in its range.
#include "fuzz_check.h"
#include "scratch_dir.h"

#include "studiosettings.h"

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// This is set once in LLVMFuzzerInitialize, and every input then rewrites the same file.
std::string settingsPath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    settingsPath = scratchDir("studio") + "/Basic.ini";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* file = std::fopen(settingsPath.c_str(), "wb");
    // A file that cannot be opened stops the run rather than loading some earlier input's bytes.
    FUZZ_CHECK(file);
    // An empty input skips fwrite and leaves an empty file.
    FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, file) == size);
    std::fclose(file);

    StudioSettings settings;
    // The ranges are checked only when load accepts the file. A rejected file has nothing to
    // check.
    if (settings.load(QString::fromStdString(settingsPath))) {
        FUZZ_CHECK(settings.fps >= 1 && settings.fps <= 120);
        FUZZ_CHECK(settings.bitrateKbps >= 50 && settings.bitrateKbps <= 100000);
        FUZZ_CHECK(settings.keyFrameSec >= 1 && settings.keyFrameSec <= 60);
        FUZZ_CHECK(settings.rateControl >= 0 && settings.rateControl <= 2);
        FUZZ_CHECK(settings.encoder >= 0 && settings.encoder <= 1);
        FUZZ_CHECK(settings.outputSize.width() >= 2 && settings.outputSize.width() <= 8192);
        FUZZ_CHECK(settings.outputSize.height() >= 2 && settings.outputSize.height() <= 8192);
    }
    return 0;
}
