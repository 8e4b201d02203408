#pragma once
// The compression methods, one row each: the code an entry stores, the ID an
// archive header names, the built-in decoder, whether a locked entry's data
// is scrambled, and the most output stored data can give. Every reader of a
// method fact (the decoders' dispatch, the key scramble, keva's work bound
// and listing, the packer's encoders) takes it from here, so a new method is
// one row and the places that must follow it fail to compile.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace keva {

class CoderRun;

enum MethodCode : uint8_t { mcStored = 0, mcRLE = 1, mcLZH = 2, mcCustom = 3, mcLH5 = 4 };
inline constexpr size_t kMethodCount = 5;

struct Method {
    MethodCode code;
    const char* id;  // the archive header's method ID
    // The built-in decoder; nullptr for stored data (copied as it stands)
    // and for custom data (its owner's handler expands it).
    void (*decode)(CoderRun& run, int32_t expandedSize);
    // A scrambled entry's stored data is XORed with the key (key_scramble.h);
    // stored and custom data stand as they are whatever the lock.
    bool scrambled;
    // The most output stored data can give: boundOutput bytes for each begun
    // group of boundBytes stored bytes; boundBytes 0 when nothing here knows.
    int32_t boundBytes;
    int64_t boundOutput;
};

// Row i holds MethodCode i.
extern const std::array<Method, kMethodCount> kMethods;

// The method of a code; nullptr for a code no method has.
const Method* FindMethod(uint8_t code);

// The method ID of a code, "" for a code no method has.
std::string MethodID(uint8_t code);

// Stored data is copied or a built-in decoder reads it.
bool HasBuiltInExpansion(uint8_t code);

// The most a built-in method can expand storedSize bytes to; -1 for a method
// without a built-in expansion.
int64_t MostOutputOf(uint8_t code, int32_t storedSize);

}  // namespace keva
