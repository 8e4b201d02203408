/*
 * Computes SHA-256 incrementally. Update collects bytes in block_ until 64 are present and passes
 * runs of whole blocks from the caller's buffer straight to Compress. Compress runs either the
 * SHA-extension rounds or the portable rounds one block at a time, the choice being fixed at
 * construction. Finish pads the waiting bytes, appends the bit length and reads the eight state
 * words out big-endian. Both compression paths read and write the same state_ array in plain word
 * order.
 */
#include "archive/sha256.h"

#include <algorithm>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
// Defined only on x86 builds; elsewhere only the portable rounds are compiled and HasShaExtensions
// returns false.
#define KEVA_SHA_EXTENSIONS 1
#endif

namespace keva {

namespace {

// The first 32 bits of the fractional parts of the cube roots of the first
// 64 primes.
constexpr std::array<uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Every call passes n from 2 to 25, so neither shift reaches 32.
constexpr uint32_t Rotate(uint32_t x, int n) { return x >> n | x << (32 - n); }

void CompressPortable(std::array<uint32_t, 8>& state, const uint8_t* block) {
    std::array<uint32_t, 64> w{};
    // Message words are big-endian: bytes 61 62 63 80 make 0x61626380.
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t{block[4 * i]} << 24 | uint32_t{block[4 * i + 1]} << 16 |
               uint32_t{block[4 * i + 2]} << 8 | uint32_t{block[4 * i + 3]};
    // Each later word mixes four earlier ones, so the schedule must be built in order.
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ w[i - 15] >> 3;
        const uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ w[i - 2] >> 10;
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t s1 = Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25);
        const uint32_t choice = (e & f) ^ (~e & g);
        const uint32_t t1 = h + s1 + choice + kRoundConstants[i] + w[i];
        const uint32_t s0 = Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22);
        const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + s0 + majority;
    }
    // The rounds' result is added to the starting state modulo 2^32, word by word; the extension
    // path does the same through abefBefore and cdghBefore.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

#ifdef KEVA_SHA_EXTENSIONS
// The rounds on the SHA extensions: the state held as ABEF and CDGH, four
// message words a step, two rounds an instruction.
__attribute__((target("sha,sse4.1,ssse3"))) void CompressExtensions(std::array<uint32_t, 8>& state,
                                                                    const uint8_t* blocks,
                                                                    size_t count) {
    const __m128i byteOrder = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    const __m128i dcba = _mm_shuffle_epi32(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0])), 0xB1);  // CDAB
    const __m128i hgfe = _mm_shuffle_epi32(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4])), 0x1B);  // EFGH
    // The extension rounds work on the state split as ABEF and CDGH rather than in word order, so
    // it is rearranged here and rearranged back after the last block.
    __m128i abef = _mm_alignr_epi8(dcba, hgfe, 8);
    __m128i cdgh = _mm_blend_epi16(hgfe, dcba, 0xF0);
    for (; count > 0; --count, blocks += 64) {
        const __m128i abefBefore = abef;
        const __m128i cdghBefore = cdgh;
        __m128i w[16];  // the message schedule, four words each
        for (size_t g = 0; g < 16; ++g) {
            // The first four groups are the block's own 16 words; each later group is derived from
            // the four groups before it.
            if (g < 4) {
                w[g] = _mm_shuffle_epi8(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * g)), byteOrder);
            } else {
                const __m128i sum = _mm_add_epi32(_mm_sha256msg1_epu32(w[g - 4], w[g - 3]),
                                                  _mm_alignr_epi8(w[g - 1], w[g - 2], 4));
                w[g] = _mm_sha256msg2_epu32(sum, w[g - 1]);
            }
            // Four round constants are added per group, so the 16 groups cover all 64.
            __m128i words = _mm_add_epi32(
                w[g], _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRoundConstants[4 * g])));
            cdgh = _mm_sha256rnds2_epu32(cdgh, abef, words);
            // Each rnds2 runs two rounds on two of the four words; this shuffle brings the other
            // two into place for the second instruction.
            words = _mm_shuffle_epi32(words, 0x0E);
            abef = _mm_sha256rnds2_epu32(abef, cdgh, words);
        }
        abef = _mm_add_epi32(abef, abefBefore);
        cdgh = _mm_add_epi32(cdgh, cdghBefore);
    }
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), _mm_alignr_epi8(dchg, feba, 8));
}
#endif

}  // namespace

