#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need, and builds the
# Windows target's libraries from Debian's source packages.
# Idempotent: does nothing when everything is already there.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build make pkg-config git lld
  libssl-dev openssl libtomlplusplus-dev libfmt-dev libutf8proc-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsimdjson-dev
  clang llvm libclang-rt-14-dev clang-16 libclang-rt-16-dev clang-tidy clang-tidy-16 cppcheck clang-format
  age openssh-client python3 python3-aiosmtpd python3-yaml tmux bash zsh fish hyperfine procps time keyutils strace
  groff-base man-db lintian dpkg-dev
  ca-certificates curl zlib1g-dev
  g++-mingw-w64-x86-64-posix wine64 googletest zip
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# Several checkouts on one machine may run this at once.
APT_LOCK=/tmp/torvane-apt.lock
apt_locked() { flock "$APT_LOCK" $SUDO "$@"; }

# The Windows libraries are built from Debian's source packages.
SRC_LIST=/etc/apt/sources.list.d/torvane-src.sources
if [ ! -f "$SRC_LIST" ]; then
  echo "setup: adding Debian's source packages to apt"
  printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" \
    "Suites: bookworm bookworm-updates" "Components: main" \
    "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" "" \
    "Types: deb-src" "URIs: http://deb.debian.org/debian-security" \
    "Suites: bookworm-security" "Components: main" \
    "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" | $SUDO tee "$SRC_LIST" >/dev/null
  apt_locked apt-get update -qq
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -ne 0 ]; then
  echo "setup: installing ${missing[*]}"
  apt_locked apt-get update -qq
  apt_locked apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

bash "$(dirname "$0")/windows_deps.sh"
