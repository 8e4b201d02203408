#!/usr/bin/env bash
# The Windows builds and their tests under Wine: presetup.exe, keva.exe and
# the demo's setup program cross-built with mingw-w64 for 32-bit (i686) and
# 64-bit (x86-64) Windows, each with its unit suites and whole-program tests
# in a Wine prefix of its own architecture. Both pre-setup programs start the
# 32-bit build's kiv_s32.exe, a real 32-bit setup program. Each prefix is made
# afresh inside its build folder, so nothing depends on the machine's own
# Wine set-up.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# Wine names Unix files and hands X its texts in the locale's character set:
# a machine with no locale set would turn a Greek folder into "?".
export LC_ALL=C.UTF-8
export WINEDEBUG=-all
# No prompts to install Mono or Gecko: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Wine's own windows need no display while a prefix is made.
unset DISPLAY
# Each test starts its Wine session, once more when Wine itself failed to
# start it (tests/e2e/support/wine_session.sh); every such retry is listed at
# the end, whether the stage passed or not.
export KEVA_WINE_RETRIES="$PWD/build/wine-retries.log"
rm -f "$KEVA_WINE_RETRIES"
report_retries() {
    if [ -s "$KEVA_WINE_RETRIES" ]; then
        echo "Wine's session was started again $(wc -l < "$KEVA_WINE_RETRIES") times:"
        cat "$KEVA_WINE_RETRIES"
    else
        echo "Wine's session started at the first attempt in every test"
    fi
}
trap 'report_retries; wineserver -k 2>/dev/null || true' EXIT

# build_and_test FOLDER TOOLCHAIN WINEARCH
build_and_test() {
    local build=build/$1
    cmake -S . -B "$build" -G Ninja --no-warn-unused-cli \
        -DCMAKE_TOOLCHAIN_FILE="cmake/$2" -DCMAKE_BUILD_TYPE=MinSizeRel > /dev/null
    cmake --build "$build" -j "$jobs"

    export WINEPREFIX="$PWD/$build/wineprefix" WINEARCH=$3
    rm -rf "$WINEPREFIX"
    wineboot -i > /dev/null 2>&1
    # No window manager runs on the tests' display: a managed window waits two
    # seconds for one each time it hides; Wine's own placement needs none.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f > /dev/null
    wineserver -w
    ctest --test-dir "$build" --output-on-failure
    wineserver -k 2>/dev/null || true
}

build_and_test windows32 mingw-w64-i686.cmake win32
export KEVA_SETUP_PROGRAM="$PWD/build/windows32/demo/kiv_s32.exe"
build_and_test windows mingw-w64-x86_64.cmake win64
