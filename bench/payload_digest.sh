#!/usr/bin/env bash
# The payload digest's cost against the copy's, on a 100 MB payload: the
# same installer built with and without its digest (a small archive, a
# 100 MB data file). Each is run through the terminal dialog to its end: the
# run without a digest is the copy (with a moment's expansion and the
# clean-up; on the clock also the fixed pause, 2 to 3 s as it counts whole
# seconds of the clock, which makes its wall time too loose to subtract);
# installer --check with and without the digest times the digest alone (the
# same tiny expansion either way).
#   bash bench/payload_digest.sh [runs]   (default 3; the least of the runs counts)
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
runs=${1:-3}
source bench/installer_parts.sh
bench_build

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files" "$work/temp"
bench_setup_files "$work/files"
(cd "$work/files" && "$src/$keva" pack --quiet ../kiv.dat kiv_s32.exe kiv_s16.exe setup.inf)
archive=$(stat -c %s "$work/kiv.dat")
head -c $((100000000 - archive)) /dev/urandom > "$work/zdata1.dsk"
bench_texts "$work/texts.txt"
for kind in digest plain; do
  option=()
  [ "$kind" = plain ] && option=(--no-digest)
  "$keva" build --quiet --stub "$build/presetup/presetup" --texts "$work/texts.txt" \
    --archive "$work/kiv.dat" --data "$work/zdata1.dsk" -o "$work/$kind" "${option[@]}"
done
echo "payload: 100000000 bytes (archive $archive bytes, the rest the data file)"

# The installer's own processor time (user + system) and its wall-clock time,
# each the least of the runs: on a shared machine the wall clock also counts
# the waits for a processor.
times() {
  local best_cpu="" best_wall=""
  for _ in $(seq 1 "$runs"); do
    "$@" >/dev/null
    read -r user system wall < "$work/time"
    best_cpu=$(awk -v t="$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')" -v b="$best_cpu" \
      'BEGIN { print (b == "" || t < b) ? t : b }')
    best_wall=$(awk -v t="$wall" -v b="$best_wall" 'BEGIN { print (b == "" || t < b) ? t : b }')
  done
  echo "$best_cpu $best_wall"
}
timed() { /usr/bin/time -o "$work/time" -f '%U %S %e' "$@"; }
# The installer under the terminal dialog: Enter, then to its end.
run() {
  printf '#!/bin/sh\nexec /usr/bin/time -o "%s" -f "%%U %%S %%e" "%s"\n' "$work/time" "$work/$1" \
    > "$work/timed_$1"
  chmod +x "$work/timed_$1"
  python3 "$src/tests/e2e/support/drive_terminal.py" "$work/run.txt" "$work/timed_$1" \
    "expect=Bench installer" "send=\r" "expect=Preparing the setup program" ||
    { echo "payload_digest: the installer failed: $(cat "$work/run.txt")" >&2; exit 1; }
}
export TEMP="$work/temp"
unset TMP
cat "$work/digest" "$work/plain" > /dev/null  # both in the page cache, as a download is
read -r run_plain_cpu run_plain_wall < <(times run plain)
read -r run_digest_cpu run_digest_wall < <(times run digest)
read -r check_plain_cpu check_plain_wall < <(times timed "$work/plain" --check)
read -r check_digest_cpu check_digest_wall < <(times timed "$work/digest" --check)
awk -v pc="$run_plain_cpu" -v pw="$run_plain_wall" -v dc="$run_digest_cpu" -v dw="$run_digest_wall" \
  -v cp="$check_plain_cpu" -v cd="$check_digest_cpu" -v cpw="$check_plain_wall" \
  -v cdw="$check_digest_wall" 'BEGIN {
  digest = cd - cp
  printf "run without digest (the copy, a tiny expansion, the clean-up): %.2f s of processor time, %.2f s on the clock with the pause\n", pc, pw
  printf "run with digest: %.2f s of processor time (+%.2f s), %.2f s on the clock with the pause\n", dc, dc - pc, dw
  printf "the digest alone (--check with and without it): %.2f s of processor time (%.0f MB/s), %.2f s on the clock\n", digest, 100 / (digest > 0 ? digest : 0.01), cdw - cpw
  printf "the digest against the copy, processor time: %.0f%%\n", 100 * digest / pc
}'
