#!/usr/bin/env bash
# The release script as an admin runs it, in a clone of the checked-in commit in a work folder of
# its own, so that a developer's dist/ and build/release stay as they are. One step per call:
#   release_test.sh STEP SOURCE WORK [CASE]
# keys      a throw-away authority, a second one of the same name, a code-signing certificate
#           and its PKCS#12 file with a password, all under WORK/keys
# signed    a release signed with those keys (WORK/signed holds its dist/)
# unsigned  a release without a certificate, as before signing existed (WORK/unsigned)
# verify    the signed file against the authority, the other authority, a changed byte
# strip     the signed file without its signature is the unsigned release's file
# refuse    a release whose certificate cannot be used: CASE is missing, wrong_password or
#           no_password
# cleanup   removes WORK with the keys
set -uo pipefail
step=$1 source=$2 work=$3 case=${4:-}
keys=$work/keys

failures=0
check() {  # check WHAT COMMAND...: runs the command, reports it when it fails
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}
finish() {
  [ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
}
contains() { grep -q -F -- "$2" "$1"; }
absent() { ! grep -q -F -- "$2" "$1"; }
differ() { ! cmp -s "$1" "$2"; }

# A clone of SOURCE's checked-in commit; its objects are shared with SOURCE, so this is quick.
clone() {
  local dest=$1
  rm -rf "$dest"
  git clone -q --shared --no-checkout "$source" "$dest" &&
    git -C "$dest" checkout -q --detach "$(git -C "$source" rev-parse HEAD)"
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
  mkdir -p "$keys" && cd "$keys" || exit 1
  # The password has blanks, quotes and a dollar sign, which a careless script would split or expand.
  printf '%s' 'Tavrelon "test" pass $HOME phrase' > password
  authority() {  # authority NAME: a self-signed certificate authority called "Tavrelon Test CA"
    openssl req -x509 -newkey rsa:2048 -noenc -days 3 -keyout "$1.key" -out "$1.crt" \
      -subj "/O=Tavrelon Test/CN=Tavrelon Test CA" \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
      2>/dev/null
  }
  # The other authority carries the same name with its own key: only the key can tell them apart.
  authority ca && authority other-ca || exit 1
  printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
    "extendedKeyUsage=codeSigning" > publisher.ext
  openssl req -newkey rsa:2048 -noenc -keyout publisher.key -out publisher.csr \
    -subj "/O=Tavrelon Test/CN=Tavrelon Test Publisher" 2>/dev/null &&
    openssl x509 -req -in publisher.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
      -extfile publisher.ext -out publisher.crt 2>/dev/null &&
    openssl pkcs12 -export -in publisher.crt -inkey publisher.key -certfile ca.crt \
      -passout file:password -out publisher.p12 || exit 1
  chmod 600 ./*.key password publisher.p12
  ls -l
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
  PATH=$shims:$PATH TAVRELON_SIGN_PKCS12=$keys/publisher.p12 TAVRELON_SIGN_PASSWORD=$password \
    TAVRELON_SIGN_CAFILE=$keys/ca.crt bash scripts/release.sh > "$work/signed.out" 2> "$work/signed.err"
  code=$?
  cat "$work/signed.out" "$work/signed.err"
  [ "$code" -eq 0 ] || { echo "FAILED: the signed release ended with $code" >&2; exit 1; }
  check "dist/ holds the executable and SHA256SUMS" [ "$(ls dist | tr '\n' ' ')" = "SHA256SUMS tavrelon-setup.exe " ]
  check "SHA256SUMS is the signed file's digest" sh -c 'cd dist && sha256sum --quiet -c SHA256SUMS'
  check "the file in dist/ carries a signature" [ "$(signature_size dist/tavrelon-setup.exe)" -gt 0 ]
  check "the release names the signer" contains "$work/signed.out" "signed by CN=Tavrelon Test Publisher,O=Tavrelon Test"
  check "the release signed with osslsigncode" contains "$work/commands.log" "osslsigncode sign"
  check "the release verified with osslsigncode" contains "$work/commands.log" "osslsigncode verify -CAfile $keys/ca.crt"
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
    bash scripts/release.sh > "$work/unsigned.out" 2> "$work/unsigned.err"
  code=$?
  cat "$work/unsigned.out" "$work/unsigned.err"
  [ "$code" -eq 0 ] || { echo "FAILED: the unsigned release ended with $code" >&2; exit 1; }
  check "dist/ holds the executable and SHA256SUMS" [ "$(ls dist | tr '\n' ' ')" = "SHA256SUMS tavrelon-setup.exe " ]
  check "SHA256SUMS is the file's digest" sh -c 'cd dist && sha256sum --quiet -c SHA256SUMS'
  check "the file carries no signature" [ "$(signature_size dist/tavrelon-setup.exe)" -eq 0 ]
  # The release's report, line for line as before signing existed.
  expected=$(printf 'commit %s, two builds identical (%s bytes)\n%s' "$(git rev-parse HEAD)" \
    "$(stat -c %s dist/tavrelon-setup.exe)" "$(cat dist/SHA256SUMS)")
  check "the report is the commit, the size and SHA256SUMS" [ "$(cat "$work/unsigned.out")" = "$expected" ]
  check "nothing on the error output" [ ! -s "$work/unsigned.err" ]
  rm -rf "$work/unsigned" && cp -r dist "$work/unsigned"
  finish
  ;;

verify)
  signed=$work/signed/tavrelon-setup.exe
  # A copy with one byte in the middle of the program changed (inverted).
  changed=$work/changed.exe
  cp "$signed" "$changed" || exit 1
  offset=$(($(stat -c %s "$changed") / 2))
  byte=$(od -An -tu1 -j "$offset" -N1 "$changed" | tr -d ' ')
  printf "\\$(printf '%03o' $((255 - byte)))" | dd of="$changed" bs=1 seek="$offset" conv=notrunc 2>/dev/null
  check "the copy differs from the signed file in one byte" [ "$(cmp -l "$signed" "$changed" | wc -l)" -eq 1 ]
  # file, authority, expected result
  while read -r file authority expected; do
    osslsigncode verify -CAfile "$keys/$authority" -in "$work/$file" > "$work/verify.out" 2>&1
    code=$?
    result=passes
    [ "$code" -eq 0 ] || result=fails
    [ "$result" = "$expected" ] || cat "$work/verify.out"
    check "verify $file against $authority $expected" [ "$result" = "$expected" ]
  done <<EOF
signed/tavrelon-setup.exe ca.crt passes
signed/tavrelon-setup.exe other-ca.crt fails
changed.exe ca.crt fails
unsigned/tavrelon-setup.exe ca.crt fails
EOF
  finish
  ;;

strip)
  # The README's command for anyone who wants to see that the signed file is the reproducible build.
  stripped=$work/stripped.exe
  osslsigncode remove-signature -in "$work/signed/tavrelon-setup.exe" -out "$stripped" || exit 1
  check "the signed file is not the unsigned one" differ "$work/signed/tavrelon-setup.exe" "$work/unsigned/tavrelon-setup.exe"
  check "without its signature it is the unsigned release's file, byte for byte" cmp "$stripped" "$work/unsigned/tavrelon-setup.exe"
  check "its digest is the one in the unsigned release's SHA256SUMS" \
    [ "$(sha256sum < "$stripped" | cut -d' ' -f1)" = "$(cut -d' ' -f1 "$work/unsigned/SHA256SUMS")" ]
  finish
  ;;

refuse)
  clone "$work/refuse-$case" || exit 1
  cd "$work/refuse-$case" || exit 1
  # A dist/ of an earlier release, which a failed one must not leave behind.
  mkdir -p dist && echo earlier > dist/tavrelon-setup.exe
  password=$(cat "$keys/password")
  temp=$work/refuse-$case-tmp
  mkdir -p "$temp"
  variables=(TAVRELON_SIGN_PKCS12="$keys/publisher.p12" TAVRELON_SIGN_PASSWORD="$password")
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
  *) echo "unknown case $case" >&2; exit 2 ;;
  esac
  env -u TAVRELON_SIGN_PASSWORD TMPDIR="$temp" "${variables[@]}" bash scripts/release.sh > out 2> err
  code=$?
  cat out err
  check "the release ends with a failure code" [ "$code" -ne 0 ]
  check "the reason is on the error output" contains err "$message"
  check "no dist/ is left" [ ! -e dist ]
  check "nothing was built" [ ! -e build/release/first ]
  check "no temporary file is left" [ -z "$(ls -A "$temp")" ]
  check "the password is in no output" absent out "$password"
  check "the password is in no error output" absent err "$password"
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
