#!/usr/bin/env bash
# `secret get` with the password method and no unlocked session (unlock, then re-encrypt to
# record the access) against one unlock (`secret list`: decrypt only), side by side in
# interleaved rounds, then the peak memory of each. Goals: get at most 1.05x list in time and
# 1.1x in peak memory, since a save reuses the file key and header and derives nothing.
# Then, in an unlocked session (file key kept in the session keyring), `secret list` and
# `secret get` against `age -d -i identity.txt` on an age file of the same size, the age tool's
# fastest path. Goals: list at most 1.0x, get at most 2.0x that time.
# Runs itself inside a new session keyring (`keyctl session`), so nothing reaches the caller's.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${TORVANE_BENCH_IN_SESSION:-}" ]; then
  TORVANE_BENCH_IN_SESSION=1 exec keyctl session - "$0" "$@"
fi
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
# A password store whose unlocks are not kept in the session.
echo "$pw" | "$bin" secret init --method password --password-stdin > /dev/null
sed -i 's/^auto_lock_minutes = .*/auto_lock_minutes = 0/' "$home/.torvane/config.toml"
"$bin" secret set api --type api_key --value sk-0123456789 --password "$pw" > /dev/null
for i in $(seq 1 20); do
  "$bin" secret set "s$i" --value "value $i" --tags "t$i" --password "$pw" > /dev/null
done
"$out/interleave" -n "$rounds" -w 1 \
  "secret list (one unlock)" "$bin" secret list --password "$pw" ";" \
  "secret get (unlock + save)" "$bin" secret get api --password "$pw"
peak() { /usr/bin/time -f %M "$@" 2>&1 > /dev/null | tail -1; }
list_kb=$(peak "$bin" secret list --password "$pw")
get_kb=$(peak "$bin" secret get api --password "$pw")
echo "peak memory: secret list ${list_kb} KiB, secret get ${get_kb} KiB"

sed -i 's/^auto_lock_minutes = 0$/auto_lock_minutes = 15/' "$home/.torvane/config.toml"
"$bin" secret list --password "$pw" > /dev/null  # the one unlock of the session
db=$home/.torvane/secrets/secrets.age
# An armoured age file of about the same size for an X25519 identity.
age-keygen -o "$home/identity.txt" 2> /dev/null
head -c $(($(stat -c %s "$db") * 3 / 4 - 150)) /dev/urandom |
  age -a -R <(age-keygen -y "$home/identity.txt") > "$home/same-size.age"
echo "database $(stat -c %s "$db") bytes, age file $(stat -c %s "$home/same-size.age") bytes"
"$out/interleave" -n "$rounds" -w 1 \
  "age -d -i identity.txt" /usr/bin/age -d -i "$home/identity.txt" -o /dev/null "$home/same-size.age" ";" \
  "secret list (unlocked session)" "$bin" secret list ";" \
  "secret get (unlocked session)" "$bin" secret get api
