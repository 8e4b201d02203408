// keva pack: writes an archive of files and directories with the packer.
//
// Names: a file given on the command line is stored under its own name; a
// directory is stored with everything below it, under names that begin with
// the directory's own name ("keva pack out.kva data/sub" stores
// "sub\a.txt"). "." and ".." stand for the directory they name. With -C DIR
// the arguments are paths inside DIR and the names are relative to it
// ("keva pack out.kva -C data ." stores "sub\a.txt"). Inside a
// directory the entries go in byte order of their names; the command line's
// order is kept, except that empty files come first (an archive's walk stops
// once its total size is reached). Only files are stored (the archive has no directory
// entries); a symbolic link is refused unless --dereference follows it.
//
// Times: as local time, as the legacy system kept them; with --mtime one
// time for all, and with SOURCE_DATE_EPOCH each time at most that one, both
// in UTC, so that the same files give the same archive everywhere.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "archive/key_scramble.h"
#include "packer/archive_file.h"
#include "packer/archive_writer.h"
#include "packer/errors.h"
#include "platform/ascii_case.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/input_file.h"
#include "platform/named_output.h"
#include "platform/output_directory.h"
#include "platform/short_string.h"
#include "platform/text_codec.h"
#include "tools/keva/cli.h"
#include "tools/keva/commands/files.h"
#include "tools/keva/commands/key.h"
#include "tools/keva/core/codepage.h"
#include "tools/keva/core/describe.h"
#include "tools/keva/core/jobs.h"
#include "tools/keva/core/progress.h"
#include "tools/keva/core/select.h"
#include "tools/keva/core/streams.h"

namespace keva {

namespace fs = std::filesystem;

namespace {

// What is packed, and under which names.
struct CollectOptions {
    fs::path base;                      // -C: names relative to it; empty: by their own names
    std::vector<std::string> excludes;  // patterns in the code page, "\" between names
    bool dereference = false;
    bool skipUnreadable = false;
};

struct PackCommandOptions {
    std::string out;
    std::vector<std::string> inputs;
    std::string method = "lh5";
    std::optional<int> level;  // LH5 only
    int jobs = 1;
    std::string keyFile;
    std::string directory;
    std::vector<std::string> excludes;
    std::string mtime;
    bool dereference = false;
    bool skipUnreadable = false;
    bool quiet = false;
};

// The entries' times: one for all (--mtime), or each file's own no later
// than a limit (SOURCE_DATE_EPOCH), both read in UTC; else local time.
struct EntryTimes {
    std::optional<int64_t> fixed;
    std::optional<int64_t> latest;

