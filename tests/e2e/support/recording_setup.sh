#!/bin/sh
# The setup program of the whole-program tests. It notes how it was started
# (path, arguments, TEMP and TMP, its directory's mode), takes a screenshot
# when asked (the pre-setup's full bar stands meanwhile), stays a moment, and
# notes whether the pre-setup was still waiting for it.
marks=${E2E_MARKS:?}
here=$(dirname "$0")
echo "$#" > "$marks/args"
printf '%s\n' "$@" > "$marks/argv"
echo "$0" > "$marks/path"
echo "${TEMP:-} ${TMP:-}" > "$marks/temp"
stat -c %a "$here" > "$marks/mode"
ls "$here" > "$marks/listing_start"
if [ -n "${E2E_SCREENSHOT:-}" ]; then
    import -window root "$marks/shot.png" 2> "$marks/shot.err" || true
fi
sleep 1
ls "$here" > "$marks/listing_end"
kill -0 "$PPID" 2>/dev/null && echo waiting > "$marks/parent"
echo done > "$marks/done"
