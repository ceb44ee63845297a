#!/usr/bin/env bash
# The release script as an admin runs it, in a clone of the checked-in commit in a work folder of
# its own, so that a developer's dist/ and build/release stay as they are. One step per call:
#   release_test.sh STEP SOURCE WORK [CASE]
# keys      a throw-away authority, a second one of the same name, a code-signing certificate
#           and its PKCS#12 file with a password, a time-stamping certificate, all under WORK/keys
# signed    a release signed with those keys and time-stamped by a time-stamp server on the
#           loopback interface (tsa.sh); WORK/signed holds its dist/
# unsigned  a release without a certificate, as before signing existed (WORK/unsigned)
#           Both releases are made with the same non-default voice server host.
# record    the build records of both releases: commit, source date, CMake arguments, settings,
#           toolchain package versions, digests, and nothing secret
# notices   NOTICES.txt of both releases: the same bytes, the commit's LICENSE, each runtime
#           library the compiler links by its package, each such package's copyright file
# link      the linker launcher of scripts/notices.sh with a stand-in compiler: the map comes
#           from a link of its own, the product from the link as given, and a map that would
#           change the bytes fails the link
# security  SECURITY.md points at the help's community contact, in a clone whose contact a
#           maintainer filled in, and holds no contact of its own
# rebuild   scripts/verify.sh on a release: CASE is signed (from another clone whose HEAD has
#           moved on), unsigned (executable and record given apart), changed (one byte), forged
#           (one byte, the record's digests made to match), compiler and uninstalled (the record
#           names another toolchain), unknown_commit, before_notices (a release as made before
#           the notices: no NOTICES.txt, no digest of it), notices_changed (one byte of
#           NOTICES.txt), notices_missing, or notices_forged (a changed NOTICES.txt, the record's
#           digest made to match: only the notices made again from the rebuild can tell)
# verify    the signed file against the authority, the other authority, a changed byte, and
#           after the certificate expired, with and without a time stamp
# strip     the signed file without its signature is the unsigned release's file
# refuse    a release that must not be made: CASE is missing, wrong_password or no_password (a
#           certificate that cannot be used), installer_name (a commit whose product's name
#           contains "setup"), resource (a commit whose product carries a version resource),
#           placeholder (the help's community contact not filled in), server (the help's manual
#           setup names another server), installer_size (a new installer's size in the settings,
#           the help's size in words left as it was) or library (a commit that links an archive
#           of its source tree, which no Debian package ships, and leaves the package of the
#           mingw-w64 runtime out of the toolchain's packages)
# product   scripts/product-check.sh on the product, fixtures with resources and copies under
#           other names; CASE is the Windows build folder that holds them
# cleanup   removes WORK with the keys
set -uo pipefail
step=$1 source=$2 work=$3 case=${4:-}
keys=$work/keys
# The build-time setting both releases are made with; the verifier must pass it on to rebuild them.
setting=-DTAVRELON_SERVER_HOST=ts.example.org

source "$(dirname "$0")/../checks.sh"
contains() { grep -q -F -- "$2" "$1"; }
absent() { ! grep -q -F -- "$2" "$1"; }
differ() { ! cmp -s "$1" "$2"; }
starts() { [[ $1 == "$2"* ]]; }

