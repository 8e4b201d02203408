#pragma once
// Texts handed to the window toolkit's labels. The toolkit reads "@" as the
// start of a drawn symbol: "@->" becomes an arrow, and a text with an "@"
// further on is cut there ("support@example.com" shows as "support" and an
// empty symbol). "@@" shows one "@". The configured texts must show exactly
// as given, so every "@" is doubled. "&" stays as it is: the static text and
// the buttons take it as their accelerator mark, the message box's text shows
// it unchanged. The toolkit takes UTF-8; the texts are Windows-1252.
#include <string>

#include "platform/ansi_text.h"

namespace keva {

inline std::string WithoutSymbols(const std::string& text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : Utf8FromAnsi(text)) {
        escaped += c;
        if (c == '@') escaped += '@';
    }
    return escaped;
}

}  // namespace keva
