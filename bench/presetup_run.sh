#!/usr/bin/env bash
# Times the pre-setup's whole run on a 20 MB payload, as a user sees it in a
# terminal: the installer starts, Enter is pressed, the payload is copied to
# TEMP and its archive expanded, the bar stands for the fixed pause, the
# setup program runs (here a script that ends at once) and the temporary
# files are removed. The archive holds about 22 MB of text and programs
# packed with LH5; a data file fills the payload up to 20 MB.
#   bash bench/presetup_run.sh [runs]   (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
runs=${1:-3}
source bench/installer_parts.sh
bench_build

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files" "$work/temp"
for _ in $(seq 1 20); do cat /usr/share/common-licenses/*; done > "$work/files/text.txt"
mapfile -t programs < <(find /usr/bin -maxdepth 1 -type f -size +1M -printf '%s %p\n' |
  sort -rn | head -n 4 | cut -d' ' -f2-)
head -c 16000000 < <(cat "${programs[@]}") > "$work/files/code.bin"
bench_setup_files "$work/files"
(cd "$work/files" && "$src/$keva" pack --quiet ../kiv.dat kiv_s32.exe kiv_s16.exe setup.inf \
  text.txt code.bin) >/dev/null
archive=$(stat -c %s "$work/kiv.dat")
head -c $((20000000 - archive)) /dev/urandom > "$work/zdata1.dsk"
bench_texts "$work/texts.txt"
"$keva" build --stub "$build/presetup/presetup" --texts "$work/texts.txt" \
  --archive "$work/kiv.dat" --data "$work/zdata1.dsk" -o "$work/installer" >/dev/null
expanded=$(du -cb "$work/files"/* | tail -1 | cut -f1)
echo "payload: archive $archive bytes (expands to $expanded) + data file, 20000000 bytes in all"

export TEMP="$work/temp"
unset TMP
for run in $(seq 1 "$runs"); do
  start=$(date +%s.%N)
  python3 "$src/tests/e2e/support/drive_terminal.py" "$work/run.txt" "$work/installer" \
    "expect=Bench installer" "send=\r" "expect=Preparing the setup program" >/dev/null ||
    { echo "presetup_run: the installer failed: $(cat "$work/run.txt")" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" -v r="$run" \
    'BEGIN { printf "run %d: %.2f s in all, of which 2 s are the fixed pause\n", r, e - s }'
done
