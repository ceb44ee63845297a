#!/usr/bin/env bash
# The vendor watch: downloads the TeamSpeak 3 installer from the vendor's file server the way the
# assistant's download does (src/client/download.cpp: the same download tool arguments, HTTPS
# only, no redirect followed, the same size and time limits) and compares its size and SHA-256
# with the build-time settings, so that a maintainer hears of a replaced or moved file before the
# members do. The settings are taken as scripts/release.sh takes them, `-D` arguments over the
# defaults of cmake/settings.cmake, through a configure of the host build (which also checks them):
#   bash scripts/vendor-watch.sh [-DTAVRELON_VENDOR_HOST=…] [-DTAVRELON_INSTALLER_SHA256=…] [-DTAVRELON_INSTALLER_SIZE=…]
#
# It prints one verdict line, details indented below it, and exits with the verdict's code:
#   unchanged     0  the file is the pinned one
#   changed      10  another file at the address: its size and digest, and the checklist to follow
#   gone         11  the server refused the file: the HTTP status (members read exit status 22)
#   moved        12  the server redirects: the target (members read the checksum's failure)
#   unreachable  13  the download tool failed: its exit status with the help's meaning of it
#   2                the watch itself could not run (arguments, settings, a missing tool)
# Unless the server was unreachable it also looks, with a HEAD request under the same limits,
# whether the vendor publishes the next patch or minor version at the matching address; that is
# a detail line only and never changes the exit code.
#
# For the tests and for a maintainer behind a mirror:
#   TAVRELON_WATCH_CAFILE   authorities (PEM) to trust instead of the system's (curl --cacert)
#   TAVRELON_WATCH_RESOLVE  host:port:address, where to connect for that host (curl --resolve)
# The download goes into a temporary folder (under TMPDIR) that is removed on every way out.
set -uo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

unchanged=0 changed=10 gone=11 moved=12 unreachable=13 broken=2

broken() {
  echo "vendor-watch: $*" >&2
  exit "$broken"
}

for argument in "$@"; do
  case $argument in
    -D?*=*) ;;
    *) broken "usage: bash scripts/vendor-watch.sh [-DNAME=VALUE ...] (not an argument: $argument)" ;;
  esac
done
for needed in cmake curl sha256sum; do
  command -v "$needed" >/dev/null || broken "$needed is missing (bash scripts/deps.sh installs it)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrelon-watch.XXXXXXXX") || broken "no temporary folder"
running=""
# An interrupted watch ends its download tool first, so that nothing writes into the folder any
# more when it goes.
# shellcheck disable=SC2317  # run by the trap below
finish() {
  if [ -n "$running" ]; then
    kill "$running" 2>/dev/null
    wait "$running" 2>/dev/null
  fi
  rm -rf "$work"
}
trap finish EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# Runs the download tool in the background and waits for it, so that a signal to the watch is
# handled at once and not only once the tool has ended (its limit is eight minutes). Its answer
# (the --write-out text) goes to $work/answer, its error message to $work/error.
tool() {
  curl "$@" > "$work/answer" 2> "$work/error" &
  running=$!
  wait "$running"
  local status=$?
  running=""
  return "$status"
}

# The settings as the product's configure settles them; the configure refuses invalid ones.
if ! log=$(cd "$repo" && cmake --preset host -B "$work/settings" "$@" 2>&1); then
  grep -E -A3 '^CMake Error' <<<"$log" >&2 || echo "$log" >&2
  broken "the configure step refuses these settings (see above)"
fi
header=$work/settings/settings/product/settings.h
host=$(sed -n 's/^#define TAVRELON_VENDOR_HOST "\(.*\)"$/\1/p' "$header")
pinned_digest=$(sed -n 's/^#define TAVRELON_INSTALLER_SHA256 "\(.*\)"$/\1/p' "$header")
pinned_size=$(sed -n 's/^#define TAVRELON_INSTALLER_SIZE \([0-9]*\)ULL$/\1/p' "$header")
if [ -z "$host" ] || [ -z "$pinned_digest" ] || [ -z "$pinned_size" ]; then
  broken "$header does not give the vendor host, the installer's digest and size"
fi

# The installer's path on the vendor's server and the size limit, from their one definition in
# src/ as the build reads them (cmake/values.cmake).
cat > "$work/values.cmake" <<'EOF'
include("${PROJECT_SOURCE_DIR}/cmake/values.cmake")
file(WRITE "${OUT}" "${TAVRELON_INSTALLER_PATH}\n${TAVRELON_INSTALLER_LIMIT}\n")
EOF
cmake -DPROJECT_SOURCE_DIR="$repo" -DOUT="$work/values.txt" -P "$work/values.cmake" >&2 ||
  broken "cmake/values.cmake does not find the installer's path and the size limit in src/"
{ read -r path; read -r limit; } < "$work/values.txt"
address="https://$host$path"

# The download tool's arguments of the assistant, in its order; the watch adds only what tells
# it the answer's HTTP status and redirect target (--write-out), and the trust and address of the
# variables below. `-q` keeps a .curlrc out.
arguments=(-q --fail --silent --show-error --proto "=https" --max-time 480 --connect-timeout 30
           --max-filesize "$limit")
