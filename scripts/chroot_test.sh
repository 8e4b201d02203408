#!/usr/bin/env bash
# The release installer where its users are: minimal systems made with
# debootstrap --variant=minbase and nothing else.
#   - Debian 11, 12 and 13: the installer's options with no terminal and
#     stdin from /dev/null (--yes runs the setup program, with the arguments
#     after "--"; --extract writes the files and starts nothing; --list,
#     --info, --help print; an unknown option exits 2; no arguments ends as
#     before, with nobody to answer). The terminal dialog in a pseudo-terminal, Enter
#     presses OK, the setup program runs, and afterwards nothing is left
#     anywhere in the system. Then a setup program that asks a question gets
#     the terminal, and its last lines stay on the screen. An installer built
#     with keva from a folder: the setup program finds a name outside ASCII
#     under its UTF-8 name, the entry in a folder does not arrive. In
#     Debian 12 also each way a run ends (Esc, q or Ctrl-C during the copy,
#     SIGTERM during the copy or the wait) leaves nothing of the installer's
#     own, in TEMP or anywhere else.
#   - Debian 12 with only libx11-6 added: the window on an Xvfb display served
#     from outside, Enter, the whole run; a screenshot while the setup program
#     runs shows the dialog with its full bar, its text in a core font (two
#     colours). Then the X server killed during the wait (a display of its
#     own): status 0, no message, nothing left. With libxft2 added too: the
#     text is anti-aliased (more colours).
# Each system is made once and kept as a tarball in /var/tmp/keva-chroots
# (downloaded packages too); each system's runs share one fresh copy, emptied
# of TEMP and the notes between runs. Works inside a
# chroot as well (the fresh-machine check runs the tests in one).
#   bash scripts/chroot_test.sh [BUILD]   (default build/release; needs root)
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
build=$(realpath "${1:-build/release}")
say() { echo "chroot-test: $*" >&2; }
[ "$(id -u)" -eq 0 ] || { say "needs root (debootstrap, chroot, mounts)"; exit 1; }
source "$src/tests/e2e/support/presetup_env.sh"

