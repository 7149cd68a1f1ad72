#!/usr/bin/env bash
# Builds the Debian package torvane_<version>_<arch>.deb from a configured and built tree:
# the files `cmake --install` puts under /usr, with what Debian asks of every package
# (compressed manual pages, copyright and changelog, md5sums, library dependencies).
#   scripts/package.sh <build-dir> <output-dir>
set -euo pipefail
# Every file and directory below is made 0644 or 0755, whatever the caller's umask.
umask 022

build=$(realpath "${1:?usage: package.sh <build-dir> <output-dir>}")
out=$(realpath "${2:?usage: package.sh <build-dir> <output-dir>}")
src=$(cd "$(dirname "$0")/.." && pwd)

version=$(sed -n 's/^project(torvane VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
arch=$(dpkg --print-architecture)
maintainer="The Torvane Authors <hello@torvane.dev>"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage/root" cmake --install "$build" --prefix /usr --strip >/dev/null
root=$stage/root

gzip -9n "$root"/usr/share/man/man1/*.1
doc=$root/usr/share/doc/torvane
install -d -m 0755 "$doc" "$root/usr/share/lintian/overrides"
install -m 0644 "$src/packaging/copyright" "$doc/copyright"
# The changelog's date is the commit's, so that one tree always gives the same package.
date=$(git -C "$src" log -1 --format=%cD 2>/dev/null || date -R)
printf 'torvane (%s) unstable; urgency=medium\n\n  * Release %s.\n\n -- %s  %s\n' \
  "$version" "$version" "$maintainer" "$date" | gzip -9n >"$doc/changelog.gz"
# Both by design: torvane is static and neither program is position-independent, because a
# static, non-PIE program starts measurably faster.
printf '%s\n' 'torvane: statically-linked-binary [usr/bin/torvane]' \
  'torvane: hardening-no-pie [usr/bin/tplugin]' >"$root/usr/share/lintian/overrides/torvane"
find "$root" -type d -exec chmod 0755 {} +
find "$root" -type f -exec chmod 0644 {} +
chmod 0755 "$root"/usr/bin/*

# Library dependencies of whatever is linked dynamically (the packaging tool).
mkdir -p "$stage/shlibs/debian"
printf 'Source: torvane\n\nPackage: torvane\nArchitecture: any\n' >"$stage/shlibs/debian/control"
depends=$(cd "$stage/shlibs" && dpkg-shlibdeps -O "$root"/usr/bin/* 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')

mkdir -p "$root/DEBIAN"
(cd "$root" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/md5sums"
{
  echo "Package: torvane"
  echo "Version: $version"
  echo "Architecture: $arch"
  echo "Maintainer: $maintainer"
  echo "Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)"
  [ -n "$depends" ] && echo "Depends: $depends"
  echo "Section: utils"
  echo "Priority: optional"
  echo "Homepage: https://torvane.dev"
  echo "Description: secure plugin manager for developers"
  echo " torvane installs signed plugin packages and runs their tools, keeps aliases"
  echo " for long command lines, stores secrets encrypted with age and sends e-mail"
  echo " through SMTP accounts kept among those secrets."
} >"$root/DEBIAN/control"

deb="$out/torvane_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$root" "$deb" >/dev/null
echo "$deb"
