# The start of a Wine session for the Windows build's tests: the one step of
# them that may run twice. Sourced, it gives start_wine_session; run as
#   bash wine_session.sh PROGRAM.exe ARGS...
# it starts a session and then runs the program once (the unit suites).
#
# On a loaded machine Wine itself now and then fails as a session starts: a
# page fault inside Wine at the first program of a session (seen at the
# parity test's first keva.exe), or a session whose desktop shows no window
# (seen as presetup.exe's missing dialog). So a session is started by Wine's
# own cmd.exe, which brings up the session's services and its desktop and
# runs none of our code; when that fails, the session is ended and started
# once more, with a line that says so, also kept in $KEVA_WINE_RETRIES
# (scripts/windows_test.sh shows them all). A program of ours runs once: its
# failure fails the test.

start_wine_session() {
    local out
    out=$(timeout 120 wine cmd /c exit 0 2>&1) && return 0
    echo "retry: Wine's session did not start (${out:-no output}); it is started again" |
        tee -a "${KEVA_WINE_RETRIES:-/dev/null}" >&2
    wineserver -k 2>/dev/null || true
    wineserver -w
    out=$(timeout 120 wine cmd /c exit 0 2>&1) && return 0
    echo "FAIL: Wine's session did not start, twice: ${out:-no output}" >&2
    exit 1
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    start_wine_session
    exec wine "$@"
fi
