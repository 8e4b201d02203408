#!/usr/bin/env bash
# The .deb files are reproducible: a second build of the same sources in
# another directory, at another time, packs to the same bytes. Without a
# SOURCE_DATE_EPOCH both take the last commit's time.
set -euo pipefail
build=$1
src=$2
source "$src/tests/e2e/support/presetup_env.sh"
require_release_build
work=$(mktemp -d "${TMPDIR:-/tmp}/keva-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT
unset SOURCE_DATE_EPOCH

# The second build from nothing, with the first one's compiler and type; no
# compiler cache, so that every object is made anew.
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
export CCACHE_DISABLE=1
cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" \
    -DCMAKE_CXX_COMPILER="$compiler" -DBUILD_TESTING=OFF > "$work/configure.log" 2>&1 ||
    fail "configure: $(cat "$work/configure.log")"
cmake --build "$work/build" -j "$(nproc)" --target keva presetup archive platform \
    > "$work/build.log" 2>&1 || fail "build: $(tail -n 30 "$work/build.log")"

n=0
for dir in "$build" "$work/build"; do
    n=$((n + 1))
    (cd "$dir" && cpack -B "$work/debs$n" > "$work/cpack.log" 2>&1) ||
        fail "cpack: $(cat "$work/cpack.log")"
    sleep 1  # the second package is made at a later second
done
for first in "$work"/debs1/*.deb; do
    second="$work/debs2/$(basename "$first")"
    [ -f "$second" ] || fail "the second build made no $(basename "$first")"
    if ! cmp "$first" "$second"; then
        for deb in "$first" "$second"; do dpkg-deb -c "$deb" > "$deb.contents"; done
        diff "$first.contents" "$second.contents" >&2 || true
        fail "$(basename "$first") differs between the two builds"
    fi
    echo "$(basename "$first"): the same $(stat -c %s "$first") bytes from both builds"
done
