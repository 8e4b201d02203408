// Writes the seed inputs of fuzz_archive, fuzz_extract, fuzz_json, fuzz_payload and fuzz_rle: small
// archives made by the writer, each behind the options byte the target reads
// (and for fuzz_extract the code page line); and of fuzz_pe_resources: small
// linked programs and an icon file.
//   make_fuzz_seeds <fuzz/seeds folder>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "packer/archive_writer.h"
#include "packer/payload_appender.h"
#include "platform/text_codec.h"
#include "tests/support/pe_file.h"

namespace keva {

namespace {

namespace fs = std::filesystem;

// codePage: for fuzz_extract, the line that names the names' code page.
void Write(const fs::path& path, uint8_t options, const Bytes& bytes,
           const std::string& codePage = "") {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Every seed starts with the byte its target reads as options. The code page line, ended by a
    // newline, is written only when one is given, and the bytes follow unchanged.
    out.put(static_cast<char>(options));
    if (!codePage.empty()) out << codePage << '\n';
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// The text repeated times times: Text("after", 3) is 15 bytes, and a count of zero gives no bytes.
Bytes Text(const std::string& text, int times) {
    Bytes bytes;
    for (int i = 0; i < times; ++i) bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

}  // namespace

int Main(int argc, char** argv) {
    // Anything but exactly one folder argument is a usage error, with exit status 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds <seeds folder>\n");
        return 2;
    }
    const fs::path archives = fs::path(argv[1]) / "archive";
    const fs::path rle = fs::path(argv[1]) / "rle";
    const fs::path extract = fs::path(argv[1]) / "extract";
    fs::create_directories(archives);
    fs::create_directories(extract);
    fs::create_directories(rle);

    Bytes mixed;
    // Every fifth byte is 148 and the others are i * 29 cut to a byte (i = 9 gives 261, stored as
    // 5). Thirty 'z' bytes end it in one run.
    for (int i = 0; i < 300; ++i) mixed.push_back(static_cast<uint8_t>(i % 5 == 0 ? 148 : i * 29));
    mixed.insert(mixed.end(), 30, 'z');
    // 37 characters eight times gives 296 bytes of repeating text.
    const Bytes text = Text("seed text for the fuzzer, seed text. ", 8);

    // One entry for each of the four methods, one name under a backslash folder and one with
    // attributes 0x21.
    const std::vector<PackEntry> every = {
        {.name = "A.TXT", .data = text, .method = mcStored},
        {.name = "sub\\b.bin", .data = mixed, .method = mcRLE},
        {.name = "c.txt", .data = text, .method = mcLZH},
        {.name = "D.BIN", .data = mixed, .method = mcLH5, .attributes = 0x21},
    };
    Write(archives / "every_method", 0x04, WriteArchive(every));
    // The same archive twice, the options differing only in bit 0x80.
    Write(archives / "every_method_listed", 0x84, WriteArchive(every));

    std::vector<PackEntry> locked = every;
    // Every entry gets lock 2 and the keyed checksum. The two seeds below hold the same entries
    // written with the same key, their options differing only in bit 0.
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
    // The custom entry stands beside an RLE one, under the method ID "OWN".
    Write(archives / "custom_method", 0x30, WriteArchive(custom, {.methodID = "OWN"}));

    // One LZH entry of 16 bytes repeated 1200 times, 19200 bytes in all. cut_short keeps the first
    // half of the written archive, rounded down when its size is odd.
    const Bytes big = WriteArchive(
        {{.name = "big.bin", .data = Text("0123456789abcdef", 1200), .method = mcLZH}});
    Write(archives / "several_blocks_abort", 0x40, big);
    Write(archives / "cut_short", 0x00, Bytes(big.begin(), big.begin() + big.size() / 2));
    // An options byte with nothing behind it.
    Write(archives / "empty", 0x00, {});

    // fuzz_extract: names of the traps it plants, for each way of writing.
    const std::vector<PackEntry> traps = {
        {.name = "LINK.TXT", .data = text, .method = mcLZH},
        {.name = "dangling.txt", .data = text, .method = mcStored},
        {.name = "linkdir\\x.txt", .data = mixed, .method = mcRLE},
        {.name = "sub\\up\\outside\\victim.txt", .data = text, .method = mcLH5},
        {.name = "sub\\.\\up\\escaped.txt", .data = text, .method = mcStored},
        {.name = "FIFO.TXT", .data = text, .method = mcStored},
        {.name = "INPUT.KVA", .data = text, .method = mcLZH},
        {.name = "alias.kva", .data = text, .method = mcStored},
        {.name = "sub\\new.txt", .data = mixed, .method = mcLH5},
        {.name = "..\\outside\\victim.txt", .data = text, .method = mcStored},
        {.name = "own.dat", .data = text, .method = mcCustom},
    };
    // Each trap seed carries the "1252" line. The four differ in options (0x00, 0x01, 0x06, 0x09),
    // and the last one also sets lock 2 under the key, without the keyed checksum.
    Write(extract / "traps", 0x00, WriteArchive(traps), "1252");
    Write(extract / "traps_overwrite", 0x01, WriteArchive(traps), "1252");
    Write(extract / "traps_skip_lowercase", 0x06, WriteArchive(traps), "1252");
    std::vector<PackEntry> lockedTraps = traps;
    for (PackEntry& entry : lockedTraps) entry.lock = 2;
    Write(extract / "traps_locked", 0x09, WriteArchive(lockedTraps, {.key = 0x2468ACE1}), "1252");

    // Names whose "/" and "." show only after the conversion, climbing out
    // or a byte away from it (".x" for ".."): EBCDIC code pages and UTF-7.
    for (const char* codePage : {"037", "500", "1047"}) {
        // The stored names are the bytes encoded in that code page. The line written is the bare
        // number, such as "037", while the conversion is given "CP037".
        const auto ebcdic = [&](const std::string& name) {
            return ConvertText(name, "UTF-8", std::string("CP") + codePage)->text;
        };
        const std::vector<PackEntry> names = {
            {.name = ebcdic("sub/new.txt"), .data = text, .method = mcStored},
            {.name = ebcdic(".x/escaped.txt"), .data = text, .method = mcLZH},
            {.name = ebcdic("../escaped.txt"), .data = mixed, .method = mcRLE},
        };
        Write(extract / (std::string("names_cp") + codePage), 0x00, WriteArchive(names), codePage);
    }
    const std::vector<PackEntry> utf7 = {
        {.name = "sub+AC8-new.txt", .data = text, .method = mcStored},
        {.name = ".x+AC8-escaped.txt", .data = text, .method = mcLZH},
        {.name = "..+AFw-escaped.txt", .data = mixed, .method = mcRLE},
    };
    Write(extract / "names_utf7", 0x00, WriteArchive(utf7), "UTF-7");
    // Sizes far past the stored bytes: the walk's total is the largest there is.
    std::vector<RawEntry> huge;
    // Each name's letter is 'a' moved on by the method's value, so the three names differ. Every
    // entry stores "abcabc" but declares 2000000000 bytes.
    for (const uint8_t method : {mcLH5, mcLZH, mcRLE}) {
        RawEntry entry =
            MakeRawEntry({.name = std::string(1, static_cast<char>('a' + method)) + ".bin",
                          .data = Text("abc", 2),
                          .method = method},
                         {});
        entry.header.OriginalSize = 2000000000;
        huge.push_back(entry);
    }
    Bytes declared = WriteRawArchive(huge);
    const Bytes largest = {0xFF, 0xFF, 0xFF, 0x7F};  // TotalSize, after signature and method ID
    // The four bytes, low first, are 0x7FFFFFFF (2147483647), the largest signed 32-bit value;
    // they overwrite bytes 8 to 11 of the written archive.
    std::copy(largest.begin(), largest.end(), declared.begin() + 8);
    Write(extract / "declared_sizes", 0x01, declared, "1252");
    // Many entries, each declaring a quarter of the largest size: their sum
    // passes what 32 bits hold long before the last one.
    std::vector<RawEntry> many;
    // 24 entries of 0x20000000 (536870912) each. The fourth brings the sum to 0x80000000, past
    // signed 32 bits, the eighth to 0x100000000, past unsigned, and all of them together to
    // 0x300000000.
    for (int i = 0; i < 24; ++i) {
        RawEntry entry = MakeRawEntry(
            {.name = "m" + std::to_string(i) + ".bin", .data = Text("ab", 3), .method = mcLH5}, {});
        entry.header.OriginalSize = 0x20000000;
        many.push_back(entry);
    }
    Bytes manyDeclared = WriteRawArchive(many);
    std::copy(largest.begin(), largest.end(), manyDeclared.begin() + 8);
    Write(extract / "many_large_declared_sizes", 0x01, manyDeclared, "1252");

    // fuzz_payload: whole program files, a small stub in front.
    const fs::path payload = fs::path(argv[1]) / "payload";
    fs::create_directories(payload);
    // Program files are written with no options byte, since fuzz_payload takes its whole input as
    // the program.
    const auto writeProgram = [&](const std::string& name, const Bytes& program) {
        std::ofstream(payload / name, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(program.data()),
                   static_cast<std::streamsize>(program.size()));
    };
    // Ten texts, three of them empty, so the configuration block holds zero-length texts; "Start "
    // keeps its trailing space.
    ConfigTexts texts = {"Cancel",    "Welcome", "No16",    "", "Failed",
                         "Preparing", "Start ",  "Caption", "", ""};
    const Bytes stub(64, 'M');
    const Bytes setup = WriteArchive({
        {.name = "kiv_s32.exe", .data = Text("echo 32\n", 1), .method = mcStored},
        {.name = "setup.inf", .data = Text("[setup]\r\n", 20), .method = mcLH5},
        {.name = "kiv.txt", .data = mixed, .method = mcRLE},
        {.name = "kiv.avi", .data = text, .method = mcLZH},
    });
    writeProgram("installer", AppendPayload(stub, texts, setup, Text("data", 30)));
    // As an earlier keva built it: no digest in front of the trailer.
    writeProgram("installer_no_digest",
                 AppendPayload(stub, texts, setup, Text("data", 30), PayloadDigest::Omitted));
    // An empty archive and a 12-byte data file. declared_sizes below puts the raw archive in with
    // no data file.
    writeProgram("no_archive", AppendPayload(stub, texts, {}, Text("data", 3)));
    Bytes large = AppendPayload(stub, texts, declared, {});
    writeProgram("declared_sizes", large);
    // A Windows program signed behind its payload: the trailer lies in front
    // of the certificate table and its padding.
    const PeFile pe;
    // This payload follows a PeFile build instead of the 'M' bytes, and Sign works on the finished
    // program.
    Bytes signedProgram = AppendPayload(pe.Build(), texts, setup, Text("data", 30));
    Sign(signedProgram, pe);
    writeProgram("signed_installer", signedProgram);

    // fuzz_json: the command (0 list, 1 test, 2 info) and the code page
    // (0x04 850, 0x08 037, 0x0C UTF-7) in front of an archive or a program.
    const fs::path json = fs::path(argv[1]) / "json";
    fs::create_directories(json);
    Write(json / "list_every_method", 0x00, WriteArchive(every));
    Write(json / "test_every_method", 0x01, WriteArchive(every));
    Write(json / "info_every_method", 0x02, WriteArchive(every));
    Write(json / "test_scrambled", 0x01, WriteArchive(locked, {.key = 0x2468ACE1}));
    Write(json / "list_custom_method", 0x00, WriteArchive(custom, {.methodID = "OWN"}));
    Write(json / "test_cut_short", 0x01, Bytes(big.begin(), big.begin() + big.size() / 2));
    // Option 0x08 names code page 037, matching the CP037 conversion of the name.
    Write(json / "list_names_cp037", 0x08,
          WriteArchive({{.name = ConvertText("sub/\u00C9t\u00E9.txt", "UTF-8", "CP037")->text,
                         .data = text,
                         .method = mcStored}}));
    Write(json / "list_names_utf7", 0x0C, WriteArchive(utf7));
    Write(json / "test_declared_sizes", 0x01, declared);
    Write(json / "info_installer", 0x02, AppendPayload(stub, texts, setup, Text("data", 30)));
    Write(json / "list_installer", 0x00, AppendPayload(stub, texts, setup, Text("data", 30)));
    Write(json / "info_no_archive", 0x02, AppendPayload(stub, texts, {}, Text("data", 3)));
    // 0x06 is command 2 (info) with code page 0x04 (850), run on the program carrying the
    // oversized declared archive.
    Write(json / "info_declared_sizes", 0x06, large);
    Write(json / "info_signed_installer", 0x02, signedProgram);

    const fs::path resources = fs::path(argv[1]) / "pe_resources";
    fs::create_directories(resources);
    // With bit 0 clear, fuzz_pe_resources sends both to the rewrite; one is built PE32 and the
    // other PE32+.
    for (const bool plus : {false, true}) {
        LinkedProgram linked;
        linked.plus = plus;
        Write(resources / (plus ? "linked_pe32plus" : "linked_pe32"), 0x00, linked.Build());
    }
    Bytes ico = {0, 0, 1, 0, 2, 0};
    // Two 16-byte entries follow the 6-byte header, so the first image begins at 6 + 32 = 38 and
    // the second 40 bytes later, at 78. Each entry's four values are written low byte first.
    for (const uint32_t offset : {38u, 78u})
        for (const uint32_t value : {0x00011010u, 0x00200001u, 40u, offset})
            for (int i = 0; i < 4; ++i) ico.push_back(static_cast<uint8_t>(value >> (8 * i)));
    // Each 40-byte image begins with the value 40 and is filled with its own index.
    for (int image = 0; image < 2; ++image) {
        ico.insert(ico.end(), {40, 0, 0, 0});
        ico.resize(ico.size() + 36, static_cast<uint8_t>(image));
    }
    // With bit 0 set, fuzz_pe_resources reads the bytes as an icon file.
    Write(resources / "icon", 0x01, ico);

    // In the RLE seeds, bit 0 scrambles the key and bit 1 aborts at the second progress event.
    // canonical and scrambled hold encoder output, while tokens and two_blocks_abort are
    // hand-made, the latter being 9000 raw 'q' bytes.
    Write(rle / "canonical", 0x00, EncodeRLE(mixed));
    Write(rle / "scrambled", 0x01, EncodeRLE(text));
    Write(rle / "tokens", 0x00, Bytes{148, 4, 7, 148, 0, 148, 5, 9, 148, 255, 148});
    Write(rle / "two_blocks_abort", 0x02, Bytes(9000, 'q'));
    return 0;
}

}  // namespace keva

int main(int argc, char** argv) { return keva::Main(argc, argv); }
