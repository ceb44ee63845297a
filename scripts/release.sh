#!/usr/bin/env bash
# Builds the assistant for release from the checked-in commit (HEAD) into dist/, writes
# dist/SHA256SUMS, and proves the build reproducible: the same commit is unpacked into two
# folders of different names and built twice from a fresh configure; the two executables must be
# the same bytes. Beside the executable goes dist/NOTICES.txt, the licence and the notices of
# what the static link takes from the toolchain (scripts/notices.sh); it refuses a library that
# the notices cannot name, and the two builds' notices must be the same bytes too. Build-time settings are passed on to CMake:
#   bash scripts/release.sh -DTAVRELON_SERVER_HOST=ts.example.org
# Uncommitted changes are not part of a release. A release refuses when the members' help does not
# fit it: the community's contact still a placeholder, or the manual setup naming another server.
#
# With a code-signing certificate the release is signed with Authenticode (osslsigncode). The
# certificate and its password come from the environment, never from the command line, which
# every user of the machine can read:
#   TAVRELON_SIGN_PKCS12     the certificate with its private key (and chain), a PKCS#12 file
#   TAVRELON_SIGN_PASSWORD   its password; handed to the tools in a file only this user can read
#   TAVRELON_SIGN_TIMESTAMP  optional: an RFC 3161 time-stamp server's address
#   TAVRELON_SIGN_CAFILE     optional: the authorities (PEM) the signature must verify against;
#                            the system's certificate bundle when unset
# The signed file must verify against those authorities, and without its signature it must be
# the unsigned build's bytes; SHA256SUMS is written over the signed file.
#
# Beside them goes dist/BUILDINFO.txt, the build record that lets anyone rebuild the release
# later and elsewhere (scripts/verify.sh): the commit, the source date, the CMake arguments, the
# Debian package versions of the toolchain and the digests. Nothing secret goes into it.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/toolchain.sh

fail() {
  echo "RELEASE FAILED: $*" >&2
  exit 1
}

# Any of the variables asks for signing. The password leaves the environment at once, so that no
# build step or tool inherits it.
sign=false
if [ -n "${TAVRELON_SIGN_PKCS12:-}${TAVRELON_SIGN_PASSWORD+set}${TAVRELON_SIGN_TIMESTAMP:-}${TAVRELON_SIGN_CAFILE:-}" ]; then
  sign=true
  pkcs12=${TAVRELON_SIGN_PKCS12:-}
  password_given=${TAVRELON_SIGN_PASSWORD+set}
  password=${TAVRELON_SIGN_PASSWORD:-}
  timestamp=${TAVRELON_SIGN_TIMESTAMP:-}
  cafile=${TAVRELON_SIGN_CAFILE:-}
  authorities=${cafile:-"the system's certificate authorities"}
fi
unset TAVRELON_SIGN_PASSWORD

bash scripts/deps.sh

commit=$(git rev-parse HEAD)
# The record keeps one argument a line.
for argument in "$@"; do
  case $argument in *$'\n'*) fail "a CMake argument with a line break cannot be recorded: $argument" ;; esac
done
arguments=(-DCMAKE_BUILD_TYPE=MinSizeRel "$@")
# The toolchain as it is now; the record names these versions.
packages=()
for package in "${toolchain_packages[@]}"; do
  version=$(installed_version "$package")
  [ -n "$version" ] || fail "the toolchain package $package is not installed"
  packages+=("$package $version")
done
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "note: the work tree has uncommitted changes; the release is built from commit $commit alone"
fi
# Compilers that read it put the commit's time in place of the build time.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD)
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C

root=$PWD/build/release
# A failed release leaves no dist/ behind that could be taken for this one.
rm -rf "$root" dist

# A name that Windows takes for an installer's is refused before anything is built, a product
# with resources after the first build (scripts/product-check.sh says why).
name=$(product_of "$commit")
[ -n "$name" ] || fail "commit $commit makes no product (no tavrelon_product(NAME contract) line in cmake/windows.cmake)"
product=$name.exe
why=$(bash scripts/product-check.sh name "$product") || fail "$why"

