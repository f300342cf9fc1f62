// Number to text, as the runtime prints numbers: a sign column (blank or
// minus), at most 7 (single) or 16 (double) significant digits, no zero in
// front of the point, exponent form outside a fixed range. Results are
// temporaries. Also the power function of the calculator's formula.
#pragma once
#include <cstdint>

struct rt_string;

rt_string* single_to_text(float x);
rt_string* double_to_text(double x);
rt_string* extended_to_text(long double x);
rt_string* int8_to_text(int8_t x);
rt_string* int16_to_text(int16_t x);
rt_string* int32_to_text(int32_t x);
rt_string* int64_to_text(int64_t x);
rt_string* uint8_to_text(uint8_t x);
rt_string* uint16_to_text(uint16_t x);
rt_string* uint32_to_text(uint32_t x);
rt_string* uint64_to_text(uint64_t x);

// Raises error 5 and yields 0 for a negative base with a non-whole exponent.
long double power_extended(long double base, long double exponent);
