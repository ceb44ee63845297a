#!/usr/bin/env bash
# Benchmarks of the assistant, each measured side by side with a reference in this one run and
# printed as a ratio with both absolute values (a Markdown table). Not a test: nothing here passes
# or fails on a number. Builds into its own folder (BUILD, default build, + /bench) with its own
# Wine prefix; needs about 400 MiB of free disk for the hashing file, which is removed again, and
# twice the installer's size more for the stand-in installer of that size the build keeps and its
# downloaded copy.
# Takes up to ten minutes (the build aside); the counts and times below can be set from the
# environment.
# Beside the absolute anchors, the member's run, the hashing and the start through the shell are
# set against plain programs that do the same the ordinary way (bench/plain_run.cpp,
# bench/plain_steps.cpp), with splits where the assistant must do more; those ratios are printed
# in bold with their goals. Each of those goal ratios is paired within the round (the assistant's
# time over the plain program's in the same round, bench/paired.py) and printed as the median of
# the per-round ratios with its 95% interval and a verdict, and once more as one row for the
# spread table of bench/RESULTS.md. A step that fails is reported in its row with the round, the
# step and its kept output (bench/step.sh); nothing is summarised from it.
#   bash bench/run.sh            (NO_BUILD=1: take the build folder as it is, without building)
set -euo pipefail
source "$(dirname "$0")/../scripts/fixed-layout.sh"
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${BUILD:-build}/bench
[ "${build#/}" != "$build" ] || build=$PWD/$build
starts=${STARTS:-15}   # starts of each program for the start-up median
rounds=${ROUNDS:-21}   # rounds of find for its medians
hashes=${HASHES:-3}    # hashing runs of each side for its median
samples=${SAMPLES:-200}  # WM_NULL round trips for the answer time
# The rounds of the goal ratios (bench/flows.sh): the whole run (guided setups of each kind, from
# the click on "Ja" to the client, each beside the plain program's) and the steps after an
# installer-sized download each take at least MIN_ROUNDS rounds, then stop once every interval of
# their goal ratios is at most ±WIDTH on its wider side, at RUNS (AFTERS) rounds, or after
# RUNS_SECONDS (AFTERS_SECONDS) of rounds, whichever comes first. The times keep the whole bench within ten
# minutes with the rest (about a minute and a half when quiet); the caps of rounds are a guard.
runs=${RUNS:-80}
afters=${AFTERS:-80}
min_rounds=${MIN_ROUNDS:-12}
width=${WIDTH:-0.05}
runs_seconds=${RUNS_SECONDS:-240}
afters_seconds=${AFTERS_SECONDS:-180}
checks=${CHECKS:-9}    # fresh processes for the version check's split of the whole run

if [ "${NO_BUILD:-0}" != 1 ]; then
  echo "Building into $build ..." >&2
  cmake --preset windows -B "$build" >/dev/null
  # Target bench also makes the installer-sized stand-in installer and the assistant's bench variant that
  # expects it (bench/CMakeLists.txt).
  cmake --build "$build" -j2 --target tavrelon-ts3 tavrelon-ts3-test fixtures bench >/dev/null
fi

