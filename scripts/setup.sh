#!/usr/bin/env bash
# Installs the Debian packages that a profile needs, on a fresh Debian 12 as
# on a machine that has most of them already:
#   bash scripts/setup.sh demo    build and run the demo installer (and keva)
#   bash scripts/setup.sh test    everything scripts/test.sh runs (the default)
#   bash scripts/setup.sh bench   the benchmarks and the peers they compare with
#   bash scripts/setup.sh windows the Windows build (mingw-w64) and Wine to run it
# Idempotent, and quiet when everything is there; apt's own progress shows
# while it works.
set -euo pipefail
profile=${1:-test}

# libFuzzer and the sanitizer runtimes: the unversioned package where the
# release has one, else the one that matches Debian 12's clang.
clang_runtime() {
  if apt-cache show libclang-rt-dev >/dev/null 2>&1; then echo libclang-rt-dev
  else echo libclang-rt-14-dev; fi
}

# The build of presetup and keva.
build=(
  cmake ninja-build g++ pkg-config
  # The dialog window's headers (the X libraries are loaded at run time), keva's parser.
  libx11-dev libxft-dev libcli11-dev
  x11-utils                    # xmessage: the demo setup program's window
  dpkg-dev file                # cpack's .deb: its Depends: (dpkg-shlibdeps), the binaries' type
  ccache                       # the builds share a compiler cache (scripts/compiler_cache.sh)
)
# The tests: sanitizers and libFuzzer, GoogleTest, the window under Xvfb,
# the terminal in a pty, the independent LHA tools, JSON checks of keva's
# output, the package checks, the sources' format.
tests=(
  clang "$(clang_runtime)" clang-format libgtest-dev libgmock-dev nlohmann-json3-dev
  xvfb xfonts-base xauth xdotool x11-apps x11-utils imagemagick python3 python3-jsonschema
  jlha-utils lhasa p7zip-full
  lintian devscripts           # the .deb's checks (devscripts: hardening-check)
)
# The installer in minimal Debian chroots; the arm64 build under qemu-user
# (GoogleTest from the googletest sources, as for Windows).
installer=(debootstrap g++-aarch64-linux-gnu qemu-user googletest)
# The Windows builds (64- and 32-bit), their unit suites and whole-program
# tests under Wine; 32-bit Wine comes from the i386 architecture. Installers
# are signed with a certificate made at test time; their version information
# and icon are read back with pefile and wrestool.
windows=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix googletest wine wine64 wine32:i386
  osslsigncode openssl python3-pefile icoutils)
# Benchmarks and the peers they are measured against.
bench=(libbenchmark-dev hyperfine jlha-utils lhasa p7zip-full libdeflate-tools gzip bc time)

case "$profile" in
  demo) packages=("${build[@]}") ;;
  test) packages=("${build[@]}" "${tests[@]}" "${installer[@]}" "${windows[@]}") ;;
  bench) packages=("${build[@]}" "${bench[@]}") ;;
  windows) packages=("${build[@]}" "${windows[@]}") ;;
  *) echo "usage: bash scripts/setup.sh [demo|test|bench|windows]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep "install ok installed" >/dev/null || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "setup: these Debian packages are missing: ${missing[*]}" >&2
    echo "setup: installing them needs root; run this script as root or install sudo" >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi
echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
# Packages of the i386 architecture (32-bit Wine) need it known to dpkg
# before the package lists are read.
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -x i386 >/dev/null
then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
if ! "${sudo_cmd[@]}" apt-get update --error-on=any; then
  echo "setup: the Debian package registry cannot be reached (apt-get update failed)" >&2
  exit 1
fi
"${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
