#!/usr/bin/env bash
# Start-up time beside xterm and a bare freeglut window, key-to-screen
# latency, idle processor use and peak memory of the real program on a
# private Xvfb display, then the same figures of its --terminal mode on a
# pseudo-terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh --bench
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target process_probe terminal_probe idle_floor startup_probe \
  bare_window zukunftswert >/dev/null
./build/tests/startup_probe
./build/tests/process_probe
# The same program in --terminal mode, right after, on a pseudo-terminal.
./build/tests/terminal_probe
