#!/usr/bin/env bash
# Installs every Debian package the build, the demo and the tests need.
# Idempotent and quiet when everything is already there.
set -euo pipefail
packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev    # toolchain, sanitizers, libFuzzer
  libgtest-dev libgmock-dev libbenchmark-dev        # tests and benchmarks
  libfltk1.3-dev libcli11-dev                       # the dialog window, keva's parser
  xvfb xdotool x11-apps imagemagick                 # the window under test, screenshots
  x11-utils python3                                 # the demo's message, the terminal under test
  jlha-utils lhasa p7zip-full hyperfine             # independent LHA tools, peers
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "setup: installing ${missing[*]}" >&2
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo_cmd apt-get update -qq >/dev/null || true
$sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