    uint32_t Of(int64_t modified) const {
        if (fixed) return DosDateTimeUtc(*fixed);
        if (latest) return DosDateTimeUtc(std::min(modified, *latest));
        return dos::DosDateTimeFromUnix(modified);
    }
};

const std::map<std::string, uint8_t> MethodsByName = {
    {"stored", mcStored}, {"rle", mcRLE}, {"lzh", mcLZH}, {"lh5", mcLH5}};

struct Source {
    fs::path host;
    std::string name;  // as stored: ANSI, "\" between directories
    FileStatus seen;   // by the walk; the file read must still be this one
};

// One host name (a component of host) as a stored name component.
std::string StoredComponent(const fs::path& host, const fs::path& name) {
    const std::string component = Utf8FileName(HostPathOf(name));
    if (component.find('\\') != std::string::npos)
        throw FileError(HostPathOf(host), "a \"\\\" in a file name cannot be stored");
    try {
        return Utf8ToAnsiNamePart(component);
    } catch (const Exception& error) {
        throw FileError(HostPathOf(host), "the name cannot be stored: " + error.Message());
    }
}

std::string StoredComponent(const fs::path& host) { return StoredComponent(host, host.filename()); }

// The stored name of a path inside -C's directory: its components joined by
// "\", "" for the directory itself.
std::string RelativeName(const fs::path& path, const fs::path& host, const std::string& argument) {
    if (path.is_absolute() || (!path.empty() && *path.begin() == ".."))
        throw UsageError(ShownPath(argument) +
                         ": lies outside the directory of -C; name what is inside it");
    std::string name;
    for (const fs::path& component : path) {
        if (component == "." || component.empty()) continue;
        name += (name.empty() ? "" : "\\") + StoredComponent(host, component);
    }
    return name;
}

// A number of seconds since 1970 ("@" in front allowed), or a date
// YYYY-MM-DD with an optional time HH:MM[:SS] after a blank or "T", in UTC.
int64_t ParseTime(const std::string& text, const std::string& what) {
    const std::string digits = text.starts_with('@') ? text.substr(1) : text;
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos) {
        try {
            return std::stoll(digits);
        } catch (const std::exception&) {
        }
    }
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char separator = 0, end = 0;
    const int fields = std::sscanf(text.c_str(), "%4d-%2d-%2d%c%2d:%2d:%2d%c", &year, &month, &day,
                                   &separator, &hour, &minute, &second, &end);
    const bool dateOnly = fields == 3;
    const bool withTime = (fields == 6 || fields == 7) && (separator == ' ' || separator == 'T');
    using namespace std::chrono;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{unsigned(month)},
                              std::chrono::day{unsigned(day)}};
    if (!(dateOnly || withTime) || !date.ok() || hour > 23 || minute > 59 || second > 59)
        throw UsageError(what + ": " + text +
                         ": not a time (seconds since 1970, or YYYY-MM-DD [HH:MM[:SS]] in UTC)");
    return sys_days{date}.time_since_epoch() / seconds{1} + hour * 3600 + minute * 60 + second;
}

EntryTimes TimesFor(const PackCommandOptions& options) {
    EntryTimes times;
    if (!options.mtime.empty()) times.fixed = ParseTime(options.mtime, "--mtime");
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != 0) {
        const std::string text = epoch;
        if (text.find_first_not_of("0123456789") != std::string::npos)
            throw UsageError("SOURCE_DATE_EPOCH: " + text + ": not a number of seconds");
        times.latest = ParseTime(text, "SOURCE_DATE_EPOCH");
    }
    return times;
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
    SourceCollector(const std::string& out, const CollectOptions& options)
        : out_(out),
          outPath_(out.empty() ? fs::path() : fs::weakly_canonical(FsPath(out))),
          outIdentity_(out.empty() ? FileIdentity{} : IdentityOf(out)),
          options_(options) {}

    void Add(const std::string& argument) {
        // Named as an input, the output is an error (it would be replaced by
        // an archive that leaves it out); found inside a directory, it is
        // only left out.
        if (!out_.empty()) RefuseOutputAsInput(argument, out_);
        fs::path path = FsPath(argument).lexically_normal();
        if (!path.has_filename()) path = path.parent_path();  // "dir/" is "dir"
        fs::path host = options_.base.empty() ? path : (options_.base / path).lexically_normal();
        if (!host.has_filename()) host = host.parent_path();  // "DIR/." is "DIR"
        FileStatus link;
        try {
            link = LookAtFile(HostPathOf(host), false);
        } catch (const EFOpenError&) {
            throw FileError(argument, "no such file or directory");
        }
        const FileStatus status =
            Followed(host, link, [&] { return LookAtFile(HostPathOf(host), true); });
        const auto name = Named(
            [&] {
                return options_.base.empty() ? StoredComponent(NamedPath(host, argument))
                                             : RelativeName(path, host, argument);
            },
            host);
        if (!name || (!name->empty() && Excluded(*name))) return;
        if (status.kind == FileKind::kDirectory) {
            const auto directory = OpenDirectory(host, status, [&] {
                return std::make_unique<TInputDirectory>(HostPathOf(host), status,
                                                         options_.dereference);
            });
            if (directory) AddDirectory(*directory, host, *name);
        } else if (status.kind == FileKind::kFile) {
            AddFile(host, *name, status);
        } else {
            throw FileError(argument, "not a file or directory");
        }
    }

    std::vector<Source> Take() { return std::move(sources_); }

