// The main loop's rhythm: the frame interval at a display rate, and the
// timers the loops sleep until and run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/loop_rhythm.h"

namespace {

using namespace std::chrono_literals;
using platform::loop_clock;
using platform::loop_timers;

TEST(FrameInterval, WholeMillisecondsOfAFrameAndNeverZero) {
  struct {
    double rate;
    int32_t interval_ms;
  } cases[] = {{60.0, 16}, {30.0, 33}, {100.0, 10}, {1000.0, 1}, {4000.0, 1}, {0.0, 1000}};
  for (const auto& c : cases)
    EXPECT_EQ(platform::frame_interval_ms(c.rate), c.interval_ms) << c.rate;
}

// What the timers ran, in order: "value@call".
std::vector<std::string> ran;
int call = 0;
loop_timers* rearming = nullptr;
const loop_clock::time_point start{};

void record(int value) { ran.push_back(std::to_string(value) + "@" + std::to_string(call)); }
// Arms itself again at once, as a frame tick re-arms itself.
void record_and_rearm(int value) {
  record(value);
  rearming->arm(start, 0, record_and_rearm, value + 1);
}

class LoopTimers : public ::testing::Test {
 protected:
  void SetUp() override {
    ran.clear();
    call = 0;
    rearming = &timers;
  }
  int run_at(std::chrono::milliseconds at) {
    ++call;
    return timers.run_due(start + at);
  }
  loop_timers timers;
};

TEST_F(LoopTimers, SleepLastsUntilTheFirstIsDueAndNoLongerThanTheLongest) {
  struct {
    const char* name;
    std::vector<uint32_t> delays_ms;
    std::chrono::milliseconds now;
    std::chrono::nanoseconds expected;
  } cases[] = {
      {"none armed: the longest", {}, 0ms, 100ms},
      {"one ahead", {16}, 0ms, 16ms},
      {"the earliest of several", {40, 8, 16}, 0ms, 8ms},
      {"beyond the longest", {250}, 0ms, 100ms},
      {"partly gone", {16}, 10ms, 6ms},
      {"due now", {16}, 16ms, 0ms},
      {"overdue: zero, not negative", {16}, 30ms, 0ms},
  };
  for (const auto& c : cases) {
    loop_timers t;
    for (uint32_t d : c.delays_ms) t.arm(start, d, record, 0);
    EXPECT_EQ(t.time_until_next(start + c.now, platform::longest_loop_sleep), c.expected) << c.name;
  }
}

TEST_F(LoopTimers, RunsWhatIsDueEarliestFirstAndLeavesTheRest) {
  timers.arm(start, 30, record, 3);
  timers.arm(start, 10, record, 1);
  timers.arm(start, 20, record, 2);
  timers.arm(start, 10, record, 11);  // as early as 1, armed after it
  EXPECT_EQ(run_at(5ms), 0);
  EXPECT_EQ(run_at(20ms), 3);
  EXPECT_EQ(timers.time_until_next(start + 20ms, 100ms), 10ms);
  EXPECT_EQ(run_at(30ms), 1);
  EXPECT_TRUE(timers.empty());
  EXPECT_EQ(ran, (std::vector<std::string>{"1@2", "11@2", "2@2", "3@3"}));
}

// A tick that re-arms itself due at once runs once per call: the loop gets
// back to its input in between.
TEST_F(LoopTimers, ATimerArmedWhileRunningWaitsForTheNextCall) {
  timers.arm(start, 0, record_and_rearm, 1);
  EXPECT_EQ(run_at(0ms), 1);
  EXPECT_EQ(run_at(0ms), 1);
  EXPECT_EQ(ran, (std::vector<std::string>{"1@1", "2@2"}));
  EXPECT_FALSE(timers.empty());
}

// The window library runs its timer by id: taken once, then gone.
TEST_F(LoopTimers, TakenByIdOnce) {
  const int expected_id = timers.next_id();
  const int id = timers.arm(start, 16, record, 7);
  EXPECT_EQ(id, expected_id);
  timers.arm(start, 50, record, 8);
  auto t = timers.take(id);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->value, 7);
  EXPECT_EQ(t->due, start + 16ms);
  EXPECT_FALSE(timers.take(id).has_value());
  EXPECT_EQ(timers.time_until_next(start, 100ms), 50ms);
}

}  // namespace
