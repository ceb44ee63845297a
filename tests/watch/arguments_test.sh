#!/usr/bin/env bash
# The vendor watch hands the download tool the assistant's own arguments. The assistant's side
# is what its download really hands the stand-in download tool (tests/fixtures/curl.cpp records
# it) in windows.Install.DownloadToolArgumentsAndSuccess, run here under Wine; the watch's side is
# what it hands the machine's curl through the recording wrapper (tests/watch/curl.sh), with the
# test variant's vendor host given as its setting. Beside the output file's path, the watch may
# only add --write-out (the answer's status and redirect target) and the trust and address of
# TAVRELON_WATCH_CAFILE and TAVRELON_WATCH_RESOLVE; everything else, the size and time limits,
# the order and the address included, must be the same.
#   bash tests/watch/arguments_test.sh SOURCE BUILD WINE INSTALL_TEST_PROGRAM
set -u
src=$1 build=$2 wine=$3 program=$4
test=Install.DownloadToolArgumentsAndSuccess
work=$build/watch-arguments
rm -rf "$work"
mkdir -p "$work/bin" "$work/tmp"

bash "$src/tests/launch.sh" "$wine" "$program" --gtest_filter="$test" || {
  echo "FAIL: $test did not pass, so its record of the assistant's arguments is not to be trusted"
  exit 1
}
record=$build/install-tests/$test/curl.txt
[ -f "$record" ] || { echo "FAIL: $test left no record at $record"; exit 1; }
# The record: how the tool's window was asked to show, its standard handles, then its arguments.
mapfile -t assistant < <(tail -n +3 "$record" | tr -d '\r')
url=${assistant[${#assistant[@]} - 1]}
host=$(sed -n 's|^https://\([^/]*\)/.*|\1|p' <<<"$url")
[ -n "$host" ] || { echo "FAIL: the assistant's last argument is no https address: $url"; exit 1; }

# The watch, with the assistant's vendor host resolved to an address where nothing listens: the
# download is refused at once, and no name is looked up.
printf '#!/bin/sh\nexec bash "%s/tests/watch/curl.sh" "$@"\n' "$src" > "$work/bin/curl"
chmod +x "$work/bin/curl"
WATCH_CURL_REAL=$(command -v curl)
export PATH=$work/bin:$PATH WATCH_CURL_REAL WATCH_CURL_RECORD=$work/record TMPDIR=$work/tmp
export TAVRELON_WATCH_RESOLVE=$host:443:127.0.0.2
unset TAVRELON_WATCH_CAFILE WATCH_CURL_MAX_TIME WATCH_CURL_CONNECT_TIMEOUT
bash "$src/scripts/vendor-watch.sh" -DTAVRELON_VENDOR_HOST="$host"
echo "(the watch's exit code: $?)"
# Its first run of the tool is the download.
mapfile -t watch < <(sed -n '2,/^end$/p' "$work/record" | sed '$d')

# A list one a line with the output file's path as FILE; with "watch" first, without the options
# (and their values) that the watch may add.
normal() {
  local side=$1 argument
  shift
  while [ $# -gt 0 ]; do
    argument=$1
    shift
    case $argument in
      --output) printf '%s\nFILE\n' "$argument"; shift ;;
      --write-out | --cacert | --capath | --resolve)
        if [ "$side" = watch ]; then shift; else echo "$argument"; fi ;;
      *) echo "$argument" ;;
    esac
  done
}
expected=$(normal assistant "${assistant[@]}")
got=$(normal watch "${watch[@]}")
echo "the assistant's download tool arguments:"
mapfile -t shown <<<"$expected"
printf '  %s\n' "${shown[@]}"
if [ "$got" != "$expected" ]; then
  echo "FAIL: the watch's differ (- the assistant's, + the watch's):"
  diff <(echo "$expected") <(echo "$got") | sed 's/^/  /'
  exit 1
fi
echo "the watch's are the same"
