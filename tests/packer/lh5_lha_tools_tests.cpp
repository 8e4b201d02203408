// Our LH5 streams against independent LHA tools: each goes into an LHA
// member with its CRC-16, and lhasa and jlha must test and extract it byte
// for byte, cut into pieces or not. Our compression is compared with jlha's on the same files.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "packer/encoders.h"
#include "packer/lh5_pieces.h"
#include "tests/support/lha_member.h"
#include "tests/support/testdata.h"

namespace keva {

namespace {

Bytes Head(const std::filesystem::path& path, size_t size) {
    std::ifstream in(path, std::ios::binary);
    Bytes bytes(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

// Source text of this project.
Bytes SourceText() {
    Bytes text;
    for (const char* file : {"archive/decoders/lh5.cpp", "packer/lh5_encoder.cpp",
                             "archive/component.cpp", "archive/entry.cpp", "archive/format.cpp"}) {
        const Bytes part = ReadFileBytes(std::filesystem::path(KEVA_SOURCE_DIR) / file);
        text.insert(text.end(), part.begin(), part.end());
    }
    return text;
}

Bytes Random(size_t size) {
    std::mt19937 random(9);
    Bytes out(size);
    for (uint8_t& b : out) b = static_cast<uint8_t>(random());
    return out;
}

Bytes Large(const Bytes& text, const Bytes& binary) {
    Bytes out;
    while (out.size() < 2'500'000) {
        out.insert(out.end(), text.begin(), text.end());
        out.insert(out.end(), binary.begin(), binary.end());
        out.insert(out.end(), 30000, static_cast<uint8_t>(out.size()));
    }
    return out;
}

struct Input {
    std::string name;
    Bytes data;
};

const std::vector<Input>& Inputs() {
    static const std::vector<Input> inputs = [] {
        const Bytes text = SourceText();
        const Bytes binary = Head("/proc/self/exe", 300'000);
        return std::vector<Input>{
            {"text.txt", text},
            {"binary.bin", binary},
            {"repeated.bin", Bytes(100'000, 0x5A)},
            {"empty.bin", {}},
            {"one.bin", {'Q'}},
            {"noise.bin", Random(50'000)},
            {"large.bin", Large(text, binary)},
        };
    }();
    return inputs;
}

void RequireTool(const std::string& tool, const std::string& package) {
    ASSERT_TRUE(HaveTool(tool)) << tool << " is missing: install the Debian package " << package
                                << " (bash scripts/setup.sh)";
}

// An LHA header level, and the encoder's level: the lazy parse of the
// default and the least-cost parse of the highest.
struct Levels {
    int header;
    int encoder;
};

class LH5ToLhaTools : public testing::TestWithParam<Levels> {};

// The streams as EncodeLH5 codes them (pieces of 1 MiB: large.bin crosses
// two cuts), and cut into pieces of 20000 bytes, joined at every bit offset.
Bytes Coded(const Bytes& data, int level, bool smallPieces) {
    if (!smallPieces) return EncodeLH5(data, level);
    size_t read = 0;
    Bytes stored;
    EncodeLH5InPieces(
        [&](uint8_t* buffer, size_t count) {
            const size_t n = std::min(count, data.size() - read);
            std::copy_n(data.begin() + static_cast<ptrdiff_t>(read), n, buffer);
            read += n;
            return n;
        },
        [&](const uint8_t* bytes, size_t count) {
            stored.insert(stored.end(), bytes, bytes + count);
        },
        level, 3, 20000);
    return stored;
}

TEST_P(LH5ToLhaTools, IndependentExtractorsGiveBackEveryFile) {
    RequireTool("lhasa", "lhasa");
    RequireTool("jlha", "jlha-utils");
    const Levels levels = GetParam();
    for (const Input& input : Inputs())
        for (const bool smallPieces : {false, true}) {
            SCOPED_TRACE(input.name + (smallPieces ? ", small pieces" : ""));
            const TempDir dir;
            const std::string archive = (dir.Path() / "ours.lzh").string();
            WriteFileBytes(archive, MakeLhaArchive(levels.header, input.name, input.data,
                                                   Coded(input.data, levels.encoder, smallPieces)));
            std::string output;
            EXPECT_EQ(RunCommand("lhasa t '" + archive + "'", &output), 0) << output;
            for (const std::string tool : {"lhasa", "jlha"}) {
                const auto target = dir.Path() / tool;
                std::filesystem::create_directory(target);
                output.clear();
                ASSERT_EQ(
                    RunCommand("cd '" + target.string() + "' && " + tool + " xf '" + archive + "'",
                               &output),
                    0)
                    << tool << ": " << output;
                EXPECT_EQ(ReadFileBytes(target / input.name), input.data) << tool;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Levels, LH5ToLhaTools,
                         testing::Values(Levels{0, DefaultLH5Level}, Levels{1, MaxLH5Level}),
                         [](const auto& info) {
                             return "Header" + std::to_string(info.param.header) + "Encoder" +
                                    std::to_string(info.param.encoder);
                         });

// 260 bytes of one value code as a literal and two matches at distance 1
// under a position code of one symbol, so the last match's position takes
// no bits, and the stream's bits end exactly at a byte's end. jlha read
// nothing after the last bit and lost that match's 3 bytes without an
// error: the stream must leave it a byte of padding.
TEST(LH5ToLhaTools, StreamEndingInFieldsOfNoBitsAtAByteEndGivesBackItsLastMatch) {
    RequireTool("jlha", "jlha-utils");
    const Bytes run(260, 'A');
    for (int level = MinLH5Level; level <= MaxLH5Level; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        const TempDir dir;
        WriteFileBytes(dir.Path() / "ours.lzh",
                       MakeLhaArchive(0, "run.bin", run, EncodeLH5(run, level)));
        std::string output;
        ASSERT_EQ(RunCommand("cd '" + dir.Path().string() + "' && jlha xf ours.lzh", &output), 0)
            << output;
        const Bytes back = ReadFileBytes(dir.Path() / "run.bin");
        EXPECT_TRUE(back == run) << "jlha gave back " << back.size() << " of 260 bytes";
    }
}

// The default stays within a few percent of jlha everywhere; the highest
// level makes streams at least 1% smaller wherever jlha compresses at all
// (give or take a few bytes of headers on what shrinks to almost nothing).
TEST(LH5Compression, AgainstJlha) {
    RequireTool("jlha", "jlha-utils");
    for (const Input& input : Inputs()) {
        if (input.data.size() < 1000) continue;
        SCOPED_TRACE(input.name);
        const TempDir dir;
        WriteFileBytes(dir.Path() / input.name, input.data);
        std::string output;
        ASSERT_EQ(RunCommand("cd '" + dir.Path().string() + "' && jlha a1o5 ref.lzh " + input.name,
                             &output),
                  0)
            << output;
        const std::vector<LhaMember> members =
            ParseLhaArchive(ReadFileBytes(dir.Path() / "ref.lzh"));
        ASSERT_EQ(members.size(), 1u);
        // jlha keeps what does not shrink as it is; ours must not grow more.
        const double theirs = static_cast<double>(members[0].stream.size());
        const double ours = static_cast<double>(EncodeLH5(input.data).size());
        EXPECT_LE(ours, theirs * 1.03 + 64) << "ours " << ours << " jlha " << theirs;
        if (members[0].method != "-lh5-") continue;
        const double smallest = static_cast<double>(EncodeLH5(input.data, MaxLH5Level).size());
        EXPECT_LE(smallest, theirs * 0.99 + 16) << "level 9 " << smallest << " jlha " << theirs;
    }
}

}  // namespace

}  // namespace keva
