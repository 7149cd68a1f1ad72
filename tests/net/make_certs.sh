#!/usr/bin/env bash
# Makes a throw-away test CA and server certificates in $1:
#   ca.pem                       the CA to trust (SSL_CERT_FILE)
#   localhost.pem/.key           for localhost, 127.0.0.1 and ::1
#   example.pem/.key             for example.test only
#   remote.pem/.key              for 127.0.0.2, a loopback address that is not "localhost"
#   other-ca.pem                 an unrelated CA (trusting it must not help)
set -euo pipefail
dir=$1
cd "$dir"
days=2
subj() { openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=$1" \
  -keyout "$2.key" -out "$2.csr" 2>/dev/null; }
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days $days \
  -subj "/CN=torvane test CA" -keyout ca.key -out ca.pem \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" 2>/dev/null
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days $days \
  -subj "/CN=unrelated CA" -keyout other-ca.key -out other-ca.pem \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" 2>/dev/null
sign() {  # name san
  printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth\n' "$2" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days $days \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
}
subj localhost localhost
sign localhost "DNS:localhost,IP:127.0.0.1,IP:::1"
subj example.test example
sign example "DNS:example.test"
subj remote remote
sign remote "IP:127.0.0.2"
