// Writes the seed inputs of fuzz_archive and fuzz_rle: small archives made by
// the writer, each behind the options byte that fuzz_archive reads.
//   make_fuzz_seeds <fuzz/seeds folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "packer/archive_writer.h"

namespace keva {

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, uint8_t options, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.put(static_cast<char>(options));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes Text(const std::string& text, int times) {
    Bytes bytes;
    for (int i = 0; i < times; ++i) bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

}  // namespace

int Main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds <seeds folder>\n");
        return 2;
    }
    const fs::path archives = fs::path(argv[1]) / "archive";
    const fs::path rle = fs::path(argv[1]) / "rle";
    fs::create_directories(archives);
    fs::create_directories(rle);

    Bytes mixed;
    for (int i = 0; i < 300; ++i) mixed.push_back(static_cast<uint8_t>(i % 5 == 0 ? 148 : i * 29));
    mixed.insert(mixed.end(), 30, 'z');
    const Bytes text = Text("seed text for the fuzzer, seed text. ", 8);

    const std::vector<PackEntry> every = {
        {.name = "A.TXT", .data = text, .method = mcStored},
        {.name = "sub\\b.bin", .data = mixed, .method = mcRLE},
        {.name = "c.txt", .data = text, .method = mcLZH},
        {.name = "D.BIN", .data = mixed, .method = mcLH5, .attributes = 0x21},
    };
    Write(archives / "every_method", 0x04, WriteArchive(every));
    Write(archives / "every_method_listed", 0x84, WriteArchive(every));

    std::vector<PackEntry> locked = every;
    for (PackEntry& entry : locked) {
        entry.lock = 2;
        entry.checksumWithKey = true;
    }
    Write(archives / "scrambled_with_key", 0x01, WriteArchive(locked, {.key = 0x2468ACE1}));
    Write(archives / "scrambled_without_key", 0x00, WriteArchive(locked, {.key = 0x2468ACE1}));

    const std::vector<PackEntry> custom = {
        {.name = "own.dat", .data = text, .method = mcCustom},
        {.name = "c.txt", .data = Text("after", 3), .method = mcRLE},
    };
    Write(archives / "custom_method", 0x30, WriteArchive(custom, {.methodID = "OWN"}));

    const Bytes big = WriteArchive({{.name = "big.bin", .data = Text("0123456789abcdef", 1200),
                                     .method = mcLZH}});
    Write(archives / "several_blocks_abort", 0x40, big);
    Write(archives / "cut_short", 0x00, Bytes(big.begin(), big.begin() + big.size() / 2));
    Write(archives / "empty", 0x00, {});

    Write(rle / "canonical", 0x00, EncodeRLE(mixed));
    Write(rle / "scrambled", 0x01, EncodeRLE(text));
    Write(rle / "tokens", 0x00, Bytes{148, 4, 7, 148, 0, 148, 5, 9, 148, 255, 148});
    Write(rle / "two_blocks_abort", 0x02, Bytes(9000, 'q'));
    return 0;
}

}  // namespace keva

int main(int argc, char** argv) { return keva::Main(argc, argv); }
