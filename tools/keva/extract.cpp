// keva extract: writes the entries below a directory through the archive
// component, with their dates and attributes. Names that would land outside
// the directory are refused unless the user allows them.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <set>

#include "archive/component.h"
#include "archive/errors.h"
#include "platform/dos_files.h"
#include "tools/keva/cli.h"
#include "tools/keva/codepage.h"
#include "tools/keva/describe.h"
#include "tools/keva/expand.h"
#include "tools/keva/input.h"
#include "tools/keva/key.h"
#include "tools/keva/progress.h"
#include "tools/keva/select.h"
#include "tools/keva/streams.h"
#include "tools/keva/walk.h"

namespace keva {

namespace {

struct ExtractOptions {
    std::string file;
    std::string directory = ".";
    std::vector<std::string> names;
    bool overwrite = false;
    bool skipExisting = false;
    bool lowercase = false;
    bool allowUnsafePaths = false;
    std::string keyFile;
    bool quiet = false;
};

// Why a stored name would write outside the target directory, or nullopt.
std::optional<std::string> UnsafeReason(const std::string& name) {
    if (name.empty()) return "the name is empty";
    if (name.find('\0') != std::string::npos) return "the name holds a NUL byte";
    if (name.front() == '\\' || name.front() == '/') return "the name is an absolute path";
    if (name.size() >= 2 && name[1] == ':') return "the name begins with a drive";
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
            return "the name climbs out of the directory with \"..\"";
        start = end + 1;
    }
    return std::nullopt;
}

// DOS names are upper case; only the ASCII letters change.
std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// What became of one entry.
struct Outcome {
    std::string path;      // the output path the component used
    std::string refusal;   // why the entry was refused, "" when it was not
    bool skipped = false;  // left alone: the file exists and --skip-existing
};

class Extractor {
public:
    Extractor(const ExtractOptions& options, TStream& archive, const ArchiveWalk& walk, int32_t key)
        : options_(options), archive_(archive), walk_(walk), bar_(options.quiet, "extracting") {
        squeezer_.SetTargetPath(options.directory);
        squeezer_.MakeDirectories = true;
        squeezer_.Key = key;
        squeezer_.OnCheckFile = [this](std::string& path, TCProcessMode) { CheckFile(path); };
        squeezer_.OnShowProgress = [this](int32_t& percentage) {
            bar_.Update(done_ + int64_t{current_->storedPresent} * percentage / 100);
        };
    }

    // Extracts the selected entries; returns how many failed or were refused.
    int Run(const Selection& selection) {
        int64_t total = 0;
        for (const WalkedEntry& entry : walk_.entries)
            if (selection.Selects(entry.name)) total += entry.storedPresent;
        bar_.SetTotal(total);
        int failures = 0;
        for (const WalkedEntry& entry : walk_.entries) {
            if (!selection.Selects(entry.name)) continue;
            if (!ExtractEntry(entry)) ++failures;
            done_ += entry.storedPresent;
        }
        return failures;
    }

private:
    // The component's OnCheckFile: refuses unsafe names, applies the
    // overwrite rule and the lower-case option.
    void CheckFile(std::string& path) {
        const std::string& name = current_->name;
        if (!options_.allowUnsafePaths) {
            if (const auto reason = UnsafeReason(name)) {
                outcome_.refusal = *reason + " (--allow-unsafe-paths writes it anyway)";
                path.clear();
                return;
            }
        }
        if (options_.lowercase)
            path = name.starts_with('\\') ? LowerAscii(path)
                                          : squeezer_.TargetPath() + LowerAscii(name);
        outcome_.path = path;
        // A file written earlier in this run is replaced, as a later entry of
        // the same name replaces an earlier one.
        if (!dos::FileExists(path) || written_.contains(dos::HostPath(path))) return;
        if (options_.skipExisting) {
            outcome_.skipped = true;
            path.clear();
        } else if (options_.overwrite) {
            // Replacing means replacing read-only files too.
            const int32_t attributes = dos::GetFileAttributes(path);
            if (attributes >= 0 && (attributes & dos::faReadOnly))
                dos::SetFileAttributes(path, static_cast<uint16_t>(attributes & ~dos::faReadOnly));
        } else {
            outcome_.refusal =
                "the file exists (--overwrite replaces it, --skip-existing keeps it)";
            path.clear();
        }
    }