# The help as a maintainer prepares it for a release: the community's contact filled in and the
# manual setup giving this release's server.
contact="**Hier fragen:** im Forum der Testgemeinschaft, https://forum.example.invalid"
address=${setting#*=}

# A clone of SOURCE's checked-in commit (its objects are shared with SOURCE, so this is quick) with
# the maintainer's commit before a release on top, which writes CONTACT as the help's contact line
# and ADDRESS as the manual setup's server address:
#   clone DEST [CONTACT [ADDRESS]]
# Its author, committer and time are fixed, so that every clone makes the same commit: a verifying
# clone holds the commit a release was made from, as a clone of the published repository would.
clone() {
  local dest=$1 line=${2:-$contact} host=${3:-$address} time
  rm -rf "$dest"
  git clone -q --shared --no-checkout "$source" "$dest" &&
    git -C "$dest" checkout -q --detach "$(git -C "$source" rev-parse HEAD)" || return 1
  sed -i -e "s|^\*\*Hier fragen:\*\*.*|$line|" \
    -e "s|\(\*\*Serveradresse\*\*[^\`]*\)\`[^\`]*\`|\1\`$host\`|" "$dest/docs/hilfe.md"
  if ! grep -q -x -F -- "$line" "$dest/docs/hilfe.md" || ! grep -q -F -- "**Serveradresse**" "$dest/docs/hilfe.md" ||
     ! grep -q -F -- "\`$host\`" "$dest/docs/hilfe.md"; then
    echo "FAILED: the help's contact line or server address is no longer where this test writes them" >&2
    return 1
  fi
  time=$(git -C "$source" log -1 --format=%ct HEAD)
  GIT_AUTHOR_NAME=maintainer GIT_AUTHOR_EMAIL=maintainer@example.invalid GIT_AUTHOR_DATE="$time +0000" \
    GIT_COMMITTER_NAME=maintainer GIT_COMMITTER_EMAIL=maintainer@example.invalid GIT_COMMITTER_DATE="$time +0000" \
    git -C "$dest" -c commit.gpgsign=false commit -q -am "Help: the community's contact and the server for the release"
}

# Gives a setting another default in a clone's cmake/settings.cmake, found by the setting's name:
#   default CLONE NAME VALUE
default() {
  sed -i -E "s/^(set\($2 \")[^\"]*\"/\1$3\"/" "$1/cmake/settings.cmake" &&
    grep -q -F "set($2 \"$3\"" "$1/cmake/settings.cmake"
}

# The size of a file's signature: its certificate table (data directory entry 4, "Security
# Directory"), 0 when the file carries no signature.
signature_size() {
  local size
  size=$(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^Entry 4 [0-9a-f]* \([0-9a-f]*\) Security Directory$/\1/p')
  echo $((16#${size:-x}))
}

case $step in
keys)
  rm -rf "$work"
  mkdir -p "$work" || exit 1
  # The maintainer's trial keys: the authority and the code-signing certificate with its PKCS#12
  # file. The password has blanks, quotes and a dollar sign, which a careless script would split
  # or expand.
  TAVRELON_SIGN_PASSWORD='Tavrelon "test" pass $HOME phrase' bash "$source/scripts/trial-keys.sh" "$keys" > "$work/exports" || exit 1
  # What a maintainer evals: the certificate, its authority and the password read from its file.
  check "the trial keys' exports give the certificate, the authority and the password" [ \
    "$(eval "$(cat "$work/exports")" && printf '%s|' "$TAVRELON_SIGN_PKCS12" "$TAVRELON_SIGN_CAFILE" "$TAVRELON_SIGN_PASSWORD")" = \
    "$keys/publisher.p12|$keys/ca.crt|Tavrelon \"test\" pass \$HOME phrase|" ]
  check "only the user can read the trial keys and the password" \
    [ "$(stat -c %a "$keys" "$keys"/ca.key "$keys"/publisher.key "$keys"/publisher.p12 "$keys"/password | sort -u | tr '\n' ' ')" = "600 700 " ]
  # Smart App Control takes no signature made with an elliptic-curve key.
  check "the code-signing certificate has an RSA key" \
    sh -c "openssl x509 -in '$keys/publisher.crt' -noout -text | grep -q 'Public Key Algorithm: rsaEncryption'"
  # shellcheck disable=SC2016 # eval expands it
  check "the trial keys refuse a folder that exists" eval '! bash "$source/scripts/trial-keys.sh" "$keys" > /dev/null 2>&1'
  # The other authority carries the same name with its own key: only the key can tell them apart.
  bash "$source/scripts/trial-keys.sh" "$work/other-keys" > /dev/null 2>&1 && cp "$work/other-keys/ca.crt" "$keys/other-ca.crt" || exit 1
  cd "$keys" || exit 1
  # The time-stamp server's certificate, from the same authority.
  printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
    "extendedKeyUsage=critical,timeStamping" > tsa.ext
  openssl req -newkey rsa:2048 -noenc -keyout tsa.key -out tsa.csr \
    -subj "/O=Tavrelon Test/CN=Tavrelon Test Time Stamps" 2>/dev/null &&
    openssl x509 -req -in tsa.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 3 \
      -extfile tsa.ext -out tsa.crt 2>/dev/null || exit 1
  printf '%s\n' "[ tsa ]" "default_tsa = tsa_config" "[ tsa_config ]" "serial = $keys/tsa.serial" \
    "crypto_device = builtin" "signer_digest = sha256" "default_policy = 1.3.6.1.4.1.99999.1" \
    "other_policies = 1.3.6.1.4.1.99999.2" "digests = sha256, sha384, sha512" "accuracy = secs:1" \
    "ordering = yes" "tsa_name = yes" "ess_cert_id_chain = no" "ess_cert_id_alg = sha256" > tsa.cnf
  chmod 600 tsa.key
  ls -l
  finish
  ;;

signed)
  clone "$work/signed-clone" || exit 1
  cd "$work/signed-clone" || exit 1
  password=$(cat "$keys/password")
  # Stand-ins in front of osslsigncode and openssl record every command line the release
  # script gives them and the access mode of the password file they are handed.
  shims=$work/shims
  mkdir -p "$shims"
  : > "$work/commands.log"
  for tool in osslsigncode openssl; do
    cat > "$shims/$tool" <<EOF
#!/usr/bin/env bash
printf '%s\n' "$tool \$*" >> '$work/commands.log'
previous=""
for arg in "\$@"; do
  file=""
  case \$previous:\$arg in
    -readpass:*) file=\$arg ;;
    -passin:file:*) file=\${arg#file:} ;;
  esac
  if [ -n "\$file" ]; then
    printf '%s\n' "\$file" >> '$work/password-files.log'
    stat -c %a "\$file" >> '$work/password-modes.log'
  fi
  previous=\$arg
done
exec $(command -v "$tool") "\$@"
EOF
    chmod +x "$shims/$tool"
  done
  # The time-stamp server on a free loopback port; socat ends at once when the port is taken.
  : > "$keys/tsa.log"
  tsa=""
  trap '[ -z "$tsa" ] || kill "$tsa" 2>/dev/null' EXIT
  for _ in $(seq 20); do
    port=$(shuf -i 20000-60000 -n 1)
    bash "$(dirname "$0")/tsa.sh" serve "$keys" "$port" &
    tsa=$!
    sleep 0.5
    kill -0 "$tsa" 2>/dev/null && break
    tsa=""
  done
  [ -n "$tsa" ] || { echo "FAILED: no port for the time-stamp server" >&2; exit 1; }
  timestamp=http://127.0.0.1:$port/
  PATH=$shims:$PATH no_proxy=127.0.0.1 NO_PROXY=127.0.0.1 TAVRELON_SIGN_PKCS12=$keys/publisher.p12 \
    TAVRELON_SIGN_PASSWORD=$password TAVRELON_SIGN_CAFILE=$keys/ca.crt TAVRELON_SIGN_TIMESTAMP=$timestamp \
    bash scripts/release.sh "$setting" > "$work/signed.out" 2> "$work/signed.err"
  code=$?
  kill "$tsa" 2>/dev/null; tsa=""
  cat "$work/signed.out" "$work/signed.err"
  [ "$code" -eq 0 ] || { echo "FAILED: the signed release ended with $code" >&2; exit 1; }
  check "dist/ holds the build record, the notices, SHA256SUMS and the executable" \
    [ "$(cd dist && echo *)" = "BUILDINFO.txt NOTICES.txt SHA256SUMS tavrelon-ts3.exe" ]
  check "SHA256SUMS names the executable and the notices" [ "$(cut -d' ' -f3 dist/SHA256SUMS | tr '\n' ' ')" = "tavrelon-ts3.exe NOTICES.txt " ]
  check "SHA256SUMS is the signed file's digest and the notices'" sh -c 'cd dist && sha256sum --quiet -c SHA256SUMS'
  check "the file in dist/ carries a signature" [ "$(signature_size dist/tavrelon-ts3.exe)" -gt 0 ]
  check "the release names the signer" contains "$work/signed.out" "signed by CN=Tavrelon Test Publisher,O=Tavrelon Test"
  check "the release signed with osslsigncode" contains "$work/commands.log" "osslsigncode sign"
  check "the release verified with osslsigncode" contains "$work/commands.log" "osslsigncode verify -CAfile $keys/ca.crt"
  check "the time-stamp server was asked" grep -q "^POST " "$keys/tsa.log"
  check "the release names the time-stamp server" contains "$work/signed.out" ", time stamp from $timestamp;"
  check "the password reaches osslsigncode in a file" grep -q -- "-readpass" "$work/commands.log"
  check "the password is on no command line" absent "$work/commands.log" "$password"
  check "the password is in no output" absent "$work/signed.out" "$password"
  check "the password is in no error output" absent "$work/signed.err" "$password"
  check "only the user can read the password file" [ "$(sort -u "$work/password-modes.log")" = 600 ]
  while read -r file; do
    check "the password file $file is gone" [ ! -e "$file" ]
  done < <(sort -u "$work/password-files.log")
  rm -rf "$work/signed" && cp -r dist "$work/signed"
  finish
  ;;

unsigned)
  clone "$work/unsigned-clone" || exit 1
  cd "$work/unsigned-clone" || exit 1
  env -u TAVRELON_SIGN_PKCS12 -u TAVRELON_SIGN_PASSWORD -u TAVRELON_SIGN_TIMESTAMP -u TAVRELON_SIGN_CAFILE \
    bash scripts/release.sh "$setting" > "$work/unsigned.out" 2> "$work/unsigned.err"
  code=$?
  cat "$work/unsigned.out" "$work/unsigned.err"
  [ "$code" -eq 0 ] || { echo "FAILED: the unsigned release ended with $code" >&2; exit 1; }
  check "dist/ holds the build record, the notices, SHA256SUMS and the executable" \
    [ "$(cd dist && echo *)" = "BUILDINFO.txt NOTICES.txt SHA256SUMS tavrelon-ts3.exe" ]
  check "SHA256SUMS names the executable and the notices" [ "$(cut -d' ' -f3 dist/SHA256SUMS | tr '\n' ' ')" = "tavrelon-ts3.exe NOTICES.txt " ]
  check "SHA256SUMS is the file's digest and the notices'" sh -c 'cd dist && sha256sum --quiet -c SHA256SUMS'
  check "the file carries no signature" [ "$(signature_size dist/tavrelon-ts3.exe)" -eq 0 ]
  # The release's report, line for line as before signing existed.
  expected=$(printf 'commit %s, two builds identical (%s bytes)\n%s' "$(git rev-parse HEAD)" \
    "$(stat -c %s dist/tavrelon-ts3.exe)" "$(cat dist/SHA256SUMS)")
  check "the report is the commit, the size and SHA256SUMS" [ "$(cat "$work/unsigned.out")" = "$expected" ]
  check "nothing on the error output" [ ! -s "$work/unsigned.err" ]
  rm -rf "$work/unsigned" && cp -r dist "$work/unsigned"
  finish
  ;;

