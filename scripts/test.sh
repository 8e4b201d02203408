#!/usr/bin/env bash
# Builds and runs every test: unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, a compile of the libraries for a processor
# without SSE2, whole-program tests on the release build, the
# Windows build's tests under Wine, then each fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
jobs=$(nproc)

echo "== unit tests (ASan + UBSan)"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKEVA_SANITIZE=ON >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -LE e2e -j "$jobs" --output-on-failure

echo "== the libraries without SSE2 (arm64 cross compiler, compile only)"
bash scripts/no_sse2_check.sh

echo "== whole-program tests (release build)"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_TESTING=ON >/dev/null
# Only what the whole-program tests run; the unit tests ran above.
cmake --build build/release -j "$jobs" --target presetup keva make_demo
ctest --test-dir build/release -L e2e --output-on-failure

echo "== Windows build (mingw-w64) under Wine"
bash scripts/windows_test.sh

echo "== fuzz targets"
bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
