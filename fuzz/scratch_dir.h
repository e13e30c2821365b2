#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// The target's own folder under /tmp ("/tmp/tavicast-fuzz-<name>-XXXXXX"), made on first use and removed with
// everything in it when the process ends. A folder that cannot be made ends the run: a target writing
// elsewhere would share its files with every other run.
inline const std::string& scratchDir(const char* name)
{
    struct Folder {
        std::string path;
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder = [name] {
        std::string pattern = std::string("/tmp/tavicast-fuzz-") + name + "-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        return Folder { pattern };
    }();
    return folder.path;
}
