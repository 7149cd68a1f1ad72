#!/usr/bin/env bash
# The main job in one command: build the sample plugin, sign it with this build's key, install it
# into a sandbox home, and run it through torvane. Then a plugin's whole life from a signed index
# served on loopback over HTTPS: search, install, run, upgrade, info and remove.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
torvane=$build/torvane
tplugin=$build/tools/tplugin/tplugin
# The private key that matches the key this build embeds (generated locally by default).
key=$(sed -n 's/^TORVANE_SIGNING_KEY_FILE:FILEPATH=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
key=${key:-$build/keys/plugin_signing.pem}

for f in "$torvane" "$tplugin"; do
  [ -x "$f" ] || { echo "demo: $f is missing; run 'make build' first" >&2; exit 1; }
done
if [ ! -f "$key" ]; then
  echo "demo: no local signing key at $key (this build embeds an explicit key);" >&2
  echo "      sign with the matching private key: $tplugin pack -k KEY.pem ..." >&2
  exit 1
fi

case "$(uname -s)-$(uname -m)" in
  Linux-x86_64) platform=linux-amd64 ;;
  Linux-aarch64) platform=linux-arm64 ;;
  Darwin-arm64) platform=darwin-arm64 ;;
  Darwin-x86_64) platform=darwin-amd64 ;;
  *) echo "demo: unsupported platform $(uname -s)-$(uname -m)" >&2; exit 1 ;;
esac

home=$(mktemp -d "${TMPDIR:-/tmp}/torvane-demo.XXXXXX")
source scripts/https_site.bash
trap 'stop_https_site; rm -rf "$home"' EXIT
mkdir -p "$home/.torvane/plugins" "$home/work"

step() { printf '\n\033[1m$ %s\033[0m\n' "$*"; }

echo "Sandbox home: $home"
step "cc -Os -static -o hello examples/hello-plugin/hello.c"
cc -Os -static -o "$home/work/hello" examples/hello-plugin/hello.c 2>/dev/null ||
  cc -Os -o "$home/work/hello" examples/hello-plugin/hello.c

step "tplugin pack -k $key --manifest examples/hello-plugin/manifest.toml --platform $platform=hello -o ~/.torvane/plugins/hello.tplugin"
"$tplugin" pack -k "$key" --manifest examples/hello-plugin/manifest.toml \
  --platform "$platform=$home/work/hello" -o "$home/.torvane/plugins/hello.tplugin"
"$tplugin" verify -k "$key" "$home/.torvane/plugins/hello.tplugin"

step "torvane hello world --from-the-demo"
HOME=$home "$torvane" hello world --from-the-demo

step "torvane hi --exit 3   (an alias of the command; the plugin's status passes through)"
set +e
HOME=$home "$torvane" hi --exit 3
status=$?
set -e
echo "exit status: $status"

step "a tampered copy is refused and never runs"
python3 - "$home/.torvane/plugins/hello.tplugin" "$home/.torvane/plugins/evil.tplugin" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read())
data = data.replace(b'"name": "hello"', b'"name": "evil"', 1)
data = data.replace(b'"name": "hello"', b'"name": "evil"', 1)
open(sys.argv[2], 'wb').write(data)
PY
set +e
HOME=$home "$torvane" evil
set -e

step "ls ~/.torvane/cache"
ls -l "$home/.torvane/cache" "$home/.torvane/cache/binaries"

# ---- The lifecycle: a signed index on a local HTTPS server, a fresh sandbox home ----
site=$home/site         # what the server publishes
life=$home/lifecycle    # the home of a new user
mkdir -p "$site" "$life" "$home/work/1.0.0" "$home/work/1.1.0"
printf '\n\033[1m== A plugin'"'"'s life: a signed index on a local HTTPS server (home: %s)\033[0m\n' "$life"

step "tplugin pack ... --version 1.0.0 / --version 1.1.0   (two releases of the sample, signed)"
for v in 1.0.0 1.1.0; do
  "$tplugin" pack -k "$key" --manifest examples/hello-plugin/manifest.toml --version "$v" \
    --build-version "$v" --platform "$platform=$home/work/hello" -o "$home/work/$v/hello.tplugin"
done
ls -l "$home/work"/1.*/hello.tplugin

# A throwaway self-signed certificate for 127.0.0.1; torvane trusts it through SSL_CERT_FILE
# only (nothing changes in the system's trust store, and certificates are still checked).
step "openssl req -x509 ... -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -out server.pem"
start_https_site "$site" "$home"
base=https://127.0.0.1:$https_port
step "python3 scripts/https_serve.py server.pem server.key site/   (serving $base)"

step "tplugin index -k $key --base-url $base -o site/ hello-1.0.0"
"$tplugin" index -k "$key" --base-url "$base" -o "$site" "$home/work/1.0.0/hello.tplugin"
ls "$site"

export SSL_CERT_FILE=$home/server.pem TORVANE_PLUGIN_INDEX_URL=$base
step "export SSL_CERT_FILE=server.pem TORVANE_PLUGIN_INDEX_URL=$base"

step "torvane plugin search hello"
HOME=$life "$torvane" plugin search hello

step "torvane plugin install hello"
HOME=$life "$torvane" plugin install hello

step "torvane hello from the index"
HOME=$life "$torvane" hello from the index

step "tplugin index ... hello-1.1.0   (the publisher releases 1.1.0)"
"$tplugin" index -k "$key" --base-url "$base" -o "$site" "$home/work/1.1.0/hello.tplugin"
# torvane keeps the index for a day; --refresh looks again at once.
step "torvane plugin outdated --refresh   (the index is cached for a day)"
HOME=$life "$torvane" plugin outdated --refresh

step "torvane plugin upgrade"
HOME=$life "$torvane" plugin upgrade

step "torvane plugin info hello"
HOME=$life "$torvane" plugin info hello

step "torvane plugin remove hello"
HOME=$life "$torvane" plugin remove hello
for d in plugins cache/binaries; do
  left=$(ls -A "$life/.torvane/$d" 2>/dev/null | tr '\n' ' ')
  echo "left in ~/.torvane/$d: ${left:-nothing}"
done

step "torvane hello   (the command is gone with its plugin)"
set +e
HOME=$life "$torvane" hello
status=$?
set -e
echo "exit status: $status"

echo
echo "Done. Install your own plugin: see tools/tplugin/README.md."
