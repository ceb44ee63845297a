#!/usr/bin/env bash
# scripts/installer-digest.sh on stand-in files: the size and SHA-256 it prints against stat and
# openssl's digest of the same file, and the files it must refuse (none, empty, a folder, a saved
# web page) with a reason and without printing a digest.
#   installer_digest_test.sh SOURCE
set -uo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/../checks.sh"
run() { (cd "$work" && bash "$source/scripts/installer-digest.sh" "$@") > "$work/out" 2> "$work/err"; }

# A stand-in installer: "MZ" and 300000 bytes of noise, under a name with a blank and a leading dash.
{ printf 'MZ'; head -c 300000 /dev/urandom; } > "$work/-TeamSpeak3 Client.exe"
run "-TeamSpeak3 Client.exe"
code=$?
cat "$work/out" "$work/err"
size=$(wc -c < "$work/-TeamSpeak3 Client.exe")
sha256=$(openssl dgst -sha256 -r "$work/-TeamSpeak3 Client.exe" | cut -d' ' -f1)
check "a stand-in installer: exit 0" [ "$code" -eq 0 ]
check "it prints name, size, SHA-256 and the CMake arguments" [ "$(cat "$work/out")" = "$(printf '%s\n' \
  "file:   -TeamSpeak3 Client.exe" "size:   $size" "sha256: $sha256" \
  "cmake:  -DTAVRELON_INSTALLER_SIZE=$size -DTAVRELON_INSTALLER_SHA256=$sha256")" ]

: > "$work/empty.exe"
mkdir "$work/folder.exe"
printf '<!DOCTYPE html><title>Download</title>' > "$work/page.exe"
# file ("none": no argument), exit code, a piece of the reason
while read -r file code reason; do
  if [ "$file" = none ]; then run; else run "$file"; fi
  result=$?
  cat "$work/err"
  check "$file: exit $code" [ "$result" -eq "$code" ]
  check "$file: the reason ($reason)" grep -q -F -- "$reason" "$work/err"
  check "$file: no digest printed" [ ! -s "$work/out" ]
done <<'CASES'
missing.exe 1 not a file that can be read
empty.exe 1 the file is empty
folder.exe 1 not a file that can be read
page.exe 1 not a Windows program
none 2 usage:
CASES
finish
