#!/usr/bin/env bash
# The Debian package as a user gets it.
#   package_check.sh build    BUILD_DIR WORK_DIR   builds the .deb with CPack and
#                                                  unpacks it into WORK_DIR/root
#   package_check.sh lintian  BUILD_DIR WORK_DIR   lintian finds no error
#   package_check.sh metadata BUILD_DIR WORK_DIR   control fields, file list, the
#                                                  desktop entry and the metainfo
#   package_check.sh window   BUILD_DIR WORK_DIR TEST_BINARY
#                                                  the window test against the
#                                                  program that the desktop entry starts
set -euo pipefail

mode=$1
build=$2
work=$3
app_id=io.github.zukunftswert.Zukunftswert

fail() {
  echo "package_check: $*" >&2
  exit 1
}

the_deb() {
  local debs=("$work"/*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $work"
  echo "${debs[0]}"
}

case "$mode" in
  build)
    rm -rf "$work"
    mkdir -p "$work"
    (cd "$build" && cpack -G DEB --config CPackConfig.cmake -B "$work")
    rm -rf "$work/_CPack_Packages"
    deb=$(the_deb)
    dpkg -x "$deb" "$work/root"
    echo "built and unpacked $(basename "$deb")"
    ;;

  lintian)
    deb=$(the_deb)
    # Errors fail the check; warnings and notes are shown.
    status=0
    lintian -I --fail-on error "$deb" || status=$?
    [ $status -eq 0 ] || fail "lintian reports errors"
    echo "lintian: no errors"
    ;;

  metadata)
    deb=$(the_deb)
    root=$work/root
    depends=$(dpkg-deb -f "$deb" Depends)
    echo "Depends: $depends"
    # Computed from the binary: the window library and the C library at least.
    [[ "$depends" == *libglut* ]] || fail "Depends lacks the window library"
    [[ "$depends" == *libc6* ]] || fail "Depends lacks the C library"
    [ "$(dpkg-deb -f "$deb" Maintainer)" = \
      "Zukunftswert developers <zukunftswert@users.noreply.github.com>" ] || fail "Maintainer"
    [ -n "$(dpkg-deb -f "$deb" Section)" ] || fail "no Section"
    [ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "no Description"
    for f in usr/bin/zukunftswert \
             usr/share/applications/$app_id.desktop \
             usr/share/metainfo/$app_id.metainfo.xml \
             usr/share/icons/hicolor/scalable/apps/$app_id.svg \
             usr/share/icons/hicolor/{16x16,32x32,48x48,64x64,128x128,256x256}/apps/$app_id.png \
             usr/share/man/man1/zukunftswert.1.gz \
             usr/share/doc/zukunftswert/copyright \
             usr/share/doc/zukunftswert/LICENSE; do
      [ -s "$root/$f" ] || fail "missing /$f"
    done
    for size in 16 32 48 64 128 256; do
      file "$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png" |
        grep -q "$size x $size" || fail "the $size px icon has another size"
    done
    grep -qx "StartupWMClass=Zukunftswert" "$root/usr/share/applications/$app_id.desktop" ||
      fail "StartupWMClass does not match the window's class"
    desktop-file-validate "$root/usr/share/applications/$app_id.desktop"
    echo "desktop-file-validate: passed"
    appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml"
    ;;

  window)
    root=$work/root
    desktop=$root/usr/share/applications/$app_id.desktop
    exec_line=$(sed -n 's/^Exec=//p' "$desktop")
    [[ "$exec_line" =~ ^[a-z]+$ ]] || fail "unexpected Exec line: $exec_line"
    # The Exec line's program as found on a PATH that holds the package's bin.
    program=$(PATH="$root/usr/bin" command -v "$exec_line") || fail "$exec_line not installed"
    echo "running $program"
    ZW_PROGRAM_UNDER_TEST=$program "$4"
    ;;

  *)
    fail "unknown mode $mode"
    ;;
esac
