// keva pack's collection of files, run as keva runs it (the same subcommand
// code behind the same parser) on a tree the input builds in a scratch
// folder. The first byte chooses the options:
//   bit 0     --dereference
//   bit 1     --skip-unreadable
//   bits 2-3  --codepage: none (1252), 850, 037, UTF-7
//   bit 4     the archive is written inside the tree
//   bit 5     the inputs named by their path, not inside -C's directory
// The rest is lines (at most 64), each a kind and its text:
//   f NAME         a file, holding NAME ("/" between folders; folders made)
//   d NAME         a folder
//   l NAME\tTO     a symbolic link to TO
//   p NAME         a FIFO
//   x PATTERN      an --exclude
//   a NAME         an input (without any, the whole tree)
// Names stay inside the tree (no "..", no absolute path); so do the targets
// of links where --dereference would follow them. Findings (abort): a crash
// or hang of the run; a failed run that leaves a file behind; and when the
// run succeeds, an entry that holds anything but one of the tree's files,
// a file under another file's name, two entries one name in any letter case,
// an excluded name, the archive itself, or (with the whole tree packed, no
// link, no FIFO, nothing skipped) a file of the tree left out.
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/keva_command.h"
#include "platform/ascii_case.h"
#include "platform/exceptions.h"
#include "platform/stream.h"
#include "tools/keva/cli.h"
#include "tools/keva/core/codepage.h"
#include "tools/keva/core/select.h"
#include "tools/keva/core/walk.h"

namespace keva {

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxLines = 64;
constexpr size_t kMaxName = 120;
constexpr const char* kArchiveName = "out.kva";

[[noreturn]] void Finding(const std::string& what) {
    std::fprintf(stderr, "fuzz_pack_collect: %s\n", what.c_str());
    std::abort();
}

class Scratch {
public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "keva-fuzz-pack-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root_ = pattern;
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    const fs::path& Root() const { return root_; }

private:
    fs::path root_;
};

const fs::path& Root() {
    static const Scratch scratch;
    return scratch.Root();
}

// "/" between names, none of them empty, "." or "..", nothing absolute.
bool StaysInside(const std::string& name) {
    if (name.empty() || name.size() > kMaxName || name.front() == '/' ||
        name.find('\0') != std::string::npos)
        return false;
    std::stringstream parts(name);
    for (std::string part; std::getline(parts, part, '/');)
        if (part.empty() || part == "." || part == "..") return false;
    return name.back() != '/';
}

// Whether name, or a folder it lies in, is a symbolic link.
bool ThroughLink(const fs::path& root, const std::string& name) {
    fs::path path = root;
    for (const fs::path& part : fs::path(name)) {
        path /= part;
        std::error_code error;
        if (fs::is_symlink(fs::symlink_status(path, error))) return true;
    }
    return false;
}

struct Tree {
    std::vector<std::string> files;  // as written: each holds its own name
    std::vector<std::string> excludes;
    std::vector<std::string> inputs;
    bool special = false;  // a link or a FIFO
};

// Builds the tree below root from the lines; a line that cannot be made
// (its folder is a file, say) is left out.
Tree Build(const std::string& text, const fs::path& root, bool dereference) {
    Tree tree;
    std::stringstream lines(text);
    size_t count = 0;
    for (std::string line; count < kMaxLines && std::getline(lines, line); ++count) {
        if (line.size() < 2 || line[1] != ' ') continue;
        const char kind = line[0];
        std::string name = line.substr(2);
        if (kind == 'x') {
            // An argument ends at a NUL byte.
            if (name.find('\0') == std::string::npos) tree.excludes.push_back(name);
            continue;
        }
        if (kind == 'a') {
            if (StaysInside(name)) tree.inputs.push_back(name);
            continue;
        }
        std::string to;
        if (kind == 'l') {
            const size_t tab = name.find('\t');
            if (tab == std::string::npos) continue;
            to = name.substr(tab + 1);
            name.resize(tab);
        }
        // Nothing is made through a link (it may lead anywhere), and nothing
        // pack could be told to write into and then wait on.
        if (!StaysInside(name) || ThroughLink(root, name) ||
            (name == kArchiveName && kind != 'f' && kind != 'd'))
            continue;
        const fs::path path = root / name;
        std::error_code error;
        fs::create_directories(path.parent_path(), error);
        if (error) continue;
        const fs::file_status there = fs::symlink_status(path, error);
        if (kind == 'f' && fs::exists(there) && !fs::is_regular_file(there)) continue;
        if (kind == 'f') {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            if (out << name) tree.files.push_back(name);
        } else if (kind == 'd') {
            fs::create_directory(path, error);
        } else if (kind == 'l') {
            // Followed, a link must lead into the tree: "/" would walk the system.
            if (dereference) {
                const fs::path target = (path.parent_path() / to).lexically_normal();
                const fs::path inside = target.lexically_relative(root);
                if (to.empty() || to.front() == '/' || inside.empty() || *inside.begin() == "..")
                    continue;
            }
            if (::symlink(to.c_str(), path.c_str()) == 0) tree.special = true;
        } else if (kind == 'p') {
            if (::mkfifo(path.c_str(), 0600) == 0) tree.special = true;
        }
    }
    return tree;
}

// The stored form of a name of the tree, or "" when it has none.
std::string Stored(const std::string& name) {
    std::string stored;
    std::stringstream parts(name);
    for (std::string part; std::getline(parts, part, '/');) {
        try {
            stored += (stored.empty() ? "" : "\\") + Utf8ToAnsiNamePart(part);
        } catch (const Exception&) {
            return "";
        }
    }
    return stored;
}

// Whether a pattern excludes the stored name or a folder it lies in.
bool Excluded(const std::vector<std::string>& patterns, const std::string& stored) {
    for (size_t end = 0; end != std::string::npos;) {
        end = stored.find('\\', end + 1);
        const std::string name = stored.substr(0, end);
        const size_t slash = name.find_last_of('\\');
        const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
        for (const std::string& pattern : patterns)
            if (NameMatches(pattern, name) || NameMatches(pattern, last)) return true;
    }
    return false;
}

std::set<fs::path> Listing(const fs::path& folder) {
    std::set<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(folder)) paths.insert(entry.path());
    return paths;
}

