// Whole-process figures of the program in --terminal mode on a
// pseudo-terminal read through libvterm: key-to-update latency (a byte
// written to the terminal until the cell shows it), bytes written while
// the screen stands still with the cursor shown, bytes of one typed digit,
// and the processor time of the program's threads while idle.
// Uses only public interfaces: a pseudo-terminal, libvterm and /proc.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pty_session.h"

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point t) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

// Processor time of all the process's threads, in clock ticks.
long process_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * (v.size() - 1) + 0.5)];
}

}  // namespace

int main() {
  pty_session s({ZW_PROGRAM_PATH, "--terminal"}, {"TERM=xterm-256color", "LANG=C.UTF-8"});
  if (!s.wait_for([&] { return s.row(2) == "Anfangskapital?" && s.cursor_visible(); })) {
    std::fprintf(stderr, "the first prompt did not appear\n");
    return 1;
  }
  // A still screen with the cursor shown: what the terminal gets in 10 s,
  // and what the program's threads cost meanwhile.
  size_t before = s.output().size();
  long ticks_before = process_ticks(s.child());
  auto t0 = clock_type::now();
  s.wait_for([&] { return ms_since(t0) >= 10000; }, 11000);
  long ticks = process_ticks(s.child()) - ticks_before;
  size_t still_bytes = s.output().size() - before;

  // Latency: a digit appears at the cursor, Backspace takes it away.
  std::vector<double> latencies;
  size_t digit_bytes = 0;
  for (int i = 0; i < 40; ++i) {
    bool typing = i % 2 == 0;
    size_t start = s.output().size();
    auto sent = clock_type::now();
    s.send(typing ? "7" : "\x7f");
    bool shown = s.wait_for(
        [&] { return s.row(2) == (typing ? "Anfangskapital? 7" : "Anfangskapital?"); }, 2000);
    latencies.push_back(shown ? ms_since(sent) : 2000.0);
    // Whatever else the update brings arrives with it, in one write.
    s.wait_for([&] { return false; }, 30);
    if (i == 0) digit_bytes = s.output().size() - start;
  }
  s.send("\x03");
  int status = s.wait_exit();

  std::printf("terminal: key-to-update latency over %zu keys: median %.1f ms, max %.1f ms\n",
              latencies.size(), percentile(latencies, 0.5), percentile(latencies, 1.0));
  std::printf("terminal: bytes written over 10 s of a still screen, cursor shown: %zu\n",
              still_bytes);
  std::printf("terminal: bytes for one typed digit: %zu\n", digit_bytes);
  std::printf("terminal: processor time of all threads over those 10 s: %.0f ms\n",
              1000.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)));
  std::printf("terminal: exit status after Ctrl+C: %d\n", status);
  return 0;
}
