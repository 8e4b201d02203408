#!/usr/bin/env bash
# Peak memory of keva pack on a 100 MB input, one file and ten: it should
# stay a few megabytes whatever the input's size, as pack codes each file
# while reading it.
#   bash bench/pack_memory.sh [KEVA]   (default: build/release/tools/keva/keva)
set -euo pipefail
keva=${1:-build/release/tools/keva/keva}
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
for input in one.txt ten; do
  for method in lh5 lzh rle stored; do
    peak=$(cd "$work" && /usr/bin/time -f %M "$keva" pack -q -m "$method" out.kva "$input" 2>&1 >/dev/null)
    printf '%-8s %-7s peak %6d KB\n' "$input" "$method" "$peak"
  done
done
