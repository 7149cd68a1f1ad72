# Sourced by the plugin benchmark scripts (with their arguments): the build under test (first
# argument, default build/release), its programs, the private key that matches the key it
# embeds (generated, or the preset's), and bench/interleave built into bench/out.
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build/release}
bin=$(realpath "$build/torvane")
tool=$(realpath "$build/tools/tplugin/tplugin")
key=$(sed -n 's/^TORVANE_SIGNING_KEY_FILE:FILEPATH=//p' "$build/CMakeCache.txt")
[ -f "$key" ] || { echo "bench: no signing key for $build" >&2; exit 1; }
out=bench/out
mkdir -p "$out"
g++ -O2 -o "$out/interleave" bench/interleave.cpp
