// The whole calculator without a window: the real program, timer and
// housekeeping threads, keys fed one by one through the keyboard callbacks,
// the page cells read back as text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "headless_run.h"

namespace {

std::string repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

TEST(CalculatorHeadless, ResultTableTypedKeyByKey) {
  struct row {
    const char* capital;
    const char* rate;
    const char* periods;
    const char* term;
    const char* result;
  } rows[] = {
      {"1000", "5", "12", "10,0", "Zukunftswert 1647.02 "},
      {"1000", "5", "1", "10,0", "Zukunftswert 1628.89 "},
      {"1000", "5", "4", "10,0", "Zukunftswert 1643.62 "},
      {"1000", "5", "12", "0,6", "Zukunftswert 1025.26 "},
      {"1000", "0", "12", "10,0", "Zukunftswert 1000 "},
      {"100", "100", "1", "10,0", "Zukunftswert 102400 "},
      {"1", "10", "1", "1,0", "Zukunftswert 1.1 "},
      {"1000000", "10", "12", "30,0", "Zukunftswert 1.983734E+07 "},
  };
  std::string script = "wait_for Anfangskapital?\n";
  for (const row& r : rows)
    script += round_script(r.capital, r.rate, r.periods, r.term) +
              "screen\nkey Space\ntype 1\nkey Enter\n";
  script += "close\nwait_exit 3000\n";
  headless_run run = run_headless(script, "", 60000);
  ASSERT_FALSE(run.process.timed_out);
  EXPECT_EQ(run.process.exit_status, 0);
  ASSERT_EQ(run.screens.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const headless_screen& s = run.screens[i];
    const std::string result = rows[i].result;
    EXPECT_EQ(s.rows[6].substr(0, result.size() + 1), result + " ") << "row " << i;
    EXPECT_EQ(s.row(3), std::string("Anfangskapital? ") + rows[i].capital);
    EXPECT_EQ(s.row(6), std::string("Anzahl der Jahre? ") + rows[i].term);
    // The line end after the result and an empty line: the cursor waits on row 9.
    EXPECT_EQ(s.row(8), "");
    EXPECT_EQ(s.cursor_row, 9);
    EXPECT_EQ(s.cursor_column, 1);
  }
  EXPECT_TRUE(run.boxes.empty());
}

TEST(CalculatorHeadless, LineEditing) {
  std::string script =
      "wait_for Anfangskapital?\n"
      // One field: a comma, letters, a plus and arrows are refused.
      "type 5\ntype ,\ntype +x\nkey Left\nkey Up\nkey F1\nkey F12\nkey Home\nkey Delete\n"
      "screen\nstate\n"
      // Backspace after 123 leaves 12 on the page and in the variable.
      "key Backspace\ntype 123\nkey Backspace\nscreen\nstate\nkey Enter\n"
      "type 5\nkey Enter\ntype 12\nkey Enter\n"
      // Two fields: 12,5.
      "type 12,5\nstate\nkey Enter\nstate\nscreen\n"
      "close\nwait_exit 3000\n";
  headless_run run = run_headless(script);
  ASSERT_FALSE(run.process.timed_out);
  EXPECT_EQ(run.process.exit_status, 0);
  ASSERT_EQ(run.screens.size(), 3u);
  EXPECT_EQ(run.screens[0].row(3), "Anfangskapital? 5");
  EXPECT_EQ(run.screens[0].cursor_column, 18);
  EXPECT_EQ(run.screens[0].cursor_visible, 1);
  EXPECT_EQ(run.screens[1].row(3), "Anfangskapital? 12");
  ASSERT_EQ(run.states.size(), 4u);
  EXPECT_NE(run.states[0].find("K=5 "), std::string::npos) << run.states[0];
  EXPECT_NE(run.states[1].find("K=12 "), std::string::npos) << run.states[1];
  EXPECT_NE(run.states[2].find("N=12 MO=5 "), std::string::npos) << run.states[2];
  // After Enter: line 114 and 140 have run.
  EXPECT_NE(run.states[3].find("J=12.416667 "), std::string::npos) << run.states[3];
  EXPECT_EQ(run.screens[2].row(6), "Anzahl der Jahre? 12,5");
}

TEST(CalculatorHeadless, LongLineWrapsAndBackspaceRedrawsTheSameWrap) {
  // "Anzahl der Jahre? " ends in column 18; 39 + 1 + 30 characters run to
  // column 88, that is 8 characters into row 7.
  std::string first = repeat('1', 39), second = repeat('2', 30);
  std::string script = "wait_for Anfangskapital?\n" +
                       std::string("type 1\nkey Enter\ntype 1\nkey Enter\ntype 1\nkey Enter\n") +
                       "type " + first + "," + second + "\nscreen\n" +
                       "key Backspace\nkey Backspace\nscreen\n"
                       "burst 9\nsync\nscreen\n"
                       "close\nwait_exit 3000\n";
  headless_run run = run_headless(script);
  ASSERT_FALSE(run.process.timed_out);
  EXPECT_EQ(run.process.exit_status, 0);
  ASSERT_EQ(run.screens.size(), 3u);
  std::string line = first + "," + second;
  std::string row6 = "Anzahl der Jahre? " + line.substr(0, 62);
  EXPECT_EQ(run.screens[0].row(6), row6);
  EXPECT_EQ(run.screens[0].row(7), line.substr(62));
  EXPECT_EQ(run.screens[0].cursor_row, 7);
  EXPECT_EQ(run.screens[0].cursor_column, 9);
  // Two taken back: the same wrap, two characters shorter.
  EXPECT_EQ(run.screens[1].row(6), row6);
  EXPECT_EQ(run.screens[1].row(7), line.substr(62, 6));
  EXPECT_EQ(run.screens[1].cursor_column, 7);
  // A 9 in the second field is accepted again where the 2s were.
  EXPECT_EQ(run.screens[2].row(7), line.substr(62, 6) + "9");
}

TEST(CalculatorHeadless, RepeatKeepsVariablesAndTheWaitKeyStartsTheAnswer) {
  std::string script = "wait_for Anfangskapital?\n" + round_script("1000", "5", "12", "10,0") +
                       // The key that ends the wait is the first character of the answer.
                       "type 1\nscreen\nkey Enter\nscreen\nstate\n"
                       "close\nwait_exit 3000\n";
  headless_run run = run_headless(script);
  ASSERT_FALSE(run.process.timed_out);
  EXPECT_EQ(run.process.exit_status, 0);
  ASSERT_EQ(run.screens.size(), 2u);
  EXPECT_EQ(run.screens[0].row(9), "noch einmal? (J=1 N=0)? 1");
  // Answer 1: cleared, started over; the variables keep their values until
  // the next input overwrites them (P holds the rate per period by now).
  EXPECT_EQ(run.screens[1].row(1), "Zukunftswert einer Kapitalanlage");
  EXPECT_EQ(run.screens[1].row(3), "Anfangskapital?");
  for (int r = 4; r <= 25; ++r) EXPECT_EQ(run.screens[1].row(r), "") << r;
  ASSERT_EQ(run.states.size(), 1u);
  EXPECT_NE(run.states[0].find("M=12 N=10 MO=0 J=10 "), std::string::npos) << run.states[0];
  EXPECT_NE(run.states[0].find("A=1"), std::string::npos) << run.states[0];
  EXPECT_NE(run.states[0].find("K=0 "), std::string::npos)
      << run.states[0];  // cleared by the input
}

TEST(CalculatorHeadless, ClosingPromptIgnoresEarlierKeysAndEndsOnTheNextOne) {
  std::string script = "wait_for Anfangskapital?\n" + round_script("1", "10", "1", "1,0") +
                       "key Space\ntype 0\n"
                       // Enter ends the answer; the keys right behind it reach
                       // the buffer before the prompt and are thrown away.
                       "burst \rzzz\nwait_for Press any key to continue\nsleep 500\nscreen\n"
                       "key Space\nwait_exit 3000\n";
  headless_run run = run_headless(script);
  ASSERT_FALSE(run.process.timed_out);
  EXPECT_EQ(run.process.exit_status, 0);
  EXPECT_EQ(run.process.out.find("TIMEOUT"), std::string::npos);
  ASSERT_EQ(run.screens.size(), 1u);  // still running half a second later
  const headless_screen& s = run.screens[0];
  EXPECT_EQ(s.row(25), "Press any key to continue");
  for (int r = 1; r <= 24; ++r) EXPECT_EQ(s.row(r), "") << r;
  EXPECT_EQ(s.cursor_row, 25);
  EXPECT_EQ(s.cursor_column, 26);
}

TEST(CalculatorHeadless, KeysTypedAheadAreKeptUpToFifteen) {
  // Twenty digits at once while the program sleeps in its 10 ms poll: the
  // buffer holds fifteen, the rest are dropped.
  std::string script =
      "wait_for Anfangskapital?\nburst 12345678901234567890\nsync\nscreen\nclose\n"
      "wait_exit 3000\n";
  headless_run run = run_headless(script);
  ASSERT_FALSE(run.process.timed_out);
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_EQ(run.screens[0].row(3), "Anfangskapital? 123456789012345");
}

// Whatever stands in the state file's place, the program starts normally
// and a close ends it: a pipe or a device must not hold the program thread.
TEST(CalculatorHeadless, ChainStateFileThatIsNoFileStillStartsAndCloses) {
  const std::filesystem::path folder = std::filesystem::path(CALC_HEADLESS_PATH).parent_path();
  const std::filesystem::path state_file = folder / "chainzzz.tmp";
  const std::string long_line(PATH_MAX + 10, '/');
  struct {
    const char* name;
    std::function<bool()> make;
  } cases[] = {
      {"pipe", [&] { return mkfifo(state_file.c_str(), 0600) == 0; }},
      {"device", [&] { return symlink("/dev/zero", state_file.c_str()) == 0; }},
      {"directory", [&] { return mkdir(state_file.c_str(), 0700) == 0; }},
      {"over-long line", [&] { return bool(std::ofstream(state_file) << long_line << "\n"); }},
  };
  for (auto& c : cases) {
    std::filesystem::remove_all(state_file);
    ASSERT_TRUE(c.make()) << c.name;
    headless_run run = run_headless("wait_for Anfangskapital?\nscreen\nclose\nwait_exit 3000\n", "",
                                    30000, {"(unique-tag:=/@*$+-)chainzzz.tmp"});
    std::filesystem::remove_all(state_file);
    ASSERT_FALSE(run.process.timed_out) << c.name;
    EXPECT_EQ(run.process.exit_status, 0) << c.name;
    ASSERT_EQ(run.screens.size(), 1u) << c.name;
    EXPECT_EQ(run.screens[0].row(3), "Anfangskapital?") << c.name;
  }
}

}  // namespace
