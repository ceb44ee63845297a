#!/usr/bin/env bash
# The download tool as the vendor watch's tests put it on PATH: it appends a line "curl PID", its
# arguments one a line and a line "end" to the file WATCH_CURL_RECORD, and then becomes the
# machine's curl (WATCH_CURL_REAL) with the same arguments, except that WATCH_CURL_MAX_TIME and
# WATCH_CURL_CONNECT_TIMEOUT, when set, replace the values of --max-time and --connect-timeout:
# a test of the time limits then ends within seconds against a stalling server, while the record
# keeps the limits the watch asked for.
set -u
{
  echo "curl $$"
  printf '%s\n' "$@"
  echo end
} >> "$WATCH_CURL_RECORD"
arguments=()
while [ $# -gt 0 ]; do
  case $1 in
    --max-time) arguments+=("$1" "${WATCH_CURL_MAX_TIME:-$2}"); shift 2 ;;
    --connect-timeout) arguments+=("$1" "${WATCH_CURL_CONNECT_TIMEOUT:-$2}"); shift 2 ;;
    *) arguments+=("$1"); shift ;;
  esac
done
exec "$WATCH_CURL_REAL" "${arguments[@]}"
