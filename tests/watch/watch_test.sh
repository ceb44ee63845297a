#!/usr/bin/env bash
# The vendor watch (scripts/vendor-watch.sh) with the machine's own curl against the stand-in of
# the vendor's file server (tests/https: HTTPS on 127.0.0.1:443, certificates from a throw-away
# authority): each verdict with its exit code and the lines a maintainer acts on, the limits and
# the trust the download tool gets, and an empty temporary folder after every run, an interrupted
# one included. The machine's global trust variables are set to trust the stand-in, as a machine
# may set them for everything; the watch must not take them.
#   bash tests/watch/watch_test.sh SOURCE WORK INSTALLER_PATH
# INSTALLER_PATH is the installer's path on the vendor's server as the product names it.
set -u
src=$1 work=$2 path=$3
https=$work/https
rm -rf "$work"
mkdir -p "$work/tmp" "$work/bin"
trap 'bash "$src/tests/https/stop.sh" "$https"' EXIT

# The vendor's file: a stand-in installer, served from this file as it is at each request.
pristine=$work/installer.pristine
installer=$work/installer.exe
{ printf 'MZ'; head -c 65534 /dev/urandom; } > "$pristine"
cp "$pristine" "$installer"
size=$(stat -c %s "$pristine")
digest=$(sha256sum < "$pristine" | cut -d' ' -f1)
bash "$src/tests/https/start.sh" "$https" "$installer" "$path" || exit 1

# The download tool through the recording wrapper (tests/watch/curl.sh), nothing of a proxy.
WATCH_CURL_REAL=$(command -v curl)
printf '#!/bin/sh\nexec bash "%s/tests/watch/curl.sh" "$@"\n' "$src" > "$work/bin/curl"
chmod +x "$work/bin/curl"
export PATH=$work/bin:$PATH WATCH_CURL_REAL WATCH_CURL_RECORD=$work/record TMPDIR=$work/tmp
unset https_proxy HTTPS_PROXY all_proxy ALL_PROXY WATCH_CURL_MAX_TIME WATCH_CURL_CONNECT_TIMEOUT
# The machine's trust, pointed at the stand-in's authority.
mkdir -p "$work/trusted"
cp "$https/server.ca.pem" "$work/trusted/"
openssl rehash "$work/trusted" 2>/dev/null
export CURL_CA_BUNDLE=$https/server.ca.pem SSL_CERT_FILE=$https/server.ca.pem SSL_CERT_DIR=$work/trusted
export TAVRELON_WATCH_CAFILE=$https/server.ca.pem
unset TAVRELON_WATCH_RESOLVE
settings=(-DTAVRELON_VENDOR_HOST=localhost -DTAVRELON_INSTALLER_SHA256="$digest"
          -DTAVRELON_INSTALLER_SIZE="$size")
address=https://localhost$path

# The next patch and minor versions' addresses, for the stand-in to publish.
version=$(sed -n 's|^/releases/client/\([0-9.]*\)/.*|\1|p' <<<"$path")
IFS=. read -r major minor patch <<<"$version"
next_patch=$major.$minor.$((patch + 1)) next_minor=$major.$((minor + 1)).0
patch_address=https://localhost${path//$version/$next_patch}
minor_address=https://localhost${path//$version/$next_minor}

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Sets the stand-in's mode and waits until it has acted on it (its port shut for "closed", open
# for every other), and what it publishes besides the installer (paths, one an argument).
serve() {
  local mode=$1 want=listening
  shift
  [ "$mode" = closed ] && want=closed
  printf '%s\n' "$@" > "$https/published"
  echo "$mode" > "$https/mode"
  for _ in $(seq 500); do
    [ "$(cat "$https/state" 2>/dev/null)" = "$want" ] && return 0
    sleep 0.02
  done
  fail "the stand-in did not take up mode $mode"
  return 1
}

