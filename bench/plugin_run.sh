#!/usr/bin/env bash
# Plugin runs against the hashing they cannot avoid, side by side in interleaved rounds:
#  1. a plugin command from a 64 MiB package with five platform executables (warm page cache,
#     scan with a cache hit, full verification, cache check, start of a trivial executable)
#     against `openssl dgst -sha256` and `openssl dgst -sha512` over the same file;
#  2. its peak memory against the package size;
#  3. a scan of 100 unchanged packages against `openssl dgst -sha256` over the same files;
#  4. a plugin command from a small package (a static C program, and a 9 KiB executable without
#     a C library) against running its executable directly; beside them run `torvane --version`
#     (what starting this program at all costs) and bench/launcher_floor.cpp (the least any
#     launcher must do: hash the package and the executable, then start it).
set -euo pipefail
source "$(dirname "$0")/prelude.bash"
rounds=${ROUNDS:-30}
# (Static libcrypto warns about its name-lookup functions; the log keeps that out of the tables.)
g++ -O2 -static -Wno-deprecated-declarations -o "$out/launcher_floor" bench/launcher_floor.cpp \
  -lcrypto -lpthread 2>"$out/launcher_floor.log" || { cat "$out/launcher_floor.log"; exit 1; }
openssl=$(command -v openssl)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
mkdir -p "$HOME/.torvane/plugins"

# A trivial static executable; the big package's copy is padded to its share of 48 MiB (a
# static ELF runs unchanged with data appended).
printf 'int main(void) { return 0; }\n' > "$work/trivial.c"
cc -O2 -static -o "$work/trivial" "$work/trivial.c"
share=$((48 * 1024 * 1024 / 5))
cp "$work/trivial" "$work/trivial-big"
head -c $((share - $(stat -c %s "$work/trivial"))) /dev/urandom >> "$work/trivial-big"
platforms=(--platform "linux-amd64=$work/trivial-big")
for p in darwin-amd64 darwin-arm64 windows-amd64 linux-arm64; do
  head -c "$share" /dev/urandom > "$work/$p.bin"
  platforms+=(--platform "$p=$work/$p.bin")
done
"$tool" pack -k "$key" -o "$HOME/.torvane/plugins/big.tplugin" --name big --version 1 \
  --author bench --command big "${platforms[@]}"
"$tool" pack -k "$key" -o "$HOME/.torvane/plugins/small.tplugin" --name small --version 1 \
  --author bench --command small --platform "linux-amd64=$work/trivial"
pkg=$HOME/.torvane/plugins/big.tplugin
size=$(stat -c %s "$pkg")
"$bin" big && "$bin" small  # first runs: verify, fill the caches

echo "## 64 MiB package ($size bytes), five platforms; median of $rounds interleaved rounds"
"$out/interleave" -n "$rounds" -w 3 \
  "openssl dgst -sha256" "$openssl" dgst -sha256 "$pkg" ";" \
  "openssl dgst -sha512" "$openssl" dgst -sha512 "$pkg" ";" \
  "torvane big (whole run)" "$bin" big | tee "$out/plugin_big.md"

echo
peak=$(/usr/bin/time -f %M "$bin" big 2>&1 >/dev/null | tail -1)
echo "peak memory of \`torvane big\`: $((peak / 1024)) MiB = $(awk "BEGIN{printf \"%.2f\", $peak*1024/$size}")x the package"

echo
echo "## scan of 100 unchanged packages (1 MiB executables); median of $rounds rounds"
rm -f "$HOME/.torvane/plugins/big.tplugin"
head -c $((1024 * 1024)) /dev/urandom > "$work/mib.bin"
for i in $(seq -w 1 100); do
  "$tool" pack -k "$key" -o "$HOME/.torvane/plugins/p$i.tplugin" --name "p$i" --version 1 \
    --author bench --command "p$i" --platform "linux-amd64=$work/mib.bin" 2>/dev/null
done
"$bin" help >/dev/null
"$bin" no-such-command >/dev/null 2>&1 || true  # fills the manifest cache
cat > "$work/scan.sh" <<SH
#!/bin/sh
"$bin" no-such-command >/dev/null 2>&1
exit 0
SH
chmod +x "$work/scan.sh"
"$out/interleave" -n "$rounds" -w 3 \
  "openssl dgst -sha256 (100 files)" /bin/sh -c "exec $openssl dgst -sha256 $HOME/.torvane/plugins/*.tplugin" ";" \
  "sh -c exit (shell overhead)" /bin/sh -c "exit 0" ";" \
  "torvane scan (via sh)" "$work/scan.sh" | tee "$out/plugin_scan.md"

echo
echo "## small package: plugin command against the executable itself"
# A home of its own, so that the 100 packages above (and their scan entries) are not charged
# to this run.
small_pkg=$HOME/.torvane/plugins/small.tplugin
export HOME=$work/home-small
mkdir -p "$HOME/.torvane/plugins"
cp "$small_pkg" "$HOME/.torvane/plugins/"
"$bin" small
"$out/interleave" -n $((rounds * 10)) -w 20 \
  "trivial executable (static glibc, 0.7 MiB; package 1 MiB)" "$work/trivial" ";" \
  "torvane --version (no plugin)" "$bin" --version ";" \
  "floor: hash package and executable, start it" "$out/launcher_floor" \
    "$HOME/.torvane/plugins/small.tplugin" "$work/trivial" ";" \
  "torvane small" "$bin" small | tee "$out/plugin_small.md"

# The smallest possible executable (no C library, 9 KiB): what the plugin path itself costs.
printf 'void _start(void) { __asm__ volatile("mov $60, %%eax\\n xor %%edi, %%edi\\n syscall"); }\n' \
  > "$work/tiny.c"
cc -Os -nostdlib -static -o "$work/tiny" "$work/tiny.c"
export HOME=$work/home-tiny
mkdir -p "$HOME/.torvane/plugins"
"$tool" pack -k "$key" -o "$HOME/.torvane/plugins/tiny.tplugin" --name tiny --version 1 \
  --author bench --command tiny --platform "linux-amd64=$work/tiny"
"$bin" tiny
echo
"$out/interleave" -n $((rounds * 10)) -w 20 \
  "tiny executable (9 KiB)" "$work/tiny" ";" \
  "torvane --version (no plugin)" "$bin" --version ";" \
  "floor: hash package and executable, start it" "$out/launcher_floor" \
    "$HOME/.torvane/plugins/tiny.tplugin" "$work/tiny" ";" \
  "torvane tiny" "$bin" tiny | tee "$out/plugin_tiny.md"
