// Encodings through iconv.
#include "platform/text_codec.h"

#include <iconv.h>

#include <cerrno>

namespace keva {

// Returns nullopt only when iconv_open refuses the pair of encodings. Otherwise it returns the
// text converted as far as iconv got; failedAt is set only when a byte sequence is invalid or cut
// off.
std::optional<ConvertedText> ConvertText(const std::string& text, const std::string& from,
                                         const std::string& to) {
    const iconv_t codec = ::iconv_open(to.c_str(), from.c_str());
    if (codec == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    ConvertedText result;
    // iconv advances a non-const input pointer, so it works on a copy of the text.
    std::string input = text;
    char* in = input.data();
    size_t inLeft = input.size();
    // A first guess of four output bytes per input byte plus 16. For 10 input bytes that is 56
    // bytes; E2BIG doubles it as often as needed.
    std::string output(input.size() * 4 + 16, '\0');
    char* out = output.data();
    size_t outLeft = output.size();
    while (inLeft > 0) {
        if (::iconv(codec, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1)) break;
        if (errno == E2BIG) {
            // The offset already written is kept, since the resize may move the buffer and leave
            // out dangling.
            const size_t used = output.size() - outLeft;
            output.resize(output.size() * 2);
            out = output.data() + used;
            outLeft = output.size() - used;
            continue;
        }
        // EILSEQ or EINVAL: a byte sequence with no form, or cut.
        result.failedAt = static_cast<size_t>(in - input.data());
        break;
    }
    // After a full conversion, the flush call writes any closing shift sequence that a stateful
    // target encoding needs.
    if (result.failedAt == std::string::npos) ::iconv(codec, nullptr, nullptr, &out, &outLeft);
    // Drops the unused tail of the buffer.
    output.resize(output.size() - outLeft);
    ::iconv_close(codec);
    result.text = std::move(output);
    return result;
}

// Returns a phrase saying why the name is unusable, or nullopt when none of these checks fails.
std::optional<std::string> HostNameProblem(const std::string& utf8) {
    if (utf8.empty()) return "is empty";
    if (utf8 == "." || utf8 == "..") return "is \"" + utf8 + "\", not a file name";
    if (utf8.find('/') != std::string::npos) return "holds a \"/\" inside one name";
    if (utf8.find('\0') != std::string::npos) return "holds a NUL byte";
    return std::nullopt;
}

}  // namespace keva
