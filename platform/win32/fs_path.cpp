// Host paths for the standard library's file functions. Apart from the
// text conversions, so that a program that never calls them (the installer)
// does not carry the library's path support.
#include <filesystem>
#include <string>

#include "platform/text_codec.h"
#include "platform/win32/wide_path.h"

namespace keva {

std::filesystem::path FsPath(const std::string& host) { return WidePath(host); }
std::string HostPathOf(const std::filesystem::path& path) { return LegacyPath(path.wstring()); }

}  // namespace keva
