#!/usr/bin/env bash
# The member's whole run, the part of bench/run.sh that needs the display (it runs inside
# xvfb-run and openbox, with the bench's Wine prefix in WINEPREFIX):
#   bash bench/flows.sh BUILD OUT RUNS AFTERS MIN WIDTH RUNS_SECONDS AFTERS_SECONDS
# Writes OUT/typical.txt (flow.exe typical: a line per measured round and case, then the
# medians) and, for the steps after the download, one line per round in OUT/after.txt (flow.exe
# after), OUT/after-hash.txt (the assistant's own hashing of the same file, core.exe hash),
# OUT/after-shell.txt (its start through the shell alone, core.exe shell, in a fresh console
# process), OUT/after-plain-hash.txt and OUT/after-plain-shell.txt (the same two steps written
# plainly, plain_steps.exe hash and shell), then the start through the shell in the assistant's
# states (bench/core.cpp) and as an ordinary window program: OUT/after-shell-search.txt,
# OUT/after-shell-window.txt, OUT/after-plain-shell-window.txt and OUT/after-shell-product.txt,
# and OUT/after-sum.txt (sha256sum of it), in turns, after one unmeasured round; line i of every
# file is round i. Each start through the shell also leaves the modules loaded when its clock
# started, one round a line, in the same name with -modules. From those, the pairs of each goal ratio, one round a line (the
# assistant's time, then the plain program's or the parts it adds up to, for bench/paired.py):
# OUT/pairs-handler.txt and OUT/pairs-folders.txt (the whole run), OUT/pairs-after.txt (after the
# download against plain hashing plus the plain start through the shell), OUT/pairs-hash.txt,
# OUT/pairs-shell.txt (the assistant's state against the ordinary window program) and, without a
# goal, OUT/pairs-shell-cold.txt (both in fresh console processes), OUT/pairs-shell-search.txt,
# OUT/pairs-shell-window.txt and OUT/pairs-shell-product.txt (against the plain console start).
# How many rounds: each of the two parts takes at least MIN measured rounds and then stops as soon
# as every interval of its goal ratios (bench/paired.py) reaches at most ±WIDTH on its wider side,
# or when it has taken RUNS (AFTERS) rounds, or once RUNS_SECONDS (AFTERS_SECONDS) have passed
# since it began; OUT/typical-stop.txt and OUT/after-stop.txt say which.
# Every step keeps its output, errors and exit status in OUT/steps (bench/step.sh). A round of the
# steps after the download whose step fails is taken once more and noted in OUT/after-retried.txt;
# a second failure ends those rounds with the round and step in OUT/after-failed.txt. flow.exe
# typical retries a failed case itself and says so in its output; when it ends with a failure,
# OUT/typical-failed.txt names it.
set -u -o pipefail
build=$1 out=$2 runs=$3 afters=$4 min=$5 width=$6 runs_seconds=$7 afters_seconds=$8
here=$(dirname "$0")
. "$here/step.sh"
# narrow GOAL FILE...: true when each file of per-round pairs holds at least MIN rounds and its
# interval is at most ±WIDTH on its wider side.
narrow() {
  local goal=$1 pairs half n
  shift
  for pairs in "$@"; do
    read -r n half < <(python3 "$here/paired.py" "$goal" < "$pairs" 2>/dev/null | awk '{print $2, $10}')
    [ "${n:-0}" -ge "$min" ] && [ "${half:--}" != - ] && awk -v h="$half" -v w="$width" 'BEGIN {exit !(h <= w)}' ||
      return 1
  done
}
# shellcheck disable=SC1003 # tr turns each slash into one backslash
win() { printf 'Z:%s' "$1" | tr / '\\'; }
# The pairs of the whole run from flow.exe's round lines so far.
typical_pairs() {
  local kind
  for kind in handler folders; do
    tr -d '\r' < "$out/steps/typical.out" 2>/dev/null |
      awk -v k="$kind" '$1 == "round" && $3 == k {print $5, $7}' > "$out/pairs-$kind.txt"
  done
}
# The pairs of the steps after the download from their files so far (line i of each is round i).
after_pairs() {
  paste -d ' ' <(awk '{print $2}' "$out/after.txt") <(awk '{print $2}' "$out/after-plain-hash.txt") \
    <(awk '{print $2}' "$out/after-plain-shell.txt") > "$out/pairs-after.txt"
  paste -d ' ' <(awk '{print $2}' "$out/after-hash.txt") <(awk '{print $2}' "$out/after-plain-hash.txt") > "$out/pairs-hash.txt"
  paste -d ' ' <(awk '{print $2}' "$out/after-shell-product.txt") <(awk '{print $2}' "$out/after-plain-shell-window.txt") > "$out/pairs-shell.txt"
  paste -d ' ' <(awk '{print $2}' "$out/after-shell.txt") <(awk '{print $2}' "$out/after-plain-shell.txt") > "$out/pairs-shell-cold.txt"
  local state
  for state in search window product; do
    paste -d ' ' <(awk '{print $2}' "$out/after-shell-$state.txt") <(awk '{print $2}' "$out/after-plain-shell.txt") > "$out/pairs-shell-$state.txt"
  done
}
# The starts through the shell of a round, each a fresh process: the name of its files, then the
# program and the state it is taken in.
shells=(
  "shell core.exe cold" "plain-shell plain_steps.exe cold" "shell-search core.exe search"
  "shell-window core.exe window" "plain-shell-window plain_steps.exe window" "shell-product core.exe product"
)
file=$build/bench/installer-sized.exe
rm -f "$out"/steps/typical.* "$out"/steps/round*
rm -f "$out/typical-failed.txt" "$out/after-failed.txt" "$out/after-retried.txt" "$out/typical-stop.txt" "$out/after-stop.txt"

