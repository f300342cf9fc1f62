/*
 * Checks error numbers from being raised to being shown: raise_error records a number in new_error
 * and sets event_pending, and error_dialog builds its box from that number and error_source_line,
 * then clears the error or ends the program. A fake message box keeps the calls made to it, so the
 * tests can read back style, text and caption. The error state is global and is reset before each
 * test. Cases that end the program run as death tests in a child process.
 */
#include "errors/errors.h"

#include <gtest/gtest.h>

#include "calculator/statement_frame.h"
#include "platform/platform.h"

namespace {

class ErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    new_error = 0;
    event_pending = 0;
    platform::use_fake_message_box({}, true);
  }
};

TEST_F(ErrorsTest, TextsOfListedAndUnlistedNumbers) {
  struct {
    int32_t number;
    const char* text;
  } cases[] = {
      {0, "No error"},
      {5, "Illegal function call"},
      {11, "Unprintable error"},  // only ever critical, never printed
      {15, "Unprintable error"},
      {76, "Path not found"},
      {77, "Unprintable error"},
      {258, "Invalid handle"},
      {300, "Memory region out of range"},
      {315, "_ASSERT failed (check console for description)"},
      {316, "Unprintable error"},
      {-1, "Unprintable error"},
  };
  for (const auto& c : cases) EXPECT_STREQ(error_text(c.number), c.text) << c.number;
}

TEST_F(ErrorsTest, FirstErrorWinsAndNonPositiveNumbersRecordFive) {
  raise_error(6);
  EXPECT_EQ(new_error, 6);
  EXPECT_EQ(event_pending, 1);
  raise_error(258);
  EXPECT_EQ(new_error, 6);

  for (int32_t n : {0, -3}) {
    // Without this reset the earlier number would stay, since a recorded error is not replaced by
    // a later one.
    new_error = 0;
    raise_error(n);
    EXPECT_EQ(new_error, 5) << n;
  }
  EXPECT_TRUE(platform::fake_message_box_calls().empty());
}

// Numbers 5 and 15 end with the question Continue?, while 300 is critical and has none. The
// caption keeps what follows the last slash or backslash, so a path mixing both still gives just
// its final name, and an empty path gives an empty name.
TEST_F(ErrorsTest, DialogMessageAndCaption) {
  EXPECT_EQ(error_dialog_message(5, 18),
            "Line: 18 (in main module)\nIllegal function call\nContinue?");
  EXPECT_EQ(error_dialog_message(300, 0), "Line: 0 (in main module)\nMemory region out of range");
  EXPECT_EQ(error_dialog_message(15, 3), "Line: 3 (in main module)\nUnprintable error\nContinue?");

  struct {
    int32_t number;
    const char* argument0;
    const char* caption;
  } cases[] = {
      {5, "/opt/calc/zukunftswert", "Unhandled Error #5 - zukunftswert"},
      {5, "C:\\prog\\ZINS.EXE", "Unhandled Error #5 - ZINS.EXE"},
      {5, "mixed/dir\\name", "Unhandled Error #5 - name"},
      {5, "plain", "Unhandled Error #5 - plain"},
      {300, "./calc", "Critical Error #300 - calc"},
      {315, "", "Critical Error #315 - "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_dialog_caption(c.number, c.argument0), c.caption) << c.argument0;
}

TEST_F(ErrorsTest, DialogYesAndFailedBoxClearTheError) {
  for (int answer : {platform::IDYES, 0}) {
    // Installing the fake again also empties its call list; otherwise the second pass would find
    // two calls.
    platform::use_fake_message_box({answer}, false);
    new_error = 5;
    error_source_line = 18;
    error_dialog();
    EXPECT_EQ(new_error, 0);
    auto calls = platform::fake_message_box_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].style, platform::MB_SYSTEMMODAL | platform::MB_YESNO);
    EXPECT_EQ(calls[0].text, "Line: 18 (in main module)\nIllegal function call\nContinue?");
    // Only the prefix is compared, as the rest depends on the program's name.
    EXPECT_EQ(calls[0].caption.rfind("Unhandled Error #5 - ", 0), 0u);
  }
}

using ErrorsDeathTest = ErrorsTest;

TEST_F(ErrorsDeathTest, CriticalNumbersShowTheirBoxAndEndWithStatusZero) {
  // This style runs the statement in a freshly started process, so the fake box is installed
  // inside it and its output is matched on stderr.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct {
    int32_t number;
    const char* expected;
  } cases[] = {
      {11, "caption=\"Critical Error\" style=0x1000 .*\nDivision by zero"},
      {257, "caption=\"Critical Error #1\" .*\nOut of memory"},
      {502, "caption=\"Critical Error #2\" .*\nOut of memory"},
      {516, "caption=\"Critical Error #16\" .*\nOut of memory"},
      {518, "caption=\"Critical Error #18\" .*\nOut of memory"},
      {271, "caption=\"Critical Error\" .*\nEND/SYSTEM called within SUB _GL's scope"},
  };
  // The caption number is the raised one less 256 or 500: 257 shows as #1, 502 as #2. For 11 and
  // 271 the caption has no number.
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          platform::use_fake_message_box({}, true);
          raise_error(c.number);
        },
        ::testing::ExitedWithCode(0), c.expected)
        << c.number;
  }
}

TEST_F(ErrorsDeathTest, CriticalDialogNumbersOfferNoChoice) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The [end] straight after the message shows that no Continue? line follows; the process then
  // exits with status 0 and does not return from the dialog.
  EXPECT_EXIT(
      {
        platform::use_fake_message_box({}, true);
        new_error = 300;
        error_source_line = 7;
        error_dialog();
      },
      ::testing::ExitedWithCode(0),
      "caption=\"Critical Error #300 - .*\" style=0x0 .*\nLine: 7 \\(in main module\\)\nMemory "
      "region "
      "out of range\n\\[end\\]");
}

}  // namespace
