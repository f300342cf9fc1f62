#!/usr/bin/env bash
# Builds the Windows installer from a folder that holds what the zip holds
# (zukunftswert.exe, zukunftswert-console.exe, LICENSE.txt, README.txt,
# CHANGES.txt), with wixl from data/windows/
# zukunftswert.wxs, for 64-bit Windows. Prints the package's path.
#
# Usage: tools/make-msi.sh STAGE VERSION OUTPUT.msi
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
stage="$(cd "$1" && pwd)"
version="$2"
output="$3"

# Windows Installer compares the first three fields; each is at most 255,
# 255 and 65535, and a version that breaks that makes upgrades misbehave.
if ! [[ "$version" =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)$ ]] ||
  [ "${BASH_REMATCH[1]}" -gt 255 ] || [ "${BASH_REMATCH[2]}" -gt 255 ] ||
  [ "${BASH_REMATCH[3]}" -gt 65535 ]; then
  echo "make-msi: $version is no installer version (major.minor.patch, at most 255.255.65535)" >&2
  exit 1
fi
for f in zukunftswert.exe zukunftswert-console.exe LICENSE.txt README.txt CHANGES.txt; do
  [ -f "$stage/$f" ] || { echo "make-msi: $stage/$f is missing" >&2; exit 1; }
done

output="$(cd "$(dirname "$output")" && pwd)/$(basename "$output")"

# wixl finds sources only by names relative to the folder it runs in: it
# runs in a folder of links to them.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for f in zukunftswert.exe zukunftswert-console.exe LICENSE.txt README.txt CHANGES.txt; do
  ln -s "$stage/$f" "$work/$f"
done
ln -s "$root/data/windows/zukunftswert.ico" "$work/zukunftswert.ico"

rm -f "$output"
(cd "$work" && wixl -a x64 -D "Version=$version" -D SourceDir=. -D IconFile=zukunftswert.ico \
  -o "$output" "$root/data/windows/zukunftswert.wxs")
echo "$output"
