#!/usr/bin/env bash
# Checks that a release is what its build record says: rebuilds the recorded commit with the
# recorded CMake arguments and source date in a fresh folder and compares the result with the
# release's executable, its signature removed. Run it in a clone of the assistant's repository
# that holds the recorded commit; the work tree and its HEAD play no part.
#   bash scripts/verify.sh FOLDER             FOLDER holds tavrelon-ts3.exe and BUILDINFO.txt (the
#                                             executable under the name its commit gives it), and
#                                             NOTICES.txt when the record names its digest
#   bash scripts/verify.sh EXECUTABLE RECORD  (a NOTICES.txt beside RECORD is checked too)
# A record with sha256-notices: also has the notices made again from the rebuild's link by the
# commit's own scripts/notices.sh and compared; a release made before the notices has none.
# Prints one verdict line, with details indented below it, and exits with
#   0  VERIFIED       the rebuild is the release's executable, byte for byte
#   1  MISMATCH       the installed toolchain is not the recorded one (checked before rebuilding,
#                     the usual cause of a differing rebuild), or the bytes differ (of the
#                     executable, or of the notices)
#   2  CANNOT VERIFY  unusable input, a commit this clone lacks, or a rebuild that failed
set -euo pipefail

cannot() {
  echo "CANNOT VERIFY: $1"
  shift
  for line in "$@"; do echo "  $line"; done
  exit 2
}
mismatch() {
  echo "MISMATCH ($1): $2"
  shift 2
  for line in "$@"; do echo "  $line"; done
  exit 1
}
digest() { sha256sum < "$1" | cut -d' ' -f1; }

case $# in
1) folder=$1 executable="" record=$1/BUILDINFO.txt ;;
2) folder="" executable=$1 record=$2 ;;
*) echo "usage: bash scripts/verify.sh FOLDER | bash scripts/verify.sh EXECUTABLE RECORD" >&2; exit 2 ;;
esac
readable() {
  { [ -f "$executable" ] && [ -r "$executable" ]; } || cannot "the executable $executable cannot be read"
  executable=$(realpath "$executable")
}
[ -n "$folder" ] || readable
{ [ -f "$record" ] && [ -r "$record" ]; } || cannot "the build record $record cannot be read"
record=$(realpath "$record")
[ -z "$folder" ] || folder=$(realpath "$folder")
cd "$(dirname "$0")/.."
. scripts/toolchain.sh

