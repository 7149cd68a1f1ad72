#!/usr/bin/env bash
# Start-up cost: `torvane --version` and the welcome screen against a trivial static C++
# program, side by side in interleaved rounds, plus hyperfine's view of the same.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
bin=$(realpath "$build/torvane")
out=bench/out
mkdir -p "$out"
g++ -O2 -o "$out/interleave" bench/interleave.cpp
cat > "$out/hello.cpp" <<'CPP'
#include <cstdio>
int main() { std::puts("hello version 1.3.0"); return 0; }
CPP
g++ -O2 -static -fno-pie -no-pie -o "$out/hello" "$out/hello.cpp"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home
"$out/interleave" -n "${ROUNDS:-1000}" -w 50 \
  "static hello" "$out/hello" ";" \
  "torvane --version" "$bin" --version ";" \
  "torvane (welcome)" "$bin"
