// The program's two front ends side by side in one run: its --terminal mode
// on a pseudo-terminal read through libvterm, and its window at zoom 1 on a
// private Xvfb display. Both are started, both wait at the first prompt,
// and then they are measured over the same seconds, so that their figures
// can be compared:
//   - key to update: a byte written to the terminal until its cell shows
//     the change, beside an XTest key until the window's pixels change; the
//     keys of the two sides alternate, 40 each (a 7, then Backspace);
//   - bytes written to the terminal over 10 s of a still screen, the cursor
//     shown (the terminal blinks it itself), and for one typed digit;
//   - processor time of all the threads of each process over those 10 s.
// Without a display the terminal's figures are still measured; the probe
// then ends with status 1, as it does when something else could not be
// measured. A target missed is reported, not a failure of the probe.
// Uses only public interfaces: a pseudo-terminal, libvterm, X11, XTest and /proc.
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "process_use.h"
#include "pty_session.h"
#include "x11_session.h"

namespace {

constexpr int keys_per_side = 40;
constexpr int still_ms = 10000;
constexpr int key_timeout_ms = 2000;
// After each key: the update's remaining bytes arrive, and the next key
// starts from a quiet program.
constexpr int settle_ms = 60;
constexpr size_t digit_bytes_limit = 40;

const char* const prompt = "Anfangskapital?";

// A 7 typed at the prompt, or Backspace: the time until the prompt's row
// shows the change on the terminal (0-based row 2), or the time-out.
double terminal_key_to_update_ms(pty_session& t, bool typing) {
  const std::string expected = typing ? std::string(prompt) + " 7" : std::string(prompt);
  const auto sent = probe_clock::now();
  t.send(typing ? "7" : "\x7f");
  const bool shown = t.wait_for([&] { return t.row(2) == expected; }, key_timeout_ms);
  return shown ? ms_since(sent) : key_timeout_ms;
}

// The four threads the program makes, in the order it makes them; the
// window's GL driver adds its own after them.
const char* const thread_names[] = {"main", "program", "timer", "housekeeping"};

// The time of the threads that differ between the front ends: the main
// thread (the terminal loop or the window's) and whatever the GL driver
// makes. The program, timer and housekeeping threads run the same code in
// both.
double front_end_ms(const std::map<pid_t, thread_use>& before,
                    const std::map<pid_t, thread_use>& after) {
  double sum = 0;
  size_t index = 0;
  for (const auto& [tid, use] : after) {
    if (index == 0 || index >= std::size(thread_names)) sum += used_between(before, tid, use).ms;
    ++index;
  }
  return sum;
}

// Each thread's share of the interval, one line: where the time went.
void print_threads(const char* side, const std::map<pid_t, thread_use>& before,
                   const std::map<pid_t, thread_use>& after, double wall_ms) {
  std::printf("  %-8s", side);
  size_t index = 0;
  double others_ms = 0;
  long others_runs = 0;
  for (const auto& [tid, use] : after) {
    const thread_use used = used_between(before, tid, use);
    if (index < std::size(thread_names)) {
      std::printf(" %s %.1f ms/%.0f runs/s", thread_names[index], used.ms,
                  1000.0 * static_cast<double>(used.runs) / wall_ms);
    } else {
      others_ms += used.ms;
      others_runs += used.runs;
    }
    ++index;
  }
  if (index > std::size(thread_names))
    std::printf(" others (%zu) %.1f ms/%.0f runs/s", index - std::size(thread_names), others_ms,
                1000.0 * static_cast<double>(others_runs) / wall_ms);
  std::printf("\n");
}

// Bytes as C would write them in a string, so that a sequence can be read.
std::string escaped(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    char part[8];
    if (c == '\x1b')
      text += "\\e";
    else if (c < 0x20 || c >= 0x7F)
      std::snprintf(part, sizeof part, "\\x%02X", c), text += part;
    else
      text += static_cast<char>(c);
  }
  return text;
}

const char* verdict(bool measured, bool met) { return !measured ? "n/a" : met ? "PASS" : "FAIL"; }

}  // namespace

