#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
build="$root/build"
# CI sets CATALOG_FORGE_WERROR=ON so that a warning fails its build; a user's
# own run keeps warnings as warnings (the value is passed every time, so the
# cached build folder follows whoever ran last).
# CI sets CATALOG_FORGE_FORTIFY=ON too, so that the tree is built with the C
# library's checked calls (__open_2 and the like) in place of the plain ones,
# as distributions build it, and the tests must pass against those as well.
# The flags are passed every time, as above, with CFLAGS and CXXFLAGS first.
fortify=""
if [ "${CATALOG_FORGE_FORTIFY:-OFF}" = ON ]; then
  fortify="-D_FORTIFY_SOURCE=2"
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCATALOG_FORGE_TESTS=ON -DCATALOG_FORGE_BENCH=ON \
  -DCATALOG_FORGE_WERROR="${CATALOG_FORGE_WERROR:-OFF}" \
  -DCMAKE_C_FLAGS="${CFLAGS:-} $fortify" -DCMAKE_CXX_FLAGS="${CXXFLAGS:-} $fortify" >/dev/null
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure -j"$(nproc)" --timeout 300
