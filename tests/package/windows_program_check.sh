#!/usr/bin/env bash
# Checks of the cross-built Windows program and its zip, from the outside:
#   imports  the program needs no DLL but the system's, makes the real
#            Win32 and C run-time calls, looks SetProcessDPIAware up at run
#            time, and is a GUI program; the console program beside it is
#            the same program for the console subsystem, with the console's
#            calls
#   zip      tools/package-windows.sh packs exactly the two programs (stripped,
#            same imports), the change log, the licence and the README, with
#            Windows line ends
#   version  under wine, --version answers on standard output with status 0
# Usage: windows_program_check.sh CHECK PROGRAM.exe SOURCE_DIR WORK_DIR
set -euo pipefail

check="$1"
exe="$2"
source_dir="$3"
work="$4"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

dll_names() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p' | sort; }
imported() { x86_64-w64-mingw32-objdump -p "$1" | awk '$1 ~ /^[0-9a-f]+$/ && NF == 3 {print $3}' | sort -u; }

case "$check" in
  imports)
    system_dlls="ADVAPI32.dll GDI32.dll GLU32.dll KERNEL32.dll msvcrt.dll OPENGL32.dll SHELL32.dll USER32.dll WINMM.dll"
    dlls="$(dll_names "$exe")"
    echo "DLLs: $(echo "$dlls" | tr '\n' ' ')"
    [ -n "$dlls" ] || fail "no import table read from $exe"
    for dll in $dlls; do
      case " $system_dlls " in
        *" $dll "*) ;;
        *) fail "$exe needs $dll, which is not part of Windows" ;;
      esac
    done
    functions="$(imported "$exe")"
    for call in MessageBoxA GetKeyState GetModuleFileNameA Sleep SetThreadPriority _beginthread \
      clock _chdir DragQueryFileA DragFinish DragAcceptFiles RegisterRawInputDevices GetRawInputData \
      SetWindowLongPtrA CallWindowProcA LoadLibraryA GetProcAddress FreeLibrary TerminateProcess; do
      grep -qx "$call" <<<"$functions" || fail "$call is not imported"
    done
    # Looked up in user32.dll while running, so that older systems still start.
    if grep -qx SetProcessDPIAware <<<"$functions"; then fail "SetProcessDPIAware is imported"; fi
    grep -q SetProcessDPIAware "$exe" || fail "the name SetProcessDPIAware is not in the program"
    headers="$(x86_64-w64-mingw32-objdump -p "$exe")"
    grep -q "^Subsystem.*(Windows GUI)" <<<"$headers" || fail "not a GUI program"
    console="$(dirname "$exe")/zukunftswert-console.exe"
    [ -f "$console" ] || fail "no $console"
    console_headers="$(x86_64-w64-mingw32-objdump -p "$console")"
    grep -q "^Subsystem.*(Windows CUI)" <<<"$console_headers" ||
      fail "zukunftswert-console.exe is not a console program"
    [ "$(dll_names "$console")" = "$dlls" ] || fail "the console program's DLLs differ"
    console_functions="$(imported "$console")"
    for call in ReadConsoleInputW SetConsoleCtrlHandler SetConsoleMode WriteConsoleW \
      WriteConsoleOutputW CreateConsoleScreenBuffer SetConsoleActiveScreenBuffer CreateCaret \
      SetCaretPos; do
      grep -qx "$call" <<<"$console_functions" || fail "$call is not imported"
    done
    ;;
  zip)
    rm -rf "$work"
    mkdir -p "$work"
    zip_file="$(bash "$source_dir/tools/package-windows.sh" "$(dirname "$exe")" "$work" | grep '\.zip$')"
    listing="$(unzip -Z1 "$zip_file" | sort)"
    folder="$(basename "$zip_file" .zip)"
    expected="$(printf '%s\n' "$folder/" "$folder/CHANGES.txt" "$folder/LICENSE.txt" \
      "$folder/README.txt" "$folder/zukunftswert.exe" "$folder/zukunftswert-console.exe" | sort)"
    [ "$listing" = "$expected" ] || fail "zip holds: $listing"
    (cd "$work" && unzip -q "$zip_file")
    for program in zukunftswert zukunftswert-console; do
      packed="$work/$folder/$program.exe"
      [ "$(dll_names "$packed")" = "$(dll_names "$exe")" ] || fail "the packed $program imports differ"
      sections="$(x86_64-w64-mingw32-objdump -h "$packed")"
      if grep -q debug_info <<<"$sections"; then fail "debug information packed in $program"; fi
      echo "packed $program.exe: $(stat -c %s "$packed") bytes"
    done
    for text in CHANGES.txt LICENSE.txt README.txt; do
      lines="$(wc -l <"$work/$folder/$text")"
      crlf="$(grep -c $'\r$' "$work/$folder/$text" || true)"
      [ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ] || fail "$text lacks Windows line ends"
    done
    grep -q "MIT License" "$work/$folder/LICENSE.txt" || fail "LICENSE.txt is not the licence"
    [ "$(tr -d '\r' <"$work/$folder/CHANGES.txt")" = "$(cat "$source_dir/data/changelog")" ] ||
      fail "CHANGES.txt is not the change log"
    version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$(dirname "$exe")/CMakeCache.txt")"
    grep -q "Zukunftswert einer Kapitalanlage $version for Windows" "$work/$folder/README.txt" ||
      fail "README.txt does not name version $version"
    ;;
  version)
    command -v wine >/dev/null || fail "wine is needed (make test-windows installs it)"
    version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$(dirname "$exe")/CMakeCache.txt")"
    out="$(wine "$exe" --version)" || fail "--version ended with status $?"
    [ "$out" = "zukunftswert $version"$'\r' ] || fail "--version printed: $(printf %q "$out")"
    ;;
  *) fail "unknown check $check" ;;
esac
echo "ok: $check"
