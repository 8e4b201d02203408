#include "tools/keva/core/extraction.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>

#include "archive/entry.h"
#include "archive/errors.h"
#include "platform/ascii_case.h"
#include "platform/dos_files.h"
#include "platform/text_codec.h"
#include "tools/keva/core/codepage.h"
#include "tools/keva/core/describe.h"
#include "tools/keva/core/errors.h"
#include "tools/keva/core/expand.h"
#include "tools/keva/core/progress.h"

namespace keva {

namespace {

// Why a name (as converted from the code page) would write outside the
// target directory, or nullopt.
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

// Where a stored name leads: the names below the directory (or below the
// root for an absolute name), in UTF-8, "." steps left out. Empty when the name names
// no file (it is empty or ends in a separator or "."). The name is converted
// from the code page before anything looks at it: under some code pages
// (EBCDIC, UTF-7) "/" and ".." appear only then.
struct Destination {
    std::optional<std::string> unsafe;  // why it would leave the directory
    bool absolute = false;
    std::vector<std::string> names;
};

Destination DestinationOf(const std::string& stored, const ExtractOptions& options) {
    Destination destination;
    std::string name = AnsiNameToUtf8(stored);
    if (options.lowercase) name = LowerAscii(name);
    destination.unsafe = UnsafeReason(name);
    // DOS passes names zero-terminated: nothing after a NUL belongs to it.
    name.resize(std::min(name.size(), name.find('\0')));
    destination.absolute = name.starts_with('\\') || name.starts_with('/');
    size_t start = 0;
    std::string last;
    while (start <= name.size()) {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos) end = name.size();
        last = name.substr(start, end - start);
        if (!last.empty() && last != ".") destination.names.push_back(last);
        start = end + 1;
    }
    if (last.empty() || last == "." || last == "..") destination.names.clear();
    return destination;
}

class Extractor {
public:
    Extractor(const ExtractOptions& options, TStream& archive, const ArchiveWalk& walk, int32_t key,
              FileIdentity input, std::vector<const WalkedEntry*> selected)
        : options_(options),
          archive_(archive),
          reader_(archive_),
          walk_(walk),
          input_(input),
          selected_(std::move(selected)),
          directory_(options.directory),
          progress_(options.quiet, "extracting", selected_) {
        settings_ =
            EntrySettings{.Key = key, .OnShowProgress = progress_.Event(), .BoundByInput = true};
    }

    int Run() {
        // Expansions done ahead show no progress of their own.
        ExpansionsAhead ahead(archive_, selected_, walk_.methodID, settings_, options_.jobs);
        int failures = 0;
        for (size_t i = 0; i < selected_.size(); ++i) {
            progress_.Begin(*selected_[i]);
            if (!ExtractEntry(*selected_[i], ahead.Take(i))) ++failures;
            progress_.End();
        }
        return failures;
    }

private:
    TOutputDirectory& BaseFor(const Destination& destination) {
        if (!destination.absolute) return directory_;
        if (!root_) root_ = std::make_unique<TOutputDirectory>("/");
        return *root_;
    }

    // What becomes of the entry's file when found stands at its path.
    enum class Existing { kWrite, kReplace, kSkip, kIsInput, kKept };
    Existing Decide(const TOutputDirectory::Found& found) const {
        if (!found.exists) return Existing::kWrite;
        // A file written earlier in this run is replaced, as a later entry of
        // the same name replaces an earlier one.
        if (written_.contains(found.identity)) return Existing::kReplace;
        if (options_.skipExisting) return Existing::kSkip;
        if (found.identity == input_) return Existing::kIsInput;
        return options_.overwrite ? Existing::kReplace : Existing::kKept;
    }

    // The file a stored name is written to, or null: refused (reported, ok
    // false) or skipped as existing (ok true).
    std::unique_ptr<TOutputFile> CreateFor(const std::string& shown, const std::string& stored,
                                           bool& ok) {
        ok = false;
        Destination destination = DestinationOf(stored, options_);
        if (destination.unsafe && !options_.allowUnsafePaths) {
            Fail(shown,
                 "refused: " + *destination.unsafe + " (--allow-unsafe-paths writes it anyway)");
            return nullptr;
        }
        if (destination.names.empty()) {
            Fail(shown, "refused: the name names no file (it ends in a separator)");
            return nullptr;
        }
        for (std::string& name : destination.names) {
            // Each name must stay one name on the host; only ".." may be allowed.
            const bool allowed = name == ".." && options_.allowUnsafePaths;
            if (const auto problem = HostNameProblem(name); problem && !allowed) {
                Fail(shown, "refused: the name " + *problem);
                return nullptr;
            }
            std::optional<std::string> host = HostFileName(name);
            if (!host) {
                Fail(shown, "refused: the name has no form in the system's code page");
                return nullptr;
            }
            name = std::move(*host);
        }
        TOutputDirectory& base = BaseFor(destination);
        try {
            const TOutputDirectory::Found found = base.Look(destination.names);
            const Existing existing = Decide(found);
            if (existing == Existing::kIsInput) {
                Fail(shown, "refused: " + found.path +
                                " is the file being read; it is never written over");
                return nullptr;
            }
            if (existing == Existing::kKept) {
                Fail(shown, "refused: the file exists (" + options_.existsHint + ")");
                return nullptr;
            }
            ok = true;
            if (existing == Existing::kSkip) {
                progress_.Clear();
                if (!options_.quiet)
                    std::printf("%s: skipped, it exists\n", ShownPath(found.path).c_str());
                return nullptr;
            }
            return base.Create(destination.names, existing == Existing::kReplace);
        } catch (const EPathRefused& error) {
            Fail(shown, "refused: " + ShownPath(error.Message()));
        } catch (const Exception& error) {
            Fail(shown, ShownPath(error.Message()));
        }
        ok = false;
        return nullptr;
    }

