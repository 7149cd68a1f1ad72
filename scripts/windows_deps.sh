#!/usr/bin/env bash
# Builds the static libraries of the windows-amd64 target from Debian's source packages:
# OpenSSL, utf8proc and GoogleTest (/usr/src/googletest), cross-compiled with MinGW-w64.
# Usage: scripts/windows_deps.sh [DIR]   (default build/windows-deps, or $TORVANE_WINDOWS_DEPS)
# The result is reused while the source versions are unchanged (DIR/versions records them).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
DIR=${1:-${TORVANE_WINDOWS_DEPS:-$ROOT/build/windows-deps}}
JOBS=${JOBS:-$(nproc)}
HOST=x86_64-w64-mingw32

source_version() {  # the version apt-get source would fetch
  apt-cache showsrc "$1" 2>/dev/null | awk '/^Version:/ {print $2}' | sort -V | tail -1
}

want="openssl $(source_version openssl)
utf8proc $(source_version utf8proc)
googletest $(dpkg-query -W -f='${Version}' googletest)
$($HOST-g++-posix --version | head -1)"
# toml++ and {fmt} are used as headers: the Debian packages' own, seen through links so that
# the cross build never gets /usr/include (glibc's headers) on its include path.
link_headers() {
  ln -sfn /usr/include/toml++ "$DIR/include/toml++"
  ln -sfn /usr/include/fmt "$DIR/include/fmt"
}
if [ -f "$DIR/versions" ] && [ "$(cat "$DIR/versions")" = "$want" ]; then
  link_headers
  exit 0
fi
case "$want" in
  *"openssl "$'\n'*|*"utf8proc "$'\n'*) echo "windows-deps: no deb-src entry (run scripts/setup.sh)" >&2; exit 1;;
esac

echo "windows-deps: building OpenSSL, utf8proc and GoogleTest for $HOST into $DIR"
rm -rf "$DIR"
mkdir -p "$DIR/src"
cd "$DIR/src"
apt-get source -qq openssl utf8proc >/dev/null 2>&1 || apt-get source openssl utf8proc

# No shared library, no loadable modules or legacy provider, and never a configuration file read
# at start-up. The built-in directory is one that only an administrator can create (the default
# would be derived from this build's prefix, a folder any user may create on Windows).
(
  cd openssl-*/
  ./Configure mingw64 no-shared no-tests no-module no-legacy no-autoload-config \
    --cross-compile-prefix=$HOST- --prefix="$DIR" --libdir=lib \
    '--openssldir=C:/Windows/System32/torvane-ssl' >/dev/null
  make -s -j"$JOBS" build_libs >/dev/null
  make -s install_dev >/dev/null
)

(
  cd utf8proc-*/
  $HOST-gcc -O2 -DUTF8PROC_STATIC -c utf8proc.c -o utf8proc.o
  $HOST-ar rcs "$DIR/lib/libutf8proc.a" utf8proc.o
  cp utf8proc.h "$DIR/include/"
)

cmake -S /usr/src/googletest -B "$DIR/src/googletest-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$DIR" -DCMAKE_INSTALL_LIBDIR=lib -Dgtest_disable_pthreads=OFF >/dev/null
cmake --build "$DIR/src/googletest-build" -j "$JOBS" >/dev/null
cmake --install "$DIR/src/googletest-build" >/dev/null

rm -rf "$DIR/src"
link_headers
printf '%s\n' "$want" >"$DIR/versions"
echo "windows-deps: done"
