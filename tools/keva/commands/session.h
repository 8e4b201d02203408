#pragma once
// What keva's reading commands (list, test, extract, print) share: FILE,
// NAMES and the key from the command line; the archive opened and walked;
// the entries the names select; and the closing report of the names that
// matched nothing and of damage to the archive.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/keva/core/input.h"
#include "tools/keva/core/select.h"
#include "tools/keva/core/walk.h"

namespace CLI {
class App;
}  // namespace CLI

namespace keva {

struct ReadingArguments {
    std::string file;
    std::vector<std::string> names;
    std::string keyFile;
};

// Adds FILE and NAMES ("Entries to VERB ..."; order follows "default: all"),
// and --key-file for a command that expands entries.
void AddReadingArguments(CLI::App& subcommand, ReadingArguments& arguments, const std::string& verb,
                         bool key, const std::string& order = "");

// When a walk's problem is reported as a damaged archive.
enum class DamageRule {
    // Unless it is the last entry's data cut short: a command that expands
    // the entries fails that entry, and says so, already.
    kUnlessAnEntryTellsIt,
    // Always: list expands nothing, so nothing else would tell it.
    kAlways,
};

class ReadingSession {
public:
    // The names checked and the key loaded (UsageError), then the archive
    // opened and walked (FileError). key: whether the command takes one.
    ReadingSession(const ReadingArguments& arguments, bool key, DamageRule rule);

    ArchiveInput& Input() { return input_; }
    TStream& Archive() { return input_.Archive(); }
    const ArchiveWalk& Walk() const { return walk_; }
    const Selection& Selected() const { return selection_; }
    const std::vector<const WalkedEntry*>& Entries() const { return entries_; }
    int32_t Key() const { return key_; }

    bool Damaged() const;
    // Reports on stderr each name that matched nothing; how many did.
    int ReportUnmatched() const;
    // Those, then the damage (when Damaged), and the exit status for them
    // and the command's own failures.
    int Close(int failures) const;

private:
    const ReadingArguments& arguments_;
    Selection selection_;
    int32_t key_ = 0;
    ArchiveInput input_;
    ArchiveWalk walk_;
    std::vector<const WalkedEntry*> entries_;
    DamageRule rule_;
};

}  // namespace keva
