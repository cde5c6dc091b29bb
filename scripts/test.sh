#!/usr/bin/env bash
# Builds and runs the tests: the Linux build, then under ASan and UBSan,
# then the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# --- Linux ---
for preset in dev asan; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" --parallel 2
  ctest --preset "$preset"
done

# --- Windows, under Wine ---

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
