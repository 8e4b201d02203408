#!/usr/bin/env bash
# An installer made with keva alone, from the release presetup: keva pack
# writes the archive, keva build appends the payload, keva info, list and
# test inspect the result without running it, and then the real pre-setup
# runs it in a terminal: the setup program that came out of keva's archive
# starts, and the temporary files are cleaned up. A second archive, packed
# from a folder as an author would, holds a name outside ASCII and an entry
# in a folder.
set -euo pipefail
build=$1
src=$2
source "$src/tests/e2e/support/presetup_env.sh"
require_release_build
make_work_dir
trap 'rm -rf "$work"' EXIT
keva="$build/tools/keva/keva"

mkdir "$work/files"
cp "$src/tests/e2e/support/recording_setup.sh" "$work/files/kiv_s32.exe"
cp "$src/tests/e2e/support/recording_setup.sh" "$work/files/kiv_s16.exe"
printf '[Setup]\r\nProduct=Keva Test\r\n' > "$work/files/setup.inf"
head -c 50000 /dev/urandom > "$work/zdata1.dsk"
cat > "$work/texts.txt" <<'TEXTS'
# The dialog's texts for the keva-built installer.
cancel = Cancel
welcome = Welcome to the Keva Test installer — press OK.
no16bit = No 16-bit setup program.
expandfailed = The installation files could not be unpacked.
preparing = Preparing the setup program...
startfailed = "The setup program could not be started. Error "
caption = Keva Test Setup
TEXTS

(cd "$work/files" && "$keva" pack --quiet ../kiv.dat kiv_s32.exe kiv_s16.exe setup.inf) > /dev/null ||
    fail "keva pack failed"
"$keva" build --stub "$build/presetup/presetup" --texts "$work/texts.txt" \
    --archive "$work/kiv.dat" --data "$work/zdata1.dsk" -o "$work/installer" > /dev/null ||
    fail "keva build failed"
[ -x "$work/installer" ] || fail "the installer is not executable"

"$keva" info "$work/installer" > "$work/info.txt" || fail "keva info: $(cat "$work/info.txt")"
for text in "a program carrying a payload" "caption       15 \"Keva Test Setup\"" \
    "configuration block fits" "data file       50000 bytes at" "entries         3"; do
    grep -qF "$text" "$work/info.txt" || fail "keva info lacks '$text': $(cat "$work/info.txt")"
done
"$keva" info --json "$work/installer" | grep '"dataFileFits": true' >/dev/null || fail "keva info --json"
"$keva" list "$work/installer" | grep "kiv_s32.exe" >/dev/null || fail "keva list"
"$keva" test "$work/installer" > /dev/null || fail "keva test found a fault"

python3 "$src/tests/e2e/support/drive_terminal.py" "$work/run.txt" "$work/installer" \
    "expect=Keva Test Setup" "expect=press OK" "send=\r" "expect=Preparing the setup program" ||
    fail "the installer ended with $?: $(cat "$work/run.txt")"
check_setup_ran_and_cleanup

# Fault: an entry in a folder never arrived and nothing said so; keva build
# now refuses it, and an installer built all the same passes it over still.
# Fault: a name outside ASCII arrived as its Windows-1252 bytes; the setup
# program finds it under its UTF-8 name, as keva extract writes it.
pack_folder_app "$work/app.kva" || fail "keva pack of the folder failed"
build_app() {
    "$keva" build --stub "$build/presetup/presetup" --texts "$work/texts.txt" -f \
        --archive "$work/app.kva" --data "$work/zdata1.dsk" -o "$work/app_installer" "$@"
}
if build_app > "$work/build.txt" 2>&1; then fail "keva build took an entry in a folder"; fi
grep -qF '"share\icon.xpm"' "$work/build.txt" && grep -qF "expands only the archive's top-level" \
    "$work/build.txt" || fail "keva build's refusal: $(cat "$work/build.txt")"
build_app --no-setup-check > /dev/null || fail "keva build --no-setup-check failed"
rm -f "$marks"/*
python3 "$src/tests/e2e/support/drive_terminal.py" "$work/app_run.txt" "$work/app_installer" \
    "expect=press OK" "send=\r" "expect=Preparing the setup program" ||
    fail "the app installer ended with $?: $(cat "$work/app_run.txt")"
[ -f "$marks/done" ] || fail "the app's setup program did not run to its end"
check_folder_app_names
# Every name the run wrote goes, the UTF-8 one too.
[ -z "$(ls -A "$temp")" ] || fail "TEMP holds after the app run: $(ls -AR "$temp")"
echo "keva-built installer: OK"
