#!/usr/bin/env bash
# keva extract of one-line entries that all go to one folder: the time per
# entry should not grow with the folder, so 100,000 entries take about ten
# times as long as 10,000 (each name is matched in any letter case through an
# index of the folder, not by reading the folder again; the threads of -j are
# not woken entry by entry). GNU tar extracting the same files is shown for
# the file system's own share.
# Each run is made ROUNDS times (default 3) and its best elapsed and best
# processor (user + system) seconds kept: on a busy machine the best of a few
# says more than any one. For each count after the first, and each number of
# jobs, the bench checks that both grew at most SLACK (default 1.25) times as
# much as the number of entries, and exits with 1 when one grew more.
# With EXPAND_FILE naming bench/expand_file (a KEVA_BENCH build), the
# installer's own expansion of the same archive is timed and checked too.
#   bash bench/extract_folder.sh [KEVA] [COUNTS...]
#   (default: build/release/tools/keva/keva, 10000 100000; the files are made
#   below $TMPDIR: /dev/shm takes the disk out of the figures)
set -euo pipefail
keva=$(realpath "${1:-build/release/tools/keva/keva}")
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(10000 100000)
rounds=${ROUNDS:-3}
slack=${SLACK:-1.25}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs the command ROUNDS times, each time into an empty $work/out, and
# prints its best elapsed and best processor seconds.
best() {
  local round
  for ((round = 0; round < rounds; round++)); do
    rm -rf "$work/out" && mkdir "$work/out"
    /usr/bin/time -f '%e %U %S' -o "$work/time" "$@" >/dev/null
    cat "$work/time"
  done | awk 'NR == 1 || $1 < e { e = $1 } NR == 1 || $2 + $3 < c { c = $2 + $3 }
              END { printf "%.2f %.2f\n", e, c }'
}

# Prints one run's figures and, after the first count, its ratios to the
# first count's; a ratio past the bound fails the bench.
failed=0
declare -A first
report() {
  local label=$1 count=$2 elapsed=$3 processor=$4 line
  line=$(printf '%7d entries, %-18s %6.2f s (processor %6.2f s)' "$count" "$label:" "$elapsed" \
    "$processor")
  if [ "$count" = "${counts[0]}" ]; then
    first[$label]="$elapsed $processor"
    echo "$line"
    return
  fi
  local verdict
  verdict=$(awk -v base="${first[$label]}" -v e="$elapsed" -v p="$processor" \
    -v n="$count" -v n0="${counts[0]}" -v slack="$slack" -v check="$5" 'BEGIN {
      split(base, b, " ")
      re = e / (b[1] > 0 ? b[1] : 0.01); rp = p / (b[2] > 0 ? b[2] : 0.01)
      bound = n / n0 * slack
      printf "  ratio %.1fx (processor %.1fx)", re, rp
      if (check && (re > bound || rp > bound)) printf ": above %.1fx, not linear", bound
    }')
  echo "$line$verdict"
  [[ $verdict != *"not linear"* ]] || failed=1
}

for count in "${counts[@]}"; do
  rm -rf "$work/in" "$work/a.kva" "$work/a.tar"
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
    read -r elapsed processor < <(best "$keva" extract -q -j "$jobs" -d "$work/out" "$work/a.kva")
    made=$(find "$work/out" -type f | wc -l)
    [ "$made" -eq "$count" ] || { echo "extracted $made of $count" >&2; exit 1; }
    report "keva -j $jobs" "$count" "$elapsed" "$processor" 1
  done
  if [ -n "${EXPAND_FILE:-}" ]; then
    read -r elapsed processor < <(best "$EXPAND_FILE" --into "$work/a.kva" "$work/out")
    report "installer" "$count" "$elapsed" "$processor" 1
  fi
  read -r elapsed processor < <(best tar xf "$work/a.tar" -C "$work/out")
  report "tar (not checked)" "$count" "$elapsed" "$processor" 0
  rm -rf "$work/out"
done
[ "$failed" = 0 ] || { echo "FAIL: extract is not linear in the entries of one folder" >&2; exit 1; }
