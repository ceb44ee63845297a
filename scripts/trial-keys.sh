#!/usr/bin/env bash
# Makes throw-away signing keys for a trial of a signed release, and for the release tests: a
# certificate authority of its own ("Tavrelon Test CA") and a code-signing certificate it issued
# ("Tavrelon Test Publisher"), both with RSA keys, since Smart App Control takes no signature made
# with an elliptic-curve key. Nothing made here is trusted by any Windows, so a release signed with
# it is never for members.
#   bash scripts/trial-keys.sh DIR
# DIR must not exist yet; it gets (readable by this user alone):
#   ca.crt, ca.key                 the authority, valid for 3 days
#   publisher.crt, publisher.key   the code-signing certificate, valid for 2 days
#   publisher.p12                  the certificate with its key and the authority, for TAVRELON_SIGN_PKCS12
#   password                       the password of publisher.p12: TAVRELON_SIGN_PASSWORD when it is
#                                  set, else a random one
# On standard output it prints the variables to export for scripts/release.sh, ready for
#   eval "$(bash scripts/trial-keys.sh DIR)"
# TAVRELON_SIGN_CAFILE names the authority, since the system's bundle does not hold it; the
# password is read from its file when the line runs, so it appears on no command line.
set -euo pipefail

[ $# -eq 1 ] || { echo "usage: bash scripts/trial-keys.sh DIR (a folder that does not exist yet)" >&2; exit 2; }
[ ! -e "$1" ] || { echo "$1 already exists: give a new folder, so that no key is overwritten" >&2; exit 1; }
mkdir -p "$1"
chmod 700 "$1"
dir=$(cd "$1" && pwd)
cd "$dir"
umask 077

if [ -n "${TAVRELON_SIGN_PASSWORD+set}" ]; then
  printf '%s' "$TAVRELON_SIGN_PASSWORD" > password
else
  openssl rand -base64 24 | tr -d '\n' > password
fi

openssl req -x509 -newkey rsa:2048 -noenc -days 3 -keyout ca.key -out ca.crt \
  -subj "/O=Tavrelon Test/CN=Tavrelon Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
  "extendedKeyUsage=codeSigning" > publisher.ext
openssl req -newkey rsa:2048 -noenc -keyout publisher.key -out publisher.csr \
  -subj "/O=Tavrelon Test/CN=Tavrelon Test Publisher" 2>/dev/null
openssl x509 -req -in publisher.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
  -extfile publisher.ext -out publisher.crt 2>/dev/null
openssl pkcs12 -export -in publisher.crt -inkey publisher.key -certfile ca.crt \
  -passout file:password -out publisher.p12
rm -f publisher.csr publisher.ext

echo "trial keys in $dir (throw-away: never sign a release for members with them)" >&2
printf 'export TAVRELON_SIGN_PKCS12=%q\n' "$dir/publisher.p12"
printf 'export TAVRELON_SIGN_CAFILE=%q\n' "$dir/ca.crt"
# shellcheck disable=SC2016 # the line reads the password when it runs, not now
printf 'export TAVRELON_SIGN_PASSWORD="$(cat %q)"\n' "$dir/password"
