#!/usr/bin/env bash
# A time-stamp server on the loopback interface for the signed release's test: one RFC 3161
# request per connection (socat starts this script for each), answered by `openssl ts -reply`
# with a throw-away time-stamping certificate.
#   tsa.sh serve KEYS PORT   listens on 127.0.0.1:PORT until ended
#   tsa.sh answer KEYS       answers one request on standard input and output
set -u
mode=$1 keys=$2
case $mode in
serve)
  exec socat "TCP-LISTEN:$3,bind=127.0.0.1,reuseaddr,fork" EXEC:"bash $0 answer $keys"
  ;;
answer)
  length=0
  read -r request
  while IFS= read -r header; do
    header=${header%$'\r'}
    [ -n "$header" ] || break
    case ${header,,} in content-length:*) length=${header#*:} length=${length// /} ;; esac
  done
  work=$(mktemp -d "$keys/tsa.XXXXXX")
  head -c "$length" > "$work/query.tsq"
  echo "${request%$'\r'} ($length bytes)" >> "$keys/tsa.log"
  if openssl ts -reply -config "$keys/tsa.cnf" -queryfile "$work/query.tsq" -inkey "$keys/tsa.key" \
       -signer "$keys/tsa.crt" -chain "$keys/ca.crt" -out "$work/reply.tsr" 2>> "$keys/tsa.log"; then
    printf 'HTTP/1.0 200 OK\r\nContent-Type: application/timestamp-reply\r\nContent-Length: %s\r\n\r\n' \
      "$(stat -c %s "$work/reply.tsr")"
    cat "$work/reply.tsr"
  else
    printf 'HTTP/1.0 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n'
  fi
  rm -rf "$work"
  ;;
esac
