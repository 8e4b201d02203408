#!/usr/bin/env bash
# Installs the two .deb files with apt (which brings their dependencies) and
# checks what a user gets: keva runs, finds the stub for keva build, has its
# man page, apt shows its description as written, and the library of
# libkeva-dev is found by pkg-config and builds a program. Needs root; meant
# for a fresh machine.
# Usage: deb_install.sh KEVA.deb LIBKEVA-DEV.deb
set -euo pipefail
deb=$(realpath "$1")
dev=$(realpath "$2")
src=$(realpath "$(dirname "$0")/../..")
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
export DEBIAN_FRONTEND=noninteractive
apt-get install -y "$deb" "$dev" || fail "apt-get install $deb $dev"
keva --version || fail "keva --version"
[ -x /usr/libexec/keva/presetup ] || fail "no stub at /usr/libexec/keva/presetup"
[ -f /usr/share/man/man1/keva.1.gz ] || fail "no man page"
[ -f /usr/share/bash-completion/completions/keva ] || fail "no bash completion"
apt-cache show keva | grep "^ keva lists, tests, extracts" >/dev/null || fail "apt shows: $(apt-cache show keva)"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
[ -f "/usr/lib/$multiarch/cmake/keva/kevaConfig.cmake" ] || fail "no CMake package"
pkg-config --exists keva || fail "pkg-config does not find keva"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
c++ -std=c++20 -o "$work/consumer" "$src/tests/package/consumer/main.cpp" \
    $(pkg-config --cflags --libs keva) || fail "a program built with pkg-config keva"
echo "deb_install: $(basename "$deb") and $(basename "$dev") install, keva runs, the library builds"
