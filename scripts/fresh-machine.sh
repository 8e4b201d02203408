#!/usr/bin/env bash
# Proves the README's two commands on a fresh machine: builds a minimal
# Debian 12 (bookworm) with debootstrap, clones this project into it with
# ../shared beside it, and runs there, as a new user would:
#   1. the demo command, in a pseudo-terminal, pressing Enter at the dialog and
#      checking what the demo setup program printed;
#   2. the test command, then installs the two .deb files it built with apt.
# Both run with an empty environment, as in a minimal container (no locale,
# no terminal type, no display).
# Only the bare base system, apt's downloaded package files and the compiler
# cache that the test command fills are kept between runs (under
# /var/tmp/keva-fresh), and the test command's minimal systems
# (/var/tmp/keva-chroots); every installed package comes from the project's
# own set-up script, so a missing install step fails here.
#   bash scripts/fresh-machine.sh [demo|test|all]   (default all; needs root)
# CI and FUZZ_SECONDS pass through to the test command.
set -euo pipefail
cd "$(dirname "$0")/.."
project=$(pwd)
what=${1:-all}
case "$what" in demo | test | all) ;; *)
  echo "usage: bash scripts/fresh-machine.sh [demo|test|all]" >&2; exit 2 ;;
esac
say() { echo "fresh-machine: $*" >&2; }
[ "$(id -u)" -eq 0 ] || { say "needs root (debootstrap, chroot, mounts); run it with sudo"; exit 1; }
[ -d ../shared ] || { say "../shared is missing beside the project"; exit 1; }

mirror=http://deb.debian.org/debian
cache=/var/tmp/keva-fresh
mkdir -p "$cache/archives/partial" "$cache/ccache"
if ! command -v debootstrap >/dev/null; then
  say "installing debootstrap on this machine"
  apt-get update --error-on=any >/dev/null ||
    { say "the Debian package registry cannot be reached"; exit 1; }
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends debootstrap >/dev/null
fi

root=$(mktemp -d /var/tmp/keva-fresh.root.XXXXXX)
cleanup() {
  # Anything still running inside (a display server, a stuck test) goes first.
  for link in /proc/[0-9]*/root; do
    [ "$(readlink "$link" 2>/dev/null)" = "$root" ] && kill -9 "$(basename "$(dirname "$link")")" 2>/dev/null
  done
  for m in root/.cache/ccache var/tmp/keva-chroots var/cache/apt/archives sys proc dev; do
    mountpoint -q "$root/$m" && umount -R -l "$root/$m"
  done
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT
started=$SECONDS

# The bare base system, made once and kept as a tarball.
if [ ! -s "$cache/base.tar" ]; then
  say "making a minimal Debian 12 with debootstrap (once; kept in $cache)"
  if ! debootstrap --variant=minbase bookworm "$root" "$mirror" > "$cache/debootstrap.log" 2>&1; then
    tail -n 5 "$cache/debootstrap.log" >&2
    say "debootstrap failed: is the Debian package registry ($mirror) reachable?"
    exit 1
  fi
  tar -C "$root" -cf "$cache/base.tar.part" . && mv "$cache/base.tar.part" "$cache/base.tar"
else
  tar -C "$root" -xf "$cache/base.tar"
fi
cat > "$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount --rbind /dev "$root/dev" && mount --make-rslave "$root/dev"
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys" && mount --make-rslave "$root/sys"
mount --bind "$cache/archives" "$root/var/cache/apt/archives"
# The test command's own minimal systems (scripts/chroot_test.sh) are kept too.
mkdir -p /var/tmp/keva-chroots "$root/var/tmp/keva-chroots"
mount --bind /var/tmp/keva-chroots "$root/var/tmp/keva-chroots"
# The compiler cache where ccache looks by default (the user's cache folder).
mkdir -p "$root/root/.cache/ccache"
mount --bind "$cache/ccache" "$root/root/.cache/ccache"
chroot "$root" chown _apt:root /var/cache/apt/archives/partial  # apt downloads as _apt

# The project as committed, with ../shared beside it.
mkdir -p "$root/work"
git clone -q "$project" "$root/work/main"
# Its contents: ../shared may itself be a link.
mkdir -p "$root/work/shared"
cp -a ../shared/. "$root/work/shared/"
say "base system ready after $((SECONDS - started)) s"

# As a minimal container runs a command: an empty environment (no LANG, no
# TERM, no DISPLAY) but for the home, the user and the search path.
in_chroot() {
  chroot "$root" /usr/bin/env -i HOME=/root USER=root \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    CI="${CI:-}" FUZZ_SECONDS="${FUZZ_SECONDS:-}" "$@"
}
leaked=$(in_chroot /usr/bin/env | grep -Ev '^(HOME|USER|PATH|CI|FUZZ_SECONDS)=' || true)
[ -z "$leaked" ] || { say "the environment inside is not empty: $leaked"; exit 1; }

if [ "$what" != test ]; then
  say "the demo command: bash scripts/demo.sh (in a terminal, Enter at the dialog)"
  step=$SECONDS
  python3 "$project/scripts/fresh_machine_demo.py" "$root" "$cache/demo.txt"
  say "the demo command passed in $((SECONDS - step)) s"
  # What the demo's profile installed packs the build too, with its Depends:.
  say "cpack after the demo command"
  in_chroot bash -c 'cd /work/main/build/release && cpack -G DEB >/dev/null &&
    dpkg-deb -f keva_*_amd64.deb Depends | grep libc6 >/dev/null'
fi
if [ "$what" != demo ]; then
  say "the test command: bash scripts/test.sh"
  step=$SECONDS
  in_chroot bash -c 'cd /work/main && bash scripts/test.sh'
  say "the test command passed in $((SECONDS - step)) s"
  say "the .deb files from the release build, installed with apt"
  in_chroot bash -c 'cd /work/main/build/release && cpack -G DEB >/dev/null &&
    bash ../../tests/package/deb_install.sh keva_*_amd64.deb libkeva-dev_*_amd64.deb'
fi
say "all passed in $((SECONDS - started)) s on a fresh Debian 12"
