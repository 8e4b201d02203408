// The run's own directory on Win32: TEMP is the user's own there, so a fresh
// name made with CreateDirectory is enough.
#include "platform/run_directory.h"

#include <random>

#include "platform/environment.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/windows_api.h"

namespace keva {

namespace {

constexpr size_t kLongestPath = 254;  // "\" and a name still fit in 255 bytes

}  // namespace

RunDirectory::RunDirectory(const std::string& parent) {
    // Below the program's own file nothing exists or can be made: every file
    // operation of a run that has no directory fails there.
    path_ = ModuleFileName() + "\\kiv";
    if (parent.empty()) return;
    std::string base = parent;
    if (base.back() != '\\' && base.back() != '/') base += '\\';
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = base + "kiv" + std::to_string(100000 + random() % 900000);
        if (name.size() > kLongestPath) return;
        if (::CreateDirectoryW(WidePath(name).c_str(), nullptr)) {
            path_ = name;
            made_ = true;
            return;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return;  // a new name is no help
    }
}

RunDirectory::~RunDirectory() {
    // Fails, as meant, when something is left in it: a setup program still
    // running holds its own file, which then stays with the directory.
    if (made_) ::RemoveDirectoryW(WidePath(path_).c_str());
}

}  // namespace keva
