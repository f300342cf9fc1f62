// Which front end runs, and the options taken out of the command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/startup.h"

namespace {

// Checks the choice of front end against a table of cases, then the removal of its options from an
// argument list. The table fixes the precedence: the lines option beats the terminal option,
// either one beats the display, and a display gives a window even without ttys. With neither
// option nor display, the terminal needs ttys and a term that is not null, empty or "dumb".
TEST(front_end_choice, options_then_display_then_terminal_then_lines) {
  struct choice_case {
    bool terminal_option, lines_option, display, ttys;
    const char* term;
    front_end expected;
  };
  const choice_case cases[] = {
      {false, false, true, true, "xterm", front_end::window},
      {false, false, true, false, "xterm", front_end::window},
      {false, false, false, true, "xterm-256color", front_end::terminal},
      {false, false, false, true, "linux", front_end::terminal},
      {false, false, false, true, "dumb", front_end::lines},
      {false, false, false, true, "", front_end::lines},
      {false, false, false, true, nullptr, front_end::lines},
      {false, false, false, false, "xterm", front_end::lines},  // pipes
      {true, false, true, false, "dumb", front_end::terminal},  // asked for
      {false, true, true, true, "xterm", front_end::lines},
      {true, true, true, true, "xterm", front_end::lines},
  };
  for (const auto& c : cases)
    EXPECT_EQ(choose_front_end({c.terminal_option, c.lines_option}, c.display, c.ttys, c.term),
              c.expected)
        << c.terminal_option << c.lines_option << c.display << c.ttys << (c.term ? c.term : "null");
}

TEST(front_end_choice, options_are_not_part_of_the_command_line) {
  std::vector<std::string> words = {"zukunftswert", "a", "--lines", "b c", "--terminal"};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int argc = 5;
  // Count and array change in place: the two options go, the other three words close up in order,
  // and the null ending the array moves to argv[3].
  front_end_request r = take_front_end_options(argc, argv.data());
  EXPECT_TRUE(r.terminal_option);
  EXPECT_TRUE(r.lines_option);
  ASSERT_EQ(argc, 3);
  EXPECT_EQ(join_arguments(argc, argv.data()), "a b c");
  EXPECT_EQ(argv[3], nullptr);
}

}  // namespace