verify)
  signed=$work/signed/tavrelon-ts3.exe
  # A copy with one byte in the middle of the program changed (inverted).
  changed=$work/changed.exe
  cp "$signed" "$changed" || exit 1
  offset=$(($(stat -c %s "$changed") / 2))
  byte=$(od -An -tu1 -j "$offset" -N1 "$changed" | tr -d ' ')
  # shellcheck disable=SC2059 # the format is the byte's octal escape
  printf "\\$(printf '%03o' $((255 - byte)))" | dd of="$changed" bs=1 seek="$offset" conv=notrunc 2>/dev/null
  check "the copy differs from the signed file in one byte" [ "$(cmp -l "$signed" "$changed" | wc -l)" -eq 1 ]
  # The same certificate's signature without a time stamp, for the comparison after expiry.
  untimestamped=$work/untimestamped.exe
  osslsigncode sign -pkcs12 "$keys/publisher.p12" -readpass "$keys/password" \
    -in "$work/unsigned/tavrelon-ts3.exe" -out "$untimestamped" > /dev/null || exit 1
  # Once the publisher's certificate (2 days) and the authority (3 days) have expired.
  later=$(($(date +%s) + 5 * 24 * 3600))
  # file, authority (also for the time stamp), time of verification, expected result
  while read -r file authority time expected; do
    when=()
    [ "$time" = now ] || when=(-time "$later")
    osslsigncode verify -CAfile "$keys/$authority" -TSA-CAfile "$keys/$authority" "${when[@]}" \
      -in "$work/$file" > "$work/verify.out" 2>&1
    code=$?
    result=passes
    [ "$code" -eq 0 ] || result=fails
    [ "$result" = "$expected" ] || cat "$work/verify.out"
    check "verify $file against $authority $time: $expected" [ "$result" = "$expected" ]
  done <<EOF
signed/tavrelon-ts3.exe ca.crt now passes
signed/tavrelon-ts3.exe other-ca.crt now fails
changed.exe ca.crt now fails
unsigned/tavrelon-ts3.exe ca.crt now fails
signed/tavrelon-ts3.exe ca.crt later passes
untimestamped.exe ca.crt now passes
untimestamped.exe ca.crt later fails
EOF
  finish
  ;;

strip)
  # The README's command for anyone who wants to see that the signed file is the reproducible build.
  stripped=$work/stripped.exe
  osslsigncode remove-signature -in "$work/signed/tavrelon-ts3.exe" -out "$stripped" || exit 1
  check "the signed file is not the unsigned one" differ "$work/signed/tavrelon-ts3.exe" "$work/unsigned/tavrelon-ts3.exe"
  check "without its signature it is the unsigned release's file, byte for byte" cmp "$stripped" "$work/unsigned/tavrelon-ts3.exe"
  check "its digest is the one in the unsigned release's SHA256SUMS" \
    [ "$(sha256sum < "$stripped" | cut -d' ' -f1)" = "$(sed -n 's/  tavrelon-ts3\.exe$//p' "$work/unsigned/SHA256SUMS")" ]
  finish
  ;;

