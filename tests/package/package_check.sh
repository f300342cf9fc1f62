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
#   package_check.sh previous BUILD_DIR WORK_DIR SOURCE_DIR COMMIT
#                                                  builds the previous release's package
#                                                  from git at COMMIT, once, into
#                                                  BUILD_DIR/package-previous
#   package_check.sh upgrade  BUILD_DIR WORK_DIR   apt-get installs the previous release,
#                                                  then this package over it, in a root
#                                                  of its own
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
             usr/share/doc/zukunftswert/changelog.gz \
             usr/share/doc/zukunftswert/LICENSE; do
      [ -s "$root/$f" ] || fail "missing /$f"
    done
    for size in 16 32 48 64 128 256; do
      file "$root/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png" |
        grep -q "$size x $size" || fail "the $size px icon has another size"
    done
    grep -qx "StartupWMClass=Zukunftswert" "$root/usr/share/applications/$app_id.desktop" ||
      fail "StartupWMClass does not match the window's class"
    # The change log's and the metainfo's newest entries are this version,
    # and the descriptions name the terminal modes.
    version=$(dpkg-deb -f "$deb" Version)
    changes=$(gzip -dc "$root/usr/share/doc/zukunftswert/changelog.gz" | dpkg-parsechangelog -l - -S Version)
    [ "$changes" = "$version" ] || fail "the change log's newest entry is $changes, the package $version"
    metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
    release=$(xmllint --xpath 'string(//releases/release[1]/@version)' "$metainfo")
    [ "$release" = "$version" ] || fail "the metainfo's newest release is $release, the package $version"
    for option in --terminal --lines; do
      dpkg-deb -f "$deb" Description | tr -s ' \n' ' ' | grep -q -- "zukunftswert $option" ||
        fail "the description does not name $option"
      xmllint --xpath 'string(//description)' "$metainfo" | tr -s ' \n' ' ' |
        grep -q -- "zukunftswert $option" || fail "the metainfo's description does not name $option"
    done
    echo "version $version: the change log's and the metainfo's newest entry"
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

  previous)
    source_dir=$4
    commit=$5
    # Built once per build folder: a release does not change.
    previous=$build/package-previous
    if [ "$(cat "$previous/commit" 2>/dev/null)" != "$commit" ]; then
      rm -rf "$previous"
      mkdir -p "$previous/source"
      git -C "$source_dir" archive "$commit" | tar -x -C "$previous/source" ||
        fail "no commit $commit in $source_dir: the previous release is built from git"
      launcher=$(sed -n 's/^CMAKE_CXX_COMPILER_LAUNCHER:[A-Z]*=//p' "$build/CMakeCache.txt")
      {
        cmake -S "$previous/source" -B "$previous/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DZW_BUILD_TESTS=OFF -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" \
          -DCMAKE_C_COMPILER_LAUNCHER="$launcher" &&
          cmake --build "$previous/build" -j 2 --target zukunftswert zw_data &&
          (cd "$previous/build" && cpack -G DEB -B "$previous/deb")
      } >"$previous/build.log" 2>&1 || { tail -20 "$previous/build.log" >&2; fail "building $commit"; }
      rm -rf "$previous/deb/_CPack_Packages" "$previous/build" "$previous/source"
      echo "$commit" >"$previous/commit"
    fi
    echo "previous release: $(basename "$previous"/deb/*.deb)"
    ;;

  upgrade)
    deb=$(the_deb)
    old_debs=("$build"/package-previous/deb/*.deb)
    [ -f "${old_debs[0]}" ] || fail "no previous package (package.previous builds it)"
    old_deb=${old_debs[0]}
    old_version=$(dpkg-deb -f "$old_deb" Version)
    version=$(dpkg-deb -f "$deb" Version)
    # apt-get and dpkg as on a user's system, on a root of their own: a copy
    # of this system's package database, so that the dependencies are met,
    # and none of the system's apt configuration, sources or hooks.
    sys=$work/upgrade
    rm -rf "$sys"
    mkdir -p "$sys/root" "$sys/dpkg/info" "$sys/dpkg/updates" "$sys/apt/lists/partial" \
      "$sys/apt/cache/archives/partial" "$sys/apt/parts" "$sys/log"
    cp /var/lib/dpkg/status "$sys/dpkg/status"
    cp /var/lib/dpkg/info/*.list "$sys/dpkg/info/"
    : >"$sys/dpkg/available"
    printf '%s\n' \
      "Dir::Etc::Main \"/dev/null\";" \
      "Dir::Etc::Parts \"$sys/apt/parts\";" \
      "Dir::Etc::SourceList \"/dev/null\";" \
      "Dir::Etc::SourceParts \"$sys/apt/parts\";" \
      "Dir::State \"$sys/apt\";" \
      "Dir::State::status \"$sys/dpkg/status\";" \
      "Dir::Cache \"$sys/apt/cache\";" \
      "Dir::Log \"$sys/log\";" \
      "Debug::NoLocking \"true\";" \
      "DPkg::Options { \"--admindir=$sys/dpkg\"; \"--instdir=$sys/root\"; \"--force-not-root\"; \"--log=$sys/log/dpkg.log\"; };" \
      >"$sys/apt.conf"
    apt_install() {
      APT_CONFIG=$sys/apt.conf apt-get -q -y install "$1" >"$sys/log/$2" 2>&1 ||
        { cat "$sys/log/$2" >&2; fail "apt-get install $1 failed"; }
      grep -E '^(Inst|Unpacking|Setting up|[0-9]+ upgraded)|newest' "$sys/log/$2" || true
    }
    installed() { dpkg-query --admindir="$sys/dpkg" -W -f='${Version} ${Status}' zukunftswert; }
    answers() { "$sys/root/usr/bin/zukunftswert" --version; }

    apt_install "$old_deb" previous.log
    [ "$(installed)" = "$old_version install ok installed" ] || fail "previous package: $(installed)"
    [ "$(answers)" = "zukunftswert $old_version" ] || fail "the previous program says $(answers)"

    # apt-get takes a local file of the same version as an upgrade too, but
    # from an archive only a higher version: a release must raise it.
    dpkg --compare-versions "$version" gt "$old_version" ||
      fail "$version is not above the previous release $old_version"
    apt_install "$deb" upgrade.log
    grep -q "^1 upgraded, 0 newly installed" "$sys/log/upgrade.log" ||
      fail "apt-get did not upgrade $old_version to $version"
    grep -q "^Unpacking zukunftswert ($version) over ($old_version)" "$sys/log/upgrade.log" ||
      fail "dpkg did not unpack $version over $old_version"
    [ "$(installed)" = "$version install ok installed" ] || fail "after the upgrade: $(installed)"
    [ "$(answers)" = "zukunftswert $version" ] || fail "the upgraded program says $(answers)"
    # The new files: the change log with an entry for each version, newest
    # first, and the metainfo's release.
    versions=$(gzip -dc "$sys/root/usr/share/doc/zukunftswert/changelog.gz" |
      dpkg-parsechangelog -l - --all --format rfc822 | sed -n 's/^Version: //p' | tr '\n' ' ')
    [[ "$versions" == "$version "*"$old_version "* ]] ||
      fail "the installed change log has the versions $versions"
    xmllint --xpath "//releases/release[@version='$version']" \
      "$sys/root/usr/share/metainfo/$app_id.metainfo.xml" >/dev/null ||
      fail "the installed metainfo has no release $version"
    # What is installed is the new package's files, no more: nothing of the
    # old one is left.
    diff <(cd "$sys/root" && find . ! -type d | sort) \
      <(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort) ||
      fail "the installed files are not the package's"
    echo "upgraded $old_version -> $version; the installed change log has the versions $versions"
    ;;

  *)
    fail "unknown mode $mode"
    ;;
esac
