// keva test: expands every entry into nothing but its checksum and reports
// each as OK or with its error.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "tools/keva/cli.h"
#include "tools/keva/commands/json_report.h"
#include "tools/keva/commands/session.h"
#include "tools/keva/core/describe.h"
#include "tools/keva/core/expand.h"
#include "tools/keva/core/jobs.h"
#include "tools/keva/core/progress.h"
#include "tools/keva/core/streams.h"
#include "tools/keva/core/walk.h"

namespace keva {

namespace {

// Filled in from the command line and shared with the callback through a shared_ptr; a jobs value
// above 1 spreads the entries over InOrder's workers, and only a value of exactly 1 lets the entry
// in work report its own progress.
struct TestOptions {
    ReadingArguments reading;
    bool quiet = false;
    bool verbose = false;
    bool json = false;
    int jobs = 1;
};

struct TestResult {
    std::string error;  // "" when the entry is good
};

// Writes the whole report as one JSON object; results[i] belongs to entries[i], so both vectors
// must be the same length, and failed already includes the damage and digest counts RunTest adds,
// though not the unmatched names it counts afterwards.
void PrintJson(const ArchiveInput& input, const ArchiveWalk& walk, const DigestCheck& digest,
               const std::vector<const WalkedEntry*>& entries,
               const std::vector<TestResult>& results, int failed) {
    JsonWriter json(std::cout);
    BeginJsonDocument(json, "test", input.Path());
    WriteArchiveJson(json, input, &walk, walk.problem);
    if (input.Payload()) WriteDigestJson(json, digest);
    json.Key("entries").BeginArray();
    for (size_t i = 0; i < entries.size(); ++i) {
        json.BeginObject();
        WriteEntryFields(json, *entries[i]);
        json.Field("ok", results[i].error.empty());
        StringOrNull(json, "error", results[i].error);
        json.EndObject();
    }
    json.EndArray();
    json.Field("tested", static_cast<int64_t>(entries.size()));
    json.Field("failed", int64_t{failed});
    StringOrNull(json, "problem", walk.problem);
    json.EndObject();
}

// "" when the entry is good, else what is wrong with it. A stored entry's
// checksum is checked here too, though the installer never checks it: a
// damaged stored file would otherwise pass unnoticed.
std::string TestEntry(TStream& archive, const WalkedEntry& entry, const std::string& methodID,
                      const EntrySettings& settings) {
    // The expanded bytes go nowhere; the sink keeps only the byte sum that ByteSum returns, which
    // is all a checksum comparison needs.
    TNullStream sink;
    const std::string error = ExpandWalkedEntry(sink, archive, entry, methodID, settings);
    // Only stored entries are compared here; for any other method the error ExpandWalkedEntry
    // returns is the whole verdict. The header's Checksum is cast to uint32_t so that the
    // comparison goes by its bit pattern.
    if (error.empty() && sink.ByteSum() != static_cast<uint32_t>(entry.header.Checksum) &&
        entry.header.Method == mcStored)
        return "its bytes do not match its checksum (stored: the installer itself does not "
               "check stored entries)";
    return error;
}

int RunTest(const TestOptions& options) {
    ReadingSession session(options.reading, true, DamageRule::kUnlessAnEntryTellsIt);
    const ArchiveWalk& walk = session.Walk();
    const std::vector<const WalkedEntry*>& entries = session.Entries();
    // An installer's payload as a whole: the installer refuses it when its
    // digest does not match.
    const DigestCheck digest =
        session.Input().Payload() ? CheckPayloadDigest(session.Input().File()) : DigestCheck{};

    EntryProgress progress(options.quiet, "testing", entries);
    // With one job the entry in work shows its progress; with more, the bar
    // moves as entries are reported.
    const EntrySettings settings{session.Key(), nullptr,
                                 options.jobs == 1 ? progress.Event() : nullptr};
    // Each task opens its own Reader on this one shared archive stream, so parallel jobs do not
    // share a reading position.
    TSharedStream shared(session.Archive());
    // Results are computed by index; Take(i) in the loop below hands them out in entry order, so
    // output keeps the archive's order whichever job finishes first.
    InOrder<TestResult> tested(entries.size(), options.jobs, [&](size_t i) {
        TSharedStream::Reader reader(shared);
        TestResult result;
        result.error = TestEntry(reader, *entries[i], walk.methodID, settings);
        return result;
    });

    int failed = 0;
    std::vector<TestResult> results;
    for (size_t i = 0; i < entries.size(); ++i) {
        const WalkedEntry* entry = entries[i];
        const std::string shown = ShownName(entry->name);
        // Begin and End wrap Take, so the bar names the entry being waited for while its result is
        // still being computed.
        progress.Begin(*entry);
        // emplace_back keeps results aligned index for index with entries, as PrintJson requires.
        const TestResult& result = results.emplace_back(tested.Take(i));
        progress.End();
        progress.Clear();
        if (!result.error.empty()) ++failed;
        // In JSON mode failures are still counted, but nothing is printed per entry.
        if (options.json) continue;
        if (!result.error.empty())
            std::cout << shown << ": FAILED: " << result.error << '\n';
        else if (options.verbose)
            std::cout << shown << ": OK\n";
    }
    // Told here, among the results, rather than on stderr.
    const bool damaged = session.Damaged();
    // Damage and a differing digest each add one failure: 10 entries with 2 failing, in a damaged
    // archive whose digest differs, give failed = 4.
    if (damaged) ++failed;
    const bool digestDiffers = digest.state == DigestState::Differs;
    if (digestDiffers) ++failed;
    if (options.json) {
        PrintJson(session.Input(), walk, digest, entries, results, failed);
    } else {
        if (damaged) std::cout << "archive: FAILED: " << walk.problem << '\n';
        if (digestDiffers) std::cout << "payload: FAILED: " << kDigestDiffersText << '\n';
        const size_t count = entries.size();
        if (!options.quiet)
            std::cout << count << (count == 1 ? " entry" : " entries") << " tested, " << failed
                      << " failed\n";
    }
    FlushStandardOutput();
    // Unmatched names are counted after the summary and the JSON are written, so those show no
    // such count, but the exit status still includes it.
    failed += session.ReportUnmatched();
    return failed == 0 ? ExitOk : ExitFailed;
}

}  // namespace

void AddTestCommand(CLI::App& app, CommandRun& run) {
    auto options = std::make_shared<TestOptions>();
    CLI::App* test = app.add_subcommand(
        "test", "Expand every entry into nothing but its checksum and report each");
    test->alias("t");
    AddReadingArguments(*test, options->reading, "test", true);
    CLI::Option* quiet = AddQuietOption(*test, &options->quiet);
    test->add_flag("-v,--verbose", options->verbose, "Show each entry tested, OK or not")
        ->excludes(quiet);
    test->add_flag("--json", options->json, "Write the results as JSON");
    AddJobsOption(*test, options->jobs);
    AddCodePageOption(*test);
    test->footer(
        "Example: keva test setup.exe -v\n"
        "Shows the entries that fail and a summary. Exit status 1 when any entry fails, a "
        "named entry is missing, the archive is damaged or an installer's payload digest "
        "does not match.");
    test->callback([options, &run] {
        run = [options] {
            return RunReportingFailure(options->json, "test", options->reading.file,
                                       [&] { return RunTest(*options); });
        };
    });
}

}  // namespace keva
