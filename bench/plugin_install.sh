#!/usr/bin/env bash
# Installing a 64 MiB package from a loopback HTTPS server against the least any installer does
# with it, side by side in interleaved rounds:
#   `curl -so FILE URL && openssl dgst -sha256 FILE && openssl dgst -sha512 FILE`
# against `torvane plugin install URL` (download, file SHA-256, signature, executable hashes,
# manifest checks, durable placement). Each round starts from an empty plugins directory (and
# curl from no file), so every install is a first install. Goal: at most 1.5x.
set -euo pipefail
source "$(dirname "$0")/prelude.bash"
rounds=${ROUNDS:-15}

work=$(mktemp -d)
source scripts/https_site.bash
trap 'stop_https_site; rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME" "$work/site"

# Five platforms of random bytes, 48 MiB in all: 64 MiB once base64 in the package.
share=$((48 * 1024 * 1024 / 5))
platforms=()
for p in linux-amd64 linux-arm64 darwin-amd64 darwin-arm64 windows-amd64; do
  head -c "$share" /dev/urandom > "$work/$p.bin"
  platforms+=(--platform "$p=$work/$p.bin")
done
"$tool" pack -k "$key" -o "$work/site/big.tplugin" --name big --version 1.0.0 \
  --author bench --command big "${platforms[@]}"
size=$(stat -c %s "$work/site/big.tplugin")

start_https_site "$work/site" "$work"
url=https://127.0.0.1:$https_port/big.tplugin
export SSL_CERT_FILE=$work/server.pem

openssl=$(command -v openssl)
curl=$(command -v curl)
cat > "$work/fetch.sh" <<SH
#!/bin/sh
rm -f "$work/fetched.tplugin"
"$curl" --cacert "$work/server.pem" -so "$work/fetched.tplugin" "$url" &&
  "$openssl" dgst -sha256 "$work/fetched.tplugin" >/dev/null &&
  "$openssl" dgst -sha512 "$work/fetched.tplugin" >/dev/null
SH
cat > "$work/install.sh" <<SH
#!/bin/sh
rm -rf "$HOME/.torvane/plugins"
exec "$bin" plugin install "$url" >/dev/null
SH
chmod +x "$work/fetch.sh" "$work/install.sh"
# Both must work before they are timed.
"$work/fetch.sh"
"$work/install.sh"
cmp -s "$work/fetched.tplugin" "$HOME/.torvane/plugins/big.tplugin" ||
  { echo "bench: the installed package differs from the served one" >&2; exit 1; }

echo "## plugin install of a $size-byte package over loopback HTTPS; median of $rounds interleaved rounds"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$out/interleave" -n "$rounds" -w 2 \
  "curl -so + openssl dgst -sha256 + -sha512" "$work/fetch.sh" ";" \
  "torvane plugin install URL" "$work/install.sh" | tee "$out/plugin_install.md"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
ratio=$(awk -F'|' '/torvane plugin install/ { gsub(/[ x]/, "", $6); print $6 }' \
  "$out/plugin_install.md")
echo "install / (curl + hashes): ${ratio}x (goal: at most 1.5x)"
