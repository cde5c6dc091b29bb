#!/usr/bin/env bash
# Builds and runs the tests: the Linux build, then under ASan and UBSan,
# then the 32-bit and 64-bit Windows builds and their packages under Wine,
# then the Debian package.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# --- Linux ---
# A failed test runs once more, as the Windows ones below: the box centred on
# its window under openbox (kyoyu_framed_window) was placed off its window's
# centre in two runs of a day under load, and passes run again.
for preset in dev asan; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" --parallel 2
  ctest --preset "$preset" --repeat until-pass:2
done

# --- Windows, under Wine ---
# Both builds, cross-built with MinGW-w64; win32 first, as the 64-bit build's
# tests run its programs beside their own. The suites of each run inside one
# Wine session (scripts/wine/session.sh: a private prefix of the build's kind,
# 32- or 64-bit, and the Japanese locale in build-winNN/wine, an X server of
# its own, a persistent wineserver; both servers are stopped at its end).
# The packages come first: the suites install the installer.
# A failed Windows test runs once more, and fails the run only if it fails
# again: under load Wine 8 now and then ends a program before its main, with
# status 1 and no word (WINEDEBUG=-all, which the suites need for clean
# output, hides why; seen twice in a day of runs, in different suites).
for preset in win32 win64; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" --parallel 2
  cmake --build --preset "$preset" --target package
  scripts/wine/session.sh "build-$preset" ctest --preset "$preset" --repeat until-pass:2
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
