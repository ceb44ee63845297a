#!/usr/bin/env bash
# The member's whole run, the part of bench/run.sh that needs the display (it runs inside
# xvfb-run and openbox, with the bench's Wine prefix in WINEPREFIX):
#   bash bench/flows.sh BUILD OUT RUNS AFTERS
# Writes OUT/typical.txt (flow.exe typical RUNS) and, for the steps after the download, one line
# per round in OUT/after.txt (flow.exe after), OUT/after-hash.txt (the assistant's own hashing of
# the same file, core.exe hash), OUT/after-shell.txt (its start through the shell alone, core.exe
# shell), OUT/after-plain-hash.txt and OUT/after-plain-shell.txt (the same two steps written
# plainly, plain_steps.exe hash and shell) and OUT/after-sum.txt (sha256sum of it), in turns,
# after one unmeasured round. A step that fails writes "failed" into its file. The Windows
# programs end their lines with CR LF; the CRs are dropped here.
set -u -o pipefail
build=$1 out=$2 runs=$3 afters=$4
win() { printf 'Z:%s' "$1" | tr / '\\'; }
file=$build/bench/installer-113mb.exe
wine "$build/bench/flow.exe" typical "$runs" | tr -d '\r' > "$out/typical.txt" || echo failed > "$out/typical.txt"
for name in after after-hash after-shell after-plain-hash after-plain-shell after-sum; do : > "$out/$name.txt"; done
cat "$file" > /dev/null
for round in $(seq 0 "$afters"); do
  line=$(wine "$build/bench/flow.exe" after "$(win "$file")" | tr -d '\r') || { echo failed > "$out/after.txt"; break; }
  hash=$(wine "$build/bench/core.exe" hash "$(win "$file")" | tr -d '\r') || { echo failed > "$out/after.txt"; break; }
  plain_hash=$(wine "$build/bench/plain_steps.exe" hash "$(win "$file")" | tr -d '\r') || { echo failed > "$out/after.txt"; break; }
  shell=$(wine "$build/bench/core.exe" shell "$(win "$file")" | tr -d '\r') || { echo failed > "$out/after.txt"; break; }
  plain_shell=$(wine "$build/bench/plain_steps.exe" shell "$(win "$file")" | tr -d '\r') || { echo failed > "$out/after.txt"; break; }
  begin=$(date +%s%N)
  sum=$(sha256sum "$file")
  end=$(date +%s%N)
  [ "$round" -eq 0 ] && continue  # warms the caches
  echo "$line" >> "$out/after.txt"
  echo "$hash" >> "$out/after-hash.txt"
  echo "$shell" >> "$out/after-shell.txt"
  echo "$plain_hash" >> "$out/after-plain-hash.txt"
  echo "$plain_shell" >> "$out/after-plain-shell.txt"
  echo "ms $(awk -v a="$begin" -v b="$end" 'BEGIN {printf "%.1f", (b - a) / 1e6}') digest ${sum%% *}" >> "$out/after-sum.txt"
done
