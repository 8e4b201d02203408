#!/usr/bin/env bash
# Installs the .deb with apt (which brings its dependencies) and checks what a
# user gets: keva runs, finds the stub for keva build, has its man page, and
# the library is found by pkg-config. Needs root; meant for a fresh machine.
# Usage: deb_install.sh KEVA.deb
set -euo pipefail
deb=$(realpath "$1")
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
export DEBIAN_FRONTEND=noninteractive
apt-get install -y "$deb" || fail "apt-get install $deb"
keva --version || fail "keva --version"
[ -x /usr/libexec/keva/presetup ] || fail "no stub at /usr/libexec/keva/presetup"
[ -f /usr/share/man/man1/keva.1 ] || fail "no man page"
[ -f /usr/share/bash-completion/completions/keva ] || fail "no bash completion"
[ -f /usr/lib/cmake/keva/kevaConfig.cmake ] || fail "no CMake package"
[ -f /usr/lib/pkgconfig/keva.pc ] || fail "no pkg-config file"
echo "deb_install: $(basename "$deb") installs and keva runs"