# The whole run: flow.exe looks for the file named in BENCH_STOP after each round; a watcher
# creates it once the pairs it has printed so far are narrow enough or the time is spent.
stop=$out/typical.stop
rm -f "$stop"
(
  begin=$SECONDS
  while [ ! -e "$stop" ]; do
    sleep 5
    typical_pairs
    if narrow 1.10 "$out/pairs-handler.txt" "$out/pairs-folders.txt"; then
      echo "intervals within ±$width seen after $(wc -l < "$out/pairs-handler.txt") rounds (the round then under way is finished and counted too, so the interval printed may be a little wider)" > "$out/typical-stop.txt"
    elif [ $((SECONDS - begin)) -ge "$runs_seconds" ]; then
      echo "time of $runs_seconds s spent after $(wc -l < "$out/pairs-handler.txt") rounds" > "$out/typical-stop.txt"
    else
      continue
    fi
    touch "$stop"
  done
) &
watcher=$!
BENCH_STOP=$(win "$stop") step typical wine "$build/bench/flow.exe" typical "$runs"
status=$?
touch "$stop"
wait "$watcher"
rm -f "$stop"
typical_pairs
if [ "$status" -ne 0 ]; then echo "ended by a failed step" > "$out/typical-stop.txt"
elif [ ! -s "$out/typical-stop.txt" ]; then echo "all $runs rounds taken" > "$out/typical-stop.txt"; fi
kept typical > "$out/typical.txt"
if [ "$status" -ne 0 ]; then
  where=$(grep '^failed round' "$out/typical.txt" | head -1 | sed 's/^failed //')
  echo "${where:+$where, after a retry; }flow.exe typical, $step_failed" > "$out/typical-failed.txt"
fi

for name in after after-hash after-plain-hash after-sum; do : > "$out/$name.txt"; done
for entry in "${shells[@]}"; do
  read -r name _ <<< "$entry"
  : > "$out/after-$name.txt"
  : > "$out/after-$name-modules.txt"
done
cat "$file" > /dev/null
# One round of the steps after the download, its steps' files tagged with TAG; leaves the lines
# in the variables below, or fails with $step_failed naming the step.
after_round() {
  local tag=$1
  step "$tag-after" wine "$build/bench/flow.exe" after "$(win "$file")" || return 1
  step "$tag-hash" wine "$build/bench/core.exe" hash "$(win "$file")" || return 1
  step "$tag-plain-hash" wine "$build/bench/plain_steps.exe" hash "$(win "$file")" || return 1
  local entry name program state
  for entry in "${shells[@]}"; do
    read -r name program state <<< "$entry"
    step "$tag-$name" wine "$build/bench/$program" shell "$(win "$file")" "$state" || return 1
  done
  # sha256sum is timed from here, its own start included, as the floor has always counted it.
  begin_sum=$(date +%s%N)
  step "$tag-sum" sha256sum "$file" || return 1
  end_sum=$(date +%s%N)
  line=$(kept "$tag-after") hash=$(kept "$tag-hash") plain_hash=$(kept "$tag-plain-hash")
  sum=$(kept "$tag-sum") shells_tag=$tag
}
begin=$SECONDS
for round in $(seq 0 "$afters"); do
  if [ "$round" -gt 1 ]; then
    after_pairs
    # The goal of hashing (1.05) only names the file to paired.py: the width does not depend on it.
    if narrow 1.10 "$out/pairs-after.txt" "$out/pairs-hash.txt" "$out/pairs-shell.txt"; then
      echo "intervals within ±$width after $((round - 1)) rounds" > "$out/after-stop.txt"
      break
    elif [ $((SECONDS - begin)) -ge "$afters_seconds" ]; then
      echo "time of $afters_seconds s spent after $((round - 1)) rounds" > "$out/after-stop.txt"
      break
    fi
  fi
  if ! after_round "round$round"; then
    echo "round $round, $step_failed" >> "$out/after-retried.txt"
    if ! after_round "round$round-retry"; then
      echo "round $round, after a retry: $step_failed" > "$out/after-failed.txt"
      echo "ended by a failed step" > "$out/after-stop.txt"
      break
    fi
  fi
  [ "$round" -eq 0 ] && continue  # warms the caches
  echo "$line" >> "$out/after.txt"
  echo "$hash" >> "$out/after-hash.txt"
  for entry in "${shells[@]}"; do
    read -r name _ <<< "$entry"
    kept "$shells_tag-$name" | grep -v '^modules ' >> "$out/after-$name.txt"
    kept "$shells_tag-$name" | grep '^modules ' >> "$out/after-$name-modules.txt"
  done
  echo "$plain_hash" >> "$out/after-plain-hash.txt"
  echo "ms $(awk -v a="$begin_sum" -v b="$end_sum" 'BEGIN {printf "%.1f", (b - a) / 1e6}') digest ${sum%% *}" >> "$out/after-sum.txt"
done
after_pairs
[ -s "$out/after-stop.txt" ] || [ -s "$out/after-failed.txt" ] || echo "all $afters rounds taken" > "$out/after-stop.txt"
true
