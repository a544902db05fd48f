#!/usr/bin/env bash
# Makes a throw-away certificate authority and a server certificate signed by
# it, for test servers on this machine (vcsim, in-process HTTPS servers):
#
#   scripts/test-ca.sh [DIR]     (default ${VMWP_CACHE:-$HOME/.cache/vmwp}/tls)
#
# DIR receives ca.pem, ca-key.pem, server.pem and server-key.pem. The server
# certificate names localhost and 127.0.0.1 to 127.0.0.9 (tests give simulated
# hosts distinct loopback addresses), so clients can keep verification on. RSA 2048: vcsim's built-in RSA-1024 key is refused by OpenSSL 3.
# Idempotent: existing files that stay valid for another week are kept.
set -euo pipefail

dir=${1:-${VMWP_CACHE:-$HOME/.cache/vmwp}/tls}
mkdir -p "$dir"

valid() {
  [ -s "$dir/ca.pem" ] && [ -s "$dir/server-key.pem" ] && [ -s "$dir/server.pem" ] &&
    openssl x509 -checkend 604800 -noout -in "$dir/server.pem" >/dev/null 2>&1 &&
    openssl verify -CAfile "$dir/ca.pem" "$dir/server.pem" >/dev/null 2>&1 &&
    openssl x509 -noout -checkip 127.0.0.9 -in "$dir/server.pem" | grep -q 'does match'
}

if valid; then exit 0; fi
exec 9>"$dir/.lock"
flock 9
if valid; then exit 0; fi

tmp=$(mktemp -d "$dir/.new.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

cat >"$tmp/server.ext" <<'EOF'
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1, IP:127.0.0.2, IP:127.0.0.3, IP:127.0.0.4, IP:127.0.0.5, IP:127.0.0.6, IP:127.0.0.7, IP:127.0.0.8, IP:127.0.0.9
EOF

{
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -sha256 \
    -keyout "$tmp/ca-key.pem" -out "$tmp/ca.pem" -subj "/CN=vmwp test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
  openssl req -newkey rsa:2048 -nodes -sha256 \
    -keyout "$tmp/server-key.pem" -out "$tmp/server.csr" -subj "/CN=localhost"
  openssl x509 -req -in "$tmp/server.csr" -CA "$tmp/ca.pem" -CAkey "$tmp/ca-key.pem" \
    -CAcreateserial -days 3650 -sha256 -extfile "$tmp/server.ext" -out "$tmp/server.pem"
} >"$tmp/log" 2>&1 || {
  cat "$tmp/log" >&2
  exit 1
}

# The server key is moved last: readers check for it before using the set.
for f in ca-key.pem ca.pem server.pem server-key.pem; do mv "$tmp/$f" "$dir/$f"; done
