// keva pack: writes an archive of files and directories with the packer.
//
// Names: a file given on the command line is stored under its own name; a
// directory is stored with everything below it, under names that begin with
// the directory's own name ("keva pack out.kva data/sub" stores
// "sub\a.txt"). "." and ".." stand for the directory they name. Inside a
// directory the entries go in byte order of their names; the command line's
// order is kept, except that empty files come first (an archive's walk stops
// once its total size is reached). Only files are stored (the archive has no directory
// entries); links to directories inside a directory are not followed.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <utility>

#include "packer/archive_writer.h"
#include "platform/ascii_case.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "tools/keva/cli.h"
#include "tools/keva/codepage.h"
#include "tools/keva/describe.h"
#include "tools/keva/files.h"
#include "tools/keva/key.h"
#include "tools/keva/progress.h"

namespace keva {

namespace fs = std::filesystem;

namespace {

struct PackCommandOptions {
    std::string out;
    std::vector<std::string> inputs;
    std::string method = "lh5";
    std::string keyFile;
    bool quiet = false;
};

const std::map<std::string, uint8_t> MethodsByName = {
    {"stored", mcStored}, {"rle", mcRLE}, {"lzh", mcLZH}, {"lh5", mcLH5}};

struct Source {
    fs::path host;
    std::string name;  // as stored: ANSI, "\" between directories
};

// One host name as a stored name component.
std::string StoredComponent(const fs::path& host) {
    const std::string component = host.filename().string();
    if (component.find('\\') != std::string::npos)
        throw FileError(host.string(), "a \"\\\" in a file name cannot be stored");
    try {
        return Utf8ToAnsi(component);
    } catch (const Exception& error) {
        throw FileError(host.string(), "the name cannot be stored: " + error.Message());
    }
}

// The path whose last component names the argument: "." and ".." stand for
// the directory they lead to.
fs::path NamedPath(const fs::path& path, const std::string& argument) {
    fs::path named = path;
    if (named.empty() || named.filename() == "." || named.filename() == "..")
        named = fs::absolute(named).lexically_normal();
    if (!named.has_filename()) named = named.parent_path();
    if (!named.has_filename()) throw FileError(argument, "the root cannot be packed by name");
    return named;
}

class SourceCollector {
public:
    // out: the archive being written, never packed into itself; empty for none.
    explicit SourceCollector(const fs::path& out)
        : out_(out.empty() ? out : fs::weakly_canonical(out)) {}

    void Add(const std::string& argument) {
        fs::path path = fs::path(argument).lexically_normal();
        if (!path.has_filename()) path = path.parent_path();  // "dir/" is "dir"
        std::error_code error;
        const fs::file_status status = fs::status(path, error);
        if (error || !fs::exists(status)) throw FileError(argument, "no such file or directory");
        if (fs::is_directory(status))
            AddDirectory(path, StoredComponent(NamedPath(path, argument)));
        else if (fs::is_regular_file(status))
            AddFile(path, StoredComponent(NamedPath(path, argument)));
        else
            throw FileError(argument, "not a file or directory");
    }

    std::vector<Source> Take() { return std::move(sources_); }

private:
    void AddFile(const fs::path& host, const std::string& name) {
        if (fs::weakly_canonical(host) == out_) return;  // never pack the archive into itself
        if (name.size() > static_cast<size_t>(MaxNameLength))
            throw FileError(host.string(), "the stored name would be longer than 255 bytes");
        // DOS names are one file whatever their letter case.
        const auto [at, added] = names_.emplace(UpperAscii(name), host);
        if (!added)
            throw FileError(host.string(), "would be stored as " + AnsiToUtf8(name) + ", as " +
                                               at->second.string() + " is");
        sources_.push_back({host, name});
    }

    void AddDirectory(const fs::path& directory, const std::string& name) {
        std::vector<fs::directory_entry> children(fs::directory_iterator(directory), {});
        std::sort(children.begin(), children.end(), [](const auto& a, const auto& b) {
            return a.path().filename() < b.path().filename();
        });
        for (const fs::directory_entry& child : children) {
            const std::string childName = name + "\\" + StoredComponent(child.path());
            if (child.is_directory() && child.is_symlink())
                ReportFileError(child.path().string(), "a link to a directory is not followed");
            else if (child.is_directory())
                AddDirectory(child.path(), childName);
            else if (child.is_regular_file())
                AddFile(child.path(), childName);
            else
                ReportFileError(child.path().string(), "not a file, left out");
        }
    }

