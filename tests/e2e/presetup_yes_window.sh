#!/usr/bin/env bash
# --yes with a display: the dialog shows in its window with the bar, and the
# run goes on with no key pressed and stdin from /dev/null; the setup program
# gets the arguments after "--". A screenshot taken while it runs shows the
# full bar; afterwards nothing is left, and no progress lines went to stderr.
set -euo pipefail
build=$1
src=$2
source "$src/tests/e2e/support/presetup_env.sh"
require_release_build
make_work_dir

xvfb_pid=""
cleanup() {
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

start_display
make_installer "$work/installer"
status=0
E2E_SCREENSHOT=1 timeout 120 "$work/installer" --yes -- --prefix /opt/app < /dev/null \
    > "$work/presetup.out" 2> "$work/presetup.err" || status=$?
[ "$status" = 0 ] || fail "presetup --yes ended with $status: $(cat "$work/presetup.out" "$work/presetup.err")"
expected_args=2 check_setup_ran_and_cleanup
[ "$(cat "$marks/argv")" = "$(printf -- '--prefix\n/opt/app')" ] ||
    fail "the setup program got: $(cat "$marks/argv")"
[ ! -s "$work/presetup.err" ] || fail "a run in a window wrote on stderr: $(cat "$work/presetup.err")"

# The dialog stands centred; its bar's inside is all navy.
[ -f "$marks/shot.png" ] || fail "no screenshot: $(cat "$marks/shot.err" 2>/dev/null)"
X=$(((1024 - 327) / 2))
Y=$(((768 - 108) / 2))
colours=$(convert "$marks/shot.png" -crop "278x13+$((X + 24))+$((Y + 46))" +repage \
    -unique-colors txt:- | grep -v '^#' | awk '{print $3}')
[ "$colours" = "#000080" ] || fail "no full bar in the window: its pixels are $colours"
echo "presetup --yes: the window showed the full bar, no key needed"
