#!/usr/bin/env bash
# Peak memory of keva extract and print on -j 1, 8 and 64 over 150 entries of
# 4 MB each (a 300 KB archive): what is expanded ahead stays within one
# budget of 64 MiB whatever the number of jobs.
#   bash bench/jobs_memory.sh [KEVA]   (default: build/release/tools/keva/keva)
set -euo pipefail
keva=$(realpath "${1:-build/release/tools/keva/keva}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
python3 - "$work/in" <<'PY'
import sys
for i in range(150):
    open(f'{sys.argv[1]}/f{i:03d}.txt', 'w').write((f'entry {i} ' * 500000)[:4000000])
PY
(cd "$work/in" && "$keva" pack -q ../a.kva .)
rm -rf "$work/in"
printf 'archive: %d bytes\n' "$(stat -c %s "$work/a.kva")"
for jobs in 1 8 64; do
  extract=$(/usr/bin/time -f %M "$keva" extract -q -j "$jobs" -d "$work/out" "$work/a.kva" 2>&1)
  rm -rf "$work/out"
  print=$(/usr/bin/time -f %M "$keva" print -j "$jobs" "$work/a.kva" 2>&1 >/dev/null)
  printf -- '-j %-2d  extract peak %7d KB  print peak %7d KB\n' "$jobs" "$extract" "$print"
done
