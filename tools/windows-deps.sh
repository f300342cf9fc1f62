#!/usr/bin/env bash
# Prepares the Windows cross-build: installs the mingw-w64 compilers and wine,
# fetches the Debian source packages of freeglut and GLEW, and builds them and
# GoogleTest as static libraries for x86_64-w64-mingw32 into
# <build>/deps/prefix/{include,lib}. Each library keeps a stamp file, so a
# second run does nothing and prints nothing.
#
# Usage: tools/windows-deps.sh [build folder, default build-windows]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
toolchain="$root/cmake/mingw-w64-toolchain.cmake"

build="${1:-build-windows}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"
deps="$build/deps"
apt_dir="$deps/apt"
src="$deps/src"
work="$deps/build"
prefix="$deps/prefix"
stamps="$deps/stamps"
logs="$deps/logs"
jobs="${JOBS:-2}"

# The packages are listed once, in install-deps.sh.
bash "$here/install-deps.sh" --windows

mkdir -p "$stamps" "$logs"

# Runs a build step with its output in a log; shows the log's end if it fails.
run_logged() {
  local log="$1"
  shift
  if ! "$@" >>"$log" 2>&1; then
    echo "windows-deps: failed: $*" >&2
    tail -n 40 "$log" >&2
    exit 1
  fi
}

# One deb-src entry made from the system's own archive entry (the one whose
# suites hold the release's code name), written to stdout.
deb_src_entry() {
  local codename=""
  if [ -r /etc/os-release ]; then
    # shellcheck disable=SC1091
    codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
  fi
  [ -n "$codename" ] || codename="$(apt-cache policy 2>/dev/null | sed -n 's/.*,n=\([a-z]*\),.*/\1/p' | head -n 1)"
  [ -n "$codename" ] || return 1

  local f entry
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -r "$f" ] || continue
    # deb822: paragraphs; comments dropped, the first enabled "deb" paragraph
    # of the release copied with Types: deb-src (Signed-By and the rest kept).
    entry="$(awk -v cn="$codename" 'BEGIN { RS = ""; FS = "\n" }
      {
        out = ""; types = 0; suite = 0; off = 0
        for (i = 1; i <= NF; i++) {
          line = $i
          if (line ~ /^[ \t]*#/) continue
          if (line ~ /^Types:/) {
            if (line ~ /[: \t]deb([ \t]|$)/) types = 1
            line = "Types: deb-src"
          }
          if (line ~ /^Suites:/ && (" " substr(line, 8) " ") ~ ("[ \t]" cn "[ \t]")) suite = 1
          if (line ~ /^Enabled:[ \t]*no/) off = 1
          out = out line "\n"
        }
        if (types && suite && !off) { printf "%s", out; exit }
      }' "$f")"
    if [ -n "$entry" ]; then
      printf '%s\n' "$entry" >"$apt_dir/sources.list.d/deb-src.sources"
      echo "$apt_dir/sources.list.d/deb-src.sources"
      return 0
    fi
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -r "$f" ] || continue
    # One-line format: "deb [options] uri suite components".
    entry="$(awk -v cn="$codename" '$1 == "deb" {
        n = 2; if ($2 ~ /^\[/) { while ($n !~ /\]$/) n++; n++ }
        if ($(n + 1) == cn) { $1 = "deb-src"; print; exit }
      }' "$f")"
    if [ -n "$entry" ]; then
      printf '%s\n' "$entry" >"$apt_dir/sources.list.d/deb-src.list"
      echo "$apt_dir/sources.list.d/deb-src.list"
      return 0
    fi
  done
  return 1
}

# --- freeglut and GLEW sources ----------------------------------------------
fetch_sources() {
  local have=1 p
  for p in freeglut glew; do
    compgen -G "$src/${p}_*.dsc" >/dev/null || have=0
  done
  [ "$have" -eq 0 ] || return 0

  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$src"
  local entry
  if ! entry="$(deb_src_entry)"; then
    echo "windows-deps: no Debian archive entry found in /etc/apt to derive a deb-src entry from" >&2
    exit 1
  fi
  echo "windows-deps: using a private deb-src entry, $entry (the system's apt configuration is left as it is)"
  # All of these together: an update that saw no source list but the system's
  # lists folder would empty the system's package lists.
  local apt_opts=(
    -o Dir::Etc::SourceList=/dev/null
    -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o APT::Sandbox::User=root
  )
  run_logged "$logs/apt.log" apt-get -q "${apt_opts[@]}" update
  (cd "$src" && run_logged "$logs/apt.log" apt-get -q "${apt_opts[@]}" source --download-only freeglut glew)
}

unpack() {
  local p="$1" dsc
  [ -d "$src/$p" ] && return 0
  dsc="$(compgen -G "$src/${p}_*.dsc" | sort -V | tail -n 1)"
  (cd "$src" && run_logged "$logs/unpack.log" dpkg-source -x "$dsc" "$src/$p")
}

# --- the libraries -----------------------------------------------------------
cmake_lib() {
  local name="$1" dir="$2"
  shift 2
  local log="$logs/$name.log"
  : >"$log"
  echo "windows-deps: building $name for Windows (log: $log)"
  rm -rf "${work:?}/$name"
  run_logged "$log" cmake -S "$dir" -B "$work/$name" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DZW_WINDOWS_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_INSTALL_INCLUDEDIR=include "$@"
  run_logged "$log" cmake --build "$work/$name" -j "$jobs"
  run_logged "$log" cmake --install "$work/$name"
}

build_freeglut() {
  [ -f "$stamps/freeglut" ] && return 0
  fetch_sources
  unpack freeglut
  cmake_lib freeglut "$src/freeglut" \
    -DFREEGLUT_BUILD_STATIC_LIBS=ON -DFREEGLUT_BUILD_SHARED_LIBS=OFF \
    -DFREEGLUT_BUILD_DEMOS=OFF -DFREEGLUT_GLES=OFF
  # Older freeglut releases install glut.h only when they replace GLUT.
  [ -f "$prefix/include/GL/glut.h" ] || install -m 644 "$src/freeglut/include/GL/glut.h" "$prefix/include/GL/"
  touch "$stamps/freeglut"
}

build_glew() {
  [ -f "$stamps/glew" ] && return 0
  fetch_sources
  unpack glew
  local log="$logs/glew.log" out="$work/glew"
  : >"$log"
  echo "windows-deps: building glew for Windows (log: $log)"
  rm -rf "$out"
  mkdir -p "$out" "$prefix/lib" "$prefix/include/GL"
  run_logged "$log" x86_64-w64-mingw32-gcc-posix -O2 -DGLEW_STATIC -I"$src/glew/include" \
    -c "$src/glew/src/glew.c" -o "$out/glew.o"
  rm -f "$out/libglew32s.a"
  run_logged "$log" x86_64-w64-mingw32-ar rcs "$out/libglew32s.a" "$out/glew.o"
  install -m 644 "$out/libglew32s.a" "$prefix/lib/"
  install -m 644 "$src/glew/include/GL/glew.h" "$src/glew/include/GL/wglew.h" "$prefix/include/GL/"
  touch "$stamps/glew"
}

build_googletest() {
  [ -f "$stamps/googletest" ] && return 0
  cmake_lib googletest /usr/src/googletest \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON \
    -Dgtest_disable_pthreads=OFF
  touch "$stamps/googletest"
}

build_freeglut
build_glew
build_googletest
