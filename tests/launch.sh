#!/usr/bin/env bash
# Starts a Windows test program under Wine for CTest (the cross build's emulator). A program that
# printed nothing at all and ended within QUIET_MS never started: every test program built here
# prints its opening line first. Now and then `wine` itself ended within 20 ms without a word; the
# one cause found for that (a heap where Wine maps its shared page) the fixed layout sourced below
# rules out (scripts/fixed-layout.sh). A silent start that still happens is made once more and
# named in the run's summary, so that it is seen and its cause can be found; every other outcome,
# failures included, is the test's. A start made again is said on standard error and, when
# TAVRELON_RETRIED names a file, appended to it as "NAME (no output)", NAME being TAVRELON_TEST
# (CTest's name of the test) or else the command line. A program that stays silent fails.
#   bash tests/launch.sh WINE PROGRAM [ARGUMENTS...]   (exit code: the last start's)
# Standard output and standard error of the program arrive together on standard output.
set -u
source "$(dirname "$0")/../scripts/fixed-layout.sh"
QUIET_MS=5000
wine=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
starts=0

# One start: the program's output goes to a file of its own, $out, and passes through as it
# comes; sets status and took (milliseconds). The output goes through a file, not a pipe: the first program of a Wine
# session starts the wineserver and Wine's own background programs, which keep its standard
# handles open as long as the session lasts, so a reader of a pipe would wait for that end.
start() {
  local begun wine_pid
  begun=$(date +%s%N)
  starts=$((starts + 1))
  out=$work/start$starts
  "$wine" "$@" > "$out" 2>&1 &
  wine_pid=$!
  tail -s 0.1 -n +1 -f --pid="$wine_pid" "$out"
  wait "$wine_pid"
  status=$?
  took=$((($(date +%s%N) - begun) / 1000000))
}

start "$@"
if [ ! -s "$out" ] && [ "$took" -lt "$QUIET_MS" ]; then
  name=${TAVRELON_TEST:-$*}
  echo "launch.sh: $name printed nothing and ended after $took ms with exit code $status:" \
    "it never started; starting it once more" >&2
  [ -n "${TAVRELON_RETRIED:-}" ] && echo "$name (no output)" >> "$TAVRELON_RETRIED"
  start "$@"
fi
if [ ! -s "$out" ]; then
  echo "launch.sh: ${TAVRELON_TEST:-$*} printed nothing (exit code $status after $took ms):" \
    "it never ran" >&2
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