export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
bash tests/wine-prefix.sh "$WINEPREFIX"
out=$build/bench/results
data=$build/bench/data
mkdir -p "$out" "$data"
rm -rf "$out"/*.txt "$out/goals.tsv" "$out/steps"
trap 'wineserver -k 2>/dev/null || true; rm -rf "$data"' EXIT
. bench/step.sh
# shellcheck disable=SC1003 # tr turns each slash into one backslash
win() { printf 'Z:%s' "$1" | tr / '\\'; }
median() { sort -n | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
# One figure of the assistant beside its reference, both in ms, as a row of the figure table:
# row LABEL OURS REFERENCE [WHAT], WHAT saying what the reference is.
row() { echo "| $1 | $2 ms | $3 ms${4:+ ($4)} | $(ratio "$2" "$3") |"; }
# The median over the rounds of the value after KEY in $out/NAME.txt: keyed NAME KEY.
keyed() { awk -v k="$2" '{for (i = 1; i < NF; i++) if ($i == k) {print $(i + 1); break}}' "$out/$1.txt" | median; }
# What a start through the shell found and was handed (its line without the times), the most
# frequent over the rounds of $out/NAME.txt, and in how many rounds: found NAME.
found() {
  awk '{$1 = $2 = $3 = $4 = $5 = $6 = $7 = $8 = ""; sub(/^ +/, ""); print}' "$out/$1.txt" | sort | uniq -c | sort -rn |
    awk -v n="$(wc -l < "$out/$1.txt")" 'NR == 1 {c = $1; $1 = ""; sub(/^ +/, ""); print $0 " (" c " of " n " rounds)"}'
}
# The modules of the last round in $out/A.txt and not in $out/B.txt, the executables left out: only A B.
only() {
  local a b
  a=$(tail -1 "$out/$1.txt" | tr ' ' '\n' | grep -v -e '^modules$' -e '\.exe$' | sort)
  b=$(tail -1 "$out/$2.txt" | tr ' ' '\n' | grep -v -e '^modules$' -e '\.exe$' | sort)
  a=$(comm -23 <(echo "$a") <(echo "$b") | tr '\n' ' ' | sed 's/ $//')
  echo "${a:-none}"
}
# The value after the word KEY in a line of words: key LINE KEY.
key() { awk -v k="$2" '{for (i = 1; i < NF; i++) if ($i == k) {print $(i + 1); exit}}' <<< "$1"; }
# The goal ratios, each paired within the round: goal KEY LABEL GOAL PAIRS FAILURE adds one line
# to $out/goals.tsv from PAIRS (a file with one round a line: the assistant's time, then the plain
# program's or the parts it adds up to, bench/paired.py), or, when FAILURE is not empty, the
# failure instead; GOAL "-" keeps a figure beside the goals without one. The goal table and the spread row are printed from that file alone, at the
# end; another measurement with a goal adds one call of goal.
goal() {
  local key=$1 label=$2 target=$3 pairs=$4 failure=$5 line=
  # A figure kept without a goal ("-") is judged against none: its verdict is not printed.
  if [ -z "$failure" ] && ! line=$(python3 bench/paired.py "${target/#-/1.10}" < "$pairs" 2> "$out/paired.err"); then
    failure="the per-round pairs in $pairs could not be read: $(tail -1 "$out/paired.err")"
    line=
  fi
  # Tabs between the fields and "-" for an empty one: read splits at runs of tabs.
  printf '%s\t%s\t%s\t%s\t%s\n' "$key" "$label" "$target" "${line:--}" "${failure:--}" >> "$out/goals.tsv"
}
# A goal ratio as printed: the median of the per-round ratios and its interval, "1.04 [0.99,
# 1.09]"; "failed" for a failed step; the median alone below six rounds.
shown() {
  awk -F '\t' -v k="$1" '$1 == k {
    if ($5 != "-") { print "failed"; exit }
    split($4, f, " "); for (i = 1; i < 24; i += 2) v[f[i]] = f[i + 1]
    print (v["low"] == "-" ? v["median"] " [no interval: " v["n"] " rounds]" : v["median"] " [" v["low"] ", " v["high"] "]"); exit
  }' "$out/goals.tsv"
}

# 1. Executable size.
product_size=$(stat -c %s "$build/tavrelon-ts3.exe")
bare_size=$(stat -c %s "$build/bench/bare.exe")
# The references of the start-up, each a program of the bench and what it is, started in turns
# with the assistant.
start_references=(
  "bare.exe|bare window"
  "controls.exe|same window and ten controls, linked the ordinary way"
  "controls_all.exe|the same window linking also version, bcrypt, ole32, shell32 and comdlg32, as an ordinary program of the whole job would; the assistant finds them by name when a step needs them"
)
start_programs=
for reference in "${start_references[@]}"; do
  start_programs="$start_programs '$(win "$build/bench/${reference%%|*}")'"
done
# The median of one program's starts, by its file name, from start.exe's line "PATH median M min
# A max B runs N".
started() {
  awk -v p="$1" '{path = $0; sub(/ median .*/, "", path); n = split(path, part, "\\")
    if (part[n] == p) {print $(NF - 6); exit}}' "$out/start.txt"
}

# 2, 5, 6 and 7. Start-up to the painted window against a bare window and against the same
# window with its controls linked the ordinary way, the answer time during a download, the whole
# run and the steps after a download (one display).
echo "Timing window starts, answers and whole runs ..." >&2
# Present even when the display never came up, so that every row below has its file to read.
for name in start answer typical after after-hash after-shell after-plain-hash after-plain-shell after-sum \
  after-shell-search after-shell-window after-plain-shell-window after-shell-product \
  pairs-handler pairs-folders pairs-after pairs-hash pairs-shell pairs-shell-cold; do
  : > "$out/$name.txt"
