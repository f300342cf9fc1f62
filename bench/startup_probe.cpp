// Start-up time of the real program, beside three baselines started in turn
// with it on the same private Xvfb display in the same run:
//  - xterm, from exec to its mapped window: what a user takes for a quick
//    start;
//  - a bare freeglut program (bench/bare_window.cpp) that opens a 640 x 400
//    window and draws one frame of text: the floor that the GL driver sets;
//  - the same bare program drawing its frame as one 640 x 400 texture, as
//    the program's renderer does: what the driver asks for that path;
//  - the bare program once more, with the GL driver's shader cache on disk
//    turned off as the program turns it off for itself (to end promptly on
//    a busy machine): without the cache the driver compiles the shaders of
//    the first frame at every start, and this is the floor for that.
// Every start is timed from just before the fork, to
//  - its window mapped: the MapNotify seen on our own connection, which
//    watches the root window for new top-level windows;
//  - the bare window's first frame: its pixels show its clear colour and
//    its text;
//  - the program's first prompt: row 3 of its window, decoded to text by
//    the window tests' reader, says "Anfangskapital?".
// The pixels are read every 2 ms, only the rows that tell; the longest
// reading is reported as the resolution. One round of all four goes first,
// uncounted, to fill the caches; then ten rounds, the order turned each
// round.
//
// Usage: startup_probe [rounds]   (ZW_PROGRAM_UNDER_TEST names another
// build of the program; a .exe runs under wine)
// The session's headers (with GoogleTest's) before Xlib's macros.
#include "child_guard.h"
#include "x11_session.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

double ms_between(clock_type::time_point a, clock_type::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

enum class subject { xterm, program, bare, bare_texture, bare_uncached };
constexpr int subject_count = 5;
const char* const subject_names[] = {"xterm", "program", "bare freeglut", "bare texture",
                                     "bare no cache"};

struct start_times {
  double mapped_ms = -1;
  double shown_ms = -1;  // the program's prompt, the bare window's frame
};

// A connection of our own that sees every top-level window come and go.
struct watcher {
  Display* display = nullptr;
  bool open(const std::string& name) {
    display = XOpenDisplay(name.c_str());
    if (display == nullptr) return false;
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    return true;
  }
  // The next event of the given type for a top-level window; 0 when none
  // came within the time.
  Window next(int type, Window only, int timeout_ms) {
    const auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      while (XPending(display) > 0) {
        XEvent e;
        XNextEvent(display, &e);
        if (e.type != type) continue;
        const Window w = type == MapNotify       ? e.xmap.window
                         : type == DestroyNotify ? e.xdestroywindow.window
                                                 : 0;
        if (type == MapNotify && e.xmap.override_redirect) continue;
        if (only == 0 || w == only) return w;
      }
      const double left = ms_between(clock_type::now(), deadline);
      if (left <= 0) return 0;
      pollfd p{ConnectionNumber(display), POLLIN, 0};
      poll(&p, 1, static_cast<int>(left) + 1);
    }
  }
  ~watcher() {
    if (display) XCloseDisplay(display);
  }
};

