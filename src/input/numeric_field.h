// Numeric field rules: whether a field text is a valid number (or a valid
// beginning of one) for a variable's type, and its value when it is.
#pragma once
#include <cstdint>

struct rt_string;

// A variable's type code: its width in bits, and what kind of number.
constexpr uint32_t type_width_mask = 511;
constexpr uint32_t type_no_store = 1u << 24;
constexpr uint32_t type_unsigned = 1u << 28;
constexpr uint32_t type_float = 1u << 29;
constexpr uint32_t type_string = 1u << 30;

// True when valid; the value has then been stored into target.
bool check_numeric_field(const rt_string* field, uint32_t type_code, void* target);
bool check_numeric_text(const char* text, int32_t length, uint32_t type_code, void* target);

struct prefixed_result {
  int kind = 0;  // 0 none, 1 hexadecimal, 2 octal, 3 binary
  uint64_t value = 0;
};
prefixed_result prefixed_value(const char* text, int32_t length);
