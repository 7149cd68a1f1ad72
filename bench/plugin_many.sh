#!/usr/bin/env bash
# What the installed packages cost the commands that do not run them: a home holding 100
# packages of 10 MB each (1 GB; a 7.5 MiB executable each, base64 in the package) beside a small
# package, against a home holding only the small package, side by side in interleaved rounds
# (each command started through `env HOME=...`, the same for both homes). The small package's command, `plugin list` (plain: output is no
# terminal) and `__complete ""` should cost the same in both: within +0.5 ms, and peak memory
# within 1 MiB. The scan takes an unchanged package from its cache entry by the file's stamps,
# which are trusted only once the file is two seconds old: the script waits for that, then lets
# one scan record them.
set -euo pipefail
source "$(dirname "$0")/prelude.bash"
rounds=${ROUNDS:-200}
count=${COUNT:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
one=$work/home-one
many=$work/home-many
mkdir -p "$one/.torvane/plugins" "$many/.torvane/plugins"

printf 'int main(void) { return 0; }\n' > "$work/trivial.c"
cc -O2 -static -o "$work/trivial" "$work/trivial.c"
"$tool" pack -k "$key" -o "$one/.torvane/plugins/small.tplugin" --name small --version 1 \
  --author bench --command small --platform "linux-amd64=$work/trivial"
cp "$one/.torvane/plugins/small.tplugin" "$many/.torvane/plugins/"
for i in $(seq -w 1 "$count"); do
  head -c $((15 * 512 * 1024)) /dev/urandom > "$work/big.bin"
  "$tool" pack -k "$key" -o "$many/.torvane/plugins/big$i.tplugin" --name "big$i" --version 1 \
    --author bench --command "big$i" --platform "linux-amd64=$work/big.bin" 2>/dev/null
done
rm -f "$work/big.bin"
echo "home with $count packages: $(du -sh "$many/.torvane/plugins" | cut -f1); load $(cut -d' ' -f1-3 /proc/loadavg)"
sleep 3
for h in "$one" "$many"; do
  HOME=$h "$bin" small
  HOME=$h "$bin" small  # the second scan finds the stamps settled and records them
done

env=$(command -v env)
"$out/interleave" -n "$rounds" -w 10 \
  "small, home of 1" "$env" HOME="$one" "$bin" small ";" \
  "small, home of $((count + 1))" "$env" HOME="$many" "$bin" small ";" \
  "plugin list, home of 1" "$env" HOME="$one" "$bin" plugin list ";" \
  "plugin list, home of $((count + 1))" "$env" HOME="$many" "$bin" plugin list ";" \
  "__complete, home of 1" "$env" HOME="$one" "$bin" __complete "" ";" \
  "__complete, home of $((count + 1))" "$env" HOME="$many" "$bin" __complete "" \
  | tee "$out/plugin_many.md"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "| command | peak KiB, home of 1 | peak KiB, home of $((count + 1)) |"
echo "|---|---|---|"
peak() { HOME=$1 /usr/bin/time -f %M "${@:2}" 2>&1 >/dev/null | tail -1; }
for c in "small" "plugin list" "__complete ''"; do
  eval "set -- $c"
  # The highest of five runs each, so that a short-lived page does not decide.
  a=0 b=0
  for _ in 1 2 3 4 5; do
    x=$(peak "$one" "$bin" "$@"); [ "$x" -gt "$a" ] && a=$x
    y=$(peak "$many" "$bin" "$@"); [ "$y" -gt "$b" ] && b=$y
  done
  echo "| $c | $a | $b |"
done
