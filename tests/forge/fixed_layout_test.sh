#!/usr/bin/env bash
# scripts/fixed-layout.sh, which every script that starts Wine sources first: each case starts a
# small script that sources it, from a process with the address-space randomisation on, and
# looks at what ran, with which personality, and what it said.
#   fixed_layout_test.sh SOURCE WORK
# - setarch refused as in a container whose system-call filter refuses personality() (a stand-in
#   setarch first on PATH that fails as the real one does there): the plain message on standard
#   error, a non-zero exit, and nothing of the script run
# - the real setarch: the script runs once, with the randomisation off
# - started with the randomisation already off: setarch is not called at all
# shellcheck disable=SC2016 # the checks are strings that check evaluates
set -uo pipefail
source=$(cd "$1" && pwd) work=$2
rm -rf "$work"
mkdir -p "$work/refusing" "$work/never"
work=$(cd "$work" && pwd)
real=$(command -v setarch)
arch=$(uname -m)

source "$(dirname "$0")/../checks.sh"

# What the kernel's refusal looks like from setarch (util-linux) inside such a container.
cat > "$work/refusing/setarch" <<STANDIN
#!/bin/sh
echo "setarch: failed to set personality to $arch: Operation not permitted" >&2
exit 1
STANDIN
# A setarch that must not be started.
cat > "$work/never/setarch" <<STANDIN
#!/bin/sh
echo started >> "$work/never/started"
exit 1
STANDIN
chmod +x "$work/refusing/setarch" "$work/never/setarch"
# The script: sources fixed-layout.sh as scripts/test.sh does, then records its personality.
cat > "$work/script.sh" <<SCRIPT
#!/usr/bin/env bash
source "$source/scripts/fixed-layout.sh"
cat /proc/self/personality >> "$work/ran"
SCRIPT

# run WRAPPER...: the script started through WRAPPER (setarch ARCH without -R, which turns the
# randomisation on for what it starts), with the stand-ins' folder STANDINS first on PATH.
run() {
  local standins=$1
  shift
  rm -f "$work/ran"
  PATH="$standins:$PATH" "$@" bash "$work/script.sh" > "$work/out" 2> "$work/err"
}
off() { (( (0x$(cat "$work/ran") & 0x0040000) != 0 )); }

run "$work/refusing" "$real" "$arch"
status=$?
cat "$work/err"
check "refused: the script stops with a non-zero status" [ "$status" -ne 0 ]
check "refused: nothing after the source line ran" [ ! -e "$work/ran" ]
check "refused: it says it cannot turn the randomisation off, with setarch's words" \
  grep -q -F "fixed-layout.sh: cannot turn off the address-space randomisation for Wine (setarch -R: setarch: failed to set personality to $arch: Operation not permitted)." "$work/err"
check "refused: it names the container's filter and the option that allows it" \
  grep -q -F "A container's system-call filter refuses personality(); run the container with --security-opt seccomp=unconfined." "$work/err"
check "refused: nothing on standard output" [ ! -s "$work/out" ]

run /nonexistent "$real" "$arch"
status=$?
check "allowed: the script runs" [ "$status" -eq 0 ]
check "allowed: once, with the randomisation off" eval '[ "$(wc -l < "$work/ran")" -eq 1 ] && off'

run "$work/never" "$real" "$arch" -R
status=$?
check "already off: the script runs, with the randomisation off" eval '[ "$status" -eq 0 ] && off'
check "already off: setarch is not started again" [ ! -e "$work/never/started" ]

[ "$failures" -ne 0 ] || rm -rf "$work"
finish
