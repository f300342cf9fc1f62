// Number to text and the power function: the worked tables, the calculator's
// results, integer limits, and properties over many random values.
#include "strings/number_text.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "allocation_counter.h"
#include "calculator/calculator.h"
#include "errors/errors.h"
#include "strings/rt_string.h"
#include "strings/string_store_view.h"

namespace {

// Pins down the text form of numbers and the power function, first by worked tables, then by
// comparing random values with snprintf and strtod. SetUp starts the string store for each test
// and records the level of temporaries. A conversion returns a temporary in that store; take()
// copies it out and releases back to the recorded level. The property tests use single_reference
// as a second route to the same text, or pass their own formatter to single_text and double_text.
// The seeds are fixed, so a failing value comes back on the next run.
class NumberText : public ::testing::Test {
 protected:
  void SetUp() override {
    string_store_set_failure_hook(nullptr);
    string_store_startup();
    low_memory_startup();
    permanent_strings_startup();
    new_error.store(0);
    // Read after the startups, so that it marks the level of a freshly started store. Taken
    // earlier, it would describe the state the previous test left.
    mark = temporary_mark();
  }
  // Takes the text and sweeps the temporaries, as a statement would.
  std::string take(rt_string* s) {
    // The copy has to come before the release, because chars points into the string store. The
    // length is taken from the descriptor, not from a terminator.
    std::string t(s->chars, static_cast<size_t>(s->length));
    release_temporaries(mark, 0);
    return t;
  }
  uint32_t mark = 0;
};

struct single_row {
  float value;
  const char* text;
};

TEST_F(NumberText, SingleWorkedExamples) {
  const single_row rows[] = {
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {1.0f, " 1"},
      {-1.0f, "-1"},
      {0.5f, " .5"},
      {-0.5f, "-.5"},
      {2.5f, " 2.5"},
      {0.05f, " .05"},
      {-0.001f, "-.001"},
      {1.0f / 3.0f, " .3333333"},
      {0.1234567f, " .1234567"},
      {0.0123456f, " .0123456"},
      {0.01234567f, " 1.234567E-02"},
      {0.0000001f, " .0000001"},
      {0.00000015f, " 1.5E-07"},
      {1000.0f, " 1000"},
      {1647.02f, " 1647.02"},
      {1234567.0f, " 1234567"},
      {1234567.5f, " 1234568"},
      {9999999.0f, " 9999999"},
      {10000000.0f, " 1E+07"},
      {12345678.0f, " 1.234568E+07"},
      {3.402823E+38f, " 3.402823E+38"},
      {1.401298E-45f, " 1.401298E-45"},
      // The rounding to 7 digits carries into a new digit.
      {std::nextafter(2.0f, 0.0f), " 2"},
      {1000000.0f, " 1000000"},
      {-12345678.0f, "-1.234568E+07"},
      {100.0f, " 100"},
  };
  for (const single_row& r : rows) EXPECT_EQ(take(single_to_text(r.value)), r.text) << r.text;
}

TEST_F(NumberText, InfinityAndNaNGetASignColumnAndAWord) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(take(single_to_text(inf)), " Inf");
  EXPECT_EQ(take(single_to_text(-inf)), "-Inf");
  EXPECT_EQ(take(single_to_text(nan)), " NaN");
  // The sign of a NaN is dropped, unlike that of an infinity, so both NaNs give a blank in the
  // sign column.
  EXPECT_EQ(take(single_to_text(-nan)), " NaN");
  EXPECT_EQ(take(double_to_text(static_cast<double>(inf))), " Inf");
  EXPECT_EQ(take(double_to_text(-static_cast<double>(inf))), "-Inf");
  EXPECT_EQ(take(double_to_text(std::nan(""))), " NaN");
  EXPECT_EQ(take(extended_to_text(-std::numeric_limits<long double>::infinity())), "-Inf");
  // A result beyond the single range, as the calculator can reach it.
  EXPECT_EQ(take(single_to_text(static_cast<float>(1e300L))), " Inf");
}

