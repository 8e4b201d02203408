#!/usr/bin/env bash
# The window title reaches the window manager as UTF-8: a caption written in
# the texts file as "Setup für Café" (stored as Windows-1252 in the payload)
# is read back from the real window under Xvfb, as bytes: xprop prints text
# through the locale, and a machine may have none set.
set -euo pipefail
build=$1
src=$2
source "$src/tests/e2e/support/presetup_env.sh"
require_release_build
make_work_dir

clean_up_window_test_on_exit

start_display

# The demo installer with its caption changed, through keva split and build.
keva="$build/tools/keva/keva"
make_installer "$work/demo"
"$keva" split "$work/demo" -d "$work/parts" > /dev/null || fail "keva split"
title="Setup für Café"
sed -i "s/^caption *=.*/caption = $title/" "$work/parts/texts.txt"
"$keva" build --stub "$work/parts/presetup" --texts "$work/parts/texts.txt" \
    --archive "$work/parts/kiv.dat" --data "$work/parts/zdata1.dsk" -o "$work/installer" \
    > /dev/null || fail "keva build"

timeout 60 "$work/installer" > "$work/presetup.out" 2>&1 &
presetup_pid=$!
wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Setup f' | head -n1) ||
    fail "no dialog window appeared"
expected=$(printf '%s' "$title" | od -An -tu1 | xargs | sed 's/ /, /g')
name=$(xprop -id "$wid" -f _NET_WM_NAME 8c _NET_WM_NAME)
[ "$name" = "_NET_WM_NAME(UTF8_STRING) = $expected" ] ||
    fail "the window manager got: $name (UTF-8 of \"$title\": $expected)"
