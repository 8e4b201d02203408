// The process environment and the program's own path on Win32.
#include "platform/environment.h"

#include <cstring>

#include "platform/win32/windows_api.h"

namespace keva {

namespace {

bool NamesTemp(const std::string& entry) {
    // Windows matches variable names regardless of letter case.
    const auto starts = [&](const char* prefix) {
        return ::_strnicmp(entry.c_str(), prefix, std::strlen(prefix)) == 0;
    };
    return starts("TEMP=") || starts("TMP=");
}

}  // namespace

std::vector<std::string> GetDOSEnvironment() {
    std::vector<std::string> entries;
    bool hasTemp = false;
    if (char* block = ::GetEnvironmentStringsA()) {
        for (const char* entry = block; *entry != '\0'; entry += std::strlen(entry) + 1) {
            // Entries that begin with "=" are the shell's current directory
            // per drive, not variables.
            if (*entry == '=') continue;
            entries.emplace_back(entry);
            hasTemp = hasTemp || NamesTemp(entries.back());
        }
        ::FreeEnvironmentStringsA(block);
    }
    // A session always has TEMP; should this one lack it, the system's own
    // temporary directory stands in.
    if (!hasTemp) {
        char path[MAX_PATH + 1] = {};
        DWORD n = ::GetTempPathA(sizeof path, path);
        if (n > 3 && path[n - 1] == '\\') --n;  // "C:\TEMP\" -> "C:\TEMP", not "C:\"
        entries.push_back("TEMP=" + std::string(path, n));
    }
    return entries;
}

void SetTempForPrograms(const std::string& directory) {
    // CreateProcess passes this process's environment on.
    ::SetEnvironmentVariableA("TEMP", directory.c_str());
    ::SetEnvironmentVariableA("TMP", directory.c_str());
}

std::string ModuleFileName() {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);  // cut short: try a larger buffer
    }
}

}  // namespace keva
