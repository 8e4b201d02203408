// keva test: expands every entry into nothing but its checksum and reports
// each as OK or with its error.
#include <CLI/CLI.hpp>
#include <iostream>
#include <memory>

#include "tools/keva/cli.h"
#include "tools/keva/describe.h"
#include "tools/keva/expand.h"
#include "tools/keva/input.h"
#include "tools/keva/jobs.h"
#include "tools/keva/json_report.h"
#include "tools/keva/key.h"
#include "tools/keva/progress.h"
#include "tools/keva/streams.h"
#include "tools/keva/walk.h"

namespace keva {

namespace {

struct TestOptions {
    std::string file;
    std::string keyFile;
    bool quiet = false;
    bool json = false;
    int jobs = 1;
};

// note is appended after "OK"; only TestEntry sets it.
struct TestResult {
    std::string error;  // "" when the entry is good
    std::string note;
};

// results must run parallel to walk.entries, and failed already includes one for a damaged
// archive.
void PrintJson(const ArchiveInput& input, const ArchiveWalk& walk,
               const std::vector<TestResult>& results, int failed) {
    JsonWriter json(std::cout);
    BeginJsonDocument(json, "test", input.Path());
    WriteArchiveJson(json, input, &walk, walk.problem);
    json.Key("entries").BeginArray();
    for (size_t i = 0; i < walk.entries.size(); ++i) {
        json.BeginObject();
        WriteEntryFields(json, walk.entries[i]);
        json.Field("ok", results[i].error.empty());
        StringOrNull(json, "error", results[i].error);
        json.EndObject();
    }
    json.EndArray();
    json.Field("tested", static_cast<int64_t>(walk.entries.size()));
    json.Field("failed", int64_t{failed});
    StringOrNull(json, "problem", walk.problem);
    json.EndObject();
}

// "" when the entry is good, else what is wrong with it.
std::string TestEntry(TStream& archive, const WalkedEntry& entry, const std::string& methodID,
                      const EntrySettings& settings, std::string& note) {
    // The sink keeps only a byte sum. A note is added only when expansion succeeded, the entry is
    // stored and the sum differs from the header checksum; the error stays "", so such an entry
    // still counts as OK.
    TNullStream sink;
    const std::string error = ExpandWalkedEntry(sink, archive, entry, methodID, settings);
    if (error.empty() && sink.ByteSum() != static_cast<uint32_t>(entry.header.Checksum) &&
        entry.header.Method == mcStored)
        note = " (stored; its checksum field differs, and is never examined)";
    return error;
}

int RunTest(const TestOptions& options) {
    ArchiveInput input(options.file);
    TStream& archive = input.Archive();
    const ArchiveWalk walk = input.Walk();
    const int32_t key = LoadKey(options.keyFile).key;

    ProgressBar bar(options.quiet, "testing");
    int64_t total = 0;
    // The bar measures stored bytes over all entries, not entry counts.
    for (const WalkedEntry& entry : walk.entries) total += entry.storedPresent;
    bar.SetTotal(total);
    int64_t done = 0;
    const WalkedEntry* current = nullptr;
    // Adds the current entry's share. For example, with done 1000, storedPresent 400 and
    // percentage 50, it calls Update(1200). It reads current, which the loop sets before Take(i).
    const TShowProgressEvent progress = [&](int32_t& percentage) {
        bar.Update(done + int64_t{current->storedPresent} * percentage / 100);
    };
    // With one job the entry in work shows its progress; with more, the bar
    // moves as entries are reported.
    const EntrySettings settings{key, nullptr, options.jobs == 1 ? &progress : nullptr};
    TSharedStream shared(archive);
    // Each job opens its own Reader on the shared archive; results are collected by index so they
    // come out in entry order.
    InOrder<TestResult> tested(walk.entries.size(), options.jobs, [&](size_t i) {
        TSharedStream::Reader reader(shared);
        TestResult result;
        result.error = TestEntry(reader, walk.entries[i], walk.methodID, settings, result.note);
        return result;
    });

    int failed = 0;
    std::vector<TestResult> results;
    for (size_t i = 0; i < walk.entries.size(); ++i) {
        const WalkedEntry& entry = walk.entries[i];
        current = &entry;
        bar.SetItem(Printable(entry.name));
        // results grows in entry order, matching the indexes PrintJson reads. The reference is
        // used only within this iteration, before the next emplace_back.
        const TestResult& result = results.emplace_back(tested.Take(i));
        done += entry.storedPresent;
        bar.Update(done);
        // Clears the stderr bar before the stdout line, so the two do not mix on one terminal.
        bar.Clear();
        if (!result.error.empty()) ++failed;
        // With JSON, no per-entry lines are written; everything comes from PrintJson at the end.
        if (options.json) continue;
        if (result.error.empty())
            std::cout << Printable(entry.name) << ": OK" << result.note << '\n';
        else
            std::cout << Printable(entry.name) << ": FAILED: " << result.error << '\n';
    }
    // The same rule as keva print: a truncated last entry alone does not mark the archive as
    // damaged.
    const bool damaged = !walk.problem.empty() && !walk.EndsInTruncatedEntry();
    if (damaged) ++failed;
    if (options.json) {
        PrintJson(input, walk, results, failed);
        return failed == 0 ? ExitOk : ExitFailed;
    }
    if (damaged) std::cout << "archive: FAILED: " << walk.problem << '\n';
    const size_t count = walk.entries.size();
    // For example, "1 entry tested, 0 failed" or "3 entries tested, 1 failed".
    std::cout << count << (count == 1 ? " entry" : " entries") << " tested, " << failed
              << " failed\n";
    return failed == 0 ? ExitOk : ExitFailed;
}

}  // namespace

// Same shape as the print command: options are shared with the deferred run, which RunTest fills
// once parsing picks this subcommand.
void AddTestCommand(CLI::App& app, CommandRun& run) {
    auto options = std::make_shared<TestOptions>();
    CLI::App* test = app.add_subcommand(
        "test", "Expand every entry into nothing but its checksum and report each");
    test->alias("t");
    test->add_option("FILE", options->file,
                     "An archive, or a pre-setup program carrying one (\"-\": standard input)")
        ->required()
        ->type_name("");
    test->add_option("--key-file", options->keyFile,
                     "File holding the key for locked entries (else KEVA_KEY)")
        ->type_name("FILE");
    test->add_flag("-q,--quiet", options->quiet, "Show no progress bar");
    test->add_flag("--json", options->json, "Write the results as JSON");
    AddJobsOption(*test, options->jobs);
    AddCodePageOption(*test);
    test->footer(
        "Example: keva test setup.exe\n"
        "Exit status 1 when any entry fails or the archive is damaged.");
    test->callback([options, &run] { run = [options] { return RunTest(*options); }; });
}

}  // namespace keva
