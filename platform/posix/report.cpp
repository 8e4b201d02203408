/*
 * Writes the report's bytes to standard output unchanged, whatever the failed flag says.
 */
#include "platform/report.h"

#include <cstdio>

namespace keva {

void ShowReport(const std::string& text, bool /*failed*/) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushed here, so the text has left the buffer when the call returns.
    std::fflush(stdout);
}

}  // namespace keva
