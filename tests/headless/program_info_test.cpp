// The program file asked for its version or its usage: answered on standard
// output before any window opens (so it works without a display); a command
// line it does not take is refused the same way; the rest reaches the
// program.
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
  const std::string help = program_help_text(platform::program_file::window_and_terminal);
  const asked cases[] = {{"--version", program_version_text()},
                         {"-V", program_version_text()},
                         {"--help", help},
                         {"-h", help}};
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

// The statuses the help text names are the ones the program ends with.
TEST(ProgramInfo, HelpNamesTheStatuses) {
  for (auto file : {platform::program_file::window_and_terminal,
                    platform::program_file::console_only, platform::program_file::window_only}) {
    const std::string help = program_help_text(file);
    EXPECT_NE(help.find("\n  64 "), std::string::npos) << help;
    EXPECT_EQ(help.find("no display"), std::string::npos) << help;
  }
  // The console program speaks of its shells, not of a POSIX one.
  const std::string console = program_help_text(platform::program_file::console_only);
  for (const char* foreign : {"printf", "TERM", "-display", "X display", "Alt+Enter"})
    EXPECT_EQ(console.find(foreign), std::string::npos) << foreign;
  EXPECT_NE(console.find("cmd.exe"), std::string::npos);
  EXPECT_NE(console.find("PowerShell"), std::string::npos);
}

// An option the program does not know, an option without its value, or an
// argument it takes nothing from: one usage line on standard error and the
// usage status, and neither the calculator nor a window.
TEST(ProgramInfo, CommandLinesItDoesNotTakeAreRefused) {
  struct refused {
    std::vector<std::string> args;
    const char* fault;
  };
  const refused cases[] = {
      {{"--hlep"}, "unknown option '--hlep'"},
      {{"--HELP"}, "unknown option '--HELP'"},
      {{"--help="}, "unknown option '--help='"},
      {{"-x", "--lines"}, "unknown option '-x'"},
      {{"--lines", "--"}, "unknown option '--'"},
      {{"--help", "extra"}, "unexpected argument 'extra'"},
      {{"extra", "--help"}, "unexpected argument 'extra'"},
      {{"--lines", "1000"}, "unexpected argument '1000'"},
      {{""}, "unexpected argument ''"},
      {{"--version", "--help"}, "'--version' goes alone"},
      {{"--lines", "-h"}, "'-h' goes alone"},
      {{"-display"}, "option '-display' needs a value"},
  };
  for (const refused& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    child_result r = run_child(ZW_PROGRAM_PATH, c.args, "", 5000, no_display);
    EXPECT_FALSE(r.timed_out) << shown;
    EXPECT_EQ(r.exit_status, usage_error_status) << shown;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(r.err, std::string("zukunftswert: ") + c.fault +
                         "; usage: zukunftswert [--terminal | --lines] | --help | --version\n")
        << shown;
  }
}

// What the program takes: its front-end options, the window library's own
// options, and the other arguments of a chained start. It starts in line
// mode and ends at its first prompt for want of input.
TEST(ProgramInfo, CommandLinesItTakesReachTheProgram) {
  const std::vector<std::vector<std::string>> lines = {
      {},
      {"--lines"},
      {"--lines", "--lines"},
      {"--lines", "-display", ":99", "-iconic"},
      {"-geometry", "+10+10", "--lines"},
      {"first", "(unique-tag:=/@*$+-)chainyyy.tmp"}};
  for (const auto& args : lines) {
    std::string shown;
    for (const std::string& a : args) shown += "[" + a + "]";
    child_result r = run_child(ZW_PROGRAM_PATH, args, "", 10000, no_display);
    EXPECT_FALSE(r.timed_out) << shown;
    EXPECT_EQ(r.exit_status, 2) << shown;
    EXPECT_EQ(r.out, "Zukunftswert einer Kapitalanlage\n\nAnfangskapital? \n") << shown;
    EXPECT_EQ(r.err, "zukunftswert: input ended while the program was waiting for it\n") << shown;
  }
}

}  // namespace
