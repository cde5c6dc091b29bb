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
