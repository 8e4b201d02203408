#!/usr/bin/env bash
# presetup.exe under Wine in a window on Xvfb, with installers made by the
# demo's payload builder around the Windows demo setup program:
#   - Enter starts it; the setup program runs once, without arguments, from
#     the run's own directory in TEMP while presetup waits, with the full bar
#     in the system's active caption colour; afterwards only files not ours
#     are in TEMP
#   - Cancel ends it with nothing unpacked
#   - at 150% (144 DPI) the dialog scales its layout: a 490x162 client
#     area, and Cancel where its scaled rectangle puts it
#   - a corrupt archive: the box with the installer's expansion-failed text
#     (given in code page 1252, shown exactly, as is the caption), then the
#     clean-up
#   - no setup program in the archive: the start-failed text and "2"
#   - an installer in a folder, and a TEMP, named out of the ANSI code page
#     (Greek): the run as usual
#   - an installer signed with the man page's osslsigncode lines: verified,
#     run, read by keva.exe and keva; a changed byte fails the verification;
#     keva build refuses a signed stub
#   - an installer with the author's version information and icon: signed,
#     verified and run
#   - the window closed while the setup program runs: presetup ends at once
#     and says nothing; only what the running program holds stays, in its
#     folder; the next run takes a fresh folder and cleans up as usual
# The setup program is $KEVA_SETUP_PROGRAM when set (scripts/windows_test.sh:
# the 32-bit build's, which must then be a 32-bit program), else this build's.
# The boxes' texts are read inside Wine by answer_message_box.exe, which
# also presses their OK.
# Wine keeps TEMP in its prefix (the run's own, made by the test script).
set -euo pipefail
build=$1
src=$2
source "$src/tests/e2e/support/presetup_env.sh"
require_release_build
make_wine_work_dir presetup-wine
user=$(id -un)
if [ -n "${KEVA_SETUP_PROGRAM:-}" ]; then
    format=$(x86_64-w64-mingw32-objdump -f "$setup_program" | sed -n 's/.*file format //p')
    [ "$format" = pei-i386 ] || fail "$setup_program is $format, not a 32-bit program"
fi
# Wine reads the Unix names and arguments of the Greek runs in UTF-8.
utf8=(env LC_ALL=C.UTF-8)

