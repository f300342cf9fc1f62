// Minimal placeholder: replaced by the real string store.
#include "strings/rt_string.h"
#include <cstdlib>
#include <cstring>
rt_string* empty_string = nullptr;
rt_string* blank_string = nullptr;
static rt_string* make(const char* p, int32_t n, uint8_t t) {
  auto* s = new rt_string;
  s->chars = static_cast<char*>(std::malloc(n + 32));
  if (p) std::memcpy(s->chars, p, n);
  s->length = n;
  s->temporary = t;
  return s;
}
void string_store_startup() {}
void low_memory_startup() {}
void permanent_strings_startup() { empty_string = make("", 0, 0); blank_string = make(" ", 1, 0); }
rt_string* string_new(uint32_t length, uint8_t temporary) { return make(nullptr, length, temporary); }
rt_string* string_new_low(uint32_t length, uint8_t temporary) { return make(nullptr, length, temporary); }
rt_string* string_from_literal(const char* text) { return make(text, text ? std::strlen(text) : 0, 1); }
rt_string* string_from_chars(const char* chars, int32_t length) { return make(chars, length, 1); }
rt_string* string_fixed(char* address, int32_t length, uint8_t temporary) { return make(address, length, temporary); }
void string_mark_temporary(rt_string* s) { s->temporary = 1; }
void string_free(rt_string*) {}
rt_string* string_assign(rt_string* target, rt_string* source) {
  target->chars = static_cast<char*>(std::realloc(target->chars, source->length + 32));
  std::memcpy(target->chars, source->chars, source->length);
  target->length = source->length;
  return target;
}
rt_string* string_concat(rt_string* left, rt_string* right) {
  rt_string* s = make(nullptr, left->length + right->length, 1);
  std::memcpy(s->chars, left->chars, left->length);
  std::memcpy(s->chars + left->length, right->chars, right->length);
  return s;
}
int32_t release_temporaries(uint32_t, int32_t value) { return value; }
uint32_t temporary_mark() { return 1; }
void* static_alloc(uint32_t size) { return std::calloc(1, size + 8); }
