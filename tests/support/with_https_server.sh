#!/usr/bin/env bash
# Runs a test program (the rest of the command line) beside an HTTPS server on 127.0.0.1 whose certificate
# this run makes itself, so no one trusts it. The program learns the server's base URL from NUV_HTTPS_BASE
# and the certificate's DER bytes in base64 from NUV_HTTPS_CERT_DER.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
folder=$(mktemp -d)
server=""
cleanup() {
  if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$folder"
}
trap cleanup EXIT
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$folder/key.pem" -out "$folder/cert.pem" -days 2 \
  -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1" 2>/dev/null
python3 "$here/https_server.py" "$folder" > "$folder/port" &
server=$!
for _ in $(seq 100); do
  [ -s "$folder/port" ] && break
  sleep 0.1
done
port=$(head -n 1 "$folder/port")
[ -n "$port" ] || { echo "the HTTPS server did not start" >&2; exit 1; }
export NUV_HTTPS_BASE="https://127.0.0.1:$port"
NUV_HTTPS_CERT_DER=$(openssl x509 -in "$folder/cert.pem" -outform der | base64 -w 0)
export NUV_HTTPS_CERT_DER
"$@"
