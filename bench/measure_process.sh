#!/usr/bin/env bash
# Start-up time beside xterm and a bare freeglut window, key-to-screen
# latency, idle processor use and peak memory of the real program on a
# private Xvfb display.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh --bench
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target process_probe idle_floor startup_probe bare_window \
  zukunftswert >/dev/null
./build/tests/startup_probe
./build/tests/process_probe