done
xvfb-run -a -s "-screen 0 1024x768x24" bash tests/openbox.sh bash -c "
  out='$out'
  . bench/step.sh
  step start wine '$build/bench/start.exe' $starts $start_programs '$(win "$build/tavrelon-ts3.exe")' ||
    echo \"\$step_failed\" > '$out/start-failed.txt'
  kept start > '$out/start.txt'
  if [ -f '$build/tavrelon-ts3-test.exe' ] && [ -f '$build/fixtures/curl.exe' ]; then
    step answer wine '$build/bench/answer.exe' $samples || echo \"\$step_failed\" > '$out/answer-failed.txt'
    kept answer > '$out/answer.txt'
  else
    echo missing > '$out/answer.txt'
  fi
  bash bench/flows.sh '$build' '$out' $runs $afters $min_rounds $width $runs_seconds $afters_seconds
  wineserver -k" 2>"$out/display.log" || true

# 3. find against one bare reg.exe query.
echo "Timing find ..." >&2
find_hit=- find_miss=- reg_query=-
if BENCH_WORK=$(win "$build/work/bench-find") BENCH_CLIENT=$(win "$build/fixtures/client3.exe") \
   step find wine "$build/bench/core.exe" find "$rounds"; then
  read -r _ find_hit _ find_miss _ reg_query _ < <(kept find)
else
  echo "$step_failed" > "$out/find-failed.txt"
fi

# A split of the whole run after reg.exe: the version check of the found client, twice (when
# found and before the start) as the guided setup makes it, each in a fresh process.
mkdir -p "$data/client"
cp "$build/fixtures/client3.exe" "$data/client/ts3client_win64.exe"
: > "$out/check.txt"
for i in $(seq "$checks"); do
  step "check$i" wine "$build/bench/core.exe" check "$(win "$data/client/ts3client_win64.exe")" ||
    { echo "$step_failed" > "$out/check-failed.txt"; break; }
  kept "check$i" >> "$out/check.txt"
done
check_first=$(awk '{print $2}' "$out/check.txt" | median)
check_second=$(awk '{print $4}' "$out/check.txt" | median)

# 4. SHA-256 of a 200 MiB file: the download check's hashing against sha256sum, from the page
# cache for both; peak memory as the kernel counts it (max RSS; for the assistant the whole Wine
# process that runs it) and, inside Wine, the working set's growth while hashing.
echo "Timing SHA-256 of 200 MiB ..." >&2
file=$data/200mib.bin
# A file of the size limit of the download (src/client/download.h), written by the bench's CMake.
# shellcheck source=/dev/null
. "$build/bench/values.sh"
# shellcheck disable=SC2154 # installer_limit comes from bench/values.sh
head -c "$installer_limit" /dev/urandom > "$file"
cat "$file" > /dev/null
: > "$out/hash-ours.txt"; : > "$out/hash-sum.txt"
for i in $(seq "$hashes"); do
  step "hash$i" /usr/bin/time -f "rss_kib %M" -o "$out/time.txt" wine "$build/bench/core.exe" hash "$(win "$file")" ||
    { echo "$step_failed" > "$out/hash-failed.txt"; break; }
  echo "$(kept "hash$i") $(cat "$out/time.txt")" >> "$out/hash-ours.txt"
  begin=$(date +%s%N)
  /usr/bin/time -f "rss_kib %M" -o "$out/time.txt" sha256sum "$file" > "$out/sum.txt"
  end=$(date +%s%N)
  echo "ms $(( (end - begin) / 1000000 )) digest $(cut -d' ' -f1 "$out/sum.txt") $(cat "$out/time.txt")" >> "$out/hash-sum.txt"
done
if [ ! -s "$out/hash-failed.txt" ]; then
  ours_digest=$(awk '{print $4}' "$out/hash-ours.txt" | sort -u)
  sum_digest=$(awk '{print $4}' "$out/hash-sum.txt" | sort -u)
  [ "$ours_digest" = "$sum_digest" ] || { echo "DIGESTS DIFFER: $ours_digest / $sum_digest" >&2; exit 1; }
  hash_ours=$(awk '{print $2}' "$out/hash-ours.txt" | median)
  hash_sum=$(awk '{print $2}' "$out/hash-sum.txt" | median)
  rss_ours=$(awk '{print $12}' "$out/hash-ours.txt" | sort -n | tail -1)
  rss_sum=$(awk '{print $6}' "$out/hash-sum.txt" | sort -n | tail -1)
  growth=$(awk '{print $10 - $8}' "$out/hash-ours.txt" | sort -n | tail -1)