bool Sha256::HasShaExtensions() {
#ifdef KEVA_SHA_EXTENSIONS
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    // Despite its name, sse41 requires both SSE4.1 and SSSE3, and the extension function's target
    // also needs both.
    const bool sse41 = (c & bit_SSE4_1) != 0 && (c & bit_SSSE3) != 0;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return sse41 && (b & (1u << 29)) != 0;  // leaf 7, EBX bit 29: SHA
#else
    return false;
#endif
}

// The engine is chosen here once: Portable never uses the extensions, and Fastest uses them only
// where the processor has them.
Sha256::Sha256(Sha256Engine engine)
    : extensions_(engine == Sha256Engine::Fastest && HasShaExtensions()),
      state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void Sha256::Compress(const uint8_t* blocks, size_t count) {
#ifdef KEVA_SHA_EXTENSIONS
    if (extensions_) {
        CompressExtensions(state_, blocks, count);
        return;
    }
#endif
    // A count of 0 compresses nothing on either path.
    for (; count > 0; --count, blocks += 64) CompressPortable(state_, blocks);
}

void Sha256::Update(const uint8_t* bytes, size_t count) {
    length_ += count;
    // With 10 bytes waiting and 100 given, 54 fill the block, which is compressed; the remaining
    // 46 are less than a block, so they are copied and filled_ becomes 46.
    if (filled_ > 0) {
        const size_t taken = std::min(count, block_.size() - filled_);
        std::memcpy(block_.data() + filled_, bytes, taken);
        filled_ += taken;
        bytes += taken;
        count -= taken;
        // A block that is still not full means every given byte went into it, so nothing is left
        // to process.
        if (filled_ < block_.size()) return;
        Compress(block_.data(), 1);
        filled_ = 0;
    }
    // Whole blocks straight from the caller's bytes.
    const size_t whole = count / block_.size();
    Compress(bytes, whole);
    bytes += whole * block_.size();
    count -= whole * block_.size();
    std::memcpy(block_.data(), bytes, count);
    filled_ = count;
}

Sha256Digest Sha256::Finish() {
    // A 1 bit, zeros up to 8 bytes short of a block's end, then the length
    // in bits, big-endian.
    const uint64_t bits = length_ * 8;
    block_[filled_++] = 0x80;
    // When fewer than 8 bytes remain after the 0x80 byte, the length does not fit. A 56-byte
    // message puts 0x80 at 56, so a zero-filled block is compressed and the length goes in a
    // second block, while a 55-byte message needs only one.
    if (filled_ > block_.size() - 8) {
        std::fill(block_.begin() + static_cast<ptrdiff_t>(filled_), block_.end(), uint8_t{0});
        Compress(block_.data(), 1);
        filled_ = 0;
    }
    std::fill(block_.begin() + static_cast<ptrdiff_t>(filled_), block_.end() - 8, uint8_t{0});
    for (int i = 0; i < 8; ++i) block_[56 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    Compress(block_.data(), 1);
    Sha256Digest digest{};
    // Each state word is written out big-endian, highest byte first.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<uint8_t>(state_[i] >> (24 - 8 * j));
    return digest;
}

std::string DigestHex(const Sha256Digest& digest) {
    constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const uint8_t byte : digest) {
        // The high nibble comes first, so each byte makes two characters and the text is 64 long.
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 15]);
    }
    return hex;
}

}  // namespace keva
