// Names through the code pages, as pack stores them and list and extract
// read them. The first byte chooses the code page; the rest is taken both as
// a stored name (its UTF-8 form must be valid) and as a path to store, "/"
// between its parts: each part converts on its own and holds no byte 0x5C,
// and where the code page maps one byte to one character both ways the
// stored name reads back as the parts with "\" between them.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/exceptions.h"
#include "tools/keva/core/codepage.h"

namespace {

struct CodePage {
    const char* name;
    bool oneToOne;  // every byte one character, and back
};
constexpr CodePage kCodePages[] = {
    {"1252", true}, {"037", true}, {"850", false}, {"932", false}, {"UTF-7", false}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace keva;
    if (size == 0) return 0;
    const CodePage& codePage = kCodePages[data[0] % std::size(kCodePages)];
    try {
        SetCodePage(codePage.name);
    } catch (const Exception&) {
        return 0;  // the host lacks it
    }
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (!IsValidUtf8(AnsiNameToUtf8(text))) std::abort();

    std::string stored;
    std::string parts;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(start, end - start);
        if (part.find('\\') != std::string::npos) return 0;  // pack refuses it before
        std::string converted;
        try {
            converted = Utf8ToAnsiNamePart(part);
        } catch (const Exception&) {
            return 0;
        }
        if (converted.find('\\') != std::string::npos) std::abort();
        stored += (start == 0 ? "" : "\\") + converted;
        parts += (start == 0 ? "" : "\\") + part;
        start = end + 1;
    }
    if (codePage.oneToOne && AnsiNameToUtf8(stored) != parts) std::abort();
    return 0;
}
