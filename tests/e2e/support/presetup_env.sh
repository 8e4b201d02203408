# Shared by the pre-setup's whole-program tests: a work directory with its own
# TEMP, the installer built from the release presetup, and the checks after a run.
# Usage: source it with $build and $src set.

# make_work_dir: the test's own directory, its TEMP and the setup program's notes.
make_work_dir() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/presetup-e2e.XXXXXX")
    temp="$work/temp"
    marks="$work/marks"
    mkdir -p "$temp" "$marks"
    export TEMP="$temp"
    unset TMP
    export E2E_MARKS="$marks"
}

# make_wine_work_dir NAME: under Wine ($WINEPREFIX), TEMP is the prefix's own;
# the test's directory goes in the build folder (Wine sees it under Z:), and
# the setup program is $KEVA_SETUP_PROGRAM when set, else this build's demo.
make_wine_work_dir() {
    [ -n "${WINEPREFIX:-}" ] || fail "WINEPREFIX is not set (scripts/windows_test.sh sets it)"
    temp="$WINEPREFIX/drive_c/users/$(id -un)/Temp"
    work=$(mktemp -d "$build/$1.XXXXXX")
    marks="$work/marks"
    mkdir -p "$marks" "$temp"
    setup_program=${KEVA_SETUP_PROGRAM:-$build/demo/kiv_s32.exe}
}

# clean_up_window_test_on_exit: at the end, the installer ($presetup_pid) and
# the display ($xvfb_pid) a window test started go, then the work directory.
clean_up_window_test_on_exit() {
    xvfb_pid=""
    presetup_pid=""
    trap clean_up_window_test EXIT
}
clean_up_window_test() {
    [ -n "$presetup_pid" ] && kill "$presetup_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# make_installer OUTPUT [make_demo options...]
make_installer() {
    local output=$1
    shift
    "$build/demo/make_demo" "$build/presetup/presetup" "$src/tests/e2e/support/recording_setup.sh" \
        "$output" "$@" > /dev/null
}

# The run's own directory inside TEMP (kiv and six more), while it exists.
run_dir() {
    find "$temp" -mindepth 1 -maxdepth 1 -type d -name 'kiv??????' | head -n1
}

# After a run that launched the setup program: it ran once, without arguments
# (or with $expected_args of them),
# from the run's own directory inside TEMP (mode 700, its TEMP and TMP), while
# the pre-setup waited; everything it came with is gone, and so is the directory.
# TEMP then holds exactly the entries given (what others had put there).
check_setup_ran_and_cleanup() {
    [ -f "$marks/done" ] || fail "the setup program did not run to its end"
    [ "$(cat "$marks/args")" = "${expected_args:-0}" ] ||
        fail "the setup program got $(cat "$marks/args") arguments, not ${expected_args:-0}"
    local started dir
    started=$(cat "$marks/path")
    dir=$(dirname "$started")
    # TEMP as the program saw it: another path inside a chroot.
    [ "$(dirname "$dir")" = "${temp_inside:-$(realpath "$temp")}" ] &&
        [ "$(basename "$started")" = kiv_s32.exe ] ||
        fail "started as $started, not from a directory of the run's own in $temp"
    [[ "$(basename "$dir")" == kiv?????? ]] || fail "the run's directory is $dir"
    [ "$(cat "$marks/mode")" = 700 ] || fail "the run's directory has mode $(cat "$marks/mode")"
    [ "$(cat "$marks/temp")" = "$dir $dir" ] || fail "TEMP and TMP were $(cat "$marks/temp")"
    [ -f "$marks/parent" ] || fail "the pre-setup did not wait for the setup program"
    for name in kiv.dat zdata1.dsk kiv_s32.exe kiv_s16.exe setup.inf; do
        grep -qx "$name" "$marks/listing_end" || fail "$name was gone while the setup program ran"
    done
    local left
    left=$(ls -A "$temp" | sort)
    [ "$left" = "$(printf '%s\n' "$@" | sort)" ] || fail "TEMP holds: $left"
}

# The installer needs the release presetup: a debug build is far too large
# for the trailer. Elsewhere these tests report themselves skipped (77).
require_release_build() {
    local type
    type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
    case "$type" in
        MinSizeRel|Release) ;;
        *)
            [ "${CI:-}" = true ] && fail "whole-program tests need a release build, not '$type'"
            echo "skipped: whole-program tests run on the release build (this is '$type')"
            exit 77
            ;;
    esac
}