# Runs the watch with the settings and further arguments; checks its exit code, that its first
# line is FIRST (unless that is empty), that each further expected line is one of its lines, and that its temporary
# folder is gone.
#   check NAME CODE FIRST [LINE ...] [-- WATCH ARGUMENTS ...]
check() {
  local name=$1 code=$2 first=$3 output status line
  shift 3
  local lines=() extra=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do lines+=("$1"); shift; done
  [ $# -gt 0 ] && shift && extra=("$@")
  : > "$WATCH_CURL_RECORD"
  output=$(bash "$src/scripts/vendor-watch.sh" "${settings[@]}" "${extra[@]}" 2>&1)
  status=$?
  echo "--- $name (exit $status)"
  echo "$output"
  [ "$status" -eq "$code" ] || fail "$name: exit code $status, expected $code"
  [ -z "$first" ] || [ "$(head -n 1 <<<"$output")" = "$first" ] || fail "$name: the first line is not: $first"
  for line in "${lines[@]}"; do
    grep -qxF -- "$line" <<<"$output" || fail "$name: no line: $line"
  done
  [ -z "$(ls -A "$work/tmp")" ] || fail "$name: left behind in TMPDIR: $(ls -A "$work/tmp")"
}

# The checklist the verdict `changed` names is a section of the maintainer's guide.
grep -qxF '## The vendor publishes a new TeamSpeak 3 installer' "$src/docs/maintaining.md" ||
  fail "docs/maintaining.md has no section \"The vendor publishes a new TeamSpeak 3 installer\""

serve whole "${minor_address#https://localhost}"
check "the pinned file; the next minor version is out" 0 "unchanged: $size bytes, sha256 $digest" \
  "  address: $address" "  newer client: $next_minor is published at $minor_address"
# The pinned file with a wrong expected size: the setting is to be mended.
check "the pinned file, another size set" 10 "changed: the vendor's file is now $size bytes, sha256 $digest" \
  "  the digest is the pinned one: only TAVRELON_INSTALLER_SIZE is wrong (it scales the progress)" \
  -- -DTAVRELON_INSTALLER_SIZE=$((size + 1))

# One byte of the vendor's file is another.
serve whole
python3 -c 'import sys; f = open(sys.argv[1], "r+b"); f.seek(1000); b = f.read(1); f.seek(1000); f.write(bytes([b[0] ^ 1]))' "$installer"
new_digest=$(sha256sum < "$installer" | cut -d' ' -f1)
[ "$new_digest" != "$digest" ] || fail "the changed byte did not change the digest"
check "one byte changed" 10 "changed: the vendor's file is now $size bytes, sha256 $new_digest" \
  "  pinned:    $size bytes, sha256 $digest" \
  "  checklist: docs/maintaining.md, \"The vendor publishes a new TeamSpeak 3 installer\"" \
  "  cmake:     -DTAVRELON_INSTALLER_SIZE=$size -DTAVRELON_INSTALLER_SHA256=$new_digest" \
  "  newer client: none published at the next versions' addresses ($next_patch HTTP 404, $next_minor HTTP 404)"
# An empty answer is refused by the assistant whatever its digest.
: > "$installer"
check "an empty file" 10 "changed: the vendor's file is now 0 bytes, sha256 $(sha256sum < /dev/null | cut -d' ' -f1)" \
  "  the assistant refuses this size: an installer has 1 to $((200 * 1024 * 1024 - 1)) bytes"
cp "$pristine" "$installer"

serve missing "${patch_address#https://localhost}"
check "404; the next patch version is out" 11 "gone: HTTP 404 at $address" \
  "  members read exit status 22 – der Server hat die Datei verweigert" \
  "  newer client: $next_patch is published at $patch_address"
serve moved
check "a redirect" 12 "moved: HTTP 301 to https://localhost/releases/client/moved.exe" \
  "  newer client: none published at the next versions' addresses ($next_patch HTTP 404, $next_minor HTTP 404)"

# The stand-in declares 300 MiB: the size limit ends the download before the body.
serve huge
check "over the size limit" 13 "unreachable: exit status 63 – die Datei ist größer als 200 MiB" \
  "  download tool: curl: (63) Maximum file size exceeded"
# Too slow: the wrapper lowers the watch's limit (480 s for the whole download, 30 s to connect)
# to 2 s, the record shows what the watch asked for.
serve stall
export WATCH_CURL_MAX_TIME=2
check "headers and half the file, then nothing" 13 "unreachable: exit status 28 – die Zeit ist abgelaufen"
unset WATCH_CURL_MAX_TIME
grep -A1 -xF -- --max-time "$WATCH_CURL_RECORD" | grep -qxF 480 ||
  fail "the watch did not ask for --max-time 480"
serve silent
export WATCH_CURL_CONNECT_TIMEOUT=2
check "no answer to the connection" 13 "unreachable: exit status 28 – die Zeit ist abgelaufen"
unset WATCH_CURL_CONNECT_TIMEOUT
grep -A1 -xF -- --connect-timeout "$WATCH_CURL_RECORD" | grep -qxF 30 ||
  fail "the watch did not ask for --connect-timeout 30"

serve stranger
check "a certificate from another authority" 13 \
  "unreachable: exit status 60 – dem Zertifikat des Servers wurde nicht vertraut"
# Without TAVRELON_WATCH_CAFILE only the system's authorities count, not the stand-in's that the
# machine's variables name.
serve whole
unset TAVRELON_WATCH_CAFILE
check "the system's authorities" 13 "unreachable: exit status 60 – dem Zertifikat des Servers wurde nicht vertraut"
export TAVRELON_WATCH_CAFILE=$https/server.ca.pem
serve closed
check "nothing listens" 13 "unreachable: exit status 7 – keine Verbindung zum Server"
serve whole
export TAVRELON_WATCH_RESOLVE=localhost:443:127.0.0.2
check "the host resolved to where nothing listens" 13 "unreachable: exit status 7 – keine Verbindung zum Server"
unset TAVRELON_WATCH_RESOLVE

# Settings that the configure refuses: the watch does not run.
check "a digest that is none" 2 "" \
  "vendor-watch: the configure step refuses these settings (see above)" -- -DTAVRELON_INSTALLER_SHA256=abc

# Interrupted while the download tool waits on a stalled server: the tool ends with the watch,
# and the temporary folder with the half file goes.
serve stall
: > "$WATCH_CURL_RECORD"
: > "$https/requests.log"
bash "$src/scripts/vendor-watch.sh" "${settings[@]}" > "$work/interrupted" 2>&1 &
watch=$!
for _ in $(seq 500); do grep -q ' stall 200 ' "$https/requests.log" && break; sleep 0.02; done
grep -q ' stall 200 ' "$https/requests.log" || fail "interrupted: the download did not start"
kill -TERM "$watch"
wait "$watch"
status=$?
echo "--- interrupted (exit $status)"
[ "$status" -eq 143 ] || fail "interrupted: exit code $status, expected 143"
tool=$(sed -n 's/^curl //p' "$WATCH_CURL_RECORD" | head -n 1)
if [ -n "$tool" ] && kill -0 "$tool" 2>/dev/null; then
  fail "interrupted: the download tool (process $tool) still runs"
fi
# The stalled connection ended because the tool left, not because the stand-in waited it out.
for _ in $(seq 500); do grep -q '^- - stall ' "$https/requests.log" && break; sleep 0.02; done
grep -qxF -- '- - stall left 0' "$https/requests.log" ||
  fail "interrupted: the stalled download was not ended with the watch: $(grep '^- - stall ' "$https/requests.log")"
[ -z "$(ls -A "$work/tmp")" ] || fail "interrupted: left behind in TMPDIR: $(ls -A "$work/tmp")"

echo "$failures failures"
[ "$failures" -eq 0 ]