private:
    // The status of what a link leads to (follow() looks); a link is refused
    // unless followed.
    template <typename Follow>
    FileStatus Followed(const fs::path& host, const FileStatus& link, Follow follow) const {
        if (link.kind != FileKind::kLink) return link;
        if (!options_.dereference)
            throw FileError(HostPathOf(host),
                            "a symbolic link, not packed (--dereference packs what "
                            "it points to)");
        try {
            return follow();
        } catch (const EFOpenError&) {
            throw FileError(HostPathOf(host), "a symbolic link that leads nowhere");
        }
    }

    // The directory that open() holds when it is still the one the walk saw;
    // nullptr when --skip-unreadable leaves an unreadable one out.
    template <typename Open>
    std::unique_ptr<TInputDirectory> OpenDirectory(const fs::path& host, const FileStatus& seen,
                                                   Open open) const {
        // A followed link that leads back above itself would never end.
        if (std::find(above_.begin(), above_.end(), seen.identity) != above_.end())
            throw FileError(HostPathOf(host), "a symbolic link back into a directory above it");
        try {
            return open();
        } catch (const EFileChanged& error) {
            throw FileError(HostPathOf(host), ReasonFor(error, HostPathOf(host)));
        } catch (const EFOpenError& error) {
            Unreadable(host, ": " + ReasonFor(error, HostPathOf(host)));
            return nullptr;
        }
    }

    // Reports what cannot be read when --skip-unreadable leaves it out;
    // otherwise the pack fails on it.
    void Unreadable(const fs::path& host, const std::string& why) const {
        if (!options_.skipUnreadable) throw FileError(HostPathOf(host), "cannot be read" + why);
        ReportFileError(HostPathOf(host),
                        "cannot be read" + why + ", left out (--skip-unreadable)");
    }

    // The stored name that name() makes, or nullopt when it has no form in the
    // code page and --skip-unreadable leaves the file out.
    template <typename MakeName>
    std::optional<std::string> Named(MakeName name, const fs::path& host) const {
        try {
            return name();
        } catch (const FileError& error) {
            if (!options_.skipUnreadable) throw;
            ReportFileError(HostPathOf(host), "left out (--skip-unreadable): " + error.Reason());
            return std::nullopt;
        }
    }

    // A pattern matches the whole stored name or its last component.
    bool Excluded(const std::string& name) const {
        const size_t slash = name.find_last_of('\\');
        const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
        return std::any_of(options_.excludes.begin(), options_.excludes.end(),
                           [&](const std::string& pattern) {
                               return NameMatches(pattern, name) || NameMatches(pattern, last);
                           });
    }

    void AddFile(const fs::path& host, const std::string& name, const FileStatus& seen) {
        if (IsOutput(host)) return;  // never pack the archive into itself
        if (name.size() > kMaxShortString)
            throw FileError(HostPathOf(host), "the stored name would be longer than " +
                                                  std::to_string(kMaxShortString) + " bytes");
        // DOS names are one file whatever their letter case.
        const auto [at, added] = names_.emplace(UpperAscii(name), host);
        if (!added)
            throw FileError(HostPathOf(host), "would be stored as " + AnsiToUtf8(name) + ", as " +
                                                  ShownPath(HostPathOf(at->second)) + " is");
        sources_.push_back({host, name, seen});
    }

    void AddDirectory(const TInputDirectory& directory, const fs::path& host,
                      const std::string& name) {
        std::vector<std::string> names;
        try {
            names = directory.Names();
        } catch (const EFOpenError& error) {
            return Unreadable(host, ": " + ReasonFor(error, HostPathOf(host)));
        }
        std::vector<fs::path> children;
        for (const std::string& child : names) children.push_back(FsPath(child));
        std::sort(children.begin(), children.end());
        above_.push_back(directory.Identity());
        for (const fs::path& component : children) {
            const fs::path child = host / component;
            const std::string inside = HostPathOf(component);
            const auto stored = Named([&] { return StoredComponent(child); }, child);
            if (!stored) continue;
            const std::string childName = name.empty() ? *stored : name + "\\" + *stored;
            if (Excluded(childName)) continue;
            FileStatus link;
            try {
                link = directory.Look(inside, false);
            } catch (const EFOpenError& error) {
                Unreadable(child, ": " + ReasonFor(error, HostPathOf(child)));
                continue;
            }
            const FileStatus status =
                Followed(child, link, [&] { return directory.Look(inside, true); });
            if (status.kind == FileKind::kDirectory) {
                const auto below = OpenDirectory(child, status, [&] {
                    return std::make_unique<TInputDirectory>(directory, inside, status,
                                                             options_.dereference);
                });
                if (below) AddDirectory(*below, child, childName);
            } else if (status.kind == FileKind::kFile) {
                AddFile(child, childName, status);
            } else {
                ReportFileError(HostPathOf(child), "not a file, left out");
            }
        }
        above_.pop_back();
    }

    bool IsOutput(const fs::path& host) const {
        if (out_.empty()) return false;
        const FileIdentity file = IdentityOf(HostPathOf(host));
        return fs::weakly_canonical(host) == outPath_ ||
               (file != FileIdentity{} && file == outIdentity_);
    }

    std::string out_;
    fs::path outPath_;
    FileIdentity outIdentity_;  // of a file standing at the output's name
    const CollectOptions& options_;
    std::vector<FileIdentity> above_;  // the directories being walked
    std::vector<Source> sources_;
    std::map<std::string, fs::path> names_;  // upper-case stored name to host path
};