std::string window_title(Display* d, Window w) {
  char* name = nullptr;
  std::string title;
  if (XFetchName(d, w, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

pid_t start(const std::vector<std::string>& argv, const std::string& display_name,
            bool shader_cache_off) {
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    child_after_fork(parent);
    if (argv[0] == "xterm") {
      const int null_fd = open("/dev/null", O_WRONLY);
      dup2(null_fd, 2);
    }
    setenv("DISPLAY", display_name.c_str(), 1);
    unsetenv("ZUKUNFTSWERT_ZOOM");
    unsetenv("GDK_SCALE");
    if (shader_cache_off || is_windows_program(argv.back()))
      setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  guard_child(child);
  return child;
}

void stop(pid_t child) {
  kill(child, SIGKILL);
  int status;
  waitpid(child, &status, 0);
  unguard_child(child);
}

// The bare window's frame: its clear colour in the corners and its text's
// white in the text's box.
bool bare_frame_shown(program_session& reader) {
  const std::vector<uint32_t> box = reader.grab_region(reader.window, 0, 30, 128, 20);
  const std::vector<uint32_t> corner = reader.grab_region(reader.window, 639, 399, 1, 1);
  const uint32_t blue = 0x0000AA;
  if (box.size() != 128 * 20 || corner.size() != 1 || box[0] != blue || corner[0] != blue)
    return false;
  return std::count(box.begin(), box.end(), 0xFFFFFFu) > 30;
}

start_times time_one(subject who, watcher& w, const std::string& display_name,
                     const std::string& program, const std::string& bare, double& reading_ms) {
  start_times t;
  std::vector<std::string> argv;
  if (who == subject::xterm) argv = {"xterm"};
  if (who == subject::program) {
    if (is_windows_program(program)) argv.push_back("wine");
    argv.push_back(program);
  }
  if (who == subject::bare || who == subject::bare_uncached) argv = {bare};
  if (who == subject::bare_texture) argv = {bare, "--texture"};
  const auto began = clock_type::now();
  const pid_t child = start(argv, display_name, who == subject::bare_uncached);
  // The program's window by its title: under wine, wine's own windows may
  // come first.
  Window window = 0;
  for (;;) {
    window = w.next(MapNotify, 0, who == subject::program ? 60000 : 20000);
    if (window == 0 || who != subject::program || window_title(w.display, window) == "Untitled")
      break;
  }
  if (window != 0) t.mapped_ms = ms_between(began, clock_type::now());
  if (window != 0 && who != subject::xterm) {
    // The window library puts the window at (-1, -1) when no window
    // manager places it, where its pixels cannot be read.
    XMoveWindow(w.display, window, 0, 0);
    XSync(w.display, False);
    program_session reader;
    reader.display = w.display;
    reader.window = window;
    const auto deadline = began + std::chrono::seconds(60);
    while (clock_type::now() < deadline) {
      const auto before = clock_type::now();
      const bool shown = who != subject::program ? bare_frame_shown(reader)
                                                 : reader.screen_row(3) == "Anfangskapital?";
      const auto after = clock_type::now();
      reading_ms = std::max(reading_ms, ms_between(before, after));
      if (shown) {
        t.shown_ms = ms_between(began, after);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    reader.display = nullptr;  // the watcher's connection stays open
  }
  stop(child);
  // The next start begins on an empty display.
  if (window != 0) w.next(DestroyNotify, window, 10000);
  return t;
}

struct summary {
  double median = 0, min = 0, max = 0;
  size_t count = 0;
};

summary summarise(std::vector<double> v) {
  summary s;
  v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
  s.count = v.size();
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  s.min = v.front();
  s.max = v.back();
  return s;
}

void print(const char* what, const summary& s, size_t rounds) {
  std::printf("  %-34s median %7.1f ms  min %7.1f  max %7.1f  spread %6.1f  (%zu of %zu)\n", what,
              s.median, s.min, s.max, s.max - s.min, s.count, rounds);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t rounds = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 10;
  const std::string program = program_under_test();
  const std::string bare = ZW_BARE_WINDOW_PATH;
  xvfb_server server;
  if (!server.start()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  watcher w;
  if (!w.open(server.name)) {
    std::fprintf(stderr, "no connection to %s\n", server.name.c_str());
    return 1;
  }
  std::vector<double> xterm_mapped, program_mapped, program_prompt, bare_mapped, bare_frame,
      texture_frame, uncached_frame;
  double reading_ms = 0;
  for (size_t round = 0; round <= rounds; ++round) {
    for (int k = 0; k < subject_count; ++k) {
      const auto who = static_cast<subject>((round + static_cast<size_t>(k)) % subject_count);
      const start_times t = time_one(who, w, server.name, program, bare, reading_ms);
      if (round == 0) {
        std::printf("warm-up %-14s mapped %7.1f ms  shown %7.1f ms\n", subject_names[int(who)],
                    t.mapped_ms, t.shown_ms);
        continue;
      }
      if (who == subject::xterm) xterm_mapped.push_back(t.mapped_ms);
      if (who == subject::program) {
        program_mapped.push_back(t.mapped_ms);
        program_prompt.push_back(t.shown_ms);
      }
      if (who == subject::bare) {
        bare_mapped.push_back(t.mapped_ms);
        bare_frame.push_back(t.shown_ms);
      }
      if (who == subject::bare_texture) texture_frame.push_back(t.shown_ms);
      if (who == subject::bare_uncached) uncached_frame.push_back(t.shown_ms);
    }
  }
  const summary xterm = summarise(xterm_mapped), prompt = summarise(program_prompt),
                frame = summarise(bare_frame), texture = summarise(texture_frame),
                uncached = summarise(uncached_frame);
  std::printf("start-up over %zu rounds on one Xvfb display (%s), from exec:\n", rounds,
              program.c_str());
  print("xterm: window mapped", xterm, rounds);
  print("bare freeglut: window mapped", summarise(bare_mapped), rounds);
  print("bare freeglut: first frame", frame, rounds);
  print("bare freeglut: first texture frame", texture, rounds);
  print("bare freeglut, no shader cache: frame", uncached, rounds);
  print("program: window mapped", summarise(program_mapped), rounds);
  print("program: first prompt readable", prompt, rounds);
  std::printf("  longest pixel reading: %.1f ms (the resolution of the shown times)\n", reading_ms);
  if (xterm.median > 0) {
    std::printf("  ratio first prompt / xterm mapped:        %5.2f (median; target <= 3)\n",
                prompt.median / xterm.median);
    std::printf("  ratio bare first frame / xterm mapped:    %5.2f (median)\n",
                frame.median / xterm.median);
  }
  std::printf("  first prompt - bare first frame:      %7.1f ms (median; at most 100 ms)\n",
              prompt.median - frame.median);
  std::printf("  first prompt - bare texture frame:    %7.1f ms (median)\n",
              prompt.median - texture.median);
  std::printf("  first prompt - bare frame, no cache:  %7.1f ms (median; the program runs so)\n",
              prompt.median - uncached.median);
  std::printf("  spread of the first prompt (max - min): %7.1f ms (at most 250 ms)\n\n",
              prompt.max - prompt.min);
  return prompt.count == rounds ? 0 : 1;
}
