#pragma once
// One walked entry expanded into a stream (nothing but its checksum for test,
// standard output for print), with the reason when it fails.
#include <string>

#include "archive/entry.h"
#include "platform/stream.h"
#include "tools/keva/walk.h"

namespace keva {

inline constexpr const char* NoKeyHint = " (no key given: use --key-file or KEVA_KEY)";

// "" when the entry expanded whole and its checksum matched, else what is wrong.
std::string ExpandWalkedEntry(TStream& dest, TStream& archive, const WalkedEntry& entry,
                              const std::string& methodID, const EntrySettings& settings);

bool HasExpander(uint8_t method);

}  // namespace keva