    fs::path out_;
    std::vector<Source> sources_;
    std::map<std::string, fs::path> names_;  // upper-case stored name to host path
};

// The header fields a file gives its entry; the sizes and checksum follow
// once its data has been coded.
EntryHeader HeaderFor(const Source& source, uint8_t method, int32_t key) {
    EntryHeader header;
    header.NameLength = static_cast<int16_t>(source.name.size());
    header.Method = method;
    const auto modified = std::chrono::file_clock::to_sys(fs::last_write_time(source.host));
    header.DateTime = dos::DosDateTimeFromUnix(
        std::chrono::duration_cast<std::chrono::seconds>(modified.time_since_epoch()).count());
    constexpr fs::perms writeBits =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    const bool readOnly = (fs::status(source.host).permissions() & writeBits) == fs::perms::none;
    header.Attributes = static_cast<uint16_t>(dos::faArchive | (readOnly ? dos::faReadOnly : 0));
    header.Lock = key != 0 ? 2 : 0;  // locked and scrambled by the key
    return header;
}

// The archive being written: a file beside the target, renamed over it when
// whole (so that a failed pack leaves an existing archive as it was), or a
// temporary file copied to standard output. Each entry's data is coded as
// its file is read, and its header, whose sizes come last, is written again
// over a placeholder: memory stays the same whatever the files' sizes.
class ArchiveFile {
public:
    explicit ArchiveFile(const std::string& out) : out_(out) {
        if (out == StandardStreamName) {
            file_ = std::tmpfile();
        } else {
            partial_ = out + ".keva-partial";
            file_ = std::fopen(partial_.c_str(), "w+b");
        }
        if (!file_) throw FileError(out, "cannot be written: " + std::string(std::strerror(errno)));
    }
    ~ArchiveFile() {
        if (file_) std::fclose(file_);
        if (!partial_.empty()) std::remove(partial_.c_str());  // nothing when renamed
    }
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    void Write(const uint8_t* bytes, size_t count) {
        if (count != 0 && std::fwrite(bytes, 1, count, file_) != count) Fail();
    }
    template <size_t N>
    void WriteAt(int64_t offset, const std::array<uint8_t, N>& bytes) {
        if (std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) Fail();
        Write(bytes.data(), N);
        if (std::fseek(file_, 0, SEEK_END) != 0) Fail();
    }
    int64_t Position() { return std::ftell(file_); }

    // Puts the archive in its place.
    void Finish() {
        if (std::fflush(file_) != 0 || std::ferror(file_)) Fail();
        if (partial_.empty()) {
            CopyToStandardOutput();
            return;
        }
        if (std::fclose(std::exchange(file_, nullptr)) != 0) Fail();
        std::error_code error;
        fs::rename(partial_, out_, error);
        if (error) throw FileError(out_, "cannot be written: " + error.message());
        partial_.clear();
    }

private:
    [[noreturn]] void Fail() {
        throw FileError(out_, "cannot be written: " + std::string(std::strerror(errno)));
    }

    void CopyToStandardOutput() {
        std::rewind(file_);
        std::array<uint8_t, 64 * 1024> buffer;
        for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), file_)) > 0;)
            if (std::fwrite(buffer.data(), 1, n, stdout) != n) Fail();
        if (std::fflush(stdout) != 0) Fail();
    }

    std::string out_;
    std::string partial_;  // the file beside the target, "" for standard output
    std::FILE* file_ = nullptr;
};

// Totals of the entries written.
struct Written {
    int64_t original = 0;
    int64_t stored = 0;
};

// One file as an entry: a placeholder header and the name, the coded data as
// the file is read, then the header with its sizes and checksum.
void WriteEntry(ArchiveFile& archive, const Source& source, uint8_t method, int32_t key,
                ProgressBar& bar, Written& written) {
    EntryHeader header = HeaderFor(source, method, key);
    bar.SetItem(Printable(source.name));
    const int64_t headerOffset = archive.Position();
    archive.WriteAt(headerOffset, EncodeEntryHeader(header));
    archive.Write(reinterpret_cast<const uint8_t*>(source.name.data()), source.name.size());

    std::ifstream in(source.host, std::ios::binary);
    if (!in) throw FileError(source.host.string(), "cannot be read");
    uint32_t checksum = 0;
    int64_t original = 0;
    const ByteSource read = [&](uint8_t* buffer, size_t count) {
        in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count));
        if (in.bad()) throw FileError(source.host.string(), "cannot be read");
        const auto n = static_cast<size_t>(in.gcount());
        checksum += ByteSum(std::span(buffer, n));
        original += static_cast<int64_t>(n);
        bar.Update(written.original + original);
        return n;
    };
    // Only the coded methods are unscrambled on reading, and only with a key.
    const bool scramble = header.Lock == 2 && key != 0 && method != mcStored;
    const auto keyBits = static_cast<uint32_t>(key);
    int64_t stored = 0;
    Bytes scrambled;
    const ByteSink write = [&](const uint8_t* bytes, size_t count) {
        if (scramble) {
            scrambled.assign(bytes, bytes + count);
            for (size_t i = 0; i < count; ++i)
                scrambled[i] ^= static_cast<uint8_t>(keyBits >> (8 * ((stored + i) & 3)));
            bytes = scrambled.data();
        }
        archive.Write(bytes, count);
        stored += static_cast<int64_t>(count);
    };
    EncodeForMethod(method, read, write);

    if (original > INT32_MAX || stored > INT32_MAX)
        throw FileError(source.host.string(), "larger than 2147483647 bytes");
    header.OriginalSize = static_cast<int32_t>(original);
    header.StoredSize = static_cast<int32_t>(stored);
    header.Checksum = static_cast<int32_t>(checksum);
    archive.WriteAt(headerOffset, EncodeEntryHeader(header));
    written.original += original;
    written.stored += stored;
}

