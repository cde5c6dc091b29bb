#!/usr/bin/env bash
# Builds and runs the tests: the dev build, then under ASan and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
for preset in dev asan; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" --parallel 2
  ctest --preset "$preset"
done
