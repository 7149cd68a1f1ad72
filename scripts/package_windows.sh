#!/usr/bin/env bash
# Builds torvane_<version>_windows_amd64.zip from the windows-amd64 build: both programs, the
# README, the licence notes and the PowerShell completion script (written by the Linux build's
# torvane, which has the same command tree).
#   scripts/package_windows.sh <windows-build-dir> <linux-torvane> <output-dir>
set -euo pipefail
umask 022

build=$(realpath "${1:?usage: package_windows.sh <windows-build-dir> <linux-torvane> <output-dir>}")
linux_torvane=$(realpath "${2:?usage: package_windows.sh <windows-build-dir> <linux-torvane> <output-dir>}")
out=$(realpath "${3:?usage: package_windows.sh <windows-build-dir> <linux-torvane> <output-dir>}")
src=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^project(torvane VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
dir=$stage/torvane_${version}_windows_amd64
mkdir -p "$dir"
x86_64-w64-mingw32-strip -o "$dir/torvane.exe" "$build/torvane.exe"
x86_64-w64-mingw32-strip -o "$dir/tplugin.exe" "$build/tplugin.exe"
cp "$src/README.md" "$dir/README.md"
cp "$src/packaging/copyright" "$dir/COPYRIGHT.txt"
"$linux_torvane" completion powershell >"$dir/torvane.ps1"
# One tree gives one archive: fixed times, a fixed order.
find "$dir" -exec touch -d "@$(git -C "$src" log -1 --format=%ct 2>/dev/null || echo 0)" {} +
rm -f "$out/torvane_${version}_windows_amd64.zip"
(cd "$stage" && find "$(basename "$dir")" -type f | LC_ALL=C sort | zip -qX -@ "$out/torvane_${version}_windows_amd64.zip")
echo "$out/torvane_${version}_windows_amd64.zip"
