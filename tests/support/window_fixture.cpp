#include "window_fixture.h"

// After the test framework: Xlib defines names such as None.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>

#include "child_guard.h"

xvfb_server* private_display_test::server = nullptr;

namespace {

// Under wine the Windows clipboard and desktop of all programs are served
// by wine's own desktop process, which winds down a moment after the last
// program ends; a program started meanwhile can find its clipboard bridged
// by a process on its way out. A Windows session has that process for its
// whole life: the suite keeps one wine session the same way, bound to its
// display, and ends it with the display.
bool suite_runs_windows_programs() {
  for (const char* name : {"ZW_PROGRAM_UNDER_TEST", "ZW_WINDOW_PROBE_UNDER_TEST"}) {
    const char* program = std::getenv(name);
    if (program != nullptr && is_windows_program(program)) return true;
  }
  return false;
}

// Quietly: a wine server started from here must not hold the test
// runner's output pipe.
void end_wine_session() { run_quietly("wineserver -k; wineserver -w"); }

}  // namespace

void private_display_test::SetUpTestSuite() { start_suite_display("1280x1024x24"); }

void private_display_test::start_suite_display(const std::string& screen) {
  server = new xvfb_server;
  server->screen = screen;
  ASSERT_TRUE(server->start());
  if (suite_runs_windows_programs()) {
    guard_wine_session();
    end_wine_session();
    // The server, wine's system processes and its desktop process on the
    // suite's display, started and ready before any program's clock
    // starts, and with no way to the test runner's output. Under load a
    // first window that has to wait for the desktop process may fail to
    // be created at all.
    ASSERT_EQ(run_quietly("wineserver -p"), 0) << "the wine server did not start";
    run_quietly(("DISPLAY=" + server->name + " wine wineboot").c_str());
  }
}

void private_display_test::TearDownTestSuite() {
  if (first_start_ms() > 0)
    std::printf("[ pace     ] first start %d ms: waits get %d times an idle machine's time\n",
                first_start_ms(), patience_ms(1));
  if (suite_runs_windows_programs()) {
    end_wine_session();
    wine_session_ended();
  }
  delete server;
  server = nullptr;
}

void calculator_window_test::start(const std::vector<std::string>& args) {
  ASSERT_TRUE(s.start(program_under_test(), server->name, args));
  s.move_to_origin(s.window);
  s.focus(s.window);
  // The window is there: the first prompt follows at the program's pace.
  ASSERT_TRUE(s.wait_for_row(3, "Anfangskapital?", 8000));
  ASSERT_TRUE(keys_reach_the_first_prompt(s));
}

::testing::AssertionResult keys_reach_the_first_prompt(program_session& p) {
  if (!p.under_wine) return ::testing::AssertionSuccess();
  const std::string prompt = "Anfangskapital?";
  auto digits_typed = [&](const std::string& row) {
    if (row.rfind(prompt + " ", 0) != 0) return std::string::npos;
    const std::string rest = row.substr(prompt.size() + 1);
    return rest.find_first_not_of('1') == std::string::npos ? rest.size() : std::string::npos;
  };
  std::string row;
  // One lost key is reported and typed again; a second is a fault.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    p.type("1");
    const bool arrived = wait_patiently([&] {
      row = p.screen().row(3);
      const size_t n = digits_typed(row);
      return n != std::string::npos && n > 0;
    });
    if (!arrived) {
      Window focus = 0;
      int revert = 0;
      XGetInputFocus(static_cast<Display*>(p.display), &focus, &revert);
      std::printf(
          "[ wine     ] a key typed at the first prompt did not arrive (try %d); the X focus "
          "is on 0x%lx, the window is 0x%lx\n",
          attempt, static_cast<unsigned long>(focus), p.window);
      p.focus(p.window);
      continue;
    }
    // Take back what arrived, and start from the empty line the test expects.
    for (size_t n = digits_typed(row); n > 0; --n) p.tap("BackSpace");
    return p.wait_for_row(3, prompt);
  }
  return ::testing::AssertionFailure() << "no key typed at the first prompt reached the program "
                                          "under wine; row 3 reads \""
                                       << row << "\"";
}

void calculator_window_test::type_round(const std::string& capital, const std::string& rate,
                                        const std::string& periods, const std::string& term) {
  s.type(capital + "\n");
  ASSERT_TRUE(s.wait_for_row(4, "Nominalzinsfuss?")) << dump();
  s.type(rate + "\n");
  ASSERT_TRUE(s.wait_for_row(5, "Abrechnungsperiode?")) << dump();
  s.type(periods + "\n");
  ASSERT_TRUE(s.wait_for_row(6, "Anzahl der Jahre?")) << dump();
  s.type(term + "\n");
}

void calculator_window_test::expect_clean_exit(int timeout_ms) {
  ASSERT_TRUE(s.wait_exit(timeout_ms)) << "the program did not end\n" << dump();
  EXPECT_EQ(s.exit_status, 0);
  EXPECT_EQ(s.exit_signal, 0);
  EXPECT_EQ(s.stderr_text, "");
}

std::string calculator_window_test::dump() { return s.screen().text(); }

void calculator_window_test::click(int x, int y, unsigned button) {
  XTestFakeMotionEvent(display(), -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display(), button, True, CurrentTime);
  XTestFakeButtonEvent(display(), button, False, CurrentTime);
  XSync(display(), False);
}
