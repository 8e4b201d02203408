#!/usr/bin/env bash
# keva pack's LH5 levels on the corpus and on low-entropy inputs: each
# archive's size and the processor time (user + system, the least of `runs`
# runs; the machine may be shared) per MB of input, against level 9's per MB
# on the corpus. Checks that
#   - levels 7 to 9 pack no input larger than the default level 6 does, on
#     the inputs of long matches (zeros, a/b text, abcd with changes);
#   - no input takes levels 7 to 9 more than 3 times level 9's processor time
#     per MB on the corpus.
#   - with BEFORE naming another build's keva, the corpus packs at most 0.2%
#     larger at each level than that build packs it (the cost of a change:
#     the cut of large files into pieces cost 0.02% at most).
# Exits 1 when one does not hold.
#   bash bench/levels.sh [runs]            (default 3)
#   KEVA=path/to/keva bash bench/levels.sh  measures another build's keva
#   BEFORE=path/to/keva bash bench/levels.sh  also compares the sizes with it
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
keva=${KEVA:-}
if [ -z "$keva" ]; then
  build=build/bench
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKEVA_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build" -j2 --target keva >/dev/null
  keva=$build/tools/keva/keva
fi
keva=$(realpath "$keva")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source bench/corpus.sh
make_corpus "$work"
mv "$work/data" "$work/corpus"
head -c 16777216 /dev/zero > "$work/zeros"
LC_ALL=C awk -v kind=ab -v size=1048576 -f bench/low_entropy.awk > "$work/ab"
LC_ALL=C awk -v kind=abcd -v size=1048576 -f bench/low_entropy.awk > "$work/abcd"
head -c 1048576 "$work/code" > "$work/code1"  # incompressible enough, and the same everywhere
inputs=(corpus zeros ab abcd code1)
long_runs=(zeros ab abcd)

# The least processor time of `runs` packs, in seconds; the archive stays.
pack_time() {
  local level=$1 input=$2 best="" t
  for _ in $(seq 1 "$runs"); do
    rm -f "$work/out.kva"
    t=$( { /usr/bin/time -f '%U %S' "$keva" pack -q -l "$level" "$work/out.kva" "$work/$input"; } 2>&1 |
      awk '{ print $1 + $2 }')
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

results=$work/results
for input in "${inputs[@]}"; do
  mb=$(echo "$(stat -c %s "$work/$input") / 1000000" | bc -l)
  for level in 1 2 3 4 5 6 7 8 9; do
    t=$(pack_time "$level" "$input")
    echo "$input $level $(stat -c %s "$work/out.kva") $t $(echo "$t / $mb" | bc -l)" >> "$results"
  done
done

before=$work/before
if [ -n "${BEFORE:-}" ]; then
  for level in 1 2 3 4 5 6 7 8 9; do
    rm -f "$work/out.kva"
    "$BEFORE" pack -q -l "$level" "$work/out.kva" "$work/corpus"
    echo "$level $(stat -c %s "$work/out.kva")" >> "$before"
  done
fi
touch "$before"

awk -v long_runs="${long_runs[*]}" -v before="$before" '
  BEGIN { n = split(long_runs, l, " "); for (i = 1; i <= n; ++i) long[l[i]] = 1 }
  { size[$1, $2] = $3; cpu[$1, $2] = $4; per[$1, $2] = $5; if (!($1 in seen)) order[++inputs] = $1; seen[$1] = 1 }
  END {
    bound = per["corpus", 9]
    printf "%-7s %5s %10s %8s %8s %8s\n", "input", "level", "bytes", "cpu (s)", "s/MB", "/ l9 corpus"
    for (i = 1; i <= inputs; ++i)
      for (level = 1; level <= 9; ++level) {
        in_ = order[i]
        printf "%-7s %5d %10d %8.2f %8.3f %8.2fx\n", in_, level, size[in_, level], cpu[in_, level],
          per[in_, level], per[in_, level] / bound
      }
    status = 0
    for (i = 1; i <= inputs; ++i)
      for (level = 7; level <= 9; ++level) {
        in_ = order[i]
        if (per[in_, level] > 3 * bound) {
          printf "NOT MET: %s at level %d takes %.2fx level 9 on the corpus per MB\n", in_, level,
            per[in_, level] / bound
          status = 1
        }
        if ((in_ in long) && size[in_, level] > size[in_, 6]) {
          printf "NOT MET: %s at level %d is larger than at level 6 (%d > %d bytes)\n", in_, level,
            size[in_, level], size[in_, 6]
          status = 1
        }
      }
    while ((getline line < before) > 0) {
      split(line, f, " ")
      cost = size["corpus", f[1]] / f[2] - 1
      printf "corpus level %d: %d bytes, before %d: %+.4f%%\n", f[1], size["corpus", f[1]], f[2],
        100 * cost
      if (cost > 0.002) {
        printf "NOT MET: the corpus at level %d is %.4f%% larger than before\n", f[1], 100 * cost
        status = 1
      }
    }
    if (status == 0) print "goals met: levels 7 to 9 within 3x level 9 per MB on the corpus, no larger than level 6 on long runs"
    exit status
  }' "$results"