fi

# The goal ratios from the pairs of bench/flows.sh, each paired within its round.
typical_failed=$(cat "$out/typical-failed.txt" 2>/dev/null || true)
goal handler "whole run, link handler" 1.10 "$out/pairs-handler.txt" "$typical_failed"
goal folders "whole run, folders" 1.10 "$out/pairs-folders.txt" "$typical_failed"
after_failed=$(cat "$out/after-failed.txt" 2>/dev/null || true)
[ -n "$after_failed" ] || [ -s "$out/after.txt" ] || after_failed="no round of the steps after the download was measured: see $out/display.log"
goal after "after the download" 1.10 "$out/pairs-after.txt" "$after_failed"
goal hash "hashing" 1.05 "$out/pairs-hash.txt" "$after_failed"
goal shell "start through the shell, state after the download" 1.10 "$out/pairs-shell.txt" "$after_failed"
# The goal's definition until 2026-12-16 (both programs in fresh console processes), kept beside it
# without a goal.
goal shell-cold "start through the shell, fresh console processes" - "$out/pairs-shell-cold.txt" "$after_failed"

echo
echo "| figure | Tavrelon | reference | ratio |"
echo "|---|---:|---:|---:|"
echo "| executable size | $product_size B | $bare_size B (bare window, same flags) | $(ratio "$product_size" "$bare_size") |"
if [ -s "$out/start-failed.txt" ]; then
  echo "| start to visible, painted window | failed: $(cat "$out/start-failed.txt") | | |"
else
  label="start to visible, painted window, median of $starts"
  for reference in "${start_references[@]}"; do
    row "$label" "$(started tavrelon-ts3.exe)" "$(started "${reference%%|*}")" "${reference#*|}"
    label="the same"
  done
fi
if [ -s "$out/find-failed.txt" ]; then
  echo "| \`find\` | failed: $(cat "$out/find-failed.txt") | | |"
else
  row "\`find\`, link handler hit, median of $rounds" "$find_hit" "$reg_query" "one \`reg.exe query\`"
  row "\`find\`, miss through every folder, median of $rounds" "$find_miss" "$reg_query" "one \`reg.exe query\`"
fi
if [ -s "$out/hash-failed.txt" ]; then
  echo "| SHA-256 of 200 MiB | failed: $(cat "$out/hash-failed.txt") | | |"
else
  echo "| SHA-256 of 200 MiB, median of $hashes | $hash_ours ms | $hash_sum ms (\`sha256sum\`) | $(ratio "$hash_ours" "$hash_sum") |"
  echo "| peak memory while hashing (max RSS) | $rss_ours KiB (whole Wine process; +$growth KiB while hashing) | $rss_sum KiB (\`sha256sum\`) | $(ratio "$rss_ours" "$rss_sum") |"
fi
if [ -s "$out/answer-failed.txt" ]; then
  echo "| window answer time during a download | failed: $(cat "$out/answer-failed.txt") | | |"
else
  case $(head -1 "$out/answer.txt") in
  missing) echo "| window answer time during a download | skipped: tavrelon-ts3-test.exe or the stand-in curl.exe is not built | | |" ;;
  *)
    read -r _ _ idle_med _ idle_p95 _ idle_max _ < <(grep '^idle' "$out/answer.txt")
    read -r _ _ busy_med _ busy_p95 _ busy_max _ < <(grep '^downloading' "$out/answer.txt")
    row "window answer time (WM_NULL) during a download, median of $samples" "$busy_med" "$idle_med" "idle window"
    row "the same, 95th percentile" "$busy_p95" "$idle_p95"
    row "the same, slowest" "$busy_max" "$idle_max" ;;
  esac
fi
# 6. The whole run: from the click on "Ja" until the client's process exists.
if [ -n "$typical_failed" ]; then
  # shellcheck disable=SC1111 # the German quotes are the button's name in the table
  echo "| whole run, click on „Ja“ to the client's process | failed: $typical_failed | | |"
