#!/usr/bin/env bash
# Runs a command on the current X display with the light window manager openbox running, and
# ends the window manager again afterwards. Without any window manager, a Wine program whose
# windows are X windows of their own (no virtual desktop) waits two seconds after every message box
# that closes, for a window manager to confirm the box is gone; Windows does not.
#   bash tests/openbox.sh COMMAND [ARGUMENTS...]   (exit code: the command's)
set -u
mark=$(mktemp -d)
openbox --sm-disable --startup "touch $mark/up" > "$mark/log" 2>&1 &
wm=$!
trap 'kill "$wm" 2>/dev/null; wait "$wm" 2>/dev/null; rm -rf "$mark"' EXIT
# openbox runs the startup command once it manages the screen.
for _ in $(seq 300); do
  [ -e "$mark/up" ] && break
  kill -0 "$wm" 2>/dev/null || break
  sleep 0.1
done
if [ ! -e "$mark/up" ]; then
  echo "openbox did not start on display ${DISPLAY:-(none)}:" >&2
  cat "$mark/log" >&2
  exit 1
fi
"$@"
