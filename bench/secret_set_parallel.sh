#!/usr/bin/env bash
# Runs that change the secrets store take turns under its lock (held from the read of the
# latest file to its replacement). This measures what the turns cost: N `secret set` of
# different names started at once, against one alone, for the age method (no key derivation)
# and the password method (one scrypt unlock per run, before the lock is taken). Prints the
# wall time of each batch (median of ROUNDS) and checks that every run succeeded and every
# secret was stored. Goal: the batch of 16 within 16x one run (turns add no waiting beyond
# the work itself), and no run refused.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
rounds=${ROUNDS:-5}
bin=$(realpath "$build/torvane")
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home NO_COLOR=1 TORVANE_MASTER_PASSWORD="benchmark master password"

now_ms() { date +%s%3N; }
# One batch of $1 parallel sets into a fresh store of method $2; prints its wall time in ms.
batch() {
  local n=$1 method=$2
  rm -rf "$home/.torvane"
  mkdir -p "$home/.torvane"
  if [ "$method" = age ]; then
    "$bin" secret init --method age > /dev/null
  else
    echo "$TORVANE_MASTER_PASSWORD" |
      "$bin" secret init --method password --password-stdin > /dev/null
    sed -i 's/^auto_lock_minutes = .*/auto_lock_minutes = 0/' "$home/.torvane/config.toml"
  fi
  local start end fails=0 pids=()
  start=$(now_ms)
  for i in $(seq 1 "$n"); do
    "$bin" secret set "s$i" --value "v$i" > /dev/null 2> "$home/err$i" &
    pids+=($!)
  done
  for p in "${pids[@]}"; do wait "$p" || fails=$((fails + 1)); done
  end=$(now_ms)
  [ "$fails" -eq 0 ] || { echo "batch $n/$method: $fails runs failed: $(cat "$home"/err*)" >&2; exit 1; }
  local stored
  stored=$("$bin" secret list --json | grep -c '"name": "s[0-9]')
  [ "$stored" -eq "$n" ] || { echo "batch $n/$method: $stored of $n stored" >&2; exit 1; }
  echo $((end - start))
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

for method in age password; do
  for n in 1 4 16; do
    times=$(for _ in $(seq 1 "$rounds"); do batch "$n" "$method"; done | median)
    echo "$method: $n parallel secret set: ${times} ms (median of $rounds), all stored"
  done
done