else
  for kind in handler folders; do
    l=$(grep "^$kind " "$out/typical.txt")
    run=$(key "$l" run_ms) floor=$(key "$l" floor_ms) reg=$(key "$l" reg_ms) start=$(key "$l" start_ms) n=$(key "$l" runs)
    plain=$(key "$l" plain_ms)
    case $kind in handler) what="client registered through the link handler" ;; *) what="client found only in the folders" ;; esac
    # shellcheck disable=SC1111 # the German quotes are the button's name in the table
    echo "| whole run, click on „Ja“ to the client's process, $what, median of $n | $run ms | $floor ms (one \`reg.exe query\`, median $reg ms, plus one start of the same client, median $start ms) | $(ratio "$run" "$floor") |"
    echo "| the same | $run ms | $plain ms (the plain program: same window and question, \`reg.exe\` and the start on the window's thread; goal ≤ 1.10; median of the per-round ratios [95% interval]) | **$(shown "$kind")** |"
    steps=$(key "$l" steps_ms)
    echo "| the same | $run ms | $steps ms (the plain program taking the steps the assistant must take: button greyed and status text at the click, search and start on one background thread, the version resource read twice) | $(ratio "$run" "$steps") |"
    echo "| the plain program with those steps against without them | $steps ms | $plain ms | $(ratio "$steps" "$plain") |"
    echo "| the same, within it: click to the \`reg.exe\` / the \`reg.exe\` / end of \`reg.exe\` to the client, median of $(key "$l" seen) and $(key "$l" plain_seen) | $(key "$l" to_reg_ms) ms / $(key "$l" own_reg_ms) ms / $(key "$l" after_reg_ms) ms | $(key "$l" plain_to_reg_ms) ms / $(key "$l" plain_reg_ms) ms / $(key "$l" plain_after_reg_ms) ms (the plain program) | |"
  done
  if [ -s "$out/check-failed.txt" ]; then
    echo "| the same, after \`reg.exe\`: the version check of the found client | failed: $(cat "$out/check-failed.txt") | | |"
  else
    echo "| the same, after \`reg.exe\`: the version check of the found client, which the plain program does not make, the first in a fresh process (version.dll found by name) + the second, median of $checks | $check_first ms + $check_second ms | | |"
  fi
fi

# 7. After the download: from the download tool's end until the installer's process exists.
if [ -n "$after_failed" ]; then
  echo "| after the download, end of the download tool to the installer's process | failed: $after_failed | | |"