    // The entry as an archive of its own, so that its failure ends only its
    // own walk and the others still come out.
    std::unique_ptr<TWindowStream> EntryArchive(const WalkedEntry& entry) const {
        ArchiveHeader header = walk_.header;
        header.TotalSize = std::numeric_limits<int32_t>::max();  // the window's end ends the walk
        const auto bytes = EncodeArchiveHeader(header);
        return std::make_unique<TWindowStream>(archive_, entry.headerOffset,
                                               entry.DataEnd() - entry.headerOffset,
                                               std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }

    bool ExtractEntry(const WalkedEntry& entry) {
        const std::string shown = Printable(entry.name);
        if (entry.Truncated())
            return Fail(shown, "truncated: " + std::to_string(entry.storedPresent) + " of " +
                                   std::to_string(entry.header.StoredSize) +
                                   " stored bytes present");
        current_ = &entry;
        bar_.SetItem(shown);
        outcome_ = {};
        TStrings expanded{entry.name};
        try {
            squeezer_.ExpandArchiveStream(*EntryArchive(entry), &expanded);
        } catch (const EInvalidKey& error) {
            // The component has deleted what it wrote.
            return Fail(shown, error.Message() + (squeezer_.Key == 0 ? NoKeyHint : ""));
        } catch (const Exception& error) {
            const bool kept = !outcome_.path.empty() && dos::FileExists(outcome_.path);
            return Fail(shown, error.Message() + (kept ? " (the file is kept as written)" : ""));
        }
        if (!outcome_.refusal.empty()) return Fail(shown, "refused: " + outcome_.refusal);
        if (outcome_.skipped) {
            bar_.Clear();
            std::cout << Printable(HostName(outcome_.path)) << ": skipped, it exists\n";
            return true;
        }
        if (expanded.empty())
            return Fail(shown, "cannot create " + Printable(HostName(outcome_.path)));
        written_.insert(dos::HostPath(outcome_.path));
        bar_.Clear();
        std::cout << Printable(HostName(outcome_.path)) << '\n';
        return true;
    }

    static std::string HostName(const std::string& dosPath) {
        return std::filesystem::path(dos::HostPath(dosPath)).lexically_normal().string();
    }

    bool Fail(const std::string& shown, const std::string& message) {
        bar_.Clear();
        std::cout.flush();
        ReportFileError(shown, message);
        return false;
    }

    const ExtractOptions& options_;
    TStream& archive_;
    const ArchiveWalk& walk_;
    TSqueezer squeezer_;
    ProgressBar bar_;
    const WalkedEntry* current_ = nullptr;
    Outcome outcome_;
    std::set<std::string> written_;  // host paths written in this run
    int64_t done_ = 0;
};

int RunExtract(ExtractOptions options) {
    const Selection selection(options.names);
    const int32_t key = LoadKey(options.keyFile).key;
    ArchiveInput input(options.file);
    TStream& archive = input.Archive();
    const ArchiveWalk walk = input.Walk();

    // The directory itself is made here; the component makes the ones below it.
    while (options.directory.size() > 1 &&
           (options.directory.back() == '/' || options.directory.back() == '\\'))
        options.directory.pop_back();
    std::error_code error;
    std::filesystem::create_directories(options.directory, error);
    if (error) throw FileError(options.directory, "cannot be made: " + error.message());

    int failures = Extractor(options, archive, walk, key).Run(selection);
    for (const std::string& name : selection.Unmatched(walk)) {
        ReportFileError(name, "not in the archive");
        ++failures;
    }
    if (!walk.problem.empty() && !walk.EndsInTruncatedEntry()) {
        ReportFileError(options.file, "damaged archive: " + walk.problem);
        ++failures;
    }
    return failures == 0 ? ExitOk : ExitFailed;
}

}  // namespace

void AddExtractCommand(CLI::App& app, CommandRun& run) {
    auto options = std::make_shared<ExtractOptions>();
    CLI::App* extract = app.add_subcommand(
        "extract", "Write the entries below a directory, with their dates and attributes");
    extract->alias("x");
    extract->add_option("FILE", options->file,
                        "An archive, or a pre-setup program carrying one (\"-\": standard input)")
        ->required()
        ->type_name("");
    extract->add_option("NAMES", options->names,
                        "Entries to extract, as stored (letter case aside, wildcards * and ?); "
                        "default: all")
        ->type_name("");
    extract
        ->add_option("-d,--directory", options->directory,
                     "Directory to write into (made when missing)")
        ->type_name("DIR")
        ->capture_default_str();
    auto* overwrite = extract->add_flag("-f,--overwrite", options->overwrite,
                                        "Replace existing files, read-only ones too");
    auto* skip = extract->add_flag("-k,--skip-existing", options->skipExisting,
                                   "Leave existing files as they are");
    overwrite->excludes(skip);
    extract->add_flag("-L,--lowercase", options->lowercase,
                      "Write names in lower case (ASCII letters)");
    extract->add_flag("--allow-unsafe-paths", options->allowUnsafePaths,
                      "Write names that are absolute, carry a drive or climb out with \"..\"");
    extract->add_option("--key-file", options->keyFile,
                        "File holding the key for locked entries (else KEVA_KEY)")
        ->type_name("FILE");
    extract->add_flag("-q,--quiet", options->quiet, "Show no progress bar");
    extract->footer(
        "Example: keva extract setup.exe -d out --lowercase\n"
        "An existing file is not replaced unless --overwrite is given. Exit status 1 "
        "when any entry is refused or fails; the others are still extracted.");
    extract->callback([options, &run] { run = [options] { return RunExtract(*options); }; });
}

}  // namespace keva
