#!/usr/bin/env bash
# Installs what is missing, builds the tool and runs it on a fresh copy of the
# bundled example, in the folder given as the one argument or, without one, in
# a new scratch folder. The example in the repository is never changed by a
# run, and no folder is ever deleted: a given folder must be empty or new.
#
# The tool pauses ten minutes after its verdict; this script ends it as soon
# as the verdict is printed and says where to look.
#
# CATALOG_FORGE_EXE, when set, names an already built tool to run instead:
# nothing is installed or built (the tests use it).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [ "$#" -gt 1 ]; then
  echo "usage: $0 [FOLDER]  (FOLDER must be empty or not exist yet)" >&2
  exit 2
fi
work="${1:-}"
if [ -n "$work" ]; then
  # The example is copied from the repository: a folder inside it, reached
  # by any path, would receive a copy of the example inside the example.
  case "$(realpath -m -- "$work")/" in
    "$(realpath -- "$root")"/*)
      echo "$work is inside the repository; give an empty or a new folder outside it. Nothing was changed." >&2
      exit 1
      ;;
  esac
fi
if [ -n "$work" ] && { [ -e "$work" ] || [ -L "$work" ]; }; then
  if [ ! -d "$work" ]; then
    echo "$work exists and is not a folder; give an empty or a new folder. Nothing was changed." >&2
    exit 1
  fi
  # A folder that cannot be listed is not known to be empty: it may hold the
  # user's own parameters.txt and Output files.
  if ! listing="$(ls -A -- "$work" 2>/dev/null)"; then
    echo "$work cannot be listed; give an empty or a new folder that you may read. Nothing was changed." >&2
    exit 1
  fi
  if [ -n "$listing" ]; then
    echo "$work is not empty; give an empty or a new folder. Nothing was changed." >&2
    exit 1
  fi
fi

tool="${CATALOG_FORGE_EXE:-}"
if [ -z "$tool" ]; then
  "$root/scripts/install-deps.sh"
  build="$root/build"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"$(nproc)" --target catalog-forge
  tool="$build/catalog-forge"
fi

if [ -z "$work" ]; then
  work="$(mktemp -d -t catalog-forge-example.XXXXXX)"
else
  mkdir -p "$work"
fi
work="$(cd "$work" && pwd)"
cp -R "$root/example/." "$work/"
echo "Running catalog-forge in $work"
echo

# The tool's standard output is read here line by line; its errors go
# straight to the console.
exec {from_tool}< <(cd "$work" && exec "$tool")
tool_pid=$!
trap 'kill "$tool_pid" 2>/dev/null || true' EXIT
verdict=""
while IFS= read -r line <&"$from_tool" || [ -n "$line" ]; do
  printf '%s\n' "$line"
  if [ "$line" = "Success!" ] || [ "$line" = "Failed." ]; then
    verdict="$line"
    break
  fi
done

status=0
if [ -n "$verdict" ]; then
  # Past its verdict the tool only waits; it has nothing left to write.
  kill "$tool_pid" 2>/dev/null || true
  wait "$tool_pid" 2>/dev/null || true
else
  wait "$tool_pid" || status=$?
  echo
  echo "catalog-forge ended without a verdict (exit code $status)."
  [ "$status" -ne 0 ] || status=1
fi
exec {from_tool}<&-
trap - EXIT

echo
echo "The run's files are in $work:"
for entry in "$work"/*; do
  name="${entry##*/}"
  case "$name" in
    Output) note="the objects of every item, one file per catalog" ;;
    "Backup Files") note="the copy of the map as it stood before the run" ;;
    Maps) note="the map, with its catalogs merged in Base.SC2Data/GameData" ;;
    errorLog.txt) note="the first error of the run (empty when there was none)" ;;
    Templates | "Custom Items" | parameters.txt) note="the example's input" ;;
    *) note="" ;;
  esac
  [ -d "$entry" ] && name="$name/"
  if [ -n "$note" ]; then
    printf '  %-16s %s\n' "$name" "$note"
  else
    printf '  %s\n' "$name"
  fi
done
exit "$status"
