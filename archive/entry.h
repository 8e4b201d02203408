#pragma once
// One entry's expansion: lock test, method dispatch and checksum test.
#include <cstdint>
#include <string>

#include "archive/events.h"
#include "archive/format.h"
#include "archive/methods.h"
#include "platform/stream.h"

namespace keva {

// The component settings an entry expansion reads.
struct EntrySettings {
    int32_t Key = 0;
    const TExpandEvent* OnExpand = nullptr;
    const TShowProgressEvent* OnShowProgress = nullptr;
    // Not the format's rule (the component leaves it off): a built-in decoder
    // that writes more than its stored bytes can give with its method, or
    // reads past them further than it ever needs to, raises
    // EBeyondStoredData at once, so damaged sizes cannot make long work.
    bool BoundByInput = false;
};

// Runs the built-in decoder of method 1, 2 or 4 in one coder run and returns
// the checksum of what it wrote. Any other method is a caller's fault.
uint32_t DecodeEntry(TStream& dest, TStream& source, int32_t storedSize, int32_t expandedSize,
                     uint8_t method, bool scrambled, const EntrySettings& settings);

void ExpandEntry(TStream& dest, TStream& source, int32_t storedSize, int32_t expandedSize,
                 int32_t expectedChecksum, uint8_t method, const std::string& methodID,
                 int32_t lock, const EntrySettings& settings);

}  // namespace keva