# The record: "name: value" lines; comments start with #.
field() { sed -n "s/^$1: //p" "$record"; }
[ "$(field format)" = 1 ] || cannot "$record is no build record of a format this script reads (format: 1)"
commit=$(field commit)
source_date=$(field source-date | sed 's/ .*//')
unsigned=$(field sha256-unsigned)
signed=$(field sha256-signed)
notices=$(field sha256-notices)
arguments=()
while IFS= read -r argument; do arguments+=("$argument"); done < <(field cmake-argument)
recorded=()
while IFS= read -r package; do recorded+=("$package"); done < <(field package)
[[ $commit =~ ^[0-9a-f]{40}$ ]] || cannot "the record names no commit (a line commit: and 40 hexadecimal digits)"
[[ $source_date =~ ^[0-9]+$ ]] || cannot "the record names no source date (a line source-date: and seconds since 1970)"
[[ $unsigned =~ ^[0-9a-f]{64}$ ]] || cannot "the record names no SHA-256 of the unsigned build (sha256-unsigned:)"
[ -z "$signed" ] || [[ $signed =~ ^[0-9a-f]{64}$ ]] || cannot "the record's sha256-signed: is no SHA-256"
[ -z "$notices" ] || [[ $notices =~ ^[0-9a-f]{64}$ ]] || cannot "the record's sha256-notices: is no SHA-256"
[ ${#arguments[@]} -gt 0 ] || cannot "the record names no CMake arguments (cmake-argument:)"
[ ${#recorded[@]} -gt 0 ] || cannot "the record names no toolchain packages (package:)"

known() {
  git cat-file -e "$commit^{commit}" 2>/dev/null ||
    cannot "the recorded commit $commit is not in this repository ($PWD)" \
      "Fetch it (git fetch) from the repository the release was made from, then run again."
}
# In a release's folder the executable carries the name that the recorded commit gives the product.
if [ -n "$folder" ]; then
  known
  executable=$folder/$(product_of "$commit").exe
  readable
fi

# The file must be the one the record describes; a record of another file tells nothing about it.
actual=$(digest "$executable")
expected=${signed:-$unsigned}
[ "$actual" = "$expected" ] ||
  mismatch bytes "the executable is not the file its build record describes" \
    "$executable: SHA-256 $actual" \
    "$record: SHA-256 $expected${signed:+ (signed)}"
# The notices beside the record (in a release's folder they must be there) are the recorded ones.
notices_file=$(dirname "$record")/NOTICES.txt
if [ -n "$notices" ]; then
  [ -e "$notices_file" ] || [ -z "$folder" ] ||
    mismatch notices "the build record names NOTICES.txt, which the release's folder lacks" "$notices_file: missing"
  [ ! -e "$notices_file" ] || [ "$(digest "$notices_file")" = "$notices" ] ||
    mismatch notices "NOTICES.txt is not the file the build record describes" \
      "$notices_file: SHA-256 $(digest "$notices_file")" "$record: SHA-256 $notices"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrelon-verify.XXXXXX")
keep=false
trap '$keep || rm -rf "$work"' EXIT

# Without its signature the signed file must be the unsigned build the record names.
stripped=$work/release.exe
if [ -n "$signed" ]; then
  command -v osslsigncode >/dev/null ||
    cannot "osslsigncode, which removes the signature, is not installed (Debian package osslsigncode)"
  osslsigncode remove-signature -in "$executable" -out "$stripped" >/dev/null 2>&1 ||
    cannot "osslsigncode could not remove the signature from $executable"
  [ "$(digest "$stripped")" = "$unsigned" ] ||
    mismatch bytes "without its signature the executable is not the unsigned build its record names" \
      "without the signature: SHA-256 $(digest "$stripped")" "$record: SHA-256 $unsigned"
else
  cp "$executable" "$stripped"
fi

# Another compiler, binutils, runtime or CMake makes other bytes: compare before spending a build.
# Nothing is installed here; a package that is missing shows up as a difference.
differences=()
for entry in "${recorded[@]}"; do
  package=${entry%% *} version=${entry#* }
  installed=$(installed_version "$package")
  [ "$installed" = "$version" ] ||
    differences+=("$package: recorded $version, installed ${installed:-nothing}")
done
[ ${#differences[@]} -eq 0 ] ||
  mismatch toolchain "the toolchain installed here is not the one that built the release; nothing was rebuilt" \
    "${differences[@]}" \
    "A different toolchain is the usual cause of a rebuild that differs. Verify on a Debian system" \
    "with exactly the recorded package versions (for example from snapshot.debian.org)."

known

# Say on the error output that the rebuild runs, so that the verdict stays the first line
# of the output and what it rebuilt is one of its details.
echo "rebuilding commit $commit in $work with: ${arguments[*]}" >&2
rebuilt_with="rebuilt with: ${arguments[*]}"
export SOURCE_DATE_EPOCH=$source_date
# The commit's notices script links the product once more with a map, as the release did.
[ -z "$notices" ] || export CMAKE_CXX_LINKER_LAUNCHER="bash;$work/source/scripts/notices.sh;link"
if ! build "$commit" "$work/source" "$work/build" "${arguments[@]}" > "$work/build.log" 2>&1; then
  keep=true
  mapfile -t log < <(tail -n 20 "$work/build.log")
  cannot "the rebuild of commit $commit failed" "$rebuilt_with" "${log[@]}" "(all of it: $work/build.log)"
fi
rebuilt=$work/build/$(product_of "$commit").exe

if cmp -s "$rebuilt" "$stripped" && [ -n "$notices" ]; then
  # The notices as the commit's own script makes them from the rebuild's link.
  name=$(product_of "$commit")
  if ! bash "$work/source/scripts/notices.sh" write "$work/build/$name.exe.map" "$work/build" \
         "$work/source/LICENSE" > "$work/NOTICES.txt" 2> "$work/notices.log"; then
    keep=true
    mapfile -t log < "$work/notices.log"
    cannot "the notices could not be made again from the rebuild's link" "$rebuilt_with" "${log[@]}"
  fi
  if [ "$(digest "$work/NOTICES.txt")" != "$notices" ]; then
    keep=true
    mapfile -t log < <( (diff "$work/NOTICES.txt" "$notices_file" 2>/dev/null || true) | head -n 10)
    mismatch notices "the notices made again from the rebuild's link are not the recorded ones" \
      "$rebuilt_with" "rebuild: SHA-256 $(digest "$work/NOTICES.txt") ($work/NOTICES.txt)" "$record: SHA-256 $notices" "${log[@]}"
  fi
fi
if cmp -s "$rebuilt" "$stripped"; then
  echo "VERIFIED: $executable is commit $commit built with the recorded settings${signed:+, signed}" \
    "(unsigned SHA-256 $unsigned)"
  echo "  $rebuilt_with"
  [ -z "$notices" ] || echo "  NOTICES.txt: made again from the rebuild's link, the same (SHA-256 $notices)"
  exit 0
fi
keep=true
size_rebuilt=$(stat -c %s "$rebuilt") size_release=$(stat -c %s "$stripped")
count=$( (cmp -l "$rebuilt" "$stripped" 2>/dev/null || true) | wc -l)
details=("$rebuilt_with"
         "rebuild: $size_rebuilt bytes, SHA-256 $(digest "$rebuilt") ($rebuilt)"
         "release: $size_release bytes, SHA-256 $unsigned")
[ "$size_rebuilt" = "$size_release" ] || details+=("the sizes differ; in the first $(( size_rebuilt < size_release ? size_rebuilt : size_release )) bytes:")
details+=("$count byte(s) differ; the first of them:")
while read -r offset ours theirs; do
  details+=("$(printf 'offset %d (0x%x): rebuild 0x%02x, release 0x%02x' $((offset - 1)) $((offset - 1)) $((8#$ours)) $((8#$theirs)))")
done < <( (cmp -l "$rebuilt" "$stripped" 2>/dev/null || true) | head -n 10)
mismatch bytes "the rebuild of commit $commit differs from the release's executable${signed:+ without its signature}" \
  "${details[@]}" \
  "The toolchain matches the record, so the bytes themselves differ: the file was changed after" \
  "its build, or the build is not reproducible."
