#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under ASan + UBSan and runs each for
# the given number of seconds (default 60) on its corpus and its seeds. The
# corpus each target grew is kept in the repository (fuzz/corpus/<target>),
# minimised after the run, so that the next run starts where this one ended;
# commit it when it changed. Each fuzz/fuzz_*.cpp must give a target that ran
# at least one input: the stage says how many each ran, and fails otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKEVA_FUZZ=ON -DKEVA_SANITIZE=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build/fuzz -j "$(nproc)"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# One target for each fuzz/fuzz_*.cpp: each must have been built and must run.
ran=()
for source in fuzz/fuzz_*.cpp; do
  [ -f "$source" ] || continue
  name=$(basename "$source" .cpp)
  target="build/fuzz/fuzz/$name"
  [ -x "$target" ] || fail "$source has no fuzz target: $target"
  kept="fuzz/corpus/$name"
  grown="build/fuzz/corpus/$name"
  # A differential target starts from the seeds of the method it compares.
  seeds="fuzz/seeds/${name#fuzz_}"
  [[ $name == fuzz_diff_* ]] && seeds="fuzz/seeds/${name#fuzz_diff_}"
  dict=()
  [ -f "fuzz/$name.dict" ] && dict=(-dict="fuzz/$name.dict")
  mkdir -p "$kept" "$grown"
  echo "-- $name for ${seconds}s"
  log="build/fuzz/$name.log"
  status=0
  "$target" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$grown" "$kept" "$seeds" > "$log" 2>&1 || status=$?
  tail -n 12 "$log"
  [ "$status" = 0 ] || fail "$name ended with status $status (its whole output: $log)"
  executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  [ "${executed:-0}" -gt 0 ] || fail "$name executed no input (its whole output: $log)"
  ran+=("$name: $executed inputs")
  # The smallest set that covers what the kept and the grown units cover.
  minimised="build/fuzz/corpus/$name.minimised"
  rm -rf "$minimised" && mkdir -p "$minimised"
  if "$target" -merge=1 -timeout=10 -rss_limit_mb=2048 "$minimised" "$kept" "$grown" \
    > /dev/null 2>&1; then
    rm -rf "$kept" "$grown" && mv "$minimised" "$kept"
  fi
  echo "   corpus: $(find "$kept" -type f | wc -l) units, $(du -sk "$kept" | cut -f1) KiB"
done
[ ${#ran[@]} -gt 0 ] || fail "no fuzz target ran (no fuzz/fuzz_*.cpp)"
echo "fuzz: ${#ran[@]} targets ran"
printf '   %s\n' "${ran[@]}"
