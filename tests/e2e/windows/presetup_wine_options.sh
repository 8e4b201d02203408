#!/usr/bin/env bash
# presetup.exe's options under Wine, with an installer made by the demo's
# payload builder around the Windows demo setup program:
#   - /S runs unattended: no key, the setup program runs once without
#     arguments, the installer ends with its status and cleans up
#   - --yes -- "a b" c: the setup program gets exactly those two arguments
#     (CommandLineToArgvW gives back what the installer quoted)
#   - --extract DIR writes the entries and the data file and starts nothing
#   - /? prints the help on the standard output it was given; an unknown
#     option exits 2 and starts nothing
set -euo pipefail
build=$1
src=$2
source "$src/tests/e2e/support/presetup_env.sh"
require_release_build
make_wine_work_dir presetup-wine-options

xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

wineserver -w
start_display
source "$src/tests/e2e/support/wine_session.sh"
start_wine_session

wine "$build/demo/make_demo.exe" "$build/presetup/presetup.exe" "$setup_program" \
    "$work/setup.exe" > /dev/null || fail "make_demo failed"

# run NAME STATUS ARGUMENTS...: the installer, run from $work with stdin from
# /dev/null, ends with STATUS; TEMP holds only what was there before.
run() {
    local name=$1 expected=$2 status=0
    shift 2
    rm -rf "${temp:?}"/* "${marks:?}"/*
    echo keep > "$temp/not-ours.txt"
    (cd "$work" && KEVA_SETUP_MARKS="$marks" timeout 120 wine setup.exe "$@" < /dev/null \
        > "$work/$name.out" 2> "$work/$name.err") || status=$?
    [ "$status" = "$expected" ] ||
        fail "setup.exe $*: ended with $status, not $expected: $(cat "$work/$name.out" "$work/$name.err")"
    [ "$(ls -A "$temp")" = not-ours.txt ] || fail "setup.exe $*: TEMP holds $(ls -A "$temp")"
}

run silent 0 /S
[ "$(cat "$marks/args" 2>/dev/null)" = 0 ] && [ -e "$marks/done" ] ||
    fail "/S: the setup program did not run to its end without arguments"

run arguments 0 --yes -- "a b" c
[ "$(cat "$marks/argv")" = "$(printf 'a b\nc')" ] ||
    fail "--yes -- \"a b\" c: the setup program got: $(cat "$marks/argv")"

run extract 0 --extract out
[ ! -e "$marks/args" ] || fail "--extract started the setup program"
listing=$(ls "$work/out" | tr '\n' ' ')
[ "$listing" = "kiv.avi kiv.txt kiv0.bmp kiv_s16.exe kiv_s32.exe setup.inf zdata1.dsk " ] ||
    fail "--extract wrote: $listing"
cmp -s "$work/out/kiv_s32.exe" "$setup_program" || fail "--extract: kiv_s32.exe differs"
run extract_again 1 --extract out
grep -q "refused: the file exists (--force replaces it)" "$work/extract_again.err" ||
    fail "--extract over existing files: $(cat "$work/extract_again.err")"

run help 0 '/?'
grep -q "^  --yes, /S " "$work/help.out" && grep -q "^Demo Suite Setup" "$work/help.out" ||
    fail "/? printed: $(cat "$work/help.out" "$work/help.err")"

run unknown 2 /X
grep -q "unknown option /X (see --help)" "$work/unknown.err" ||
    fail "an unknown option said: $(cat "$work/unknown.err")"
[ ! -e "$marks/args" ] || fail "an unknown option started the setup program"
echo "presetup.exe options: /S, --yes -- ARGS, --extract, /? and an unknown option as expected"
