#!/usr/bin/env bash
# Installs, on Debian 12, every package the build, the tests and the window need.
set -euo pipefail

packages=(
  # Linux build, tests and benchmarks
  cmake ninja-build g++ pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev libboost-dev
  qt6-base-dev
  fonts-ipafont-gothic
  xvfb xauth xdotool openbox x11-utils imagemagick libx11-dev
  # Windows build (MinGW-w64, posix threads) and its tests under 32-bit Wine
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine32:i386 locales
  # Wine's own faces (Marlett draws the title bar's buttons, Tahoma the dialogs)
  fonts-wine
  # Debian package: its build (dpkg-buildpackage checks build-essential), the
  # manual pages' scdoc, lintian, and the desktop entry's and metainfo's checks
  build-essential debhelper dpkg-dev fakeroot scdoc lintian desktop-file-utils appstream
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
# wine32 is an i386 package.
dpkg --print-foreign-architectures | grep -qx i386 || "${sudo[@]}" dpkg --add-architecture i386
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
