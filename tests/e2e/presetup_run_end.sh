#!/usr/bin/env bash
# How a run ends in a terminal, one case for each fault once seen there:
# - an interactive setup program gets the terminal as a shell's foreground job
#   (normal mode, its keys, Ctrl-C its own) and the installer ends after it
#   without another key;
# - nothing is drawn over the setup program's output: its last lines stay on
#   the screen and the dialog shows once;
# - whatever way the run ends, TMP keeps nothing the installer wrote (the
#   copies, every expanded name, partial ones too), only what the setup
#   program made;
# - a full or read-only TMP: the author's message, and under it the cause and
#   the path;
# - the plain-line bar prints every tenth, its percentage agreeing with its cells;
# - with standard output and error closed, the run still has them (on /dev/null).
set -euo pipefail
build=$1
src=$2
source "$src/tests/e2e/support/presetup_env.sh"
require_release_build
make_work_dir
small=""
cleanup() {
    if [ -n "$small" ] && mountpoint -q "$small"; then umount "$small"; fi
    rm -rf "$work"
}
trap cleanup EXIT
drive() { python3 "$src/tests/e2e/support/drive_terminal.py" "$@"; }

make_run_end_installer "$work/installer"

# run_case NAME STATUS LEFT STEP...: a run with those steps ends with STATUS
# and leaves LEFT in TMP.
run_case() {
    local name=$1 expected=$2 left=$3 status=0
    shift 3
    rm -rf "${temp:?}"/* "${marks:?}"/*
    drive "$work/$name.txt" "$work/installer" "$@" || status=$?
    [ "$status" = "$expected" ] || fail "$name: ended with $status, not $expected: $(cat "$work/$name.txt")"
    [ "$(left_in_temp)" = "$left" ] || fail "$name: TMP holds '$(left_in_temp)', not '$left'"
}
start=("expect=Esc: Cancel" "send=\r")

interactive_setup_program_gets_the_terminal() {
    E2E_PROMPT=1 run_case prompt 0 "$made_by_setup" "screen=$work/prompt.screen" "${start[@]}" \
        "expect=[Y/n]" "send=y\r"
    grep -q "Install now? \[Y/n\] y" "$work/prompt.txt" || fail "the answer did not echo"
    grep -q "answer: y" "$work/prompt.txt" || fail "the setup program did not read its answer"
    # Ctrl-C reaches the setup program, not the installer: its status passes.
    E2E_PROMPT=1 run_case ctrl_c 7 "$made_by_setup" "${start[@]}" "expect=[Y/n]" "send=\x03"
    grep -q "setup program: Ctrl-C" "$work/ctrl_c.txt" || fail "Ctrl-C did not reach the setup program"
}

# Ctrl-Z stops the setup program; the installer then stops too, so that the
# shell that started it has its job stopped and the terminal back; fg goes on.
ctrl_z_stops_the_installer_as_a_job() {
    rm -rf "${temp:?}"/* "${marks:?}"/*
    printf '#!/bin/sh\nPS1="PROMPT$ " E2E_PROMPT=1 exec bash --norc --noprofile -i\n' > "$work/shell.sh"
    chmod +x "$work/shell.sh"
    drive "$work/ctrl_z.txt" "$work/shell.sh" "expect=PROMPT$ " "send=$work/installer\r" \
        "${start[@]}" "expect=[Y/n]" "send=\x1a" "expect=Stopped" "expect=PROMPT$ " "send=fg\r" \
        "sleep=1" "send=y\r" "expect=setup line 12" "expect=PROMPT$ " "send=exit \$?\r" ||
        fail "Ctrl-Z: the shell ended with $?: $(cat "$work/ctrl_z.txt")"
    grep -q "answer: y" "$work/ctrl_z.txt" || fail "Ctrl-Z: the setup program did not go on"
    [ "$(left_in_temp)" = "$made_by_setup" ] || fail "Ctrl-Z: TMP holds $(left_in_temp)"
}

setup_program_output_is_not_erased() {
    local screen=$work/prompt.screen
    [ "$(tail -n 12 "$screen")" = "$(seq -f 'setup line %g' 12)" ] ||
        fail "the setup program's last lines are not on the screen: $(cat "$screen")"
    [ "$(grep -c 'Run End Setup' "$screen")" = 1 ] || fail "the dialog shows more than once: $(cat "$screen")"
}

nothing_of_the_installer_stays_in_tmp() {
    run_case success 0 "$made_by_setup" "${start[@]}"
    run_case cancel 1 "" "expect=Esc: Cancel" "send=\x1b"
    run_case close_during_the_bar 1 "" "${start[@]}" "expect=Preparing the installation" "send=q"
    run_case sigterm_during_the_bar 143 "" "${start[@]}" "expect=Preparing the installation" \
        "kill=TERM"
    E2E_SETUP_SECONDS=2 run_case sigterm_during_the_wait 143 "$made_by_setup" "${start[@]}" \
        "file=$marks/started" "kill=TERM"
}

# A file system of our own, mounted on $small (root mounts it).
mount_small() {
    small=$work/small
    mkdir -p "$small"
    if [ "$(id -u)" != 0 ]; then
        [ "${CI:-}" = true ] && fail "the full and read-only TMP cases need root to mount"
        echo "skipped: full and read-only TMP (not root)"
        return 1
    fi
    mount -t tmpfs -o "size=1m,$1" tmpfs "$small"
}

full_or_read_only_tmp_names_its_cause() {
    mount_small rw || return 0
    # Room for part of the archive's copy only.
    head -c 900000 /dev/zero > "$small/filler"
    TMP=$small run_case_in_small full "$small/kiv[A-Za-z0-9]\{6\}/kiv.dat: No space left on device" \
        "No space left on device"
    umount "$small"
    mount_small ro || return 0
    TMP=$small run_case_in_small read_only "$small: Read-only file system" "Read-only file system"
    umount "$small"
}

# run_case_in_small NAME LINE_PATTERN TEXT: the expansion message, the cause
# under it, and after Enter nothing of the run is left in $small.
run_case_in_small() {
    local name=$1 pattern=$2 text=$3 status=0 before
    before=$(ls -A "$small" | tr '\n' ' ')
    drive "$work/$name.txt" "$work/installer" "${start[@]}" "expect=Download them again" \
        "expect=$text" "send=\r" || status=$?
    [ "$status" = 1 ] || fail "$name TMP: ended with $status: $(cat "$work/$name.txt")"
    tr -d '\r' < "$work/$name.txt" | grep -qx " *$pattern" || fail "$name TMP: no cause line: $(cat "$work/$name.txt")"
    [ "$(grep -n 'Press Enter' "$work/$name.txt" | tail -n1 | cut -d: -f1)" -lt \
        "$(grep -n "$text" "$work/$name.txt" | tail -n1 | cut -d: -f1)" ] ||
        fail "$name TMP: the cause is not under the message"
    [ "$(ls -A "$small" | tr '\n' ' ')" = "$before" ] ||
        fail "$name TMP: left $(ls -A "$small"), before the run $before"
}

plain_bar_prints_every_tenth() {
    rm -rf "${temp:?}"/*
    TERM=dumb drive "$work/dumb.txt" "$work/installer" "${start[@]}" ||
        fail "plain run ended with $?: $(cat "$work/dumb.txt")"
    python3 - "$work/dumb.txt" <<'PY' || fail "the plain bar: $(grep '%$' "$work/dumb.txt")"
import re, sys
bars = re.findall(r"\[([#.]+)\] (\d+)%", open(sys.argv[1]).read())
assert [int(p) for _, p in bars] == list(range(10, 101, 10)), bars
for cells, percent in bars:
    assert cells.count("#") * 10 // len(cells) == int(percent) // 10, (cells, percent)
PY
}

closed_stdout_and_stderr_get_dev_null() {
    rm -rf "${temp:?}"/* "${marks:?}"/*
    local status=0
    printf '#!/bin/sh\nexec "%s" >&- 2>&-\n' "$work/installer" > "$work/closed.sh"
    chmod +x "$work/closed.sh"
    drive "$work/closed.txt" "$work/closed.sh" "sleep=1" "send=\r" \
        "file=$marks/done" || status=$?
    [ "$status" = 0 ] || fail "with stdout and stderr closed the run ended with $status"
    [ "$(cat "$marks/stdout")" = /dev/null ] ||
        fail "the setup program's standard output was $(cat "$marks/stdout")"
    [ "$(left_in_temp)" = "$made_by_setup" ] || fail "closed streams: TMP holds $(left_in_temp)"
}

interactive_setup_program_gets_the_terminal
setup_program_output_is_not_erased
ctrl_z_stops_the_installer_as_a_job
nothing_of_the_installer_stays_in_tmp
full_or_read_only_tmp_names_its_cause
plain_bar_prints_every_tenth
closed_stdout_and_stderr_get_dev_null
echo "presetup run ends: OK"
