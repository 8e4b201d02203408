#pragma once
// What a test needs and a machine may lack (a tool, a right only root has,
// the shared test data): on a developer's machine the test is skipped; under
// CI=true, where every test must run, it fails with the same reason.
#include <gtest/gtest.h>

namespace keva {

// True when the environment says CI=true.
bool InCi();

}  // namespace keva

// Ends the test: a failure under CI=true, a skip elsewhere.
#define SKIP_OR_FAIL_IN_CI(reason)              \
    do {                                        \
        if (::keva::InCi()) FAIL() << (reason); \
        GTEST_SKIP() << (reason);               \
    } while (false)
