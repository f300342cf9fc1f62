/*
 * Checks the interest arithmetic down to the exact single-precision result, and what happens to a
 * chain marker that ends the command line. The arithmetic tests pass the term and the rate per
 * period on to the final value and then read the shared new_error. The chain tests work on real
 * files: the fixture makes a temporary folder the current directory, a test writes a state file
 * and sets the global command_line, and chain_state_check then shows its effect in three places:
 * the current directory, the file and the command line.
 */
#include "calculator/calculator.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>

#include "errors/errors.h"
#include "platform/platform.h"
#include "runtime/startup.h"
#include "strings/rt_string.h"

namespace {

class CalculatorArithmeticTest : public ::testing::Test {
 protected:
  // new_error is global and keeps its value until it is cleared, so an error left by one test
  // would spoil the next one's check for 0.
  void SetUp() override { new_error = 0; }
};

// The whole formula of lines 114 to 160 with a fresh P per row.
float run_formula(float K, float P, float M, float N, float MO) {
  float J = term_in_years(N, MO);
  float rate = rate_per_period(P, M);
  return future_value(K, rate, M, J);
}

// Months count as twelfths of a year: 2 years and 6 months give 2 + 6/12 = 2.5. Halves are exact
// in binary, so plain equality holds.
TEST_F(CalculatorArithmeticTest, TermInYears) {
  EXPECT_EQ(term_in_years(2, 6), 2.5f);
  EXPECT_EQ(term_in_years(10, 0), 10.0f);
  EXPECT_EQ(term_in_years(0, 6), 0.5f);
  EXPECT_EQ(term_in_years(0, 0), 0.0f);
}

TEST_F(CalculatorArithmeticTest, FutureValueRows) {
  // The exact single-precision results.
  EXPECT_EQ(run_formula(1000, 5, 1, 10, 0), 1628.8939f);
  // Exact arithmetic gives about 1647.01 here. The rounding of the monthly growth factor to a
  // single is carried through 120 periods and moves the result to 1647.0205, so a change to double
  // precision would fail this line.
  EXPECT_EQ(run_formula(1000, 5, 12, 10, 0), 1647.0205f);
  EXPECT_EQ(new_error, 0);
}

TEST_F(CalculatorArithmeticTest, ZeroPeriodsGiveTheCapital) {
  // M = 0: the rate becomes infinite or NaN without an error, the exponent
  // is 0, and anything to the power 0 is 1.
  EXPECT_EQ(run_formula(1000, 5, 0, 10, 0), 1000.0f);
  // 0/0 makes the rate NaN where the row above has infinity; both must vanish under the exponent
  // 0.
  EXPECT_EQ(run_formula(1000, 0, 0, 10, 0), 1000.0f);
  EXPECT_TRUE(std::isinf(rate_per_period(5, 0)));
  EXPECT_TRUE(std::isnan(rate_per_period(0, 0)));
  // The exponent is 0 by the other route: 12 periods a year, but a term of 0 years.
  EXPECT_EQ(run_formula(1000, 5, 12, 0, 0), 1000.0f);
  EXPECT_EQ(new_error, 0);
}

TEST_F(CalculatorArithmeticTest, NegativeBaseWithBrokenExponentRaisesFive) {
  // -300 % per year, one period, half a year: base -2, exponent 0.5.
  float Z = run_formula(1000, -300, 1, 0, 6);
  // The failure is reported through new_error and the result is 0, not the NaN that a plain power
  // function gives.
  EXPECT_EQ(new_error, 5);
  EXPECT_EQ(Z, 0.0f);
  // A whole exponent is fine: (-2)^2 * 1000.
  new_error = 0;
  EXPECT_EQ(run_formula(1000, -300, 1, 2, 0), 4000.0f);
  EXPECT_EQ(new_error, 0);
}

TEST_F(CalculatorArithmeticTest, RoundingToCentsAtHalves) {
  struct {
    float in;
    float out;
  } cases[] = {
      {1628.8939f, 1628.89f}, {1647.0205f, 1647.02f},
      {0.125f, 0.13f},    // exactly 12.5 hundredths rounds up
      {-0.125f, -0.12f},  // floor(-12.5 + 0.5) = -12
      {-0.005f, 0.0f},    // -0.5 hundredths becomes 0
      {2.5f, 2.5f},           {0.0f, 0.0f},
  };
  // Equality takes -0.0 and 0.0 as the same, so the row for -0.005 does not fix the sign of the
  // zero.
  for (const auto& c : cases) EXPECT_EQ(round_to_cents(c.in), c.out) << c.in;
  // -0.005 as a single is slightly below -0.005: t = -0.5 exactly in single.
  EXPECT_EQ(-0.005f * 100.0f, -0.5f);
}

TEST(ChainMarkerTest, MarkerDetection) {
  const std::string marker = "(unique-tag:=/@*$+-)chain12a.tmp";
  // The marker is a tag of 20 characters followed by a file name of 12, and it is looked for at
  // the very end of the text.
  ASSERT_EQ(marker.size(), 32u);
  EXPECT_TRUE(chain_marker_present(marker));
  EXPECT_TRUE(chain_marker_present("a b " + marker));
  EXPECT_FALSE(chain_marker_present(""));
  EXPECT_FALSE(chain_marker_present("short.tmp"));
  EXPECT_FALSE(chain_marker_present("(unique-tag:=/@*$+-)chain12a.txt"));
  EXPECT_FALSE(chain_marker_present("(unique-tag:=/@*$+-)chaim12a.tmp"));
  // This text also has 32 characters, but the tag starts one place late, so the length alone is
  // not enough.
  EXPECT_FALSE(chain_marker_present("x(unique-tag:=/@*$+-)chain12a.tm"));

  // The tag itself contains a slash, so only the twelve characters of the file name may be
  // searched for separators.
  EXPECT_TRUE(chain_marker_safe(marker));
  // Twelve-character names with a separator: present, but not honoured.
  for (const std::string unsafe :
       {"(unique-tag:=/@*$+-)chain/ab.tmp", "(unique-tag:=/@*$+-)chain\\ab.tmp"}) {
    EXPECT_TRUE(chain_marker_present(unsafe)) << unsafe;
    EXPECT_FALSE(chain_marker_safe(unsafe)) << unsafe;
  }
}

// The whole check on real files: a state file in a temporary folder that
// is the current directory, as the program folder is at start-up.
class ChainStateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    string_store_startup();
    namespace fs = std::filesystem;
    for (int attempt = 0; base.empty() && attempt < 100; ++attempt) {
      fs::path candidate = fs::temp_directory_path() /
                           ("zw-chain-" + std::to_string(std::random_device{}() % 1000000));
      // create_directory returns false for a folder that already exists, so a taken name is tried
      // again. TearDown deletes the whole tree, which must therefore be the test's own.
      if (fs::create_directory(candidate)) base = candidate;
    }
    ASSERT_FALSE(base.empty());
    // The blank in the name checks that the whole line is taken as the path, not just its first
    // word.
    target = base / "target dir";
    ASSERT_TRUE(fs::create_directory(target));
    saved_cwd = fs::current_path();
    fs::current_path(base);
#ifndef _WIN32
    // A check that blocks ends the test instead of hanging it.
    alarm(10);
#endif
  }
  void TearDown() override {
#ifndef _WIN32
    // The alarm belongs to the process; left running, it would end a later test.
    alarm(0);
#endif
    // The old directory is restored first because Windows does not remove a folder that is a
    // process's current directory.
    std::filesystem::current_path(saved_cwd);
    std::filesystem::remove_all(base);
  }

  // The characters are copied by count and the length is set explicitly; command_line_text relies
  // on that length, not on a terminating zero.
  void set_command_line(const std::string& text) {
    command_line = string_new(static_cast<uint32_t>(text.size()), 0);
    std::memcpy(command_line->chars, text.data(), text.size());
    command_line->length = static_cast<int32_t>(text.size());
  }
  std::string command_line_text() {
    return std::string(command_line->chars, static_cast<size_t>(command_line->length));
  }
  static std::filesystem::path current_directory() { return std::filesystem::current_path(); }
  // Binary mode keeps "\n" a single byte on Windows too. The temporary stream closes at the end of
  // the statement, so the file is complete before the check reads it.
  static void write_file(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }

  std::filesystem::path base, target, saved_cwd;
};

