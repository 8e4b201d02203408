#pragma once
// One coded stream as an archive entry, expanded the way a user's archive is.
#include <cstdint>
#include <span>
#include <vector>

namespace keva {

// Wraps the stream into a one-entry archive (the given method, checksum of
// expected), expands it with TSqueezer::ExpandArchiveFile in a temporary
// directory and returns the file it wrote.
std::vector<uint8_t> ExpandAsArchiveEntry(uint8_t method, std::span<const uint8_t> stored,
                                          int32_t originalSize, std::span<const uint8_t> expected);

}  // namespace keva
