#!/usr/bin/env bash
# presetup.exe --check under Wine, its output redirected (as a script or a
# console's "> file" takes it): a sound installer passes (exit 0, its
# summary); one with a changed byte in its data file fails (exit 1, the
# digest named); a signed installer's digest lies in front of its
# certificate table and passes too. Neither run writes into TEMP or shows a
# window.
set -euo pipefail
build=$1
src=$2
source "$src/tests/e2e/support/presetup_env.sh"
require_release_build
[ -n "${WINEPREFIX:-}" ] || fail "WINEPREFIX is not set (scripts/windows_test.sh sets it)"
source "$src/tests/e2e/support/wine_session.sh"
start_wine_session
work=$(mktemp -d "$build/presetup-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
temp="$WINEPREFIX/drive_c/users/$(id -un)/Temp"
mkdir -p "$temp"
before=$(ls -A "$temp")
setup_program=${KEVA_SETUP_PROGRAM:-$build/demo/kiv_s32.exe}
wine "$build/demo/make_demo.exe" "$build/presetup/presetup.exe" "$setup_program" \
    "$work/sound.exe" > /dev/null || fail "make_demo failed"

# check NAME STATUS TEXT: NAME.exe --check ends with STATUS and says TEXT.
check() {
    local status=0
    timeout 120 wine "$work/$1.exe" --check > "$work/out.txt" 2> "$work/err.txt" || status=$?
    [ "$status" = "$2" ] || fail "$1.exe --check ended with $status: $(cat "$work/out.txt" "$work/err.txt")"
    grep -q -- "$3" "$work/out.txt" || fail "$1.exe --check does not say '$3': $(cat "$work/out.txt")"
    [ "$(ls -A "$temp")" = "$before" ] || fail "$1.exe --check wrote into TEMP: $(ls -A "$temp")"
}

check sound 0 "sound.exe: OK: SHA-256 digest matches, 6 entries expanded"
cp "$work/sound.exe" "$work/damaged.exe"
size=$(stat -c %s "$work/damaged.exe")
printf 'X' | dd of="$work/damaged.exe" bs=1 seek=$((size - 1000)) conv=notrunc status=none
check damaged 1 "the payload's SHA-256 digest does not match"
grep -q "FAILED: 1 problem" "$work/out.txt" || fail "no summary: $(cat "$work/out.txt")"

if command -v osslsigncode > /dev/null; then
    openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Check Trial" \
        -addext extendedKeyUsage=codeSigning -keyout "$work/key.pem" -out "$work/cert.pem" \
        2> /dev/null || fail "no certificate"
    osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -h sha256 \
        -in "$work/sound.exe" -out "$work/signed.exe" > /dev/null || fail "could not sign"
    check signed 0 "OK: SHA-256 digest matches"
elif [ "${CI:-}" = true ]; then
    fail "osslsigncode is needed for the signed installer's check"
else
    echo "osslsigncode is missing: the signed installer's check is left out"
fi
echo "presetup.exe --check: OK"
