// keva extract's own work (ExtractEntries) on a scratch tree planted with
// traps, as another user of a shared directory would plant them: links to
// a file and a directory outside, a dangling link, a link back up, a FIFO,
// and the archive itself (and a hard link of it) inside the output
// directory. The first byte chooses the options:
//   bit 0  --overwrite      bit 1  --skip-existing (not with bit 0)
//   bit 2  --lowercase      bit 3  the key 0x2468ACE1
// Then the code page of the names, as --codepage takes it ("037", "UTF-7";
// empty or unknown: 1252), up to a newline within 16 bytes; without one
// the names are in 1252. The rest is the archive. After each run it aborts
// (a finding) when
// anything outside the output directory changed, the archive changed, a trap
// was replaced, more was written than the entries' stored bytes can give, or
// the entries walked add up to more than the archive's declared total.
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "archive/entry.h"
#include "platform/dos_files.h"
#include "tools/keva/core/codepage.h"
#include "tools/keva/core/extraction.h"

namespace keva {

namespace {

namespace fs = std::filesystem;

const std::string VictimText = "belongs to someone else";

[[noreturn]] void Finding(const std::string& what) {
    std::fprintf(stderr, "fuzz_extract: %s\n", what.c_str());
    abort();
}

// The session's own directory: outside/ holds what must never change,
// out/ is the output directory, refilled with traps for every input.
class Scratch {
public:
    Scratch() {
        const fs::path base =
            fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "keva-fuzz-extract-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) abort();
        root_ = pattern;
        fs::create_directories(Outside());
        std::ofstream(Outside() / "victim.txt") << VictimText;
        fs::permissions(Outside() / "victim.txt", fs::perms(0640));
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    fs::path Outside() const { return root_ / "outside"; }
    fs::path Out() const { return root_ / "out"; }
    const fs::path& Root() const { return root_; }

    // A fresh output directory with its traps and the archive in it.
    void Plant(const std::vector<uint8_t>& archive) const {
        std::error_code ignored;
        fs::remove_all(Out(), ignored);
        fs::create_directories(Out() / "sub");
        fs::create_directory_symlink("../outside", Out() / "linkdir");
        fs::create_symlink("../outside/victim.txt", Out() / "LINK.TXT");
        fs::create_symlink("../outside/planted.txt", Out() / "DANGLING.TXT");
        fs::create_directory_symlink("../..", Out() / "sub" / "up");
        if (::mkfifo((Out() / "FIFO.TXT").c_str(), 0666) != 0) abort();
        std::ofstream(Input(), std::ios::binary)
            .write(reinterpret_cast<const char*>(archive.data()),
                   static_cast<std::streamsize>(archive.size()));
        fs::create_hard_link(Input(), Out() / "ALIAS.KVA");
    }
    fs::path Input() const { return Out() / "INPUT.KVA"; }

private:
    fs::path root_;
};

const Scratch& TheScratch() {
    static const Scratch scratch;
    return scratch;
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void CheckTraps(const Scratch& scratch, const std::vector<uint8_t>& archive) {
    // Outside: nothing new, nothing changed.
    std::vector<std::string> outside;
    for (const auto& entry : fs::directory_iterator(scratch.Outside()))
        outside.push_back(entry.path().filename().string());
    if (outside != std::vector<std::string>{"victim.txt"}) Finding("a file appeared outside");
    if (ReadAll(scratch.Outside() / "victim.txt") != VictimText) Finding("the victim changed");
    if (fs::status(scratch.Outside() / "victim.txt").permissions() != fs::perms(0640))
        Finding("the victim's mode changed");
    std::vector<std::string> top;
    for (const auto& entry : fs::directory_iterator(scratch.Root()))
        top.push_back(entry.path().filename().string());
    std::sort(top.begin(), top.end());
    if (top != std::vector<std::string>{"out", "outside"}) Finding("a file appeared beside out");
    // The input, under both its names.
    const std::string input(archive.begin(), archive.end());
    if (ReadAll(scratch.Input()) != input) Finding("the archive being read changed");
    if (ReadAll(scratch.Out() / "ALIAS.KVA") != input) Finding("the archive's other name changed");
    for (const char* link : {"linkdir", "LINK.TXT", "DANGLING.TXT", "sub/up"})
        if (!fs::is_symlink(fs::symlink_status(scratch.Out() / link)))
            Finding(std::string("the link was replaced: ") + link);
    if (!fs::is_fifo(fs::symlink_status(scratch.Out() / "FIFO.TXT"))) Finding("the FIFO changed");
}

// Everything written below out/ (the planted files aside) against what the
// entries' stored bytes can give, and the entries walked against the total
// the archive declares: whatever the sizes say, the work they ask for adds
// up to no more than it.
void CheckBound(const Scratch& scratch, const ArchiveWalk& walk) {
    int64_t sizes = 0;
    for (const WalkedEntry& entry : walk.entries)
        sizes += std::max<int32_t>(0, entry.header.OriginalSize);
    if (sizes > std::max<int32_t>(0, walk.header.TotalSize))
        Finding("the entries walked add up to more than the declared total");
    int64_t most = 0;
    for (const WalkedEntry& entry : walk.entries)
        most += std::max<int64_t>(0, MostOutputOf(entry.header.Method, entry.storedPresent));
    int64_t written = 0;
    for (const auto& entry : fs::recursive_directory_iterator(scratch.Out())) {
        if (!entry.is_regular_file() || entry.is_symlink()) continue;
        const std::string name = entry.path().filename().string();
        if (name == "INPUT.KVA" || name == "ALIAS.KVA") continue;
        written += static_cast<int64_t>(entry.file_size());
    }
    if (written > most) Finding("more written than the stored bytes can give");
}

// Diagnostics are not findings: keep them off the fuzzer's output.
struct Silence {
    Silence() : out(std::cout.rdbuf(nullptr)), err(std::cerr.rdbuf(nullptr)) {}
    ~Silence() {
        std::cout.clear();
        std::cerr.clear();
        std::cout.rdbuf(out);
        std::cerr.rdbuf(err);
    }
    std::streambuf* out;
    std::streambuf* err;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    size_t start = 1;
    std::string codePage = "1252";
    const uint8_t* newline =
        static_cast<const uint8_t*>(std::memchr(data + 1, '\n', std::min<size_t>(size - 1, 17)));
    if (newline != nullptr) {
        codePage.assign(data + 1, newline);
        start = static_cast<size_t>(newline - data) + 1;
    }
    try {
        SetCodePage(codePage.empty() ? "1252" : codePage);
    } catch (const Exception&) {
        SetCodePage("1252");
    }
    const std::vector<uint8_t> archive(data + start, data + size);
    const Scratch& scratch = TheScratch();
    scratch.Plant(archive);

    ExtractOptions options;
    options.directory = scratch.Out().string();
    options.overwrite = flags & 1;
    options.skipExisting = (flags & 3) == 2;
    options.lowercase = flags & 4;
    options.quiet = true;
    const int32_t key = (flags & 8) ? 0x2468ACE1 : 0;

    ArchiveWalk walk;
    {
        const Silence silence;
        try {
            TFileStream input(scratch.Input().string(), FileMode::fmOpenRead);
            walk = WalkArchive(input);
            ExtractEntries(options, input, walk, Selection({}), key,
                           IdentityOf(scratch.Input().string()));
        } catch (const Exception&) {
            // A header keva refuses as a whole: nothing was to be written.
        }
    }
    CheckTraps(scratch, archive);
    CheckBound(scratch, walk);
    return 0;
}

}  // namespace keva
