// The program file asked for its version or its usage: answered on standard
// output before any window opens (so it works without a display); any other
// command line reaches the program unchanged.
#include "runtime/program_info.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

// No display at all, and pipes for standard input and output: the program
// itself runs in line mode.
const std::vector<std::string> no_display = {"DISPLAY="};

TEST(ProgramInfo, VersionAndHelpAnswerWithoutADisplay) {
  struct asked {
    const char* argument;
    std::string expected;
  };
  const asked cases[] = {{"--version", program_version_text()}, {"--help", program_help_text()}};
  for (const asked& c : cases) {
    child_result r = run_child(ZW_PROGRAM_PATH, {c.argument}, "", 5000, no_display);
    EXPECT_FALSE(r.timed_out) << c.argument;
    EXPECT_EQ(r.exit_status, 0) << c.argument;
    EXPECT_EQ(r.out, c.expected) << c.argument;
    EXPECT_EQ(r.err, "") << c.argument;
  }
  EXPECT_TRUE(std::regex_match(program_version_text(),
                               std::regex("zukunftswert [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << program_version_text();
}

TEST(ProgramInfo, EveryOtherCommandLineReachesTheProgram) {
  // The program starts in line mode, as it does with no arguments, and
  // ends at its first prompt for want of input.
  const std::vector<std::vector<std::string>> lines = {{"--help", "extra"},
                                                       {"extra", "--help"},
                                                       {"--version", "--help"},
                                                       {"-h"},
                                                       {"--HELP"},
                                                       {"--help="},
                                                       {""}};
  for (const auto& args : lines) {
    std::string shown = args.empty() ? "" : args[0] + (args.size() > 1 ? " " + args[1] : "");
    child_result r = run_child(ZW_PROGRAM_PATH, args, "", 10000, no_display);
    EXPECT_FALSE(r.timed_out) << shown;
    EXPECT_EQ(r.exit_status, 2) << shown;
    EXPECT_EQ(r.out, "Zukunftswert einer Kapitalanlage\n\nAnfangskapital? \n") << shown;
    EXPECT_EQ(r.err, "zukunftswert: input ended while the program was waiting for it\n") << shown;
  }
}

}  // namespace
