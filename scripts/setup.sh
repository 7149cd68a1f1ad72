#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: does nothing when everything is already there.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build make pkg-config git lld
  libssl-dev openssl libtomlplusplus-dev libfmt-dev libutf8proc-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsimdjson-dev
  clang llvm libclang-rt-14-dev clang-16 libclang-rt-16-dev clang-tidy clang-tidy-16 cppcheck clang-format
  age openssh-client python3 python3-aiosmtpd tmux bash zsh fish hyperfine procps time keyutils strace
  groff-base man-db lintian dpkg-dev
  ca-certificates curl zlib1g-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