xvfb_pid=""
presetup_pid=""
greek_temp=""
dpi_set=""
cleanup() {
    [ -n "$presetup_pid" ] && kill "$presetup_pid" 2>/dev/null || true
    # A failed run leaves the prefix as the next run needs it.
    [ -n "$greek_temp" ] && set_temp "C:\\users\\$user\\Temp"
    [ -n "$dpi_set" ] && set_dpi
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Wine's desktop takes its display from the first program of a session: a
# session left by the tests before, which ran with none, would give this one
# no window at all. Its end is awaited (a few seconds at most).
wineserver -w
start_display
source "$src/tests/e2e/support/wine_session.sh"
start_wine_session

# make_installer NAME [make_demo options...]
make_installer() {
    local name=$1
    shift
    wine "$build/demo/make_demo.exe" "$build/presetup/presetup.exe" "$setup_program" \
        "$work/$name.exe" "$@" > /dev/null || fail "make_demo $* failed"
}

# start PATH [keep]: runs the installer ($work/PATH.exe); TEMP holds one file
# that is not ours, and with keep whatever the run before left.
start() {
    [ "${2:-}" = keep ] || rm -rf "${temp:?}"/*
    rm -rf "$marks"/*
    echo keep > "$temp/not-ours.txt"
    KEVA_SETUP_MARKS="$marks" KEVA_SETUP_STAY=${stay:-1} timeout 120 "${utf8[@]}" wine "$work/$1.exe" > "$work/out" 2>&1 &
    presetup_pid=$!
}

# The test that OK was taken: the copy has begun. (Not the message box that
# follows: a Return pressed again meanwhile would close it unread.)
unpacking='compgen -G "$temp/kiv*/kiv.dat" > /dev/null'

# The names of the display's visible windows, for a failure's message.
windows() {
    local id
    for id in $(xdotool search --onlyvisible --name '.*' 2>/dev/null); do
        printf '"%s" ' "$(xdotool getwindowname "$id")"
    done
}

# press KEY WINDOW-NAME UNTIL-TEST: the key goes to the window until the test
# holds (a key that comes before the window takes input is pressed again).
press() {
    local key=$1 name=$2 until=$3 wid
    wid=$(timeout 30 xdotool search --sync --onlyvisible --name "$name" | head -n1) ||
        fail "no window named $name appeared; windows: $(windows) presetup: $(cat "$work/out")"
    for _ in $(seq 10); do
        xdotool windowfocus --sync "$wid" 2>/dev/null || true
        xdotool key "$key"
        for _ in $(seq 20); do
            eval "$until" && return 0
            sleep 0.1
        done
    done
    fail "$key on $name had no effect"
}

# client_area WINDOW WIDTH HEIGHT: the window holds a client area of that
# size in a dialog frame (drawn by Wine: no window manager runs), under the
# caption; sets left and top, the client area's place on the screen.
client_area() {
    local WIDTH HEIGHT X Y border
    eval "$(xdotool getwindowgeometry --shell "$1")"
    border=$(((WIDTH - $2) / 2))
    left=$((X + border))
    top=$((Y + HEIGHT - $3 - border))
    [ "$border" -ge 0 ] && [ $((WIDTH - $2)) = $((2 * border)) ] && [ $((top - Y)) -gt "$border" ] ||
        fail "a ${WIDTH}x$HEIGHT window cannot hold the $2x$3 client area in a dialog frame"
}

# set_dpi [DPI]: the user's display DPI, which Wine reads as a program
# starts; without one the prefix's own (96) again.
set_dpi() {
    if [ -n "${1:-}" ]; then
        wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f \
            > /dev/null || fail "could not set the DPI"
        dpi_set=yes
    else
        wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f > /dev/null 2>&1 || true
        dpi_set=""
    fi
}

# answer CAPTION EXPECTED: the message box with that caption shows exactly
# EXPECTED (code page 1252); OK closes it.
answer() {
    local shown
    shown=$(wine "$build/tests/answer_message_box.exe" "$1") || fail "no message box $1 appeared"
    [ "$shown" = "$2" ] || fail "the $1 box shows '$shown', not '$2'"
}

# finish STATUS: presetup.exe ends with STATUS (0: the setup program ran and
# succeeded; 1: no setup program ran) and TEMP holds only what was there.
finish() {
    local status=0
    wait "$presetup_pid" || status=$?
    presetup_pid=""
    [ "$status" = "$1" ] || fail "presetup.exe ended with $status, not $1: $(cat "$work/out")"
    local left
    left=$(ls -A "$temp")
    [ "$left" = not-ours.txt ] || fail "TEMP holds: $left"
}

make_installer good
# The corrupt one's caption and expansion-failed text in code page 1252,
# through keva split and build: the window and the box must show them exactly.
make_installer corrupt-demo --corrupt-archive
corrupt_caption="Installation für Café"
corrupt_text="Die Dateien für Café ließen sich nicht entpacken."
keva="$build/tools/keva/keva.exe"
wine "$keva" split "$work/corrupt-demo.exe" -d "$work/parts" > /dev/null || fail "keva split"
sed -i -e "s/^expandfailed *=.*/expandfailed = $corrupt_text/" \
    -e "s/^caption *=.*/caption = $corrupt_caption/" "$work/parts/texts.txt"
wine "$keva" build --stub "$work/parts/presetup" --texts "$work/parts/texts.txt" \
    --archive "$work/parts/kiv.dat" --data "$work/parts/zdata1.dsk" -o "$work/corrupt.exe" \
    > /dev/null || fail "keva build"
corrupt_text=$(printf '%s' "$corrupt_text" | iconv -f UTF-8 -t CP1252)
make_installer nosetup --no-setup-program
# An installer as a Greek user downloads it.
mkdir -p "$work/Ωmega dir"
cp "$work/good.exe" "$work/Ωmega dir/setup.exe"

# The whole run. The bar takes the system's active caption colour: the
# prefix gets one of its own for it, which no fixed colour would match.
wine reg add 'HKCU\Control Panel\Colors' /v ActiveTitle /d '128 0 64' /f > /dev/null ||
    fail "could not set the active caption colour"
start "Ωmega dir/setup"
# The first window of a fresh prefix may wait for Wine's desktop to start.
wid=$(timeout 60 xdotool search --sync --onlyvisible --name '^Demo Suite Setup$' | head -n1) ||
    fail "no dialog window appeared; windows: $(windows) presetup: $(cat "$work/out")"
client_area "$wid" 327 108
# KEVA_WINE_SCREENSHOT=FILE keeps a picture of the dialog as it opens.
if [ -n "${KEVA_WINE_SCREENSHOT:-}" ]; then
    sleep 0.5
    import -window "$wid" "$KEVA_WINE_SCREENSHOT" || fail "no screenshot of the dialog"
fi
press Return '^Demo Suite Setup$' "$unpacking"
# While the setup program runs (it stays a second) the full bar stands.
for _ in $(seq 1200); do
    [ -e "$marks/args" ] || ! kill -0 "$presetup_pid" 2>/dev/null && break
    sleep 0.05
done
[ -e "$marks/args" ] || fail "the setup program did not start"
import -window root "$work/shot.png" || fail "no screenshot of the run"
finish 0
# The bar's inside, 24..301 x 46..58, is all the active caption's colour; its
# outline is black.
colours=$(convert "$work/shot.png" -crop "278x13+$((left + 24))+$((top + 46))" +repage \
    -unique-colors txt:- | grep -v '^#' | awk '{print $3}')
[ "$colours" = "#800040" ] || fail "bar pixels are $colours, not the active caption's #800040"
outline=$(convert "$work/shot.png" -crop "1x1+$((left + 23))+$((top + 52))" +repage txt:- |
    grep -v '^#' | awk '{print $3}')
[ "$outline" = "#000000" ] || fail "bar outline is $outline, not black"
[ -f "$marks/done" ] || fail "the setup program did not run to its end"
[ "$(cat "$marks/args")" = 0 ] || fail "the setup program got arguments: $(cat "$marks/args")"
case "$(cat "$marks/path")" in
    *'\Temp\kiv'*'\kiv_s32.exe') ;;  # in the run's own directory inside TEMP
    *) fail "the setup program ran as $(cat "$marks/path")" ;;
