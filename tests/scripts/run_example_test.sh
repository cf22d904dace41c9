#!/usr/bin/env bash
# Runs scripts/run-example.sh with an already built tool: it refuses folders it
# must not write into, and it returns by itself once the tool has printed its
# verdict, ending the tool that would otherwise pause for ten minutes.
# Arguments: the script, the built tool.
set -uo pipefail
script="$1"
tool="$2"
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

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

# Runs the script, as the given user when one is named, on the target: the
# target must be refused before anything is installed, built or copied, and
# what it holds, and the example, must stay as they were. Arguments: a label,
# the target, the folder whose entries are compared, the user (or "").
expect_refusal() {
  local label="$1" target="$2" watched="$3" user="$4" before after status
  local as_user=()
  [ -z "$user" ] || as_user=(setpriv --reuid="$user" --regid="$user" --clear-groups)
  before="$(find "$watched" "$example" -exec ls -ld --time-style=+%s.%N {} + | sort)"
  CATALOG_FORGE_EXE=/nonexistent/catalog-forge timeout 60 "${as_user[@]}" bash "$script" "$target" \
    >"$scratch/out" 2>"$scratch/err" </dev/null
  status=$?
  after="$(find "$watched" "$example" -exec ls -ld --time-style=+%s.%N {} + | sort)"
  [ "$status" -ne 0 ] && [ "$status" -ne 124 ] || fail "$label: exit code $status, expected a refusal"
  grep -q "^$target .*Nothing was changed\.$" "$scratch/err" || fail "$label: no refusal message: $(cat "$scratch/err")"
  [ ! -s "$scratch/out" ] || fail "$label: wrote to standard output: $(cat "$scratch/out")"
  [ "$before" = "$after" ] || fail "$label: changed"
  rm -f "$scratch/out" "$scratch/err"
}

root="$(cd "$(dirname "$script")/.." && pwd)"
example="$root/example"

# A folder that holds anything, and a file.
mkdir -p "$scratch/full/sub"
echo "months of work" >"$scratch/full/sub/map.txt"
echo "a file" >"$scratch/file"
expect_refusal "a full folder" "$scratch/full" "$scratch/full" ""
expect_refusal "a file" "$scratch/file" "$scratch/file" ""

# A folder inside the repository, by its own path or through a link: the
# example would be copied into itself.
ln -s "$example" "$scratch/to-example"
for target in "$example/sub" "$scratch/to-example/sub"; do
  if [ -e "$example/sub" ]; then
    fail "$example/sub exists before the run"
    break
  fi
  expect_refusal "$target" "$target" "$example" ""
  [ ! -e "$example/sub" ] || { fail "$target: made a folder in the example"; rm -rf "$example/sub"; }
done

# A folder that its user may write into but not list may hold their own
# parameters.txt and Output files: it must not be taken for empty. Only an
# unprivileged user can be refused the listing.
if [ "$(id -u)" -eq 0 ]; then
  chmod 755 "$scratch"
  mkdir -p "$scratch/unlistable/Output"
  echo "MapPath=Mine.SC2Map" >"$scratch/unlistable/parameters.txt"
  echo "<CUnit/>" >"$scratch/unlistable/Output/UnitData.xml"
  chown -R 65534:65534 "$scratch/unlistable"
  chmod 300 "$scratch/unlistable"
  expect_refusal "an unlistable folder" "$scratch/unlistable" "$scratch/unlistable" 65534
  chmod 755 "$scratch"/unlistable
  chmod 700 "$scratch"
else
  echo "SKIP: an unlistable folder: only root can run the script as another user"
fi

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

finish run-example.sh
