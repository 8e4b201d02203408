#!/usr/bin/env bash
# keva extract of one-line entries that all go to one folder: the time per
# entry should not grow with the folder, so 100,000 entries take at most
# about ten times as long as 10,000 (each name is matched in any letter case
# through an index of the folder, not by reading the folder again). GNU tar
# extracting the same files is shown for the file system's own share.
# Elapsed and processor (user + system) seconds; on a busy machine the
# latter say more.
# With EXPAND_FILE naming bench/expand_file (a KEVA_BENCH build), the
# installer's own expansion of the same archive is timed too.
#   bash bench/extract_folder.sh [KEVA] [COUNTS...]
#   (default: build/release/tools/keva/keva, 10000 100000; the files are made
#   below $TMPDIR: /dev/shm takes the disk out of the figures)
set -euo pipefail
keva=$(realpath "${1:-build/release/tools/keva/keva}")
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(10000 100000)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs the command in $work and prints its elapsed and processor seconds.
timed() {
  /usr/bin/time -f '%e s (cpu %U + %S s)' -o "$work/time" "$@" >/dev/null
  cat "$work/time"
}

for count in "${counts[@]}"; do
  rm -rf "$work/in" "$work/out" "$work/a.kva" "$work/a.tar"
  mkdir "$work/in"
  python3 - "$work/in" "$count" <<'PY'
import sys
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    with open(f'{folder}/file{i:06d}.txt', 'w') as f:
        f.write(f'line {i}\n')
PY
  (cd "$work/in" && "$keva" pack -q -m stored ../a.kva . && tar cf ../a.tar .)
  rm -rf "$work/in"
  for jobs in 1 2; do
    printf '%7d entries, keva -j %d: %s\n' "$count" "$jobs" \
      "$(timed "$keva" extract -q -j "$jobs" -d "$work/out" "$work/a.kva")"
    made=$(find "$work/out" -type f | wc -l)
    [ "$made" -eq "$count" ] || { echo "extracted $made of $count" >&2; exit 1; }
    rm -rf "$work/out"
  done
  if [ -n "${EXPAND_FILE:-}" ]; then
    printf '%7d entries, installer: %s\n' "$count" \
      "$(timed "$EXPAND_FILE" --into "$work/a.kva" "$work/out")"
    rm -rf "$work/out"
  fi
  mkdir "$work/out"
  printf '%7d entries, tar:     %s\n' "$count" "$(timed tar xf "$work/a.tar" -C "$work/out")"
  rm -rf "$work/out"
done
