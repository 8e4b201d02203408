#pragma once
// The key scramble: the stored data of an entry with lock 2, by a method
// whose row says its data is scrambled, is XORed with the archive key's four
// bytes, least significant first, starting again at each entry's first
// stored byte. The same XOR scrambles on writing and unscrambles on reading;
// key 0 leaves the data as it is.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "archive/methods.h"

namespace keva {

// The lock of an entry whose data is scrambled (any lock above 0 is locked).
inline constexpr int32_t kScrambledLock = 2;

// Whether an entry of this method and lock has its stored data scrambled.
inline bool IsScrambled(uint8_t method, int32_t lock) {
    const Method* row = FindMethod(method);
    return lock == kScrambledLock && row != nullptr && row->scrambled;
}

// One entry's scramble: each byte given is XORed with the next key byte.
class KeyScramble {
public:
    explicit KeyScramble(int32_t key)
        : keyBytes_{static_cast<uint8_t>(key), static_cast<uint8_t>(key >> 8),
                    static_cast<uint8_t>(key >> 16), static_cast<uint8_t>(key >> 24)} {}

    uint8_t Byte(uint8_t byte) {
        const uint8_t result = byte ^ keyBytes_[keyIndex_];
        keyIndex_ = (keyIndex_ + 1) & 3;
        return result;
    }

    void Apply(std::span<uint8_t> bytes) {
        for (uint8_t& byte : bytes) byte = Byte(byte);
    }

private:
    std::array<uint8_t, 4> keyBytes_;
    uint32_t keyIndex_ = 0;
};

// Scrambles (or unscrambles) one entry's whole stored data.
inline void ScrambleWithKey(std::span<uint8_t> stored, int32_t key) {
    KeyScramble(key).Apply(stored);
}

}  // namespace keva
