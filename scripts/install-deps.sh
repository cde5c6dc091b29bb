#!/usr/bin/env bash
# Installs, on Debian 12, every package the build, the tests and the window need.
set -euo pipefail

packages=(
  # Linux build, tests and benchmarks
  cmake ninja-build g++ pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev libboost-dev
  # Qt; its SVG image plugin draws the window's icon, its own texts' Japanese
  # translations (the edit boxes' menu, the box's button), its Wayland
  # platform, which the window is tried on under weston
  qt6-base-dev libqt6svg6 qt6-translations-l10n qt6-wayland weston
  # The icon's PNG sizes, drawn from its SVG at build time
  librsvg2-bin
  # The Wayland window test drives its windows through the accessibility bus
  # (weston takes no input from outside): a session bus, AT-SPI, pyatspi
  dbus-daemon at-spi2-core python3-pyatspi
  fonts-ipafont-gothic
  # A Latin face alone, for the window's test without a Japanese one
  fonts-dejavu-core
  xvfb xauth xdotool openbox x11-utils imagemagick libx11-dev
  # The locales' sources, from which the tests build the Japanese and Western
  # locales they run in with localedef, in folders of their own (LOCPATH):
  # the machine's locales are left as they are
  locales
  # Windows builds (MinGW-w64, posix threads), their tests under Wine (wine32
  # runs 32-bit programs, wine64 64-bit ones, both in a 64-bit prefix) and
  # their installers (nsis)
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine32:i386 wine64
  nsis
  # Wine's own faces (Marlett draws the title bar's buttons, Tahoma the dialogs)
  fonts-wine
  # Debian package: its build (dpkg-buildpackage checks build-essential), the
  # manual pages' scdoc and groff (their test renders them), lintian, and the desktop entry's and metainfo's checks
  build-essential debhelper dpkg-dev fakeroot scdoc groff-base lintian desktop-file-utils appstream
  # kyoyu-block's catalogue: msgfmt compiles it, xgettext and msgcmp check it
  gettext
  # kyoyu-block's completion is tried in the shell that loads it; a Python
  # reader maps a block as another program would
  bash-completion python3
  # Every call of kyoyu-block on a block failed in turn (strace -e inject),
  # and the benchmarks' count of the calls an attach makes
  strace
  # What screen readers find through AT-SPI, on a session bus of a test's own
  # (pyatspi reads the tree); and the stack with X11 autolaunch, where no
  # session bus runs, which the window must not wait on
  dbus-daemon dbus-x11 at-spi2-core python3-pyatspi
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
