// The timer thread's passes over the timer table, its pause handshake and
// its end; the housekeeping thread's alternating passes and its shutdown.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "calculator/statement_frame.h"
#include "console/image.h"
#include "display/frame_snapshot.h"
#include "platform/platform.h"
#include "runtime/startup.h"
#include "runtime/threads.h"

#include "wait_until.h"

namespace {

class TimerThread : public ::testing::Test {
 protected:
  void SetUp() override {
    event_tables_startup();
    slot().id = 3;
    slot().state = 1;
    slot().interval = 0.25;  // binary fractions keep the sums exact
    event_pending = 0;
    timer_pause = 0;
    stop_program = 0;
    threads_stopped = 0;
  }
  void TearDown() override {
    event_tables_startup();
    timer_pause = 0;
    stop_program = 0;
    threads_stopped = 0;
  }
  static timer_slot& slot() { return timer_table[0]; }
};

TEST_F(TimerThread, FirstDuePassOnlyStartsTheClockThenEachIntervalFiresOnce) {
  EXPECT_TRUE(timer_pass(4.0));
  EXPECT_EQ(slot().last_fired, 4.0);
  EXPECT_EQ(slot().pending, 0);
  EXPECT_EQ(event_pending, 0);
  EXPECT_EQ(timer_now, 4.0);

  timer_pass(4.25);  // not more than one interval yet
  EXPECT_EQ(slot().pending, 0);
  timer_pass(4.3125);
  EXPECT_EQ(slot().pending, 1);
  EXPECT_EQ(slot().last_fired, 4.25);  // the period keeps its phase
  EXPECT_EQ(event_pending, 1);

  // While it waits for the dispatch it does not fire again.
  event_pending = 0;
  timer_pass(9.0);
  EXPECT_EQ(slot().last_fired, 4.25);
  EXPECT_EQ(event_pending, 0);
}

TEST_F(TimerThread, ASlotFarBehindFiresOnceAndRestartsItsPeriodFromNow) {
  struct {
    double last_fired;
    double now;
    double expected_last;
  } cases[] = {
      {4.0, 4.375, 4.25},   // less than one interval behind after the step: phase kept
      {4.0, 4.5, 4.5},      // exactly one interval behind: restarts from now
      {4.0, 7.125, 7.125},  // many intervals behind: one firing, from now
  };
  for (const auto& c : cases) {
    slot().last_fired = c.last_fired;
    slot().pending = 0;
    event_pending = 0;
    timer_pass(c.now);
    EXPECT_EQ(slot().pending, 1) << c.now;
    EXPECT_EQ(slot().last_fired, c.expected_last) << c.now;
    EXPECT_EQ(event_pending, 1);
  }
}

TEST_F(TimerThread, SlotsThatAreOffOrUnnumberedNeverFireButOtherStatesDo) {
  struct {
    uint8_t active;
    int32_t id;
    uint8_t state;
    bool fires;
  } cases[] = {
      {1, 3, 1, true}, {1, 3, 2, true}, {1, 3, 0, false}, {0, 3, 1, false}, {1, 0, 1, false}};
  for (const auto& c : cases) {
    slot().active = c.active;
    slot().id = c.id;
    slot().state = c.state;
    slot().pending = 0;
    slot().last_fired = 4.0;
    timer_pass(5.0);
    EXPECT_EQ(slot().pending, c.fires ? 1 : 0)
        << int(c.active) << " " << c.id << " " << int(c.state);
  }
}

TEST_F(TimerThread, PauseRequestIsAnsweredAndNothingFiresWhilePaused) {
  slot().last_fired = 4.0;
  timer_now = 1.0;
  timer_pause = 1;
  EXPECT_TRUE(timer_pass(9.0));
  EXPECT_EQ(timer_pause, 2);
  EXPECT_EQ(slot().pending, 0);
  EXPECT_EQ(timer_now, 1.0);  // the clock is not even read
  timer_pass(9.0);
  EXPECT_EQ(timer_pause, 2);
  EXPECT_EQ(slot().pending, 0);
  timer_pause = 0;
  timer_pass(9.0);
  EXPECT_EQ(slot().pending, 1);
}

TEST_F(TimerThread, RealThreadFiresAnswersThePauseAndEndsWithItsBit) {
  slot().interval = 0.02;
  std::thread timer(timer_thread);
  EXPECT_TRUE(wait_until([] { return slot().pending == 1 && event_pending == 1; }));
  EXPECT_GT(slot().last_fired, 0.0);
  timer_pause = 1;
  EXPECT_TRUE(wait_until([] { return timer_pause == 2; }));
  stop_program = 1;
  EXPECT_TRUE(wait_until([] { return threads_stopped == 2; }));
  timer.join();  // the thread ends after setting its bit
  EXPECT_EQ(threads_stopped, 2);
}

int key_state_reads = 0;

class HousekeepingThread : public ::testing::Test {
 protected:
  void SetUp() override {
    key_state_reads = 0;
    platform::use_key_state_source([](int) -> int16_t {
      ++key_state_reads;
      return 0;
    });
    close_requested = 0;
    exit_requested = 0;
  }
};

TEST_F(HousekeepingThread, PassesAlternateFrameFirstAndBlinkCountsWithoutAutoDisplay) {
  auto_display = 0;
  clock_base_ms = platform::clock_ms();
  midnight_offset_ms = 12 * 3600 * 1000;
  conventional_memory[0x46E] = 0;
  int toggle = 0;
  const int32_t blink = blink_counter;

  housekeeping_pass(toggle);  // the first pass is a frame pass
  EXPECT_EQ(toggle, 1);
  EXPECT_EQ(blink_counter, blink + 1);
  EXPECT_EQ(key_state_reads, 0);
  EXPECT_EQ(conventional_memory[0x46E], 0x0B);  // ticks near noon: 0x0BFFxx

  housekeeping_pass(toggle);  // then a lock-key pass
  EXPECT_EQ(toggle, 0);
  EXPECT_EQ(blink_counter, blink + 1);
  EXPECT_EQ(key_state_reads, 3);  // Scroll, Caps and Num Lock

  housekeeping_pass(toggle);
  EXPECT_EQ(blink_counter, blink + 2);
  EXPECT_EQ(key_state_reads, 3);
}

using HousekeepingThreadDeathTest = HousekeepingThread;

TEST_F(HousekeepingThreadDeathTest, ShutdownStopsTheProgramThenWaitsForBothThreads) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int by_close : {1, 0}) {
    EXPECT_EXIT(
        {
          auto_display = 0;
          stop_program = 0;
          event_pending = 0;
          threads_stopped = 0;
          if (by_close)
            close_requested = 1;
          else
            exit_requested = 1;
          platform::begin_thread(housekeeping_thread);
          if (!wait_until([] { return stop_program == 1 && event_pending == 1; })) std::_Exit(2);
          std::fprintf(stderr, "stop %d event %d\n", int(stop_program), int(event_pending));
          threads_stopped.fetch_or(1);  // the program thread parked
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          std::fprintf(stderr, "still waiting for the timer thread\n");
          threads_stopped.fetch_or(2);  // the timer thread ended
          std::this_thread::sleep_for(std::chrono::milliseconds(3000));
          std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "stop 1 event 1\nstill waiting for the timer thread\n")
        << (by_close ? "close" : "exit");
  }
}

}  // namespace