// The header fields the open file gives its entry; the writer adds its name,
// sizes and checksum.
EntryHeader HeaderFor(const FileStatus& file, uint8_t method, int32_t key,
                      const EntryTimes& times) {
    EntryHeader header;
    header.Method = method;
    header.DateTime = times.Of(file.modified);
    header.Attributes =
        static_cast<uint16_t>(dos::faArchive | (file.readOnly ? dos::faReadOnly : 0));
    header.Lock = key != 0 ? kScrambledLock : 0;
    return header;
}

// A failure to write the archive, named by where it goes.
[[noreturn]] void CannotWrite(const std::string& out, const EStreamError& error) {
    if (out == StandardStreamName) throw FileError(StandardOutputName, error.Message());
    throw FileError(out, "cannot be written: " + ReasonFor(error, out));
}

// Totals of the entries written.
struct Written {
    int64_t original = 0;
    int64_t stored = 0;
    size_t files = 0;
    const Source* emptied = nullptr;  // emptied since the walk, with only empty entries after it
};

// The file the walk found, open; nullptr when --skip-unreadable leaves it
// out. A file that is no longer the one found (a link, a FIFO, another file
// in its place, or none) fails the pack whatever the options.
std::unique_ptr<TInputFile> OpenSource(const Source& source, bool dereference,
                                       bool skipUnreadable) {
    const std::string path = HostPathOf(source.host);
    try {
        return std::make_unique<TInputFile>(path, source.seen, dereference);
    } catch (const EFileChanged& error) {
        throw FileError(path, ReasonFor(error, path));
    } catch (const EFOpenError&) {
        if (!skipUnreadable) throw FileError(path, "cannot be read");
        ReportFileError(path, "cannot be read, left out (--skip-unreadable)");
        return nullptr;
    }
}

// One file as an entry: read whole now, coded and written in its turn, when
// written is called. read: the bytes read so far, which the bar shows.
void AddEntry(TArchiveWriter& writer, const Source& source, TInputFile& in, uint8_t method,
              int level, int32_t key, const EntryTimes& times, ProgressBar& bar, int64_t& read,
              TArchiveWriter::Written written) {
    bar.SetItem(Printable(source.name));
    const ByteSource data = [&](uint8_t* buffer, size_t count) {
        size_t n = 0;
        try {
            n = static_cast<size_t>(in.Read(buffer, static_cast<int32_t>(count)));
        } catch (const EReadError& error) {
            throw FileError(HostPathOf(source.host),
                            "cannot be read: " + ReasonFor(error, HostPathOf(source.host)));
        }
        read += static_cast<int64_t>(n);
        bar.Update(read);
        return n;
    };
    writer.AddEntry(HeaderFor(in.Status(), method, key, times), source.name, data, level, false,
                    std::move(written));
}

