// The host environment, seen as a legacy session sees it.
#include "platform/environment.h"

#include <unistd.h>

#include <cstdlib>

extern char** environ;

std::vector<std::string> GetDOSEnvironment() {
    std::vector<std::string> entries;
    bool hasTemp = false;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string text = *entry;
        // Names are matched as the host matches them: with their exact case.
        hasTemp = hasTemp || text.starts_with("TEMP=") || text.starts_with("TMP=");
        entries.push_back(std::move(text));
    }
    // A legacy session always has TEMP; a host may define neither variable.
    if (!hasTemp) {
        const char* tmpdir = std::getenv("TMPDIR");
        entries.push_back(std::string("TEMP=") +
                          (tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp"));
    }
    return entries;
}

std::string ModuleFileName() {
    // The link names the running file; an empty answer means it is unknown.
    std::string path(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0) return {};
        if (static_cast<size_t>(n) < path.size()) {
            path.resize(static_cast<size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}
