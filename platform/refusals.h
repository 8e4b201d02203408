#pragma once
// Why nothing is written at a name: the words that follow "PATH: " when an
// output directory or a named output refuses what stands there, written once.
#include "platform/file_status.h"

namespace keva::refusal {

// How the name is used: a directory on the way to a file below an output
// directory, such a file itself, or an output the user named.
enum class Use { kOnTheWay, kExtracted, kNamed };

// Why what stands at the name cannot be used so, "" when it can. For a
// named output's link: the words where the host follows none (Win32).
const char* ForKind(FileKind kind, Use use);

// A named output's link where the host follows one: to anything but a
// device or FIFO, and one that neither the user nor the directory's owner made.
extern const char* const kLinkNotToDevice;
extern const char* const kOthersLink;

}  // namespace keva::refusal
