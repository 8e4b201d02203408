#!/usr/bin/env bash
# Peak memory of keva pack on a 100 MB input, one file, ten and 10,240 of
# 10 KB: it should stay a few megabytes whatever the input's size or its
# number of files. LH5 with -j 1, 2 and 8 as well: each thread adds a few
# pieces of 1 MiB (at most 2 x N pieces' worth of input wait or are coded,
# entries side by side or pieces), never more with the files' sizes.
#   bash bench/pack_memory.sh [KEVA]   (default: build/release/tools/keva/keva)
set -euo pipefail
keva=$(realpath "${1:-build/release/tools/keva/keva}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/ten"
# Text-like data: words from a small vocabulary, 10 MB per file.
python3 - "$work/ten" <<'PY'
import random, sys
r = random.Random(1)
words = [''.join(r.choice('abcdefghijklmnop') for _ in range(r.randint(2, 9))) for _ in range(5000)]
for i in range(10):
    out, n = [], 0
    while n < 10 * 1024 * 1024:
        w = r.choice(words) + (' ' if r.random() < 0.9 else '\n')
        out.append(w)
        n += len(w)
    open(f'{sys.argv[1]}/f{i}.txt', 'w').write(''.join(out)[:10 * 1024 * 1024])
PY
cat "$work"/ten/*.txt > "$work/one.txt"
mkdir "$work/many"
(cd "$work/many" && split -b 10K -a 5 ../one.txt f)
for input in one.txt ten many; do
  for run in "lh5 -j 1" "lh5 -j 2" "lh5 -j 8" "lh5" lzh rle stored; do
    read -r method jobs <<< "$run"
    # shellcheck disable=SC2086 # jobs: none, or "-j N"
    peak=$(cd "$work" && /usr/bin/time -f %M "$keva" pack -q -m "$method" $jobs out.kva "$input" 2>&1 >/dev/null)
    printf '%-8s %-9s peak %6d KB\n' "$input" "$run" "$peak"
  done
done
