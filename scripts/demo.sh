#!/usr/bin/env bash
# The main job in one command: build the sample plugin, sign it with this build's key, install it
# into a sandbox home, and run it through torvane.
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
trap 'rm -rf "$home"' EXIT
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
echo
echo "Done. Install your own plugin: see tools/tplugin/README.md."
