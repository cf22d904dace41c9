#!/usr/bin/env bash
# Installs what is missing, builds the tool and runs it on a fresh copy of the
# bundled example. The example in the repository is never changed by a run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target catalog-forge
work="${1:-$(mktemp -d /tmp/catalog-forge-example.XXXXXX)}"
rm -rf "$work"
mkdir -p "$work"
cp -R "$root/example/." "$work/"
echo "Running catalog-forge in $work (it waits ten minutes after its verdict; Ctrl+C ends it)"
echo
cd "$work"
exec "$build/catalog-forge"
