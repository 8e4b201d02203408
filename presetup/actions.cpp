// --help, --list, --info, --check and --extract: keva's reports and extraction, run
// on the installer's own file.
#include "presetup/actions.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "platform/ansi_text.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "presetup/check.h"
#include "presetup/embedded_copy.h"
#include "presetup/payload.h"
#include "tools/keva/core/errors.h"
#include "tools/keva/core/extraction.h"
#include "tools/keva/core/input.h"
#include "tools/keva/core/reports.h"
#include "tools/keva/core/select.h"
#include "tools/keva/core/streams.h"

namespace keva {

namespace {

// 1980-01-01 00:00, the earliest DOS date: the data file's when no entry has one.
constexpr uint32_t kEarliestDosDateTime = 0x00210000;

// The caption starts as a fallback and becomes configuration text 8, converted from ANSI to UTF-8,
// only when the payload reads. Any std::exception on the way is swallowed, so help always shows
// and always returns 0.
int ShowHelp(const std::string& name, const PresetupServices& services) {
    std::string caption = "An installer (its payload cannot be read)";
    try {
        PayloadConfiguration config;
        if (ReadPayloadConfiguration(services.ModuleFileName(), config))
            caption = Utf8FromAnsi(config.ConfigText(8));
    } catch (const std::exception&) {
        // A damaged payload still gets its help; --info says what is wrong.
    }
    const std::string text = InstallerHelp(name, caption, HostTakesSlashSwitches());
    // Printed on the console the program was started from when it can be reached, otherwise shown
    // in a text box with the same caption.
    if (ReachStartingConsole())
        std::fputs(text.c_str(), stdout);
    else
        ShowTextBox(text, caption);
    return 0;
}

// The pointers point into walk, which lives to the end of the function. The table is printed even
// when the walk stopped on damage, so the entries read before the damage still show.
int List(ArchiveInput& input) {
    const ArchiveWalk walk = input.Walk();
    std::vector<const WalkedEntry*> entries;
    for (const WalkedEntry& entry : walk.entries) entries.push_back(&entry);
    PrintEntryTable(entries, false);
    // Flushed before the error report, so the table comes out ahead of the message when both go to
    // one terminal.
    FlushStandardOutput();
    if (walk.problem.empty()) return 0;
    ReportFileError(input.Path(), "damaged archive: " + walk.problem);
    return InstallerFailed;
}

int Info(ArchiveInput& input) {
    const ArchiveView view = ViewInfo(input);
    const DigestCheck digest = ViewDigest(input);
    PrintInfoPlain(input, view, digest);
    FlushStandardOutput();
    // The exit status depends only on InfoProblem: an empty problem gives 0 whatever the printout
    // showed.
    const std::string problem = InfoProblem(input, view, digest);
    if (problem.empty()) return 0;
    ReportFileError(input.Path(), problem);
    return InstallerFailed;
}

// The entries, then the data file beside them, as keva extract writes them.
int Extract(ArchiveInput& input, const InstallerOptions& options, const std::string& self) {
    TStream& archive = input.Archive();
    const ArchiveWalk walk = input.Walk();
    ExtractOptions extract;
    extract.directory = options.directory;
    extract.overwrite = options.force;
    extract.quiet = options.quiet;
    extract.existsHint = "--force replaces it";
    std::vector<ExtraFile> extras;
    int failures = 0;
    const PayloadLayout& payload = *input.Payload();
    // A data file that does not fit is reported and counted as a failure, but the entries are
    // still extracted.
    if (payload.DataFileFits()) {
        // The data file gets the newest DateTime of the entries, never earlier than the constant,
        // and exactly the constant when there are no entries.
        uint32_t newest = kEarliestDosDateTime;
        for (const WalkedEntry& entry : walk.entries)
            newest = std::max(newest, static_cast<uint32_t>(entry.header.DateTime));
        // The data file starts right after the archive, at embeddedStart plus archiveSize. The
        // optional sizes are dereferenced only in this branch, after DataFileFits.
        extras.push_back({DataFileName, &input.File(), payload.embeddedStart + *payload.archiveSize,
                          *payload.dataFileSize, newest});
    } else {
        ReportFileError(input.Path(), payload.Problem());
        ++failures;
    }
    const FileIdentity identity = IdentityOf(dos::HostPath(self));
    failures += ExtractEntries(extract, archive, walk, Selection({}), 0, identity, extras);
    // A walk that ends in a truncated entry is not counted here as a damaged archive.
    if (!walk.problem.empty() && !walk.EndsInTruncatedEntry()) {
        ReportFileError(input.Path(), "damaged archive: " + walk.problem);
        ++failures;
    }
    // Any failure, whether in the layout, the extraction or the walk, gives InstallerFailed.
    return failures == 0 ? 0 : InstallerFailed;
}

}  // namespace

int RunInstallerAction(const InstallerOptions& options, const std::string& name,
                       const PresetupServices& services) {
    // Help and Check run before SetReportingName and outside the try, and each handles its own
    // errors.
    if (options.action == InstallerAction::Help) return ShowHelp(name, services);
    if (options.action == InstallerAction::Check)
        return CheckInstaller(name, services.ModuleFileName());
    SetReportingName(name);
    try {
        const std::string self = services.ModuleFileName();
        ArchiveInput input(self, name);
        // Any action other than List or Info falls through to Extract.
        if (options.action == InstallerAction::List) return List(input);
        if (options.action == InstallerAction::Info) return Info(input);
        return Extract(input, options, self);
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", name.c_str(), error.what());
        return InstallerFailed;
    }
}

}  // namespace keva
