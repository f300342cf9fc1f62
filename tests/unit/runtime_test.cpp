#include <gtest/gtest.h>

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
  EXPECT_EQ(midnight_offset_from(0, 0, 0), 0);
  EXPECT_EQ(midnight_offset_from(12, 0, 0), 43200000);
  EXPECT_EQ(midnight_offset_from(23, 59, 59), 86399000);
}

TEST(HousekeepingTest, TickCounter) {
  // Noon: 786240 ticks, stored low byte first at 0x46C.
  uint32_t noon = tick_count_at(5000, 5000, midnight_offset_from(12, 0, 0));
  EXPECT_EQ(noon, 786240u);
  conventional_memory[0x46F] = 0xAB;
  store_tick_counter(noon);
  EXPECT_EQ(conventional_memory[0x46C], 0x40);
  EXPECT_EQ(conventional_memory[0x46D], 0xFF);
  EXPECT_EQ(conventional_memory[0x46E], 0x0B);
  EXPECT_EQ(conventional_memory[0x46F], 0xAB);  // left alone

  // One millisecond before midnight, then midnight itself.
  EXPECT_EQ(tick_count_at(86399999, 0, 0), 1572479u);
  EXPECT_EQ(tick_count_at(1000, 1000 - 1, midnight_offset_from(23, 59, 59) + 999), 0u);
  // The clock reading wraps in 32 bits; the count still lands inside a day.
  EXPECT_LT(tick_count_at(INT32_MIN + 5, INT32_MAX, 0), 1572480u);
}

}  // namespace