    // ahead: the entry's expansion done on another thread, or nullopt.
    bool ExtractEntry(const WalkedEntry& entry, const std::optional<Expansion>& ahead) {
        const std::string shown = ShownName(entry.name);
        const EntryHeader& h = entry.header;
        // As keva test does: data cut short, or only its owner's handler
        // understands, is not written out as if it had been expanded.
        if (const std::string reason = Unexpandable(entry); !reason.empty())
            return Fail(shown, reason);
        bool ok = false;
        std::unique_ptr<TOutputFile> file = CreateFor(shown, entry.name, ok);
        if (!file) return ok;

        const std::string path = ShownPath(file->Path());
        try {
            if (ahead) {
                Replay(*file, *ahead);
            } else {
                reader_.SetPosition(entry.dataOffset);
                ExpandEntry(*file, reader_, h.StoredSize, h.OriginalSize, h.Checksum, h.Method,
                            walk_.methodID, h.Lock, settings_);
            }
        } catch (const EInvalidKey& error) {
            // What a wrong key gives is not to be left behind.
            file->Abandon();
            return Fail(shown, error.Message() + (settings_.Key == 0 ? NoKeyHint : ""));
        } catch (const EWriteError& error) {
            // The message names the file and the host's reason.
            return Report(ShownPath(error.Message()) + " " + KeptNote(*file));
        } catch (const Exception& error) {
            return Fail(shown, error.Message() + " " + KeptNote(*file));
        }
        try {
            file->Finish(h.DateTime, (h.Attributes & dos::faReadOnly) != 0);
        } catch (const Exception& error) {
            return Report(ShownPath(error.Message()));
        }
        written_.insert(file->Identity());
        progress_.Clear();
        if (options_.verbose) std::printf("%s\n", path.c_str());
        return true;
    }

public:
    // A file that goes with the entries, copied as it stands in the input.
    bool CopyExtraFile(const ExtraFile& extra) {
        const std::string shown = ShownName(extra.name);
        bool ok = false;
        std::unique_ptr<TOutputFile> file = CreateFor(shown, extra.name, ok);
        if (!file) return ok;
        try {
            CopyBytes(*extra.source, extra.offset, extra.size, *file);
        } catch (const EWriteError& error) {
            return Report(ShownPath(error.Message()) + " " + KeptNote(*file));
        } catch (const Exception& error) {
            return Fail(shown, error.Message() + " " + KeptNote(*file));
        }
        try {
            file->Finish(extra.dosDateTime, false);
        } catch (const Exception& error) {
            return Report(ShownPath(error.Message()));
        }
        written_.insert(file->Identity());
        if (options_.verbose) std::printf("%s\n", ShownPath(file->Path()).c_str());
        return true;
    }

private:
    static void CopyBytes(TStream& source, int32_t offset, int32_t size, TStream& target) {
        std::vector<uint8_t> buffer(1 << 16);
        source.SetPosition(offset);
        for (int32_t left = size; left > 0;) {
            const int32_t chunk = std::min(left, static_cast<int32_t>(buffer.size()));
            source.ReadBuffer(buffer.data(), chunk);
            target.WriteBuffer(buffer.data(), chunk);
            left -= chunk;
        }
    }

    static std::string KeptNote(const TOutputFile& file) {
        return file.Replaces() ? "(the existing file is left as it was)"
                               : "(the file is kept as written)";
    }

    bool Fail(const std::string& subject, const std::string& message) {
        return Report(subject + ": " + message);
    }

    bool Report(const std::string& line) {
        progress_.Clear();
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", ReportingName().c_str(), line.c_str());
        return false;
    }

    const ExtractOptions& options_;
    TSharedStream archive_;         // read by the expansions ahead too
    TSharedStream::Reader reader_;  // for the entries expanded here
    const ArchiveWalk& walk_;
    const FileIdentity input_;
    const std::vector<const WalkedEntry*> selected_;
    TOutputDirectory directory_;
    std::unique_ptr<TOutputDirectory> root_;  // for absolute names, when allowed
    EntryProgress progress_;
    EntrySettings settings_;
    std::set<FileIdentity> written_;  // files written in this run
};

}  // namespace

int ExtractEntries(const ExtractOptions& options, TStream& archive, const ArchiveWalk& walk,
                   const Selection& selection, int32_t key, FileIdentity input,
                   const std::vector<ExtraFile>& extras) {
    std::vector<const WalkedEntry*> selected = selection.Entries(walk);
    // Names that match nothing leave no directory behind.
    if (selected.empty() && extras.empty()) return 0;
    Extractor extractor(options, archive, walk, key, input, std::move(selected));
    int failures = extractor.Run();
    for (const ExtraFile& extra : extras)
        if (!extractor.CopyExtraFile(extra)) ++failures;
    return failures;
}

}  // namespace keva
