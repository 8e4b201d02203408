#!/usr/bin/env bash
# The man page's worked example, run exactly as the man page prints it, from
# an empty folder, with the installed keva on PATH: it must end with the
# installer's run of the setup program and its exit status 0.
set -euo pipefail
build=$1
src=$2
source "$src/tests/e2e/support/presetup_env.sh"
require_release_build
make_work_dir
trap 'rm -rf "$work"' EXIT

DESTDIR="$work/root" cmake --install "$build" --prefix /usr/local > "$work/install.log" ||
    fail "cmake --install: $(cat "$work/install.log")"
export PATH="$work/root/usr/local/bin:$PATH"

# The lines between the example's marks, with roff's escapes as the page shows them.
mkdir "$work/example"
{
    echo '#!/bin/sh'
    echo 'set -e'
    sed -n '/^\.\\" worked-example-begin$/,/^\.\\" worked-example-end$/p' "$src/docs/keva.1" |
        sed -e '/^\./d' -e 's/\\&//g' -e 's/\\-/-/g' -e 's/\\e/\\/g'
} > "$work/example.sh"
chmod +x "$work/example.sh"
grep -q '^keva build' "$work/example.sh" || fail "no worked example in the man page"
[ -z "$(ls -A "$work/example")" ] || fail "the example's folder is not empty"

cd "$work/example"
python3 "$src/tests/e2e/support/drive_terminal.py" "$work/run.txt" "$work/example.sh" \
    "expect=Press OK to install Hello 1.0." "send=\r" "expect=Hello 1.0 is set up." \
    "expect=installer exit status 0" ||
    fail "the worked example ended with $?: $(cat "$work/run.txt")"
[ -z "$(ls -A "$temp")" ] || fail "left in TEMP: $(ls -AR "$temp")"
echo "the man page's worked example: OK"
