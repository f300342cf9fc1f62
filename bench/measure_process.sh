#!/usr/bin/env bash
# Start-up time beside xterm and a bare freeglut window, key-to-screen
# latency, idle processor use and peak memory of the real program on a
# private Xvfb display, then its --terminal mode on a pseudo-terminal beside
# the window, measured in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh --bench
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target process_probe terminal_probe idle_floor startup_probe \
  bare_window zukunftswert >/dev/null
./build/tests/startup_probe
./build/tests/process_probe
# The --terminal mode on a pseudo-terminal and the window, side by side.
./build/tests/terminal_probe
