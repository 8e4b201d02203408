// The refusals' words, one table for every use of a name.
#include "platform/refusals.h"

namespace keva::refusal {

namespace {

constexpr const char* kLink = "is a symbolic link: nothing is written through one";
constexpr const char* kDirectory = "is a directory";
constexpr const char* kNotDirectory = "is a file, not a directory";
constexpr const char* kFifo = "is a FIFO: only regular files are written";
constexpr const char* kSocket = "is a socket: only regular files are written";
constexpr const char* kDevice = "is a device: only regular files are written";
// A named output writes a device or FIFO directly: the user means it.
constexpr const char* kNamedSocket = "is a socket: nothing is written to one";

// By FileKind, in its order; columns by Use.
constexpr const char* kTable[][3] = {
    /* directory */ {"", kDirectory, kDirectory},
    /* file      */ {kNotDirectory, "", ""},
    /* link      */ {kLink, kLink, kLink},
    /* FIFO      */ {kFifo, kFifo, ""},
    /* socket    */ {kSocket, kSocket, kNamedSocket},
    /* device    */ {kDevice, kDevice, ""},
};
static_assert(static_cast<int>(FileKind::kDevice) == 5 && static_cast<int>(FileKind::kLink) == 2);

}  // namespace

const char* const kLinkNotToDevice =
    "is a symbolic link: only one to a device or FIFO is written through";
const char* const kOthersLink = "is another user's symbolic link: nothing is written through it";

const char* ForKind(FileKind kind, Use use) {
    return kTable[static_cast<int>(kind)][static_cast<int>(use)];
}

}  // namespace keva::refusal
