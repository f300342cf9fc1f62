// The statement poll and the event dispatch, driven through the real event
// tables and device table with handlers that record what ran.
#include "calculator/statement_frame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "errors/errors.h"
#include "keyboard/key_queue.h"
#include "platform/platform.h"
#include "runtime/startup.h"
#include "runtime/threads.h"

#include "wait_until.h"

namespace {

std::string ran;  // one letter per handler call

void key_handler() { ran += 'K'; }
void other_key_handler() { ran += 'X'; }
void numbered_handler() { ran += 'N'; }
void timer_handler() { ran += 'T'; }

// Each enters the dispatch again from inside its first call; brackets show
// what ran inside.
int key_calls = 0;
int numbered_calls = 0;
void reentrant_key_handler() {
  ran += 'K';
  if (key_calls++ == 0) {
    ran += '[';
    dispatch_events();
    ran += ']';
  }
}
void reentrant_numbered_handler() {
  ran += 'N';
  if (numbered_calls++ == 0) {
    ran += '(';
    dispatch_events();
    ran += ')';
  }
}

class StatementFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    event_tables_startup();
    saved_count_ = device_count;
    for (int d = 1; d <= 4; ++d) saved_devices_[d] = device_table[d];
    // Devices as start-up makes them: a keyboard (type 2) and a mouse (type 3).
    device_table[1].type = 2;
    device_table[2].type = 3;
    device_count = 2;
    ran.clear();
    new_error = 0;
    event_pending = 0;
    program_paused = 0;
    stop_program = 0;
    wait_interrupt = 0;
    platform::use_fake_message_box({}, false);
  }
  void TearDown() override {
    for (int d = 1; d <= 4; ++d) device_table[d] = saved_devices_[d];
    device_count = saved_count_;
    event_tables_startup();
    program_paused = 0;
  }
  static void key_slot(int index, void (*handler)(), uint8_t pending, uint8_t state = 1) {
    key_event_table[index] = key_event_slot{7, handler, state, pending};
  }
  static void numbered_slot(int index, void (*handler)(), uint8_t pending, uint8_t state = 1) {
    numbered_event_slot& s = numbered_event_table[index];
    s.id = 9;
    s.handler = handler;
    s.state = state;
    s.pending = pending;
  }
  static void main_timer(void (*handler)(), uint8_t active, int32_t id, uint8_t state,
                         uint8_t pending) {
    timer_slot& t = timer_table[0];
    t.active = active;
    t.id = id;
    t.handler = handler;
    t.state = state;
    t.pending = pending;
  }

  int32_t saved_count_ = 0;
  device_entry saved_devices_[5];
};

TEST_F(StatementFrame, DispatchRunsKeyThenNumberedThenTimerEventsAndSkipsSlotsThatAreNotOn) {
  // Rows belong to type-1 devices only: device 2 is row 0, device 4 row 1.
  device_table[1].type = 2;
  device_table[2].type = 1;
  device_table[3].type = 3;
  device_table[4].type = 1;
  device_count = 4;
  key_slot(256 + 7, key_handler, 2);            // row 1: device 4, runs twice
  key_slot(3 * 256 + 7, other_key_handler, 1);  // row 3 would be device 4 counted with the others
  key_slot(5, other_key_handler, 1, 2);         // state 2 is not on
  key_slot(6, other_key_handler, 0);            // nothing pending
  numbered_slot(0, other_key_handler, 1);       // slot 0 is never dispatched
  numbered_slot(2, other_key_handler, 1, 0);
  numbered_slot(31, numbered_handler, 1);
  numbered_slot(3, numbered_handler, 1);
  main_timer(timer_handler, 1, 4, 1, 1);

  dispatch_events();
  EXPECT_EQ(ran, "KKNNT");
  EXPECT_EQ(key_event_table[256 + 7].pending, 0);
  EXPECT_EQ(key_event_table[3 * 256 + 7].pending, 1);
  EXPECT_EQ(numbered_event_table[0].pending, 1);
  EXPECT_EQ(numbered_event_table[31].pending, 0);
  EXPECT_EQ(timer_table[0].pending, 0);
  EXPECT_EQ(wait_interrupt, 1);  // a key wait in progress ends

  // Without any type-1 device, as in the calculator, no key slot runs.
  device_table[2].type = 3;
  device_table[4].type = 3;
  key_slot(0, key_handler, 1);
  ran.clear();
  dispatch_events();
  EXPECT_EQ(ran, "");
  EXPECT_EQ(key_event_table[0].pending, 1);
}

