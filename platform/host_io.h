#pragma once
// Reading from, writing to and moving in an open host file, as every stream here does it.
#include <cstdint>
#include <string>

#include "platform/host_handle.h"
#include "platform/stream.h"

namespace keva {

// Reads up to count bytes, taking as many host reads as needed. Returns the
// count read: short at the end of the file or when the host failed, and
// then *why says why.
int32_t ReadAll(const THostHandle& file, void* buffer, int32_t count, std::string* why);

// Writes the bytes, taking as many host writes as needed. Returns the count
// written: short when the host wrote nothing or failed, and then *why says
// why when it failed.
int32_t WriteAll(const THostHandle& file, const void* buffer, int32_t count, std::string* why);

// Moves the position and returns it, capped at the largest 32-bit size. A
// refused move (before the start) leaves the position where it was; 0 for a
// file that cannot seek.
int32_t SeekHost(const THostHandle& file, int32_t offset, SeekOrigin origin);

}  // namespace keva
