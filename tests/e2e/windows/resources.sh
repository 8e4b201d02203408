#!/usr/bin/env bash
# What Windows reads from presetup.exe and keva.exe before either runs: the
# declared oldest system (Windows 7, 6.1), the manifest (run as the user, no
# installer detection; Windows 7 to 11; common controls 6; no UTF-8 code
# page; per-monitor DPI awareness), the version information with the
# project's version, and presetup.exe's icon. Then an installer built by
# keva.exe with the author's --version-info and --icon, read back with pefile
# and wrestool: the author's strings, versions and icon, the manifest kept,
# the checksum right.
set -euo pipefail
build=$1
src=$2
source "$src/tests/e2e/support/presetup_env.sh"
require_release_build
objdump=x86_64-w64-mingw32-objdump  # reads 32-bit programs too
version=$(sed -n 's/^project(keva .*VERSION \([0-9.]*\)).*/\1/p' "$src/CMakeLists.txt")
[ -n "$version" ] || fail "no project version in CMakeLists.txt"

# has_utf16 FILE TEXT: the text stands in the file in UTF-16 (as version
# information keeps its strings).
has_utf16() {
    local pattern="" i
    for ((i = 0; i < ${#2}; i++)); do pattern+="\\Q${2:i:1}\\E\\x00"; done
    LC_ALL=C grep -qaP "$pattern" "$1"
}

for program in presetup/presetup.exe tools/keva/keva.exe; do
    file="$build/$program"
    headers=$("$objdump" -p "$file")
    for field in MajorOSystemVersion MajorSubsystemVersion; do
        grep -qP "^$field\t6$" <<< "$headers" || fail "$program: $field is not 6"
    done
    for field in MinorOSystemVersion MinorSubsystemVersion; do
        grep -qP "^$field\t1$" <<< "$headers" || fail "$program: $field is not 1"
    done
    # Resource types: 16 version information, 24 manifest (3 and 14: icon).
    # The type table's entries stand three blanks in; names and languages deeper.
    types=$(sed -n 's/^[0-9a-f]*   Entry: ID: 0x0*\([0-9a-f]*\),.*/\1/p' <<< "$headers" |
        while read -r hex; do echo $((16#$hex)); done | sort -n | tr '\n' ' ')
    expected="16 24 "
    [ "$program" = presetup/presetup.exe ] && expected="3 14 16 24 "
    [ "$types" = "$expected" ] || fail "$program: resource types $types, not $expected"
    manifest=$(LC_ALL=C sed -n '/<assembly/,/<\/assembly>/p' <(tr -d '\0' < "$file"))
    for part in 'level="asInvoker"' 'uiAccess="false"' \
        '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}' '{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}' \
        '{1f676c76-80e1-4239-95bb-83d0f6d0da78}' '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}' \
        'name="Microsoft.Windows.Common-Controls"' \
        'version="6.0.0.0"' '>true/pm</dpiAware>' '>PerMonitorV2, PerMonitor</dpiAwareness>'; do
        grep -qF -- "$part" <<< "$manifest" || fail "$program: the manifest lacks $part"
    done
    grep -q activeCodePage <<< "$manifest" && fail "$program: the manifest sets a code page"
    for text in FileDescription ProductName keva ProductVersion "$version"; do
        has_utf16 "$file" "$text" || fail "$program: the version information lacks $text"
    done
done
echo "resources of presetup.exe and keva.exe: OK"

# pefile is Debian's module, in the system's Python (a Python of the user's
# own may come first on the PATH without it).
python=""
for candidate in python3 /usr/bin/python3; do
    "$candidate" -c 'import pefile' 2> /dev/null && python=$candidate && break
done
[ -n "$python" ] || fail "pefile is missing (bash scripts/setup.sh test installs it)"
for tool in wrestool icotool convert; do
    command -v "$tool" > /dev/null || fail "$tool is missing (bash scripts/setup.sh test installs it)"
done
work=$(mktemp -d "$build/resources.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$build/presetup/presetup.exe" .
echo "a setup program" > kiv_s32.exe
echo "data" > zdata1.dsk
printf '%s\n' "cancel = Cancel" "welcome = Welcome" "no16bit = No" "expandfailed = Damaged" \
    "preparing = Preparing" "startfailed = Failed" "caption = Café Setup" > texts.txt
# The author's strings, one of them beyond Windows-1252.
strings=("ProductName=Café Writer" "CompanyName=Example Co." "FileDescription=Café Writer Setup"
    "ProductVersion=2.5" "FileVersion=2.5.1.77 beta" "LegalCopyright=© 2026 Example Co. Ω")
for pair in "${strings[@]}"; do echo "${pair%%=*} = ${pair#*=}"; done > version.txt
convert -size 48x48 xc:'#2a7f62' -size 16x16 xc:'#f0c020' app.ico
keva=$build/tools/keva/keva.exe
source "$src/tests/e2e/support/wine_session.sh"
start_wine_session
wine "$keva" pack --quiet kiv.dat kiv_s32.exe > /dev/null || fail "keva.exe pack failed"
wine "$keva" build --quiet --stub presetup.exe --texts texts.txt --archive kiv.dat --data zdata1.dsk \
    --version-info version.txt --icon app.ico -o setup.exe > build.txt 2>&1 ||
    fail "keva.exe build with --version-info and --icon failed: $(cat build.txt)"
"$python" "$src/tests/e2e/support/check_resources.py" setup.exe presetup.exe app.ico \
    "${strings[@]}" > check.txt || fail "setup.exe's resources: $(cat check.txt)"
# wrestool lists the types and gives back the icon as the author's file lists.
types=$(wrestool -l setup.exe | sed -n 's/^--type=\([0-9]*\) .*/\1/p' | sort -un | tr '\n' ' ')
[ "$types" = "3 14 16 24 " ] || fail "wrestool reads the resource types $types"
[ "$(wrestool -x -t 14 setup.exe | icotool -l -)" = "$(icotool -l app.ico)" ] ||
    fail "wrestool gives another icon: $(wrestool -x -t 14 setup.exe | icotool -l - 2>&1)"
wine "$keva" test setup.exe > test.txt 2>&1 || fail "keva.exe test of setup.exe: $(cat test.txt)"
echo "the author's version information and icon in setup.exe: OK"
