#!/usr/bin/env bash
# The launcher's rule (tests/launch.sh): a start that printed nothing and ended at once is made
# once more, and said; a start that printed something counts as it ended, and so does a silent one
# that took longer; Wine starts with address-space randomisation off; the run's one wineserver
# stays between programs. Runs tests/fixtures/starts.cpp through the launcher as CTest runs a test
# program.
#   bash tests/launch_test.sh LAUNCHER WINE STARTS_EXE WORK_FOLDER
set -u
launcher=$1 wine=$2 program=$3 work=$4
rm -rf "$work" && mkdir -p "$work" || exit 1
failed=0

# case NAME EXIT STARTS RETRIED BEHAVIOUR...: the launcher's exit code, how often the program
# started and what the record of starts made again holds ("" for nothing).
case_() {
  local name=$1 want_exit=$2 want_starts=$3 want_retried=$4
  shift 4
  local count=$work/$name.count retried=$work/$name.retried out=$work/$name.out
  TAVRELON_TEST=launch.$name TAVRELON_RETRIED=$retried \
    bash "$launcher" "$wine" "$program" "Z:${count//\//\\}" "$@" > "$out" 2>&1
  local got_exit=$? got_starts got_retried
  got_starts=$(tr -d '\r\n' < "$count" 2>/dev/null)
  got_retried=$(cat "$retried" 2>/dev/null)
  if [ "$got_exit" != "$want_exit" ] || [ "$got_starts" != "$want_starts" ] ||
     [ "$got_retried" != "$want_retried" ]; then
    echo "FAILED $name: exit $got_exit (want $want_exit), starts ${got_starts:-none}" \
      "(want $want_starts), retried '${got_retried}' (want '$want_retried'); its output:"
    sed 's/^/  | /' "$out"
    failed=1
  else
    echo "ok $name: exit $got_exit, $got_starts start(s), retried '${got_retried}'"
  fi
  # What a program printed arrives on the launcher's output.
  if [ "$*" != "${*/print/}" ] && ! grep -q '^\[==========\] Running' "$out"; then
    echo "FAILED $name: the program's opening line did not pass through"
    failed=1
  fi
}

# The wineserver of this prefix (the folder named by the prefix's device and inode that it works
# in), as a process id; "" when none runs.
server() {
  local folder pid
  # shellcheck disable=SC2046,SC2183 # stat's two numbers are printf's two arguments
  folder=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
  for pid in $(pgrep -x wineserver64; pgrep -x wineserver); do
    [ "$(basename "$(readlink "/proc/$pid/cwd" 2>/dev/null)")" = "$folder" ] && echo "$pid"
  done
}
server_before=$(server)

# A failure after the opening line counts at once, as does a pass.
case_ printed_failure 1 1 "" print1
case_ printed_pass 0 1 "" print0
# Silent at once on the first start: started once more, and the second start decides.
case_ silent_once 0 2 "launch.silent_once (no output)" quiet3 print0
case_ silent_then_failure 1 2 "launch.silent_then_failure (no output)" quiet3 print1
# Silent on both starts: no third start, and a silent exit code 0 is no pass.
case_ silent_twice 3 2 "launch.silent_twice (no output)" quiet3
case_ silent_success 1 2 "launch.silent_success (no output)" quiet0
# Silent, but only after longer than a start that never started takes: counts at once.
case_ silent_late 3 1 "" late3

# Called from a shell with address-space randomisation on, the launcher starts Wine with it off
# (scripts/fixed-layout.sh says why): a stand-in for wine records the personality it was started
# with, then starts the real one.
fake=$work/wine.sh
printf '#!/usr/bin/env bash\ncat /proc/self/personality > "%s"\nexec "%s" "$@"\n' \
  "$work/personality" "$wine" > "$fake"
chmod +x "$fake"
setarch "$(uname -m)" bash "$launcher" "$fake" "$program" "Z:${work//\//\\}\\layout.count" print0 \
  > "$work/layout.out" 2>&1
got=$(cat "$work/personality" 2>/dev/null)
if [ -n "$got" ] && (( (0x$got & 0x0040000) != 0 )); then
  echo "ok layout: Wine started with personality $got"
else
  echo "FAILED layout: Wine started with personality '${got:-none}', randomisation not off; its output:"
  sed 's/^/  | /' "$work/layout.out"
  failed=1
fi

# The run's one wineserver (tests/wine-prefix.sh, "server") was there before the programs above
# and is the same after all of them have ended: it did not shut down between two of them.
server_after=$(server)
if [ -n "$server_before" ] && [ "$server_before" = "$server_after" ]; then
  echo "ok server: one wineserver ($server_before) before and after"
else
  echo "FAILED server: wineserver '${server_before:-none}' before the programs, '${server_after:-none}' after"
  failed=1
fi
exit "$failed"
