// String descriptors, the string stores and per-statement temporaries.
//
// Every text of the runtime is an rt_string: a descriptor over characters in
// main string memory, in the low-memory block inside conventional memory, or
// over bytes it does not own (a literal, a fixed-length field). Operations
// that return a string consume their temporary arguments; the statement
// sweep (release_temporaries) frees whatever temporaries remain.
#pragma once
#include <cstdint>

struct rt_string {
  char* chars = nullptr;
  int32_t length = 0;
  uint8_t in_low_memory = 0;
  uint8_t* low_handle = nullptr;
  uint16_t low_handle_offset = 0;
  uint32_t list_index = 0;
  uint8_t temporary = 0;
  uint32_t temp_index = 0;
  uint8_t fixed = 0;
  uint8_t readonly = 0;
  void* field_binding = nullptr;
};

// Start-up: descriptor pool, free stack, main memory, lists, temporary list
// and the static store (all reset to their start sizes).
void string_store_startup();
// Start-up, after conventional memory was zeroed: the low-memory block.
void low_memory_startup();
// Start-up: the permanent empty string and the permanent blank.
void permanent_strings_startup();
extern rt_string* empty_string;
extern rt_string* blank_string;

rt_string* string_new(uint32_t length, uint8_t temporary);
rt_string* string_new_low(uint32_t length, uint8_t temporary);
rt_string* string_from_literal(const char* text);
rt_string* string_from_chars(const char* chars, int32_t length);
rt_string* string_fixed(char* address, int32_t length, uint8_t temporary);
void string_mark_temporary(rt_string* s);
void string_free(rt_string* s);
rt_string* string_assign(rt_string* target, rt_string* source);
rt_string* string_concat(rt_string* left, rt_string* right);
int32_t release_temporaries(uint32_t mark, int32_t value);
// The current count of the temporary list: what a temporary mark saves.
uint32_t temporary_mark();
void* static_alloc(uint32_t size);

rt_string* string_ucase(rt_string* s);
rt_string* string_lcase(rt_string* s);
rt_string* string_ltrim(rt_string* s);
rt_string* string_rtrim(rt_string* s);
rt_string* string_trim(rt_string* s);
rt_string* string_left(rt_string* s, int32_t n);
rt_string* string_right(rt_string* s, int32_t n);
rt_string* string_mid(rt_string* s, int32_t start, int32_t n, int32_t n_given);
rt_string* string_chr(int32_t code);
int32_t string_equal(rt_string* a, rt_string* b);
int32_t string_not_equal(rt_string* a, rt_string* b);
