# Sourced by the script tests: a scratch folder that is removed at exit, fail
# to report and count a failed check, finish to end with the verdict.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Argument: what was checked.
finish() {
  [ "$failures" -eq 0 ] && echo "$1: all checks passed"
  exit $((failures > 0))
}
