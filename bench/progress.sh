#!/usr/bin/env bash
# What the download's progress on the taskbar button costs: the bench variant of the assistant
# (tavrelon-ts3-bench.exe) against the same sources built without the progress
# (tavrelon-ts3-bench-off.exe, bench/CMakeLists.txt), in turns, the order switching each round:
#   - the steps after the installer-sized download (end of the download tool to the installer's process;
#     flow.exe after), where the progress's thread ends and the shell's start function was
#     already found during the download;
#   - the window's answer time (WM_NULL, median of SAMPLES) while the download grows a piece a
#     second, and the assistant's processor time over a quiet ten seconds of it, set against
#     those ten seconds: what the polling costs beside the download (answer.exe).
# Prints Markdown rows: per round the ratio with/without, their median and range. Expects the
# bench's build (bench/run.sh builds target bench) and its Wine prefix; runs on its own virtual
# display. Nothing passes or fails on a number.
#   bash bench/progress.sh BUILD_BENCH_FOLDER [ROUNDS [SAMPLES]]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1 rounds=${2:-${PROGRESS_ROUNDS:-4}} samples=${3:-${SAMPLES:-200}}
out=$build/bench/results/progress
# shellcheck disable=SC1003 # tr turns each slash into one backslash
win() { printf 'Z:%s' "$1" | tr / '\\'; }

