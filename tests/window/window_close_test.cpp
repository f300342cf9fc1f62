// The real program on a private X display: the window, its title and size,
// and the close request that ends the process with status 0.
#include <gtest/gtest.h>

#include <chrono>

#include "window_fixture.h"

namespace {

using WindowTest = private_display_test;

TEST_F(WindowTest, UntitledWindowOf640By400) {
  program_session s;
  ASSERT_TRUE(s.start(program_under_test(), server->name));
  EXPECT_EQ(s.window_title(s.window), "Untitled");
  int width = 0, height = 0;
  ASSERT_TRUE(s.client_size(s.window, width, height));
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 400);
  s.send_delete_window(s.window);
  ASSERT_TRUE(s.wait_exit(5000));
  EXPECT_EQ(s.exit_status, 0);
  EXPECT_EQ(s.stderr_text, "");
}

TEST_F(WindowTest, CloseRequestEndsWithStatusZeroPromptlyTwentyTimes) {
  for (int run = 0; run < 20; ++run) {
    program_session s;
    ASSERT_TRUE(s.start(program_under_test(), server->name)) << "run " << run;
    auto sent = std::chrono::steady_clock::now();
    s.send_delete_window(s.window);
    ASSERT_TRUE(s.wait_exit(5000)) << "run " << run;
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - sent)
                    .count();
    EXPECT_EQ(s.exit_status, 0) << "run " << run;
    EXPECT_EQ(s.exit_signal, 0) << "run " << run;
    // Well within a second on an idle machine; the bound leaves room for a
    // loaded one, where the worker threads' passes come late.
    EXPECT_LT(took, s.ending_allowance_ms(5000)) << "run " << run;
    EXPECT_EQ(s.stderr_text, "") << "run " << run;
  }
}

}  // namespace
