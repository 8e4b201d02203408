#!/usr/bin/env bash
# The payload's digest, against a table of damage to installers made with
# keva build: a byte of the data file, of a stored entry, of an LH5 entry, of
# a text, and the file cut short at several offsets. Each damaged installer
# starts nothing and ends with 1 (the digest's cause named in the terminal,
# and on stderr in an X window),
# its --check ends with 1 naming the problem, and keva test fails. The sound
# installer passes all three. One built with --no-digest (the payload an
# earlier keva wrote) runs as before: its damaged stored entry is copied
# unchecked, as ever, while --check and keva test name it. split then build
# gives the installer back byte for byte.
set -euo pipefail
build=$1
src=$2
source "$src/tests/e2e/support/presetup_env.sh"
require_release_build
make_work_dir
clean_up_window_test_on_exit
keva="$build/tools/keva/keva"
drive() { python3 "$src/tests/e2e/support/drive_terminal.py" "$@"; }

cat > "$work/texts.txt" <<'TEXTS'
caption      = Digest Setup
welcome      = Press OK to install.
cancel       = Cancel
preparing    = Preparing the installation...
expandfailed = The installation files are damaged. Download them again.
startfailed  = "The setup program could not be started. Error "
no16bit      = A 32-bit system is needed.
TEXTS
head -c 200000 /dev/urandom > "$work/zdata1.dsk"

# build_installer NAME METHOD [keva build options...]: the recording setup
# program and a larger file behind it, packed by METHOD.
build_installer() {
    local name=$1 method=$2 app="$work/app_$1"
    shift 2
    mkdir -p "$app"
    cp "$src/tests/e2e/support/recording_setup.sh" "$app/kiv_s32.exe"
    cp "$src/tests/e2e/support/recording_setup.sh" "$app/kiv_s16.exe"
    printf '[Setup]\r\n' > "$app/setup.inf"
    head -c 100000 /dev/urandom | od -An -tx1 > "$app/app.txt"  # text: LH5 codes it
    "$keva" pack --quiet --method "$method" "$work/$name.kva" -C "$app" kiv_s32.exe kiv_s16.exe \
        setup.inf app.txt
    "$keva" build --quiet --stub "$build/presetup/presetup" --texts "$work/texts.txt" \
        --archive "$work/$name.kva" --data "$work/zdata1.dsk" -o "$work/$name" "$@"
}

