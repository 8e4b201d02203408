// The run's own directory on Win32: TEMP is the user's own there, so a fresh
// name made with CreateDirectory is enough.
#include "platform/run_directory.h"

#include <random>

#include "platform/environment.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/windows_api.h"

namespace keva {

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
        if (name.size() > kLongestRunPath) return;
        if (::CreateDirectoryW(WidePath(name).c_str(), nullptr)) {
            // Held without delete sharing: it cannot be renamed or removed
            // while the run works in it.
            held_ = THostHandle(reinterpret_cast<intptr_t>(
                ::CreateFileW(WidePath(name).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)));
            if (!held_.Valid()) {
                ::RemoveDirectoryW(WidePath(name).c_str());
                return;
            }
            path_ = name;
            made_ = true;
            return;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return;  // a new name is no help
    }
}

RunDirectory::~RunDirectory() {
    if (!made_) return;
    held_.Close();
    // Fails, as meant, when something is left in it: a setup program still
    // running holds its own file, which then stays with the directory.
    ::RemoveDirectoryW(WidePath(path_).c_str());
}

bool RunDirectory::DeleteFile(const std::string& name) const {
    // The held directory is still at its path, and the file system itself
    // finds the name in any letter case.
    return made_ && ::DeleteFileW(WidePath(path_ + "\\" + name).c_str()) != 0;
}

}  // namespace keva
