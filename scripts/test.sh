#!/usr/bin/env bash
# Checks the sources' format, then builds and runs every test: unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer and again in the release build, keva's threads
# under ThreadSanitizer, whole-program tests on the release build, the release
# installer in minimal Debian chroots, the arm64 build's tests under
# qemu-user, the Windows build's tests under Wine, then each fuzz target for a
# bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
jobs=$(nproc)
source scripts/compiler_cache.sh
started=$SECONDS
stage() { echo "== $* (at $((SECONDS - started)) s)"; }

stage "source format (.clang-format)"
find archive bench demo fuzz packer platform presetup tests tools \( -name '*.cpp' -o -name '*.h' \) \
  -print0 | xargs -0 clang-format --dry-run --Werror

stage "unit tests (ASan + UBSan)"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKEVA_SANITIZE=ON >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -LE e2e -j "$jobs" --output-on-failure

stage "keva's threads under ThreadSanitizer"
# keva alone, run by the suite built above in the test of its threads.
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKEVA_SANITIZE_THREADS=ON \
  >/dev/null
cmake --build build/tsan -j "$jobs" --target keva
KEVA_UNDER_TEST="$PWD/build/tsan/tools/keva/keva" TSAN_OPTIONS=halt_on_error=1 \
  build/asan/tests/keva_tests --gtest_filter='KevaJobs.*:KevaInterrupted.*'

stage "unit tests (release build)"
# The optimised build runs faster and lays memory out otherwise: a test that
# passes only at the sanitizers' pace shows here.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_TESTING=ON >/dev/null
cmake --build build/release -j "$jobs"
ctest --test-dir build/release -LE e2e -j "$jobs" --output-on-failure

stage "whole-program tests (release build)"
ctest --test-dir build/release -L e2e --output-on-failure

stage "the installer on minimal Debian 11, 12 and 13 (chroots)"
if [ "$(id -u)" -eq 0 ]; then
  bash scripts/chroot_test.sh build/release
else
  sudo bash scripts/chroot_test.sh build/release
fi

stage "arm64 build (g++-aarch64-linux-gnu) under qemu-user"
bash scripts/arm64_test.sh build/release

stage "Windows build (mingw-w64) under Wine"
bash scripts/windows_test.sh

stage "fuzz targets"
bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
echo "== all passed in $((SECONDS - started)) s"
