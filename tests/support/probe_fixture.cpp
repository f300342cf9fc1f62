#include "probe_fixture.h"

// After the test framework: Xlib defines names such as None.
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#ifndef ZW_WINDOW_PROBE_PATH
#define ZW_WINDOW_PROBE_PATH "window_probe"
#endif

namespace {
using clock_type = std::chrono::steady_clock;
void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
}  // namespace

std::string probe_under_test() {
  const char* other = std::getenv("ZW_WINDOW_PROBE_UNDER_TEST");
  return other != nullptr && *other ? other : ZW_WINDOW_PROBE_PATH;
}

void probe_window_test::run_key_table(const std::vector<probe_key_case>& cases) {
  for (const probe_key_case& c : cases) {
    press(c.modifiers, c.key);
    std::string name;
    for (const auto& m : c.modifiers) name += m + "+";
    EXPECT_EQ(lines_until_marker(), c.lines) << name + c.key;
  }
}

void probe_window_test::SetUp() {
  ASSERT_TRUE(s.start(probe_under_test(), server->name));
  s.move_to_origin(s.window);
  s.focus(s.window);
  ASSERT_TRUE(wait_for_line("ready", 5000)) << s.stderr_so_far();
  consumed = s.stderr_so_far().size();
}

void probe_window_test::TearDown() {
  // Nothing to end when the probe did not start or ended by itself.
  if (ended || s.pid == 0) return;
  s.send_delete_window(s.window);
  EXPECT_TRUE(s.wait_exit(5000));
}

bool probe_window_test::wait_for_line(const std::string& line, int timeout_ms) {
  auto deadline = clock_type::now() + std::chrono::milliseconds(patience_ms(timeout_ms));
  while (clock_type::now() < deadline) {
    std::string text = s.stderr_so_far().substr(consumed);
    if (text.find(line + "\n") != std::string::npos) return true;
    sleep_ms(5);
  }
  return false;
}

std::vector<std::string> probe_window_test::lines_until_marker() {
  s.tap("F12");
  EXPECT_TRUE(wait_for_line("S 12 0 0", 3000)) << s.stderr_so_far().substr(consumed);
  std::string text = s.stderr_so_far().substr(consumed);
  size_t end = text.find("S 12 0 0\n");
  std::vector<std::string> lines;
  std::istringstream in(text.substr(0, end));
  for (std::string line; std::getline(in, line);) {
    if (line == "S 12 1 0") continue;
    int key = 0, down = 0, mods = 0;
    if (std::sscanf(line.c_str(), "S %d %d %d", &key, &down, &mods) == 3 && key >= 112 &&
        key <= 117)
      continue;
    lines.push_back(line);
  }
  consumed += end == std::string::npos ? text.size() : end + 9;
  return lines;
}

void probe_window_test::expect_owned_box_lines(std::vector<std::string> lines) {
  // The "y" that answers the box is pressed while the box has the focus;
  // its release may come once the box is gone and the window takes input
  // again, as a user's release always does. Its press never reaches the
  // window.
  for (auto it = lines.begin(); it != lines.end();)
    it = *it == "C 121 0 0" ? lines.erase(it) : it + 1;
  std::vector<std::string> expected = {"S 2 1 0",  "S 2 0 0",   "A 6",      "C 56 1 0",
                                       "C 56 0 0", "B 0 0 4 6", "B 0 1 4 6"};
  if (lines.size() == expected.size() - 1) expected.erase(expected.begin() + 1);
  EXPECT_EQ(lines, expected);
}

void probe_window_test::press(const std::vector<std::string>& modifiers, const std::string& key) {
  for (const auto& m : modifiers) s.key(m, true);
  s.key(key, true);
  s.key(key, false);
  for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) s.key(*m, false);
  XSync(display(), False);
}
