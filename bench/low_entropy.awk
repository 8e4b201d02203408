# Low-entropy inputs for bench/levels.sh, the same on every machine (a
# Park-Miller generator, exact in any awk's arithmetic):
#   LC_ALL=C awk -v kind=ab -v size=N -f bench/low_entropy.awk     random a/b text
#   LC_ALL=C awk -v kind=abcd -v size=N -f bench/low_entropy.awk   abcd repeated, one byte in 64 changed
function next_random() { x = (x * 16807) % 2147483647; return x }
BEGIN {
  x = 12345
  for (i = 0; i < 256; ++i) byte[i] = sprintf("%c", i)
  if (kind == "ab") {
    for (i = 0; i < size; ++i) printf "%s", (next_random() % 2 ? "a" : "b")
  } else if (kind == "abcd") {
    for (i = 0; i < size; i += 64) {
      at = next_random() % 64
      changed = byte[next_random() % 256]
      line = ""
      for (k = 0; k < 64; ++k) line = line (k == at ? changed : substr("abcd", k % 4 + 1, 1))
      printf "%s", line
    }
  } else {
    print "low_entropy.awk: kind is ab or abcd" > "/dev/stderr"
    exit 2
  }
}
