# Sourced by the demo and the benchmarks: serves a directory over HTTPS on loopback.
#
# start_https_site ROOT DIR
#   Makes a throwaway self-signed certificate for 127.0.0.1 in DIR (DIR/server.pem is what a
#   client trusts, e.g. through SSL_CERT_FILE), starts scripts/https_serve.py for ROOT in the
#   background with its request log in DIR/server.log, and waits for it to listen. Sets
#   https_port and https_pid; stop_https_site stops it (call it from an EXIT trap).
https_pid=
https_port=

start_https_site() {
  local root=$1 dir=$2
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 \
    -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
    -keyout "$dir/server.key" -out "$dir/server.pem" 2>/dev/null
  python3 "$(dirname "${BASH_SOURCE[0]}")/https_serve.py" "$dir/server.pem" "$dir/server.key" \
    "$root" >"$dir/server.out" 2>"$dir/server.log" &
  https_pid=$!
  for _ in $(seq 100); do
    https_port=$(sed -n 's/^PORT //p' "$dir/server.out")
    [ -n "$https_port" ] && return 0
    kill -0 "$https_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "the HTTPS server did not start:" >&2
  cat "$dir/server.log" >&2
  return 1
}

stop_https_site() {
  if [ -n "$https_pid" ]; then
    kill "$https_pid" 2>/dev/null || true
    wait "$https_pid" 2>/dev/null || true
    https_pid=
  fi
}
