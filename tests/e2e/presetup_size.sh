#!/usr/bin/env bash
# The presetup executable must fit in front of a payload: the trailer can
# locate a configuration block at offsets up to 655,605 bytes only.
set -euo pipefail
build=$1
src=$2
source "$src/tests/e2e/support/presetup_env.sh"
require_release_build
program="$build/presetup/presetup"
[ -f "$program.exe" ] && program="$program.exe"  # the Windows build
[ -f "$program" ] || fail "$program not built"
size=$(stat -c %s "$program")
limit=655605
echo "presetup: $size bytes (limit $limit)"
[ "$size" -lt "$limit" ] || fail "presetup has grown to $size bytes, past the trailer's reach"
