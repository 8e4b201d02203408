#!/usr/bin/env bash
# Compiles the libraries (archive, packer, the POSIX platform) for a processor
# without SSE2, with the arm64 cross compiler, checking the code only: the
# portable paths beside each SSE2 one must build too.
set -euo pipefail
cd "$(dirname "$0")/.."
compiler=${KEVA_NO_SSE2_CXX:-aarch64-linux-gnu-g++}
mapfile -t sources < <(ls archive/*.cpp archive/decoders/*.cpp packer/*.cpp platform/*.cpp \
  platform/posix/*.cpp | grep -v '/fltk_')
printf '%s\n' "${sources[@]}" |
  xargs -P "$(nproc)" -I{} "$compiler" -std=c++20 -Wall -Wextra -fsyntax-only -I. {}
echo "no-SSE2 build: ${#sources[@]} files compile with $compiler"
