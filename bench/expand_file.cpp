// A whole-process stand-in for the peers' "test" commands: expands every
// entry of a KEVA archive into nothing but its checksum, so that it can be
// timed against independent LHA extractors on the same stream.
//   expand_file <archive>               test every entry; exit 1 on a failure
//   expand_file --wrap <in.lzh> <out>   put the first -lh5- member of an LHA
//                                       archive (header level 0 or 1) into a
//                                       KEVA archive as an LH5 entry
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "archive/entry.h"
#include "archive/errors.h"
#include "archive/format.h"
#include "packer/archive_writer.h"
#include "platform/stream.h"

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

uint32_t Le(const Bytes& b, size_t at, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | b.at(at + i);
    return value;
}

int Wrap(const char* lzhPath, const char* outPath) {
    std::ifstream in(lzhPath, std::ios::binary);
    const Bytes lzh((std::istreambuf_iterator<char>(in)), {});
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
                DecodeEntry(sink, source, entry.header.StoredSize, entry.header.OriginalSize,
                            mcLH5, false, EntrySettings{}));
            const Bytes archive = WriteRawArchive({entry}, PackOptions{.methodID = "LH5"});
            std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(archive.data()),
                      static_cast<std::streamsize>(archive.size()));
            return out ? 0 : 1;
        }
        at = data + packed;
    }
    std::fprintf(stderr, "no -lh5- member with a level 0 or 1 header in %s\n", lzhPath);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 4 && std::strcmp(argv[1], "--wrap") == 0) return Wrap(argv[2], argv[3]);
        if (argc == 2) return TestArchive(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: expand_file <archive> | expand_file --wrap <in.lzh> <out>\n");
    return 2;
}