else
  n=$(wc -l < "$out/after.txt")
  after=$(awk '{print $2}' "$out/after.txt" | median)
  plain=$(awk '{print $4}' "$out/after.txt" | median)
  ours_hash=$(awk '{print $2}' "$out/after-hash.txt" | median)
  ours_shell=$(awk '{print $2}' "$out/after-shell.txt" | median)
  ours_load=$(keyed after-shell load_ms)
  sum=$(awk '{print $2}' "$out/after-sum.txt" | median)
  plain_hash=$(awk '{print $2}' "$out/after-plain-hash.txt" | median)
  plain_shell=$(awk '{print $2}' "$out/after-plain-shell.txt" | median)
  [ "$(awk '{print $4}' "$out/after-plain-hash.txt" | sort -u)" = "$(awk '{print $4}' "$out/after-sum.txt" | sort -u)" ] ||
    { echo "DIGESTS DIFFER for the installer-sized file (plain hashing)" >&2; exit 1; }
  plain_floor=$(awk -v a="$plain_hash" -v b="$plain_shell" 'BEGIN {printf "%.1f", a + b}')
  [ "$(awk '{print $4}' "$out/after-hash.txt" | sort -u)" = "$(awk '{print $4}' "$out/after-sum.txt" | sort -u)" ] ||
    { echo "DIGESTS DIFFER for the installer-sized file" >&2; exit 1; }
  floor=$(awk -v a="$sum" -v b="$plain" 'BEGIN {printf "%.1f", a + b}')
  share=$(awk -v a="$ours_hash" -v b="$after" 'BEGIN {printf "%.0f", 100 * a / b}')
  sum_share=$(awk -v a="$sum" -v b="$floor" 'BEGIN {printf "%.0f", 100 * a / b}')
  echo "| after the download of $(stat -c %s "$build/bench/installer-sized.exe") B, end of the download tool to the installer's process (size and digest check, start through the shell), median of $n | $after ms | $floor ms (\`sha256sum\`, median $sum ms, plus one plain start of the same installer, median $plain ms) | $(ratio "$after" "$floor") |"
  echo "| the same | $after ms | $plain_floor ms (plain BCrypt hashing, median $plain_hash ms, plus the plain start through the shell, median $plain_shell ms; goal ≤ 1.10; median of the per-round ratios [95% interval]) | **$(shown after)** |"
  echo "| the same, hashing alone, median of $n | $ours_hash ms ($share % of the above) | $sum ms (\`sha256sum\`, $sum_share % of the floor) | $(ratio "$ours_hash" "$sum") |"
  echo "| the same | $ours_hash ms | $plain_hash ms (one plain BCrypt SHA-256 in 1 MiB pieces; goal ≤ 1.05; median of the per-round ratios [95% interval]) | **$(shown hash)** |"
  echo "| the same, start through the shell alone in a fresh console process, median of $n | $ours_shell ms ($(awk -v a="$ours_shell" -v b="$after" 'BEGIN {printf "%.0f", 100 * a / b}') % of the above) | $plain ms (one plain start) | $(ratio "$ours_shell" "$plain") |"
  echo "| the same | $ours_shell ms | $plain_shell ms (COM joined and one \`ShellExecuteExW\`, linked the ordinary way, also in a fresh console process; the goal's definition until 2026-12-16, no goal now: the member's process is never in that state; median of the per-round ratios [95% interval]) | $(shown shell-cold) |"
  echo "| the same, within it: finding ole32 and shell32 by name (the plain program loads them before its clock starts) / joining COM / \`ShellExecuteExW\` to the installer's process | $ours_load ms / $(keyed after-shell join_ms) ms / $(keyed after-shell call_ms) ms | – / $(keyed after-plain-shell join_ms) ms / $(keyed after-plain-shell call_ms) ms | |"
  echo "| after the download without finding ole32 and shell32 by name (the above less $ours_load ms) | $(awk -v a="$after" -v b="$ours_load" 'BEGIN {printf "%.1f", a - b}') ms | $plain_floor ms (plain hashing plus the plain start through the shell) | $(awk -v a="$after" -v b="$ours_load" -v c="$plain_floor" 'BEGIN {printf "%.2f", (a - b) / c}') |"
  # The assistant's states, each adding to the one before (bench/core.cpp), against the plain
  # console start of the same rounds; the last of them against the ordinary window program.
  for state in search window product; do
    case $state in
    search) what="the library search restricted to the system directory first, as the assistant's entry does" ;;
    window) what="also its window, and the start on a second thread with the window as owner, as the guided setup's task starts the installer" ;;
    product) what="also the taskbar progress of the download running, which has joined COM on its own thread and loaded ole32 and shell32: the assistant's state after the download" ;;
    esac
    echo "| start through the shell, $what (state $state): whole / finding by name / joining COM / \`ShellExecuteExW\`, medians of $n | $(keyed "after-shell-$state" ms) ms / $(keyed "after-shell-$state" load_ms) / $(keyed "after-shell-$state" join_ms) / $(keyed "after-shell-$state" call_ms) ms | $plain_shell ms (the plain console start of the same rounds; median of the per-round ratios [95% interval]) | $(python3 bench/paired.py 1.10 < "$out/pairs-shell-$state.txt" 2>/dev/null | awk '{print $4 " [" $6 ", " $8 "]"}') |"
  done
  echo "| start through the shell, the plain program as an ordinary window program (the library search restricted at entry, a window, the start on a second thread with the window as owner): whole / joining COM / \`ShellExecuteExW\`, medians of $n | | $(keyed after-plain-shell-window ms) ms / $(keyed after-plain-shell-window join_ms) / $(keyed after-plain-shell-window call_ms) ms | |"
  echo "| the same, the assistant's state after the download against the ordinary window program | $(keyed after-shell-product ms) ms | $(keyed after-plain-shell-window ms) ms (goal ≤ 1.10; median of the per-round ratios [95% interval]) | **$(shown shell)** |"
  # What each start found and was handed, as both programs write it (bench/shell_state.h).
  for entry in "shell:core.exe shell FILE cold" "plain-shell:plain_steps.exe shell FILE cold" \
    "shell-search:core.exe shell FILE search" "shell-window:core.exe shell FILE window" \
    "plain-shell-window:plain_steps.exe shell FILE window" "shell-product:core.exe shell FILE product"; do
    echo "| the same, what the call found and was handed (its line without the times, the most frequent over the rounds): \`${entry#*:}\` | $(found "after-${entry%%:*}") | | |"
  done
  echo "| the same, modules loaded when the clock starts (last round; all names in the steps' output), only in the assistant's process / only in the plain program's: fresh console processes | $(only after-shell-modules after-plain-shell-modules) | $(only after-plain-shell-modules after-shell-modules) | |"
  echo "| the same: the assistant's state after the download / the ordinary window program | $(only after-shell-product-modules after-plain-shell-window-modules) | $(only after-plain-shell-window-modules after-shell-product-modules) | |"
