#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under ASan + UBSan and runs each for
# the given number of seconds (default 60) on its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKEVA_FUZZ=ON -DKEVA_SANITIZE=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build/fuzz -j "$(nproc)"
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="build/fuzz/corpus/$name"
  # A differential target starts from the seeds of the method it compares.
  seeds="fuzz/seeds/${name#fuzz_}"
  [[ $name == fuzz_diff_* ]] && seeds="fuzz/seeds/${name#fuzz_diff_}"
  mkdir -p "$corpus"
  echo "-- $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    "$corpus" "$seeds" 2>&1 | tail -n 12
done
