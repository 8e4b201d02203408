# shellcheck shell=bash
# The packing benchmarks' corpus, from files every Debian machine has:
# text (the licence texts, repeated) and compiled code (the largest programs
# in /usr/bin), in blocks so that the codes change along the way.
#   source bench/corpus.sh; make_corpus DIR   writes DIR/text, DIR/code and DIR/data (both)
make_corpus() {
  local dir=$1 programs
  for _ in $(seq 1 20); do cat /usr/share/common-licenses/*; done > "$dir/text"
  mapfile -t programs < <(find /usr/bin -maxdepth 1 -type f -size +1M -printf '%s %p\n' |
    sort -rn | head -n 4 | cut -d' ' -f2-)
  head -c 16000000 < <(cat "${programs[@]}") > "$dir/code"
  cat "$dir/text" "$dir/code" > "$dir/data"
}