# A certificate that cannot be used stops the release before the builds. The password goes to a
# file that only this user can read (osslsigncode -readpass, openssl -passin file:), removed on
# exit.
if $sign; then
  [ -n "$pkcs12" ] || fail "signing was asked for (TAVRELON_SIGN_...), but TAVRELON_SIGN_PKCS12 names no certificate file"
  { [ -f "$pkcs12" ] && [ -r "$pkcs12" ]; } || fail "the certificate file $pkcs12 (TAVRELON_SIGN_PKCS12) cannot be read"
  [ -n "$password_given" ] || fail "TAVRELON_SIGN_PASSWORD is not set (the password of $pkcs12)"
  if [ -n "$cafile" ]; then
    { [ -f "$cafile" ] && [ -r "$cafile" ]; } || fail "the authorities file $cafile (TAVRELON_SIGN_CAFILE) cannot be read"
  fi
  secrets=$(mktemp -d)
  trap 'rm -rf "$secrets"' EXIT
  trap 'exit 1' INT TERM HUP
  passfile=$secrets/password
  (umask 077 && printf '%s' "$password" > "$passfile")
  unset password
  # Certificates exported by older tools use algorithms that OpenSSL 3 keeps in its legacy provider.
  subject=""
  for legacy in "" -legacy; do
    if subject=$(openssl pkcs12 $legacy -in "$pkcs12" -passin "file:$passfile" -nokeys -clcerts 2>/dev/null |
                 openssl x509 -noout -subject -nameopt RFC2253 2>/dev/null | sed 's/^subject=//'); then
      break
    fi
    subject=""
  done
  [ -n "$subject" ] || fail "the certificate file $pkcs12 cannot be opened with the password in TAVRELON_SIGN_PASSWORD (wrong password, or no PKCS#12 file with a certificate)"
fi

# The members' help must fit this release: its manual setup gives the address of the voice server
# this build connects to, and the community's contact is filled in (tests/help/texts.py). The
# address is the one the configure step settles from the release's arguments and the defaults,
# read from the header it generates for a configure of the commit alone; nothing is built for it.
probe=$root/settings
{ mkdir -p "$probe/src" && git archive --format=tar "$commit" | tar -x -C "$probe/src"; } ||
  fail "commit $commit could not be unpacked into $probe/src"
if ! log=$(TZ=UTC LC_ALL=C cmake -S "$probe/src" -B "$probe/build" --toolchain "$probe/src/cmake/mingw-w64.cmake" \
             "${arguments[@]}" 2>&1); then
  echo "$log" >&2
  fail "the configure step refuses these settings (see above)"
fi
if ! problems=$(cd "$probe/src" && python3 tests/help/texts.py src docs/hilfe.md \
                  --settings "$probe/build/settings/product/settings.h" --release); then
  echo "RELEASE FAILED: the members' help docs/hilfe.md does not fit this release (docs/maintaining.md):" >&2
  # shellcheck disable=SC2001 # every line gets the indent
  sed 's/^/  /' <<<"$problems" >&2
  exit 1
fi

first=$root/first/build/$product
second=$root/second-tree/build/$product
builds=("$root/first/src" "$root/second-tree/source")
for src in "${builds[@]}"; do
  out=$(dirname "$src")/build
  # The commit's scripts/notices.sh links the product once more with a linker map, beside it
  # (the product itself is linked as always and must be the same bytes), and writes the notices
  # from that map: what of the toolchain the link put into the executable, with its licences.
  CMAKE_CXX_LINKER_LAUNCHER="bash;$src/scripts/notices.sh;link" \
    build "$commit" "$src" "$out" "${arguments[@]}" || fail "the build in $src failed"
  if [ "$src" = "${builds[0]}" ]; then
    why=$(bash scripts/product-check.sh file "$first") || fail "$why"
  fi
  if ! problems=$(bash "$src/scripts/notices.sh" write "$out/$product.map" "$out" "$src/LICENSE" 2>&1 > "$out/NOTICES.txt"); then
    echo "RELEASE FAILED: the link brings in what the notices cannot name (docs/maintaining.md, \"Licence and notices\"):" >&2
    # shellcheck disable=SC2001 # every line gets the indent
    sed 's/^/  /' <<<"$problems" >&2
    exit 1
  fi
done

if ! cmp "$first" "$second"; then
  echo "RELEASE FAILED: two builds of commit $commit differ:" >&2
  echo "  $first" >&2
  echo "  $second" >&2
  cmp -l "$first" "$second" | head -20 >&2
  exit 1
fi
notices=$root/first/build/NOTICES.txt
if ! cmp -s "$notices" "$root/second-tree/build/NOTICES.txt"; then
  echo "RELEASE FAILED: the notices of two builds of commit $commit differ:" >&2
  diff "$notices" "$root/second-tree/build/NOTICES.txt" | head -20 >&2
  exit 1
fi
# Neither build folder may appear in the file; both lie under $root.
if grep -q -a -F "$root" "$first"; then
  echo "RELEASE FAILED: the executable contains the build path $root" >&2
  exit 1
