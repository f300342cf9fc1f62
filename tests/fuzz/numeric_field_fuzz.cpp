// The numeric field rules with any text and type: nothing is written past
// the variable (nor anything at all where the type says not to store);
// what is accepted can be typed one key at a time, since the line editor
// takes back every key after which the field is refused, so every
// beginning of an accepted field is accepted too (but for a number whose
// digits are out of range until a negative exponent brings them back,
// "1" * 40 + "E-2" as single precision: those digits alone are refused);
// a decimal integer is accepted exactly when its type can hold it, and
// stored as itself; a prefixed number (&H, &O, &B) has its exact value; a
// floating-point variable never receives an infinity or a NaN.
//
// Input: a byte that picks the type (bit 7: the next four bytes are any
// type code; else one of the program's types, bit 6 adding "do not
// store"), then the field's text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "input/numeric_field.h"
#include "strings/rt_string.h"

namespace {

constexpr uint32_t program_types[] = {
    type_float | 32,
    type_float | 64,
    type_float | 256,
    8,
    16,
    32,
    64,
    type_unsigned | 8,
    type_unsigned | 16,
    type_unsigned | 32,
    type_unsigned | 64,
    1,
    12,
    type_unsigned | 5,
    type_string,
    type_float | 16,
};

// A field longer than a line of the page is never typed; the limit keeps
// checking every beginning of it quick.
constexpr size_t longest_text = 300;
constexpr size_t variable_size = 64;
constexpr uint8_t untouched = 0xAB;

// The bytes that a field of this type may write.
size_t stored_size(uint32_t code) {
  if (code & (type_string | type_no_store)) return 0;
  const uint32_t width = code & type_width_mask;
  if (code & type_float) {
    if (width == 32) return sizeof(float);
    if (width == 64) return sizeof(double);
    if (width == 256) return sizeof(long double);
    return 0;
  }
  if (width >= 1 && width <= 32) return (width + 7) / 8;
  if (width == 64) return 8;
  return 0;
}

bool check(std::string_view text, uint32_t code, void* target) {
  // Exactly the field's bytes, so that a read past its end is seen.
  std::unique_ptr<char[]> chars(new char[text.size() + 1]);
  std::memcpy(chars.get(), text.data(), text.size());
  rt_string field;
  field.chars = chars.get();
  field.length = static_cast<int32_t>(text.size());
  return check_numeric_field(&field, code, target);
}

std::string describe(std::string_view text, uint32_t code, bool accepted) {
  return "\"" + fuzz::escaped(text) + "\" as type " + std::to_string(code) +
         (accepted ? ": accepted" : ": refused");
}

// A decimal integer into an integer variable: accepted exactly when in
// range, without leading zeros, and a sign only where the type has one.
void check_decimal_integer(std::string_view text, uint32_t code, bool accepted,
                           const uint8_t* variable) {
  const uint32_t width = code & type_width_mask;
  if (code & (type_float | type_string)) return;
  if (!(width >= 1 && width <= 32) && width != 64) return;
  const bool negative = !text.empty() && text[0] == '-';
  const std::string_view digits = text.substr(negative ? 1 : 0);
  if (digits.empty()) return;
  for (char c : digits)
    if (c < '0' || c > '9') return;
  const bool is_unsigned = (code & type_unsigned) != 0;
  // Past 40 digits every value is out of every range.
  unsigned __int128 value = 0;
  const bool huge = digits.size() > 40;
  if (!huge)
    for (char c : digits) value = value * 10 + static_cast<unsigned>(c - '0');
  const unsigned __int128 one = 1;
  const unsigned __int128 limit = is_unsigned ? (one << width) - 1
                                  : negative  ? one << (width - 1)
                                              : (one << (width - 1)) - 1;
  const bool expected = !huge && value <= limit && !(negative && is_unsigned) &&
                        !(digits.size() > 1 && digits[0] == '0');
  FUZZ_REQUIRE(accepted == expected, describe(text, code, accepted));
  if (!accepted || (code & type_no_store)) return;
  uint64_t stored = 0;
  std::memcpy(&stored, variable, (width + 7) / 8);
  const uint64_t mask = width == 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
  const uint64_t wanted = static_cast<uint64_t>(negative ? 0 - value : value) & mask;
  FUZZ_REQUIRE((stored & mask) == wanted, describe(text, code, accepted) + ", stored " +
                                              std::to_string(stored & mask) + " instead of " +
                                              std::to_string(wanted));
}

// &H, &O and &B with digits: the exact value, never one that wrapped.
void check_prefixed(std::string_view text) {
  const prefixed_result r = prefixed_value(text.data(), static_cast<int32_t>(text.size()));
  if (r.kind == 0 || text.size() <= 2) return;
  const unsigned base = r.kind == 1 ? 16 : r.kind == 2 ? 8 : 2;
  unsigned __int128 value = 0;
  for (char c : text.substr(2)) {
    unsigned digit = c >= '0' && c <= '9'   ? static_cast<unsigned>(c - '0')
                     : c >= 'a' && c <= 'f' ? static_cast<unsigned>(c - 'a' + 10)
                     : c >= 'A' && c <= 'F' ? static_cast<unsigned>(c - 'A' + 10)
                                            : 99;
    FUZZ_REQUIRE(digit < base, "\"" + fuzz::escaped(text) + "\" taken as prefixed");
    value = value * base + digit;
  }
  FUZZ_REQUIRE(value == r.value, "\"" + fuzz::escaped(text) + "\" gave " + std::to_string(r.value));
}

void check_float_stored(std::string_view text, uint32_t code, const uint8_t* variable) {
  if (!(code & type_float) || (code & (type_string | type_no_store))) return;
  long double value = 0;
  switch (code & type_width_mask) {
    case 32: {
      float f;
      std::memcpy(&f, variable, sizeof f);
      value = f;
      break;
    }
    case 64: {
      double d;
      std::memcpy(&d, variable, sizeof d);
      value = d;
      break;
    }
    case 256: std::memcpy(&value, variable, sizeof value); break;
    default: return;
  }
  FUZZ_REQUIRE(std::isfinite(value), describe(text, code, true));
}

// The digits before a negative exponent, when the text has one: "" else.
std::string_view before_negative_exponent(std::string_view text) {
  const size_t e = text.find_first_of("EeDd");
  if (e == std::string_view::npos || e + 1 >= text.size() || text[e + 1] != '-') return {};
  return text.substr(0, e);
}

void check_prefixes(std::string_view text, uint32_t code) {
  alignas(16) uint8_t scratch[variable_size];
  const std::string_view digits = before_negative_exponent(text);
  const bool digits_refused = !digits.empty() && !check(digits, code, scratch);
  for (size_t n = 0; n < text.size(); ++n)
    FUZZ_REQUIRE(
        check(text.substr(0, n), code, scratch) || digits_refused,
        describe(text, code, true) + ", but its first " + std::to_string(n) + " bytes are refused");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t at = 1;
  uint32_t code = 0;
  if (data[0] & 0x80) {
    if (size < 5) return 0;
    std::memcpy(&code, data + 1, sizeof code);
    at = 5;
  } else {
    code = program_types[data[0] % std::size(program_types)];
    if (data[0] & 0x40) code |= type_no_store;
  }
  std::string_view text(reinterpret_cast<const char*>(data) + at, size - at);
  if (text.size() > longest_text) text = text.substr(0, longest_text);

  alignas(16) uint8_t variable[variable_size];
  std::memset(variable, untouched, sizeof variable);
  const bool accepted = check(text, code, variable);
  const size_t written = stored_size(code);
  for (size_t i = written; i < variable_size; ++i)
    FUZZ_REQUIRE(variable[i] == untouched, describe(text, code, accepted) + ", byte " +
                                               std::to_string(i) + " of the variable written");

  check_decimal_integer(text, code, accepted, variable);
  check_prefixed(text);
  if (accepted) check_float_stored(text, code, variable);
  if (accepted) check_prefixes(text, code);
  return 0;
}
