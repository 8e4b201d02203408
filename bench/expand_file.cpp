// A whole-process stand-in for the peers' "test" commands: expands every
// entry of a KEVA archive into nothing but its checksum, so that it can be
// timed against independent LHA extractors on the same stream.
//   expand_file <archive>               test every entry; exit 1 on a failure
//   expand_file --wrap <in.lzh> <out>   put the first -lh5- member of an LHA
//                                       archive (header level 0 or 1) into a
//                                       KEVA archive as an LH5 entry
//   expand_file --lh1 <in> <out.lzh> <out>  code a file with our LZH encoder
//                                       and write the one stream both as an
//                                       LHA -lh1- member and as a KEVA LZH entry
//   expand_file --into <archive> <dir>  expand the archive into dir as the
//                                       installer does (its directories made)
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "archive/component.h"
#include "archive/entry.h"
#include "archive/errors.h"
#include "archive/format.h"
#include "packer/archive_writer.h"
#include "packer/encoders.h"
#include "platform/stream.h"
#include "tests/support/lha_member.h"

namespace keva {

namespace {

int TestArchive(const char* path) {
    TFileStream archive(path, FileMode::fmOpenRead);
    std::string methodID;
    ReadArchiveHeader(archive, nullptr, 0, methodID);
    const EntrySettings settings;
    EntryHeader header;
    std::string name;
    int failures = 0;
    while (ReadEntryHeader(archive, header, name)) {
        TNullStream sink;
        try {
            ExpandEntry(sink, archive, header.StoredSize, header.OriginalSize, header.Checksum,
                        header.Method, methodID, header.Lock, settings);
        } catch (const Exception& e) {
            std::fprintf(stderr, "%s: %s\n", name.c_str(), e.what());
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

Bytes ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

int WriteFile(const char* path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}

int CodeLH1(const char* dataPath, const char* lzhPath, const char* outPath) {
    const Bytes data = ReadFile(dataPath);
    RawEntry entry;
    entry.name = "member";
    entry.stored = EncodeLZH(data);
    entry.header.NameLength = static_cast<int16_t>(entry.name.size());
    entry.header.OriginalSize = static_cast<int32_t>(data.size());
    entry.header.StoredSize = static_cast<int32_t>(entry.stored.size());
    entry.header.Method = mcLZH;
    entry.header.Checksum = static_cast<int32_t>(ByteSum(data));
    if (WriteFile(lzhPath, MakeLhaArchive(0, "data", data, entry.stored, "-lh1-")) != 0) return 1;
    return WriteFile(outPath, WriteRawArchive({entry}, PackOptions{.methodID = "LZH"}));
}

uint32_t Le(const Bytes& b, size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | b.at(at + i);
    return value;
}

int Wrap(const char* lzhPath, const char* outPath) {
    const Bytes lzh = ReadFile(lzhPath);
    for (size_t at = 0; at + 22 <= lzh.size() && lzh[at] != 0;) {
        const int level = lzh[at + 20];
        if (level > 1) break;
        const std::string method(lzh.begin() + at + 2, lzh.begin() + at + 7);
        uint32_t packed = Le(lzh, at + 7, 4);
        size_t data = at + lzh[at] + 2;
        // Level 1: extended headers (size-prefixed chain) count as packed data.
        for (uint32_t next = level == 1 ? Le(lzh, data - 2, 2) : 0; next != 0;
             next = Le(lzh, data - 2, 2)) {
            data += next;
            packed -= next;
        }
        if (method == "-lh5-" && data + packed <= lzh.size()) {
            RawEntry entry;
            entry.name = "member";
            entry.stored.assign(lzh.begin() + data, lzh.begin() + data + packed);
            entry.header.NameLength = static_cast<int16_t>(entry.name.size());
            entry.header.OriginalSize = static_cast<int32_t>(Le(lzh, at + 11, 4));
            entry.header.StoredSize = static_cast<int32_t>(packed);
            entry.header.Method = mcLH5;
            // The checksum is the sum of the expanded bytes: expand once to get it.
            TMemoryStream source(entry.stored);
            TNullStream sink;
            entry.header.Checksum = static_cast<int32_t>(
                DecodeEntry(sink, source, entry.header.StoredSize, entry.header.OriginalSize, mcLH5,
                            false, EntrySettings{}));
            return WriteFile(outPath, WriteRawArchive({entry}, PackOptions{.methodID = "LH5"}));
        }
        at = data + packed;
    }
    std::fprintf(stderr, "no -lh5- member with a level 0 or 1 header in %s\n", lzhPath);
    return 1;
}

// The installer's own expansion, with its directories made.
int ExpandInto(const char* archive, const char* directory) {
    TSqueezer squeezer;
    squeezer.SetTargetPath(directory);
    squeezer.MakeDirectories = true;
    squeezer.ExpandArchiveFile(archive, nullptr);
    return 0;
}

}  // namespace

}  // namespace keva

int main(int argc, char** argv) {
    try {
        if (argc == 4 && std::strcmp(argv[1], "--wrap") == 0) return keva::Wrap(argv[2], argv[3]);
        if (argc == 5 && std::strcmp(argv[1], "--lh1") == 0)
            return keva::CodeLH1(argv[2], argv[3], argv[4]);
        if (argc == 4 && std::strcmp(argv[1], "--into") == 0)
            return keva::ExpandInto(argv[2], argv[3]);
        if (argc == 2) return keva::TestArchive(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(
        stderr,
        "usage: expand_file <archive> | --wrap <in.lzh> <out> | --lh1 <in> <out.lzh> <out> | "
        "--into <archive> <dir>\n");
    return 2;
}
