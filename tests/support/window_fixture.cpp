#include "window_fixture.h"

// After the test framework: Xlib defines names such as None.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

xvfb_server* private_display_test::server = nullptr;

void private_display_test::SetUpTestSuite() {
  server = new xvfb_server;
  ASSERT_TRUE(server->start()) << "Xvfb did not start";
}

void private_display_test::TearDownTestSuite() {
  delete server;
  server = nullptr;
}

void calculator_window_test::start(const std::vector<std::string>& args) {
  ASSERT_TRUE(s.start(program_under_test(), server->name, args));
  s.move_to_origin(s.window);
  s.focus(s.window);
  ASSERT_TRUE(s.wait_for_row(3, "Anfangskapital?", 8000)) << dump();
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

std::string calculator_window_test::dump() {
  decoded_screen d = s.screen();
  std::string text;
  for (int r = 1; r <= 25; ++r) text += "|" + d.row(r) + "\n";
  return text;
}

void calculator_window_test::click(int x, int y, unsigned button) {
  XTestFakeMotionEvent(display(), -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display(), button, True, CurrentTime);
  XTestFakeButtonEvent(display(), button, False, CurrentTime);
  XSync(display(), False);
}
