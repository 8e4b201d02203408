#pragma once
// One walked entry expanded into a stream (nothing but its checksum for test,
// standard output for print), with the reason when it fails; and entries
// expanded ahead of their turn on other threads.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "archive/entry.h"
#include "platform/stream.h"
#include "tools/keva/core/jobs.h"
#include "tools/keva/core/streams.h"
#include "tools/keva/core/walk.h"

namespace keva {

inline constexpr const char* NoKeyHint = " (no key given: use --key-file or KEVA_KEY)";

// Why nothing can be expanded from the entry (its stored data is cut short,
// or no built-in method reads it), or "" when it can be.
std::string Unexpandable(const WalkedEntry& entry);

// An entry's expansion done ahead into memory: what it wrote and what it
// raised (nullptr when it ended well).
struct Expansion {
    std::vector<uint8_t> bytes;
    std::exception_ptr raised;
};

// Writes what the expansion wrote to dest, then raises what it raised: what
// expanding the entry into dest would have done.
void Replay(TStream& dest, const Expansion& expansion);

// "" when the entry expanded whole and its checksum matched, else what is
// wrong. Bounded by its stored bytes (EntrySettings::BoundByInput), whatever
// settings says: keva's work never follows declared sizes past them. With
// ahead, the expansion done ahead is replayed into dest instead.
std::string ExpandWalkedEntry(TStream& dest, TStream& archive, const WalkedEntry& entry,
                              const std::string& methodID, const EntrySettings& settings,
                              const Expansion* ahead = nullptr);

// Entries expanded into memory on other threads ahead of their turn, for
// the commands that write what they expand in order (print, extract). An
// entry whose output could pass MaxExpandedAhead is left to the caller,
// which expands it on its own thread when its turn comes. At most
// InOrder's ItemsAhead x jobs entries are held at any time, and together at most BudgetAhead bytes
// (declared sizes), whatever the number of jobs.
class ExpansionsAhead {
public:
    static constexpr int64_t MaxExpandedAhead = int64_t{4} << 20;  // bytes
    static constexpr int64_t BudgetAhead = int64_t{64} << 20;      // bytes

    // With one job nothing is expanded ahead. The expansions have no
    // progress event: progress is the caller's, shown as entries are taken.
    ExpansionsAhead(TSharedStream& archive, std::vector<const WalkedEntry*> entries,
                    const std::string& methodID, const EntrySettings& settings, int jobs);

    // Entry i's expansion, or nullopt when the caller expands it itself.
    // Entries are taken once each, in order.
    std::optional<Expansion> Take(size_t i) { return ahead_.Take(i); }

private:
    std::optional<Expansion> Expand(size_t i);
    bool ExpandsAhead(size_t i) const;
    // The bytes entry i's expansion may hold until its turn (its larger
    // declared size; 0 when it is not expanded ahead).
    int64_t Held(size_t i) const;

    TSharedStream& archive_;
    const std::vector<const WalkedEntry*> entries_;
    const std::string methodID_;
    const EntrySettings settings_;
    const bool threaded_;
    InOrder<std::optional<Expansion>> ahead_;  // last: its threads read the rest
};

}  // namespace keva
