#pragma once
// The JSON shapes keva writes (list, test and info with --json), in one place
// so that the archive and its entries read alike whichever command wrote
// them. The shape is versioned: a change that removes or renames a member,
// or changes its meaning, raises JsonVersion; new members may appear within
// a version. README.md documents the shape.
#include <functional>
#include <optional>
#include <string>

#include "archive/payload_digest.h"
#include "tools/keva/commands/json.h"
#include "tools/keva/core/input.h"
#include "tools/keva/core/walk.h"

namespace keva {

inline constexpr int64_t JsonVersion = 1;

// Opens the document's object with its first members: jsonVersion, command, file.
void BeginJsonDocument(JsonWriter& json, const std::string& command, const std::string& file);

// "archive": where the archive lies and its header. walk is null when the
// archive could not be read; problem says why, or what is damaged.
void WriteArchiveJson(JsonWriter& json, const ArchiveInput& input, const ArchiveWalk* walk,
                      const std::string& problem);

// "digest": the payload's digest and whether it matches; null when the
// program carries none.
void WriteDigestJson(JsonWriter& json, const DigestCheck& check);

// The members of one entry's object (the caller opens and closes it).
void WriteEntryFields(JsonWriter& json, const WalkedEntry& entry);

// Runs the work of a command that writes JSON. When json is set and the work
// fails before its report (a file that cannot be read, a bad key), writes
// the document that says so, its first members and problem only, and lets
// the error go on to be printed; the exit status stays the error's.
int RunReportingFailure(bool json, const std::string& command, const std::string& file,
                        const std::function<int()>& work);

// The document of a command that failed before its work began: its first
// members and problem only.
void WriteFailureJson(const std::string& command, const std::string& file,
                      const std::string& problem);

// A string, or null when it is empty.
void StringOrNull(JsonWriter& json, const char* name, const std::string& value);

}  // namespace keva
