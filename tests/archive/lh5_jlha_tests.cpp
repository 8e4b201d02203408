// Streams from an independent LHA archiver: jlha packs varied files at test
// time with each header level, the raw -lh5- stream of every member is cut
// out and put in a KEVA entry, and the component must give back the file.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "archive/format.h"
#include "tests/support/archive_entry.h"
#include "tests/support/lh5_stream.h"
#include "tests/support/lha_member.h"
#include "tests/support/testdata.h"

namespace keva {

namespace {

using Bytes = std::vector<uint8_t>;

// Source text of this project: real prose and code.
Bytes SourceText() {
    Bytes text;
    for (const char* file : {"archive/decoders/lh5.cpp", "archive/coder_io.h", "archive/entry.cpp",
                             "packer/lh5_encoder.cpp", "CMakeLists.txt"}) {
        const Bytes part = ReadFileBytes(std::filesystem::path(KEVA_SOURCE_DIR) / file);
        text.insert(text.end(), part.begin(), part.end());
    }
    return text;
}

// Several megabytes in mixed parts: text, compiled code, noise and runs, so
// that many blocks with different codes occur.
Bytes Mixed(const Bytes& text, const Bytes& binary) {
    std::mt19937 random(5);
    Bytes out;
    while (out.size() < 3'000'000) {
        out.insert(out.end(), text.begin(), text.end());
        out.insert(out.end(), binary.begin(), binary.end());
        for (int i = 0; i < 20000; ++i) out.push_back(static_cast<uint8_t>(random()));
        out.insert(out.end(), 70000, static_cast<uint8_t>(random()));
    }
    return out;
}

// Compiled code: the start of this test program.
Bytes Head(const std::filesystem::path& path, size_t size) {
    std::ifstream in(path, std::ios::binary);
    Bytes bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

struct Input {
    std::string name;
    Bytes data;
    bool compressible;  // jlha must have written it as -lh5-
};

std::vector<Input> Inputs() {
    const Bytes text = SourceText();
    const Bytes binary = Head("/proc/self/exe", 400'000);
    return {
        {"text.txt", text, true},
        {"binary.bin", binary, true},
        {"repeated.bin", Bytes(200'000, 'A'), true},
        {"empty.bin", {}, false},
        {"one.bin", {'Q'}, false},
        {"mixed.bin", Mixed(text, binary), true},
    };
}

class LH5FromJlha : public testing::TestWithParam<int> {};

TEST_P(LH5FromJlha, EveryMemberExpandsThroughAnArchive) {
    ASSERT_TRUE(HaveTool("jlha")) << "jlha is missing: install the Debian package jlha-utils "
                                     "(bash scripts/setup.sh)";
    const int level = GetParam();
    const std::vector<Input> inputs = Inputs();
    const TempDir dir;
    std::string command =
        "cd '" + dir.Path().string() + "' && jlha a" + std::to_string(level) + "o5 out.lzh";
    for (const Input& input : inputs) {
        WriteFileBytes(dir.Path() / input.name, input.data);
        command += " " + input.name;
    }
    std::string output;
    ASSERT_EQ(RunCommand(command, &output), 0) << output;

    const std::vector<LhaMember> members = ParseLhaArchive(ReadFileBytes(dir.Path() / "out.lzh"));
    ASSERT_EQ(members.size(), inputs.size());
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        const auto member = std::find_if(members.begin(), members.end(),
                                         [&](const LhaMember& m) { return m.name == input.name; });
        ASSERT_NE(member, members.end());
        EXPECT_EQ(member->level, level);
        EXPECT_EQ(member->originalSize, input.data.size());
        EXPECT_EQ(member->crc16, LhaCrc16(input.data));
        if (member->method == "-lh5-") {
            const auto size = static_cast<int32_t>(input.data.size());
            EXPECT_EQ(ExpandAsArchiveEntry(mcLH5, member->stream, size, input.data), input.data);
        } else {
            // Kept as it is when it does not shrink; only -lh5- members count.
            EXPECT_FALSE(input.compressible) << "stored as " << member->method;
            EXPECT_EQ(member->method, "-lh0-");
            EXPECT_EQ(member->stream, input.data);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(HeaderLevels, LH5FromJlha, testing::Values(0, 1, 2),
                         [](const auto& info) { return "Level" + std::to_string(info.param); });

}  // namespace

}  // namespace keva
