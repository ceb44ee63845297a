# shellcheck shell=bash
# The checks of the shell test programs, sourced by each: `check WHAT COMMAND...` runs the command
# and prints "ok: WHAT", or "FAILED: WHAT" on standard error and counts it; `finish` ends the
# program with exit code 1 and the count when any check failed.
failures=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}
finish() {
  [ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
}
