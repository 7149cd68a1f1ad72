#!/usr/bin/env bash
# Unlocking with the password method: `torvane secret list` (one decryption of the
# database, scrypt work factor 18) against `age -d` decrypting a passphrase file that age
# itself wrote (also work factor 18), side by side in interleaved rounds.
# age reads passphrases from a terminal only, so both commands run the same way: under
# `script` (a pseudo-terminal) with the password piped in. Goal: ours <= 0.75x age.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
rounds=${ROUNDS:-15}
bin=$(realpath "$build/torvane")
out=bench/out
mkdir -p "$out"
g++ -O2 -o "$out/interleave" bench/interleave.cpp
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home NO_COLOR=1
pw="benchmark master password"
mkdir -p "$HOME/.torvane"
cat > "$HOME/.torvane/config.toml" <<TOML
version = "1.0"

[secrets]
encryption_method = "password"
initialized = true
TOML
"$bin" secret set api --type api_key --value sk-0123456789 --password "$pw" > /dev/null
for i in $(seq 1 20); do
  "$bin" secret set "s$i" --value "value $i" --tags "t$i" --password "$pw" > /dev/null
done

# The same plaintext size for age: a copy of what the database holds.
head -c "$(stat -c %s "$HOME/.torvane/secrets/secrets.age")" /dev/urandom | base64 > "$work/plain"
printf '%s\n%s\n' "$pw" "$pw" | script -q -e -c "age -p -a -o $work/age.asc $work/plain" /dev/null > /dev/null
printf '%s\n' "$pw" > "$work/pw"

cat > "$work/ours.sh" <<SH
#!/bin/sh
exec script -q -e -c '$bin secret list --password "$pw" > /dev/null' /dev/null < $work/pw > /dev/null
SH
cat > "$work/age.sh" <<SH
#!/bin/sh
exec script -q -e -c 'age -d -o /dev/null $work/age.asc' /dev/null < $work/pw > /dev/null
SH
chmod +x "$work/ours.sh" "$work/age.sh"
"$work/ours.sh" && "$work/age.sh" || { echo "a command failed" >&2; exit 1; }

"$out/interleave" -n "$rounds" -w 1 \
  "torvane secret list (unlock, pty)" "$work/ours.sh" ";" \
  "age -d passphrase file (pty)" "$work/age.sh" ";" \
  "torvane secret list (unlock, no pty)" "$bin" secret list --password "$pw"
