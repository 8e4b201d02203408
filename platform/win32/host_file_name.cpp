// File names on Windows, apart from the encodings so that the installer,
// which gives every stored name to the host through here, links no more.
#include "platform/text_codec.h"
#include "platform/win32/wide_path.h"
#include "platform/win32/windows_api.h"

namespace keva {

// File names go to the host through the wide functions in their legacy form
// (wide_path.h), which holds every character.
std::optional<std::string> HostFileName(const std::string& utf8) {
    if (utf8.empty()) return std::string();
    const int length = static_cast<int>(utf8.size());
    const int n =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(), n);
    return LegacyPath(wide);
}

std::string Utf8FileName(const std::string& host) {
    const std::wstring wide = WidePath(host);
    if (wide.empty()) return {};
    const int length = static_cast<int>(wide.size());
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace keva
