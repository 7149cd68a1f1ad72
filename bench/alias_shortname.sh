#!/usr/bin/env bash
# An alias run by its short name as the first word must not scan the plugins: with 100
# packages installed, `torvane <short>` should cost what it costs with one. The plugin command
# itself (`torvane jq`, which does scan) is timed alongside for contrast. Interleaved rounds.
set -euo pipefail
source "$(dirname "$0")/prelude.bash"
rounds=${ROUNDS:-30}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'int main(void) { return 0; }\n' > "$work/trivial.c"
cc -O2 -static -o "$work/trivial" "$work/trivial.c"
head -c $((1024 * 1024)) /dev/urandom > "$work/mib.bin"

# Two homes: jq alone, and jq with 100 other packages (1 MiB executables each).
for n in 1 100; do
  home=$work/home$n
  mkdir -p "$home/.torvane/plugins"
  "$tool" pack -k "$key" -o "$home/.torvane/plugins/jq.tplugin" --name jq --version 1 \
    --author bench --command jq --platform "linux-amd64=$work/trivial"
  if [ "$n" = 100 ]; then
    for i in $(seq -w 1 99); do
      "$tool" pack -k "$key" -o "$home/.torvane/plugins/p$i.tplugin" --name "p$i" --version 1 \
        --author bench --command "p$i" --platform "linux-amd64=$work/mib.bin" 2>/dev/null
    done
  fi
  HOME=$home "$bin" alias set jq-pretty "jq -C ." >/dev/null
  HOME=$home "$bin" jqprt >/dev/null  # fills the executable cache
  HOME=$home "$bin" jq >/dev/null     # fills the manifest cache
done

echo "## \`torvane <short>\` with 1 and with 100 packages; median of $rounds interleaved rounds"
"$out/interleave" -n "$rounds" -w 3 \
  "torvane jqprt, 1 package" /usr/bin/env HOME="$work/home1" "$bin" jqprt ";" \
  "torvane jqprt, 100 packages" /usr/bin/env HOME="$work/home100" "$bin" jqprt ";" \
  "torvane -a jqprt, 100 packages" /usr/bin/env HOME="$work/home100" "$bin" -a jqprt ";" \
  "torvane jq (plugin command), 1 package" /usr/bin/env HOME="$work/home1" "$bin" jq ";" \
  "torvane jq (plugin command), 100 packages" /usr/bin/env HOME="$work/home100" "$bin" jq \
  | tee "$out/alias_shortname.md"
