#!/usr/bin/env bash
# keva.exe interrupted by Ctrl-C while it writes an archive over an old one
# (Wine turns SIGINT into the console's Ctrl-C event): its temporary file
# goes, the old archive stays as it was, and keva ends as an interrupted
# program ends (STATUS_CONTROL_C_EXIT, whose low byte the shell sees: 58).
set -euo pipefail
build=$1
src=$2
source "$src/tests/e2e/support/presetup_env.sh"
keva="$build/tools/keva/keva.exe"
source "$src/tests/e2e/support/wine_session.sh"
start_wine_session
work=$(mktemp -d "$build/keva-interrupted.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
export LC_ALL=C.UTF-8

# Two letters at random, at the slowest level: seconds of work.
head -c 3000000 /dev/urandom | LC_ALL=C tr '\000-\377' '[a*128][b*128]' > part.txt
for _ in $(seq 20); do cat part.txt; done > big.txt
echo old > out.kva
wine "$keva" pack --quiet --level 9 out.kva big.txt > /dev/null 2> err.txt &
runner=$!
# Wait for the temporary file, then interrupt the Windows process itself.
for _ in $(seq 300); do
    compgen -G '.out.kva.keva-*' > /dev/null && break
    sleep 0.1
done
compgen -G '.out.kva.keva-*' > /dev/null || fail "keva made no temporary file: $(cat err.txt)"
pid=$(pgrep -f 'keva\.exe pack --quiet --level 9 out\.kva' | while read -r p; do
    [ "$(ps -o comm= -p "$p")" != wine ] && [ "$(ps -o comm= -p "$p")" != start.exe ] && echo "$p"
done | tail -n 1)
[ -n "$pid" ] || fail "keva.exe's process was not found"
kill -INT "$pid"
status=0
wait "$runner" || status=$?
[ "$status" = 58 ] || fail "keva ended with status $status, not 58 (0xC000013A): $(cat err.txt)"
left=$(compgen -G '.out.kva.keva-*' || true)
[ -z "$left" ] || fail "the temporary file stayed: $left"
[ "$(cat out.kva)" = old ] || fail "the old archive changed"
echo "keva_interrupted: ok"
