#!/usr/bin/env bash
# Checks of the Windows installer, built by make package-windows, installed
# and removed with msiexec under wine in a prefix of its own:
#   prepare    builds the packages (zip and installer of the project's version,
#              the previous release's installer and a next-version installer,
#              each of a marked program file) and makes the wine prefix afresh
#   tables     the installer's tables as msiinfo reads them, and its files as
#              msiextract unpacks them: the zip's five files
#   install    msiexec /i /qn: the files, the Start-menu shortcut, the entry
#              in the list of installed programs, the App Paths entry; the
#              installed program answers --version and passes a window test,
#              and the installed console program computes a round in --lines
#   upgrade    this version over the previous release, then the next version
#              over this one: one entry, the new version, its program file
#              and change log
#   downgrade  this version over the next one is refused with the message,
#              and leaves the next one as it was
#   uninstall  msiexec /x /qn leaves no file, folder, shortcut or registry
#              entry behind that the install made
# Each check after prepare first removes whatever an earlier one installed.
#
# Usage: windows_installer_check.sh CHECK WINDOWS_BUILD SOURCE_DIR WORK_DIR [WINDOW_TEST]
# make test-windows runs them; ZW_WINE_DISPLAY names the display for wine.
# ZW_PREVIOUS_RELEASE_COMMIT names the git commit of the previous release,
# whose installer definition prepare builds the previous installer from.
set -euo pipefail

check="$1"
winbuild="$(cd "$2" && pwd)"
source_dir="$(cd "$3" && pwd)"
mkdir -p "$4"
work="$(cd "$4" && pwd)"
window_test="${5:-}"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$winbuild/CMakeCache.txt")"
[ -n "$version" ] || fail "no version in $winbuild/CMakeCache.txt"
next_version="${version%.*}.$((${version##*.} + 1))"
# The previous release: the change log's second entry.
previous_version="$(dpkg-parsechangelog -l "$source_dir/data/changelog" --all --format rfc822 |
  sed -n 's/^Version: //p' | sed -n 2p)"
[ -n "$previous_version" ] || fail "no previous release in data/changelog"
packages="$work/packages"
old_msi="$packages/zukunftswert-$version-x64.msi"
previous_msi="$work/previous/zukunftswert-$previous_version-x64.msi"
previous_exe="$work/previous/stage/zukunftswert.exe"
new_msi="$work/next/zukunftswert-$next_version-x64.msi"
new_exe="$work/next/stage/zukunftswert.exe"
upgrade_code="{50446026-E50E-422D-8EC3-ADFF5AFDBBC5}"

export WINEPREFIX="$work/wineprefix"
# No .NET or HTML engine installers, no debug chatter, and no menu entries
# on the Linux desktop for the shortcuts that the installer makes.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEDEBUG=-all
drive_c="$WINEPREFIX/drive_c"
install_dir="$drive_c/Program Files/Zukunftswert"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

use_wine() {
  command -v wine >/dev/null || fail "wine is needed (make test-windows installs it)"
  [ -n "${ZW_WINE_DISPLAY:-}" ] || fail "ZW_WINE_DISPLAY is not set (make test-windows sets it)"
  export DISPLAY="$ZW_WINE_DISPLAY"
  # Every wine process of this prefix ends with the check.
  trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
}

# msiexec ACTION PACKAGE LOG: runs it without a user interface, logging; its status is the result.
msiexec_qn() {
  local status=0
  wine msiexec "$1" "$2" /qn /l*v "$3" >/dev/null 2>&1 || status=$?
  wineserver -w
  return "$status"
}

# The values of the entries in the list of installed programs whose name
# is Zukunftswert, as "key|name|value" lines.
entries() {
  wine reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' | awk '
    /^HKEY_/ { key = $0; next }
    NF >= 2 && $2 ~ /^REG_/ {
      value = $0; sub(/^ *[^ ]+ +REG_[A-Z_]+ ?/, "", value); sub(/^ +/, "", value)
      line[++n] = key "|" $1 "|" value
      if ($1 == "DisplayName" && value == "Zukunftswert") keep[key] = 1
    }
    END { for (i = 1; i <= n; i++) { split(line[i], f, "|"); if (f[1] in keep) print line[i] } }'
}

