// Minimal placeholder: replaced by the real number-to-text conversions.
#include "strings/number_text.h"
#include <cmath>
#include <cstdio>
#include "errors/errors.h"
#include "strings/rt_string.h"
static rt_string* fmt(const char* f, double x) {
  char b[64];
  int n = std::snprintf(b, sizeof b, f, x);
  return string_from_chars(b, n) ;
}
rt_string* single_to_text(float x) { return fmt("% g", x); }
rt_string* double_to_text(double x) { return fmt("% .15g", x); }
rt_string* extended_to_text(long double x) { return double_to_text(static_cast<double>(x)); }
rt_string* int8_to_text(int8_t x) { return fmt("% .0f", x); }
rt_string* int16_to_text(int16_t x) { return fmt("% .0f", x); }
rt_string* int32_to_text(int32_t x) { return fmt("% .0f", x); }
rt_string* int64_to_text(int64_t x) { return fmt("% .0f", double(x)); }
rt_string* uint8_to_text(uint8_t x) { return fmt(" %.0f", x); }
rt_string* uint16_to_text(uint16_t x) { return fmt(" %.0f", x); }
rt_string* uint32_to_text(uint32_t x) { return fmt(" %.0f", x); }
rt_string* uint64_to_text(uint64_t x) { return fmt(" %.0f", double(x)); }
long double power_extended(long double base, long double exponent) {
  if (base < 0 && !(exponent == std::floor(exponent))) { raise_error(5); return 0; }
  return powl(base, exponent);
}