if [ "${PROGRESS_ON_DISPLAY:-}" != 1 ]; then
  export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$out"
  : > "$out/after.txt"
  : > "$out/answer.txt"
  PROGRESS_ON_DISPLAY=1 xvfb-run -a -s "-screen 0 1024x768x24" bash tests/openbox.sh \
    bash bench/progress.sh "$build" "$rounds" "$samples" > "$out/display.log" 2>&1 ||
    echo "| taskbar progress | failed: see $out/display.log | | |"

  # The per-round ratios of one column pair: median and range, as "median (min–max)".
  spread() {
    awk -v a="$1" -v b="$2" '$a > 0 && $b > 0 {print $a / $b}' "$3" | sort -n |
      awk '{v[NR] = $1} END {if (!NR) {print "-"; exit}
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.3f (%.3f–%.3f)", m, v[1], v[NR]}'
  }
  middle() { awk -v c="$1" '{print $c}' "$2" | sort -n | awk '{v[NR] = $1} END {if (!NR) {print "-"; exit}
    printf "%.1f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
  n=$(wc -l < "$out/after.txt")
  m=$(wc -l < "$out/answer.txt")
  echo "| what (with / without the taskbar progress) | with | without | ratio per round: median (range) |"
  echo "|---|---|---|---|"
  echo "| after the download: end of the download tool to the installer's process, median of $n | $(middle 2 "$out/after.txt") ms | $(middle 3 "$out/after.txt") ms | $(spread 2 3 "$out/after.txt") |"
  echo "| window answer time (WM_NULL) while the download grows, median of $samples per round, $m rounds | $(middle 2 "$out/answer.txt") ms | $(middle 3 "$out/answer.txt") ms | $(spread 2 3 "$out/answer.txt") |"
  echo "| the assistant's processor time over 10 s of the download, nobody asking it anything, $m rounds | $(middle 4 "$out/answer.txt") ms | $(middle 5 "$out/answer.txt") ms | share of the span, with: $(awk '{print 100 * $4 / $6}' "$out/answer.txt" | sort -n | awk '{v[NR]=$1} END {if (!NR) {print "-"; exit} printf "%.2f %% (%.2f–%.2f)", NR % 2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2, v[1], v[NR]}'); polling alone (with less without): $(awk '{print 100 * ($4 - $5) / $6}' "$out/answer.txt" | sort -n | awk '{v[NR]=$1} END {if (!NR) {print "-"; exit} printf "%.2f %% (%.2f–%.2f)", NR % 2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2, v[1], v[NR]}') |"
  exit 0
fi

# On the display: the rounds.
on=$(win "$build/bench/tavrelon-ts3-bench.exe")
off=$(win "$build/bench/tavrelon-ts3-bench-off.exe")
file=$build/bench/installer-sized.exe
after() { wine "$build/bench/flow.exe" after "$(win "$file")" "$1" | tr -d '\r' | awk '{print $2}'; }
# The processor time (user and system) of a Linux process so far, in ms.
cpu_of() { awk -v t="$(getconf CLK_TCK)" '{print ($14 + $15) * 1000 / t}' "/proc/$1/stat" 2>/dev/null; }
# answer.exe against one build; its lines, then "quiet cpu_ms N over_ms M": the assistant's
# processor time between answer.exe's two marks, read from the Linux side (Wine answers
# GetProcessTimes for another process with zeros). The assistant's Wine process is the one whose
# command line starts with the build's file name (answer.exe's names it only further on) and
# that runs in this bench's Wine prefix.
answer() {
  local mark=$out/quiet.mark result=$out/answer.one pid="" before="" after="" job candidate
  rm -f "$mark"
  BENCH_QUIET_MARK=$(win "$mark") wine "$build/bench/answer.exe" "$samples" "$1" > "$result" &
  job=$!
  until grep -qs begin "$mark"; do kill -0 "$job" 2>/dev/null || break; sleep 0.01; done
  for candidate in $(pgrep -f "^\"?[A-Za-z]:[^ ]*$(basename "$2" | sed 's/\./\\./g')"); do
    # Only this bench's own Wine prefix: other Wine runs on the machine may run the same name.
    tr '\0' '\n' < "/proc/$candidate/environ" 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && pid=$candidate
  done
  [ -n "$pid" ] && before=$(cpu_of "$pid")
  until grep -qs end "$mark"; do kill -0 "$job" 2>/dev/null || break; sleep 0.01; done
  [ -n "$pid" ] && after=$(cpu_of "$pid")
  wait "$job" || true
  tr -d '\r' < "$result"
  over=$(tr -d '\r' < "$result" | awk '$1 == "quiet" {print $3}')
  [ -n "$before" ] && [ -n "$after" ] && [ -n "$over" ] &&
    echo "quiet cpu_ms $(awk -v a="$before" -v b="$after" 'BEGIN {print b - a}') over_ms $over"
  echo "assistant pid ${pid:-not found}" >&2
}
cat "$file" > /dev/null
after "$on" > /dev/null || true  # warms the caches
for round in $(seq 1 "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then
    a_on=$(after "$on") a_off=$(after "$off")
    w_on=$(answer "$on" "$build/bench/tavrelon-ts3-bench.exe") w_off=$(answer "$off" "$build/bench/tavrelon-ts3-bench-off.exe")
  else
    a_off=$(after "$off") a_on=$(after "$on")
    w_off=$(answer "$off" "$build/bench/tavrelon-ts3-bench-off.exe") w_on=$(answer "$on" "$build/bench/tavrelon-ts3-bench.exe")
  fi
  echo "round $round: after $a_on / $a_off ms" >&2
  [ -n "$a_on" ] && [ -n "$a_off" ] && echo "$round $a_on $a_off" >> "$out/after.txt"
  med_on=$(awk '$1 == "downloading" {print $3}' <<< "$w_on")
  med_off=$(awk '$1 == "downloading" {print $3}' <<< "$w_off")
  cpu_on=$(awk '$1 == "quiet" && $2 == "cpu_ms" {print $3}' <<< "$w_on")
  cpu_off=$(awk '$1 == "quiet" && $2 == "cpu_ms" {print $3}' <<< "$w_off")
  span=$(awk '$1 == "quiet" && $2 == "cpu_ms" {print $5}' <<< "$w_on")
  echo "round $round: answer $med_on / $med_off ms, cpu $cpu_on / $cpu_off ms over $span ms" >&2
  [ -n "$med_on" ] && [ -n "$med_off" ] && [ -n "$cpu_on" ] && [ -n "$cpu_off" ] &&
    echo "$round $med_on $med_off $cpu_on $cpu_off $span" >> "$out/answer.txt"
done
wineserver -k 2>/dev/null || true
