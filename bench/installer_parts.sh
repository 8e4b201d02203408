# The parts of the installers that the installer benchmarks build, sourced
# by them from the project's folder, which they run from.
#   bench_build: the release presetup and keva (the shipped configuration);
#     sets build and keva
#   bench_setup_files FOLDER: a setup program that ends at once, as both
#     names, and its setup.inf
#   bench_texts FILE: a texts file for keva build
bench_build() {
  build=build/release
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
  cmake --build "$build" -j2 --target presetup keva >/dev/null
  keva="$build/tools/keva/keva"
}

bench_setup_files() {
  printf '#!/bin/sh\nexit 0\n' > "$1/kiv_s32.exe"
  cp "$1/kiv_s32.exe" "$1/kiv_s16.exe"
  printf '[Setup]\r\nProduct=Bench\r\n' > "$1/setup.inf"
}

bench_texts() {
  cat > "$1" <<'TEXTS'
cancel = Cancel
welcome = Bench installer
no16bit = No 16-bit setup program.
expandfailed = The installation files could not be unpacked.
preparing = Preparing the setup program...
startfailed = "The setup program could not be started. Error "
caption = Bench Setup
TEXTS
}
