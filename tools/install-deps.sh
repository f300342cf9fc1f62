#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need,
# and only those that are missing. Runs apt-get update once, first.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  freeglut3-dev libglew-dev libglu1-mesa-dev libgl1-mesa-dri libgl1-mesa-dev
  libx11-dev libxtst-dev libxi-dev libxft-dev libfontconfig-dev fonts-dejavu-core
  libncurses-dev libvterm-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils x11-xkb-utils
  dpkg-dev file lintian desktop-file-utils appstream libxml2-utils git clang-format
  # The fuzz targets (make fuzz; a few seconds each in make test): clang
  # with its libFuzzer and sanitizer runtimes, lld for the line mode's one.
  clang libclang-rt-dev lld
)
# Regenerating the glyph tables (tools/make_glyphs.py) also needs the font
# and its rasteriser; the build itself does not.
if [ "${1:-}" = "--glyph-generator" ]; then
  packages+=(python3 python3-freetype fonts-pc)
fi
# The Windows cross-build (tools/windows-deps.sh): the mingw-w64 compilers,
# dpkg-source to unpack the freeglut and GLEW source packages, GoogleTest's
# sources, zip for the Windows zip, and msitools and wixl for the installer
# (wixl builds it, msiinfo and msiextract read it back in the tests).
if [ "${1:-}" = "--windows" ]; then
  packages+=(g++-mingw-w64-x86-64-posix dpkg-dev googletest zip msitools wixl)
fi
# The Windows program's tests (tools/test-windows.sh): wine and Xvfb.
if [ "${1:-}" = "--wine" ]; then
  packages+=(wine wine64 xvfb xauth)
fi
# The whole-process measurements (bench/measure_process.sh) count each
# thread's system calls with strace, and time the start-up beside xterm's.
if [ "${1:-}" = "--bench" ]; then
  packages+=(strace xterm)
fi
# Redrawing the icons (tools/make_icons.py) needs python3 and rsvg-convert.
if [ "${1:-}" = "--icon-generator" ]; then
  packages+=(python3 librsvg2-bin)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