record)
  # The packages that own the toolchain's files, found here independently of the release script.
  owners=()
  for file in "$(command -v x86_64-w64-mingw32-g++-posix)" "$(command -v x86_64-w64-mingw32-gcc-posix)" \
      /usr/lib/gcc/x86_64-w64-mingw32/*-posix/libstdc++.a "$(command -v x86_64-w64-mingw32-ld)" \
      /usr/x86_64-w64-mingw32/lib/libmsvcrt.a /usr/x86_64-w64-mingw32/lib/libwinpthread.a \
      "$(realpath /usr/x86_64-w64-mingw32/include/windows.h)" "$(command -v cmake)" \
      /usr/share/cmake-*/Modules/Compiler/GNU.cmake; do
    owners+=("$(dpkg -S "$file" | cut -d: -f1)")
  done
  password=$(cat "$keys/password")
  field() { sed -n "s/^$1: //p" "$record"; }
  for kind in signed unsigned; do
    record=$work/$kind/BUILDINFO.txt
    commit=$(git -C "$work/$kind-clone" rev-parse HEAD)
    date=$(git -C "$work/$kind-clone" log -1 --format=%ct HEAD)
    check "$kind: the record names the release's commit" [ "$(field commit)" = "$commit" ]
    check "$kind: the record names the commit's time as the source date" \
      [ "$(field source-date)" = "$date ($(date -u -d "@$date" +%Y-%m-%dT%H:%M:%SZ))" ]
    check "$kind: the record lists the CMake arguments in order" \
      [ "$(field cmake-argument | tr '\n' ' ')" = "-DCMAKE_BUILD_TYPE=MinSizeRel $setting " ]
    check "$kind: the record names the voice server host given" contains "$record" "setting: TAVRELON_SERVER_HOST=ts.example.org"
    check "$kind: the record names the vendor host by its default" contains "$record" "setting: TAVRELON_VENDOR_HOST=files.teamspeak-services.com"
    for package in $(printf '%s\n' "${owners[@]}" | sort -u); do
      check "$kind: the record names $package at its installed version" \
        contains "$record" "package: $package $(dpkg-query -W -f='${Version}' "$package")"
    done
    unsigned=$(sha256sum < "$work/unsigned/tavrelon-ts3.exe" | cut -d' ' -f1)
    check "$kind: the record names the unsigned build's SHA-256" [ "$(field sha256-unsigned)" = "$unsigned" ]
    if [ "$kind" = signed ]; then
      check "$kind: the record names the signed file's SHA-256" \
        [ "$(field sha256-signed)" = "$(sha256sum < "$work/signed/tavrelon-ts3.exe" | cut -d' ' -f1)" ]
    else
      check "$kind: the record names no signed file" [ -z "$(field sha256-signed)" ]
    fi
    check "$kind: the record names the notices' SHA-256" \
      [ "$(field sha256-notices)" = "$(sha256sum < "$work/$kind/NOTICES.txt" | cut -d' ' -f1)" ]
    check "$kind: the record holds no password" absent "$record" "$password"
    check "$kind: the record holds no path of the keys" absent "$record" "$keys"
    check "$kind: the record holds no time-stamp server" absent "$record" "127.0.0.1"
  done
  finish
  ;;

notices)
  # The notices of both releases against what the compiler itself links and Debian's own files.
  notices=$work/signed/NOTICES.txt
  # The lines of a part of the notices, from the line after "==> NAME <==" to the blank line
  # before the next part (or the end):
  #   part NAME
  part() {
    awk -v header="==> $1 <==" '
      $0 == header { inside = 1; next }
      inside && /^==> .* <==$/ { exit }
      inside { lines[++n] = $0 }
      END { if (n && lines[n] == "") n--; for (i = 1; i <= n; i++) print lines[i] }' "$notices"
  }
  # Is PATH listed under PACKAGE VERSION among the linked libraries?
  listed() {
    part "Libraries linked into the executable" |
      awk -v owner="$1 $2:" -v path="  $3" '/^[^ ]/ { current = $0 } current == owner && $0 == path { found = 1 } END { exit !found }'
  }
  check "the signed and the unsigned release hold the same notices" cmp "$notices" "$work/unsigned/NOTICES.txt"
  check "the notices give the commit's LICENSE word for word" \
    diff <(part LICENSE) "$work/signed-clone/LICENSE"
  check "the notices hold no build path" absent "$notices" "$work"
  # The runtime libraries that the compiler links into every static C++ program: the C++ and
  # GCC runtimes, the thread library (winpthreads) and the pieces of the mingw-w64 C runtime.
  packages=()
  for name in libstdc++.a libgcc.a libpthread.a crt2.o libmingw32.a libmingwex.a libmsvcrt.a; do
    path=$(realpath "$(x86_64-w64-mingw32-g++-posix -print-file-name="$name")")
    package=$(dpkg -S "$path" | cut -d: -f1)
    version=$(dpkg-query -W -f='${Version}' "$package")
    check "$name ($path) is listed under $package $version" listed "$package" "$version" "$path"
    packages+=("$package")
  done
  for package in $(printf '%s\n' "${packages[@]}" | sort -u); do
    file=/usr/share/doc/$package/copyright
    text=$(part "$file")
    if [[ $text == "The same text as /usr/share/doc/"*"/copyright above." ]]; then
      other=${text#The same text as }
      other=${other% above.}
      check "$package's copyright file is the same as $other" cmp "$file" "$other"
      text=$(part "$other")
    fi
    check "the notices give $file word for word" [ "$text" = "$(cat "$file")" ]
  done
  # What a statically linked winpthreads asks for: its expat licence and the BSD notice of its
  # header, which a binary must reproduce; and the exception that covers libgcc and libstdc++.
  for line in "Files: mingw-w64-libraries/winpthreads/*" "Copyright: 2010 Lockless Inc." \
      "License: BSD-3-clause-Lockless" "GCC RUNTIME LIBRARY EXCEPTION"; do
    check "the notices hold the line: $line" grep -q -x -F -- "$line" "$notices"
  done
  # Every package the notices take a library from is one whose version the build record names.
  while IFS= read -r owner; do
    check "the record names the package $owner" grep -q -x -F "package: $owner" "$work/signed/BUILDINFO.txt"
  done < <(part "Libraries linked into the executable" | sed -n 's/^\([^ ].*\):$/\1/p')
  finish
  ;;

security)
  # The contact is written once, in the help; SECURITY.md points at it. In a clone whose contact
  # the maintainer filled in as the guide says, the pointer still leads to it.
  clone "$work/security-clone" || exit 1
  cd "$work/security-clone" || exit 1
  help=docs/hilfe.md
  line=$(grep -n -m 1 '^\*\*Hier fragen:\*\*' "$help" | cut -d: -f1)
  # The heading above the contact line, and its anchor as GitHub makes it (lower case, blanks as
  # hyphens, other punctuation dropped).
  heading=$(head -n "${line:-0}" "$help" | sed -n 's/^## //p' | tail -n 1)
  anchor=$(python3 -c 'import re, sys; print(re.sub(r"[^\w\- ]", "", sys.argv[1].lower()).replace(" ", "-"))' "$heading")
  check "the help has one contact line, the one the maintainer filled in" \
    [ "$(grep -c '^\*\*Hier fragen:\*\*' "$help")" -eq 1 -a "$(sed -n "${line:-1}p" "$help")" = "$contact" ]
  check "SECURITY.md links to the help's section of the contact (#$anchor)" contains SECURITY.md "](docs/hilfe.md#$anchor)"
  check "SECURITY.md names the contact's line" contains SECURITY.md "**Hier fragen:**"
  check "SECURITY.md names GitHub's private reporting" contains SECURITY.md "**Report a vulnerability**"
  mail() { grep -q -E '[[:alnum:]._%+-]+@[[:alnum:].-]+\.[[:alpha:]]+' SECURITY.md; }
  elsewhere() { grep -o -E 'https?://[^ )]*' SECURITY.md | grep -q -v '^https://docs\.github\.com/'; }
  check "SECURITY.md writes no e-mail address of its own" eval '! mail'
  check "SECURITY.md links to no place but GitHub's documentation and the repository's files" eval '! elsewhere'
  finish
  ;;