// Sixteen digits are shown, or fifteen when the sixteenth is a 9. The double just below 1 reads
// .9999999999999999 at sixteen digits, so it is rounded again at fifteen and becomes 1. The
// exponent letter is D here, not the E of singles.
TEST_F(NumberText, DoubleWorkedExamples) {
  struct row {
    double value;
    const char* text;
  } rows[] = {
      {0.0, " 0"},
      {0.5, " .5"},
      {1.0 / 3.0, " .3333333333333333"},
      {0.1 + 0.2, " .3"},
      {0.00001, " .00001"},
      {1E+15, " 1000000000000000"},
      {1234567890123456.0, " 1234567890123456"},
      {1E+16, " 1D+16"},
      {1E-17, " 1D-17"},
      {1E+100, " 1D+100"},
      {2.5E+300, " 2.5D+300"},
      {std::nextafter(1.0, 0.0), " 1"},
      {std::nextafter(100.0, 0.0), " 100"},
      {-2.5E-300, "-2.5D-300"},
      {-1.0 / 3.0, "-.3333333333333333"},
      // Fixed form with a sixteenth digit of 9 prints the value's own digits.
      {1234567890123459.0, " 1234567890123459"},
      {0.1234567890123459, " .123456789012346"},
  };
  for (const row& r : rows) EXPECT_EQ(take(double_to_text(r.value)), r.text) << r.text;
  // An extended value gets the digits of a double: sixteen threes, although its own precision may
  // reach further.
  EXPECT_EQ(take(extended_to_text(1.0L / 3.0L)), " .3333333333333333");
}

TEST_F(NumberText, CalculatorResults) {
  struct row {
    float capital, rate, periods, years, months;
    const char* text;
  } rows[] = {
      {1000, 5, 12, 10, 0, " 1647.02"}, {1000, 5, 1, 10, 0, " 1628.89"},
      {1000, 5, 4, 10, 0, " 1643.62"},  {1000, 5, 12, 0, 6, " 1025.26"},
      {1000, 0, 12, 10, 0, " 1000"},    {100, 100, 1, 10, 0, " 102400"},
      {1, 10, 1, 1, 0, " 1.1"},         {1000000, 10, 12, 30, 0, " 1.983734E+07"},
  };
  // Runs the calculator's steps in order, in single precision throughout, because the printed
  // digits depend on it. With 100 at 100 percent, one period a year and 10 years, the capital
  // doubles ten times: 100 * 1024 = 102400.
  for (const row& r : rows) {
    float years = term_in_years(r.years, r.months);
    float rate = rate_per_period(r.rate, r.periods);
    float value = future_value(r.capital, rate, r.periods, years);
    EXPECT_EQ(take(single_to_text(round_to_cents(value))), r.text) << r.text;
  }
  EXPECT_EQ(new_error.load(), 0);
}

// The lowest value of a signed type has no positive counterpart in its own width, so a conversion
// that simply negated it would fail here. Lambdas without captures become plain function pointers,
// which lets converters with different parameter types share one table.
TEST_F(NumberText, IntegersAtTheirLimits) {
  struct row {
    rt_string* (*convert)();
    const char* text;
  } rows[] = {
      {[] { return int8_to_text(INT8_MIN); }, "-128"},
      {[] { return int8_to_text(INT8_MAX); }, " 127"},
      {[] { return int8_to_text(0); }, " 0"},
      {[] { return int16_to_text(INT16_MIN); }, "-32768"},
      {[] { return int16_to_text(INT16_MAX); }, " 32767"},
      {[] { return int32_to_text(INT32_MIN); }, "-2147483648"},
      {[] { return int32_to_text(INT32_MAX); }, " 2147483647"},
      {[] { return int64_to_text(INT64_MIN); }, "-9223372036854775808"},
      {[] { return int64_to_text(INT64_MAX); }, " 9223372036854775807"},
      {[] { return int64_to_text(-1); }, "-1"},
      {[] { return uint8_to_text(0); }, " 0"},
      {[] { return uint8_to_text(UINT8_MAX); }, " 255"},
      {[] { return uint16_to_text(UINT16_MAX); }, " 65535"},
      {[] { return uint32_to_text(UINT32_MAX); }, " 4294967295"},
      {[] { return uint64_to_text(UINT64_MAX); }, " 18446744073709551615"},
  };
  for (const row& r : rows) EXPECT_EQ(take(r.convert()), r.text) << r.text;
}

