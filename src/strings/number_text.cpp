// Number to text.
//
// The value is first written in scientific form with 7 (single) or 16
// (double) significant digits, its exponent always widened to three digits
// so that the positions below do not depend on the formatter. Trailing zeros
// of the mantissa give the count of significant digits; the decimal exponent
// and that count choose between the fixed form and the exponent form.
#include "strings/number_text.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "errors/errors.h"
#include "strings/rt_string.h"

namespace {

// Scratch text of the conversions (program thread only).
char scratch[48];
char scratch_second[48];

constexpr uint32_t single_reserved = 16;
constexpr uint32_t double_reserved = 32;
// string_new leaves 32 bytes of slack behind every string: the formatter's
// terminating zero lands there.
constexpr size_t slack = 32;

int format_with_snprintf(char* buffer, size_t size, const char* format, double value) {
  return std::snprintf(buffer, size, format, value);
}

// Widens a two-digit exponent to three digits: a "0" goes in after the
// exponent's sign at `sign_position`.
int widen_exponent(char* text, int length, int sign_position) {
  if (length == sign_position + 3) {
    text[sign_position + 3] = text[sign_position + 2];
    text[sign_position + 2] = text[sign_position + 1];
    text[sign_position + 1] = '0';
    text[sign_position + 4] = '\0';
    return length + 1;
  }
  return length;
}

// Infinity and NaN have no digits to analyse: a sign column and a word.
int special_text(double x, char* out) {
  const char* text = std::isnan(x) ? " NaN" : (x < 0 ? "-Inf" : " Inf");
  std::memcpy(out, text, 4);
  return 4;
}

// Significant digits among the mantissa positions 1 .. last (point at 2).
int significant_digits(const char* work, int start, int last) {
  int count = start;
  for (int p = last; p >= 1; --p) {
    if (work[p] == '.') continue;
    if (work[p] != '0') break;
    --count;
  }
  return count;
}

int exponent_of(const char* work, int sign_position) {
  int e = (work[sign_position + 1] - '0') * 100 + (work[sign_position + 2] - '0') * 10 +
          (work[sign_position + 3] - '0');
  return work[sign_position] == '-' ? -e : e;
}

// Sign column, first digit, then the point and further digits only when
// there are more; then the letter, the exponent's sign and at least two
// exponent digits.
int exponent_form(const char* work, int count, int letter_position, int e, char* out) {
  int n = 0;
  out[n++] = work[0];
  out[n++] = work[1];
  if (count > 1) {
    std::memcpy(out + n, work + 2, static_cast<size_t>(count));
    n += count;
  }
  out[n++] = work[letter_position];
  out[n++] = work[letter_position + 1];
  const int first = (e < 100 && e > -100) ? letter_position + 3 : letter_position + 2;
  for (int p = first; p <= letter_position + 4; ++p) out[n++] = work[p];
  return n;
}

}  // namespace

int single_text(float x, char* out, number_formatter format) {
  const double v = static_cast<double>(x);
  if (!std::isfinite(v)) return special_text(v, out);
  // 0 sign, 1 digit, 2 point, 3..8 digits, 9 "E", 10 sign, 11..13 exponent.
  char* work = scratch;
  int length = format(work, sizeof scratch, "% .6E", v);
  widen_exponent(work, length, 10);
  const int count = significant_digits(work, 7, 8);
  if (count == 0) {
    out[0] = ' ';
    out[1] = '0';
    return 2;
  }
  const int e = exponent_of(work, 10);
  if (!(e <= 6 && e - count >= -8)) return exponent_form(work, count, 9, e, out);
  // Fixed form, written from the rounded digits: printing the value with
  // count - e - 1 decimals rounds it to the same digits (the decimals never
  // reach past the seventh significant digit), so no second formatting is
  // needed. No zero in front of the point.
  const char digits[7] = {work[1], work[3], work[4], work[5], work[6], work[7], work[8]};
  int n = 0;
  out[n++] = work[0];
  if (e >= 0) {
    for (int k = 0; k <= e; ++k) out[n++] = k < count ? digits[k] : '0';
    if (count > e + 1) {
      out[n++] = '.';
      for (int k = e + 1; k < count; ++k) out[n++] = digits[k];
    }
  } else {
    out[n++] = '.';
    for (int k = 0; k < -e - 1; ++k) out[n++] = '0';
    for (int k = 0; k < count; ++k) out[n++] = digits[k];
  }
  return n;
}

