#!/usr/bin/env bash
# Builds everything and runs all test layers: the core natively with sanitizers, the Windows
# pieces under Wine, the real assistant driven on a virtual display, and the release script (a
# signed and an unsigned release of the checked-in commit, label `release`). Exits non-zero on
# any failure. BUILD=folder puts the build trees elsewhere (default: build).
set -uo pipefail
source "$(dirname "$0")/fixed-layout.sh"
cd "$(dirname "$0")/.." || exit 1
build=${BUILD:-build}
case $build in /*) ;; *) build=$PWD/$build ;; esac
bash scripts/deps.sh || exit 1
# The linters of the forge's workflows, from npm at the versions tests/forge/package-lock.json pins.
bash tests/forge/tools.sh "$build/forge" || exit 1

cmake --preset host -B "$build/host" >/dev/null && cmake --build "$build/host" -j2 || exit 1
cmake --preset windows -B "$build/windows" >/dev/null && cmake --build "$build/windows" -j2 || exit 1
# The bench's programs are built too (not run), so that a change that breaks them fails here.
cmake --build "$build/windows" -j2 --target bench_programs || exit 1

export WINEPREFIX=$build/windows/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Only the Wine processes of this prefix end, also when the run is interrupted.
trap 'wineserver -k 2>/dev/null' EXIT

# The tests' output is also kept in $build/test.log (the forge keeps it when a run fails).
log=$build/test.log
read -ra ctest_args <<< "${CTEST_ARGS:-}"
ctest --test-dir "$build/host" --output-on-failure -j2 "${ctest_args[@]}" 2>&1 | tee "$log"
host=${PIPESTATUS[0]}
# A window manager on that display, as on a desktop (tests/openbox.sh says why). A test program
# under Wine that never started is started once more by tests/launch.sh, which names it in
# $TAVRELON_RETRIED; any other failure counts at once.
export TAVRELON_RETRIED=$log.retried
: > "$TAVRELON_RETRIED"
xvfb-run -a -s "-screen 0 1024x768x24" bash tests/openbox.sh \
  ctest --test-dir "$build/windows" --output-on-failure "${ctest_args[@]}" 2>&1 | tee -a "$log"
windows=${PIPESTATUS[0]}

# The pictures the end-to-end tests took, as PNG for the README.
for bmp in "$build"/windows/screenshots/*.bmp; do
  [ -f "$bmp" ] && convert "$bmp" "${bmp%.bmp}.png" 2>/dev/null
done

passed=0 failed=0
while read -r line; do
  total=$(sed -E 's/.* out of ([0-9]+)/\1/' <<<"$line")
  bad=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$line")
  passed=$((passed + total - bad)) failed=$((failed + bad))
done < <(grep -E 'tests passed, [0-9]+ tests? failed out of' "$log")
if [ -s "$TAVRELON_RETRIED" ]; then
  echo "retried: $(sed ':a;N;$!ba;s/\n/, /g' "$TAVRELON_RETRIED")"
else
  echo "retried: none"
fi
rm -f "$TAVRELON_RETRIED"
echo "total: $passed passed, $failed failed"
[ "$host" -eq 0 ] && [ "$windows" -eq 0 ]
