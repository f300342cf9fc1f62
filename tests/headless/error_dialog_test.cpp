// The real program and runtime threads without a window: an error raised in
// a statement is reported after it by the dialog; Yes goes on with the next
// statement, No ends the process through the shutdown handshake.
#include <gtest/gtest.h>

#include "headless_run.h"

namespace {

// -300 % a year, one period, half a year: base -2 to the power 0.5.
const std::string failing_round = round_script("1000", "-300", "1", "0,6");

TEST(ErrorDialogHeadless, YesContinuesWithTheNextStatement) {
  headless_run run = run_headless(failing_round +
                                      "screen\nstate\nkey Enter\ntype 0\nkey Enter\n"
                                      "wait_for Press any key to continue\nkey Space\n"
                                      "wait_exit 3000\n",
                                  "6");
  ASSERT_FALSE(run.process.timed_out);
  EXPECT_EQ(run.process.exit_status, 0);
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].caption, "Unhandled Error #5 - calc_headless");
  EXPECT_EQ(run.boxes[0].style, 0x1004u);
  EXPECT_EQ(run.boxes[0].text, "Line: 18 (in main module)\nIllegal function call\nContinue?");
  ASSERT_GE(run.screens.size(), 1u);
  // The statement after the failed one printed the label and Z = 0.
  EXPECT_EQ(run.screens[0].row(7), "Zukunftswert 0");
  ASSERT_EQ(run.states.size(), 1u);
  EXPECT_NE(run.states[0].find("Z=0 "), std::string::npos) << run.states[0];
  EXPECT_EQ(run.process.out.find("TIMEOUT"), std::string::npos);
}

TEST(ErrorDialogHeadless, NoEndsTheProcessWithStatusZero) {
  headless_run run = run_headless(failing_round + "screen\nwait_exit 3000\n", "7");
  ASSERT_FALSE(run.process.timed_out);
  EXPECT_EQ(run.process.exit_status, 0);
  EXPECT_EQ(run.process.signal, 0);
  ASSERT_EQ(run.boxes.size(), 1u);
  EXPECT_EQ(run.boxes[0].answer, 7);
  // The program parked at the dialog: nothing after line 18 was printed,
  // and the process ended before the script's time-out.
  EXPECT_EQ(run.process.out.find("TIMEOUT"), std::string::npos);
  if (!run.screens.empty()) {
    EXPECT_EQ(run.screens[0].row(7), "");
  }
}

TEST(ShutdownHeadless, CloseDuringInputAndDuringKeyWaitEndsWithStatusZero) {
  for (const std::string& script :
       {std::string("wait_for Anfangskapital?\ntype 12\nclose\nwait_exit 3000\n"),
        round_script("1000", "5", "12", "10,0") + "close\nwait_exit 3000\n"}) {
    headless_run run = run_headless(script);
    ASSERT_FALSE(run.process.timed_out);
    EXPECT_EQ(run.process.exit_status, 0) << script;
    EXPECT_EQ(run.process.out.find("TIMEOUT"), std::string::npos) << script;
    EXPECT_TRUE(run.boxes.empty());
  }
}

}  // namespace