esac
for name in kiv.dat zdata1.dsk kiv_s32.exe kiv_s16.exe setup.inf; do
    grep -qx "$name" "$marks/listing_end" || fail "$name was gone while the setup program ran"
done

# Cancel (Tab moves to it, Space presses it): nothing is unpacked.
start good
press Tab '^Demo Suite Setup$' 'true'
press space '^Demo Suite Setup$' '! kill -0 $presetup_pid 2>/dev/null'
finish 1
[ ! -e "$marks/args" ] || fail "Cancel started the setup program"

# At 150%: the client area and every rectangle in it scaled by 1.5, edges cut
# to whole pixels. Cancel (167..256 x 71..98) is at 250..384 x 106..147; its
# middle lies below the unscaled dialog.
set_dpi 144
start good
wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Demo Suite Setup$' | head -n1) ||
    fail "no dialog window appeared at 144 DPI; windows: $(windows)"
client_area "$wid" 490 162
for _ in $(seq 10); do
    xdotool mousemove --sync $((left + 317)) $((top + 126)) click 1
    for _ in $(seq 20); do
        kill -0 "$presetup_pid" 2>/dev/null || break 2
        sleep 0.1
    done
done
kill -0 "$presetup_pid" 2>/dev/null && fail "a click on the scaled Cancel had no effect"
finish 1
[ ! -e "$marks/args" ] || fail "the click on the scaled Cancel started the setup program"
set_dpi

# A corrupt archive: the expansion-failed text, then the clean-up. The
# caption reaches X as UTF-8.
start corrupt
wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Installation f' | head -n1) ||
    fail "no dialog window with the caption in code page 1252 appeared"
name=$(xprop -id "$wid" _NET_WM_NAME)
[ "$name" = "_NET_WM_NAME(UTF8_STRING) = \"$corrupt_caption\"" ] || fail "the caption is $name"
press Return '^Installation f' "$unpacking"
answer Setup "$corrupt_text"
finish 1

