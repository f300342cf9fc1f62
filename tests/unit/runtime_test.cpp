#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "console/image.h"
#include "runtime/startup.h"
#include "runtime/threads.h"

namespace {

TEST(StartupTest, ProgramFolderCut) {
  struct {
    const char* path;
    const char* folder;
  } cases[] = {
      {"/usr/local/bin/zukunftswert", "/usr/local/bin"},
      {"/zukunftswert", ""},
      {"C:\\PROGS\\ZINS.EXE", "C:\\PROGS"},
      {"C:\\ZINS.EXE", "C:"},
      {"C:ZINS.EXE", "C:"},
      {"dir/sub\\name", "dir/sub"},
      {"zukunftswert", "zukunftswert"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(program_folder(c.path), c.folder) << c.path;
}

TEST(StartupTest, CommandLineJoinsArgumentsWithSingleBlanks) {
  auto join = [](std::vector<std::string> words) {
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    return join_arguments(static_cast<int>(argv.size()), argv.data());
  };
  EXPECT_EQ(join({"prog"}), "");
  EXPECT_EQ(join({"prog", "a"}), "a");
  EXPECT_EQ(join({"prog", "a", "b c"}), "a b c");
  EXPECT_EQ(join({"prog", "", "x"}), " x");
}

TEST(StartupTest, MidnightOffset) {
  EXPECT_EQ(midnight_offset_from(0, 0, 0, 0), 0);
  EXPECT_EQ(midnight_offset_from(12, 0, 0, 0), 43200000);
  EXPECT_EQ(midnight_offset_from(23, 59, 59, 999), 86399999);
}

// A made-up world for the clock alignment: one true time in microseconds
// (local time equals calendar time), a process clock that started at
// process_start_us, and time that passes with every reading.
namespace fake_time {
int64_t now_us = 0;
int64_t process_start_us = 0;
int64_t step_us = 0;             // after every reading
std::vector<int64_t> pauses_us;  // after the first readings, in turn
bool have_calendar = true;
bool have_local_time = true;
std::time_t local_time_asked = -1;

void pass() {
  if (!pauses_us.empty()) {
    now_us += pauses_us.front();
    pauses_us.erase(pauses_us.begin());
  } else {
    now_us += step_us;
  }
}
int32_t clock_ms() {
  auto ms = static_cast<int32_t>((now_us - process_start_us) / 1000);
  pass();
  return ms;
}
bool wall_clock(platform::wall_clock_reading& out) {
  out.second = static_cast<std::time_t>(now_us / 1000000);
  out.millisecond = static_cast<int32_t>(now_us % 1000000 / 1000);
  pass();
  return have_calendar;
}
bool local_time(std::time_t when, std::tm& out) {
  local_time_asked = when;
  out = {};
  out.tm_hour = static_cast<int>(when % 86400 / 3600);
  out.tm_min = static_cast<int>(when % 3600 / 60);
  out.tm_sec = static_cast<int>(when % 60);
  return have_local_time;
}
int32_t ms_since_midnight() { return static_cast<int32_t>(now_us / 1000 % 86400000); }
}  // namespace fake_time

constexpr int64_t day_us = 86400LL * 1000000;
constexpr int64_t some_day_us = 19000 * day_us;

// The gap from the counter to the true time, the shorter way round the day.
int32_t gap_ms(uint32_t counter_ms, int32_t true_ms) {
  int32_t gap = static_cast<int32_t>(counter_ms) - true_ms;
  if (gap > 43200000) gap -= 86400000;
  if (gap < -43200000) gap += 86400000;
  return gap;
}

TEST(StartupTest, TickCounterFollowsTheTimeOfDayFromTheFirstMillisecond) {
  struct {
    const char* name;
    int64_t start_us;          // true time when start-up reads the clocks
    int64_t process_start_us;  // sets the phase of the process clock
    int64_t step_us;
    std::vector<int64_t> pauses_us;
  } cases[] = {
      {"late in a second", some_day_us + 43200999700, some_day_us + 43199000000, 1, {}},
      {"on a second", some_day_us + 43201000000, some_day_us + 43199000600, 1, {}},
      {"early in a second", some_day_us + 43201000400, some_day_us + 43199000999, 0, {}},
      {"slow readings", some_day_us + 43201000100, some_day_us + 43199000300, 400, {}},
      {"pre-empted between readings",
       some_day_us + 43200998000,
       some_day_us + 43199000000,
       1,
       {5000, 1, 5000}},
      {"just before midnight", some_day_us + day_us - 300, some_day_us + 500, 1, {}},
      {"last millisecond of the day", some_day_us + day_us - 1000, some_day_us + 999, 1, {}},
      {"at midnight", some_day_us + day_us, some_day_us + 700, 1, {}},
  };
  for (const auto& c : cases) {
    fake_time::now_us = c.start_us;
    fake_time::process_start_us = c.process_start_us;
    fake_time::step_us = c.step_us;
    fake_time::pauses_us = c.pauses_us;
    fake_time::have_calendar = fake_time::have_local_time = true;
    const clock_alignment aligned =
        align_clock_with({fake_time::clock_ms, fake_time::wall_clock, fake_time::local_time});
    fake_time::pauses_us.clear();
    fake_time::step_us = 0;
    // Right after start-up and later on, across the next second and midnight.
    for (int64_t later_us : {0LL, 700LL, 1000LL, 1999LL, 999000LL, 2500000LL}) {
      const int64_t now = fake_time::now_us + later_us;
      fake_time::now_us = now;
      const uint32_t counter = milliseconds_since_midnight(
          fake_time::clock_ms(), aligned.clock_base_ms, aligned.midnight_offset_ms);
      EXPECT_LE(std::abs(gap_ms(counter, fake_time::ms_since_midnight())), 2)
          << c.name << ", " << later_us << " us later: counter " << counter << ", time "
          << fake_time::ms_since_midnight();
      fake_time::now_us = now - later_us;
    }
  }
}

TEST(StartupTest, TickCounterWithoutLocalTimeStartsAtMidnight) {
  fake_time::now_us = some_day_us + 43200500000;
  fake_time::process_start_us = some_day_us + 43190000000;
  fake_time::step_us = 1;
  fake_time::have_calendar = true;
  fake_time::have_local_time = false;
  const clock_alignment aligned =
      align_clock_with({fake_time::clock_ms, fake_time::wall_clock, fake_time::local_time});
  EXPECT_EQ(aligned.midnight_offset_ms, 0);
  EXPECT_EQ(aligned.clock_base_ms, 10500);

  // Without a calendar, the local time of second 0 is asked for.
  fake_time::have_calendar = false;
  fake_time::have_local_time = true;
  fake_time::local_time_asked = -1;
  const clock_alignment no_calendar =
      align_clock_with({fake_time::clock_ms, fake_time::wall_clock, fake_time::local_time});
  EXPECT_EQ(fake_time::local_time_asked, 0);
  EXPECT_EQ(no_calendar.midnight_offset_ms, 0);
}

// The system's own clocks: the counter read right after the alignment
// agrees with the local time of day that the C++ clock gives.
TEST(StartupTest, TickCounterAgreesWithTheSystemClockAfterStartup) {
  const clock_alignment aligned = align_clock_with(system_clock_sources());
  auto local_ms = [](std::chrono::system_clock::time_point when) {
    const std::time_t second = std::chrono::system_clock::to_time_t(when);
    const std::tm local = *std::localtime(&second);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() %
        1000;
    return static_cast<int32_t>((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 1000 +
                                (ms + 1000) % 1000);
  };
  // A reading whose bracketing calendar readings lie within a millisecond:
  // one where the thread was not pre-empted in the middle.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const auto before = std::chrono::system_clock::now();
    const uint32_t counter = milliseconds_since_midnight(
        platform::clock_ms(), aligned.clock_base_ms, aligned.midnight_offset_ms);
    const auto after = std::chrono::system_clock::now();
    if (after - before > std::chrono::milliseconds(1)) continue;
    EXPECT_GE(gap_ms(counter, local_ms(before)), -2) << "counter " << counter;
    EXPECT_LE(gap_ms(counter, local_ms(after)), 2) << "counter " << counter;
    return;
  }
  FAIL() << "no undisturbed reading of the clocks";
}

TEST(HousekeepingTest, TickCounter) {
  // Noon: 786240 ticks, stored low byte first at 0x46C.
  uint32_t noon = tick_count_at(5000, 5000, midnight_offset_from(12, 0, 0, 0));
  EXPECT_EQ(noon, 786240u);
  conventional_memory[0x46F] = 0xAB;
  store_tick_counter(noon);
  EXPECT_EQ(conventional_memory[0x46C], 0x40);
  EXPECT_EQ(conventional_memory[0x46D], 0xFF);
  EXPECT_EQ(conventional_memory[0x46E], 0x0B);
  EXPECT_EQ(conventional_memory[0x46F], 0xAB);  // left alone

  // One millisecond before midnight, then midnight itself.
  EXPECT_EQ(tick_count_at(86399999, 0, 0), 1572479u);
  EXPECT_EQ(tick_count_at(1000, 1000 - 1, midnight_offset_from(23, 59, 59, 999)), 0u);
  // The clock reading wraps in 32 bits; the count still lands inside a day.
  EXPECT_LT(tick_count_at(INT32_MIN + 5, INT32_MAX, 0), 1572480u);
}

}  // namespace