fi

check_imports() {
  local imports
  imports=$(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/.*DLL Name: //p' | sort | tr '\n' ' ')
  if [ "$imports" != "KERNEL32.dll msvcrt.dll " ]; then
    echo "RELEASE FAILED: the executable imports $imports(only KERNEL32.dll and msvcrt.dll are allowed)" >&2
    exit 1
  fi
}
check_imports "$first"

release=$first
if $sign; then
  signed=$root/signed/$product
  mkdir -p "$root/signed"
  command=(osslsigncode sign -pkcs12 "$pkcs12" -readpass "$passfile" -h sha256)
  [ -z "$timestamp" ] || command+=(-ts "$timestamp")
  if ! log=$("${command[@]}" -in "$first" -out "$signed" 2>&1); then
    echo "$log" >&2
    fail "osslsigncode could not sign the executable with $pkcs12"
  fi
  verify=(osslsigncode verify)
  if [ -n "$cafile" ]; then
    # The time stamp may come from a public time-stamp authority or from one of the given ones.
    system=/etc/ssl/certs/ca-certificates.crt
    { cat "$cafile" && if [ -r "$system" ]; then cat "$system"; fi; } > "$secrets/time-stamp-authorities.pem"
    verify+=(-CAfile "$cafile" -TSA-CAfile "$secrets/time-stamp-authorities.pem")
  fi
  if ! log=$("${verify[@]}" -in "$signed" 2>&1); then
    echo "$log" >&2
    fail "the signed executable does not verify against $authorities"
  fi
  # osslsigncode passes a signature whose time stamp fails verification as long as the certificate
  # is valid today; such a signature would end with the certificate.
  if [ -n "$timestamp" ] && ! grep -q '^Timestamp Server Signature verification: ok' <<<"$log"; then
    echo "$log" >&2
    fail "the time stamp from $timestamp does not verify against $authorities"
  fi
  check_imports "$signed"
  # Anyone can check that the signed file is this reproducible build: without its signature it
  # is the unsigned executable, byte for byte (README: the same command).
  osslsigncode remove-signature -in "$signed" -out "$root/signed/stripped.exe" >/dev/null 2>&1 ||
    fail "osslsigncode could not remove the signature again"
  cmp "$root/signed/stripped.exe" "$first" >/dev/null ||
    fail "without its signature the signed executable is not the unsigned build's bytes"
  release=$signed
fi

# The build record: plain text, one "name: value" a line, read by scripts/verify.sh.
record() {
  echo "# Build record of $product, the Tavrelon setup assistant."
  echo "# Rebuild and compare in a clone of the assistant's repository: bash scripts/verify.sh FOLDER"
  echo "# (FOLDER holds $product, NOTICES.txt and this file). A rebuild gives the same bytes"
  echo "# only with the package versions named here."
  echo "format: 1"
  echo "commit: $commit"
  echo "source-date: $SOURCE_DATE_EPOCH ($(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M:%SZ))"
  local argument setting package
  for argument in "${arguments[@]}"; do
    echo "cmake-argument: $argument"
  done
  # The settings in effect, defaults included, as the configure step left them.
  sed -n 's/^\(TAVRELON_[A-Z0-9_]*\):[A-Z]*=/\1=/p' "$root/first/build/CMakeCache.txt" | sort |
    while IFS= read -r setting; do echo "setting: $setting"; done
  for package in "${packages[@]}"; do
    echo "package: $package"
  done
  # shellcheck source=/dev/null
  echo "system: $(. /etc/os-release && echo "$PRETTY_NAME") $(dpkg --print-architecture)"
  echo "sha256-unsigned: $(sha256sum "$first" | cut -d' ' -f1)"
  echo "sha256-notices: $(sha256sum "$notices" | cut -d' ' -f1)"
  if $sign; then
    echo "sha256-signed: $(sha256sum "$release" | cut -d' ' -f1)"
    echo "signer: $subject"
  fi
}

mkdir -p dist
cp "$release" "dist/$product"
cp "$notices" dist/NOTICES.txt
(cd dist && sha256sum "$product" NOTICES.txt > SHA256SUMS)
record > dist/BUILDINFO.txt
echo "commit $commit, two builds identical ($(stat -c %s "$first") bytes)"
if $sign; then
  echo "signed by $subject${timestamp:+, time stamp from $timestamp}; verified against $authorities"
  echo "without the signature: the unsigned build, $(sha256sum "$first" | cut -d' ' -f1)"
fi
cat dist/SHA256SUMS
