#!/usr/bin/env bash
# Times expansion as whole processes on the same streams, one run for all:
#   LH5: jlha packs the data into one -lh5- member; the same raw stream goes
#        into a KEVA archive. `keva test` against `7z t` and `lhasa t`.
#   LZH: our encoder codes the data once; the stream goes into an LHA -lh1-
#        member and into a KEVA archive. `keva test` against `lhasa t`.
#   LH5 against `libdeflate-gunzip -t` on the same data as `gzip -6`.
#   Threads: the data in 20 files packed by keva into one LH5 archive;
#        `keva test` with one job against the default (a job per core).
#   Packing: every level of `keva pack` against jlha's -lh5- on the data
#        and on its parts (text, programs): archive sizes and processor times.
#   Packing on threads: the data repeated to one file of 100 MB, every level
#        packed with -j 1 and with the default (a job per core): elapsed
#        times, one run each, and the archives compared byte for byte; and
#        60 MB of it as about 2,200 files of 5 to 50 KB, at the default level.
# Each tool checks the checksum or CRC of what it expands. Prints the times,
# the output rate and how many times faster keva is than each peer.
#   bash bench/peers.sh [file]   (default: about 24 MB of text and compiled code)
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in jlha lhasa 7z hyperfine libdeflate-gunzip gzip; do
  command -v "$tool" >/dev/null || { echo "peers: $tool is missing (bash scripts/setup.sh bench)" >&2; exit 1; }
done

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKEVA_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j2 --target expand_file keva >/dev/null
helper=$(realpath "$build/bench/expand_file")
keva=$(realpath "$build/tools/keva/keva")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ $# -ge 1 ]; then
  cp "$1" "$work/data"
else
  source bench/corpus.sh
  make_corpus "$work"
fi
size=$(stat -c %s "$work/data")

(cd "$work" && jlha a1o5 lh5.lzh data >/dev/null)
"$helper" --wrap "$work/lh5.lzh" "$work/lh5.kva"
"$helper" --lh1 "$work/data" "$work/lh1.lzh" "$work/lh1.kva"
gzip -6 -c "$work/data" > "$work/data.gz"
mkdir "$work/parts"
(cd "$work/parts" && split -n 20 -d ../data part)
"$keva" pack -q --method lh5 "$work/parts.kva" "$work/parts" >/dev/null
echo "data: $size bytes; -lh5- archive $(stat -c %s "$work/lh5.kva") bytes," \
  "-lh1- $(stat -c %s "$work/lh1.kva"), gzip -6 $(stat -c %s "$work/data.gz")," \
  "20 entries (LH5) $(stat -c %s "$work/parts.kva"); $(nproc) cores"

hyperfine -N --warmup 3 --min-runs 20 --export-csv "$work/times.csv" \
  -n "lh5 keva test" "$keva test -q $work/lh5.kva" \
  -n "lh5 7z t" "7z t $work/lh5.lzh" \
  -n "lh5 lhasa t" "lhasa t $work/lh5.lzh" \
  -n "gzip-6 libdeflate-gunzip -t" "libdeflate-gunzip -t $work/data.gz" \
  -n "lh1 keva test" "$keva test -q $work/lh1.kva" \
  -n "lh1 lhasa t" "lhasa t $work/lh1.lzh" \
  -n "20 entries keva test -j 1" "$keva test -q -j 1 $work/parts.kva" \
  -n "20 entries keva test" "$keva test -q $work/parts.kva" >/dev/null

# command,mean,stddev,median,user,system,min,max. Ratios of the median
# elapsed times (a few runs disturbed by the machine's other work move the
# mean, hardly the median), and of the mean processor times (user + system).
awk -F, -v size="$size" '
  NR > 1 { mean[$1] = $2; median[$1] = $4; cpu[$1] = $5 + $6; order[++n] = $1 }
  function ratio(label, peer, ours, goal) {
    printf "%-50s %7.2fx %7.2fx %6s\n", label, median[peer] / median[ours], cpu[peer] / cpu[ours],
      goal
  }
  END {
    printf "%-28s %10s %10s %10s %10s\n", "command", "mean (s)", "median (s)", "cpu (s)", "MB/s"
    for (i = 1; i <= n; ++i)
      printf "%-28s %10.4f %10.4f %10.4f %10.1f\n", order[i], mean[order[i]], median[order[i]],
        cpu[order[i]], size / median[order[i]] / 1e6
    print ""
    printf "%-50s %8s %8s %6s\n", "ratio (peer / keva)", "elapsed", "cpu", "goal"
    ratio("LH5: keva test vs 7z t", "lh5 7z t", "lh5 keva test", ">= 2.5")
    ratio("LH5: keva test vs lhasa t", "lh5 lhasa t", "lh5 keva test", "")
    ratio("LH5 vs libdeflate-gunzip -t (gzip -6 data)", "gzip-6 libdeflate-gunzip -t",
          "lh5 keva test", ">= 0.8")
    ratio("LZH: keva test vs lhasa t (-lh1-)", "lh1 lhasa t", "lh1 keva test", ">= 2.5")
    ratio("20 entries: keva test, default jobs vs -j 1", "20 entries keva test -j 1",
          "20 entries keva test", ">= 1.7")
  }' "$work/times.csv"

