#include "platform/stored_name.h"

#include "platform/ansi_text.h"
#include "platform/text_codec.h"

namespace keva {

std::string HostNameOfStored(const std::string& stored) {
    const std::string utf8 = Utf8FromAnsiName(stored);
    // Always valid UTF-8, which every host takes.
    return HostFileName(utf8).value_or(utf8);
}

}  // namespace keva
