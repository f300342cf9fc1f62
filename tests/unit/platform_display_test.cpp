// The display our own connections open: published from the command line or
// the environment before any other thread starts, as the window library
// will choose it, and never rewritten while those threads may read it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/private/platform_state.h"
// After the test framework: Xlib defines names such as None. X11 only.
#include <X11/Xlib.h>

namespace {

TEST(DisplayName, PublishedFromTheOptionOrTheEnvironmentBeforeTheWindowExists) {
  struct name_case {
    const char* name;
    const char* environment;  // null: $DISPLAY unset
    std::vector<std::string> arguments;
    const char* expected;  // null: Xlib's own default
  } cases[] = {
      {"environment", ":77", {}, ":77"},
      {"option over environment", ":77", {"-display", ":78"}, ":78"},
      {"option without environment", nullptr, {"-display", "host:5.1"}, "host:5.1"},
      {"option without a value", ":79", {"x", "-display"}, ":79"},
      {"neither", nullptr, {"x"}, nullptr},
  };
  for (const name_case& c : cases) {
    platform::set_display_name(nullptr);
    if (c.environment)
      setenv("DISPLAY", c.environment, 1);
    else
      unsetenv("DISPLAY");
    std::vector<std::string> words = {"program"};
    words.insert(words.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    platform::note_display_argument(static_cast<int>(argv.size()), argv.data());
    const char* published = platform::display_name();
    if (c.expected == nullptr) {
      EXPECT_EQ(published, nullptr) << c.name;
    } else {
      ASSERT_NE(published, nullptr) << c.name;
      EXPECT_STREQ(published, c.expected) << c.name;
    }
  }
}

}  // namespace
