// Numeric field rules. The line editor asks after every keystroke whether the
// field being typed is a number, or the beginning of one, that its variable
// can hold; the answer decides whether the keystroke stays. So these rules
// are also what can be typed at all: a sign only in front, no blanks, no
// leading zeros, no more significant digits than the type keeps and nothing
// beyond its range. A valid field is stored at once.
#include "input/numeric_field.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/platform.h"
#include "strings/rt_string.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_exponent_letter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

// Limits of the range checks of one floating-point width.
struct float_limits {
  int max_leading_zeros;  // zeros after the point before the first digit
  int max_position;       // decimal position of the leading digit
  const char* upper_digits;
  int max_fraction_digits;  // significant digits once there is a fraction
  int min_position;
  const char* lower_digits;
  bool exponent_d;  // D and d may stand for E
};
constexpr float_limits single_limits{43, 39, "3402823", 8, -44, "1401298", false};
constexpr float_limits double_limits{322, 309, "17976931", 16, -323, "4940656", true};

// Compares the significant digits with a limit text, at most as many digits
// as the limit has: -1 below it, 0 equal as far as compared, 1 above.
int compare_digits(const std::string& digits, const char* limit) {
  size_t n = std::strlen(limit);
  for (size_t i = 0; i < n && i < digits.size(); ++i) {
    if (digits[i] != limit[i]) return digits[i] > limit[i] ? 1 : -1;
  }
  return 0;
}

// The longest leading decimal number of a field that passed the syntax
// rules, with D read as E; a trailing exponent letter or sign is not part
// of it. Empty when the text holds no digit.
std::string convertible_prefix(const char* text, int32_t length) {
  std::string number(text, static_cast<size_t>(length));
  bool any_digit = false;
  for (char& c : number) {
    if (c == 'D' || c == 'd') c = 'E';
    if (is_digit(c)) any_digit = true;
  }
  if (!any_digit) return std::string();
  size_t e = number.find_first_of("Ee");
  if (e != std::string::npos) {
    size_t digits_from = e + 1;
    if (digits_from < number.size() && (number[digits_from] == '-' || number[digits_from] == '+'))
      ++digits_from;
    if (digits_from >= number.size()) number.resize(e);  // dangling "E", "E-", "E+"
  }
  return number;
}

template <typename T>
void store_value(void* target, T value, uint32_t type_code) {
  if (type_code & type_no_store) return;
  std::memcpy(target, &value, sizeof value);
}

// A prefixed (&H, &O, &B) value into a floating-point variable: in steps of
// the largest signed 64-bit number, each addition in the variable's own
// precision.
template <typename T>
T prefixed_as_float(uint64_t v) {
  constexpr uint64_t step = 9223372036854775807ull;
  T total = 0;
  while (v > step) {
    total = static_cast<T>(total + static_cast<T>(step));
    v -= step;
  }
  return static_cast<T>(total + static_cast<T>(v));
}

enum class float_kind { single, double_, extended };

