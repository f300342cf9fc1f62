#!/usr/bin/env bash
# Packs the Windows program into a zip: zukunftswert.exe, the window program,
# and zukunftswert-console.exe, the same program for the terminal modes in a
# console (both without debug information), the licence, a short README and
# the change log, as text files with Windows line ends, in one folder named
# after the version. The installer beside it (tools/make-msi.sh) holds the
# same five files. Prints the paths of both.
#
# Usage: tools/package-windows.sh WINDOWS_BUILD [OUTPUT FOLDER, default WINDOWS_BUILD]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="$(cd "$1" && pwd)"
out="$(cd "${2:-$1}" && pwd)"

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[ -n "$version" ] || { echo "package-windows: no version in $build/CMakeCache.txt" >&2; exit 1; }
name="zukunftswert-$version-windows-x86_64"

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/$name"
for program in zukunftswert zukunftswert-console; do
  x86_64-w64-mingw32-strip -o "$stage/$name/$program.exe" "$build/$program.exe"
done
sed 's/$/\r/' "$root/LICENSE" >"$stage/$name/LICENSE.txt"
sed -e "s/@VERSION@/$version/" -e 's/$/\r/' "$root/data/windows/README.txt" >"$stage/$name/README.txt"
sed 's/$/\r/' "$root/data/changelog" >"$stage/$name/CHANGES.txt"
# Fixed times and no extra fields: the same build gives the same zip.
touch -d "@0" "$stage/$name" "$stage/$name"/*
rm -f "$out/$name.zip"
(cd "$stage" && TZ=UTC zip -q -X -r "$out/$name.zip" "$name")
echo "$out/$name.zip"
bash "$here/make-msi.sh" "$stage/$name" "$version" "$out/zukunftswert-$version-x64.msi"
