// The program thread's own start: the x87 control word it computes with and
// the floating-point exception handler, exercised by a real trap on a
// thread started the way start-up starts the program thread.
#include <fpu_control.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "calculator/calculator.h"
#include "platform/platform.h"
#include "strings/rt_string.h"

namespace {

volatile long double numerator = 1.0L;
volatile long double divisor = 0.0L;

// Starts from a control word that differs in every field the program sets:
// zero-divide unmasked, double precision, rounding toward zero.
void start_from_a_foreign_control_word() {
  fpu_control_t foreign = 0x0E7B;
  _FPU_SETCW(foreign);
}

void program_thread_body() {
  start_from_a_foreign_control_word();
  calculator_thread_startup();
  fpu_control_t word = 0;
  _FPU_GETCW(word);
  std::fprintf(stderr, "control word 0x%X\n", static_cast<unsigned>(word & 0xFFFF));
  // With every exception masked a division by zero is an infinity.
  long double masked = numerator / divisor;
  std::fprintf(stderr, "masked division: %s\n", masked > 1e4000L ? "infinity" : "finite");
  // Now a real trap: unmask zero-divide and divide again.
  fpu_control_t unmasked = word & ~static_cast<fpu_control_t>(_FPU_MASK_ZM);
  _FPU_SETCW(unmasked);
  long double trapped = numerator / divisor;
  __asm__ volatile("fwait");
  std::fprintf(stderr, "no trap %d\n", static_cast<int>(trapped > 0));
  std::_Exit(4);
}

TEST(ProgramThreadDeathTest, StartsWithTheControlWordAndReportsATrapAsDivisionByZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        platform::use_fake_message_box({}, true);
        string_store_startup();
        platform::begin_thread(program_thread_body);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        std::_Exit(5);
      },
      ::testing::ExitedWithCode(0),
      "control word 0x37F\nmasked division: infinity\n.*caption=\"Critical Error\".*\nDivision by "
      "zero");
}

}  // namespace