int double_text(double x, char* out, number_formatter format) {
  if (!std::isfinite(x)) return special_text(x, out);
  // 0 sign, 1 digit, 2 point, 3..17 digits, 18 letter, 19 sign, 20..22 exponent.
  char* work = scratch;
  int length = format(work, sizeof scratch, "% .15E", x);
  widen_exponent(work, length, 19);
  if (work[17] == '9') {
    // A sixteenth digit of 9 is mostly noise of the binary value: take 15
    // digits, mantissa and exponent both from that second text.
    char* second = scratch_second;
    int second_length = format(second, sizeof scratch_second, "% .14E", x);
    second_length = widen_exponent(second, second_length, 18);
    std::memcpy(work, second, 17);
    work[17] = '0';
    std::memcpy(work + 18, second + 17, static_cast<size_t>(second_length - 17 + 1));
  }
  work[18] = 'D';
  const int count = significant_digits(work, 16, 17);
  if (count == 0) {
    out[0] = ' ';
    out[1] = '0';
    return 2;
  }
  const int e = exponent_of(work, 19);
  if (!(e <= 15 && e - count >= -17)) return exponent_form(work, count, 18, e, out);
  int d = count - e - 1;
  if (d < 0) d = 0;
  const char fixed_format[] = {
      '%', ' ', '.', static_cast<char>('0' + d / 10), static_cast<char>('0' + d % 10), 'f', '\0'};
  int n = format(out, double_reserved + 1, fixed_format, x);
  if (out[1] == '0') {
    std::memmove(out + 1, out + 2, static_cast<size_t>(n - 1));
    --n;
  }
  return n;
}

rt_string* single_to_text(float x) {
  rt_string* r = string_new(single_reserved, 1);
  r->length = single_text(x, r->chars, format_with_snprintf);
  return r;
}

rt_string* double_to_text(double x) {
  rt_string* r = string_new(double_reserved, 1);
  r->length = double_text(x, r->chars, format_with_snprintf);
  return r;
}

rt_string* extended_to_text(long double x) { return double_to_text(static_cast<double>(x)); }

namespace {

rt_string* with_length(rt_string* r, int written) {
  r->length = written;
  return r;
}

}  // namespace

// The reserved length is the longest text of the width; the formatter's
// terminating zero falls into the string's slack.
rt_string* int8_to_text(int8_t x) {
  rt_string* r = string_new(4, 1);
  return with_length(r, std::snprintf(r->chars, 4 + slack, "% i", static_cast<int>(x)));
}

rt_string* int16_to_text(int16_t x) {
  rt_string* r = string_new(6, 1);
  return with_length(r, std::snprintf(r->chars, 6 + slack, "% i", static_cast<int>(x)));
}

rt_string* int32_to_text(int32_t x) {
  rt_string* r = string_new(11, 1);
  return with_length(r, std::snprintf(r->chars, 11 + slack, "% i", static_cast<int>(x)));
}

rt_string* int64_to_text(int64_t x) {
  rt_string* r = string_new(20, 1);
  return with_length(r, std::snprintf(r->chars, 20 + slack, "% " PRId64, x));
}

rt_string* uint8_to_text(uint8_t x) {
  rt_string* r = string_new(4, 1);
  return with_length(r, std::snprintf(r->chars, 4 + slack, " %u", static_cast<unsigned>(x)));
}

rt_string* uint16_to_text(uint16_t x) {
  rt_string* r = string_new(6, 1);
  return with_length(r, std::snprintf(r->chars, 6 + slack, " %u", static_cast<unsigned>(x)));
}

rt_string* uint32_to_text(uint32_t x) {
  rt_string* r = string_new(11, 1);
  return with_length(r, std::snprintf(r->chars, 11 + slack, " %u", static_cast<unsigned>(x)));
}

rt_string* uint64_to_text(uint64_t x) {
  rt_string* r = string_new(21, 1);
  return with_length(r, std::snprintf(r->chars, 21 + slack, " %" PRIu64, x));
}

long double power_extended(long double base, long double exponent) {
  // A negative base has no real power for a non-whole exponent (NaN included).
  if (base < 0 && !(exponent == std::floor(exponent))) {
    raise_error(5);
    return 0;
  }
  return std::pow(base, exponent);
}