TEST_F(NumberText, ResultsAreTemporariesWithTheirLongestLengthReserved) {
  // The result is made at its longest length and then shortened: the fill
  // offset stays behind the reserved length and its slack.
  struct row {
    rt_string* (*convert)();
    size_t reserved;
  } rows[] = {
      {[] { return single_to_text(1.5f); }, 16}, {[] { return double_to_text(1.5); }, 32},
      {[] { return int8_to_text(1); }, 4},       {[] { return int16_to_text(1); }, 6},
      {[] { return int32_to_text(1); }, 11},     {[] { return int64_to_text(1); }, 20},
      {[] { return uint8_to_text(1); }, 4},      {[] { return uint16_to_text(1); }, 6},
      {[] { return uint32_to_text(1); }, 11},    {[] { return uint64_to_text(1); }, 21},
  };
  for (const row& r : rows) {
    rt_string* s = r.convert();
    string_store_view v = string_store_inspect();
    EXPECT_TRUE(s->temporary);
    // One conversion leaves exactly one temporary behind, with no helper strings.
    EXPECT_EQ(temporary_mark(), mark + 1);
    // The distance from the text's first character to the fill offset is the reserved length plus
    // 32. For a single that is 16 + 32 = 48, though " 1.5" has only four characters.
    EXPECT_EQ(v.used - static_cast<size_t>(s->chars - v.main_memory), r.reserved + 32)
        << r.reserved;
    // Goes back to the mark, so that the next row again finds mark + 1.
    take(s);
  }
}

TEST_F(NumberText, ConversionsMakeNoGeneralAllocation) {
  if (!allocation_counter_active()) GTEST_SKIP() << "allocator owned by a sanitizer";
  // One conversion runs before the counting starts, so that anything set up on first use is not
  // counted.
  take(single_to_text(1.0f));
  allocation_scope scope;
  for (int i = 0; i < 2000; ++i) {
    single_to_text(static_cast<float>(i) * 1.37f);
    double_to_text(static_cast<double>(i) / 7.0);
    int64_to_text(i);
    // Each round makes three temporaries. Releasing them here keeps 2000 rounds from piling up
    // 6000 in the store.
    release_temporaries(mark, 0);
  }
  EXPECT_EQ(scope.allocations(), 0u);
}

// A negative base with a fractional or NaN exponent returns 0 and sets error 5. A whole exponent
// keeps the sign rule: -8 to the power 3 is -512, and -2 to the power -2 is 0.25.
TEST_F(NumberText, PowerOfANegativeBaseNeedsAWholeExponent) {
  struct row {
    long double base, exponent, result;
    int32_t error;
  } rows[] = {
      {-8.0L, 1.0L / 3.0L, 0.0L, 5},
      {-8.0L, 3.0L, -512.0L, 0},
      {-8.0L, std::numeric_limits<long double>::quiet_NaN(), 0.0L, 5},
      {0.0L, 0.0L, 1.0L, 0},
      {2.0L, 10.0L, 1024.0L, 0},
      {-2.0L, -2.0L, 0.25L, 0},
  };
  for (const row& r : rows) {
    // Cleared for each row, since an error left by the row before would be read as this row's.
    new_error.store(0);
    EXPECT_EQ(power_extended(r.base, r.exponent), r.result) << static_cast<double>(r.base);
    EXPECT_EQ(new_error.load(), r.error) << static_cast<double>(r.base);
  }
  new_error.store(0);
  // Overflow is not an error: the result is infinity and new_error stays 0.
  EXPECT_TRUE(std::isinf(power_extended(10.0L, 100000.0L)));
  EXPECT_EQ(new_error.load(), 0);
}