mirror=http://deb.debian.org/debian
cache=/var/tmp/keva-chroots
mkdir -p "$cache/debs"
work=$(mktemp -d /var/tmp/keva-chroot-test.XXXXXX)
root=""
xvfb_pid=""
own_xvfb_pid=""
unmount_root() {
    [ -n "$root" ] || return 0
    # Anything still running inside goes first.
    for link in /proc/[0-9]*/root; do
        [ "$(readlink "$link" 2>/dev/null)" = "$root" ] &&
            kill -9 "$(basename "$(dirname "$link")")" 2>/dev/null
    done
    for m in tmp/.X11-unix proc dev; do
        if mountpoint -q "$root/$m"; then umount -R -l "$root/$m"; fi
    done
    rm -rf --one-file-system "$root"
    root=""
}
cleanup() {
    unmount_root
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    [ -n "$own_xvfb_pid" ] && kill "$own_xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# system NAME SUITE [PACKAGES]: $root becomes a fresh copy of that system,
# with /proc and /dev, the installer in /work and its own TEMP there.
system() {
    local name=$1 suite=$2 packages=${3:-} step=$SECONDS
    if [ ! -s "$cache/$name.tar" ]; then
        say "making $name (once): debootstrap --variant=minbase ${packages:+--include=$packages} $suite"
        local made
        made=$(mktemp -d /var/tmp/keva-chroot.XXXXXX)
        if ! debootstrap --variant=minbase --cache-dir="$cache/debs" ${packages:+--include="$packages"} \
            "$suite" "$made" "$mirror" > "$cache/$name.log" 2>&1; then
            tail -n 5 "$cache/$name.log" >&2
            rm -rf --one-file-system "$made"
            fail "debootstrap of $suite failed: is the Debian package registry ($mirror) reachable?"
        fi
        tar -C "$made" -cf "$cache/$name.tar.part" . && mv "$cache/$name.tar.part" "$cache/$name.tar"
        rm -rf --one-file-system "$made"
    fi
    root=$(mktemp -d /var/tmp/keva-chroot.XXXXXX)
    tar -C "$root" -xf "$cache/$name.tar"
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev"
    mkdir -p "$root/work/temp" "$root/work/marks"
    make_installer "$root/work/installer"
    temp=$root/work/temp
    marks=$root/work/marks
    temp_inside=/work/temp
    say "$name ready in $((SECONDS - step)) s"
}

# fresh_run INSTALLER: the next run in the same system, from an empty TEMP.
fresh_run() {
    cp "$1" "$root/work/installer"
    rm -rf "${temp:?}"/* "${marks:?}"/*
    touch "$root/work/before"
}

# Besides TEMP (checked on its own) and the setup program's notes, not one
# file in the whole system is new or changed since fresh_run. Arguments:
# more of find's tests, for what a run was asked to write.
check_system_unchanged() {
    local changed
    # Fontconfig (under Xft) keeps its font cache where it may write: that
    # of the system when run as root. The X sockets are the host's.
    changed=$(find "$root" -xdev -newer "$root/work/before" "$@" ! -path "$root/work/marks*" \
        ! -path "$root/work/temp*" ! -path "$root/var/cache" ! -path "$root/var/cache/fontconfig*" \
        ! -path "$root/tmp/.X11-unix*")
    [ -z "$changed" ] || fail "the run left or changed: ${changed//$root/}"
}

# After a whole run: the setup program ran as it should, TEMP is empty, and
# nothing else changed.
check_nothing_left() {
    check_setup_ran_and_cleanup
    check_system_unchanged
}

wait_for() {
    for _ in $(seq 100); do
        [ -e "$1" ] && return
        sleep 0.1
    done
    fail "never saw $1"
}

drive() { python3 "$src/tests/e2e/support/drive_terminal.py" "$@"; }

# terminal_run NAME SUITE [MORE]: MORE runs next in the same system.
terminal_run() {
    local os=$1 suite=$2 more=${3:-} step
    system "$os" "$suite"
    step=$SECONDS
    # The setup program's settings pass from this side: E2E_PROMPT=1 cmd.
    printf '#!/bin/sh\nexec chroot %q /usr/bin/env -i PATH=/usr/bin:/bin TERM="$TERM" TEMP=/work/temp E2E_MARKS=/work/marks E2E_PROMPT="$E2E_PROMPT" E2E_SETUP_SECONDS="${E2E_SETUP_SECONDS:-0}" /work/installer\n' \
        "$root" > "$work/installer.sh"
    chmod +x "$work/installer.sh"
    touch "$root/work/before"
    drive "$work/$os.txt" "$work/installer.sh" \
        "expect=Demo Suite Setup" "expect=Esc: Cancel" "send=\r" \
        "expect=Preparing the setup program" "expect=[$(printf '#%.0s' $(seq 40))]" ||
        fail "$os: the run ended with $?: $(cat "$work/$os.txt")"
    check_nothing_left
    folder_app_run
    prompt_run
    options_runs
    [ -z "$more" ] || "$more"
    say "$os: terminal runs passed in $((SECONDS - step)) s"
    unmount_root
}

# folder_app_run: the installer built with keva from a folder: its setup
# program finds the name outside ASCII, the entry in a folder does not
# arrive, and nothing is left.
folder_app_run() {
    fresh_run "$work/folder_app_installer"
    drive "$work/$os-folder-app.txt" "$work/installer.sh" "expect=Esc: Cancel" "send=\r" \
        "expect=Preparing the installation" ||
        fail "$os: the folder app's run ended with $?: $(cat "$work/$os-folder-app.txt")"
    check_nothing_left
    check_folder_app_names
}

# prompt_run: an installer made with keva whose setup program asks a
# question: it gets the terminal (its answer echoes), the installer ends after
# it without another key, its last lines stay on the screen, and the run's
# directory keeps only the file the setup program made.
prompt_run() {
    fresh_run "$work/run_end_installer"
    E2E_PROMPT=1 drive "$work/$os-prompt.txt" "$work/installer.sh" \
        "screen=$work/$os-prompt.screen" "expect=Esc: Cancel" "send=\r" "expect=[Y/n]" "send=y\r" ||
        fail "$os: the run with a question ended with $?: $(cat "$work/$os-prompt.txt")"
    grep -q "Install now? \[Y/n\] y" "$work/$os-prompt.txt" || fail "$os: the answer did not echo"
    [ "$(tail -n 12 "$work/$os-prompt.screen")" = "$(seq -f 'setup line %g' 12)" ] ||
        fail "$os: the setup program's last lines are not on the screen"
    [ "$(left_in_temp)" = "$made_by_setup" ] || fail "$os: TEMP holds $(left_in_temp)"
}

# end_case NAME STATUS LEFT STEP...: a run of the run-end installer with those
# steps ends with STATUS; TEMP then holds LEFT (once the setup program, if it
# started, is done) and nothing else in the system changed.
# option_case NAME STATUS ARGUMENTS...: the demo installer run with the
# arguments, no terminal and stdin from /dev/null; it must end with STATUS.
# Its output in $work/$os-NAME.out and .err.
option_case() {
    local name=$1 expected=$2 status=0
    shift 2
    fresh_run "$work/${installer:-demo_installer}"
    out="$work/$os-$name.out" err="$work/$os-$name.err"
    timeout 60 chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin TEMP=/work/temp \
        E2E_MARKS=/work/marks /work/installer "$@" < /dev/null > "$out" 2> "$err" || status=$?
    [ "$status" = "$expected" ] ||
        fail "$os $name: ended with $status, not $expected: $(cat "$out" "$err")"
}

# check_nothing_started: no setup program ran, TEMP is empty and the system
# is as it was (what the case wrote aside).
check_nothing_started() {
    [ ! -e "$marks/args" ] || fail "$os: the setup program ran"
    [ -z "$(ls -A "$temp")" ] || fail "$os: TEMP holds $(ls -A "$temp")"
    check_system_unchanged "$@"
}

# options_runs: the installer's options where nobody can answer a dialog.
options_runs() {
    option_case no_arguments 1
    grep -qx "/work/installer: no display and no terminal to show the dialog in" "$err" ||
        fail "$os no arguments: $(cat "$err")"
    check_nothing_started
    option_case yes 0 --yes
    check_nothing_left
    grep -qx "Preparing the setup program, please wait..." "$err" && grep -qx "100%" "$err" ||
        fail "$os --yes: no progress lines: $(cat "$err")"
    expected_args=2 option_case yes_arguments 0 --yes -- a 'b c'
    expected_args=2 check_nothing_left
    [ "$(cat "$marks/argv")" = "$(printf 'a\nb c')" ] ||
        fail "$os --yes -- a 'b c': the setup program got $(cat "$marks/argv")"
    option_case quiet 0 --quiet
    check_nothing_left
    [ ! -s "$err" ] && [ ! -s "$out" ] || fail "$os --quiet said: $(cat "$out" "$err")"
    # A message that would wait for OK: its text on stderr, status 1, cleaned up.
    installer=corrupt_installer option_case message 1 --yes
    grep -qx "The installation files could not be unpacked. Please download the installer again." \
        "$err" || fail "$os --yes with a damaged archive: $(cat "$err")"
    check_nothing_started
    option_case extract 0 --extract /work/out
    [ "$(ls "$root/work/out" | tr '\n' ' ')" = \
        "kiv.avi kiv.txt kiv0.bmp kiv_s16.exe kiv_s32.exe setup.inf zdata1.dsk " ] ||
        fail "$os --extract wrote: $(ls "$root/work/out")"
    cmp -s "$root/work/out/kiv_s32.exe" "$src/tests/e2e/support/recording_setup.sh" ||
        fail "$os --extract: kiv_s32.exe is not the setup program packed"
    check_nothing_started ! -path "$root/work" ! -path "$root/work/out*"
    option_case extract_again 1 --extract /work/out
    grep -q "kiv_s32.exe: refused: the file exists (--force replaces it)" "$err" ||
        fail "$os --extract over the files: $(cat "$err")"
    option_case extract_force 0 --extract /work/out --force
    rm -rf "$root/work/out"
    option_case list 0 --list
    grep -q " kiv_s32.exe$" "$out" && grep -q " 6 entries$" "$out" ||
        fail "$os --list printed: $(cat "$out" "$err")"
    check_nothing_started
    option_case info 0 --info
    grep -q '"Demo Suite Setup"' "$out" || fail "$os --info printed: $(cat "$out" "$err")"
    option_case help 0 --help
    grep -q "^  --extract DIR " "$out" && grep -q "^Demo Suite Setup$" "$out" ||
        fail "$os --help printed: $(cat "$out" "$err")"
    option_case unknown 2 --yes --bogus
    [ "$(cat "$err")" = "/work/installer: unknown option --bogus (see --help)" ] ||
        fail "$os unknown option: $(cat "$err")"
    check_nothing_started
    say "$os: the options passed (no terminal, stdin from /dev/null)"
}

end_case() {
    local name=$1 expected=$2 left=$3 status=0
    shift 3
    fresh_run "$work/run_end_installer"
    drive "$work/$os-$name.txt" "$work/installer.sh" "$@" || status=$?
    [ "$status" = "$expected" ] ||
        fail "$os $name: ended with $status, not $expected: $(cat "$work/$os-$name.txt")"
    [ -z "$left" ] || wait_for "$marks/done"
    [ "$(left_in_temp)" = "$left" ] || fail "$os $name: TEMP holds '$(left_in_temp)', not '$left'"
    check_system_unchanged
}

run_end_runs() {
    local ok=("expect=Esc: Cancel" "send=\r") copying="expect=Preparing the installation"
    end_case cancel 1 "" "expect=Esc: Cancel" "send=\x1b"
    end_case q_during_the_copy 1 "" "${ok[@]}" "$copying" "send=q"
    end_case ctrl_c_during_the_copy 1 "" "${ok[@]}" "$copying" "send=\x03"
    end_case sigterm_during_the_copy 143 "" "${ok[@]}" "$copying" "kill=TERM"
    E2E_SETUP_SECONDS=1 end_case sigterm_during_the_wait 143 "$made_by_setup" "${ok[@]}" \
        "file=$marks/started" "kill=TERM"
}

# press_return WID FILE: Return until FILE shows that the run has begun (a key
# before the window takes input is lost).
press_return() {
    for _ in 1 2 3; do
        xdotool key --window "$1" Return 2> /dev/null  # no window manager: no focus to report
        for _ in $(seq 50); do
            [ -e "$2" ] && return
            sleep 0.1
        done
    done
    fail "$os: Return did not start the run"
}

# window_run NAME PACKAGES COLOURS [MORE]: the text's colours, "2" or "many";
# MORE runs next in the same system.
window_run() {
    local os=$1 packages=$2 text=$3 more=${4:-} step
    system "$os" bookworm "$packages"
    step=$SECONDS
    mkdir -p "$root/tmp/.X11-unix"
    mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
    touch "$root/work/before"
    timeout 120 chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin TEMP=/work/temp \
        E2E_MARKS=/work/marks DISPLAY="$DISPLAY" /work/installer > "$work/$os.out" 2>&1 &
    local pid=$! wid
    wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Demo Suite Setup$' | head -n1) ||
        fail "$os: no dialog window appeared: $(cat "$work/$os.out")"
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    press_return "$wid" "$marks/listing_start"
    # The setup program stays a second: the dialog stands with its full bar.
    import -window root "$work/$os.png"
    local status=0
    wait "$pid" || status=$?
    [ "$status" = 0 ] || fail "$os: the installer ended with $status: $(cat "$work/$os.out")"
    check_nothing_left
    local bar colours
    bar=$(convert "$work/$os.png" -crop "278x13+$((X + 24))+$((Y + 46))" +repage \
        -unique-colors txt:- | grep -v '^#' | awk '{print $3}')
    [ "$bar" = "#000080" ] || fail "$os: the screenshot shows no full bar ($bar) at $X,$Y"
    # The label's first lines, above the bar.
    colours=$(convert "$work/$os.png" -crop "289x30+$((X + 16))+$((Y + 10))" +repage \
        -unique-colors txt:- | grep -vc '^#')
    case $text in
        2) [ "$colours" = 2 ] || fail "$os: the text has $colours colours, not a core font's 2" ;;
        many) [ "$colours" -gt 2 ] || fail "$os: the text has $colours colours: not anti-aliased" ;;
    esac
    [ -z "${KEVA_CHROOT_SCREENSHOTS:-}" ] || cp "$work/$os.png" "$KEVA_CHROOT_SCREENSHOTS/"
    [ -z "$more" ] || "$more"
    say "$os: window runs passed in $((SECONDS - step)) s ($colours colours in the text)"
    unmount_root
}

# lost_display_run: the X server killed while the installer waits for the
# setup program: the installer ends at once with status 0 and says nothing,
# the setup program runs on, and nothing of the installer's is left. On a
# display of its own: the shared one serves the runs after it.
lost_display_run() {
    local shared_display=$DISPLAY shared_xvfb=$xvfb_pid pid wid status=0
    fresh_run "$work/run_end_installer"
    start_display
    own_xvfb_pid=$xvfb_pid
    xvfb_pid=$shared_xvfb
    timeout 120 chroot "$root" /usr/bin/env -i PATH=/usr/bin:/bin TEMP=/work/temp \
        E2E_MARKS=/work/marks E2E_SETUP_SECONDS=2 DISPLAY="$DISPLAY" /work/installer \
        > "$work/$os-lost.out" 2>&1 &
    pid=$!
    wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Run End Setup$' | head -n1) ||
        fail "$os: no dialog window appeared: $(cat "$work/$os-lost.out")"
    press_return "$wid" "$marks/started"
    kill -9 "$own_xvfb_pid"
    wait "$own_xvfb_pid" 2> /dev/null || true
    own_xvfb_pid=""
    export DISPLAY=$shared_display
    wait "$pid" || status=$?
    [ "$status" = 0 ] || fail "$os lost display: ended with $status: $(cat "$work/$os-lost.out")"
    [ ! -e "$marks/done" ] || fail "$os lost display: the installer waited for the setup program"
    ! grep -v '^setup line' "$work/$os-lost.out" || fail "$os lost display: the installer said the above"
    wait_for "$marks/done"
    [ "$(left_in_temp)" = "$made_by_setup" ] || fail "$os lost display: TEMP holds $(left_in_temp)"
    check_system_unchanged
}

started=$SECONDS
make_installer "$work/demo_installer"
make_installer "$work/corrupt_installer" --corrupt-archive
make_run_end_installer "$work/run_end_installer"
# From a folder, as keva_installer.sh builds it: past the setup check.
pack_folder_app "$work/folder_app.kva"
"$build/tools/keva/keva" build --quiet --no-setup-check --stub "$build/presetup/presetup" \
    --texts "$work/texts.txt" --archive "$work/folder_app.kva" --data "$work/zdata1.dsk" \
    -o "$work/folder_app_installer" || fail "keva build of the folder app failed"
terminal_run debian11 bullseye
terminal_run debian12 bookworm run_end_runs
terminal_run debian13 trixie
start_display
window_run debian12-x11 libx11-6 2 lost_display_run
window_run debian12-xft libx11-6,libxft2 many
say "all passed in $((SECONDS - started)) s"