rebuild)
  # The verifier as someone else runs it: from a clone, with cmake behind a stand-in that records
  # each call, and a temporary folder of its own to see what it leaves there.
  release=$work/rebuild-$case
  temp=$work/rebuild-$case-tmp
  shims=$work/rebuild-$case-shims
  rm -rf "$release" "$temp" "$shims"
  mkdir -p "$temp" "$shims"
  printf '%s\n' '#!/usr/bin/env bash' "printf '%s\\n' \"cmake \$*\" >> '$shims/cmake.log'" \
    "exec $(command -v cmake) \"\$@\"" > "$shims/cmake"
  chmod +x "$shims/cmake"
  cp -r "$work/signed" "$release" || exit 1
  record=$release/BUILDINFO.txt
  commit=$(sed -n 's/^commit: //p' "$record")
  notices=$(sed -n 's/^sha256-notices: //p' "$record")
  unknown=$(printf '%040d' 7)
  toolchain="MISMATCH (toolchain): the toolchain installed here is not the one that built the release; nothing was rebuilt"
  # Inverts one byte in the middle of the program; prints its offset and its old value.
  change() {
    local offset byte
    offset=$(($(stat -c %s "$1") / 2))
    byte=$(od -An -tu1 -j "$offset" -N1 "$1" | tr -d ' ')
    # shellcheck disable=SC2059 # the format is the byte's octal escape
    printf "\\$(printf '%03o' $((255 - byte)))" | dd of="$1" bs=1 seek="$offset" conv=notrunc 2>/dev/null
    echo "$offset $byte"
  }
  arguments=("$release")
  verifier=""
  # Per case: what is prepared, the exit code and verdict expected, whether it rebuilds, and the
  # lines that must come with the verdict.
  lines=()
  case $case in
  signed)
    # A clone in a folder of another name, whose HEAD is a later commit that builds other bytes,
    # with an uncommitted change on top: only the recorded commit may be built.
    verifier="$work/verifier for signed"
    clone "$verifier" || exit 1
    check "the later commit gives the vendor host another default" \
      default "$verifier" TAVRELON_VENDOR_HOST files.example.invalid
    git -C "$verifier" -c user.name=test -c user.email=test@example.invalid commit -q -am "a later commit" || exit 1
    check "the uncommitted change gives the installer digest another default" \
      default "$verifier" TAVRELON_INSTALLER_SHA256 "$(printf '0%.0s' $(seq 64))"
    check "the verifying clone's HEAD is not the recorded commit" [ "$(git -C "$verifier" rev-parse HEAD)" != "$commit" ]
    code=0 verdict="VERIFIED: $release/tavrelon-ts3.exe is commit $commit" builds=true
    lines=("NOTICES.txt: made again from the rebuild's link, the same (SHA-256 $notices)") ;;
  unsigned)
    # The executable and its record given apart, from the clone the release was made in.
    verifier=$work/unsigned-clone
    rm -rf "$release" && mkdir -p "$release/record" && cp "$work/unsigned/tavrelon-ts3.exe" "$release/" &&
      cp "$work/unsigned/BUILDINFO.txt" "$release/record/" || exit 1
    arguments=("$release/tavrelon-ts3.exe" "$release/record/BUILDINFO.txt")
    # No NOTICES.txt beside the record: the notices made again are held against its digest.
    code=0 verdict="VERIFIED: $release/tavrelon-ts3.exe is commit $commit" builds=true
    lines=("NOTICES.txt: made again from the rebuild's link, the same (SHA-256 $(sed -n 's/^sha256-notices: //p' "$work/unsigned/BUILDINFO.txt"))") ;;
  before_notices)
    # A release as made before the notices existed: no NOTICES.txt, no digest of it.
    rm "$release/NOTICES.txt" && sed -i '/^sha256-notices: /d' "$record" || exit 1
    code=0 verdict="VERIFIED: $release/tavrelon-ts3.exe is commit $commit" builds=true ;;
  notices_changed)
    change "$release/NOTICES.txt" >/dev/null
    code=1 verdict="MISMATCH (notices): NOTICES.txt is not the file the build record describes" builds=false
    lines=("$release/NOTICES.txt: SHA-256 $(sha256sum < "$release/NOTICES.txt" | cut -d' ' -f1)") ;;
  notices_missing)
    rm "$release/NOTICES.txt" || exit 1
    code=1 verdict="MISMATCH (notices): the build record names NOTICES.txt, which the release's folder lacks" builds=false ;;
  notices_forged)
    # The header's BSD notice taken out of the notices, the record's digest made to match.
    sed -i '/^Copyright: 2010 Lockless Inc\.$/d' "$release/NOTICES.txt"
    check "the forged notices differ from the release's" differ "$release/NOTICES.txt" "$work/signed/NOTICES.txt"
    sed -i "s/^sha256-notices: .*/sha256-notices: $(sha256sum < "$release/NOTICES.txt" | cut -d' ' -f1)/" "$record"
    code=1 verdict="MISMATCH (notices): the notices made again from the rebuild's link are not the recorded ones" builds=true
    lines=("< Copyright: 2010 Lockless Inc.") ;;
  changed)
    change "$release/tavrelon-ts3.exe" >/dev/null
    code=1 verdict="MISMATCH (bytes): the executable is not the file its build record describes" builds=false
    lines=("$release/tavrelon-ts3.exe: SHA-256 $(sha256sum < "$release/tavrelon-ts3.exe" | cut -d' ' -f1)") ;;
  forged)
    # The record's digests made to match the changed file: only the rebuild can tell.
    read -r offset byte < <(change "$release/tavrelon-ts3.exe")
    osslsigncode remove-signature -in "$release/tavrelon-ts3.exe" -out "$shims/stripped.exe" >/dev/null 2>&1 || exit 1
    sed -i -e "s/^sha256-signed: .*/sha256-signed: $(sha256sum < "$release/tavrelon-ts3.exe" | cut -d' ' -f1)/" \
      -e "s/^sha256-unsigned: .*/sha256-unsigned: $(sha256sum < "$shims/stripped.exe" | cut -d' ' -f1)/" "$record"
    code=1 verdict="MISMATCH (bytes): the rebuild of commit $commit differs from the release's executable without its signature" builds=true
    # Removing the signature also rewrote the header's checksum over the changed byte.
    count=$(cmp -l "$shims/stripped.exe" "$work/unsigned/tavrelon-ts3.exe" | wc -l)
    lines=("$count byte(s) differ; the first of them:"
           "$(printf 'offset %d (0x%x): rebuild 0x%02x, release 0x%02x' "$offset" "$offset" "$byte" $((255 - byte)))") ;;
  compiler)
    sed -i "s/^package: g++-mingw-w64-x86-64-posix .*/package: g++-mingw-w64-x86-64-posix 99.1.0-1/" "$record"
    code=1 verdict=$toolchain builds=false
    lines=("g++-mingw-w64-x86-64-posix: recorded 99.1.0-1, installed $(dpkg-query -W -f='${Version}' g++-mingw-w64-x86-64-posix)"
           "A different toolchain is the usual cause of a rebuild that differs. Verify on a Debian system") ;;
  uninstalled)
    echo "package: tavrelon-no-such-compiler 1.0-1" >> "$record"
    code=1 verdict=$toolchain builds=false
    lines=("tavrelon-no-such-compiler: recorded 1.0-1, installed nothing") ;;
  unknown_commit)
    sed -i "s/^commit: .*/commit: $unknown/" "$record"
    code=2 verdict="CANNOT VERIFY: the recorded commit $unknown is not in this repository" builds=false ;;
  *) echo "unknown case $case" >&2; exit 2 ;;
  esac
  # Otherwise a fresh clone of its own: one left from an earlier run may hold another verifier.
  if [ -z "$verifier" ]; then
    verifier=$work/verifier-$case
    clone "$verifier" || exit 1
  fi
  PATH=$shims:$PATH TMPDIR=$temp bash "$verifier/scripts/verify.sh" "${arguments[@]}" > "$work/rebuild-$case.out" 2> "$work/rebuild-$case.err"
  result=$?
  cat "$work/rebuild-$case.out" "$work/rebuild-$case.err"
  check "the verifier ends with $code" [ "$result" -eq "$code" ]
  check "one verdict" [ "$(grep -c -E '^(VERIFIED|MISMATCH|CANNOT VERIFY)' "$work/rebuild-$case.out")" -eq 1 ]
  # As the README has it: the verdict is the first line, every line below it is indented.
  check "the verdict first, only indented details below it" \
    sh -c "head -n 1 '$work/rebuild-$case.out' | grep -q -E '^(VERIFIED|MISMATCH|CANNOT VERIFY)' && ! tail -n +2 '$work/rebuild-$case.out' | grep -q -v '^  '"
  check "the verdict: $verdict" starts "$(grep -E '^(VERIFIED|MISMATCH|CANNOT VERIFY)' "$work/rebuild-$case.out")" "$verdict"
  for line in "${lines[@]}"; do
    check "the verdict says: $line" grep -q -F -x -e "  $line" "$work/rebuild-$case.out"
  done
  if $builds; then
    check "the rebuild configured with the recorded setting" contains "$shims/cmake.log" " $setting"
    check "the verdict names the rebuild's setting" grep -q -x -E -e "  rebuilt with: (.* )?$setting( .*)?" "$work/rebuild-$case.out"
  else
    check "nothing was rebuilt" [ ! -e "$shims/cmake.log" ]
  fi
  if [ "$code" -eq 0 ] || ! $builds; then
    check "the verifier leaves nothing in its temporary folder" [ -z "$(ls -A "$temp")" ]
  fi
  if [ "$case" = before_notices ]; then
    check "the verifier says nothing of notices" absent "$work/rebuild-$case.out" "NOTICES"
  fi
  finish
  ;;