// ---- properties ------------------------------------------------------------

// The conversion exactly as described: the scientific work text, the digit
// count, and then a second formatting for the fixed form.
std::string single_reference(float x) {
  char work[32];
  int n = std::snprintf(work, sizeof work, "% .6E", static_cast<double>(x));
  // Thirteen characters mean a two-digit exponent: sign, digit, point, six decimals, E, exponent
  // sign and two digits. Moving those two digits and the terminator up by one makes room for a
  // leading 0, so the exponent sits at 11 to 13 from here on.
  if (n == 13) {
    std::memmove(work + 12, work + 11, 3);
    work[11] = '0';
  }
  // Counts the digits left once trailing zeros are gone, stepping over the point at index 2. 1000
  // is 1.000000E+003 and leaves 1. Only a zero leaves none, which is why -0 also comes out as "
  // 0".
  int count = 7;
  for (int p = 8; p >= 1; --p) {
    if (work[p] == '.') continue;
    if (work[p] != '0') break;
    --count;
  }
  if (count == 0) return " 0";
  int e = std::atoi(work + 11) * (work[10] == '-' ? -1 : 1);
  if (e <= 6 && e - count >= -8) {
    // The decimals needed to show the last kept digit. For 0.0123456 that is 6 + 2 - 1 = 7. The
    // condition above limits d to 7, so a single character is enough for it in the format.
    int d = count - e - 1 < 0 ? 0 : count - e - 1;
    char format[] = {'%', ' ', '.', static_cast<char>('0' + d), 'f', 0};
    char fixed[48];
    std::snprintf(fixed, sizeof fixed, format, static_cast<double>(x));
    std::string t = fixed;
    // Takes out the zero before the point, turning " 0.5" into " .5".
    if (t[1] == '0') t.erase(1, 1);
    return t;
  }
  // A lone digit is copied without the point, so 10000000 gives 1E+07. Otherwise the copy takes
  // the sign column, the point and count digits.
  std::string t(work, static_cast<size_t>(count == 1 ? 2 : count + 2));
  t += work[9];
  t += work[10];
  t += std::abs(e) < 100 ? std::string(work + 12, 2) : std::string(work + 11, 3);
  return t;
}

::testing::AssertionResult shaped_like_a_number(const std::string& t) {
  if (t.size() < 2 || (t[0] != ' ' && t[0] != '-'))
    return ::testing::AssertionFailure() << "no sign column: " << t;
  if (t[1] == '0' && t != " 0") return ::testing::AssertionFailure() << "leading zero: " << t;
  return ::testing::AssertionSuccess();
}

float random_finite_float(std::mt19937& random) {
  // Draws again until the bits form a finite number. The bits are used directly, so tiny and huge
  // values turn up as often as ordinary ones.
  for (;;) {
    uint32_t bits = random();
    float x;
    std::memcpy(&x, &bits, sizeof x);
    if (std::isfinite(x)) return x;
  }
}

TEST_F(NumberText, MillionRandomSinglesReadBackAsTheirSevenDigitRounding) {
  std::mt19937 random(20240611);
  char rounded[48];
  for (int i = 0; i < 1000000; ++i) {
    // Every bit pattern, and short decimal values whose fixed form matters.
    float x = (i % 2 == 0)
                  ? random_finite_float(random)
                  : static_cast<float>(static_cast<int32_t>(random() % 2000001) - 1000000) /
                        std::pow(10.0f, static_cast<float>(random() % 12));
    std::string t = take(single_to_text(x));
    std::snprintf(rounded, sizeof rounded, "%.6E", static_cast<double>(x));
    // Both sides are read as double, so texts for the same seven-digit decimal compare equal
    // whatever their form. The comparison with single_reference then settles the form itself.
    ASSERT_EQ(std::strtod(t.c_str(), nullptr), std::strtod(rounded, nullptr))
        << t << " for " << rounded;
    ASSERT_TRUE(shaped_like_a_number(t));
    ASSERT_EQ(t, single_reference(x)) << rounded;
  }
}