int main() {
  bool all_measured = true;
  const std::string program = program_under_test();

  // The window first: its start takes longer, and it must not be starting
  // while the terminal is measured.
  xvfb_server server;
  program_session w;
  w.environment = {"ZUKUNFTSWERT_ZOOM=1"};
  bool window = false;
  if (auto started = server.start(); !started) {
    std::fprintf(stderr, "no window side: %s\n", started.message());
  } else if (auto shown = w.start(program, server.name); !shown) {
    std::fprintf(stderr, "no window side: %s\n", shown.message());
  } else {
    w.move_to_origin(w.window);
    w.focus(w.window);
    auto prompted = w.wait_for_row(3, prompt, 10000);
    if (!prompted) std::fprintf(stderr, "no window side: %s\n", prompted.message());
    window = prompted;
  }
  all_measured = window;

  pty_session t({program, "--terminal"}, {"TERM=xterm-256color", "LANG=C.UTF-8"});
  if (!t.wait_for([&] { return t.row(2) == prompt && t.cursor_visible(); })) {
    std::fprintf(stderr, "the first prompt did not appear on the terminal:\n%s",
                 t.screen().c_str());
    return 1;
  }

  // Both wait at the first prompt: the window blinks its cursor by drawing
  // it, the terminal blinks its own. The same 10 s for both.
  t.wait_for([] { return false; }, 500);
  const size_t bytes_before = t.output().size();
  const auto terminal_before = thread_cpu(t.child());
  const auto window_before = window ? thread_cpu(w.pid) : std::map<pid_t, thread_use>{};
  const auto t0 = probe_clock::now();
  t.wait_for([&] { return ms_since(t0) >= still_ms; }, still_ms + 1000);
  const auto terminal_after = thread_cpu(t.child());
  const auto window_after = window ? thread_cpu(w.pid) : std::map<pid_t, thread_use>{};
  const double still_wall_ms = ms_since(t0);
  const size_t still_bytes = t.output().size() - bytes_before;
  const double terminal_idle_ms = total_ms(terminal_after) - total_ms(terminal_before);
  const double window_idle_ms = total_ms(window_after) - total_ms(window_before);
  const double terminal_own_ms = front_end_ms(terminal_before, terminal_after);
  const double window_own_ms = front_end_ms(window_before, window_after);

  // The keys, alternating between the sides.
  std::vector<double> terminal_ms, window_ms;
  std::string digit_bytes;
  int terminal_missed = 0, window_missed = 0;
  for (int i = 0; i < keys_per_side; ++i) {
    const bool typing = i % 2 == 0;
    const size_t start = t.output().size();
    terminal_ms.push_back(terminal_key_to_update_ms(t, typing));
    if (terminal_ms.back() >= key_timeout_ms) ++terminal_missed;
    t.wait_for([] { return false; }, settle_ms);
    if (i == 0) digit_bytes = t.output().substr(start);
    if (window) {
      window_ms.push_back(window_key_to_screen_ms(w, typing, 3, 17, key_timeout_ms));
      if (window_ms.back() >= key_timeout_ms) ++window_missed;
      t.wait_for([] { return false; }, settle_ms);
    }
  }

  t.send("\x03");
  const int terminal_status = t.wait_exit();
  if (window) {
    w.send_delete_window(w.window);
    w.wait_exit(3000);
  }

  const double terminal_median = percentile(terminal_ms, 0.5);
  const double terminal_max = percentile(terminal_ms, 1.0);
  const double window_median = window ? percentile(window_ms, 0.5) : 0;
  const double window_max = window ? percentile(window_ms, 1.0) : 0;
  // The window's column and the ratio, or n/a without a window.
  auto window_text = [&](double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return window ? std::string(text) : std::string("n/a");
  };
  auto ratio_text = [&](double terminal_value, double window_value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", terminal_value / window_value);
    return window && window_value > 0 ? std::string(text) : std::string("n/a");
  };

  std::printf(
      "terminal (--terminal on a pseudo-terminal, libvterm) beside the window (zoom 1, Xvfb),"
      " one run\n");
  std::printf("%-46s %10s %10s %7s  %-22s %s\n", "figure", "terminal", "window", "ratio", "target",
              "verdict");
  std::printf("%-46s %10.1f %10s %7s  %-22s %s\n", "key to update, median of 40 keys (ms)",
              terminal_median, window_text(window_median).c_str(),
              ratio_text(terminal_median, window_median).c_str(), "terminal <= window",
              verdict(window, terminal_median <= window_median));
  std::printf("%-46s %10.1f %10s %7s  %-22s %s\n", "key to update, max of 40 keys (ms)",
              terminal_max, window_text(window_max).c_str(),
              ratio_text(terminal_max, window_max).c_str(), "(shown only)", "-");
  std::printf("%-46s %10zu %10s %7s  %-22s %s\n", "bytes over 10 s, still screen, cursor shown",
              still_bytes, "-", "-", "0", verdict(true, still_bytes == 0));
  std::printf("%-46s %10zu %10s %7s  %-22s %s\n", "bytes for one typed digit", digit_bytes.size(),
              "-", "-", "<= 40", verdict(true, digit_bytes.size() <= digit_bytes_limit));
  std::printf("%-46s %10.1f %10s %7s  %-22s %s\n", "idle processor time, same 10 s (ms)",
              terminal_idle_ms, window_text(window_idle_ms).c_str(),
              ratio_text(terminal_idle_ms, window_idle_ms).c_str(), "terminal <= window",
              verdict(window, terminal_idle_ms <= window_idle_ms));
  std::printf("%-46s %10.1f %10s %7s  %-22s %s\n", "  of which main + GL driver threads (ms)",
              terminal_own_ms, window_text(window_own_ms).c_str(),
              ratio_text(terminal_own_ms, window_own_ms).c_str(), "terminal <= window",
              verdict(window, terminal_own_ms <= window_own_ms));
  std::printf("the digit's bytes: \"%s\"\n", escaped(digit_bytes).c_str());
  std::printf(
      "idle processor time by thread over those %.1f s (processor time/wakes per second):\n",
      still_wall_ms / 1000.0);
  print_threads("terminal", terminal_before, terminal_after, still_wall_ms);
  if (window) print_threads("window", window_before, window_after, still_wall_ms);
  if (terminal_missed > 0 || window_missed > 0)
    std::printf("keys not shown within %d ms: terminal %d, window %d (counted as %d ms)\n",
                key_timeout_ms, terminal_missed, window_missed, key_timeout_ms);
  std::printf("terminal: exit status after Ctrl+C: %d\n", terminal_status);
  if (window)
    std::printf("window: exit status after close: %d, standard error: %zu bytes\n", w.exit_status,
                w.stderr_text.size());
  return all_measured ? 0 : 1;
}
