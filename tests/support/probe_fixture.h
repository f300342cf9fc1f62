// The probe window (tests/window/window_probe.cpp) on the suite's display:
// a plain window that takes its input through the platform layer as the
// program's window does and reports each event on standard error, one line
// each. The Windows build of the probe runs under wine.
#pragma once
#include <string>
#include <vector>

#include "window_fixture.h"

struct probe_key_case {
  std::vector<std::string> modifiers;
  std::string key;
  std::vector<std::string> lines;  // what the platform hands over
};

class probe_window_test : public calculator_window_test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void run_key_table(const std::vector<probe_key_case>& cases);
  // The time is an idle machine's; see patience_ms.
  bool wait_for_line(const std::string& line, int timeout_ms);
  // The lines reported since the last call, up to the marker F12 release
  // that this call sends last; modifier keys left out.
  std::vector<std::string> lines_until_marker();
  // What the window reports around a box opened with F2 and answered Yes,
  // followed by an 8 typed and a click at (4, 6): lines without the raw
  // movement and whatever the caller leaves out. The F2 release may reach
  // the window before or after the box maps.
  void expect_owned_box_lines(std::vector<std::string> lines);
  // Presses the modifiers, taps the key, releases them in reverse order.
  void press(const std::vector<std::string>& modifiers, const std::string& key);

  size_t consumed = 0;
  // Set by a test that ended the probe itself.
  bool ended = false;
};

// The probe under test: this build's, or another named by
// ZW_WINDOW_PROBE_UNDER_TEST (a .exe runs under wine).
std::string probe_under_test();