fi

# Why the rounds of the goal ratios stopped where they did.
echo
echo "Rounds: the whole run: $(cat "$out/typical-stop.txt" 2>/dev/null || echo "not taken"); after the download: $(cat "$out/after-stop.txt" 2>/dev/null || echo "not taken") (at least $min_rounds, target ±$width, at most $runs and $afters rounds, $runs_seconds s and $afters_seconds s)."
# Rounds taken once more after a failed step: measured, and said so.
retried=$( { grep '^retried round' "$out/typical.txt" | sed 's/^retried /whole run: /'; sed 's/^/after the download: /' "$out/after-retried.txt" 2>/dev/null; } || true)
if [ -n "$retried" ]; then
  echo
  echo "Retried once after a failed step (each round's output is kept in $out/steps):"
  # shellcheck disable=SC2001 # every line gets the prefix
  sed 's/^/- /' <<< "$retried"
fi

# The goal ratios, each the median of the per-round paired ratios with its 95% interval and a
# verdict, and once more as one row for the spread table of bench/RESULTS.md. Printed from
# $out/goals.tsv alone: every goal added above with goal appears in both.
echo
echo "95% interval: distribution-free, from the order statistics of the n per-round ratios, x(k) to x(n+1-k), k the largest rank with P(B ≤ k-1) ≤ 0.025 for B binomial(n, 1/2) (bench/paired.py); coverage at least 95%, exact value given. Verdict: met when the upper end is at or below the goal, missed when the lower end is above it, otherwise undecided."
echo
echo "| goal ratio | goal | median of the per-round ratios [95% interval] | verdict | rounds (interval ranks, coverage) | ± (wider side) | the assistant, median | the plain program, median |"
echo "|---|---:|---:|---|---|---:|---:|---:|"
while IFS=$'\t' read -r key label target line failure; do
  if [ "$failure" != - ]; then
    echo "| $label | ${target/#-/–} | failed | not measured: $failure | | | | |"
    continue
  fi
  n=$(key "$line" n) low=$(key "$line" low) k=$(key "$line" k) half=$(key "$line" half)
  if [ "$low" = - ]; then ranks="$n (fewer than 6: no interval)"
  else ranks="$n (x($k) to x($((n + 1 - k))), $(key "$line" coverage))"; fi
  wide=$(awk -v h="$half" -v w="$width" 'BEGIN {print (h == "-" || h > w) ? " (wider than ±" w ")" : ""}')
  if [ "$target" = - ]; then goal_cell="–" verdict="no goal"; else goal_cell="≤ $target" verdict=$(key "$line" verdict); fi
  echo "| $label | $goal_cell | $(shown "$key") | $verdict | $ranks | $half$wide | $(key "$line" assistant_ms) ms | $(key "$line" plain_ms) ms |"
done < "$out/goals.tsv"

stamp="$(date -u '+%Y-%m-%d %H:%M UTC'), load $(cut -d" " -f1 /proc/loadavg), commit $(git rev-parse --short HEAD)"
header="| run |" rule="|---|" row="| $stamp |"
while IFS=$'\t' read -r key label target _; do
  if [ "$target" = - ]; then header="$header $label (no goal) |"; else header="$header $label (≤ $target) |"; fi
  rule="$rule---:|" row="$row $(shown "$key") |"
done < "$out/goals.tsv"
echo
printf '%s\n' "$header" "$rule" "$row"

echo
bash bench/progress.sh "$build" "${PROGRESS_ROUNDS:-4}" "$samples"  # the taskbar progress, with and without
echo
echo "$(date -u '+%Y-%m-%d %H:%M UTC'); $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p' | head -1); $(wine --version); load average $(cut -d" " -f1-3 /proc/loadavg); commit $(git rev-parse --short HEAD)"
