// Minimal placeholder: replaced by the real numeric field rules.
#include "input/numeric_field.h"
#include <cstdlib>
#include <string>
#include "strings/rt_string.h"
bool check_numeric_text(const char* text, int32_t length, uint32_t, void* target) {
  *static_cast<float*>(target) = std::strtof(std::string(text, length).c_str(), nullptr);
  return true;
}
bool check_numeric_field(const rt_string* f, uint32_t t, void* target) { return check_numeric_text(f->chars, f->length, t, target); }
prefixed_result prefixed_value(const char*, int32_t) { return {}; }