refuse)
  password=$(cat "$keys/password")
  temp=$work/refuse-$case-tmp
  mkdir -p "$temp"
  variables=(TAVRELON_SIGN_PKCS12="$keys/publisher.p12" TAVRELON_SIGN_PASSWORD="$password")
  prepared=() lines=() change=: builds=none exact=true
  help="RELEASE FAILED: the members' help docs/hilfe.md does not fit this release (docs/maintaining.md):"
  # The help as SOURCE's checked-in commit holds it: the clone releases that commit, so its lines
  # and figures are the ones expected, whatever the work tree's help says before its commit.
  committed_help() { git -C "$source" show HEAD:docs/hilfe.md; }
  commit() { git -c user.name=test -c user.email=test@example.invalid commit -q -am "$1"; }
  # A commit that gives the product a name Windows takes for an installer's (the target and the
  # one dependency on it, so that it would build).
  installer_name() {
    sed -i -E 's/tavrelon-ts3([ )]|$)/tavrelon-ts3-setup\1/' cmake/windows.cmake &&
      [ "$(grep -c 'tavrelon-ts3-setup[ )]' cmake/windows.cmake)" -eq 2 ] &&
      commit "a product named like an installer"
  }
  installer_size() {
    default . TAVRELON_INSTALLER_SIZE "$size" && commit "a new installer's size, the help's size in words left as it was"
  }
  # A commit that links a prebuilt archive of its source tree into the product (one member is
  # asked for by name, so that the link takes it) and leaves the mingw-w64 runtime's package
  # out of the toolchain's packages; only the first build's link shows either.
  # shellcheck disable=SC2016 # CMake expands the variable
  library() {
    mkdir -p extra && printf 'int tavrelon_extra(void) { return 7; }\n' > extra/extra.c &&
      x86_64-w64-mingw32-gcc-posix -c extra/extra.c -o extra/extra.o &&
      x86_64-w64-mingw32-ar rcs extra/libextra.a extra/extra.o && rm extra/extra.o extra/extra.c &&
      printf '%s\n' 'target_link_libraries(tavrelon-ts3 PRIVATE ${PROJECT_SOURCE_DIR}/extra/libextra.a)' \
        'target_link_options(tavrelon-ts3 PRIVATE -Wl,--undefined=tavrelon_extra)' >> cmake/windows.cmake &&
      sed -i 's/ mingw-w64-x86-64-dev / /' scripts/toolchain.sh && ! grep -q ' mingw-w64-x86-64-dev ' scripts/toolchain.sh &&
      git add extra && commit "a library of the source tree linked in, the runtime's package left out of the toolchain"
  }
  # A commit that gives the product a version resource; only a build shows it.
  resource() {
    printf '%s\n' '1 VERSIONINFO' 'FILEVERSION 1,0,0,0' 'BEGIN' 'END' > src/version.rc &&
      printf '%s\n' 'enable_language(RC)' 'target_sources(tavrelon-ts3 PRIVATE src/version.rc)' >> cmake/windows.cmake &&
      git add src/version.rc && commit "a product with a version resource"
  }
  case $case in
  missing)
    variables=(TAVRELON_SIGN_PKCS12="$keys/missing.p12" TAVRELON_SIGN_PASSWORD="$password")
    message="RELEASE FAILED: the certificate file $keys/missing.p12 (TAVRELON_SIGN_PKCS12) cannot be read" ;;
  wrong_password)
    variables=(TAVRELON_SIGN_PKCS12="$keys/publisher.p12" TAVRELON_SIGN_PASSWORD="${password}x")
    message="RELEASE FAILED: the certificate file $keys/publisher.p12 cannot be opened with the password in TAVRELON_SIGN_PASSWORD" ;;
  no_password)
    variables=(TAVRELON_SIGN_PKCS12="$keys/publisher.p12")
    message="RELEASE FAILED: TAVRELON_SIGN_PASSWORD is not set" ;;
  installer_name)
    change=installer_name variables=()
    message="RELEASE FAILED: the file name tavrelon-ts3-setup.exe contains \"setup\"" ;;
  resource)
    change=resource variables=() builds=first
    message="RELEASE FAILED: the executable carries resources (resource directory at 0x" ;;
  library)
    change=library variables=() builds=first exact=false
    message="RELEASE FAILED: the link brings in what the notices cannot name (docs/maintaining.md, \"Licence and notices\"):"
    lines=("$work/refuse-library/build/release/first/src/extra/libextra.a: no Debian package ships it, so no copyright file names its licence"
           "$(realpath "$(x86_64-w64-mingw32-g++-posix -print-file-name=libpthread.a)"): from the package mingw-w64-x86-64-dev, which is not among the toolchain's packages (scripts/toolchain.sh)") ;;
  placeholder)
    # The contact as the help ships it until the community fills it in.
    prepared=("**Hier fragen:** _[Platzhalter – hier trägt die Community ein, wo Mitglieder Hilfe bekommen.]_")
    message=$help
    lines=("docs/hilfe.md:$(committed_help | grep -n -F "**Hier fragen:**" | cut -d: -f1): a placeholder is left where members read the community's contact, fill it in: ${prepared[0]}") ;;
  installer_size)
    # A commit with a new installer's size in the settings and the help's size in words left as it
    # was: every line that states it is named, with the size the help must state.
    stated=$(committed_help | grep -o -E '[0-9]+ MB\b' | head -n 1)
    stated=${stated% MB}
    size=$(((stated + 7) * 1000000))
    change=installer_size variables=() exact=false
    message=$help
    lines=()
    while IFS=: read -r number _; do
      lines+=("docs/hilfe.md:$number: the installer's size is \"$stated MB\", expected \"$((stated + 7)) MB\" (TAVRELON_INSTALLER_SIZE $size bytes)")
    done < <(committed_help | grep -n -E "\b$stated MB\b") ;;
  server)
    # The help left at an earlier server while the release is made for ts.example.org.
    prepared=("$contact" ts.earlier.invalid)
    message=$help
    lines=("the manual setup gives the server address ts.earlier.invalid, but this build connects to $address (TAVRELON_SERVER_HOST)") ;;
  *) echo "unknown case $case" >&2; exit 2 ;;
  esac
  clone "$work/refuse-$case" "${prepared[@]}" || exit 1
  cd "$work/refuse-$case" || exit 1
  $change || exit 1
  # A dist/ of an earlier release, which a failed one must not leave behind.
  mkdir -p dist && echo earlier > dist/tavrelon-ts3.exe
  env -u TAVRELON_SIGN_PASSWORD TMPDIR="$temp" "${variables[@]}" bash scripts/release.sh "$setting" > out 2> err
  code=$?
  cat out err
  check "the release ends with a failure code" [ "$code" -ne 0 ]
  check "the reason is on the error output" contains err "$message"
  for line in "${lines[@]}"; do
    check "the error output says: $line" grep -q -F -e "$line" err
    if $exact; then
      check "the help check names this one problem" [ "$(grep -c '^  docs/hilfe.md' err)" -eq 1 ]
    fi
  done
  check "no dist/ is left" [ ! -e dist ]
  if [ "$builds" = none ]; then
    check "nothing was built" [ ! -e build/release/first ]
  else
    check "the first build was made" [ -e build/release/first/build/tavrelon-ts3.exe ]
    check "the second build was not made" [ ! -e build/release/second-tree ]
  fi
  check "no temporary file is left" [ -z "$(ls -A "$temp")" ]
  check "the password is in no output" absent out "$password"
  check "the password is in no error output" absent err "$password"
  finish
  ;;