# No setup program: the start-failed text followed by the code, 2.
start nosetup
press Return '^Demo Suite Setup$' "$unpacking"
answer Setup "The setup program could not be started. Error 2"
finish 1
# A signed installer, made and signed with the man page's lines exactly as
# printed (keva being keva.exe, the certificate made there): osslsigncode
# verifies it; it runs its setup program and cleans up; keva.exe and the
# Linux keva list, test and split it; one changed byte of the payload makes
# the signature invalid; keva build refuses a signed stub.
signing="$work/signing"
mkdir -p "$signing" "$work/bin"
printf '#!/bin/sh\nexec wine "%s" "$@"\n' "$keva" > "$work/bin/keva"
chmod +x "$work/bin/keva"
wine "$keva" split --quiet "$work/good.exe" -d "$work/good-parts" || fail "keva split of good.exe"
cp "$work/good-parts/texts.txt" "$work/good-parts/kiv.dat" "$work/good-parts/zdata1.dsk" "$signing/"
cp "$build/presetup/presetup.exe" "$signing/"
{
    echo 'set -e'
    sed -n '/^\.\\" signing-begin$/,/^\.\\" signing-end$/p' "$src/docs/keva.1" |
        sed -e '/^\./d' -e 's/\\&//g' -e 's/\\-/-/g' -e 's/\\e/\\/g'
} > "$work/signing.sh"
grep -q '^osslsigncode verify' "$work/signing.sh" || fail "no signing lines in the man page"
(cd "$signing" && PATH="$work/bin:$PATH" sh "$work/signing.sh") > "$work/signing.log" 2>&1 ||
    fail "the man page's signing lines failed: $(cat "$work/signing.log")"
grep -q "Signature verification: ok" "$work/signing.log" ||
    fail "osslsigncode verify did not pass: $(cat "$work/signing.log")"
cp "$signing/hello-setup.exe" "$work/signed.exe"
start signed
press Return '^Demo Suite Setup$' "$unpacking"
finish 0
[ -f "$marks/done" ] || fail "the signed installer did not run its setup program"
linux_keva=${KEVA_LINUX:-$src/build/release/tools/keva/keva}
if [ ! -x "$linux_keva" ]; then
    [ "${CI:-}" = true ] && fail "the Linux keva ($linux_keva) is needed for the signed installer"
    echo "the Linux keva ($linux_keva) is missing: the signed installer is read by keva.exe only"
    linux_keva=""
fi
for reader in "wine $keva" ${linux_keva:+"$linux_keva"}; do
    $reader list "$work/signed.exe" > "$work/list.txt" 2>&1 && grep -qi kiv_s32.exe "$work/list.txt" ||
        fail "$reader list of the signed installer: $(cat "$work/list.txt")"
    $reader test "$work/signed.exe" > "$work/test.txt" 2>&1 ||
        fail "$reader test of the signed installer: $(cat "$work/test.txt")"
    rm -rf "$work/signed-parts"
    $reader split --quiet "$work/signed.exe" -d "$work/signed-parts" 2> "$work/split.txt" ||
        fail "$reader split of the signed installer: $(cat "$work/split.txt")"
    grep -q "its signature is not among the pieces" "$work/split.txt" ||
        fail "$reader split did not say that the signature stays behind: $(cat "$work/split.txt")"
    cmp -s "$work/signed-parts/kiv.dat" "$signing/kiv.dat" || fail "$reader split: another archive"
    cmp -s "$work/signed-parts/presetup" "$signing/presetup.exe" ||
        fail "$reader split: the stub is not the unsigned presetup.exe"
done
# One byte of the payload changed (the archive's first): the signature no longer holds.
cp "$work/signed.exe" "$work/changed.exe"
offset=$(( $(stat -c %s "$signing/presetup.exe") + 200 ))
byte=$(od -An -tu1 -j "$offset" -N1 "$work/changed.exe" | tr -d ' ')
printf "\\$(printf %03o $(( byte ^ 1 )))" |
    dd of="$work/changed.exe" bs=1 seek="$offset" conv=notrunc status=none
cmp -s "$work/changed.exe" "$work/signed.exe" && fail "the byte was not changed"
osslsigncode verify -CAfile "$signing/cert.pem" "$work/changed.exe" > "$work/verify.txt" 2>&1 &&
    fail "osslsigncode verify passed a changed installer: $(cat "$work/verify.txt")"
# A stub signed before keva build is refused.
osslsigncode sign -certs "$signing/cert.pem" -key "$signing/key.pem" -h sha256 \
    -in "$signing/presetup.exe" -out "$work/signed-stub.exe" > /dev/null || fail "could not sign the stub"
status=0
(cd "$signing" && wine "$keva" build --stub "$work/signed-stub.exe" --texts texts.txt \
    --archive kiv.dat --data zdata1.dsk -o "$work/refused.exe") > /dev/null 2> "$work/build.txt" ||
    status=$?
[ "$status" = 1 ] && grep -q "sign the finished installer instead" "$work/build.txt" ||
    fail "keva build took a signed stub ($status): $(cat "$work/build.txt")"