// archiveName: the archive's stored name when it was written into the tree,
// else "".
void Check(const Tree& tree, const fs::path& archivePath, const std::string& archiveName,
           bool byPath, bool wholeTree, bool skipUnreadable) {
    std::ifstream in(archivePath, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
    TMemoryStream archive(std::move(bytes));
    ArchiveWalk walk;
    try {
        walk = WalkArchive(archive);
    } catch (const Exception& error) {
        Finding("pack wrote an archive that cannot be read: " + error.Message());
    }
    if (!walk.problem.empty()) Finding("pack wrote a damaged archive: " + walk.problem);
    std::vector<std::string> patterns;
    for (const std::string& pattern : tree.excludes) {
        if (!IsValidUtf8(pattern)) return;  // the argument's host form is not the oracle's
        try {
            std::string stored = Utf8ToAnsi(pattern);
            std::replace(stored.begin(), stored.end(), '/', '\\');
            patterns.push_back(stored);
        } catch (const Exception&) {
            return;  // pack refuses it before anything is written
        }
    }
    const std::set<std::string> files(tree.files.begin(), tree.files.end());
    std::set<std::string> names;
    for (const WalkedEntry& entry : walk.entries) {
        const auto* data = archive.Bytes().data() + entry.dataOffset;
        const std::string content(data, data + entry.storedPresent);
        if (!files.contains(content))
            Finding("entry " + entry.name + " holds no file of the tree: " + content);
        if (!names.insert(UpperAscii(entry.name)).second)
            Finding("two entries are named " + entry.name + " in some letter case");
        // The whole tree packed from inside it, with no link: each file
        // under its own name.
        if (wholeTree && !byPath && !tree.special && IsValidUtf8(content) &&
            entry.name != Stored(content))
            Finding("entry " + entry.name + " holds the file " + content);
        if (wholeTree && !byPath && Excluded(patterns, entry.name))
            Finding("entry " + entry.name + " is excluded");
        if (!byPath && !archiveName.empty() && entry.name == archiveName)
            Finding("the archive was packed into itself");
    }
    if (!wholeTree || byPath || tree.special || skipUnreadable) return;
    for (const std::string& file : tree.files) {
        const std::string stored = Stored(file);
        if (!IsValidUtf8(file) || stored.empty() || Excluded(patterns, stored) ||
            stored == archiveName)
            continue;
        if (!names.contains(UpperAscii(stored))) Finding("the file " + file + " was left out");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t options = data[0];
    const bool dereference = options & 1;
    const bool skipUnreadable = options & 2;
    static const char* const codePages[] = {nullptr, "850", "037", "UTF-7"};
    const char* codePage = codePages[options >> 2 & 3];
    const bool archiveInside = options & 16;
    const bool byPath = options & 32;

    const fs::path tree = Root() / "tree";
    std::error_code ignored;
    fs::remove_all(tree, ignored);
    fs::remove(Root() / "out.kva", ignored);
    fs::create_directory(tree);
    const Tree built =
        Build(std::string(reinterpret_cast<const char*>(data + 1), size - 1), tree, dereference);
    const std::string archiveName = kArchiveName;
    const fs::path folder = archiveInside ? tree : Root();
    const fs::path archive = folder / archiveName;
    const bool existed = fs::exists(fs::symlink_status(archive, ignored));
    const std::set<fs::path> before = Listing(folder);

    std::vector<std::string> arguments = {"keva", "pack", "-q", "-m", "stored"};
    if (dereference) arguments.push_back("--dereference");
    if (skipUnreadable) arguments.push_back("--skip-unreadable");
    if (codePage != nullptr) arguments.insert(arguments.end(), {"--codepage", codePage});
    for (const std::string& pattern : built.excludes) arguments.push_back("--exclude=" + pattern);
    if (!byPath) arguments.insert(arguments.end(), {"-C", tree.string()});
    arguments.push_back("--");
    arguments.push_back(archive.string());
    const bool wholeTree = built.inputs.empty();
    for (const std::string& input : wholeTree ? std::vector<std::string>{"."} : built.inputs)
        arguments.push_back(byPath ? (tree / input).string() : input);
    SetCodePage("1252");  // a run without --codepage reads as keva's would

    const int status = RunKevaCommand(arguments, AddPackCommand).status;
    if (codePage != nullptr) SetCodePage(codePage);
    if (status == ExitOk) {
        Check(built, archive, archiveInside ? archiveName : "", byPath, wholeTree, skipUnreadable);
    } else if (!existed && fs::exists(fs::symlink_status(archive, ignored))) {
        Finding("a failed pack left the archive behind (status " + std::to_string(status) + ")");
    }
    // Nothing new beside the archive: no temporary file stays.
    for (const fs::path& path : Listing(folder))
        if (path != archive && !before.contains(path))
            Finding("pack left " + path.string() + " behind");
    return 0;
}

}  // namespace keva