product)
  # The release's own check of a product, on copies of the product and of fixtures under the
  # names of the table: file (product, text, or a fixture of tests/fixtures), the name it gets,
  # and "passes" or a piece of the reason it is refused for.
  build=$case
  folder=$work/product
  rm -rf "$folder" && mkdir -p "$folder" || exit 1
  answers() { [ "$1" -eq "$2" ] && [[ $3 == *"$4"* ]]; }  # answers CODE EXPECTED REASON PIECE
  # client3 with its resource directory entry cleared, its .rsrc section kept (unlisted), and
  # with that section renamed, the entry kept (renamed): each of the two signs alone counts.
  number() { od -An -tu"$2" -j "$3" -N"$2" "$1" | tr -d ' '; }  # number FILE BYTES OFFSET
  entry() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^Entry 2 \([0-9a-f]*\) \([0-9a-f]*\) Resource.*/\1\2/p'; }
  section() { x86_64-w64-mingw32-objdump -h "$1" | grep -c -E '^ *[0-9]+ \.rsrc '; }
  pe=$(number "$build/fixtures/client3.exe" 4 60)
  optional=$((pe + 24))  # PE32+: the data directories begin 112 bytes into the optional header
  cp "$build/fixtures/client3.exe" "$folder/unlisted.exe" && cp "$build/fixtures/client3.exe" "$folder/renamed.exe" &&
    printf '\0\0\0\0\0\0\0\0' | dd of="$folder/unlisted.exe" bs=1 seek=$((optional + 112 + 2 * 8)) conv=notrunc 2>/dev/null || exit 1
  headers=$((optional + $(number "$folder/renamed.exe" 2 $((pe + 20)))))
  for ((i = 0; i < $(number "$folder/renamed.exe" 2 $((pe + 6))); i++)); do
    if [ "$(dd if="$folder/renamed.exe" bs=1 skip=$((headers + 40 * i)) count=5 2>/dev/null)" = .rsrc ]; then
      printf '.rsrx' | dd of="$folder/renamed.exe" bs=1 seek=$((headers + 40 * i)) conv=notrunc 2>/dev/null
    fi
  done
  check "unlisted: no resource directory entry, a .rsrc section" \
    [ "$(entry "$folder/unlisted.exe" | tr -d 0)" = "" -a "$(section "$folder/unlisted.exe")" = 1 ]
  check "renamed: a resource directory entry, no .rsrc section" \
    [ "$(entry "$folder/renamed.exe" | tr -d 0)" != "" -a "$(section "$folder/renamed.exe")" = 0 ]
  while IFS='|' read -r file name expected; do
    case $file in
    product) from=$build/tavrelon-ts3.exe ;;
    text) from=$source/README.md ;;
    unlisted|renamed) from=$folder/$file.exe ;;
    *) from=$build/fixtures/$file.exe ;;
    esac
    cp "$from" "$folder/$name" || { check "$file as $name: copied" false; continue; }
    reason=$(bash "$source/scripts/product-check.sh" file "$folder/$name")
    code=$?
    rm -f "$folder/$name"
    if [ "$expected" = passes ]; then
      check "$file as $name passes" answers "$code" 0 "$reason" ""
      [ -z "$reason" ] || echo "$file as $name: $reason"
    else
      answers "$code" 1 "$reason" "$expected" || echo "$file as $name: exit $code, $reason"
      check "$file as $name is refused: $expected" answers "$code" 1 "$reason" "$expected"
    fi
  done <<'EOF'