TEST_F(NumberText, RandomDoublesReadBackAsTheirFifteenOrSixteenDigitRounding) {
  std::mt19937_64 random(7);
  char first[48], rounded[48];
  for (int i = 0; i < 300000; ++i) {
    double x;
    if (i % 2 == 0) {
      uint64_t bits = random();
      std::memcpy(&x, &bits, sizeof x);
      if (!std::isfinite(x)) continue;
    } else {
      x = static_cast<double>(static_cast<int64_t>(random() % 20000000001ULL) - 10000000000LL) /
          std::pow(10.0, static_cast<double>(random() % 25));
    }
    std::string t = take(double_to_text(x));
    ASSERT_TRUE(shaped_like_a_number(t));
    // Sixteen digits, or fifteen when the sixteenth is a 9.
    std::snprintf(first, sizeof first, "% .15E", x);
    // Index 17 of the first text is the sixteenth digit, after the sign column, one digit, the
    // point and fourteen decimals.
    std::snprintf(rounded, sizeof rounded, first[17] == '9' ? "% .14E" : "% .15E", x);
    std::string readable = t;
    // strtod stops at a D, so the exponent letter is changed before reading back.
    for (char& c : readable)
      if (c == 'D') c = 'E';
    double shown = std::strtod(readable.c_str(), nullptr);
    if (shown != std::strtod(rounded, nullptr)) {
      // The one exception: a fixed text of sixteen integer digits shows the
      // value's own integer part.
      ASSERT_TRUE(t.find_first_of(".D") == std::string::npos && std::fabs(x) >= 1e15 &&
                  shown == std::nearbyint(x))
          << t << " for " << first;
    }
  }
}

// Rewrites two-digit exponents to three, as some formatters do.
int three_digit_formatter(char* buffer, size_t size, const char* format, double value) {
  int n = std::snprintf(buffer, size, format, value);
  char* letter = std::strchr(buffer, 'E');
  // letter + 2 skips the E and the exponent sign. Three bytes move, two digits and the terminator,
  // so 1.5E-07 becomes 1.5E-007, and n grows with the text.
  if (letter != nullptr && std::strlen(letter + 2) == 2) {
    std::memmove(letter + 3, letter + 2, 3);
    letter[2] = '0';
    ++n;
  }
  return n;
}

// Gives the variadic snprintf the fixed signature that the formatter parameter takes.
int plain_formatter(char* buffer, size_t size, const char* format, double value) {
  return std::snprintf(buffer, size, format, value);
}

TEST_F(NumberText, TwoAndThreeDigitExponentFormattersGiveTheSameText) {
  std::mt19937_64 random(11);
  char a[64], b[64];
  for (int i = 0; i < 200000; ++i) {
    uint64_t bits = random();
    double x;
    std::memcpy(&x, &bits, sizeof x);
    // Even rounds use a whole number below a million scaled by a power of two from -100 to 99,
    // which stays within the range of a single. Odd rounds keep the raw bits, infinities and NaNs
    // included.
    if (i % 2 == 0)
      x = std::ldexp(static_cast<double>(random() % 1000000),
                     static_cast<int>(random() % 200) - 100);
    float f = static_cast<float>(x);
    int na = single_text(f, a, plain_formatter);
    int nb = single_text(f, b, three_digit_formatter);
    ASSERT_EQ(std::string(a, static_cast<size_t>(na)), std::string(b, static_cast<size_t>(nb)));
    na = double_text(x, a, plain_formatter);
    nb = double_text(x, b, three_digit_formatter);
    ASSERT_EQ(std::string(a, static_cast<size_t>(na)), std::string(b, static_cast<size_t>(nb)));
  }
}

}  // namespace