bool check_float(const char* t, int32_t n, uint32_t type_code, void* target) {
  const uint32_t width = type_code & type_width_mask;
  float_kind kind;
  if (width == 32)
    kind = float_kind::single;
  else if (width == 64)
    kind = float_kind::double_;
  else if (width == 256)
    kind = float_kind::extended;
  else
    return true;  // no floating-point type of that width: nothing stored

  auto store = [&](long double value) {
    switch (kind) {
      case float_kind::single: store_value(target, static_cast<float>(value), type_code); break;
      case float_kind::double_: store_value(target, static_cast<double>(value), type_code); break;
      case float_kind::extended: store_value(target, value, type_code); break;
    }
  };
  store(0.0L);
  if (n == 0) return true;

  prefixed_result prefixed = prefixed_value(t, n);
  if (prefixed.kind != 0) {
    switch (kind) {
      case float_kind::single:
        store_value(target, prefixed_as_float<float>(prefixed.value), type_code);
        break;
      case float_kind::double_:
        store_value(target, prefixed_as_float<double>(prefixed.value), type_code);
        break;
      case float_kind::extended:
        store_value(target, prefixed_as_float<long double>(prefixed.value), type_code);
        break;
    }
    return true;
  }

  int32_t i = 0;
  if (t[0] == '-') {
    ++i;
    if (n == 1) return true;
  }
  int a = 0, b = 0, z = 0;  // integer, fraction and leading fraction-zero digits
  std::string s;            // significant digits
  long x = 0;               // exponent
  bool fraction = false, exponent = false;

  if (t[i] == '0') {
    if (i + 1 == n) return true;
    if (t[i + 1] != '.') return false;  // no leading zeros
    i += 2;
    fraction = true;
  }
  if (!fraction) {
    for (; i < n; ++i) {
      char c = t[i];
      if (is_digit(c)) {
        ++a;
        s += c;
      } else if (c == '.') {
        ++i;
        fraction = true;
        break;
      } else if (is_exponent_letter(c)) {
        if (a == 0) return false;
        exponent = true;
        break;
      } else {
        return false;
      }
    }
  }
  if (fraction) {
    bool all_zero = true;
    int32_t point = i;
    for (; i < n; ++i) {
      char c = t[i];
      if (is_digit(c)) {
        ++b;
        if (c != '0') all_zero = false;
        if (all_zero) ++z;
        if (!s.empty() || c != '0') s += c;
      } else if (is_exponent_letter(c) && !s.empty() && i != point) {
        exponent = true;
        break;
      } else {
        return false;
      }
    }
  }
  if (exponent) {
    char letter = t[i++];
    if ((letter == 'D' || letter == 'd') && kind == float_kind::single) return false;
    bool negative = false;
    if (i < n && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    if (i < n && t[i] == '0' && i + 1 < n) return false;
    for (; i < n; ++i) {
      if (!is_digit(t[i])) return false;
      // Saturates well beyond any range limit.
      if (x < 100000000) x = x * 10 + (t[i] - '0');
    }
    if (negative) x = -x;
  }

  if (kind != float_kind::extended) {
    const float_limits& lim = kind == float_kind::single ? single_limits : double_limits;
    if (z == 1 && b == 1) z = b = 0;  // a single 0 after the point
    if (z > lim.max_leading_zeros) return false;
    if (a > 0 || b != z) {
      const long p = (a > 0 ? a : -z) + x;
      if (p > lim.max_position) return false;
      if (p == lim.max_position && compare_digits(s, lim.upper_digits) > 0) return false;
      if (b > 0) {
        if (a > 0 && a + b > lim.max_fraction_digits) return false;
        if (a == 0 && b - z > lim.max_fraction_digits) return false;
      }
      if (p < lim.min_position) return false;
      if (p == lim.min_position && compare_digits(s, lim.lower_digits) < 0) return false;
    }
  }

  const std::string number = convertible_prefix(t, n);
  if (number.empty()) return true;  // "." or "-.": nothing to convert
  // The range checks compare only the leading digits with the limit, so a
  // text just above the largest value passes them; it would round to
  // infinity and is refused like any other number out of range.
  if (kind == float_kind::single) {
    // Straight to single: rounding twice could land on the wrong neighbour.
    const float value = platform::text_to_single(number.c_str());
    if (std::isinf(value)) return false;
    store_value(target, value, type_code);
  } else {
    const long double extended = platform::text_to_extended(number.c_str());
    // Halfway between the largest double and the next power of two: from
    // there on the rounding to double gives infinity.
    const long double overflow_from = std::ldexp(1.0L, 1024) - std::ldexp(1.0L, 970);
    if (std::isinf(extended) || std::fabs(extended) >= overflow_from) return false;
    long double in_range = extended;
    if (std::fabs(in_range) > std::numeric_limits<double>::max())  // rounds down to it
      in_range =
          std::copysign(static_cast<long double>(std::numeric_limits<double>::max()), in_range);
    const double value = static_cast<double>(in_range);
    store(static_cast<long double>(value));
  }
  return true;
}

// Digits of the largest value of w bits in a base of 2^bits_per_digit.
int digits_in_base(uint32_t w, int bits_per_digit) {
  return static_cast<int>((w + static_cast<uint32_t>(bits_per_digit) - 1) /
                          static_cast<uint32_t>(bits_per_digit));
}

void store_low_bits(void* target, uint64_t value, uint32_t width, uint32_t type_code) {
  if (type_code & type_no_store) return;
  value &= (uint64_t{1} << width) - 1;
  // Little-endian: the low bytes of the value are the variable.
  std::memcpy(target, &value, (width + 7) / 8);
}

bool check_small_integer(const char* t, int32_t n, uint32_t type_code, void* target) {
  const uint32_t w = type_code & type_width_mask;
  const uint64_t m = (uint64_t{1} << w) - 1;
  if (n == 0) {
    store_low_bits(target, 0, w, type_code);
    return true;
  }
  prefixed_result prefixed = prefixed_value(t, n);
  if (prefixed.kind != 0) {
    const int bits_per_digit = prefixed.kind == 1 ? 4 : prefixed.kind == 2 ? 3 : 1;
    if (prefixed.value > m || n - 2 > digits_in_base(w, bits_per_digit)) return false;
    store_low_bits(target, prefixed.value, w, type_code);
    return true;
  }
  const bool is_unsigned = (type_code & type_unsigned) != 0;
  int32_t i = 0;
  bool negative = false;
  if (t[0] == '-' && !is_unsigned) {
    negative = true;
    i = 1;
    if (n == 1) {
      store_low_bits(target, 0, w, type_code);
      return true;
    }
  }
  const uint64_t allowed = is_unsigned ? m : negative ? (m >> 1) + 1 : m >> 1;
  if (t[i] == '0' && i + 1 < n) return false;
  uint64_t value = 0, place = 1;
  for (int32_t k = n - 1; k >= i; --k) {
    if (!is_digit(t[k])) return false;
    const uint64_t digit = static_cast<uint64_t>(t[k] - '0');
    if (digit != 0 && place > allowed) return false;
    value += digit * place;
    if (value > allowed) return false;
    if (place <= allowed) place *= 10;  // place stays below 2^37
  }
  store_low_bits(target, negative ? 0 - value : value, w, type_code);
  return true;
}

bool check_integer64(const char* t, int32_t n, uint32_t type_code, void* target) {
  auto store = [&](uint64_t v) { store_value(target, v, type_code); };
  if (n == 0) {
    store(0);
    return true;
  }
  prefixed_result prefixed = prefixed_value(t, n);
  if (prefixed.kind != 0) {
    store(prefixed.value);
    return true;
  }
  const bool is_unsigned = (type_code & type_unsigned) != 0;
  int32_t i = 0;
  bool negative = false;
  if (t[0] == '-' && !is_unsigned) {
    negative = true;
    i = 1;
    if (n == 1) {
      store(0);
      return true;
    }
  }
  if (t[i] == '0' && i + 1 < n) return false;
  for (int32_t k = i; k < n; ++k)
    if (!is_digit(t[k])) return false;
  const std::string digits(t + i, static_cast<size_t>(n - i));
  const size_t count = digits.size();
  if (is_unsigned) {
    if (count > 20) return false;
    if (count == 20 && compare_digits(digits, "18446744073709551615") > 0) return false;
  } else {
    if (count > 19) return false;
    if (count == 19 &&
        compare_digits(digits, negative ? "9223372036854775808" : "9223372036854775807") > 0)
      return false;
  }
  uint64_t value = 0;
  for (char c : digits) value = value * 10 + static_cast<uint64_t>(c - '0');
  store(negative ? 0 - value : value);
  return true;
}

}  // namespace

