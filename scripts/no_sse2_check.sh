#!/usr/bin/env bash
# Compiles the archive library and the packer (every file with an SSE2 path,
# and the platform headers they use) for a processor without SSE2, with the
# arm64 cross compiler, checking the code only: the portable path beside each
# SSE2 one must build too.
set -euo pipefail
cd "$(dirname "$0")/.."
compiler=${KEVA_NO_SSE2_CXX:-aarch64-linux-gnu-g++}
sources=(archive/*.cpp archive/decoders/*.cpp packer/*.cpp)
printf '%s\n' "${sources[@]}" |
  xargs -P "$(nproc)" -I{} "$compiler" -std=c++20 -Wall -Wextra -fsyntax-only -I. {}
echo "without SSE2: ${#sources[@]} files compile with $compiler"
