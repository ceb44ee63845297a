#!/usr/bin/env bash
# Prints the size and SHA-256 of a TeamSpeak 3 installer file: the two values that a new installer
# from the vendor changes in cmake/settings.cmake (TAVRELON_INSTALLER_SIZE, TAVRELON_INSTALLER_SHA256).
# Compare them with what the vendor and other package sources publish before taking them over
# (docs/maintaining.md, "The vendor publishes a new TeamSpeak 3 installer").
#   bash scripts/installer-digest.sh FILE
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: bash scripts/installer-digest.sh INSTALLER.exe" >&2; exit 2; }
file=$1
{ [ -f "$file" ] && [ -r "$file" ]; } || { echo "$file: not a file that can be read" >&2; exit 1; }
size=$(stat -c %s -- "$file")
[ "$size" -gt 0 ] || { echo "$file: the file is empty" >&2; exit 1; }
# Every Windows program starts with "MZ"; a web page saved in place of the download does not.
[ "$(head -c 2 -- "$file")" = MZ ] ||
  { echo "$file: not a Windows program (it does not start with MZ), so not the installer" >&2; exit 1; }
sha256=$(sha256sum < "$file" | cut -d' ' -f1)

echo "file:   $(basename -- "$file")"
echo "size:   $size"
echo "sha256: $sha256"
echo "cmake:  -DTAVRELON_INSTALLER_SIZE=$size -DTAVRELON_INSTALLER_SHA256=$sha256"