entry_value() { entries | awk -F'|' -v n="$1" '$2 == n { print $3 }'; }
entry_count() { entries | awk -F'|' '$2 == "DisplayName"' | wc -l; }
show_entry() {
  entries | awk -F'|' '$2 ~ /^(DisplayName|DisplayVersion|Publisher|DisplayIcon|UninstallString)$/ {
    k = $1; sub(/.*\\/, "", k); print "entry " k ": " $2 " = " $3 }'
}

# Removes what an earlier check installed. A package that is not installed
# may answer 1605, of which wine passes on the low 8 bits.
reset_installs() {
  local msi status
  for msi in "$new_msi" "$old_msi" "$previous_msi"; do
    status=0
    msiexec_qn /x "$msi" "$work/reset.log" || status=$?
    [ "$status" -eq 0 ] || [ "$status" -eq $((1605 % 256)) ] || fail "msiexec /x $msi ended with $status"
  done
  [ "$(entry_count)" -eq 0 ] || fail "an entry is left after removing the packages"
  [ ! -e "$install_dir" ] || fail "$install_dir is left after removing the packages"
}

installed_version_answers() {
  local out
  out="$(wine "$install_dir/zukunftswert.exe" --version)" || fail "installed --version ended with $?"
  [ "$out" = "zukunftswert $version"$'\r' ] || fail "installed --version printed $(printf %q "$out")"
  echo "installed program: $out"
}

