#!/usr/bin/env bash
# The payload digest's cost against the copy's time, on a 100 MB payload: the
# same installer built with and without its digest (a small archive, a
# 100 MB data file), each run through the terminal dialog to its end. The
# run without a digest is the copy (with the fixed 2 s pause and a moment's
# expansion, taken off); the difference between the two is the digest's
# check. installer --check times the digest alone once more: with and
# without it, the same expansion.
#   bash bench/payload_digest.sh [runs]   (default 3; the fastest run counts)
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
runs=${1:-3}
build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
cmake --build "$build" -j2 --target presetup keva >/dev/null
keva="$build/tools/keva/keva"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files" "$work/temp"
printf '#!/bin/sh\nexit 0\n' > "$work/files/kiv_s32.exe"
cp "$work/files/kiv_s32.exe" "$work/files/kiv_s16.exe"
printf '[Setup]\r\nProduct=Bench\r\n' > "$work/files/setup.inf"
(cd "$work/files" && "$src/$keva" pack --quiet ../kiv.dat kiv_s32.exe kiv_s16.exe setup.inf)
archive=$(stat -c %s "$work/kiv.dat")
head -c $((100000000 - archive)) /dev/urandom > "$work/zdata1.dsk"
cat > "$work/texts.txt" <<'TEXTS'
cancel = Cancel
welcome = Bench installer
no16bit = No 16-bit setup program.
expandfailed = The installation files could not be unpacked.
preparing = Preparing the setup program...
startfailed = "The setup program could not be started. Error "
caption = Bench Setup
TEXTS
for kind in digest plain; do
  option=()
  [ "$kind" = plain ] && option=(--no-digest)
  "$keva" build --quiet --stub "$build/presetup/presetup" --texts "$work/texts.txt" \
    --archive "$work/kiv.dat" --data "$work/zdata1.dsk" -o "$work/$kind" "${option[@]}"
done
echo "payload: 100000000 bytes (archive $archive bytes, the rest the data file)"

# seconds COMMAND...: the fastest of the runs' wall-clock times.
seconds() {
  local best=""
  for _ in $(seq 1 "$runs"); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    best=$(awk -v s="$start" -v e="$end" -v b="$best" \
      'BEGIN { t = e - s; print (b == "" || t < b) ? t : b }')
  done
  echo "$best"
}
run() {
  python3 "$src/tests/e2e/support/drive_terminal.py" "$work/run.txt" "$work/$1" \
    "expect=Bench installer" "send=\r" "expect=Preparing the setup program" ||
    { echo "payload_digest: the installer failed: $(cat "$work/run.txt")" >&2; exit 1; }
}
export TEMP="$work/temp"
unset TMP
cat "$work/digest" "$work/plain" > /dev/null  # both in the page cache, as a download is
run_plain=$(seconds run plain)
run_digest=$(seconds run digest)
check_plain=$(seconds "$work/plain" --check)
check_digest=$(seconds "$work/digest" --check)
awk -v rp="$run_plain" -v rd="$run_digest" -v cp="$check_plain" -v cd="$check_digest" 'BEGIN {
  copy = rp - 2
  printf "run without digest: %.2f s (the copy and clean-up: %.2f s without the 2 s pause)\n", rp, copy
  printf "run with digest:    %.2f s: the check adds %.2f s, %.0f%% of the copy\n", rd, rd - rp, 100 * (rd - rp) / copy
  printf "--check: %.2f s with the digest, %.2f s without: the digest alone %.2f s, %.0f%% of the copy (%.0f MB/s)\n", cd, cp, cd - cp, 100 * (cd - cp) / copy, 100 / (cd - cp)
}'
