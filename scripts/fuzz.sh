#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under ASan + UBSan and runs each for
# the given number of seconds (default 60) on its corpus and its seeds. The
# corpus each target grew is kept in the repository (fuzz/corpus/<target>),
# minimised after the run, so that the next run starts where this one ended;
# commit it when it changed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKEVA_FUZZ=ON -DKEVA_SANITIZE=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build/fuzz -j "$(nproc)"
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  kept="fuzz/corpus/$name"
  grown="build/fuzz/corpus/$name"
  # A differential target starts from the seeds of the method it compares.
  seeds="fuzz/seeds/${name#fuzz_}"
  [[ $name == fuzz_diff_* ]] && seeds="fuzz/seeds/${name#fuzz_diff_}"
  dict=()
  [ -f "fuzz/$name.dict" ] && dict=(-dict="fuzz/$name.dict")
  mkdir -p "$kept" "$grown"
  echo "-- $name for ${seconds}s"
  "$target" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$grown" "$kept" "$seeds" 2>&1 | tail -n 12
  # The smallest set that covers what the kept and the grown units cover.
  minimised="build/fuzz/corpus/$name.minimised"
  rm -rf "$minimised" && mkdir -p "$minimised"
  if "$target" -merge=1 -timeout=10 -rss_limit_mb=2048 "$minimised" "$kept" "$grown" \
    > /dev/null 2>&1; then
    rm -rf "$kept" "$grown" && mv "$minimised" "$kept"
  fi
  echo "   corpus: $(find "$kept" -type f | wc -l) units, $(du -sk "$kept" | cut -f1) KiB"
done