# Trust is the system's or the given authorities', never what the environment of this machine
# says (CURL_CA_BUNDLE and OpenSSL's variables, which some machines set globally). An empty
# folder of authorities keeps Debian's curl from trusting its built-in folder of the system's
# authorities beside --cacert.
unset CURL_CA_BUNDLE SSL_CERT_FILE SSL_CERT_DIR
reach=()
if [ -n "${TAVRELON_WATCH_CAFILE:-}" ]; then
  if [ ! -f "$TAVRELON_WATCH_CAFILE" ] || [ ! -r "$TAVRELON_WATCH_CAFILE" ]; then
    broken "the authorities file $TAVRELON_WATCH_CAFILE (TAVRELON_WATCH_CAFILE) cannot be read"
  fi
  mkdir "$work/no-authorities"
  reach+=(--cacert "$TAVRELON_WATCH_CAFILE" --capath "$work/no-authorities")
fi
if [ -n "${TAVRELON_WATCH_RESOLVE:-}" ]; then
  [[ $TAVRELON_WATCH_RESOLVE =~ ^[^:]+:[0-9]+:.+$ ]] ||
    broken "TAVRELON_WATCH_RESOLVE=$TAVRELON_WATCH_RESOLVE is not host:port:address"
  reach+=(--resolve "$TAVRELON_WATCH_RESOLVE")
fi

file=$work/download/$(basename "$path")
mkdir "$work/download"
tool "${arguments[@]}" "${reach[@]}" --write-out '%{http_code} %{redirect_url}' --output "$file" "$address"
status=$?
read -r http target < "$work/answer"
reason=$(head -n 1 "$work/error")

# The help's meaning of an exit status, from its table (docs/hilfe.md: "**exit status N** – …").
meaning() {
  LC_ALL=C sed -n "s/^\*\*exit status $1\*\* – \(.*\)\.\$/\1/p" "$repo/docs/hilfe.md" | head -n 1
}

# Whether the vendor publishes the next patch or minor version of the client, at the address of
# the installer with its version changed, asked with HEAD under the download's own limits. A
# detail line only, never a failure.
newer() {
  local version major minor patch candidate url code seen=""
  version=$(sed -n 's|^/releases/client/\([0-9]\{1,\}\.[0-9]\{1,\}\.[0-9]\{1,\}\)/.*|\1|p' <<<"$path")
  if [ -z "$version" ]; then
    echo "  newer client: not looked for (the installer's path $path names no version)"
    return
  fi
  IFS=. read -r major minor patch <<<"$version"
  for candidate in "$major.$minor.$((patch + 1))" "$major.$((minor + 1)).0"; do
    url="https://$host${path//$version/$candidate}"
    tool "${arguments[@]}" "${reach[@]}" --head --write-out '%{http_code}' --output /dev/null "$url"
    local result=$?
    read -r code < "$work/answer"
    if [ "$result" -eq 0 ] && [[ $code == 2?? ]]; then
      echo "  newer client: $candidate is published at $url"
      return
    fi
    if [ "$result" -ne 0 ] && [ "$result" -ne 22 ]; then
      local help
      help=$(meaning "$result")
      echo "  newer client: not known ($candidate: exit status $result${help:+ – $help})"
      return
    fi
    seen+="${seen:+, }$candidate HTTP $code"
  done
  echo "  newer client: none published at the next versions' addresses ($seen)"
}

if [ "$status" -eq 0 ] && [[ $http == 3?? ]]; then
  echo "moved: HTTP $http to ${target:-(no Location given)}"
  echo "  address: $address"
  echo "  the assistant follows no redirect: members download the answer's page and read the checksum's failure"
  newer
  exit "$moved"
fi
if [ "$status" -eq 0 ]; then
  size=0
  [ -f "$file" ] && size=$(stat -c %s -- "$file")
  if [ -f "$file" ]; then
    digest=$(sha256sum < "$file" | cut -d' ' -f1)
  else
    digest=$(sha256sum < /dev/null | cut -d' ' -f1)
  fi
  if [ "$size" = "$pinned_size" ] && [ "$digest" = "$pinned_digest" ]; then
    echo "unchanged: $size bytes, sha256 $digest"
    echo "  address: $address"
    newer
    exit "$unchanged"
  fi
  echo "changed: the vendor's file is now $size bytes, sha256 $digest"
  echo "  pinned:    $pinned_size bytes, sha256 $pinned_digest"
  echo "  address:   $address"
  echo "  checklist: docs/maintaining.md, \"The vendor publishes a new TeamSpeak 3 installer\""
  echo "  cmake:     -DTAVRELON_INSTALLER_SIZE=$size -DTAVRELON_INSTALLER_SHA256=$digest"
  if [ "$digest" = "$pinned_digest" ]; then
    echo "  the digest is the pinned one: only TAVRELON_INSTALLER_SIZE is wrong (it scales the progress)"
  else
    echo "  members read the checksum's failure after the whole download"
  fi
  if [ "$size" -eq 0 ] || [ "$size" -ge "$limit" ]; then
    echo "  the assistant refuses this size: an installer has 1 to $((limit - 1)) bytes"
  elif [ "$(head -c 2 -- "$file")" != MZ ]; then
    echo "  the file does not start with MZ: it is no Windows program, so not an installer"
  fi
  newer
  exit "$changed"
fi
if [ "$status" -eq 22 ]; then
  echo "gone: HTTP $http at $address"
  echo "  download tool: $reason"
  help=$(meaning 22)
  echo "  members read exit status 22${help:+ – $help}"
  newer
  exit "$gone"
fi
help=$(meaning "$status")
[ -n "$help" ] || help="not in the help's table (curl's manual: EXIT CODES)"
echo "unreachable: exit status $status – $help"
echo "  address: $address"
[ -n "$reason" ] && echo "  download tool: $reason"
echo "  members read exit status $status"
exit "$unreachable"