# offset FILE WHAT: where to damage the installer: the middle of the data
# file, of its last entry's stored data, or of the caption text.
offset() {
    python3 - "$1" "$2" "$keva" <<'PY'
import json, subprocess, sys
path, what, keva = sys.argv[1:]
data = open(path, "rb").read()
info = json.loads(subprocess.run([keva, "info", "--json", path], capture_output=True).stdout)
start, archive = info["embedded"]["start"], info["embedded"]["archiveSize"]
if what == "data":
    print(start + archive + info["embedded"]["dataFileSize"] // 2)
elif what == "entry":
    listing = json.loads(subprocess.run([keva, "list", "--json", path], capture_output=True).stdout)
    last = listing["entries"][-1]
    name_length = data[start + last["offset"] + 24]
    print(start + last["offset"] + 25 + name_length + last["storedSize"] // 2)
elif what == "text":
    at = info["configuration"]["offset"] + 1
    for index in range(7):  # texts 1 to 7, then the caption's first byte
        at += 1 + data[at]
    print(at + 1)
PY
}

# damage SOURCE OUTPUT OFFSET: one byte changed.
damage() {
    cp "$1" "$2"
    local byte
    byte=$(od -An -tu1 -j "$3" -N1 "$2" | tr -d ' ')
    printf "$(printf '\\%03o' $(((byte + 1) % 256)))" |
        dd of="$2" bs=1 seek="$3" conv=notrunc status=none
}

# run_damaged FILE WHY: the installer starts nothing, leaves nothing and ends with 1.
run_damaged() {
    local file=$1 why=$2 status=0
    rm -f "$marks"/*
    if [ "$why" = cut ]; then
        (cd "$work" && "./$(basename "$file")" < /dev/null > "$work/out.txt" 2> "$work/err.txt") ||
            status=$?
        grep -q "incomplete or damaged" "$work/err.txt" || fail "$file: stderr $(cat "$work/err.txt")"
    else
        drive "$work/run.txt" "$file" "expect=Esc: Cancel" "send=\r" \
            "expect=The installation files are damaged" "expect=Press Enter" "send=\r" ||
            status=$?
        grep -q "SHA-256 digest does not match" "$work/run.txt" ||
            fail "$file: the cause is not named: $(cat "$work/run.txt")"
    fi
    [ "$status" = 1 ] || fail "$file ended with $status"
    [ ! -e "$marks/args" ] || fail "$file started its setup program"
    [ -z "$(ls -A "$temp")" ] || fail "$file left in TEMP: $(ls -A "$temp")"
}

# check_fails FILE PROBLEM: --check and keva test fail, --check naming PROBLEM.
check_fails() {
    local status=0
    "$1" --check > "$work/check.txt" 2>&1 || status=$?
    [ "$status" = 1 ] || fail "$1 --check ended with $status: $(cat "$work/check.txt")"
    grep -q -- "$2" "$work/check.txt" || fail "$1 --check does not say '$2': $(cat "$work/check.txt")"
    grep -q "FAILED" "$work/check.txt" || fail "$1 --check has no summary: $(cat "$work/check.txt")"
    [ -z "$(ls -A "$temp")" ] || fail "$1 --check wrote into TEMP: $(ls -A "$temp")"
    status=0
    "$keva" test "$1" > "$work/test.txt" 2>&1 || status=$?
    [ "$status" = 1 ] || fail "keva test $1 ended with $status: $(cat "$work/test.txt")"
}

build_installer lh5 lh5
build_installer stored stored
size=$(stat -c %s "$work/lh5")
stub=$(stat -c %s "$build/presetup/presetup")

# The sound installers: all three pass.
for name in lh5 stored; do
    "$work/$name" --check > "$work/check.txt" || fail "$name --check: $(cat "$work/check.txt")"
    [ "$(cat "$work/check.txt")" = "$work/$name: OK: SHA-256 digest matches, 4 entries expanded" ] ||
        fail "$name --check said: $(cat "$work/check.txt")"
    "$keva" test --quiet "$work/$name" || fail "keva test $name failed"
    rm -f "$marks"/*
    drive "$work/run.txt" "$work/$name" "expect=Esc: Cancel" "send=\r" ||
        fail "$name ended with $?: $(cat "$work/run.txt")"
    check_setup_ran_and_cleanup
done

# The table: installer, what is damaged, what --check names.
damage "$work/lh5" "$work/bad_data" "$(offset "$work/lh5" data)"
damage "$work/lh5" "$work/bad_lh5" "$(offset "$work/lh5" entry)"
damage "$work/stored" "$work/bad_stored" "$(offset "$work/stored" entry)"
damage "$work/lh5" "$work/bad_text" "$(offset "$work/lh5" text)"
while read -r name problem; do
    chmod +x "$work/$name"
    run_damaged "$work/$name" digest
    check_fails "$work/$name" "$problem"
done <<TABLE
bad_data SHA-256 digest does not match
bad_lh5 SHA-256 digest does not match
bad_stored SHA-256 digest does not match
bad_text SHA-256 digest does not match
TABLE
# The entries' own damage is named too.
grep -q 'entry 4 "app.txt": its bytes do not match its checksum' <("$work/bad_stored" --check) ||
    fail "the stored entry's damage is not named"
grep -q 'entry 4 "app.txt": ' <("$work/bad_lh5" --check) || fail "the LH5 entry's damage is not named"

# In a window: the same refusal, and the cause on standard error.
start_display
"$work/bad_data" > "$work/window.out" 2>&1 &
presetup_pid=$!
wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Digest Setup$' | head -n1) ||
    fail "no dialog window appeared for bad_data"
xdotool mousemove --window "$wid" 200 30
xdotool key Return
box=$(timeout 20 xdotool search --sync --onlyvisible --name '^Setup$' | head -n1) ||
    fail "no message box appeared for bad_data in a window"
xdotool keydown --window "$box" Return
status=0
wait "$presetup_pid" || status=$?
presetup_pid=""
[ "$status" = 1 ] || fail "bad_data in a window ended with $status"
grep -q "SHA-256 digest does not match" "$work/window.out" ||
    fail "bad_data in a window did not name the cause: $(cat "$work/window.out")"
[ ! -e "$marks/args" ] && [ -z "$(ls -A "$temp")" ] || fail "bad_data in a window left its trace"
unset DISPLAY

# Cut short: in the texts, the archive, the data file, the digest block, the trailer.
for cut in $((stub + 20)) $((stub + 2000)) $((size - 100000)) $((size - 30)) $((size - 1)); do
    while [ "$(od -An -tu1 -j $((cut - 1)) -N1 "$work/lh5" | tr -d ' ')" = 222 ]; do
        cut=$((cut - 1))
    done
    head -c "$cut" "$work/lh5" > "$work/cut_$cut"
    chmod +x "$work/cut_$cut"
    run_damaged "$work/cut_$cut" cut
    check_fails "$work/cut_$cut" "incomplete or damaged"
done

# Without a digest: the payload an earlier keva wrote, byte for byte (the
# digest block is the only difference), and the installer runs as it did.
build_installer old stored --no-digest
"$keva" info "$work/old" | grep -q "^Digest: *none" || fail "keva info shows a digest in $work/old"
[ $(($(stat -c %s "$work/stored") - $(stat -c %s "$work/old"))) = 44 ] ||
    fail "--no-digest leaves more than the digest block out"
"$work/old" --check > "$work/check.txt" || fail "old --check: $(cat "$work/check.txt")"
grep -q "OK: no digest to check, 4 entries expanded" "$work/check.txt" ||
    fail "old --check said: $(cat "$work/check.txt")"
damage "$work/old" "$work/old_bad_stored" "$(offset "$work/old" entry)"
chmod +x "$work/old_bad_stored"
rm -f "$marks"/*
drive "$work/run.txt" "$work/old_bad_stored" "expect=Esc: Cancel" "send=\r" ||
    fail "old_bad_stored ended with $?: $(cat "$work/run.txt")"
check_setup_ran_and_cleanup
check_fails "$work/old_bad_stored" 'entry 4 "app.txt": its bytes do not match its checksum'

# split, then build: the same installer, its digest written anew.
"$keva" split --quiet "$work/lh5" -d "$work/parts"
"$keva" build --quiet --stub "$work/parts/presetup" --texts "$work/parts/texts.txt" \
    --archive "$work/parts/kiv.dat" --data "$work/parts/zdata1.dsk" -o "$work/rebuilt"
cmp "$work/lh5" "$work/rebuilt" || fail "split then build gives another installer"
"$keva" split --quiet "$work/old" -d "$work/old_parts" 2> "$work/split.txt" ||
    fail "split of the installer without a digest: $(cat "$work/split.txt")"
grep -q "keva build --no-digest gives it back" "$work/split.txt" ||
    fail "split does not say how to build it back: $(cat "$work/split.txt")"
echo "payload digest: OK"