product|tavrelon-ts3.exe|passes
product|TAVRELON-TS3.EXE|passes
plain|tavrelon-ts3.exe|passes
product|tavrelon-ts3-setup.exe|contains "setup"
product|Tavrelon-SETUP.exe|contains "setup"
product|setuptavrelon.EXE|contains "setup"
product|tavrelon_Setup64.exe|contains "setup"
product|Install-Tavrelon.exe|contains "install"
product|tavrelon-uninstaller.exe|contains "install"
product|tavrelon-ts3-Updater.exe|contains "update"
product|tavrelon-upgrade.exe|contains "upgrade"
product|tavrelon-ts3-PATCH2.exe|contains "patch"
product|tavrelon-ts3-ſetup.exe|characters other than ASCII
product|tavrelon ts3.exe|characters other than ASCII
client3|tavrelon-ts3.exe|the executable carries resources
raw3|tavrelon-ts3.exe|the executable carries resources
unlisted|tavrelon-ts3.exe|the executable carries resources
renamed|tavrelon-ts3.exe|the executable carries resources
client3|tavrelon-ts3-install.exe|contains "install"
text|tavrelon-ts3.exe|cannot be read as a Windows executable
EOF
  rm -rf "$folder"
  finish
  ;;

link)
  # The linker launcher of scripts/notices.sh, with a stand-in compiler that records each call
  # and writes its output: the same bytes with a map and without (faithful), or other bytes with
  # a map (changing).
  folder=$work/link
  rm -rf "$folder" && mkdir -p "$folder" && cd "$folder" || exit 1
  cat > linker <<'EOF'
#!/usr/bin/env bash
printf '%s\n' "$*" >> calls.log
out="" map="" previous=""
for arg in "$@"; do
  [ "$previous" != -o ] || out=$arg
  case $arg in -Wl,-Map=*) map=${arg#-Wl,-Map=} ;; esac
  previous=$arg
done
[ -z "$map" ] || echo "map of $out" > "$map"
if [ -n "$map" ] && [ "$LINKER_KIND" = changing ]; then echo "linked with a map" > "$out"; else echo "linked" > "$out"; fi
EOF
  for kind in faithful changing; do
    rm -f calls.log product.exe product.exe.map
    LINKER_KIND=$kind bash "$source/scripts/notices.sh" link bash ./linker -Os -o product.exe main.o -lfoo > out 2> err
    code=$?
    cat out err
    check "$kind: no second output is left" [ ! -e product.exe.map-link ]
    if [ "$kind" = faithful ]; then
      check "$kind: the launcher passes" [ "$code" -eq 0 ]
      check "$kind: first the link with a map into a file of its own" \
        [ "$(sed -n 1p calls.log)" = "-Os -o product.exe.map-link main.o -lfoo -Wl,-Map=product.exe.map" ]
      check "$kind: then the link as given, unchanged" [ "$(sed -n 2p calls.log)" = "-Os -o product.exe main.o -lfoo" ]
      check "$kind: two links" [ "$(wc -l < calls.log)" -eq 2 ]
      check "$kind: the product is the plain link's" [ "$(cat product.exe)" = linked ]
      check "$kind: the map is beside the product" [ "$(cat product.exe.map)" = "map of product.exe.map-link" ]
    else
      check "$kind: the launcher fails" [ "$code" -ne 0 ]
      check "$kind: it says why" contains err "linked with its map, product.exe is not the same bytes as without it"
      check "$kind: it leaves no map to take notices from" [ ! -e product.exe.map ]
    fi
  done
  rm -rf "$folder"
  finish
  ;;

cleanup)
  rm -rf "$work"
  ;;

*)
  echo "unknown step $step" >&2
  exit 2
  ;;
esac
