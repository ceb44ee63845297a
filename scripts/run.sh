#!/usr/bin/env bash
# Builds the assistant and starts it under Wine. Without a display it runs on a virtual one,
# saves a screenshot to build/windows/screenshots/run.png after a few seconds and closes again.
set -eu
source "$(dirname "$0")/fixed-layout.sh"
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset windows >/dev/null
cmake --build build/windows -j2 --target tavrelon-ts3
export WINEPREFIX=$PWD/build/windows/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
bash tests/wine-prefix.sh "$WINEPREFIX"
if [ -n "${DISPLAY:-}" ]; then
  exec wine build/windows/tavrelon-ts3.exe
fi
mkdir -p build/windows/screenshots
# With a window manager, as on a desktop; it frames and places Wine's desktop window, so the
# picture is taken of that window by its name.
xvfb-run -a -s "-screen 0 1024x768x24" bash tests/openbox.sh bash -c '
  wine build/windows/tavrelon-ts3.exe & sleep 8
  import -window "Default - Wine desktop" build/windows/screenshots/run.png
  wineserver -k'
echo "No display: screenshot saved to build/windows/screenshots/run.png"