TEST_F(StatementFrame, TimerPassRunsOnlyActiveNumberedSlotsThatAreOnAndFired) {
  struct {
    uint8_t active;
    int32_t id;
    uint8_t state;
    uint8_t pending;
    bool runs;
  } cases[] = {
      {1, 4, 1, 1, true},  {0, 4, 1, 1, false}, {1, 0, 1, 1, false},
      {1, 4, 2, 1, false}, {1, 4, 1, 2, false}, {1, 4, 1, 0, false},
  };
  for (const auto& c : cases) {
    main_timer(timer_handler, c.active, c.id, c.state, c.pending);
    ran.clear();
    wait_interrupt = 0;
    dispatch_events();
    SCOPED_TRACE(testing::Message()
                 << int(c.active) << " " << c.id << " " << int(c.state) << " " << int(c.pending));
    EXPECT_EQ(ran, c.runs ? "T" : "");
    EXPECT_EQ(wait_interrupt, c.runs ? 1 : 0);
    EXPECT_EQ(timer_table[0].pending, c.runs ? 0 : c.pending);
  }
}

TEST_F(StatementFrame, GuardsKeepAHandlerFromBeingEnteredAgainWhileItRuns) {
  device_table[1].type = 1;
  key_slot(9, reentrant_key_handler, 2);
  numbered_slot(4, reentrant_numbered_handler, 2);
  key_calls = numbered_calls = 0;
  // The key handler's inner dispatch runs the numbered events but not the
  // key slot again; the numbered handler's inner dispatch runs neither.
  dispatch_events();
  EXPECT_EQ(ran, "K[N()N]K");
  EXPECT_EQ(key_event_table[9].pending, 0);
  EXPECT_EQ(numbered_event_table[4].pending, 0);
}

TEST_F(StatementFrame, PendingErrorShowsTheDialogAndDispatchesNothingInThatPoll) {
  numbered_slot(5, numbered_handler, 1);
  platform::use_fake_message_box({platform::IDYES}, false);
  raise_error(5);
  ASSERT_EQ(event_pending, 1);
  statement_poll(18);
  EXPECT_EQ(event_pending, 0);
  EXPECT_EQ(new_error, 0);
  EXPECT_EQ(error_source_line, 18);
  auto boxes = platform::fake_message_box_calls();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Line: 18 (in main module)\nIllegal function call\nContinue?");
  EXPECT_EQ(ran, "");
  EXPECT_EQ(numbered_event_table[5].pending, 1);

  // The next poll dispatches.
  statement_poll(19);
  EXPECT_EQ(ran, "N");
  EXPECT_EQ(platform::fake_message_box_calls().size(), 1u);
}

TEST_F(StatementFrame, PausedPollHoldsTheThreadUntilThePauseEnds) {
  numbered_slot(5, numbered_handler, 1);
  program_paused = 1;
  event_pending = 1;
  std::atomic<bool> returned{false};
  std::thread program([&] {
    statement_poll(7);
    returned = true;
  });
  // The poll has begun once it cleared event_pending; it must then hold.
  ASSERT_TRUE(wait_until([] { return event_pending == 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  EXPECT_FALSE(returned);
  EXPECT_EQ(ran, "");
  program_paused = 0;
  EXPECT_TRUE(wait_until([&] { return returned.load(); }));
  program.join();
  EXPECT_EQ(ran, "N");  // it woke up into the dispatch
}

using StatementFrameDeathTest = StatementFrame;

TEST_F(StatementFrameDeathTest, StopParksThePollingThreadWhetherPausedOrNot) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (uint8_t paused : {1, 0}) {
    EXPECT_EXIT(
        {
          threads_stopped = 0;
          program_paused = paused;
          numbered_slot(5, numbered_handler, 1);
          std::thread([] {
            while (stop_program == 0 && program_paused == 0) std::this_thread::yield();
            statement_poll(3);
            std::fprintf(stderr, "poll returned\n");
            std::_Exit(1);
          }).detach();
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
          stop_program = 1;
          if (!wait_until([] { return (threads_stopped & 1) != 0; })) {
            std::fprintf(stderr, "not parked\n");
            std::_Exit(2);
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          std::fprintf(stderr, "parked, ran \"%s\"\n", ran.c_str());
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "parked, ran \"\"")
        << "paused " << int(paused);
  }
}

TEST_F(StatementFrame, AStartUpAfterARunEmptiesTheKeyTable) {
  for (int index : {0, 100, key_event_slots - 1}) key_slot(index, key_handler, 1);
  event_tables_startup();
  for (int index : {0, 100, key_event_slots - 1}) {
    EXPECT_EQ(key_event_table[index].handler, nullptr) << index;
    EXPECT_EQ(key_event_table[index].pending, 0) << index;
    EXPECT_EQ(key_event_table[index].id, 0) << index;
  }
}

}  // namespace
