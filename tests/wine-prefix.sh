#!/usr/bin/env bash
# Creates the test run's Wine prefix (once) with a virtual desktop, so that windows get a title
# bar on a bare X server, and with "server" starts its wineserver for the tests that follow. The
# tests run it with LC_ALL=de_DE.UTF-8 (cmake/windows.cmake), which the C library must have
# generated.
#   bash tests/wine-prefix.sh PREFIX [server]
set -eu
prefix=$1
# Without the generated locale Wine quietly falls back to English, and the German run is lost.
if ! locale -a 2>/dev/null | grep -qx 'de_DE\.utf8'; then
  echo "The locale de_DE.UTF-8 is not generated; bash scripts/deps.sh generates it." >&2
  exit 1
fi
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 800x600 /f >/dev/null 2>&1
  # A crashing program ends instead of waiting for someone to close Wine's crash dialog.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  wineserver -w
fi
test -f "$prefix/system.reg"
# With "server": one wineserver for the whole test run (-p: it stays when no program runs; the
# test wine.stop ends it). Left to itself, the wineserver that a program starts shuts down as soon
# as the last program ends (-p0), and loops of starts showed now and then a start turned away with
# "wine client error:0: recvmsg: Connection reset by peer", most likely one that came while it shut
# down. Its standard handles go nowhere, so that CTest does not wait on them.
if [ "${2:-}" = server ]; then
  wineserver -k 2>/dev/null || true
  wineserver -w
  wineserver -p < /dev/null > /dev/null 2>&1
fi
