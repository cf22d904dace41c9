#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
build="$root/build"
# CI sets CATALOG_FORGE_WERROR=ON so that a warning fails its build; a user's
# own run keeps warnings as warnings (the value is passed every time, so the
# cached build folder follows whoever ran last).
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCATALOG_FORGE_TESTS=ON -DCATALOG_FORGE_BENCH=ON \
  -DCATALOG_FORGE_WERROR="${CATALOG_FORGE_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 300
