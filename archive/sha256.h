#pragma once
// SHA-256 (FIPS 180-4), fed in pieces: the digest of an installer's payload.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace keva {

using Sha256Digest = std::array<uint8_t, 32>;

// Where the processor has the SHA extensions (x86), the rounds run on them,
// several times faster; Portable keeps to plain C++ (the tests run both).
enum class Sha256Engine : uint8_t { Fastest, Portable };

class Sha256 {
public:
    explicit Sha256(Sha256Engine engine = Sha256Engine::Fastest);
    void Update(const uint8_t* bytes, size_t count);
    // The digest of everything given; the object is then spent.
    Sha256Digest Finish();

    // The processor's SHA extensions serve Fastest here.
    static bool HasShaExtensions();

private:
    // Runs the rounds over count 64-byte blocks.
    void Compress(const uint8_t* blocks, size_t count);

    bool extensions_ = false;
    std::array<uint32_t, 8> state_;
    std::array<uint8_t, 64> block_{};
    size_t filled_ = 0;    // bytes waiting in block_
    uint64_t length_ = 0;  // bytes given in all
};

// The digest in lower-case hexadecimal, as sha256sum prints it.
std::string DigestHex(const Sha256Digest& digest);

}  // namespace keva
