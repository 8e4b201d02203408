#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under ASan + UBSan and runs each for
# the given number of seconds (default 60) on its corpus and its seeds, as
# many at a time as there are cores (FUZZ_PARALLEL sets another number): each
# target runs on one. The corpus each target grew is kept in the repository
# (fuzz/corpus/<target>), minimised after the run, so that the next run starts
# where this one ended; commit it when it changed. Each fuzz/fuzz_*.cpp must
# give a target that ran at least one input: the stage reports on each target
# in turn (the end of its output, how many inputs it ran) once all have run,
# and fails when one did not run or ended with a finding, showing its output.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
parallel=${FUZZ_PARALLEL:-$(nproc)}
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKEVA_FUZZ=ON -DKEVA_SANITIZE=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build/fuzz -j "$(nproc)"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Fuzzes one target, then keeps the smallest set of units that covers what
# its kept and grown corpora cover, when it ran inputs and ended well. Its
# output goes to build/fuzz/<name>.log, its exit status to
# build/fuzz/<name>.status.
fuzz_one() {
  local name=$1
  local target="build/fuzz/fuzz/$name" kept="fuzz/corpus/$name" grown="build/fuzz/corpus/$name"
  local log="build/fuzz/$name.log" minimised="build/fuzz/corpus/$name.minimised"
  # A differential target starts from the seeds of the method it compares.
  local seeds="fuzz/seeds/${name#fuzz_}"
  [[ $name == fuzz_diff_* ]] && seeds="fuzz/seeds/${name#fuzz_diff_}"
  local dict=()
  [ -f "fuzz/$name.dict" ] && dict=(-dict="fuzz/$name.dict")
  mkdir -p "$kept" "$grown"
  local status=0
  "$target" "${dict[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$grown" "$kept" "$seeds" >"$log" 2>&1 || status=$?
  # A run that failed or ran nothing leaves the kept corpus as it was.
  if [ "$status" = 0 ] && grep -q '^stat::number_of_executed_units: *[1-9]' "$log"; then
    rm -rf "$minimised" && mkdir -p "$minimised"
    if "$target" -merge=1 -timeout=10 -rss_limit_mb=2048 "$minimised" "$kept" "$grown" \
      >/dev/null 2>&1; then
      rm -rf "$kept" "$grown" && mv "$minimised" "$kept"
    fi
  fi
  echo "$status" >"build/fuzz/$name.status"
}

# One target for each fuzz/fuzz_*.cpp: each must have been built and must run.
names=()
for source in fuzz/fuzz_*.cpp; do
  [ -f "$source" ] || continue
  name=$(basename "$source" .cpp)
  [ -x "build/fuzz/fuzz/$name" ] || fail "$source has no fuzz target: build/fuzz/fuzz/$name"
  names+=("$name")
done
[ ${#names[@]} -gt 0 ] || fail "no fuzz target ran (no fuzz/fuzz_*.cpp)"

echo "-- ${#names[@]} targets for ${seconds}s each, $parallel at a time"
running=0
for name in "${names[@]}"; do
  rm -f "build/fuzz/$name.status"
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true # each one's status is in its file
    running=$((running - 1))
  fi
  fuzz_one "$name" &
  running=$((running + 1))
done
wait

ran=()
failed=()
for name in "${names[@]}"; do
  log="build/fuzz/$name.log"
  status=$(cat "build/fuzz/$name.status" 2>/dev/null || echo "none (it did not end)")
  executed=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" 2>/dev/null || true)
  echo "-- $name for ${seconds}s"
  if [ "$status" != 0 ]; then
    # The finding: what the target printed last, its input and stack.
    tail -n 60 "$log" 2>/dev/null || true
    failed+=("$name ended with status $status (its whole output: $log)")
    continue
  fi
  tail -n 12 "$log"
  if [ "${executed:-0}" -gt 0 ]; then
    ran+=("$name: $executed inputs")
  else
    failed+=("$name executed no input (its whole output: $log)")
  fi
  kept="fuzz/corpus/$name"
  echo "   corpus: $(find "$kept" -type f | wc -l) units, $(du -sk "$kept" | cut -f1) KiB"
done
echo "fuzz: ${#ran[@]} of ${#names[@]} targets ran"
[ ${#ran[@]} -eq 0 ] || printf '   %s\n' "${ran[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  printf 'FAIL: %s\n' "${failed[@]}" >&2
  exit 1
fi
