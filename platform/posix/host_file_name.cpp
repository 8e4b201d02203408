// File names on POSIX, apart from the encodings so that the installer, which
// gives every stored name to the host through here, links no iconv.
#include "platform/text_codec.h"

namespace keva {

// File names are bytes here; the desktop and the terminal read them as UTF-8.
std::optional<std::string> HostFileName(const std::string& utf8) { return utf8; }
std::string Utf8FileName(const std::string& host) { return host; }

}  // namespace keva