# Packing, one run of each (seconds long): the archive's size against
# jlha's, and the processor time (jlha's includes its Java start, about
# 0.3 s).
cpu() {
  local TIMEFORMAT=%U+%S
  { time "$@" >/dev/null 2>&1; } 2>&1 | bc
}
parts=(data)
[ -f "$work/text" ] && parts+=(text code)
echo
printf "%-6s %-10s %10s %8s %8s\n" part packer bytes "/ jlha" "cpu (s)"
for part in "${parts[@]}"; do
  rm -f "$work/$part.lzh"
  jlha_cpu=$(cd "$work" && cpu jlha a1o5 "$part.lzh" "$part")
  jlha_size=$(stat -c %s "$work/$part.lzh")
  printf "%-6s %-10s %10d %8s %8.2f\n" "$part" "jlha" "$jlha_size" "" "$jlha_cpu"
  for level in 1 2 3 4 5 6 7 8 9; do
    rm -f "$work/$part.kva"
    keva_cpu=$(cpu "$keva" pack -q -l "$level" "$work/$part.kva" "$work/$part")
    size=$(stat -c %s "$work/$part.kva")
    printf "%-6s %-10s %10d %8.4f %8.2f\n" "$part" "keva -l $level" "$size" \
      "$(bc -l <<< "$size / $jlha_size")" "$keva_cpu"
  done
done
echo "goals: level 9 <= 0.97 of jlha on each; the default (6) <= 0.995, no slower than before"

# Packing one large file on threads, whole processes: elapsed times.
elapsed() {
  local TIMEFORMAT=%R
  { time "$@" >/dev/null 2>&1; } 2>&1
}
while [ "$(stat -c %s "$work/big" 2>/dev/null || echo 0)" -lt 100000000 ]; do cat "$work/data" >> "$work/big"; done
truncate -s 100000000 "$work/big"
echo
echo "one file of 100 MB (the data repeated); $(nproc) cores"
printf "%-10s %10s %12s %12s %8s %6s\n" level bytes "-j 1 (s)" "default (s)" speedup goal
for level in 1 2 3 4 5 6 7 8 9; do
  rm -f "$work/one.kva" "$work/all.kva"
  one=$(elapsed "$keva" pack -q -j 1 -l "$level" "$work/one.kva" "$work/big")
  all=$(elapsed "$keva" pack -q -l "$level" "$work/all.kva" "$work/big")
  cmp -s "$work/one.kva" "$work/all.kva" || { echo "level $level: -j 1 and the default differ" >&2; exit 1; }
  goal=""
  if [ "$level" = 6 ] || [ "$level" = 9 ]; then goal=">= 1.8"; fi
  printf "%-10s %10d %12.2f %12.2f %7.2fx %6s\n" "keva -l $level" "$(stat -c %s "$work/one.kva")" \
    "$one" "$all" "$(bc -l <<< "$one / $all")" "$goal"
done

# Many small files on threads, entries side by side: 60 MB of the repeated
# data cut into files of 5 to 50 KB (the sizes vary along a fixed sequence).
mkdir "$work/small"
offset=0 i=0
while [ "$offset" -lt 60000000 ]; do
  piece=$((5000 + (i * 7919) % 45001))
  dd if="$work/big" of="$work/small/$(printf 'f%05d' "$i")" bs=64K iflag=skip_bytes,count_bytes \
    skip="$offset" count="$piece" status=none
  offset=$((offset + piece)) i=$((i + 1))
done
rm -f "$work/one.kva" "$work/all.kva"
one=$(elapsed "$keva" pack -q -j 1 "$work/one.kva" "$work/small")
all=$(elapsed "$keva" pack -q "$work/all.kva" "$work/small")
cmp -s "$work/one.kva" "$work/all.kva" || { echo "small files: -j 1 and the default differ" >&2; exit 1; }
echo
echo "$i files of 5 to 50 KB, $offset bytes; $(nproc) cores"
printf "%-10s %10s %12s %12s %8s\n" level bytes "-j 1 (s)" "default (s)" speedup
printf "%-10s %10d %12.2f %12.2f %7.2fx\n" "keva -l 6" "$(stat -c %s "$work/one.kva")" \
  "$one" "$all" "$(bc -l <<< "$one / $all")"
