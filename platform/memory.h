#pragma once
// How freed memory goes back to the system.

namespace keva {

// Blocks of a megabyte or more are given back to the system when they are
// freed, so that what a program holds at once bounds what it takes: the C
// library would otherwise raise that threshold after the first such block
// is freed and keep later ones in its per-thread pools.
void ReturnLargeBlocksWhenFreed();

}  // namespace keva
