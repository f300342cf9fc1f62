// Fixtures of the window tests: one private Xvfb display for a test suite,
// and the calculator started on it, as a user meets it.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "x11_session.h"

struct _XDisplay;

// A private X display for every test of the suite.
class private_display_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  // The suite's display with a screen of this size and depth ("WxHxD").
  static void start_suite_display(const std::string& screen);
  static xvfb_server* server;
};

// Under wine a key reaches the program only once wine has made its window
// the one in front, which on a loaded machine can come after the first
// prompt is drawn; keys typed before that are dropped. A digit typed at
// the first prompt, waited for (and typed again while it does not come),
// then taken back, shows that keys arrive. The line is empty again
// afterwards. A native program takes keys from its first prompt on, and
// is left alone.
::testing::AssertionResult keys_reach_the_first_prompt(program_session& p);

// The real program on the suite's display.
class calculator_window_test : public private_display_test {
 protected:
  // Starts the program and waits for the first prompt.
  void start(const std::vector<std::string>& args = {});
  // Types one round's inputs, each line ended with Enter.
  void type_round(const std::string& capital, const std::string& rate, const std::string& periods,
                  const std::string& term);
  // Status 0, no signal, nothing on standard error; the deadline leaves room
  // for a loaded machine.
  void expect_clean_exit(int timeout_ms = 5000);
  // The screen as text, one row a line, for failure messages.
  std::string dump();
  // The test's own connection to the display.
  _XDisplay* display() { return static_cast<_XDisplay*>(s.display); }
  // A click at a point of the screen, with XTest.
  void click(int x, int y, unsigned button = 1);

  program_session s;
};
