#include "platform/memory.h"

#include <cstddef>  // defines __GLIBC__ on the GNU C library

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace keva {

void ReturnLargeBlocksWhenFreed() {
#ifdef __GLIBC__
    // A threshold set by the program stays where it is set.
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

}  // namespace keva
