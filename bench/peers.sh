#!/usr/bin/env bash
# Times LH5 expansion as whole processes on the same stream: jlha packs the
# data into one -lh5- member, the same raw stream goes into a KEVA archive,
# then `lhasa t`, `7z t` and our expand_file test it (each checks the
# checksum or CRC of what it expands). Prints the times, the output rate and
# how many times faster we are than each peer.
#   bash bench/peers.sh [file]   (default: about 24 MB of text and compiled code)
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in jlha lhasa 7z hyperfine; do
  command -v "$tool" >/dev/null || { echo "peers: $tool is missing (bash scripts/setup.sh)" >&2; exit 1; }
done

build=build/bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKEVA_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target expand_file >/dev/null
ours=$(realpath "$build/bench/expand_file")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ $# -ge 1 ]; then
  cp "$1" "$work/data"
else
  # Text (licence texts, repeated) and compiled code (the largest programs
  # in /usr/bin), in blocks so that the codes change along the way.
  for _ in $(seq 1 20); do cat /usr/share/common-licenses/*; done > "$work/text"
  mapfile -t programs < <(find /usr/bin -maxdepth 1 -type f -size +1M -printf '%s %p\n' |
    sort -rn | head -n 4 | cut -d' ' -f2-)
  head -c 16000000 < <(cat "${programs[@]}") > "$work/code"
  cat "$work/text" "$work/code" > "$work/data"
  rm "$work/text" "$work/code"
fi
size=$(stat -c %s "$work/data")

(cd "$work" && jlha a1o5 data.lzh data >/dev/null)
"$ours" --wrap "$work/data.lzh" "$work/data.kva"
packed=$(stat -c %s "$work/data.kva")
echo "data: $size bytes; -lh5- stream about $packed bytes"

hyperfine -N --warmup 2 --min-runs 10 --export-csv "$work/times.csv" \
  -n "lhasa t" "lhasa t $work/data.lzh" \
  -n "7z t" "7z t $work/data.lzh" \
  -n "ours" "$ours $work/data.kva" >/dev/null

# command,mean,stddev,median,user,system,min,max
awk -F, -v size="$size" '
  NR > 1 { name[NR] = $1; mean[NR] = $2; if ($1 == "ours") o = $2 }
  END {
    printf "%-10s %10s %10s %14s\n", "tool", "mean (s)", "MB/s", "ours faster by"
    for (i = 2; i <= NR; ++i)
      printf "%-10s %10.4f %10.1f %13.2fx\n", name[i], mean[i], size / mean[i] / 1e6, mean[i] / o
  }' "$work/times.csv"
