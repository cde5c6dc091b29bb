#!/usr/bin/env bash
# Builds and runs the tests: the Linux build, then under ASan and UBSan,
# then the benchmarks, each run once, then the 32-bit and 64-bit Windows
# builds and their packages under Wine, then the Debian package.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# --- Linux ---
for preset in dev asan; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" --parallel 2
  ctest --preset "$preset"
done

# --- Benchmarks ---
# Built, and each run once and briefly, so that they keep building and
# running; their figures are not judged here (bench/README.md says how to
# measure). In a session of their own, as a window test's (a /dev/shm,
# home and runtime folder of its own): the start-up probe is the window,
# which takes _comm8086_, and Qt keeps caches in a home.
cmake --preset bench
cmake --build --preset bench --parallel 2
tests/support/window/PrivateSessionRun.sh --no-session-bus sh -ec '
  build-bench/bin/kyoyu-block-bench --benchmark_min_time=0.01
  bench/watch-cost.sh build-bench 1 3
  bench/window-startup.sh build-bench 1'

# --- Windows, under Wine ---
# Both builds, cross-built with MinGW-w64; win32 first, as the 64-bit build's
# tests run its programs beside their own. The suites of each run inside one
# Wine session (scripts/wine/session.sh: a private prefix of the build's kind,
# 32- or 64-bit, and the Japanese locale in build-winNN/wine, an X server of
# its own, a persistent wineserver, a /dev/shm of its own; both servers are
# stopped at its end).
# The packages come first: the suites install the installer.
for preset in win32 win64; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" --parallel 2
  cmake --build --preset "$preset" --target package
  scripts/wine/session.sh "build-$preset" ctest --preset "$preset"
done

# --- Debian package ---
# Built in place, as Debian builds it, without the tests (they ran above).
# The package files land in .. and move to build-deb/; debian/rules clean
# then takes away what the build left in the tree. Lintian's errors fail the
# run, its warnings are only shown.
desktop-file-validate app/org.example.kyoyu.desktop
appstreamcli validate --no-net app/org.example.kyoyu.metainfo.xml
dpkg-buildpackage -us -uc -b -j2
package_version="$(dpkg-parsechangelog -S Version)_$(dpkg-architecture -q DEB_HOST_ARCH)"
rm -rf build-deb && mkdir build-deb
mv "../kyoyu_$package_version".{deb,buildinfo,changes} "../kyoyu-dbgsym_$package_version.deb" build-deb/
debian/rules clean
lintian --fail-on error "build-deb/kyoyu_$package_version.changes"
# What the package holds, unpacked: every promised file, a desktop entry and
# metainfo that find each other, and the changelog's version in --version.
dpkg-deb -x "build-deb/kyoyu_$package_version.deb" build-deb/root
for path in usr/bin/kyoyu usr/bin/kyoyu-block \
    usr/share/applications/org.example.kyoyu.desktop \
    usr/share/icons/hicolor/scalable/apps/kyoyu.svg \
    usr/share/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128,256x256}/apps/kyoyu.png \
    usr/share/metainfo/org.example.kyoyu.metainfo.xml \
    usr/share/man/man1/kyoyu.1.gz usr/share/man/man1/kyoyu-block.1.gz \
    usr/share/man/ja/man1/kyoyu.1.gz usr/share/man/ja/man1/kyoyu-block.1.gz \
    usr/share/locale/ja/LC_MESSAGES/kyoyu.mo \
    usr/share/bash-completion/completions/kyoyu-block \
    usr/lib/kyoyu/windows/kyoyu-block.exe; do
  [ -f "build-deb/root/$path" ] || { echo "the package lacks /$path" >&2; exit 1; }
done
appstreamcli validate-tree --no-net build-deb/root
upstream_version="$(dpkg-parsechangelog -S Version | sed 's/^[0-9]*://; s/-[^-]*$//')"
build-deb/root/usr/bin/kyoyu-block --version | grep -Fqx "kyoyu-block $upstream_version" ||
  { echo "kyoyu-block --version does not say $upstream_version" >&2; exit 1; }
build-deb/root/usr/bin/kyoyu --version | grep -Fqx "kyoyu $upstream_version" ||
  { echo "kyoyu --version does not say $upstream_version" >&2; exit 1; }
# The Windows bridge it carries for Proton runs under Wine, and is this version.
scripts/wine/session.sh build-win32 wine build-deb/root/usr/lib/kyoyu/windows/kyoyu-block.exe --version |
  grep -Fqx "kyoyu-block $upstream_version" ||
  { echo "the package's kyoyu-block.exe --version does not say $upstream_version" >&2; exit 1; }
# The metainfo's release history is written by hand: its newest entry must be this one.
newest_release="$(grep -m1 -o '<release version="[^"]*"' app/org.example.kyoyu.metainfo.xml | cut -d'"' -f2 || true)"
[ "$newest_release" = "$upstream_version" ] ||
  { echo "the metainfo's newest release is '$newest_release', not $upstream_version" >&2; exit 1; }
