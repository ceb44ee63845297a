#!/usr/bin/env bash
# Ends the loopback HTTPS server that start.sh started with this FOLDER, and nothing else: the
# process in FOLDER/pid only while its command line is that server's with that folder.
#   bash tests/https/stop.sh FOLDER
set -u
folder=$1
[ -f "$folder/pid" ] || exit 0
pid=$(cat "$folder/pid")
if tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null | grep -qF "server.py $folder "; then
  kill "$pid"
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
fi
rm -f "$folder/pid" "$folder/ready"
