#!/usr/bin/env bash
# `secret get` with the password method (unlock, then re-encrypt to record the access)
# against one unlock (`secret list`: decrypt only), side by side in interleaved rounds.
# The goal: get costs at most 1.25x list, because the scrypt for the save is derived on
# the second core while the database is being unlocked.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
rounds=${ROUNDS:-15}
bin=$(realpath "$build/torvane")
out=bench/out
mkdir -p "$out"
g++ -O2 -o "$out/interleave" bench/interleave.cpp
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home NO_COLOR=1
pw="benchmark master password"
# Settings that say "password"; the first save writes the database.
mkdir -p "$home/.torvane"
cat > "$home/.torvane/config.toml" <<TOML
version = "1.0"

[secrets]
encryption_method = "password"
initialized = true
TOML
"$bin" secret set api --type api_key --value sk-0123456789 --password "$pw" > /dev/null
for i in $(seq 1 20); do
  "$bin" secret set "s$i" --value "value $i" --tags "t$i" --password "$pw" > /dev/null
done
"$out/interleave" -n "$rounds" -w 1 \
  "secret list (one unlock)" "$bin" secret list --password "$pw" ";" \
  "secret get (unlock + save)" "$bin" secret get api --password "$pw"
