#!/usr/bin/env bash
# CPack's .deb: it builds, names its dependencies, and holds keva, the stub,
# the man page, the completion and the library; keva runs from the unpacked
# package. (tests/package/deb_install.sh installs it for real, as root.)
set -euo pipefail
build=$1
src=$2
source "$src/tests/e2e/support/presetup_env.sh"
require_release_build
command -v dpkg-deb > /dev/null || fail "dpkg-deb is missing"
work=$(mktemp -d "${TMPDIR:-/tmp}/keva-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -B "$work" > "$work/cpack.log" 2>&1) || fail "cpack: $(cat "$work/cpack.log")"
deb=$(ls "$work"/keva_*.deb)
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"
depends=$(dpkg-deb -f "$deb" Depends)
# The stub loads the X libraries when it opens its window: the package needs none.
case $depends in *libfltk* | *libx11* | *libxft*) fail "Depends names a window library: $depends" ;; esac
dpkg-deb -x "$deb" "$work/x"
for file in usr/bin/keva usr/libexec/keva/presetup usr/share/man/man1/keva.1 \
    usr/share/bash-completion/completions/keva usr/include/keva/archive/component.h \
    usr/lib/libkeva_archive.a usr/lib/cmake/keva/kevaConfig.cmake usr/lib/pkgconfig/keva.pc; do
    [ -e "$work/x/$file" ] || fail "not in the package: $file"
done
"$work/x/usr/bin/keva" --version | grep -qx "keva [0-9.]*" || fail "keva --version from the package"
