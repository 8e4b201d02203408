#include "platform/memory.h"

namespace keva {

// The process heap already gives blocks this large their own pages, and
// returns them when they are freed.
void ReturnLargeBlocksWhenFreed() {}

}  // namespace keva
