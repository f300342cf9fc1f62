// Whole-process figures of the real program on a private Xvfb display:
// start-up time, key-to-screen latency (XTest press to changed pixels),
// idle processor use while the input cursor blinks, and peak memory.
// Uses only public interfaces: X11, XTest, XGetImage and /proc.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "x11_session.h"

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point t) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

long peak_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Pixels of one 8 x 16 cell of the client area.
std::vector<uint32_t> cell_pixels(program_session& s, int row, int column) {
  return s.grab_region(s.window, (column - 1) * 8, (row - 1) * 16, 8, 16);
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * (v.size() - 1) + 0.5);
  return v[i];
}

}  // namespace

int main() {
  xvfb_server server;
  if (!server.start()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  program_session s;
  auto started = clock_type::now();
  if (!s.start(program_under_test(), server.name)) {
    std::fprintf(stderr, "the program's window did not appear\n");
    return 1;
  }
  s.move_to_origin(s.window);
  s.focus(s.window);
  if (!s.wait_for_row(3, "Anfangskapital?", 10000)) {
    std::fprintf(stderr, "the first prompt did not appear\n");
    return 1;
  }
  double startup_ms = ms_since(started);

  // Idle: the program waits for the capital with the cursor blinking.
  long before = cpu_ticks(s.pid);
  auto idle_start = clock_type::now();
  std::this_thread::sleep_for(std::chrono::seconds(10));
  long after = cpu_ticks(s.pid);
  double idle_seconds = ms_since(idle_start) / 1000.0;
  double idle_percent = 100.0 * (after - before) / sysconf(_SC_CLK_TCK) / idle_seconds;

  // Latency: a digit appears at column 17 of row 3, Backspace removes it.
  std::vector<double> latencies;
  for (int i = 0; i < 50; ++i) {
    bool typing = i % 2 == 0;
    std::vector<uint32_t> old_cell = cell_pixels(s, 3, 17);
    auto t0 = clock_type::now();
    if (typing)
      s.type("7", 0);
    else
      s.tap("BackSpace");
    for (;;) {
      std::vector<uint32_t> cell = cell_pixels(s, 3, 17);
      // The glyph 7 has pixels in its upper half; the blinking underline
      // lives on line 14 only, so compare lines 0 to 13.
      bool changed = false;
      for (int p = 0; p < 8 * 14 && !changed; ++p) changed = cell[p] != old_cell[p];
      if (changed) break;
      if (ms_since(t0) > 2000) break;
    }
    latencies.push_back(ms_since(t0));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }

  long peak = peak_kib(s.pid);
  s.send_delete_window(s.window);
  s.wait_exit(3000);

  std::printf(
      "start-up to first prompt: %.0f ms (includes the wait for the next wall-clock second)\n",
      startup_ms);
  std::printf("idle processor use while waiting for input: %.2f %% of one core over %.1f s\n",
              idle_percent, idle_seconds);
  std::printf(
      "key-to-screen latency over %zu keys: median %.1f ms, 95th percentile %.1f ms, max %.1f ms\n",
      latencies.size(), percentile(latencies, 0.5), percentile(latencies, 0.95),
      percentile(latencies, 1.0));
  std::printf("peak resident memory: %ld KiB\n", peak);
  std::printf("exit status after close: %d, standard error: %zu bytes\n", s.exit_status,
              s.stderr_text.size());
  return 0;
}
