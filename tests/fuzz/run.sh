#!/usr/bin/env bash
# A long coverage-guided run of the core's fuzz target with libFuzzer (Debian's clang and its
# runtime libclang-rt-14-dev), AddressSanitizer and UBSan. The corpus grows in build/fuzz/corpus
# and is reused by the next run; a failing input is written to build/fuzz/ as crash-* and can be
# replayed with: build/fuzz/fuzz/core_libfuzzer build/fuzz/crash-...
# Usage: bash tests/fuzz/run.sh [SECONDS] [extra libFuzzer options]   (default 600 seconds)
set -eu
cd "$(dirname "$0")/../.."
seconds=${1:-600}
shift || true
build=${BUILD:-build}/fuzz
if ! command -v clang++ >/dev/null || ! dpkg-query -W libclang-rt-14-dev >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends clang libclang-rt-14-dev
fi
cmake --preset host -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTAVRELON_LIBFUZZER=ON >/dev/null
cmake --build "$build" -j2 --target core_libfuzzer
mkdir -p "$build/corpus"
# Seeds: a few realistic fields (0xFF separates them) and a reg.exe answer.
printf 'Alex\xffDL1ABC\xffBerlin\xff\xff' > "$build/corpus/seed-fields"
printf '  J\xc3\xbcrgen \xe2\x80\x93 \xffdl1abc\xff JO62 \xffC:\\Program Files\\..\\x\xff' > "$build/corpus/seed-paths"
printf '\r\nHKEY_CLASSES_ROOT\\ts3server\\shell\\open\\command\r\n    (Default)    REG_SZ    "C:\\Program Files\\TeamSpeak 3 Client\\ts3client_win64.exe" "%%1"\r\n' \
  > "$build/corpus/seed-reg"
exec "$build/fuzz/core_libfuzzer" -max_total_time="$seconds" -max_len=4096 \
  -dict=tests/fuzz/core.dict -artifact_prefix="$build/" -print_final_stats=1 "$@" "$build/corpus"
