// Whole-process figures of the real program on a private Xvfb display:
// start-up time, key-to-screen latency (XTest press to changed pixels),
// idle processor use while the input cursor blinks, per thread and beside
// the floor that the program's rhythm alone costs (bench/idle_floor.cpp,
// measured in the same seconds), the X server's share, each thread's system
// calls per second (strace), and peak memory.
// Uses only public interfaces: X11, XTest, XGetImage, /proc and strace.
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process_use.h"
#include "x11_session.h"

namespace {

long peak_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

std::string thread_name(pid_t pid, pid_t tid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

pid_t start_child(const std::vector<std::string>& argv) {
  pid_t child = fork();
  if (child == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return child;
}

void stop_child(pid_t child, int signal_number) {
  if (child <= 0) return;
  kill(child, signal_number);
  waitpid(child, nullptr, 0);
}

// The program's threads, in the order start-up makes them; the window
// library's GL driver makes its own threads after these.
const char* const our_threads[] = {"main", "program", "timer", "housekeeping"};

// The floors' threads, in the order they are made.
const char* const floor_threads[] = {"16 ms (main)", "1 ms", "16 ms"};
const char* const every_step_threads[] = {"12+4 ms (main)", "1 ms", "10 ms", "15+1 ms"};

// Idle processor use of each of the program's threads beside the floor,
// over the same seconds, and of the X server; with how often each thread
// ran, as every wake costs a switch whatever the thread then does. The
// floor with every step of the program's rhythm runs in the same seconds
// too, to show how much of the rest the rhythm itself asks for.
void report_idle(const char* what, pid_t program, pid_t server, double seconds) {
  pid_t floor = start_child({ZW_IDLE_FLOOR_PATH});
  pid_t every_step = start_child({ZW_IDLE_FLOOR_PATH, "--every-step"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto program_before = thread_cpu(program);
  auto floor_before = thread_cpu(floor);
  auto every_step_before = thread_cpu(every_step);
  double server_before = total_ms(thread_cpu(server));
  auto t0 = probe_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
  auto program_after = thread_cpu(program);
  auto floor_after = thread_cpu(floor);
  auto every_step_after = thread_cpu(every_step);
  double server_after = total_ms(thread_cpu(server));
  const double wall_ms = ms_since(t0);
  stop_child(floor, SIGKILL);
  stop_child(every_step, SIGKILL);

  auto percent = [&](double ms) { return 100.0 * ms / wall_ms; };
  auto per_second = [&](long runs) { return 1000.0 * static_cast<double>(runs) / wall_ms; };
  double ours = 0, driver = 0;
  size_t index = 0;
  std::printf(
      "idle processor use %s over %.1f s, in %% of one core, and runs (wakes) per second:\n", what,
      wall_ms / 1000.0);
  for (const auto& [tid, after] : program_after) {
    const thread_use used = used_between(program_before, tid, after);
    if (index < std::size(our_threads)) {
      std::printf("  %-14s %6.2f %%  %6.1f runs/s\n", our_threads[index], percent(used.ms),
                  per_second(used.runs));
      ours += used.ms;
    } else {
      std::printf("  %-14s %6.2f %%  %6.1f runs/s  (GL driver: %s)\n", "", percent(used.ms),
                  per_second(used.runs), thread_name(program, tid).c_str());
      driver += used.ms;
    }
    ++index;
  }
  auto floor_total = [&](const char* name, const std::map<pid_t, thread_use>& before,
                         const std::map<pid_t, thread_use>& after, const char* const* names,
                         size_t count) {
    double sum = 0;
    size_t i = 0;
    for (const auto& [tid, use] : after) {
      const thread_use used = used_between(before, tid, use);
      std::printf("  %s %-14s %6.2f %%  %6.1f runs/s\n", name, i < count ? names[i] : "?",
                  percent(used.ms), per_second(used.runs));
      sum += used.ms;
      ++i;
    }
    return sum;
  };
  const double floor_used =
      floor_total("floor     ", floor_before, floor_after, floor_threads, std::size(floor_threads));
  const double every_step_used = floor_total("every step", every_step_before, every_step_after,
                                             every_step_threads, std::size(every_step_threads));
  std::printf("  our threads    %6.2f %%\n", percent(ours));
  std::printf("  GL driver      %6.2f %%\n", percent(driver));
  std::printf("  floor          %6.2f %%  (three threads sleeping 1, 16 and 16 ms, same seconds)\n",
              percent(floor_used));
  std::printf("  ratio          %6.2f    (our threads / floor)\n",
              floor_used > 0 ? ours / floor_used : 0.0);
  std::printf(
      "  every step     %6.2f %%  (every sleep of the four threads' rhythm, same seconds)\n",
      percent(every_step_used));
  std::printf("  ratio          %6.2f    (our threads / every step)\n",
              every_step_used > 0 ? ours / every_step_used : 0.0);
  std::printf("  X server       %6.2f %%\n", percent(server_after - server_before));
}

// System calls per second of each thread, counted by strace attached to
// the running program.
void report_system_calls(pid_t program, double seconds) {
  const std::string prefix = "/tmp/zw-strace-" + std::to_string(getpid());
  pid_t tracer =
      start_child({"strace", "-f", "-qq", "-ff", "-o", prefix, "-p", std::to_string(program)});
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
  stop_child(tracer, SIGINT);
  std::printf("system calls per second while idle (strace, %.0f s):\n", seconds);
  size_t index = 0;
  bool any = false;
  for (const auto& [tid, use] : thread_cpu(program)) {
    (void)use;
    const std::string file = prefix + "." + std::to_string(tid);
    std::ifstream in(file);
    std::map<std::string, long> calls;
    long total = 0;
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '-' || line[0] == '+') continue;
      size_t paren = line.find('(');
      if (paren == std::string::npos) continue;
      ++calls[line.substr(0, paren)];
      ++total;
    }
    std::remove(file.c_str());
    const char* name = index < std::size(our_threads) ? our_threads[index] : "GL driver";
    ++index;
    if (total == 0 && index > std::size(our_threads)) continue;
    any = true;
    std::string top;
    std::vector<std::pair<long, std::string>> sorted;
    for (const auto& [call, count] : calls) sorted.push_back({count, call});
    std::sort(sorted.rbegin(), sorted.rend());
    for (size_t i = 0; i < sorted.size() && i < 4; ++i) {
      char part[64];
      std::snprintf(part, sizeof part, "%s%s %.0f", i ? ", " : "", sorted[i].second.c_str(),
                    sorted[i].first / seconds);
      top += part;
    }
    std::printf("  %-14s %7.1f /s  %s\n", name, total / seconds, top.c_str());
  }
  if (!any) std::printf("  (none counted: is strace installed and allowed to attach?)\n");
}

}  // namespace

// The whole process's processor time at the first prompt (the cursor
// blinking) for each zoom, side by side in this run: a blink changes one
// cell, whatever the size of the window.
void report_idle_by_zoom(const std::string& display_name, double seconds) {
  std::printf(
      "idle processor use at the first prompt by zoom, over %.0f s each "
      "(the whole process, %% of one core):\n",
      seconds);
  double at_zoom_1 = 0;
  for (int zoom = 1; zoom <= 4; ++zoom) {
    program_session z;
    z.environment = {"ZUKUNFTSWERT_ZOOM=" + std::to_string(zoom)};
    const bool started = z.start(program_under_test(), display_name);
    if (started) z.move_to_origin(z.window);
    if (!started || !z.wait_for_row(3, "Anfangskapital?")) {
      std::printf("  zoom %d: the program did not reach its first prompt\n", zoom);
      continue;
    }
    int width = 0, height = 0;
    z.client_size(z.window, width, height);
    const double before = total_ms(thread_cpu(z.pid));
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
    const double used = total_ms(thread_cpu(z.pid)) - before;
    const double percent = used / (seconds * 10.0);
    if (zoom == 1) at_zoom_1 = percent;
    std::printf("  zoom %d (%d x %d): %.2f %%, %.2f x zoom 1\n", zoom, width, height, percent,
                at_zoom_1 > 0 ? percent / at_zoom_1 : 0.0);
    z.send_delete_window(z.window);
    z.wait_exit(3000);
  }
  // Full screen at zoom 1: Alt+Enter once stretches the frame over the
  // whole screen, twice more keeps its aspect with bars above and below.
  program_session f;
  const bool full_started = f.start(program_under_test(), display_name);
  if (full_started) f.move_to_origin(f.window);
  if (!full_started || !f.wait_for_row(3, "Anfangskapital?")) {
    std::printf("  full screen: the program did not reach its first prompt\n");
    return;
  }
  f.focus(f.window);
  const struct {
    int presses;
    const char* name;
  } steps[] = {{1, "full screen, stretched"}, {2, "full screen, bars"}};
  for (const auto& step : steps) {
    for (int i = 0; i < step.presses; ++i) f.tap_with("Alt_L", "Return");
    int width = 0, height = 0;
    const bool whole_screen = wait_patiently(
        [&] { return f.client_size(f.window, width, height) && width > 640 * 4; }, 5000);
    // Past the change of mode and its first frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double before = total_ms(thread_cpu(f.pid));
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
    const double used = total_ms(thread_cpu(f.pid)) - before;
    const double percent = used / (seconds * 10.0);
    std::printf("  %s (%d x %d%s): %.2f %%, %.2f x zoom 1\n", step.name, width, height,
                whole_screen ? "" : ", not the whole screen", percent,
                at_zoom_1 > 0 ? percent / at_zoom_1 : 0.0);
  }
  f.send_delete_window(f.window);
  f.wait_exit(3000);
}

int main(int argc, char** argv) {
  xvfb_server server;
  // Room for the window at zoom 4.
  server.screen = "2600x1700x24";
  if (!server.start()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  // --zoom: only the idle use by zoom.
  if (argc > 1 && std::string(argv[1]) == "--zoom") {
    report_idle_by_zoom(server.name, 10.0);
    return 0;
  }
  program_session s;
  auto started = probe_clock::now();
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
  report_idle("at the first prompt (cursor blinking)", s.pid, server.pid, 20.0);
  report_system_calls(s.pid, 10.0);

  // Latency: a digit appears at column 17 of row 3, Backspace removes it.
  std::vector<double> latencies;
  for (int i = 0; i < 50; ++i) {
    latencies.push_back(window_key_to_screen_ms(s, i % 2 == 0, 3, 17));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }

  // Idle at a still screen: the key wait after a result shows no cursor,
  // so nothing is drawn while it waits.
  s.type("1000\n5\n12\n10,0\n");
  const bool still = s.wait_for_row(7, "Zukunftswert 1647.02", 10000);
  if (still) report_idle("at the key wait after a result (nothing drawn)", s.pid, server.pid, 20.0);

  long peak = peak_kib(s.pid);
  s.send_delete_window(s.window);
  s.wait_exit(3000);
  report_idle_by_zoom(server.name, 10.0);

  std::printf(
      "start-up to first prompt: %.0f ms (one start, read every 40 ms; startup_probe times ten)\n",
      startup_ms);
  std::printf(
      "key-to-screen latency over %zu keys: median %.1f ms, 95th percentile %.1f ms, max %.1f ms\n",
      latencies.size(), percentile(latencies, 0.5), percentile(latencies, 0.95),
      percentile(latencies, 1.0));
  if (!still) std::printf("the result did not appear: no figures at a still screen\n");
  std::printf("peak resident memory: %ld KiB\n", peak);
  std::printf("exit status after close: %d, standard error: %zu bytes\n", s.exit_status,
              s.stderr_text.size());
  return 0;
}
