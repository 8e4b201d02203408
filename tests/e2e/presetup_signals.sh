#!/usr/bin/env bash
# Signals once left everything of the run in TEMP. SIGTERM, SIGINT or SIGHUP
# during the copy, the expansion, the pause or the wait now end the run as
# closing the dialog does: the temporary files and the run's directory go,
# the terminal is put back, and the program ends by that signal. A setup
# program already started runs on. It has the terminal as a shell's
# foreground job, so when the terminal itself is closed, its hang-up reaches
# the setup program as it would in a shell.
set -euo pipefail
build=$1
src=$2
source "$src/tests/e2e/support/presetup_env.sh"
require_release_build
make_work_dir
trap 'rm -rf "$work"' EXIT
drive() { python3 "$src/tests/e2e/support/drive_terminal.py" "$@"; }
full_bar="[$(printf '#%.0s' $(seq 40))]"
make_installer "$work/installer"

# expect_end NAME CODE STEP...: the run ends with CODE after the steps.
expect_end() {
    local name=$1 code=$2 status=0
    shift 2
    rm -f "$marks"/*
    drive "$work/$name.txt" "$work/installer" "expect=Esc: Cancel" "send=\r" "$@" || status=$?
    [ "$status" = "$code" ] || fail "$name: ended with $status, not $code: $(cat "$work/$name.txt")"
    [ -z "$(ls -A "$temp")" ] || fail "$name: left in TEMP: $(ls -AR "$temp")"
}

# The setup program, started before the signal, runs to its end.
expect_setup_runs_on() {
    for _ in $(seq 100); do
        [ -e "$marks/done" ] && return
        sleep 0.1
    done
    fail "$1: the setup program did not run on"
}

sigterm_during_the_work() {
    expect_end term_work 143 "expect=Preparing the setup program" "kill=TERM"
    [ ! -e "$marks/args" ] || fail "a setup program started after SIGTERM"
}

sigint_during_the_pause() {
    expect_end int_pause 130 "expect=$full_bar" "kill=INT"
    [ ! -e "$marks/args" ] || fail "a setup program started after SIGINT"
}

sigterm_during_the_wait() {
    expect_end term_wait 143 "file=$marks/args" "kill=TERM"
    expect_setup_runs_on "SIGTERM during the wait"
}

# Every other signal whose default action ends a program once left the run's
# directory behind; each now ends the run as SIGTERM does.
every_ending_signal_during_the_pause() {
    ulimit -c 0  # SIGQUIT's default action writes no core here
    local name
    for name in QUIT USR1 USR2 ALRM PIPE; do
        expect_end "${name}_pause" $((128 + $(kill -l "$name"))) "expect=$full_bar" "kill=$name"
        [ ! -e "$marks/args" ] || fail "a setup program started after SIG$name"
    done
}

terminal_closed_during_the_wait() {
    expect_end hangup_wait 129 "file=$marks/args" "hangup"
    sleep 2  # the setup program would have ended by now
    [ ! -e "$marks/done" ] || fail "the terminal's hang-up did not reach the setup program"
}

sigterm_during_the_work
sigint_during_the_pause
sigterm_during_the_wait
terminal_closed_during_the_wait
every_ending_signal_during_the_pause
echo "presetup ended by signals: OK"
