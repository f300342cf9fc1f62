// Numeric fields: which keystrokes a field keeps when typed one at a time
// (through the editor's own take-back rule), the range and digit limits of
// each type, prefixed numbers, and the values stored.
#include "input/numeric_field.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "input/input_statement.h"
#include "input/private/line_editing.h"

namespace {

// Checks which texts a numeric input field accepts and what it stores in the variable. One route
// types keys singly through settle_line and parse_input_line, so a refused key vanishes and later
// keys join what is left. The other passes a whole text to check_numeric_text and inspects the
// bytes written. Both select the variable's type by the codes defined here, and the last tests
// cover prefixed_value and the bit that suppresses storing.
constexpr uint32_t single_code = 0x20000020;
constexpr uint32_t double_code = 0x20000040;
constexpr uint32_t extended_code = 0x20000100;
// In the integer codes the low bits give the width in bits, and 0x10000000 is added for the
// unsigned types. The floating types carry 0x20000000 instead.
constexpr uint32_t int8_code = 0x08;
constexpr uint32_t int16_code = 0x10;
constexpr uint32_t uint16_code = 0x10000010;
constexpr uint32_t int32_code = 0x20;
constexpr uint32_t int64_code = 0x40;
constexpr uint32_t uint64_code = 0x10000040;

// Types the keys into a one-variable line the way the editor does: each key
// is appended and taken back again when the line no longer parses.
template <typename T>
std::string type_keys(const std::string& keys, uint32_t code, T& variable) {
  // The type and the target must be in slot 1 before the first parse, which stores through them.
  input_types[1] = code;
  input_targets[1] = &variable;
  std::string line;
  auto parse = [](const std::string& l) { return parse_input_line(l, 1, false); };
  // The empty line is settled once before the first key, then the line is settled again after each
  // key. With "1E05" the 0 is kept and the 5 refused, since 1E05 does not parse, leaving 1E0.
  settle_line(line, parse, [](const std::string&) {});
  for (char k : keys) {
    line += k;
    settle_line(line, parse, [](const std::string&) {});
  }
  return line;
}

// Compares bit patterns, so 0 and -0 count as different, which == would not notice. It suits float
// and double; a long double may contain padding bytes with no defined value.
template <typename T>
bool same_bits(T a, T b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

struct single_case {
  const char* typed;
  const char* field;
  float stored;
};

// A key is judged against the line so far, so a refusal changes what later keys mean. In "0.0E1"
// the E is refused after a zero and the 1 then makes 0.01. In "4E38" the 8 would pass the largest
// single, so the field stays at 4E3 and stores 4000.
TEST(numeric_field, single_precision_keys_typed_one_at_a_time) {
  const single_case cases[] = {
      {"1.5", "1.5", 1.5f},
      {"-", "-", 0.0f},
      {"+5", "5", 5.0f},
      {"05", "0", 0.0f},
      {".5", ".5", 0.5f},
      {"5.", "5.", 5.0f},
      {"1E5", "1E5", 100000.0f},
      {"1E05", "1E0", 1.0f},
      {"1D", "1", 1.0f},
      {"5.E", "5.", 5.0f},
      {"1E38", "1E38", 1e38f},
      {"4E38", "4E3", 4000.0f},
      {"1E39", "1E3", 1000.0f},
      {"1E-45", "1E-45", std::numeric_limits<float>::denorm_min()},
      {"1E-46", "1E-4", 1e-4f},
      {"1234.56789", "1234.5678", 1234.5678f},
      {"123456789", "123456789", 123456792.0f},
      {"0.123456789", "0.12345678", 0.12345678f},
      {"&H1F", "&H1F", 31.0f},
      {"&G", "&", 0.0f},
      {"1E", "1E", 1.0f},
      // Beyond the listed rows: blanks, signs and letters in the wrong places.
      {" 1 2", "12", 12.0f},
      {"-0.5", "-0.5", -0.5f},
      {"--1", "-1", -1.0f},
      {"1-2", "12", 12.0f},
      {"1.2.3", "1.23", 1.23f},
      {"1E-5-", "1E-5", 1e-5f},
      {"1e+7x", "1e+7", 1e7f},
      {"-.", "-.", 0.0f},
      {"0.0E1", "0.01", 0.01f},
      {"12345678.0", "12345678.0", 12345678.0f},
      {"12345678.01", "12345678.0", 12345678.0f},
      {"3.4028236E38", "3.4028236E3", 3402.8236f},
      {"340282356779733661637539395458142568448", "34028235677973366163753939545814256844",
       3.4028235677973366e37f},
      {"&HFFFFFFFFFFFFFFFF", "&HFFFFFFFFFFFFFFFF", 18446744073709551615.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Starts at a value that no row expects, so a row expecting 0, such as a lone "-", proves that
    // 0 was really stored.
    float variable = 99.0f;
    EXPECT_EQ(type_keys(c.typed, single_code, variable), c.field);
    EXPECT_TRUE(same_bits(variable, c.stored)) << variable << " instead of " << c.stored;
  }
}

// One long double column serves the integer and the floating types alike. For refused texts the
// stored value is not looked at.
struct check_case {
  std::string text;
  uint32_t code;
  bool valid;
  long double stored;  // compared in the variable's own type
};

// Checks one whole text and compares what was stored in the type's width.
void expect_check(const check_case& c) {
  SCOPED_TRACE(c.text + " as " + std::to_string(c.code));
  alignas(16) unsigned char variable[16];
  // The fill pattern makes a write beyond a narrow variable visible: an int8 may change byte 0,
  // and byte 1 must still be 0xAB.
  std::memset(variable, 0xAB, sizeof variable);
  EXPECT_EQ(
      check_numeric_text(c.text.data(), static_cast<int32_t>(c.text.size()), c.code, variable),
      c.valid);
  if (!c.valid) return;
  switch (c.code) {
    case single_code: {
      float v;
      std::memcpy(&v, variable, sizeof v);
      EXPECT_TRUE(same_bits(v, static_cast<float>(c.stored))) << v;
      break;
    }
    case double_code: {
      double v;
      std::memcpy(&v, variable, sizeof v);
      EXPECT_TRUE(same_bits(v, static_cast<double>(c.stored))) << v;
      break;
    }
    case extended_code: {
      long double v;
      std::memcpy(&v, variable, sizeof v);
      // Compared by value, because the bytes of a long double can include padding.
      EXPECT_EQ(v, c.stored);
      break;
    }
    case int8_code: {
      int8_t v;
      std::memcpy(&v, variable, sizeof v);
      EXPECT_EQ(v, static_cast<int8_t>(c.stored));
      EXPECT_EQ(variable[1], 0xAB) << "wrote past the variable";
      break;
    }
    case int16_code:
    // Both 16-bit types are read as signed, so 65535 in an unsigned variable is listed as -1,
    // which has the same bits.
    case uint16_code: {
      int16_t v;
      std::memcpy(&v, variable, sizeof v);
      EXPECT_EQ(v, static_cast<int16_t>(c.stored));
      EXPECT_EQ(variable[2], 0xAB) << "wrote past the variable";
      break;
    }
    case int32_code: {
      int32_t v;
      std::memcpy(&v, variable, sizeof v);
      EXPECT_EQ(v, static_cast<int32_t>(c.stored));
      EXPECT_EQ(variable[4], 0xAB) << "wrote past the variable";
      break;
    }
    default: {
      uint64_t v;
      std::memcpy(&v, variable, sizeof v);
      // The 64-bit types share this branch. A negative expectation is compared as signed, since
      // converting a negative floating value to unsigned is undefined; a positive one is compared
      // as unsigned, because 18446744073709551615 does not fit a signed type.
      if (c.stored < 0) {
        EXPECT_EQ(static_cast<int64_t>(v), static_cast<int64_t>(c.stored));
      } else {
        EXPECT_EQ(v, static_cast<uint64_t>(c.stored));
      }
      break;
    }
  }
}

// A lone "-" is accepted as the start of a number for a signed type and refused for an unsigned
// one. Prefixed numbers are bit patterns and not magnitudes: &HFFFF fits an int16 and stores -1,
// although decimal 65535 would be out of range.
TEST(numeric_field, integer_ranges_and_prefixes) {
  const check_case cases[] = {
      {"32767", int16_code, true, 32767},
      {"-32768", int16_code, true, -32768},
      {"32768", int16_code, false, 0},
      {"-32769", int16_code, false, 0},
      {"-", int16_code, true, 0},
      {"", int16_code, true, 0},
      {"007", int16_code, false, 0},
      {"0", int16_code, true, 0},
      {"-0", int16_code, true, 0},
      {"1 2", int16_code, false, 0},
      {"1.5", int16_code, false, 0},
      {"100000", int16_code, false, 0},
      {"65535", uint16_code, true, -1},
      {"65536", uint16_code, false, 0},
      {"-1", uint16_code, false, 0},
      {"-", uint16_code, false, 0},
      {"&HFFFF", int16_code, true, -1},
      {"&H10000", int16_code, false, 0},
      {"&H0FFFF", int16_code, false, 0},  // five digits: one more than 16 bits need
      {"&O177777", int16_code, true, -1},
      {"&B1000000000000000", int16_code, true, -32768},
      {"&", int16_code, true, 0},
      {"&X", int16_code, false, 0},
      {"127", int8_code, true, 127},
      {"-128", int8_code, true, -128},
      {"128", int8_code, false, 0},
      {"&HFF", int8_code, true, -1},
      {"2147483647", int32_code, true, 2147483647},
      {"-2147483648", int32_code, true, -2147483648.0L},
      {"2147483648", int32_code, false, 0},
      {"99999999999999999999999", int32_code, false, 0},
      {"9223372036854775807", int64_code, true, 9223372036854775807.0L},
      {"9223372036854775808", int64_code, false, 0},
      {"-9223372036854775808", int64_code, true, -9223372036854775808.0L},
      {"-9223372036854775809", int64_code, false, 0},
      {"10000000000000000000", int64_code, false, 0},
      {"18446744073709551615", uint64_code, true, 18446744073709551615.0L},
      {"18446744073709551616", uint64_code, false, 0},
      {"-5", uint64_code, false, 0},
      {"&HFFFFFFFFFFFFFFFF", int64_code, true, -1},
      {"0123", int64_code, false, 0},
  };
  for (const auto& c : cases) expect_check(c);
}

// A D exponent belongs to double and is refused for single. A double takes 16 digits and refuses a
// 17th. Too small a value is refused for single and double, as 3E-324 shows, while extended
// accepts 1E-400 and stores 0. Extended still refuses 1E400, and its long whole number is expected
// with the precision of a double.
TEST(numeric_field, floating_point_limits) {
  const check_case cases[] = {
      {"1D5", double_code, true, 100000},
      {"1d-3", double_code, true, 0.001L},
      {"1D5", single_code, false, 0},
      {"1E308", double_code, true, 1e308L},
      {"1E309", double_code, false, 0},
      {"1.7976931E308", double_code, true, static_cast<double>(1.7976931E308L)},
      {"1.7976932E308", double_code, false, 0},
      {"1.797693135E308", double_code, false, 0},  // passes the digits, rounds to infinity
      {"4.94065645E-324", double_code, true, std::numeric_limits<double>::denorm_min()},
      {"4E-324", double_code, true, std::numeric_limits<double>::denorm_min()},
      {"3E-324", double_code, false, 0},
      {"1.234567890123456", double_code, true, 1.234567890123456L},
      {"1.2345678901234567", double_code, false, 0},
      {"0.1", double_code, true, 0.1L},
      // Just above the midpoint of two singles: rounding through double
      // would land on the midpoint and then on the even neighbour below.
      {"1267650675786093127411026624513", single_code, true,
       std::ldexp(1.0L, 100) + std::ldexp(1.0L, 77)},
      {"3.402823E38", single_code, true, 3.402823E38L},
      {"3.4028235E38", single_code, true, std::numeric_limits<float>::max()},
      {"3.4028236E38", single_code, false, 0},
      {"1.4E-45", single_code, true, std::numeric_limits<float>::denorm_min()},
      {"1.3E-45", single_code, false, 0},
      // At most 43 zeros between the point and the first digit.
      {"0." + std::string(43, '0') + "1", single_code, true, static_cast<float>(1e-44L)},
      {"0." + std::string(44, '0') + "1", single_code, false, 0},
      {"0." + std::string(43, '0'), single_code, true, 0},
      {"0." + std::string(44, '0'), single_code, false, 0},
      {"0.0E1", single_code, false, 0},
      {"1E400", extended_code, false, 0},
      {"1E-400", extended_code, true, 0},
      {"123456789012345678901234567890", extended_code, true,
       static_cast<double>(123456789012345678901234567890.0L)},
  };
  for (const auto& c : cases) expect_check(c);
}

// Kind 1 is hexadecimal, 2 octal, 3 binary, and 0 means no valid prefixed number. The limit is 64
// bits: 22 octal digits fit if the first is 1, as 1 + 21 * 3 = 64, but not if it is 2. Length
// counts even without value, so 65 binary zeros are refused.
TEST(numeric_field, prefixed_value_kinds_and_lengths) {
  struct prefixed_case {
    std::string text;
    int kind;
    uint64_t value;
  } cases[] = {
      {"&", 1, 0},
      {"&H", 1, 0},
      {"&h1f", 1, 31},
      {"&O17", 2, 15},
      {"&o", 2, 0},
      {"&B101", 3, 5},
      {"&G1", 0, 0},
      {"12", 0, 0},
      {"&H12G", 0, 0},
      {"&O8", 0, 0},
      {"&B2", 0, 0},
      {"&H" + std::string(16, 'F'), 1, ~uint64_t{0}},
      {"&H" + std::string(17, '1'), 0, 0},
      {"&O1" + std::string(21, '7'), 2, ~uint64_t{0}},
      {"&O2" + std::string(21, '0'), 0, 0},
      {"&B" + std::string(64, '1'), 3, ~uint64_t{0}},
      {"&B" + std::string(65, '0'), 0, 0},
  };
  for (const auto& c : cases) {
    prefixed_result r = prefixed_value(c.text.data(), static_cast<int32_t>(c.text.size()));
    EXPECT_EQ(r.kind, c.kind) << c.text;
    // The value is compared just for valid kinds; with kind 0 nothing is expected of it.
    if (r.kind == c.kind && c.kind != 0) {
      EXPECT_EQ(r.value, c.value) << c.text;
    }
  }
}

TEST(numeric_field, unknown_types_and_no_store_bit) {
  float variable = 7.0f;
  // A code with an unknown width lets even "x" pass and leaves the variable alone.
  EXPECT_TRUE(check_numeric_text("x", 1, 0x30, &variable)) << "48-bit integers do not exist";
  EXPECT_EQ(variable, 7.0f);
  EXPECT_TRUE(check_numeric_text("5", 1, single_code | (1u << 24), &variable));
  EXPECT_EQ(variable, 7.0f) << "bit 24 keeps the variable untouched";
  // Bit 24 stops the storing but not the checking, so a bad text is still refused.
  EXPECT_FALSE(check_numeric_text("x", 1, single_code | (1u << 24), &variable));
}

}  // namespace