[ ! -e "$work/refused.exe" ] || fail "keva build wrote an installer from a signed stub"
# The author's version information and icon (tests/e2e/windows/resources.sh
# reads them back): the rebuilt program still runs its setup program, and
# signs and verifies as the stub's own.
printf '%s\n' "ProductName = Hello" "FileVersion = 1.0.0.1" "LegalCopyright = © Hello Ltd." \
    > "$signing/version.txt"
convert -size 32x32 xc:'#2a7f62' "$signing/hello.ico" || fail "could not make an icon"
(cd "$signing" && wine "$keva" build --stub presetup.exe --texts texts.txt --archive kiv.dat \
    --data zdata1.dsk --version-info version.txt --icon hello.ico -o "$work/branded.exe") \
    > "$work/build.txt" 2>&1 || fail "keva build --version-info --icon: $(cat "$work/build.txt")"
osslsigncode sign -certs "$signing/cert.pem" -key "$signing/key.pem" -h sha256 \
    -in "$work/branded.exe" -out "$work/branded-signed.exe" > /dev/null ||
    fail "could not sign the installer with the author's resources"
osslsigncode verify -CAfile "$signing/cert.pem" "$work/branded-signed.exe" > "$work/verify.txt" 2>&1 &&
    grep -q "Signature verification: ok" "$work/verify.txt" ||
    fail "the installer with the author's resources does not verify: $(cat "$work/verify.txt")"
start branded-signed
press Return '^Demo Suite Setup$' "$unpacking"
finish 0
[ -f "$marks/done" ] || fail "the installer with the author's resources did not run its setup program"

# set_temp VALUE: TEMP and TMP of the user's environment (in the registry, where
# Wine's prefix keeps them).
set_temp() {
    local name
    for name in TEMP TMP; do
        "${utf8[@]}" wine reg add 'HKCU\Environment' /v $name /d "$1" /f > /dev/null ||
            fail "could not set $name"
    done
}
# A Greek TEMP (and TMP), as a user's profile name gives it. The window is
# closed while the setup program runs: presetup ends without a word while the
# program goes on; its own file cannot be deleted while it runs and stays,
# with its folder; everything else ours is gone.
set_temp "C:\\users\\$user\\Temp Ωmega"
greek_temp=yes
temp="$WINEPREFIX/drive_c/users/$user/Temp Ωmega"
mkdir -p "$temp"
# The setup program stays long enough for the close to come first.
stay=4 start good
press Return '^Demo Suite Setup$' "$unpacking"
# The program notes its arguments, then its path, then what it sees: the
# last one's presence says the path is written whole.
for _ in $(seq 600); do
    [ -e "$marks/listing_start" ] && break
    sleep 0.05
done
[ -e "$marks/listing_start" ] || fail "the setup program did not start from a Greek TEMP: $(cat "$work/out")"
case "$(cat "$marks/path")" in
    *'\Temp Ωmega\kiv'*'\kiv_s32.exe') ;;
    *) fail "the setup program ran as $(cat "$marks/path")" ;;
esac
press alt+F4 '^Demo Suite Setup$' '! kill -0 $presetup_pid 2>/dev/null'
status=0
wait "$presetup_pid" || status=$?
presetup_pid=""
[ "$status" = 0 ] || fail "presetup.exe ended with $status after the close: $(cat "$work/out")"
[ ! -e "$marks/done" ] || fail "presetup waited for the setup program after the close"
wineserver -w  # the setup program ends
left=$(cd "$temp" && find . -mindepth 1 | sort | tr '\n' ' ')
case "$left" in
    "./kiv"??????" ./kiv"??????"/kiv_s32.exe ./not-ours.txt ") first_run=${left:2:9} ;;
    *) fail "after the close TEMP holds: $left" ;;
esac
# The next run: a fresh folder, the whole run, and only the first one's left.
start good keep
press Return '^Demo Suite Setup$' "$unpacking"
wait "$presetup_pid" || fail "the next run failed: $(cat "$work/out")"
presetup_pid=""
[ -f "$marks/done" ] || fail "the next run did not run the setup program"
grep -q "$first_run" "$marks/path" && fail "the next run used the first one's folder"
[ "$(ls -A "$temp" | tr '\n' ' ')" = "$first_run not-ours.txt " ] ||
    fail "after the next run TEMP holds: $(ls -A "$temp")"
set_temp "C:\\users\\$user\\Temp"
greek_temp=""
echo "presetup.exe under Wine: OK"
