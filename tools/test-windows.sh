#!/usr/bin/env bash
# Tests the Windows program under wine: the cross-built unit tests, then the
# window tests of the Linux build against zukunftswert.exe and the installer
# checks, all on a private Xvfb display and in private wine prefixes under
# the Windows build folder (the installer's own is made afresh each run).
#
# Usage: tools/test-windows.sh WINDOWS_BUILD LINUX_BUILD
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
winbuild="$(cd "$1" && pwd)"
build="$2"
jobs="${JOBS:-$(nproc)}"

bash "$here/install-deps.sh" --wine

export WINEPREFIX="$winbuild/wineprefix"
# No installer dialogs for the .NET and HTML engines that a fresh prefix
# would offer; no debug chatter on standard error.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=-all

# A private display: the first free number from 90 on.
number=90
while [ -e "/tmp/.X${number}-lock" ] || [ -e "/tmp/.X11-unix/X${number}" ]; do
  number=$((number + 1))
done
Xvfb ":$number" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
# Nothing of ours outlives the script, however it ends: not wine's server,
# not the display.
cleanup() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
for _ in $(seq 100); do
  [ -e "/tmp/.X11-unix/X${number}" ] && break
  sleep 0.1
done
export DISPLAY=":$number"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "test-windows: making the wine prefix $WINEPREFIX"
  wineboot --init >/dev/null 2>&1
  wineserver -w
fi

echo "test-windows: unit tests under wine"
# One wine session for all of them, its server and system processes up
# before the first test's clock starts, and started with no way to the
# test runner's output: the system processes that the first test's wine
# would start take its standard error along and hold ctest's pipe for as
# long as the session lives.
wineserver -p </dev/null >/dev/null 2>&1
wine wineboot </dev/null >/dev/null 2>&1
(cd "$winbuild" && ctest --output-on-failure -j "$jobs")
wineserver -k </dev/null >/dev/null 2>&1 || true
wineserver -w

echo "test-windows: window tests of zukunftswert.exe, terminal tests of zukunftswert-console.exe"
cmake -S "$root" -B "$build" -DZW_WINDOWS_PROGRAM="$winbuild/zukunftswert.exe" >/dev/null
cmake --build "$build" -j "$jobs" --target window_calculator_window_test window_window_close_test \
  window_windows_hook_sources_test window_clipboard_test window_keyboard_layout_test \
  window_zoom_test terminal_windows_console_test
# The window tests start their own Xvfb; wine reaches it through DISPLAY.
# The installer checks run wine on this one.
export ZW_WINE_DISPLAY="$DISPLAY"
unset DISPLAY
# Each suite runs once: the tests wait for wine's server before their
# clock starts and for what they expect with a patience measured on the
# first start, so a loaded machine needs no second run.
(cd "$build" && ctest --output-on-failure -L windows)
