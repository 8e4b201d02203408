#!/usr/bin/env bash
# keva.exe under Wine against the Linux keva: the same archives listed,
# tested, inspected and extracted give the same output bytes and exit codes,
# and the same files. Archives: every method, a locked one, a cut one, a
# pre-setup program carrying one, and inputs that are refused; entries
# expanded on one thread and on several.
set -euo pipefail
build=$1
src=$2
source "$src/tests/e2e/support/presetup_env.sh"
require_release_build
linux_keva=${KEVA_LINUX:-$src/build/release/tools/keva/keva}
if [ ! -x "$linux_keva" ]; then
    [ "${CI:-}" = true ] && fail "the Linux keva ($linux_keva) is needed to compare with"
    echo "skipped: no Linux keva at $linux_keva (build/release) to compare with"
    exit 77
fi
windows_keva="$build/tools/keva/keva.exe"
source "$src/tests/e2e/support/wine_session.sh"
start_wine_session
work=$(mktemp -d "$build/keva-parity.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
# Wine names Unix files in the character set of the locale: UTF-8, as Linux keva does.
export LC_ALL=C.UTF-8

mkdir -p files/sub
printf 'plain text, plain text, plain text\r\n%.0s' $(seq 200) > files/readme.txt
head -c 30000 /dev/zero > files/zeros.bin
head -c 20000 /dev/urandom > files/noise.bin
printf '[Setup]\r\nProduct=Parity\r\n' > files/sub/setup.inf
: > files/empty.dat
printf 'un café\r\n' > files/café.txt
touch -d '2021-06-15 10:20:30' files/readme.txt
chmod a-w files/sub/setup.inf
for method in stored rle lzh lh5; do
    (cd files && "$linux_keva" pack --quiet "../$method.kva" . --method "$method") > /dev/null
done
printf '%s\n' 987654 > key.txt
(cd files && "$linux_keva" pack --quiet ../locked.kva readme.txt noise.bin --key-file ../key.txt) \
    > /dev/null 2>&1
head -c 9000 lh5.kva > cut.kva
printf 'not an archive at all' > text.kva
printf 'cancel=C\nwelcome=W\nno16bit=N\nunused=\nexpandfailed=E\npreparing=P\n' > texts.txt
printf 'startfailed="S "\ncaption=Parity Setup\n' >> texts.txt
# A stand-in stub: keva build takes any program that carries the stub's mark.
{ printf '\177KEVA-PRESETUP-STUB/1\177'; head -c 4000 /dev/urandom; } > stub.bin
"$linux_keva" build --stub stub.bin --texts texts.txt --archive lzh.kva --data files/noise.bin \
    -o carrier.bin --no-setup-check > /dev/null

# Each run: stdout, stderr and the exit status of both, compared as bytes
# once names are read alike: each shows names with its host's separator
# ("\" on Windows, JSON's hostName too), so every "\" (as JSON writes it, or
# as it is) counts as "/" on both sides.
# Standard input comes from the file named by input (none by default).
compared=0
input=/dev/null
same_separators() { sed -i 's|\\\\|/|g; s|\\|/|g' "$@"; }
compare() {
    local linux_status=0 windows_status=0
    "$linux_keva" "$@" > linux.out 2> linux.err < "$input" || linux_status=$?
    wine "$windows_keva" "$@" > windows.out 2> windows.err < "$input" || windows_status=$?
    same_separators linux.out linux.err windows.out windows.err
    [ "$linux_status" = "$windows_status" ] ||
        fail "keva $*: exit $windows_status on Windows, $linux_status on Linux: $(cat windows.err)"
    cmp -s linux.out windows.out ||
        fail "keva $*: standard output differs:$(diff linux.out windows.out | head -20)"
    cmp -s linux.err windows.err ||
        fail "keva $*: standard error differs:$(diff linux.err windows.err | head -20)"
    compared=$((compared + 1))
}

for archive in stored.kva rle.kva lzh.kva lh5.kva locked.kva cut.kva carrier.bin; do
    compare list "$archive"
    compare list --json "$archive"
    compare test "$archive"
    compare info "$archive"
done
compare test locked.kva --key-file key.txt
# On several threads and on one, std::thread as the Windows build has it.
compare test -j 3 lh5.kva
compare test -j 1 cut.kva
compare print -j 3 lzh.kva
KEVA_KEY=1 compare test locked.kva
compare list text.kva
compare test missing.kva
compare list
compare frobnicate lh5.kva
compare extract lh5.kva NOSUCH.TXT -d nowhere
[ ! -e nowhere ] || fail "extract made -d for a name that matches nothing"
# The conventions every subcommand shares.
compare list lh5.kva --bogus
compare test -v lh5.kva '*/SUB/*'
compare list -q lh5.kva '*.txt'
compare list --json missing.kva
compare info lh5.kva --version
# Names shown as each host writes paths.
"$linux_keva" list lh5.kva > linux.out
wine "$windows_keva" list lh5.kva > windows.out
grep -qF 'sub/setup.inf' linux.out || fail "Linux keva shows no sub/setup.inf: $(cat linux.out)"
grep -qF 'sub\setup.inf' windows.out || fail "keva.exe shows no sub\setup.inf: $(cat windows.out)"
# Piped in: the bytes as they are (an archive's signature holds 0x1A, which
# a text-mode stream takes for its end).
for archive in lh5.kva carrier.bin; do
    input=$archive compare list -
    input=$archive compare test -
done
# Names out of the ANSI code page (Greek, CJK), for the archive and for -d.
mkdir -p "Ωmega dir"
cp lh5.kva "Ωmega dir/中文.kva"
compare list "Ωmega dir/中文.kva"
compare test "Ωmega dir/中文.kva"
# Such paths in messages and JSON, and member names out of the command line,
# read in UTF-8 as on Linux.
compare test "Ωmega dir/none.kva"
compare list --json "Ωmega dir/café none.kva"
compare list lh5.kva 'café.txt' '*/CAFÉ.TXT'
compare test -v lh5.kva 'CAFé.TXT'
compare list lh5.kva 'Ωnone.txt'
# Outputs named out of the ANSI code page: pack and build write them alike on
# both, byte for byte (dates read in UTC), and both read them back. Each is
# written twice: the second time over the first.
out="Ωmega dir/中文 Ωut"
for round in 1 2; do
    (cd files && SOURCE_DATE_EPOCH=1623752430 "$linux_keva" pack -q "../$out.linux.kva" .) \
        > /dev/null || fail "Linux keva pack to $out.linux.kva"
    (cd files && SOURCE_DATE_EPOCH=1623752430 wine "$windows_keva" pack -q "../$out.windows.kva" .) \
        > windows.out 2>&1 || fail "keva.exe pack to $out.windows.kva: $(cat windows.out)"
    "$linux_keva" build --stub stub.bin --texts texts.txt --archive lzh.kva \
        --data files/noise.bin -o "$out.linux.exe" -f --no-setup-check > /dev/null ||
        fail "Linux keva build to $out.linux.exe"
    wine "$windows_keva" build --stub stub.bin --texts texts.txt --archive lzh.kva \
        --data files/noise.bin -o "$out.windows.exe" -f --no-setup-check > windows.out 2>&1 ||
        fail "keva.exe build to $out.windows.exe: $(cat windows.out)"
done
cmp -s "$out.linux.kva" "$out.windows.kva" || fail "pack wrote other bytes on Windows"
cmp -s "$out.linux.exe" "$out.windows.exe" || fail "build wrote other bytes on Windows"
[ "$(ls -A "Ωmega dir" | grep -c '^\.')" = 0 ] || fail "fresh files left: $(ls -A "Ωmega dir")"
compare test "$out.windows.kva"
compare list "$out.windows.exe"
# Inputs on paths out of the ANSI code page: files to pack (by name and below
# -C; the names stored are in code page 1252), build's four inputs, split's
# input and its folder, a key file.
greek="Ωmega dir/Ωin"
mkdir -p "$greek/Ωtree/Ünï"
printf 'γειά\r\n' > "$greek/Ωtree/Ünï/Fête.txt"
cp files/readme.txt "$greek/Ωtree/café.txt"
cp stub.bin "$greek/Ωstub"; cp texts.txt "$greek/Ωtexts.txt"; cp lzh.kva "$greek/Ωkiv.dat"
cp files/noise.bin "$greek/Ωdata.dsk"; cp key.txt "$greek/Ωkey.txt"
for side in linux windows; do
    keva=("$linux_keva")
    [ "$side" = windows ] && keva=(wine "$windows_keva")
    SOURCE_DATE_EPOCH=1623752430 "${keva[@]}" pack -q "$side.in.kva" -C "$greek/Ωtree" . \
        > "$side.out" 2>&1 || fail "$side keva pack -C: $(cat "$side.out")"
    SOURCE_DATE_EPOCH=1623752430 "${keva[@]}" pack -q "$side.named.kva" "$greek/Ωtree/café.txt" \
        "$greek/Ωtree/Ünï" --key-file "$greek/Ωkey.txt" > "$side.out" 2>&1 ||
        fail "$side keva pack by name: $(cat "$side.out")"
    "${keva[@]}" build --stub "$greek/Ωstub" --texts "$greek/Ωtexts.txt" \
        --archive "$greek/Ωkiv.dat" --data "$greek/Ωdata.dsk" -o "$side.in.exe" \
        --no-setup-check > "$side.out" 2>&1 || fail "$side keva build: $(cat "$side.out")"
    cp "$side.in.exe" "$greek/Ω $side.exe"
    "${keva[@]}" split "$greek/Ω $side.exe" -d "$greek/Ω $side parts" > "$side.out" 2>&1 ||
        fail "$side keva split: $(cat "$side.out")"
done
for made in in.kva named.kva in.exe; do
    cmp -s "linux.$made" "windows.$made" || fail "$made: other bytes on Windows"
done
diff -r "$greek/Ω linux parts" "$greek/Ω windows parts" > /dev/null || fail "split: the parts differ"
compare list windows.in.kva
compare test windows.named.kva --key-file "$greek/Ωkey.txt"

# Extraction: the same names reported and the same files written, with
# their contents, dates and read-only state; the last run with an archive
# and a destination named out of the ANSI code page.
for archive in lh5.kva locked.kva cut.kva "Ωmega dir/中文.kva"; do
    linux_dir=out.linux windows_dir=out.windows
    case "$archive" in Ωmega*) linux_dir="Ωmega dir/Ω.linux" windows_dir="Ωmega dir/Ω.windows" ;; esac
    rm -rf "$linux_dir" "$windows_dir"
    "$linux_keva" extract -v "$archive" -d "$linux_dir" --key-file key.txt > linux.out \
        2> linux.err || echo "status $?" >> linux.err
    wine "$windows_keva" extract -v "$archive" -d "$windows_dir" --key-file key.txt \
        > windows.out 2> windows.err || echo "status $?" >> windows.err
    # The paths written and the names in messages are host paths: the
    # Windows build writes "\" between folders.
    sed -i "s|$linux_dir|OUT|g" linux.out linux.err
    sed -i "s|$windows_dir|OUT|g" windows.out windows.err
    same_separators windows.out windows.err
    cmp -s linux.out windows.out || fail "extract $archive: $(diff linux.out windows.out | head)"
    cmp -s linux.err windows.err || fail "extract $archive: $(diff linux.err windows.err | head)"
    [ -n "$(ls -A "$windows_dir")" ] || fail "extract $archive: nothing written"
    diff -r "$linux_dir" "$windows_dir" > /dev/null || fail "extract $archive: the files differ"
    listing() { (cd "$1" && find . -type f -printf '%p %TY-%Tm-%Td %TH:%TM:%.2TS %m\n' | sort); }
    [ "$(listing "$linux_dir")" = "$(listing "$windows_dir")" ] ||
        fail "extract $archive: dates or modes differ: $(diff <(listing "$linux_dir") <(listing "$windows_dir"))"
    compared=$((compared + 1))