prefixed_result prefixed_value(const char* text, int32_t length) {
  prefixed_result r;
  if (length < 1 || text[0] != '&') return r;
  if (length == 1) {
    r.kind = 1;
    return r;
  }
  int kind;
  switch (text[1]) {
    case 'H':
    case 'h': kind = 1; break;
    case 'O':
    case 'o': kind = 2; break;
    case 'B':
    case 'b': kind = 3; break;
    default: return r;
  }
  if (length == 2) {
    r.kind = kind;
    return r;
  }
  // Length limits keep the value within 64 bits.
  if (kind == 1 && length >= 19) return r;
  if (kind == 2 && (length > 24 || (length == 24 && text[2] != '0' && text[2] != '1'))) return r;
  if (kind == 3 && length >= 67) return r;
  uint64_t value = 0;
  for (int32_t i = 2; i < length; ++i) {
    char c = text[i];
    int digit;
    if (is_digit(c))
      digit = c - '0';
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else
      return r;
    const int base = kind == 1 ? 16 : kind == 2 ? 8 : 2;
    if (digit >= base) return r;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  r.kind = kind;
  r.value = value;
  return r;
}

bool check_numeric_text(const char* text, int32_t length, uint32_t type_code, void* target) {
  if (type_code & type_string) return true;  // not a numeric field
  if (type_code & type_float) return check_float(text, length, type_code, target);
  const uint32_t width = type_code & type_width_mask;
  if (width >= 1 && width <= 32) return check_small_integer(text, length, type_code, target);
  if (width == 64) return check_integer64(text, length, type_code, target);
  return true;  // no numeric type: accepted, nothing stored
}

bool check_numeric_field(const rt_string* field, uint32_t type_code, void* target) {
  return check_numeric_text(field->chars, field->length, type_code, target);
}
