#!/usr/bin/env bash
# Two places the real presetup once refused. A temporary directory whose name
# begins with "." (TEMP=~/.tmp) was taken for a hidden entry and the run
# failed with the expansion's message; an installer in a directory whose host
# name holds "\" read that name again as a DOS path, missed its own file and
# ended without a word. Both must run as anywhere else.
set -euo pipefail
build=$1
src=$2
source "$src/tests/e2e/support/presetup_env.sh"
require_release_build
make_work_dir
trap 'rm -rf "$work"' EXIT
drive() { python3 "$src/tests/e2e/support/drive_terminal.py" "$@"; }
full_bar="[$(printf '#%.0s' $(seq 40))]"

run_installer() {  # transcript installer
    drive "$1" "$2" "expect=Demo Suite Setup" "expect=Esc: Cancel" "send=\r" \
        "expect=$full_bar" || fail "$2 ended with $?: $(cat "$1")"
}

dot_temp_dir_is_not_hidden() {
    temp="$work/.tmp"
    mkdir "$temp"
    export TEMP="$temp"
    make_installer "$work/installer"
    run_installer "$work/dot.txt" "$work/installer"
    ! grep -q "could not be unpacked" "$work/dot.txt" || fail "the dot directory was refused"
    check_setup_ran_and_cleanup
}

backslash_in_the_installers_directory() {
    rm -f "$marks"/*
    temp="$work/temp"
    export TEMP="$temp"
    local dir="$work/down\\load\\s"
    mkdir "$dir"
    make_installer "$dir/installer"
    run_installer "$work/backslash.txt" "$dir/installer"
    check_setup_ran_and_cleanup
}

dot_temp_dir_is_not_hidden
backslash_in_the_installers_directory
echo "presetup with a dot temp directory and a backslash in its own directory: OK"
