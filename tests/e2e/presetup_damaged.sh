#!/usr/bin/env bash
# An installer cut short (a broken download) or with a damaged trailer says
# so in one line on stderr and ends with 1, without a dialog and without
# leaving anything in TEMP; keva names the same files truncated or damaged.
set -euo pipefail
build=$1
src=$2
source "$src/tests/e2e/support/presetup_env.sh"
require_release_build
make_work_dir
trap 'rm -rf "$work"' EXIT
keva="$build/tools/keva/keva"

make_installer "$work/whole.bin"
size=$(stat -c %s "$work/whole.bin")
stub=$(stat -c %s "$build/presetup/presetup")
# Where a download may stop once the program itself has come: in the texts,
# in the archive, in the data file, and one byte short of the end.
for cut in $((stub + 20)) $((stub + 2000)) $((size - 100)) $((size - 1)); do
    # A cut that happens to end in the marker byte is a different damage.
    while [ "$(od -An -tu1 -j $((cut - 1)) -N1 "$work/whole.bin" | tr -d ' ')" = 222 ]; do
        cut=$((cut - 1))
    done
    head -c "$cut" "$work/whole.bin" > "$work/setup.bin"
    chmod +x "$work/setup.bin"
    status=0
    (cd "$work" && ./setup.bin < /dev/null > "$work/out.txt" 2> "$work/err.txt") || status=$?
    [ "$status" = 1 ] || fail "cut at $cut: exit status $status"
    [ "$(cat "$work/err.txt")" = "./setup.bin: this installer is incomplete or damaged; download it again" ] ||
        fail "cut at $cut: stderr was: $(cat "$work/err.txt")"
    [ ! -s "$work/out.txt" ] || fail "cut at $cut: wrote to stdout: $(cat "$work/out.txt")"
    [ -z "$(ls -A "$temp")" ] || fail "cut at $cut: TEMP holds $(ls -A "$temp")"
    for command in info list test; do
        status=0
        "$keva" "$command" "$work/setup.bin" > /dev/null 2> "$work/keva.txt" || status=$?
        [ "$status" = 1 ] && grep -q "truncated or damaged" "$work/keva.txt" ||
            fail "keva $command, cut at $cut ($status): $(cat "$work/keva.txt")"
    done
done
echo "damaged installers: OK"
