// The real program on a private X display: the window, its title and size,
// and the close request that ends the process with status 0.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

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

// Closing the window on a busy machine: every thread of the program has to
// end before the process does, and one that the machine starves holds the
// end back however quickly the program itself decided to go.
// Busy loops on every core for as long as it lives.
struct busy_cores {
  std::atomic<bool> busy{true};
  std::vector<std::thread> loops;
  busy_cores() {
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
      loops.emplace_back([this] {
        while (busy.load(std::memory_order_relaxed)) {
        }
      });
  }
  ~busy_cores() {
    busy = false;
    for (std::thread& t : loops) t.join();
  }
};

TEST_F(WindowTest, CloseRequestEndsPromptlyWhileEveryCoreIsBusy) {
  {
    // The machine's pace is measured on a first start without our own load.
    program_session first;
    ASSERT_TRUE(first.start(program_under_test(), server->name));
    first.send_delete_window(first.window);
    ASSERT_TRUE(first.wait_exit(5000));
  }
  busy_cores load;
  long slowest = 0;
  for (int run = 0; run < 10; ++run) {
    program_session s;
    ASSERT_TRUE(s.start(program_under_test(), server->name)) << "run " << run;
    s.move_to_origin(s.window);
    // Until the program has drawn its first prompt: its threads are all up.
    ASSERT_TRUE(s.wait_for_row(3, "Anfangskapital?")) << "run " << run;
    auto sent = std::chrono::steady_clock::now();
    s.send_delete_window(s.window);
    ASSERT_TRUE(s.wait_exit(5000)) << "run " << run;
    long took = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - sent)
                    .count();
    slowest = std::max(slowest, took);
    EXPECT_EQ(s.exit_status, 0) << "run " << run;
  }
  std::printf("[ close    ] slowest end of 10 with every core busy: %ld ms\n", slowest);
  // Well under a second when no thread of the program is starved.
  EXPECT_LT(slowest, patience_ms(1000));
}

}  // namespace
