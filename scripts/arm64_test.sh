#!/usr/bin/env bash
# The arm64 build: the library, keva, the presetup stub and the unit suites
# cross-built with Debian's g++-aarch64-linux-gnu; the unit suites under
# qemu-user; the stub's size and its "C library only" rule; and an installer
# made from the arm64 stub run through its terminal dialog under qemu-user.
#   bash scripts/arm64_test.sh [HOST_BUILD]   (default build/release: its
#   make_demo builds the installer)
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
host=$(realpath "${1:-build/release}")
build=build/arm64
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
    -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_TESTING=ON > /dev/null
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" -LE e2e -j "$(nproc)" --output-on-failure
bash tests/e2e/presetup_size.sh "$build" "$src"
bash tests/e2e/presetup_libc_only.sh "$build" "$src"

# The stub reads its payload through /proc/self/exe, which qemu-user shows as
# the program only when qemu loads it itself: with -L naming where the
# program's loader and libraries are. That folder holds nothing else, since
# qemu looks there first for every absolute path the program opens.
source tests/e2e/support/presetup_env.sh
make_work_dir
trap 'rm -rf "$work"' EXIT
mkdir "$work/arm64-root"
ln -s /usr/aarch64-linux-gnu/lib "$work/arm64-root/lib"
"$host/demo/make_demo" "$build/presetup/presetup" tests/e2e/support/recording_setup.sh \
    "$work/installer" > /dev/null
printf '#!/bin/sh\nexec qemu-aarch64 -L %q %q\n' "$work/arm64-root" "$work/installer" > "$work/run"
chmod +x "$work/run"
python3 tests/e2e/support/drive_terminal.py "$work/run.txt" "$work/run" \
    "expect=Demo Suite Setup" "expect=Esc: Cancel" "send=\r" \
    "expect=Preparing the setup program" "expect=[$(printf '#%.0s' $(seq 40))]" ||
    fail "the arm64 installer's run ended with $?: $(cat "$work/run.txt")"
check_setup_ran_and_cleanup
echo "the arm64 installer under qemu-user: OK"
