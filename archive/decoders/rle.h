#pragma once
#include "archive/coder_io.h"

namespace keva {

// Run-length expansion: literals, and the marker 148 followed by a count.
// Runs until the run's input ends.
void ExpandRLE(CoderRun& run);

}  // namespace keva
