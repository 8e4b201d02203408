#!/usr/bin/env bash
# The real presetup in a TEMP that others write to (world-writable and sticky,
# as /tmp), where another user planted things under the run's fixed names:
#  - a read-only kiv_s32.exe: it once ran in place of the setup program;
#  - links named zdata1.dsk, setup.inf and kiv.txt: the run once wrote
#    through them onto the victim's files;
#  - a FIFO named zdata1.dsk: it once held the installer for ever.
# The run works in a directory of its own inside TEMP, so none of them is
# touched and the real setup program runs. A TEMP that others may write to
# without the sticky bit would let them swap that directory: it holds no run.
set -euo pipefail
build=$1
src=$2
source "$src/tests/e2e/support/presetup_env.sh"
require_release_build
make_work_dir
trap 'rm -rf "$work"' EXIT
drive() { python3 "$src/tests/e2e/support/drive_terminal.py" "$@"; }
full_bar="[$(printf '#%.0s' $(seq 40))]"
chmod 1777 "$temp"
make_installer "$work/installer"

run_installer() {  # transcript
    rm -f "$marks"/*
    drive "$1" "$work/installer" "expect=Demo Suite Setup" "expect=Esc: Cancel" "send=\r" \
        "expect=$full_bar" || fail "the run ended with $?: $(cat "$1")"
}

# What TEMP held before the run, with each entry's type and content.
snapshot() {
    (cd "$temp" && for f in $(ls -A); do
        printf '%s %s %s\n' "$f" "$(stat -c %F "$f")" "$(readlink "$f" || cat "$f" 2>/dev/null)"
    done)
}

planted_read_only_kiv_s32_exe() {
    printf '#!/bin/sh\necho planted > "%s/planted"\n' "$marks" > "$temp/kiv_s32.exe"
    chmod 555 "$temp/kiv_s32.exe"
    local before
    before=$(snapshot)
    run_installer "$work/planted.txt"
    [ ! -e "$marks/planted" ] || fail "the planted kiv_s32.exe ran"
    [ "$(snapshot)" = "$before" ] || fail "TEMP changed: $(ls -lA "$temp")"
    check_setup_ran_and_cleanup kiv_s32.exe
}

planted_symlinks() {
    rm -rf "${temp:?}"/* "$work/victim"
    mkdir "$work/victim"
    for name in zdata1.dsk setup.inf kiv.txt; do
        echo "the victim's $name" > "$work/victim/$name"
        ln -s "$work/victim/$name" "$temp/$name"
    done
    ln -s "$work/victim/made.exe" "$temp/kiv_s16.exe"  # dangling
    local before
    before=$(snapshot)
    run_installer "$work/links.txt"
    for name in zdata1.dsk setup.inf kiv.txt; do
        [ "$(cat "$work/victim/$name")" = "the victim's $name" ] ||
            fail "the run wrote through the link $name"
    done
    [ ! -e "$work/victim/made.exe" ] || fail "the run created a file through a dangling link"
    [ "$(snapshot)" = "$before" ] || fail "TEMP changed: $(ls -lA "$temp")"
    check_setup_ran_and_cleanup zdata1.dsk setup.inf kiv.txt kiv_s16.exe
}

fifo_named_zdata1_dsk() {
    rm -rf "${temp:?}"/*
    mkfifo "$temp/zdata1.dsk"
    run_installer "$work/fifo.txt"
    [ -p "$temp/zdata1.dsk" ] || fail "the FIFO is gone"
    check_setup_ran_and_cleanup zdata1.dsk
}

swappable_temp_holds_no_run() {
    rm -rf "${temp:?}"/*
    chmod 0777 "$temp"
    rm -f "$marks"/*
    local status=0
    drive "$work/swappable.txt" "$work/installer" "expect=Esc: Cancel" "send=\r" \
        "expect=The installation files" "send=\r" || status=$?
    # A run that could not unpack ends with status 1.
    [ "$status" = 1 ] ||
        fail "the run in a swappable TEMP ended with $status: $(cat "$work/swappable.txt")"
    [ ! -e "$marks/args" ] || fail "a setup program started"
    [ -z "$(ls -A "$temp")" ] || fail "the run wrote into a swappable TEMP: $(ls -A "$temp")"
    chmod 1777 "$temp"
}

planted_read_only_kiv_s32_exe
planted_symlinks
fifo_named_zdata1_dsk
swappable_temp_holds_no_run
echo "presetup in a shared TEMP with planted files: OK"