# start_display: a display of our own in $work (Xvfb names the free number it
# took); sets xvfb_pid, which the caller's clean-up kills, and DISPLAY.
start_display() {
    # The file of an earlier display would be read before this server's
    # redirection empties it.
    rm -f "$work/display"
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3> "$work/display" 2> "$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        sleep 0.1
    done
    [ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
    export DISPLAY=":$(head -n1 "$work/display")"
}

# make_run_end_installer OUTPUT: an installer made with keva, whose setup
# program is run_end_setup.sh, with two names outside the fixed clean-up list
# and one inside it, and a 16 MB data file (the copy takes a moment).
make_run_end_installer() {
    local keva="$build/tools/keva/keva" app="$work/app"
    mkdir -p "$app"
    cp "$src/tests/e2e/support/run_end_setup.sh" "$app/kiv_s32.exe"
    echo "read me" > "$app/readme.txt"
    head -c 300000 /dev/urandom > "$app/app.bin"
    echo "in the list" > "$app/kiv.txt"
    rm -f "$work/kiv.dat"
    (cd "$app" && "$keva" pack --quiet ../kiv.dat kiv_s32.exe readme.txt app.bin kiv.txt)
    head -c 16000000 /dev/zero > "$work/zdata1.dsk"
    cat > "$work/texts.txt" <<'TEXTS'
caption      = Run End Setup
welcome      = Press OK to install.
cancel       = Cancel
preparing    = Preparing the installation...
expandfailed = The installation files are damaged. Download them again.
startfailed  = "The setup program could not be started. Error "
no16bit      = A 32-bit system is needed.
TEXTS
    "$keva" build --quiet --overwrite --stub "$build/presetup/presetup" \
        --texts "$work/texts.txt" --archive "$work/kiv.dat" --data "$work/zdata1.dsk" -o "$1"
}

# What TEMP holds, the run's directory named kivXXXXXX, as one line.
left_in_temp() {
    (cd "$temp" && find . -mindepth 1 | sed 's|^\./||; s|kiv[A-Za-z0-9]\{6\}|kivXXXXXX|' | sort |
        tr '\n' ' ')
}
# What it holds after a run whose setup program started: its own file only.
made_by_setup="kivXXXXXX kivXXXXXX/setup_made.txt "

# pack_folder_app ARCHIVE: an archive packed from a folder with keva, as an
# author would: the demo's setup files, a name outside ASCII and an entry in a
# folder (which the pre-setup does not expand).
pack_folder_app() {
    local app="$work/folder_app"
    mkdir -p "$app/share"
    cp "$src/tests/e2e/support/recording_setup.sh" "$app/kiv_s32.exe"
    cp "$src/tests/e2e/support/recording_setup.sh" "$app/kiv_s16.exe"
    printf '[Setup]\r\nProduct=Folder App\r\n' > "$app/setup.inf"
    echo text > "$app/Überblick café.txt"
    echo icon > "$app/share/icon.xpm"
    "$build/tools/keva/keva" pack --quiet "$1" -C "$app" .
}

# The listing the setup program made: the name outside ASCII under its UTF-8
# name, and no entry in a folder.
check_folder_app_names() {
    grep -qx "Überblick café.txt" "$marks/listing_start" ||
        fail "the setup program did not find Überblick café.txt: $(cat "$marks/listing_start")"
    ! grep -q "share" "$marks/listing_start" || fail "the entry in a folder arrived: $(cat "$marks/listing_start")"
}
