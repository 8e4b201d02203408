#pragma once
// The plain reports that keva list and keva info print, shared with the
// installer's --list and --info so that both show a payload alike.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/payload_digest.h"
#include "tools/keva/core/input.h"
#include "tools/keva/core/walk.h"

namespace keva {

struct EntryTotals {
    int64_t size = 0;
    int64_t stored = 0;
};

EntryTotals SumEntries(const std::vector<const WalkedEntry*>& entries);

// keva list's table: a heading, a line for each entry, the totals; quiet
// leaves out the heading and the totals.
void PrintEntryTable(const std::vector<const WalkedEntry*>& entries, bool quiet);

// The archive's walk, or the error that keeps it from being read.
struct ArchiveView {
    std::optional<ArchiveWalk> walk;
    std::string error;
};

ArchiveView ViewArchive(ArchiveInput& input);
std::string Problem(const ArchiveView& view);

// What keva info shows of the archive: read unless a payload fails to
// locate one.
ArchiveView ViewInfo(ArchiveInput& input);
// The payload's digest checked, when the input carries a payload.
DigestCheck ViewDigest(ArchiveInput& input);
// keva info's plain report: of a program carrying a payload, or of an archive.
void PrintInfoPlain(const ArchiveInput& input, const ArchiveView& view, const DigestCheck& digest);
// Why keva info ends with status 1 (where the payload's pieces lie, its
// digest, then the archive), or "".
std::string InfoProblem(const ArchiveInput& input, const ArchiveView& view,
                        const DigestCheck& digest);

}  // namespace keva