int RunPack(const PackCommandOptions& options) {
    const bool toStandardOutput = options.out == StandardStreamName;
    if (toStandardOutput && IsTerminal(StandardStream::Output))
        throw UsageError("-: standard output is a terminal; redirect it to a file or a pipe");
    const uint8_t method = MethodsByName.at(options.method);
    const KeySource key = LoadKey(options.keyFile);
    if (key.key != 0 && method == mcStored)
        throw UsageError(
            "stored entries cannot be locked (their lock is never examined); "
            "choose rle, lzh or lh5 with a key");

    SourceCollector collector(toStandardOutput ? fs::path() : fs::path(options.out));
    for (const std::string& input : options.inputs) collector.Add(input);
    std::vector<Source> sources = collector.Take();

    ProgressBar bar(options.quiet, "packing");
    uintmax_t total = 0;
    for (const Source& source : sources) total += fs::file_size(source.host);
    // The walk of an archive ends once the sizes so far reach its total, so an
    // empty file behind the last non-empty one would never come out: empty
    // files go first, everything else keeps its order.
    std::stable_partition(sources.begin(), sources.end(),
                          [](const Source& source) { return fs::file_size(source.host) == 0; });
    if (total == 0 && !sources.empty())
        std::cerr << "keva: warning: every file is empty; an archive whose total size is 0 "
                     "expands nothing\n";
    if (total > uintmax_t{INT32_MAX})
        throw Exception("the files add up to " + std::to_string(total) +
                        " bytes; an archive holds at most 2147483647");
    bar.SetTotal(static_cast<int64_t>(total));

    const std::string methodID = MethodID(method);
    ArchiveFile archive(options.out);
    archive.WriteAt(0, EncodeArchiveHeader(MakeArchiveHeader(methodID, caMulti, 0, key.key)));
    Written written;
    for (const Source& source : sources) {
        WriteEntry(archive, source, method, key.key, bar, written);
        // Coded data can be larger than the files, and the headers add to it:
        // the archive's own size must fit the 32-bit positions a reader uses.
        if (archive.Position() > INT32_MAX)
            throw Exception("the archive would be larger than 2147483647 bytes");
    }
    // The total of what was read, should a file have changed since it was measured.
    if (written.original > INT32_MAX)
        throw Exception("the files add up to more than 2147483647 bytes");
    const auto totalSize = static_cast<int32_t>(written.original);
    archive.WriteAt(0,
                    EncodeArchiveHeader(MakeArchiveHeader(methodID, caMulti, totalSize, key.key)));
    const int64_t size = archive.Position();
    archive.Finish();
    bar.Clear();
    if (key.key != 0) std::cerr << "keva: entries locked with the key from " << key.origin << '\n';
    // The summary goes where the archive does not.
    (toStandardOutput ? std::cerr : std::cout)
        << options.out << ": " << sources.size() << (sources.size() == 1 ? " file, " : " files, ")
        << written.original << " bytes, stored in " << size << " bytes (" << methodID << ")\n";
    return ExitOk;
}

}  // namespace

void AddPackCommand(CLI::App& app, CommandRun& run) {
    auto options = std::make_shared<PackCommandOptions>();
    CLI::App* pack = app.add_subcommand("pack", "Write an archive of files and directories");
    pack->add_option("ARCHIVE", options->out,
                     "The archive to write (replaced when it exists; \"-\": standard output)")
        ->required()
        ->type_name("");
    pack->add_option("FILES", options->inputs, "Files and directories (directories recurse)")
        ->required()
        ->type_name("");
    pack->add_option("-m,--method", options->method, "Method of every entry")
        ->check(CLI::IsMember({"stored", "rle", "lzh", "lh5"}))
        ->type_name("METHOD")
        ->capture_default_str();
    pack->add_option("--key-file", options->keyFile,
                     "File holding a key: entries are locked and scrambled (else KEVA_KEY)")
        ->type_name("FILE");
    pack->add_flag("-q,--quiet", options->quiet, "Show no progress bar");
    pack->footer(
        "Example: keva pack kiv.dat setup/ --method lzh\n"
        "A directory is stored under its own name: \"keva pack a.kva dir\" stores "
        "dir\\x.txt. Files keep their date and their read-only state.");
    pack->callback([options, &run] { run = [options] { return RunPack(*options); }; });
}

}  // namespace keva
