// The program thread's own start: the x87 control word it computes with and
// the floating-point exception handler, exercised by a real trap on a
// thread started the way start-up starts the program thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

#include "calculator/calculator.h"
#include "platform/platform.h"
#include "strings/rt_string.h"

namespace {

uint16_t control_word() {
  uint16_t word = 0;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}
void set_control_word(uint16_t word) { __asm__ volatile("fldcw %0" : : "m"(word)); }
constexpr uint16_t zero_divide_mask = 0x04;

volatile long double numerator = 1.0L;
volatile long double divisor = 0.0L;

// Starts from a control word that differs in every field the program sets:
// zero-divide unmasked, double precision, rounding toward zero.
void start_from_a_foreign_control_word() { set_control_word(0x0E7B); }

void program_thread_body() {
  start_from_a_foreign_control_word();
  calculator_thread_startup();
  const uint16_t word = control_word();
  std::fprintf(stderr, "control word 0x%X\n", static_cast<unsigned>(word));
  // With every exception masked a division by zero is an infinity.
  long double masked = numerator / divisor;
  std::fprintf(stderr, "masked division: %s\n", masked > 1e4000L ? "infinity" : "finite");
  // Now a real trap: unmask zero-divide and divide again.
  set_control_word(word & ~zero_divide_mask);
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
