#!/usr/bin/env bash
# CPack's two .deb files as a Debian packager checks them: lintian finds no
# error and no warning, the programs pass hardening-check, each package holds
# what it should (the libraries in the multiarch folder, the development files
# apart, depending on keva), and keva runs from the unpacked package.
# (tests/package/deb_install.sh installs them for real, as root;
# deb_reproducible.sh builds them twice.)
set -euo pipefail
build=$1
src=$2
source "$src/tests/e2e/support/presetup_env.sh"
require_release_build
for tool in dpkg-deb lintian hardening-check; do
    command -v $tool > /dev/null || fail "$tool is missing (bash scripts/setup.sh test)"
done
work=$(mktemp -d "${TMPDIR:-/tmp}/keva-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack -B "$work" > "$work/cpack.log" 2>&1) || fail "cpack: $(cat "$work/cpack.log")"
deb=$(ls "$work"/keva_*.deb)
dev=$(ls "$work"/libkeva-dev_*.deb)
ls "$work"/*.deb | wc -l | grep -x 2 >/dev/null || fail "cpack made other packages: $(ls "$work")"
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes; $(basename "$dev"): $(stat -c %s "$dev") bytes"

echo "== lintian"
lintian --display-info --fail-on error,warning "$deb" "$dev" || fail "lintian (above)"
echo "lintian: no error, no warning"

depends=$(dpkg-deb -f "$deb" Depends)
# The stub loads the X libraries when it opens its window: the package needs none.
case $depends in *libfltk* | *libx11* | *libxft*) fail "Depends names a window library: $depends" ;; esac
dpkg-deb -f "$dev" Depends | grep -x "keva (= $(dpkg-deb -f "$deb" Version))" >/dev/null ||
    fail "libkeva-dev does not depend on this keva: $(dpkg-deb -f "$dev" Depends)"
# The long description: every line as Debian shows it, none preformatted.
# (Each list is made before it is searched: a search of a failed command's
# output would find nothing and pass.)
description=$(dpkg-deb -f "$deb" Description) || fail "dpkg-deb -f $deb Description"
[ -n "$description" ] || fail "keva has no description"
tail -n +2 <<< "$description" | grep -v '^ [^ ]' &&
    fail "description lines that are not plain text (above)"

multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
dpkg-deb -x "$deb" "$work/keva"
dpkg-deb -x "$dev" "$work/dev"
check_files() {
    local root=$1
    shift
    for file in "$@"; do
        [ -e "$root/$file" ] || fail "not in $(basename "$root"): $file"
    done
}
check_files "$work/keva" usr/bin/keva usr/libexec/keva/presetup usr/share/man/man1/keva.1.gz \
    usr/share/bash-completion/completions/keva usr/share/doc/keva/copyright \
    usr/share/doc/keva/changelog.gz
check_files "$work/dev" usr/include/keva/archive/component.h usr/include/keva/platform/stream.h \
    "usr/lib/$multiarch/libkeva_archive.a" "usr/lib/$multiarch/libkeva_platform.a" \
    "usr/lib/$multiarch/cmake/keva/kevaConfig.cmake" "usr/lib/$multiarch/pkgconfig/keva.pc" \
    usr/share/doc/libkeva-dev/copyright usr/share/doc/libkeva-dev/changelog.gz
# Development files only in the -dev package; nothing of keva there.
keva_files=$(cd "$work/keva" && find . -type f) || fail "cannot list the keva package's files"
dev_files=$(cd "$work/dev" && find . -type f) || fail "cannot list libkeva-dev's files"
grep -E '^\./usr/(include|lib)/' <<< "$keva_files" && fail "development files in keva (above)"
grep -E '^\./usr/(bin|libexec)/' <<< "$dev_files" && fail "programs in libkeva-dev (above)"

echo "== hardening-check"
# Control flow integrity needs a C library built for it, which Debian 12's is
# not (its own programs fail that line too): the other five are required.
hardening-check --nocfprotection "$work/keva/usr/bin/keva" "$work/keva/usr/libexec/keva/presetup" ||
    fail "hardening-check (above)"

# The package is numbered as the keva in it (and its man page, tests/keva checks).
[ "$("$work/keva/usr/bin/keva" --version)" = "keva $(dpkg-deb -f "$deb" Version)" ] ||
    fail "keva --version from the package: $("$work/keva/usr/bin/keva" --version), the package's $(dpkg-deb -f "$deb" Version)"
[ -n "$depends" ] || fail "the package has no Depends: (dpkg-shlibdeps did not run)"
echo "deb_package: all checks passed"
