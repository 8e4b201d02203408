#!/usr/bin/env bash
# The real presetup with a built payload in a real window under Xvfb: Enter
# presses OK; the setup program runs without arguments while the pre-setup
# waits; a screenshot taken meanwhile shows the full bar in the active-caption
# colour (navy); afterwards TEMP is empty. SIGTERM during the wait cleans up.
set -euo pipefail
build=$1
src=$2
source "$src/tests/e2e/support/presetup_env.sh"
require_release_build
make_work_dir

clean_up_window_test_on_exit

start_display

make_installer "$work/installer"
E2E_SCREENSHOT=1 timeout 120 "$work/installer" > "$work/presetup.out" 2>&1 &
presetup_pid=$!

# The dialog appears centred, with the configured caption.
wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Demo Suite Setup$' | head -n1) ||
    fail "no dialog window appeared"
eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$WIDTH" = 327 ] && [ "$HEIGHT" = 108 ] || fail "client area ${WIDTH}x$HEIGHT, not 327x108"
[ "$X" = $(((1024 - 327) / 2)) ] && [ "$Y" = $(((768 - 108) / 2)) ] || fail "not centred: $X,$Y"
# KEVA_SCREENSHOT=FILE keeps a picture of the dialog as it opens (docs/presetup-dialog.png).
if [ -n "${KEVA_SCREENSHOT:-}" ]; then
    sleep 0.5
    import -window "$wid" "$KEVA_SCREENSHOT" || fail "no screenshot of the dialog"
fi

# Enter presses the default button, wherever the pointer rests in the dialog.
# A key that arrives before the window takes input is pressed again: once the
# run has started, the disabled buttons ignore it.
xdotool mousemove --window "$wid" 200 30
for _ in 1 2 3; do
    xdotool key Return
    for _ in $(seq 50); do
        [ -n "$(run_dir)" ] && [ -e "$(run_dir)/kiv.dat" ] && break 2
        sleep 0.1
    done
done

status=0
wait "$presetup_pid" || status=$?
presetup_pid=""
[ "$status" = 0 ] || fail "presetup ended with $status: $(cat "$work/presetup.out")"
check_setup_ran_and_cleanup

# The bar's inside, 24..301 x 46..58, is all navy; its outline is black.
[ -f "$marks/shot.png" ] || fail "no screenshot: $(cat "$marks/shot.err" 2>/dev/null)"
colours=$(convert "$marks/shot.png" -crop "278x13+$((X + 24))+$((Y + 46))" +repage \
    -unique-colors txt:- | grep -v '^#' | awk '{print $3}')
[ "$colours" = "#000080" ] || fail "bar pixels are $colours, not the active caption's #000080"
outline=$(convert "$marks/shot.png" -crop "1x1+$((X + 23))+$((Y + 52))" +repage txt:- |
    grep -v '^#' | awk '{print $3}')
[ "$outline" = "#000000" ] || fail "bar outline is $outline, not black"

# SIGTERM during the wait ends the window's run too: the temporary files and
# the run's directory go, the program ends by the signal, and the setup
# program runs on to its end.
rm -f "$marks"/*
timeout 120 "$work/installer" > "$work/term.out" 2>&1 &
presetup_pid=$!
wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Demo Suite Setup$' | head -n1) ||
    fail "no dialog window appeared for the second run"
for _ in 1 2 3; do
    xdotool key --window "$wid" Return
    for _ in $(seq 50); do
        [ -e "$marks/args" ] && break 2
        sleep 0.1
    done
done
[ -e "$marks/args" ] || fail "the setup program did not start in the second run"
kill -TERM "$(pgrep -P "$presetup_pid")"  # presetup itself, not timeout
status=0
wait "$presetup_pid" || status=$?
presetup_pid=""
[ "$status" = 143 ] || fail "after SIGTERM presetup ended with $status: $(cat "$work/term.out")"
[ -z "$(ls -A "$temp")" ] || fail "left in TEMP after SIGTERM: $(ls -AR "$temp")"
for _ in $(seq 50); do
    [ -e "$marks/done" ] && break
    sleep 0.1
done
[ -e "$marks/done" ] || fail "the setup program did not run on after SIGTERM"
echo "presetup in a window: OK"