// An entry written, added to the totals.
void Count(Written& written, const Source& source, const EntryHeader& header) {
    const int64_t original = header.OriginalSize;
    written.original += original;
    written.stored += header.StoredSize;
    ++written.files;
    // An empty entry is seen only while a later one still adds to the total:
    // a file emptied since the walk, with nothing but empty files after it,
    // would lie behind the total (those empty at the walk go first).
    if (original > 0)
        written.emptied = nullptr;
    else if (source.seen.size > 0 && written.emptied == nullptr)
        written.emptied = &source;
}

int RunPack(const PackCommandOptions& options) {
    const bool toStandardOutput = options.out == StandardStreamName;
    if (toStandardOutput && IsTerminal(StandardStream::Output))
        throw UsageError("-: standard output is a terminal; redirect it to a file or a pipe");
    const uint8_t method = MethodsByName.at(options.method);
    if (options.level && method != mcLH5)
        throw UsageError("--level: only lh5 has levels; " + options.method + " has none");
    const KeySource key = LoadKey(options.keyFile);
    if (key.key != 0 && method == mcStored)
        throw UsageError(
            "stored entries cannot be locked (their lock is never examined); "
            "choose rle, lzh or lh5 with a key");

    const EntryTimes times = TimesFor(options);
    CollectOptions collect{.base = FsPath(options.directory),
                           .excludes = {},
                           .dereference = options.dereference,
                           .skipUnreadable = options.skipUnreadable};
    for (const std::string& pattern : options.excludes) {
        std::string stored;
        try {
            stored = Utf8ToAnsi(ArgumentText(pattern));
        } catch (const Exception& error) {
            throw UsageError("--exclude " + ShownPath(pattern) + ": " + error.Message());
        }
        std::replace(stored.begin(), stored.end(), '/', '\\');
        collect.excludes.push_back(stored);
    }
    if (!collect.base.empty() && !fs::is_directory(collect.base))
        throw FileError(options.directory, "not a directory (-C)");
    SourceCollector collector(toStandardOutput ? std::string() : options.out, collect);
    for (const std::string& input : options.inputs) collector.Add(input);
    std::vector<Source> sources = collector.Take();

    ProgressBar bar(options.quiet, "packing");
    uintmax_t total = 0;
    for (const Source& source : sources) total += static_cast<uintmax_t>(source.seen.size);
    // The walk of an archive ends once the sizes so far reach its total, so an
    // empty file behind the last non-empty one would never come out: empty
    // files go first, everything else keeps its order.
    std::stable_partition(sources.begin(), sources.end(),
                          [](const Source& source) { return source.seen.size == 0; });
    if (total == 0 && !sources.empty())
        std::cerr << "keva: warning: every file is empty; an archive whose total size is 0 "
                     "expands nothing\n";
    if (total > uintmax_t{INT32_MAX})
        throw Exception("the files add up to " + std::to_string(total) +
                        " bytes; an archive holds at most 2147483647");
    bar.SetTotal(static_cast<int64_t>(total));

    const std::string methodID = MethodID(method);
    Written written;
    int64_t size = 0;
    // Every failure of a file read is a FileError by now: a stream error here
    // is the archive's.
    try {
        TArchiveFile archive(toStandardOutput ? std::string() : options.out);
        TArchiveWriter writer(archive,
                              {.methodID = methodID, .key = key.key, .jobs = options.jobs});
        std::deque<const Source*> queued;  // added to the writer, not yet written
        const auto entryWritten = [&](const EntryHeader& header) {
            const Source& source = *queued.front();
            queued.pop_front();
            Count(written, source, header);
            // Coded data can be larger than the files, and the headers add to it:
            // the archive's own size must fit the 32-bit positions a reader uses.
            if (archive.Position() > INT32_MAX)
                throw Exception("the archive would be larger than 2147483647 bytes");
        };
        int64_t read = 0;
        try {
            for (const Source& source : sources) {
                try {
                    const std::unique_ptr<TInputFile> in =
                        OpenSource(source, options.dereference, options.skipUnreadable);
                    if (!in) continue;
                    queued.push_back(&source);
                    AddEntry(writer, source, *in, method, options.level.value_or(DefaultLH5Level),
                             key.key, times, bar, read, entryWritten);
                } catch (...) {
                    // The files are read ahead of the entries written: a
                    // failure is told once those before it are written, so
                    // that one of theirs comes first, as with one job.
                    writer.Flush();
                    throw;
                }
            }
            writer.Flush();
        } catch (const EPackError& error) {
            // The writer's failures are the entry it writes.
            if (queued.empty()) throw;
            throw FileError(HostPathOf(queued.front()->host), error.Message());
        }
        if (written.emptied != nullptr)
            throw FileError(HostPathOf(written.emptied->host),
                            "emptied while it was packed: behind the archive's total it would "
                            "never come out; pack again");
        // The total of what was read, should a file have changed since it was measured.
        if (written.original > INT32_MAX)
            throw Exception("the files add up to more than 2147483647 bytes");
        writer.Finish();
        size = archive.Position();
        archive.Finish();
    } catch (const EStreamError& error) {
        CannotWrite(options.out, error);
    }
    bar.Clear();
    if (key.key != 0) std::cerr << "keva: entries locked with the key from " << key.origin << '\n';
    // The summary goes where the archive does not.
    if (!options.quiet)
        (toStandardOutput ? std::cerr : std::cout)
            << ShownPath(options.out) << ": " << written.files
            << (written.files == 1 ? " file, " : " files, ") << written.original
            << " bytes, stored in " << size << " bytes (" << methodID << ")\n";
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
    pack->add_option("-l,--level", options->level,
                     "LH5 effort: 1 the fastest, 9 the smallest archive (default " +
                         std::to_string(DefaultLH5Level) + ")")
        ->check(CLI::Range(MinLH5Level, MaxLH5Level))
        ->type_name("N");
    AddJobsOption(*pack, options->jobs,
                  "Threads coding entries side by side, a large LH5 file cut into pieces "
                  "(default: the number of cores); the archive is the same whatever the "
                  "number");
    pack->add_option("--key-file", options->keyFile,
                     "File holding a key: entries are locked and scrambled (else KEVA_KEY)")
        ->type_name("FILE");
    pack->add_option("-C,--directory", options->directory,
                     "Name the FILES inside DIR, and store them relative to it")
        ->type_name("DIR");
    pack->add_option("--exclude", options->excludes,
                     "Leave out what matches (a stored name or its last part; * and ?); "
                     "repeatable")
        ->type_name("PATTERN")
        ->allow_extra_args(false);
    pack->add_flag("--dereference", options->dereference,
                   "Pack what symbolic links point to (else a link is refused)");
    pack->add_flag("--skip-unreadable", options->skipUnreadable,
                   "Leave out, with a message, a file or folder that cannot be read or whose name "
                   "has no form in the code page (else the pack fails)");
    pack->add_option("--mtime", options->mtime,
                     "One time for every entry: seconds since 1970, or YYYY-MM-DD [HH:MM[:SS]], "
                     "in UTC")
        ->type_name("TIME");
    AddCodePageOption(*pack);
    AddQuietOption(*pack, &options->quiet);
    pack->footer(
        "Example: keva pack kiv.dat -C setup . --method lzh\n"
        "A directory is stored under its own name: \"keva pack a.kva dir\" stores "
        "dir\\x.txt; with -C dir, \"keva pack a.kva -C dir .\" stores x.txt. Files keep their "
        "date (local time, in 2-second steps) and their read-only state; there is no "
        "execute bit and no empty directory. With SOURCE_DATE_EPOCH set, no date is later "
        "than it and dates are read in UTC, so that the same files give the same archive.");
    pack->callback([options, &run] { run = [options] { return RunPack(*options); }; });
}

}  // namespace keva
