#!/usr/bin/env bash
# The Windows build and its tests under Wine: presetup.exe, keva.exe and the
# demo's setup program cross-built with mingw-w64, the unit suites, and the
# whole-program tests. Wine's prefix is made afresh for each run inside the
# build folder, so nothing depends on the machine's own Wine set-up.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
build=build/windows
cmake -S . -B "$build" -G Ninja --no-warn-unused-cli \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=MinSizeRel > /dev/null
cmake --build "$build" -j "$jobs"

export WINEPREFIX="$PWD/$build/wineprefix"
export WINEDEBUG=-all
# No prompts to install Mono or Gecko: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine's own windows need no display while the prefix is made.
unset DISPLAY
rm -rf "$WINEPREFIX"
trap 'wineserver -k 2>/dev/null || true' EXIT
wineboot -i > /dev/null 2>&1
# No window manager runs on the tests' display: a managed window waits two
# seconds for one each time it hides; Wine's own placement needs none.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f > /dev/null
wineserver -w
# Wine itself now and then fails to start a program on a loaded machine (a
# page fault inside Wine, no window created): a failed test runs once more,
# and fails the stage only when it fails again.
ctest --test-dir "$build" --output-on-failure --repeat until-pass:2
