#!/usr/bin/env bash
# Runs scripts/run-example.sh with an already built tool: it refuses folders it
# must not write into, and it returns by itself once the tool has printed its
# verdict, ending the tool that would otherwise pause for ten minutes.
# Arguments: the script, the built tool.
set -uo pipefail
script="$1"
tool="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Lists the processes whose working folder is the given one: a tool the
# script left running. Each is ended, so that a failure leaves nothing behind.
tools_left_in() {
  local cwd pid pids=""
  for cwd in $(find /proc -mindepth 2 -maxdepth 2 -name cwd -lname "$1" 2>/dev/null); do
    pid="${cwd#/proc/}"
    pid="${pid%/cwd}"
    pids="$pids $pid"
    kill "$pid" 2>/dev/null
  done
  echo "$pids"
}

# A folder that holds anything, and a file, are refused before anything is
# installed, built or copied; what they hold stays as it was.
mkdir -p "$scratch/full/sub"
echo "months of work" >"$scratch/full/sub/map.txt"
echo "a file" >"$scratch/file"
for target in "$scratch/full" "$scratch/file"; do
  before="$(find "$target" -exec ls -ld --time-style=+%s.%N {} + | sort)"
  CATALOG_FORGE_EXE=/nonexistent/catalog-forge timeout 60 bash "$script" "$target" \
    >"$scratch/out" 2>"$scratch/err" </dev/null
  status=$?
  after="$(find "$target" -exec ls -ld --time-style=+%s.%N {} + | sort)"
  [ "$status" -ne 0 ] && [ "$status" -ne 124 ] || fail "$target: exit code $status, expected a refusal"
  grep -q "^$target .*Nothing was changed\.$" "$scratch/err" || fail "$target: no refusal message: $(cat "$scratch/err")"
  [ ! -s "$scratch/out" ] || fail "$target: wrote to standard output: $(cat "$scratch/out")"
  [ "$before" = "$after" ] || fail "$target: changed"
  rm -f "$scratch/out" "$scratch/err"
done

# Without an argument (in a new folder under TMPDIR) and with an empty folder,
# the example runs and the script returns by itself after the verdict.
mkdir "$scratch/tmp" "$scratch/empty"
for arg in "" "$scratch/empty"; do
  if [ -z "$arg" ]; then
    TMPDIR="$scratch/tmp" CATALOG_FORGE_EXE="$tool" timeout 60 bash "$script" \
      >"$scratch/out" 2>"$scratch/err" </dev/null
  else
    CATALOG_FORGE_EXE="$tool" timeout 60 bash "$script" "$arg" >"$scratch/out" 2>"$scratch/err" </dev/null
  fi
  status=$?
  label="${arg:-no argument}"
  if [ -z "$arg" ]; then
    work="$(find "$scratch/tmp" -mindepth 1 -maxdepth 1)"
  else
    work="$arg"
  fi
  [ "$status" -eq 0 ] || fail "$label: exit code $status: $(cat "$scratch/err")"
  grep -qx "Success!" "$scratch/out" || fail "$label: no verdict: $(cat "$scratch/out")"
  grep -qxF "The run's files are in $work:" "$scratch/out" || fail "$label: does not say where to look"
  grep -q "^  Output/ " "$scratch/out" || fail "$label: does not list Output/"
  [ -f "$work/Output/UnitData.xml" ] || fail "$label: the example did not run in $work"
  [ -s "$scratch/err" ] && fail "$label: errors: $(cat "$scratch/err")"
  left="$(tools_left_in "$work")"
  [ -z "$left" ] || fail "$label: the tool was left running:$left"
done

[ "$failures" -eq 0 ] && echo "run-example.sh: all checks passed"
exit $((failures > 0))
