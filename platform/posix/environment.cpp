// The host environment, seen as a legacy session sees it.
#include "platform/environment.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/dos_files.h"

extern char** environ;

namespace keva {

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

void SetTempForPrograms(const std::string& directory) {
    const std::string host = dos::HostPath(directory);
    ::setenv("TEMP", host.c_str(), 1);
    ::setenv("TMP", host.c_str(), 1);
}

std::string ModuleFileName() {
    // The kernel's own link to the running file: it opens that file whatever
    // its host name holds ("\" would be taken for a separator), and wherever
    // it was moved meanwhile.
    return "/proc/self/exe";
}

std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv, argv + argc}; }

bool HostTakesSlashSwitches() { return false; }

}  // namespace keva
