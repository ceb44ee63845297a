#!/usr/bin/env bash
# Builds the assistant for release from the checked-in commit (HEAD) into dist/, writes
# dist/SHA256SUMS, and proves the build reproducible: the same commit is unpacked into two
# folders of different names and built twice from a fresh configure; the two executables must be
# the same bytes. Build-time settings are passed on to CMake:
#   bash scripts/release.sh -DTAVRELON_SERVER_HOST=ts.example.org
# Uncommitted changes are not part of a release.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

commit=$(git rev-parse HEAD)
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "note: the work tree has uncommitted changes; the release is built from commit $commit alone"
fi
# Compilers that read it put the commit's time in place of the build time.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD)
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C

root=$PWD/build/release
# A failed release leaves no dist/ behind that could be taken for this one.
rm -rf "$root" dist
builds=("$root/first/src" "$root/second-tree/source")
for src in "${builds[@]}"; do
  mkdir -p "$src"
  git archive --format=tar HEAD | tar -x -C "$src"
  out=$(dirname "$src")/build
  cmake -S "$src" -B "$out" --toolchain "$src/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=MinSizeRel "$@" >/dev/null
  cmake --build "$out" -j2 --target tavrelon-setup >/dev/null
done

first=$root/first/build/tavrelon-setup.exe
second=$root/second-tree/build/tavrelon-setup.exe
if ! cmp "$first" "$second"; then
  echo "RELEASE FAILED: two builds of commit $commit differ:" >&2
  echo "  $first" >&2
  echo "  $second" >&2
  cmp -l "$first" "$second" | head -20 >&2
  exit 1
fi
# Neither build folder may appear in the file.
for path in "$root"; do
  if grep -q -a -F "$path" "$first"; then
    echo "RELEASE FAILED: the executable contains the build path $path" >&2
    exit 1
  fi
done

imports=$(x86_64-w64-mingw32-objdump -p "$first" | sed -n 's/.*DLL Name: //p' | sort | tr '\n' ' ')
if [ "$imports" != "KERNEL32.dll msvcrt.dll " ]; then
  echo "RELEASE FAILED: the executable imports $imports(only KERNEL32.dll and msvcrt.dll are allowed)" >&2
  exit 1
fi

mkdir -p dist
cp "$first" dist/tavrelon-setup.exe
(cd dist && sha256sum tavrelon-setup.exe > SHA256SUMS)
echo "commit $commit, two builds identical ($(stat -c %s dist/tavrelon-setup.exe) bytes)"
cat dist/SHA256SUMS
