#!/usr/bin/env bash
# How a run in an X window ends, one case for each fault once seen there:
# - the window carries WM_CLASS and its icon is named as its title bar;
# - a close during the wait ends the installer (status 0) and leaves in TMP
#   only what the setup program made, which runs on;
# - a lost display (the X server killed) is such a close at that moment:
#   during the wait status 0, during the work status 1, and nothing of the
#   installer's own left in TMP, with no message from Xlib;
# - a window destroyed by another client ends the program as its close does.
set -euo pipefail
build=$1
src=$2
source "$src/tests/e2e/support/presetup_env.sh"
require_release_build
make_work_dir
clean_up_window_test_on_exit
make_run_end_installer "$work/installer"

# start NAME: a fresh display and the installer on it, until its dialog shows.
start() {
    rm -rf "${temp:?}"/* "${marks:?}"/*
    start_display
    E2E_SETUP_SECONDS=3 timeout 120 "$work/installer" > "$work/$1.out" 2>&1 &
    presetup_pid=$!
    wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Run End Setup$' | head -n1) ||
        fail "$1: no dialog window appeared"
}

# press_ok: Enter until the run has begun (a key before the window takes
# input is lost; the disabled buttons ignore the later ones).
press_ok() {
    xdotool mousemove --window "$wid" 200 30
    for _ in 1 2 3; do
        xdotool key Return
        for _ in $(seq 50); do
            [ -n "$(run_dir)" ] && [ -e "$(run_dir)/kiv.dat" ] && return
            sleep 0.1
        done
    done
    fail "OK did not start the run"
}

wait_for() {
    for _ in $(seq 200); do
        [ -e "$1" ] && return
        sleep 0.05
    done
    fail "never saw $1"
}

kill_display() {
    kill -9 "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
}

# finish NAME STATUS LEFT: the installer ends with STATUS, leaving LEFT in
# TMP, and its output holds nothing but the setup program's lines.
finish() {
    local status=0
    wait "$presetup_pid" || status=$?
    presetup_pid=""
    [ "$status" = "$2" ] || fail "$1: ended with $status, not $2: $(cat "$work/$1.out")"
    [ "$(left_in_temp)" = "$3" ] || fail "$1: TMP holds '$(left_in_temp)', not '$3'"
    ! grep -v '^setup line' "$work/$1.out" || fail "$1: the installer said the above"
    [ -z "$xvfb_pid" ] || kill_display
}

setup_runs_on() {
    wait_for "$marks/done"
    [ "$(left_in_temp)" = "$made_by_setup" ] || fail "$1: after the setup program TMP holds $(left_in_temp)"
}

window_has_class_and_icon_name() {
    start names
    [ "$(xprop -id "$wid" WM_CLASS)" = 'WM_CLASS(STRING) = "presetup", "PreSetup"' ] ||
        fail "WM_CLASS: $(xprop -id "$wid" WM_CLASS)"
    [ "$(xprop -id "$wid" WM_ICON_NAME)" = 'WM_ICON_NAME(STRING) = "Run End Setup"' ] ||
        fail "icon name: $(xprop -id "$wid" WM_ICON_NAME)"
    python3 "$src/tests/e2e/support/close_window.py" "$wid"
    finish names 1 ""
}

close_during_the_wait() {
    start close_wait
    press_ok
    wait_for "$marks/started"
    python3 "$src/tests/e2e/support/close_window.py" "$wid"
    finish close_wait 0 "$made_by_setup"
    setup_runs_on "a close during the wait"
}

display_lost_during_the_wait() {
    start lost_wait
    press_ok
    wait_for "$marks/started"
    kill_display
    finish lost_wait 0 "$made_by_setup"
    setup_runs_on "a lost display during the wait"
}

display_lost_during_the_work() {
    start lost_work
    press_ok  # returns once kiv.dat is being written
    kill_display
    finish lost_work 1 ""
    [ ! -e "$marks/started" ] || fail "a setup program started after the display was lost"
}

destroyed_window_ends_as_a_close() {
    start destroyed
    xdotool windowclose "$wid"
    finish destroyed 1 ""
}

window_has_class_and_icon_name
close_during_the_wait
display_lost_during_the_wait
display_lost_during_the_work
destroyed_window_ends_as_a_close
echo "presetup window run ends: OK"