# Unpacks the zip into a folder of the check's own; prints the zip's folder.
unpack_zip() {
  local zip dir="$work/zip-$check"
  zip="$(compgen -G "$packages/*.zip")" || fail "no zip in $packages"
  rm -rf "$dir"
  mkdir -p "$dir"
  (cd "$dir" && unzip -q "$zip")
  echo "$dir/$(basename "$zip" .zip)"
}

# Every .lnk named Zukunftswert anywhere on drive C.
shortcuts() { find "$drive_c" -iname 'Zukunftswert.lnk' -print; }

case "$check" in
  prepare)
    # A wine server left by an interrupted run goes with its prefix.
    if [ -d "$WINEPREFIX" ]; then wineserver -k >/dev/null 2>&1 || true; fi
    rm -rf "$work"
    mkdir -p "$packages" "$work/next/stage"
    bash "$source_dir/tools/package-windows.sh" "$winbuild" "$packages"
    [ -f "$old_msi" ] || fail "package-windows made no $old_msi"
    # The next version: the same files, and a program file that differs by
    # bytes past its end (which Windows ignores), so that the upgrade test
    # can tell which one is installed.
    (cd "$work/next/stage" && msiextract "$old_msi" >/dev/null)
    mv "$work/next/stage/Zukunftswert/"* "$work/next/stage/"
    rmdir "$work/next/stage/Zukunftswert"
    mkdir -p "$work/previous/stage"
    cp "$work/next/stage/"* "$work/previous/stage/"
    printf 'next version %s\n' "$next_version" >>"$new_exe"
    bash "$source_dir/tools/make-msi.sh" "$work/next/stage" "$next_version" "$new_msi"
    # The previous release's installer, built by its own make-msi.sh and
    # installer definition from git, of the files that it named, taken from
    # this build (cross-building the old program would take minutes), the
    # program file marked as the previous one.
    [ -n "${ZW_PREVIOUS_RELEASE_COMMIT:-}" ] || fail "ZW_PREVIOUS_RELEASE_COMMIT is not set"
    mkdir -p "$work/previous/tree"
    git -C "$source_dir" archive "$ZW_PREVIOUS_RELEASE_COMMIT" tools/make-msi.sh data/windows |
      tar -x -C "$work/previous/tree" || fail "no commit $ZW_PREVIOUS_RELEASE_COMMIT in $source_dir"
    rm "$work/previous/stage/CHANGES.txt"
    printf 'previous version %s\n' "$previous_version" >>"$previous_exe"
    bash "$work/previous/tree/tools/make-msi.sh" "$work/previous/stage" "$previous_version" \
      "$previous_msi"
    echo "installer: $(stat -c %s "$old_msi") bytes"

    use_wine
    wineboot --init >/dev/null 2>&1
    wineserver -w
    [ -d "$drive_c/Program Files" ] || fail "wineboot made no prefix in $WINEPREFIX"
    ;;

  tables)
    tables="$(msiinfo tables "$old_msi")"
    for t in Component Directory Feature FeatureComponents File Icon LaunchCondition Media \
      Property Registry Shortcut Upgrade; do
      grep -qx "$t" <<<"$tables" || fail "no $t table"
    done
    table() { msiinfo export "$old_msi" "$1" | tail -n +4 | tr -d '\r' | sort; }
    # Components: 64-bit (256), in the install folder, keyed by their file.
    [ "$(table Component | cut -f1,3,4,6)" = "$(printf '%s\t%s\t%s\t%s\n' \
      Changes INSTALLDIR 256 ChangesFile ConsoleProgram INSTALLDIR 256 ConsoleProgramFile \
      Licence INSTALLDIR 256 LicenceFile Program INSTALLDIR 256 ProgramFile \
      Readme INSTALLDIR 256 ReadmeFile)" ] || fail "components: $(table Component)"
    table Directory | grep -qx $'INSTALLDIR\tProgramFiles64Folder\tZukunftswert' ||
      fail "the install folder is not Zukunftswert in the 64-bit Program Files"
    [ "$(table File | cut -f1-3)" = "$(printf '%s\t%s\t%s\n' ChangesFile Changes CHANGES.txt \
      ConsoleProgramFile ConsoleProgram zukunftswert-console.exe LicenceFile Licence LICENSE.txt \
      ProgramFile Program zukunftswert.exe ReadmeFile Readme README.txt)" ] ||
      fail "files: $(table File)"
    shortcut="$(table Shortcut)"
    [ "$(cut -f1-5 <<<"$shortcut")" = "$(printf '%s\t%s\t%s\t%s\t%s' StartMenuShortcut \
      ProgramMenuFolder Zukunftswert Program '[#ProgramFile]')" ] || fail "shortcut: $shortcut"
    description="$(cut -f7 <<<"$shortcut")"
    for words in "Zukunftswert einer Kapitalanlage mit Zinseszins berechnen" "Compute the future value"; do
      grep -q "$words" <<<"$description" ||
        fail "the shortcut's description is not German and English: $description"
    done
    [ "$(cut -f9,12 <<<"$shortcut")" = "$(printf 'zukunftswert.ico\tINSTALLDIR')" ] ||
      fail "the shortcut's icon or working folder: $shortcut"
    # HKLM (2): the App Paths entry, and the icon of the installed programs' entry.
    app_paths='Software\Microsoft\Windows\CurrentVersion\App Paths\zukunftswert.exe'
    entry='Software\Microsoft\Windows\CurrentVersion\Uninstall\[ProductCode]'
    [ "$(table Registry | cut -f1-6)" = "$(printf 'AppPath\t2\t%s\t%s\t%s\t%s\n' "$app_paths" '' \
      '[#ProgramFile]' Program; printf 'AppPathFolder\t2\t%s\t%s\t%s\t%s\n' "$app_paths" Path \
      '[INSTALLDIR]' Program; printf 'DisplayIcon\t2\t%s\t%s\t%s\t%s\n' "$entry" DisplayIcon \
      '[#ProgramFile]' Program)" ] || fail "registry: $(table Registry)"
    property() { table Property | awk -F'\t' -v p="$1" '$1 == p { print $2 }'; }
    [ "$(property ProductVersion)" = "$version" ] || fail "ProductVersion $(property ProductVersion)"
    [ "$(property UpgradeCode)" = "$upgrade_code" ] || fail "UpgradeCode $(property UpgradeCode)"
    [ "$(property ALLUSERS)" = 1 ] || fail "not per machine"
    [ "$(property ARPPRODUCTICON)" = zukunftswert.ico ] || fail "no icon for the entry"
    [ "$(property Manufacturer)" = "Zukunftswert developers" ] || fail "no publisher"
    # The major upgrade: older versions found for removal, newer ones only
    # detected, and then refused by the launch condition.
    table Upgrade | grep -qx "$upgrade_code"$'\t\t'"$version"$'\t\t1\t\tWIX_UPGRADE_DETECTED' ||
      fail "no upgrade row for older versions: $(table Upgrade)"
    table Upgrade | grep -qx "$upgrade_code"$'\t'"$version"$'\t\t\t2\t\tWIX_DOWNGRADE_DETECTED' ||
      fail "no detection row for newer versions: $(table Upgrade)"
    table LaunchCondition | grep -q $'^NOT WIX_DOWNGRADE_DETECTED\tEine neuere Version von Zukunftswert' ||
      fail "no downgrade refusal: $(table LaunchCondition)"
    table InstallExecuteSequence | grep -q $'^RemoveExistingProducts\t' ||
      fail "older versions are not removed"
    msiinfo suminfo "$old_msi" | grep -qx 'Template: x64;1033' || fail "not a 64-bit package"
    # The files inside are the zip's files.
    zip_folder="$(unpack_zip)"
    rm -rf "$work/extract"
    mkdir -p "$work/extract"
    (cd "$work/extract" && msiextract "$old_msi" >/dev/null)
    for f in zukunftswert.exe zukunftswert-console.exe LICENSE.txt README.txt CHANGES.txt; do
      cmp "$work/extract/Zukunftswert/$f" "$zip_folder/$f" ||
        fail "$f in the installer differs from the zip's"
    done
    [ "$(find "$work/extract" -type f | wc -l)" -eq 5 ] || fail "more than five files"
    # The change log is the Debian package's, with Windows line ends.
    cmp <(tr -d '\r' <"$zip_folder/CHANGES.txt") "$source_dir/data/changelog" ||
      fail "CHANGES.txt is not data/changelog"
    # The descriptions name the console program's modes.
    property ARPCOMMENTS | grep -q -- "zukunftswert-console --terminal or --lines" ||
      fail "the entry's comment does not name the console modes: $(property ARPCOMMENTS)"
    ;;

  install)
    [ -x "$window_test" ] || fail "no window test program: $window_test"
    use_wine
    reset_installs
    zip_folder="$(unpack_zip)"
    msiexec_qn /i "$old_msi" "$work/install.log" || fail "msiexec /i ended with $?"
    for f in zukunftswert.exe zukunftswert-console.exe LICENSE.txt README.txt CHANGES.txt; do
      cmp "$install_dir/$f" "$zip_folder/$f" || fail "$f is not installed as the zip has it"
    done
    [ "$(find "$install_dir" -type f | wc -l)" -eq 5 ] || fail "more than five files installed"
    echo "installed: $(find "$install_dir" -type f -printf '%f ')"

    # The shortcut: in a Start-menu Programs folder (wine puts it into the
    # user's, Windows into all users' for a per-machine install), pointing
    # at the installed program, with the program's icon.
    found="$(shortcuts)"
    [ "$(grep -c . <<<"$found")" -eq 1 ] || fail "shortcuts found: $found"
    [[ "$found" == */"Start Menu/Programs/Zukunftswert.lnk" ]] || fail "shortcut at $found"
    echo "shortcut: ${found#"$drive_c"/}"
    head -c 20 "$found" | cmp -s - <(printf 'L\0\0\0\1\24\2\0\0\0\0\0\300\0\0\0\0\0\0F') ||
      fail "$found is not a shell link"
    strings -n 6 "$found" | grep -qx 'C:\\Program Files\\Zukunftswert\\zukunftswert.exe' ||
      fail "the shortcut does not point at the installed program"
    unicode="$(strings -n 6 -e l "$found")"
    grep -qx "C:\\\\Program Files\\\\Zukunftswert\\\\" <<<"$unicode" || fail "the shortcut's working folder"
    grep -q "Zukunftswert einer Kapitalanlage" <<<"$unicode" || fail "the shortcut's description"
    icon="$(grep -i '\.ico$' <<<"$unicode" | sed 's/^.*\(C:\\\)/\1/')"
    icon_file="$drive_c/$(sed 's/^C:\\//; s/\\/\//g' <<<"$icon")"
    cmp "$icon_file" "$source_dir/data/windows/zukunftswert.ico" || fail "the shortcut's icon $icon"

    # The entry in the list of installed programs.
    [ "$(entry_count)" -eq 1 ] || fail "$(entry_count) entries"
    show_entry
    [ "$(entry_value DisplayVersion)" = "$version" ] || fail "DisplayVersion $(entry_value DisplayVersion)"
    [ "$(entry_value Publisher)" = "Zukunftswert developers" ] || fail "no publisher"
    [ "$(entry_value DisplayIcon)" = 'C:\Program Files\Zukunftswert\zukunftswert.exe' ] ||
      fail "DisplayIcon $(entry_value DisplayIcon)"
    uninstall="$(entry_value UninstallString)"
    [[ "$uninstall" == "MsiExec.exe /X{"* ]] || fail "UninstallString $uninstall"
    app_path="$(wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\zukunftswert.exe' /ve |
      tr -d '\r' | sed -n 's/^ *(Default) *REG_SZ *//p')"
    [ "$app_path" = 'C:\Program Files\Zukunftswert\zukunftswert.exe' ] || fail "App Paths: $app_path"

    installed_version_answers
    # One round in the installed program's window, closed by the window
    # manager's close request: status 0 and nothing on standard error.
    ZW_PROGRAM_UNDER_TEST="$install_dir/zukunftswert.exe" \
      "$window_test" --gtest_filter=CalculatorWindow.ClosingDuringTheKeyWait ||
      fail "the window test of the installed program failed"
    # The console program beside it: a round in line mode over pipes, as a
    # script would run it; the shell waits for it and gets its status.
    status=0
    transcript="$(printf '1000\n5\n1\n10,6\n0\n' |
      wine "$install_dir/zukunftswert-console.exe" --lines 2>"$work/console.err")" || status=$?
    [ "$status" -eq 0 ] || fail "the installed console program ended with $status: $(cat "$work/console.err")"
    grep -qx $'Zukunftswert 1669.12\r' <<<"$transcript" ||
      fail "the installed console program printed: $transcript"
    [ ! -s "$work/console.err" ] || fail "the installed console program said: $(cat "$work/console.err")"
    echo "installed console program: Zukunftswert 1669.12"
    ;;

  upgrade)
    use_wine
    reset_installs
    # From the previous release to this version.
    msiexec_qn /i "$previous_msi" "$work/upgrade-previous.log" ||
      fail "installing $previous_version ended with $?"
    [ "$(entry_value DisplayVersion)" = "$previous_version" ] ||
      fail "DisplayVersion $(entry_value DisplayVersion) after installing $previous_version"
    cmp "$install_dir/zukunftswert.exe" "$previous_exe" || fail "the program file is not $previous_version's"
    msiexec_qn /i "$old_msi" "$work/upgrade-old.log" ||
      fail "installing $version over $previous_version ended with $?"
    show_entry
    [ "$(entry_count)" -eq 1 ] || fail "$(entry_count) entries after the upgrade to $version"
    [ "$(entry_value DisplayVersion)" = "$version" ] || fail "DisplayVersion $(entry_value DisplayVersion)"
    zip_folder="$(unpack_zip)"
    for f in zukunftswert.exe zukunftswert-console.exe CHANGES.txt; do
      cmp "$install_dir/$f" "$zip_folder/$f" || fail "$f is not $version's after the upgrade"
    done
    installed_version_answers
    tr -d '\r' <"$install_dir/CHANGES.txt" | head -1 | grep -q "^zukunftswert ($version) " ||
      fail "the installed change log begins: $(head -1 "$install_dir/CHANGES.txt")"
    echo "upgraded $previous_version -> $version: the change log is installed"
    # And on to the next version.
    msiexec_qn /i "$new_msi" "$work/upgrade.log" || fail "installing $next_version over $version ended with $?"
    show_entry
    [ "$(entry_count)" -eq 1 ] || fail "$(entry_count) entries after the upgrade"
    [ "$(entry_value DisplayVersion)" = "$next_version" ] || fail "DisplayVersion $(entry_value DisplayVersion)"
    cmp "$install_dir/zukunftswert.exe" "$new_exe" || fail "the program file is not the new one"
    [ "$(grep -c . <<<"$(shortcuts)")" -eq 1 ] || fail "shortcuts after the upgrade: $(shortcuts)"
    # The new program file is this build's program with a mark: it still runs.
    installed_version_answers
    ;;

  downgrade)
    use_wine
    reset_installs
    msiexec_qn /i "$new_msi" "$work/downgrade-new.log" || fail "installing $next_version ended with $?"
    # With the basic user interface the refusal is a message box: its text
    # comes from wine's trace of the box, which is then closed as a user
    # closes it (taskkill without /f sends the close request).
    trace="$work/downgrade.trace"
    WINEDEBUG=+msgbox wine msiexec /i "$old_msi" /qb >"$trace" 2>&1 &
    msiexec_pid=$!
    shown=0
    for _ in $(seq 600); do
      if grep -q "MSGBOX_OnInit" "$trace"; then shown=1; break; fi
      kill -0 "$msiexec_pid" 2>/dev/null || break
      sleep 0.1
    done
    if [ "$shown" -eq 1 ]; then wine taskkill /im msiexec.exe >/dev/null 2>&1; else wineserver -k; fi
    status=0
    wait "$msiexec_pid" || status=$?
    wineserver -w
    [ "$shown" -eq 1 ] || fail "installing $version over $next_version showed no message (status $status)"
    message="$(sed -n 's/^.*MSGBOX_OnInit L"\(.*\)"$/\1/p' "$trace")"
    echo "installing $version over $next_version: status $status, message: $message"
    [ "$message" = "Eine neuere Version von Zukunftswert ist schon installiert. / A newer version of Zukunftswert is already installed." ] ||
      fail "the refusal's message: $(grep MSGBOX_OnInit "$trace")"
    # ERROR_INSTALL_FAILURE, 1603, of which wine passes on the low 8 bits.
    [ "$status" -eq $((1603 % 256)) ] || fail "the downgrade was not refused (status $status)"
    if [ "$(entry_count)" -ne 1 ] || [ "$(entry_value DisplayVersion)" != "$next_version" ]; then
      fail "the installed version changed: $(entries)"
    fi
    cmp "$install_dir/zukunftswert.exe" "$new_exe" || fail "the program file changed"
    ;;

  uninstall)
    use_wine
    reset_installs
    # What the prefix holds before: its files and the registry's lines that
    # could name the product (its name, product code, or upgrade code, also
    # in the packed form that Windows Installer's own keys use).
    pack() { # {ABCDEFGH-IJKL-MNOP-QRST-UVWXYZ012345} -> HGFEDCBALKJIPONMRQTSVUXWZY103254
      local g="${1//[\{\}-]/}" out="" i
      out="$(rev <<<"${g:0:8}")$(rev <<<"${g:8:4}")$(rev <<<"${g:12:4}")"
      for ((i = 16; i < 32; i += 2)); do out+="${g:i+1:1}${g:i:1}"; done
      echo "$out"
    }
    snapshot() {
      (cd "$drive_c" && find . | sort) >"$work/$1.files"
      local hive
      : >"$work/$1.reg"
      for hive in HKLM HKCU; do
        wine reg export "$hive" "$work/$1-$hive.reg" >/dev/null 2>&1 || fail "reg export $hive"
        iconv -f UTF-16LE -t UTF-8 "$work/$1-$hive.reg" | tr -d '\r' | sed 's/^\xef\xbb\xbf//' >>"$work/$1.reg"
      done
    }
    snapshot before
    msiexec_qn /i "$old_msi" "$work/uninstall-install.log" || fail "msiexec /i ended with $?"
    product_code="$(entries | awk -F'|' 'NR == 1 { sub(/.*\\/, "", $1); print $1 }')"
    [ -n "$product_code" ] || fail "no entry after installing"
    msiexec_qn /x "$old_msi" "$work/uninstall.log" || fail "msiexec /x ended with $?"
    snapshot after

    # Files: only the Installer cache folder that msiexec makes for itself
    # may stay, and empty.
    added="$(comm -13 "$work/before.files" "$work/after.files" | grep -vx './windows/Installer' || true)"
    [ -z "$added" ] || fail "left behind: $added"
    [ -z "$(find "$drive_c/windows/Installer" -mindepth 1 2>/dev/null)" ] || fail "left in the Installer cache"
    [ -z "$(shortcuts)" ] || fail "shortcut left: $(shortcuts)"
    [ ! -e "$install_dir" ] || fail "$install_dir left"
    # Registry: no line that names the product, in both hives.
    names="zukunftswert|${product_code//[\{\}]/}|$(pack "$product_code")|${upgrade_code//[\{\}]/}|$(pack "$upgrade_code")"
    left="$(comm -13 <(grep -iE "$names" "$work/before.reg" | sort) \
      <(grep -iE "$names" "$work/after.reg" | sort))"
    [ -z "$left" ] || fail "registry lines left: $left"
    [ "$(entry_count)" -eq 0 ] || fail "the entry is left"
    echo "removed $product_code: $(wc -l <"$work/before.files") files before, the same after; no registry line names it"
    ;;

  *) fail "unknown check $check" ;;
esac
echo "ok: $check"
