#pragma once
// The sum of bytes, each taken as 0..255, added to sum modulo 2^32: the
// checksum of the coder run and of the null stream. Sixteen bytes a step
// where the processor has SSE2 (every x86-64), else one at a time.
#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace keva {

inline uint32_t AddBytes(uint32_t sum, const uint8_t* bytes, size_t count) {
    size_t i = 0;
#if defined(__SSE2__)
    // Each step adds the bytes into two 64-bit lanes (no overflow before
    // 2^56 bytes).
    __m128i lanes = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        lanes = _mm_add_epi64(lanes, _mm_sad_epu8(chunk, _mm_setzero_si128()));
    }
    sum += static_cast<uint32_t>(_mm_cvtsi128_si32(lanes)) +
           static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(lanes, lanes)));
#endif
    for (; i < count; ++i) sum += bytes[i];
    return sum;
}

}  // namespace keva
