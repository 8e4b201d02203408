// Host paths for the standard library's file functions. Apart from the
// text conversions, so that a program that never calls them (the installer)
// does not carry the library's path support.
#include <filesystem>
#include <string>

#include "platform/text_codec.h"

namespace keva {

std::filesystem::path FsPath(const std::string& host) { return host; }
std::string HostPathOf(const std::filesystem::path& path) { return path.string(); }

}  // namespace keva
