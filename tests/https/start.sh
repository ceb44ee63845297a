#!/usr/bin/env bash
# Starts the loopback HTTPS server of the download tests (server.py) in the background, after
# making a throw-away certificate authority and a certificate for localhost from it, and a second
# authority that nobody trusts with its own certificate for localhost. Everything lives in FOLDER;
# the server's process id is in FOLDER/pid, and stop.sh ends it.
# It serves INSTALLER at the installer's path on the vendor's server, PATH (cmake/windows.cmake
# reads it from the product's sources).
#   bash tests/https/start.sh FOLDER INSTALLER PATH
set -eu
folder=$1 installer=$2 path=$3
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/stop.sh" "$folder"   # one an interrupted run left behind
rm -rf "$folder"
mkdir -p "$folder"
cd "$folder"

# An authority NAME.ca.* and a certificate NAME.* for localhost signed by it.
authority() {
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=Tavrelon test authority $1" -keyout "$1.ca.key" -out "$1.ca.pem" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" 2>/dev/null
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -subj "/CN=localhost" -keyout "$1.key" -out "$1.csr" 2>/dev/null
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n' > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$1.ca.pem" -CAkey "$1.ca.key" -CAcreateserial -days 2 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}
authority server
authority stranger
echo whole > mode

# Its output goes to a file: an open pipe would keep the caller (CTest) waiting for it.
setsid /usr/bin/python3 "$here/server.py" "$folder" "$installer" "$path" > server.log 2>&1 < /dev/null &
echo $! > pid
for _ in $(seq 300); do
  [ -f ready ] && break
  if ! kill -0 "$(cat pid)" 2>/dev/null; then
    echo "The HTTPS test server did not start:" >&2
    cat server.log >&2
    rm -f pid
    exit 1
  fi
  sleep 0.1
done
[ -f ready ] || { echo "The HTTPS test server did not get ready within 30 s" >&2; bash "$here/stop.sh" "$folder"; exit 1; }
echo "HTTPS test server on 127.0.0.1:443, process $(cat pid)"
