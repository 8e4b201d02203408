#!/usr/bin/env bash
# The real window's keys and message boxes under Xvfb: Escape presses
# nothing; the Cancel button's accelerator (Alt+C for "&Cancel") cancels; a
# corrupt archive brings up the exclamation box, modal over the dialog, which
# Enter answers, and the run then cleans up and ends. A key that must do
# nothing is followed, sent the same way, by one that acts: the program reads
# its keys in order, so the first one came.
set -euo pipefail
build=$1
src=$2
source "$src/tests/e2e/support/presetup_env.sh"
require_release_build
make_work_dir

clean_up_window_test_on_exit

start_display

# wait_gone: presetup ends within ten seconds; its exit status in $status.
wait_gone() {
    for _ in $(seq 100); do
        kill -0 "$presetup_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$presetup_pid" 2>/dev/null && fail "the program did not end"
    status=0
    wait "$presetup_pid" || status=$?
    presetup_pid=""
}

make_installer "$work/installer"
timeout 60 "$work/installer" > "$work/escape.out" 2>&1 &
presetup_pid=$!
wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Demo Suite Setup$' | head -n1) ||
    fail "no dialog window appeared"
xdotool mousemove --window "$wid" 200 30
# The dialog has no cancel key: Escape, then Return, start the run. (Keys that
# come before the window takes input are sent again.)
for _ in 1 2 3; do
    xdotool key Escape
    xdotool key Return
    for _ in $(seq 50); do
        [ -n "$(run_dir)" ] && [ -e "$(run_dir)/kiv.dat" ] && break 2
        kill -0 "$presetup_pid" 2>/dev/null || break 2
        sleep 0.1
    done
done
status=0
wait "$presetup_pid" || status=$?
presetup_pid=""
[ "$status" = 0 ] ||
    fail "Escape, then Return: the run ended with $status, not 0: $(cat "$work/escape.out")"
check_setup_ran_and_cleanup

# Alt+C cancels. It goes to the dialog as an event, as the key while the box is
# up does below; only the press, as the window it ends takes no release.
rm -f "$marks"/*
timeout 60 "$work/installer" > "$work/cancel.out" 2>&1 &
presetup_pid=$!
wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Demo Suite Setup$' | head -n1) ||
    fail "no dialog window appeared for Alt+C"
for _ in 1 2 3; do
    xdotool keydown --window "$wid" alt+c
    for _ in $(seq 50); do
        kill -0 "$presetup_pid" 2>/dev/null || break 2
        sleep 0.1
    done
done
wait_gone
[ "$status" = 1 ] || fail "after Alt+C (cancel: status 1) the program ended with $status"
[ -z "$(ls -A "$temp")" ] || fail "files left in TEMP after Cancel: $(ls -A "$temp")"
[ ! -e "$marks/args" ] || fail "Alt+C started the setup program"

make_installer "$work/corrupt" --corrupt-archive
timeout 60 "$work/corrupt" > "$work/corrupt.out" 2>&1 &
presetup_pid=$!
wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Demo Suite Setup$' | head -n1) ||
    fail "no dialog window appeared for the corrupt archive"
xdotool mousemove --window "$wid" 200 30
xdotool key Return
box=$(timeout 20 xdotool search --sync --onlyvisible --name '^Setup$' | head -n1) ||
    fail "no message box appeared for the corrupt archive"
xprop -id "$box" WM_TRANSIENT_FOR | grep "$(printf '0x%x' "$wid")" >/dev/null ||
    fail "the message box does not stand over the dialog: $(xprop -id "$box" WM_TRANSIENT_FOR)"
# The exclamation icon: yellow pixels in the box.
import -window "$box" "$work/box.png" || fail "no picture of the message box"
convert "$work/box.png" -unique-colors txt:- | grep '#FFFF00' >/dev/null ||
    fail "the message box shows no exclamation icon"
# Keys on the dialog do nothing while the box is up (sent to the dialog
# itself: the box, centred too, may lie over it); Return, sent the same way
# to the box right after, answers it.
xdotool keydown --window "$wid" alt+c
sleep 0.5
kill -0 "$presetup_pid" 2>/dev/null || fail "the dialog took a key while the box was up"
xdotool keydown --window "$box" Return
wait_gone
[ "$status" = 1 ] || fail "the corrupt run (failed expansion: status 1) ended with $status"
[ -z "$(ls -A "$temp")" ] || fail "files left in TEMP after the corrupt run: $(ls -A "$temp")"
echo "presetup window keys and message box: OK"
