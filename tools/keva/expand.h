#pragma once
// One walked entry expanded into a stream (nothing but its checksum for test,
// standard output for print), with the reason when it fails.
#include <string>

#include "archive/entry.h"
#include "platform/stream.h"
#include "tools/keva/walk.h"

namespace keva {

inline constexpr const char* NoKeyHint = " (no key given: use --key-file or KEVA_KEY)";

// Why nothing can be expanded from the entry (its stored data is cut short,
// or no built-in method reads it), or "" when it can be.
std::string Unexpandable(const WalkedEntry& entry);

// "" when the entry expanded whole and its checksum matched, else what is
// wrong. Bounded by its stored bytes (EntrySettings::BoundByInput), whatever
// settings says: keva's work never follows declared sizes past them.
std::string ExpandWalkedEntry(TStream& dest, TStream& archive, const WalkedEntry& entry,
                              const std::string& methodID, const EntrySettings& settings);

}  // namespace keva
