// Number to text, as the runtime prints numbers: a sign column (blank or
// minus), at most 7 (single) or 16 (double) significant digits, no zero in
// front of the point, exponent form outside a fixed range. Results are
// temporaries. Also the power function of the calculator's formula.
#pragma once
#include <cstddef>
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

// The text of a single or double without a string around it: writes into
// out (at least 48 bytes) and returns the length. The scientific formatting
// step is a parameter so that formatters writing two- and three-digit
// exponents can be shown to give the same text.
using number_formatter = int (*)(char* buffer, std::size_t size, const char* format, double value);
int single_text(float x, char* out, number_formatter format);
int double_text(double x, char* out, number_formatter format);

// Raises error 5 and yields 0 for a negative base with a non-whole exponent.
long double power_extended(long double base, long double exponent);
