/*
 * Turns /proc counters and window pixels into the figures the probes print. Processor use is read
 * as running totals per thread, so a caller takes one snapshot before and one after an interval
 * and subtracts them. Latency is found by polling one text cell until its pixels differ.
 */
#include "process_use.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "x11_session.h"

double ms_since(probe_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(probe_clock::now() - t).count();
}

long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name in parentheses may itself hold spaces or parentheses, so fields are counted from the
  // last one; the text after it starts at field 3.
  size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 > text.size()) return 0;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

// Keyed by thread id, so iteration runs in ascending id order; empty if the task directory can't
// be opened.
std::map<pid_t, thread_use> thread_cpu(pid_t pid) {
  std::map<pid_t, thread_use> times;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return times;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const pid_t tid = static_cast<pid_t>(std::atol(entry->d_name));
    std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
    double run_ns = 0, wait_ns = 0;
    long runs = 0;
    if (schedstat >> run_ns >> wait_ns >> runs) {
      // schedstat counts nanoseconds: 2500000 becomes 2.5 ms.
      times[tid] = {run_ns / 1e6, runs};
    } else {
      times[tid] = {1000.0 * cpu_ticks(tid) / sysconf(_SC_CLK_TCK), 0};
    }
  }
  closedir(dir);
  return times;
}

double total_ms(const std::map<pid_t, thread_use>& times) {
  double sum = 0;
  for (const auto& [tid, use] : times) sum += use.ms;
  return sum;
}

thread_use used_between(const std::map<pid_t, thread_use>& before, pid_t tid,
                        const thread_use& after) {
  auto found = before.find(tid);
  // A thread missing from the earlier snapshot counts from zero.
  thread_use was = found != before.end() ? found->second : thread_use{};
  return thread_use{after.ms - was.ms, after.runs - was.runs};
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  // Rounds to the nearest rank: for 50 values, 0.95 gives 46.55 + 0.5, so index 47.
  size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[i];
}

double window_key_to_screen_ms(program_session& s, bool typing, int row, int column,
                               int timeout_ms) {
  auto cell = [&] { return s.grab_region(s.window, (column - 1) * 8, (row - 1) * 16, 8, 16); };
  // Grabbed before the key is sent, or a quick redraw would already be in the reference.
  const std::vector<uint32_t> old_cell = cell();
  const auto t0 = probe_clock::now();
  if (typing)
    s.type("7", 0);
  else
    s.tap("BackSpace");
  for (;;) {
    const std::vector<uint32_t> now = cell();
    // The glyph 7 has pixels in its upper half; the blinking underline
    // lives on line 14 only, so lines 0 to 13 are compared.
    bool changed = false;
    for (size_t p = 0; p < 8 * 14 && p < now.size() && p < old_cell.size() && !changed; ++p)
      changed = now[p] != old_cell[p];
    if (changed) return ms_since(t0);
    // A timeout comes back as an ordinary latency of timeout_ms.
    if (ms_since(t0) > timeout_ms) return timeout_ms;
  }
}
