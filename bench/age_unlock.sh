#!/usr/bin/env bash
# Unlocking with the password method: `torvane secret list` (one decryption of the
# database, scrypt work factor 18) against `age -d` decrypting a passphrase file that age
# itself wrote (also work factor 18), in interleaved rounds. Goal: ours <= 0.75x age.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
rounds=${ROUNDS:-15}
bin=$(realpath "$build/torvane")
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

# age runs under `script` (it reads the passphrase from the terminal); GNU time inside the
# pseudo-terminal measures the age process itself, so the wrapper's own delays do not count.
ours() { /usr/bin/time -f %e -o "$work/t" "$bin" secret list --password "$pw" > /dev/null; cat "$work/t"; }
theirs() {
  script -q -e -c "/usr/bin/time -f %e -o $work/t age -d -o /dev/null $work/age.asc" /dev/null \
    < "$work/pw" > /dev/null
  cat "$work/t"
}
ours > /dev/null && theirs > /dev/null || { echo "a command failed" >&2; exit 1; }
for i in $(seq 1 "$rounds"); do
  ours >> "$work/ours.times"
  theirs >> "$work/age.times"
done
median() { sort -n "$1" | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
mo=$(median "$work/ours.times")
ma=$(median "$work/age.times")
echo "| command | median s (of $rounds, interleaved) |"
echo "|---|---|"
echo "| torvane secret list --password (one unlock) | $mo |"
echo "| age -d, passphrase file written by age -p | $ma |"
echo "ratio ours/age: $(awk -v o="$mo" -v a="$ma" 'BEGIN {printf "%.2f", o / a}')"
