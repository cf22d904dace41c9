#!/usr/bin/env bash
# The benchmark refuses a working folder that holds anything, a file and a
# link, before it writes or removes anything: what they hold stays as it was.
# An empty folder is taken and filled.
# Argument: the built benchmark.
set -uo pipefail
bench="$1"
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

mkdir -p "$scratch/full/Output" "$scratch/empty"
echo "months of work" >"$scratch/full/map.txt"
echo "<CUnit/>" >"$scratch/full/Output/UnitData.xml"
echo "a file" >"$scratch/file"
ln -s "$scratch/empty" "$scratch/link"
fixtures=("$scratch/full" "$scratch/file" "$scratch/link" "$scratch/empty")
for target in "$scratch/full" "$scratch/file" "$scratch/link"; do
  before="$(find "${fixtures[@]}" -exec ls -ld --time-style=+%s.%N {} + | sort)"
  timeout 120 "$bench" "$target" >"$scratch/out" 2>"$scratch/err" </dev/null
  status=$?
  after="$(find "${fixtures[@]}" -exec ls -ld --time-style=+%s.%N {} + | sort)"
  out="$(cat "$scratch/out")"
  err="$(cat "$scratch/err")"
  rm -f "$scratch/out" "$scratch/err"
  [ "$status" -eq 2 ] || fail "$target: exit code $status, expected a refusal"
  [ "$err" = "run_bench: $target is not an empty folder; give an empty or a new one. Nothing was changed." ] ||
    fail "$target: no refusal message: $err"
  [ -z "$out" ] || fail "$target: wrote to standard output: $out"
  [ "$before" = "$after" ] || fail "$target: changed"
done

timeout 120 "$bench" "$scratch/empty" >"$scratch/out" 2>"$scratch/err" </dev/null
status=$?
[ "$status" -eq 0 ] || fail "an empty folder: exit code $status: $(cat "$scratch/err")"
grep -qx "result: success, .*" "$scratch/out" || fail "an empty folder: no success: $(cat "$scratch/out")"

finish run_bench
