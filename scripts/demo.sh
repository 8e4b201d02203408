#!/usr/bin/env bash
# The demo installer: builds the release presetup and a demo payload (ten
# English texts, an archive with a small setup program and a few companion
# files, a data file), appends the payload and runs the result: in a real
# window when a display is available, in this terminal otherwise (or with
# --terminal). It unpacks into a fresh temporary directory of its own, which
# is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = --terminal ]; then
    unset DISPLAY
elif [ -n "${1:-}" ]; then
    echo "usage: bash scripts/demo.sh [--terminal]" >&2
    exit 2
fi
bash scripts/setup.sh demo
source scripts/compiler_cache.sh
# The tests stay out: their packages belong to the test set-up.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_TESTING=OFF > /dev/null
cmake --build build/release --target presetup make_demo keva

work=$(mktemp -d "${TMPDIR:-/tmp}/presetup-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/temp"
build/release/demo/make_demo build/release/presetup/presetup demo/demo_setup.sh \
    "$work/demo_installer"
echo "demo: presetup is $(stat -c %s build/release/presetup/presetup) bytes;" \
    "the installer unpacks into $work/temp"
if [ -z "${DISPLAY:-}" ] && ! { [ -t 0 ] && [ -t 1 ]; }; then
    echo "demo: no display and no terminal to show the dialog in; run it from a terminal" >&2
    exit 1
fi
# TEMP names the demo's own directory; TMP would take precedence over it.
env -u TMP TEMP="$work/temp" "$work/demo_installer"
left=$(ls -A "$work/temp" | paste -sd ' ')
echo "demo: the installer has ended; left in its temporary directory: ${left:-nothing}"
