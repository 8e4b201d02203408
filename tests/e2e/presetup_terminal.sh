#!/usr/bin/env bash
# The real presetup through the terminal dialog in a pseudo-terminal: Enter
# presses OK, the bar fills, the setup program runs without arguments while
# the pre-setup waits, and TEMP is empty afterwards. Then the faults: a corrupt
# archive shows its message, Escape cancels, and a program without a payload
# ends without drawing anything. The terminal is left in its normal mode.
# The exit status is the setup program's when it ran, else 1.
set -euo pipefail
build=$1
src=$2
source "$src/tests/e2e/support/presetup_env.sh"
require_release_build
make_work_dir
trap 'rm -rf "$work"' EXIT
drive() { python3 "$src/tests/e2e/support/drive_terminal.py" "$@"; }
# drive_to STATUS TRANSCRIPT PROGRAM STEP...: the run ends with STATUS.
drive_to() {
    local expected=$1 status=0
    shift
    drive "$@" || status=$?
    [ "$status" = "$expected" ] || fail "$2 ended with $status, not $expected: $(cat "$1")"
}
full_bar="[$(printf '#%.0s' $(seq 40))]"

# A normal run.
make_installer "$work/installer"
drive "$work/normal.txt" "$work/installer" "expect=Demo Suite Setup" "expect=Esc: Cancel" \
    "send=\r" "expect=Preparing the setup program" "expect=$full_bar" ||
    fail "normal run ended with $?: $(cat "$work/normal.txt")"
check_setup_ran_and_cleanup
grep -q "Please wait" "$work/normal.txt" || fail "no busy state shown during the run"

# A terminal of 40 columns (told by COLUMNS: the pseudo-terminal reports no
# width): the dialog and its bar are narrower, and no line takes the last column.
rm -f "$marks"/*
COLUMNS=40 drive "$work/narrow.txt" "$work/installer" "expect=Esc: Cancel" "send=\r" \
    "expect=Preparing the setup program" "expect=[$(printf '#%.0s' $(seq 31))]" ||
    fail "run at 40 columns ended with $?: $(cat "$work/narrow.txt")"
check_setup_ran_and_cleanup
awk '{ gsub(/\r/, "") } length > 39 { exit 1 }' "$work/narrow.txt" ||
    fail "lines wider than 39 columns at 40: $(cat "$work/narrow.txt")"

# A terminal that takes no escape sequences: plain lines, not one escape byte.
rm -f "$marks"/*
TERM=dumb drive "$work/dumb.txt" "$work/installer" "raw=$work/dumb.raw" "expect=Esc: Cancel" \
    "send=\r" "expect=Preparing the setup program" "expect=] 100%" ||
    fail "run with TERM=dumb ended with $?: $(cat "$work/dumb.txt")"
check_setup_ran_and_cleanup
[ "$(tr -dc '\033' < "$work/dumb.raw" | wc -c)" = 0 ] ||
    fail "escape sequences written for TERM=dumb: $(od -c "$work/dumb.raw" | head -n 20)"

# A corrupt archive: both attempts fail, the message box waits for Enter,
# the clean-up runs and the program ends without starting anything.
rm -f "$marks"/*
make_installer "$work/corrupt" --corrupt-archive
drive_to 1 "$work/corrupt.txt" "$work/corrupt" "expect=Esc: Cancel" "send=\r" \
    "expect=The installation files" "expect=Press Enter" "send=\r"
[ ! -e "$marks/args" ] || fail "a setup program started from a corrupt archive"
[ -z "$(ls -A "$temp")" ] || fail "files left in TEMP: $(ls -A "$temp")"

# No setup program in the archive: the start failure and its code.
make_installer "$work/nosetup" --no-setup-program
drive_to 1 "$work/nosetup.txt" "$work/nosetup" "expect=Esc: Cancel" "send=\r" \
    "expect=Error 2" "send=\r"
[ -z "$(ls -A "$temp")" ] || fail "files left in TEMP: $(ls -A "$temp")"

# Escape presses Cancel: the run's directory goes with its kivsetup.bat and
# kiv.dat; files of the same names that others left in TEMP stay.
touch "$temp/kivsetup.bat" "$temp/kiv.dat" "$temp/keep.txt"
drive_to 1 "$work/cancel.txt" "$work/installer" "expect=Esc: Cancel" "send=\x1b"
[ "$(ls -A "$temp" | tr '\n' ' ')" = "keep.txt kiv.dat kivsetup.bat " ] ||
    fail "after Cancel TEMP holds: $(ls -A "$temp")"

# Without a payload the program ends at once and draws nothing.
drive_to 1 "$work/plain.txt" "$build/presetup/presetup"
! grep -q "O[k]" "$work/plain.txt" || fail "a dialog was drawn without a payload"

# The setup program's own exit status passes through to the caller.
rm -rf "${temp:?}"/*
for code in 0 7 255; do
    printf '#!/bin/sh\nexit %s\n' "$code" > "$work/exits.sh"
    "$build/demo/make_demo" "$build/presetup/presetup" "$work/exits.sh" "$work/exits" > /dev/null
    drive_to "$code" "$work/exits.txt" "$work/exits" "expect=Esc: Cancel" "send=\r"
    [ -z "$(ls -A "$temp")" ] || fail "files left in TEMP after exit $code: $(ls -A "$temp")"
done

# No display and no terminal: the message names the program as it was started.
ln -s "$work/exits" "$work/my-installer"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY "$work/my-installer" < /dev/null > "$work/none.out" 2>&1 ||
    status=$?
[ "$status" = 1 ] || fail "without display or terminal the status is $status"
[ "$(cat "$work/none.out")" = \
    "$work/my-installer: no display and no terminal to show the dialog in" ] ||
    fail "without display or terminal it said: $(cat "$work/none.out")"
echo "presetup in a terminal: OK"
