#!/usr/bin/env bash
# An installer made with keva alone, from the release presetup: keva pack
# writes the archive, keva build appends the payload, keva info, list and
# test inspect the result without running it, and then the real pre-setup
# runs it in a terminal: the setup program that came out of keva's archive
# starts, and the temporary files are cleaned up.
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
echo "keva-built installer: OK"