done
# Over existing files: --overwrite replaces them, an entry named like the
# archive being read is refused and the archive keeps its bytes.
mkdir -p self.src && cp lh5.kva self.src/SELF.KVA
(cd self.src && "$linux_keva" pack --quiet ../self.kva SELF.KVA) > /dev/null
for keva in "$linux_keva" "wine $windows_keva"; do
    rm -rf self.out && mkdir self.out && cp self.kva self.out/self.kva
    $keva extract -q lh5.kva -d self.out > /dev/null 2>&1
    status=0
    $keva extract -q --overwrite lh5.kva -d self.out > /dev/null 2> self.err || status=$?
    [ "$status" = 0 ] || fail "$keva: --overwrite failed: $(cat self.err)"
    status=0
    $keva extract -q --overwrite self.out/self.kva -d self.out > /dev/null 2> self.err ||
        status=$?
    [ "$status" = 1 ] || fail "$keva: extracting the archive over itself gave exit $status"
    grep -q "self.kva is the file being read" self.err ||
        fail "$keva: the refusal does not say why: $(cat self.err)"
    cmp -s self.kva self.out/self.kva || fail "$keva: the archive being read was written over"
    compared=$((compared + 1))
done
# In a console (Wine gives a program started on a terminal one, in code page
# 437 here): keva.exe writes its text as UTF-16, so "café.txt" shows as it
# is; written as UTF-8 bytes the console would read them in its code page
# ("cafÃ©" or "caf├⌐"). Output and error both, in the order written.
printf '#!/bin/sh\nwine "%s" list "%s" "*café.txt" missing.txt; echo "status $?"\n' \
    "$windows_keva" "$work/lh5.kva" > console.sh
chmod +x console.sh
python3 "$src/tests/e2e/support/drive_terminal.py" console.txt ./console.sh "expect=status 1" ||
    fail "keva.exe in a console: $(cat console.txt)"
# Wine's console draws with cursor moves, and wraps at the terminal's width:
# the text is compared without blanks and line ends.
flat=$(tr -d ' \r\n' < console.txt)
[[ $flat == *café.txt*1entry*keva:missing.txt:notinthearchive*status1* ]] ||
    fail "keva.exe in a console showed: $(cat console.txt)"
compared=$((compared + 1))
echo "keva.exe under Wine: $compared runs alike"
