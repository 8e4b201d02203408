// SHA-256 against the published test vectors, and against sha256sum for
// lengths around the block's edges, fed in pieces of every kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/sha256.h"
#include "tests/support/testdata.h"

namespace keva {
namespace {

std::string Digest(const std::string& text, size_t piece = 0,
                   Sha256Engine engine = Sha256Engine::Fastest) {
    Sha256 sha(engine);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    if (piece == 0) piece = text.size() + 1;
    for (size_t at = 0; at < text.size(); at += piece)
        sha.Update(bytes + at, std::min(piece, text.size() - at));
    return DigestHex(sha.Finish());
}

TEST(Sha256, PublishedVectors) {
    const struct {
        std::string message;
        const char* digest;
    } vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
         "lmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // The processor's extensions where it has them, and the plain rounds.
    for (const Sha256Engine engine : {Sha256Engine::Fastest, Sha256Engine::Portable}) {
        for (const auto& v : vectors) {
            // Whole, a byte at a time, and in pieces that straddle the blocks.
            for (const size_t piece :
                 {size_t{0}, size_t{1}, size_t{63}, size_t{65}, size_t{4096}}) {
                if (piece == 1 && v.message.size() > 100000) continue;
                EXPECT_EQ(Digest(v.message, piece, engine), v.digest)
                    << v.message.size() << " bytes in pieces of " << piece
                    << (engine == Sha256Engine::Portable ? ", portable" : "");
            }
        }
    }
}

#ifndef _WIN32
// Lengths where the padding takes one block or two, as sha256sum computes them.
TEST(Sha256, AgreesWithSha256sumAroundTheBlockEdges) {
    TempDir dir;
    for (const size_t length : {1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 100000}) {
        std::string text(length, '\0');
        for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(i * 131 + length);
        const std::filesystem::path file = dir.Path() / "bytes";
        WriteFileBytes(file, std::vector<uint8_t>(text.begin(), text.end()));
        FILE* sum = ::popen(("sha256sum '" + file.string() + "'").c_str(), "r");
        ASSERT_NE(sum, nullptr);
        char line[65] = {};
        const size_t read = std::fread(line, 1, 64, sum);
        ASSERT_EQ(::pclose(sum), 0);
        ASSERT_EQ(read, 64u);
        EXPECT_EQ(Digest(text, 17), std::string(line, 64)) << length << " bytes";
        EXPECT_EQ(Digest(text, 17, Sha256Engine::Portable), std::string(line, 64))
            << length << " bytes, portable";
    }
}
#endif

}  // namespace
}  // namespace keva