TEST_F(ChainStateCheck, AStateFileIsReadDeletedAndItsDirectoryEntered) {
  write_file("chain12a.tmp", target.string() + "\nsecond line\n");
  set_command_line("prog arg (unique-tag:=/@*$+-)chain12a.tmp");
  chain_state_check();
  EXPECT_EQ(current_directory(), target);
  EXPECT_FALSE(std::filesystem::exists(base / "chain12a.tmp"));
  // The blank before the marker goes with it.
  EXPECT_EQ(command_line_text(), "prog arg");
}

TEST_F(ChainStateCheck, WithoutAUsableStateFileTheDirectoryStaysAndTheMarkerGoes) {
  const std::string long_line(platform::path_length_limit() + 10, 'a');
  struct {
    const char* name;
    std::function<void()> make;
    // True for entries that are not regular files: they are neither read nor deleted.
    bool file_remains;
  } cases[] = {
      {"missing file", [] {}, false},
      {"directory that cannot be entered",
       [] { write_file("chain12a.tmp", "/nonexistent/zw-chain\n"); }, false},
      {"over-long line", [&] { write_file("chain12a.tmp", long_line + "\n"); }, false},
#ifndef _WIN32
      {"pipe", [] { ASSERT_EQ(mkfifo("chain12a.tmp", 0600), 0); }, true},
      {"device", [] { ASSERT_EQ(symlink("/dev/zero", "chain12a.tmp"), 0); }, true},
#endif
      {"directory", [] { ASSERT_TRUE(std::filesystem::create_directory("chain12a.tmp")); }, true},
  };
  for (auto& c : cases) {
    c.make();
    // Only the unreachable directory is read; everything else reads as none.
    EXPECT_EQ(
        read_chain_state_directory("chain12a.tmp"),
        std::string(c.name) == "directory that cannot be entered" ? "/nonexistent/zw-chain" : "")
        << c.name;
    set_command_line("prog (unique-tag:=/@*$+-)chain12a.tmp");
    chain_state_check();
    EXPECT_EQ(current_directory(), base) << c.name;
    EXPECT_EQ(command_line_text(), "prog") << c.name;
    // symlink_status looks at the link itself, so the link to the device counts as present
    // whatever it points to.
    EXPECT_EQ(std::filesystem::symlink_status(base / "chain12a.tmp").type() !=
                  std::filesystem::file_type::not_found,
              c.file_remains)
        << c.name;
    // Clears what the case left, since the next mkfifo, symlink or create_directory needs the name
    // free. For a link, only the link goes.
    std::filesystem::remove_all(base / "chain12a.tmp");
  }
}

TEST_F(ChainStateCheck, ANameWithASeparatorIsNotFollowed) {
  // With this folder the name leads to a real, readable state file, so only the check of the name
  // can stop it from being followed.
  ASSERT_TRUE(std::filesystem::create_directory("chain"));
  write_file("chain/ab.tmp", target.string() + "\n");
  set_command_line("prog (unique-tag:=/@*$+-)chain/ab.tmp");
  chain_state_check();
  EXPECT_EQ(current_directory(), base);
  EXPECT_TRUE(std::filesystem::exists(base / "chain" / "ab.tmp"));
  // A refused name leaves the command line whole, whereas a marker with an acceptable name is cut
  // off even when its file is unusable.
  EXPECT_EQ(command_line_text(), "prog (unique-tag:=/@*$+-)chain/ab.tmp");
}

}  // namespace
