// The process environment and the program's own path on Win32, read and set
// through the wide functions (see wide_path.h for their legacy form).
#include "platform/environment.h"

#include <cwchar>

#include "platform/win32/wide_path.h"
#include "platform/win32/windows_api.h"

namespace keva {

namespace {

bool NamesTemp(const std::wstring& entry) {
    // Windows matches variable names regardless of letter case.
    const auto starts = [&](const wchar_t* prefix) {
        return ::_wcsnicmp(entry.c_str(), prefix, std::wcslen(prefix)) == 0;
    };
    return starts(L"TEMP=") || starts(L"TMP=");
}

}  // namespace

std::vector<std::string> GetDOSEnvironment() {
    std::vector<std::string> entries;
    bool hasTemp = false;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
            // Entries that begin with "=" are the shell's current directory
            // per drive, not variables.
            if (*entry == L'=') continue;
            hasTemp = hasTemp || NamesTemp(entry);
            entries.push_back(LegacyPath(entry));
        }
        ::FreeEnvironmentStringsW(block);
    }
    // A session always has TEMP; should this one lack it, the system's own
    // temporary directory stands in.
    if (!hasTemp) {
        wchar_t path[MAX_PATH + 1] = {};
        DWORD n = ::GetTempPathW(MAX_PATH + 1, path);
        if (n > MAX_PATH) n = 0;
        if (n > 3 && path[n - 1] == L'\\') --n;  // "C:\TEMP\" -> "C:\TEMP", not "C:\"
        entries.push_back("TEMP=" + LegacyPath(std::wstring(path, n)));
    }
    return entries;
}

void SetTempForPrograms(const std::string& directory) {
    // CreateProcess passes this process's environment on.
    const std::wstring wide = WidePath(directory);
    ::SetEnvironmentVariableW(L"TEMP", wide.c_str());
    ::SetEnvironmentVariableW(L"TMP", wide.c_str());
}

std::string ModuleFileName() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            return LegacyPath(path);
        }
        path.resize(path.size() * 2);  // cut short: try a larger buffer
    }
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) return {argv, argv + argc};
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(LegacyPath(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

bool HostTakesSlashSwitches() { return true; }

}  // namespace keva
