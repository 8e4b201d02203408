#!/usr/bin/env bash
# cmake --install into a DESTDIR: keva, the stub where keva build finds it
# without --stub, the man page and completion, and the library, which a small
# program outside the project then builds against with find_package and with
# pkg-config and runs on an archive the installed keva wrote. The library's
# surface: its public headers alone, included as <keva/...>, with nothing but
# include/ on a consumer's path.
set -euo pipefail
build=$1
src=$2
source "$src/tests/e2e/support/presetup_env.sh"
require_release_build
work=$(mktemp -d "${TMPDIR:-/tmp}/keva-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=/opt/keva-test
root="$work/root"
installed="$root$prefix"

DESTDIR="$root" cmake --install "$build" --prefix "$prefix" > "$work/install.log" ||
    fail "cmake --install: $(cat "$work/install.log")"
libdir=lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for file in bin/keva libexec/keva/presetup share/man/man1/keva.1.gz share/keva/keva.schema.json \
    share/bash-completion/completions/keva include/keva/archive/component.h \
    include/keva/platform/stream.h $libdir/libkeva_archive.a $libdir/libkeva_platform.a \
    $libdir/cmake/keva/kevaConfig.cmake $libdir/pkgconfig/keva.pc; do
    [ -e "$installed/$file" ] || fail "not installed: $file"
done
# Only what the component's header needs: no decoder, coder or packer internals.
headers=$(cd "$installed/include" && find . -type f | sort)
echo "$headers" | grep -E 'decoders|packer|lh5|lzh|rle|output_directory|window_system' &&
    fail "internal headers installed (above)"
grep -n '#include "' -r "$installed/include" && fail "installed headers include by quotes (above)"
"$installed/bin/keva" --version | grep -x "keva [0-9.]*" >/dev/null || fail "installed keva --version"
man -l "$installed/share/man/man1/keva.1.gz" > /dev/null 2>&1 || ! command -v man > /dev/null ||
    fail "the man page does not format"
bash -n "$installed/share/bash-completion/completions/keva" || fail "completion script"

# keva build takes the installed stub when --stub is not given.
mkdir -p "$work/in"
printf 'hello from the installed library\n' > "$work/in/hello.txt"
printf 'second\n' > "$work/in/two.txt"
(cd "$work/in" && "$installed/bin/keva" pack -q "$work/a.kva" hello.txt two.txt) ||
    fail "installed keva pack"
printf '%s\n' "cancel = Cancel" "welcome = Welcome" "no16bit = No" "expandfailed = Failed" \
    "preparing = Preparing" "startfailed = Error " "caption = Installed" > "$work/texts.txt"
head -c 1000 /dev/zero > "$work/data"
"$installed/bin/keva" build --texts "$work/texts.txt" --archive "$work/a.kva" \
    --data "$work/data" -o "$work/setup" --no-setup-check > /dev/null ||
    fail "keva build without --stub"
"$installed/bin/keva" list "$work/setup" | grep hello.txt >/dev/null || fail "the built program's archive"
cmp -s <(head -c "$(stat -c %s "$installed/libexec/keva/presetup")" "$work/setup") \
    "$installed/libexec/keva/presetup" || fail "keva build did not start from the installed stub"

check_consumer() {
    local how=$1 program=$2
    rm -rf "$work/out"
    "$program" "$work/a.kva" "$work/out" || fail "$how: the consumer failed"
    cmp "$work/in/hello.txt" "$work/out/hello.txt" && cmp "$work/in/two.txt" "$work/out/two.txt" ||
        fail "$how: the consumer expanded other bytes"
}

# find_package(keva) -> keva::archive
cmake -S "$src/tests/package/consumer" -B "$work/consumer" -G Ninja \
    -DCMAKE_PREFIX_PATH="$installed" > "$work/configure.log" 2>&1 ||
    fail "find_package: $(cat "$work/configure.log")"
cmake --build "$work/consumer" > "$work/build.log" 2>&1 || fail "find_package build: $(cat "$work/build.log")"
check_consumer find_package "$work/consumer/consumer"

# pkg-config keva: the install's own paths, written plainly, seen through
# DESTDIR as a sysroot.
export PKG_CONFIG_PATH="$installed/$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$root"
pkg-config --exists keva || fail "pkg-config does not find keva"
pc="$installed/$libdir/pkgconfig/keva.pc"
grep -qx "prefix=$prefix" "$pc" && grep -qx 'includedir=${prefix}/include' "$pc" &&
    grep -qx "libdir=\${prefix}/$libdir" "$pc" || fail "keva.pc's paths: $(cat "$pc")"
cflags=$(pkg-config --cflags keva | xargs)
[ "$cflags" = "-I$installed/include" ] || fail "pkg-config --cflags keva: $cflags"
${CXX:-c++} -std=c++20 -o "$work/consumer_pc" "$src/tests/package/consumer/main.cpp" \
    $(pkg-config --cflags --libs keva) || fail "pkg-config build"
check_consumer pkg-config "$work/consumer_pc"
echo "install: all checks passed"
