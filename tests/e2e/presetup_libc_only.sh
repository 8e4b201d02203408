#!/usr/bin/env bash
# The Linux stub starts on any glibc from 2.17 on with nothing else installed:
# it names no shared library outside the C library's own files, and needs no
# glibc symbol version above 2.17 (the dynamic loader refuses to start a
# program that needs a version its C library lacks).
set -euo pipefail
build=$1
src=$2
source "$src/tests/e2e/support/presetup_env.sh"
require_release_build
program="$build/presetup/presetup"
[ -f "$program" ] || fail "$program not built"

needed=$(readelf --wide --dynamic "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
grep -qx libc.so.6 <<< "$needed" || fail "no libc.so.6 among the needed libraries: $needed"
for library in $needed; do
    case $library in
        libc.so.6 | libm.so.6 | libdl.so.2 | libpthread.so.0 | ld-linux*.so.[0-9]) ;;
        *) fail "presetup needs $library, which is not part of the C library" ;;
    esac
done

# Every version the loader will ask for, and the symbols that ask for it.
versions=$(readelf --wide --version-info "$program" | sed -n 's/.*Name: \([^ ]*\).*/\1/p' | sort -u)
grep -q '^GLIBC_' <<< "$versions" || fail "no glibc version read from $program"
for version in $versions; do
    if [[ $version =~ ^GLIBC_2\.([0-9]+)(\.[0-9]+)?$ ]] && [ "${BASH_REMATCH[1]}" -le 17 ]; then
        continue
    fi
    symbols=$(readelf --wide --dyn-syms "$program" | awk -v v="$version" '
        { for (i = 1; i <= NF; ++i) if (split($i, part, "@") == 2 && part[2] == v) print part[1] }')
    fail "presetup needs $version, later than GLIBC_2.17: $(echo $symbols)" \
        "(give it an older version in platform/posix/glibc_baseline.cpp)"
done
echo "presetup needs $(echo $needed), glibc up to $(sort -V <<< "$versions" | tail -n 1)"
