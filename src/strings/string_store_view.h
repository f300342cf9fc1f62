// Read-only views of the string store for tests and diagnostics, and the
// one seam that lets a test make the store's own allocations fail.
#pragma once
#include <cstddef>
#include <cstdint>

#include "strings/rt_string.h"

struct string_list_view {
  rt_string* const* slots = nullptr;  // capacity + 1 entries
  uint32_t count = 0;
  uint32_t capacity = 0;
};

struct string_store_view {
  const char* main_memory = nullptr;
  size_t main_size = 0;
  size_t used = 0;
  string_list_view main_list;

  const uint8_t* low_block = nullptr;  // inside conventional memory
  uint32_t used_low = 0;
  uint32_t handle_top = 0;
  string_list_view low_list;

  rt_string* const* temp_slots = nullptr;
  uint32_t temp_count = 0;
  uint32_t temp_capacity = 0;

  rt_string* const* free_stack = nullptr;
  uint32_t free_descriptors = 0;  // on the free stack
  uint32_t free_capacity = 0;
  uint32_t descriptor_blocks = 0;
  uint32_t block_handed_out = 0;  // descriptors given out of the current block

  const char* static_region = nullptr;
  size_t static_size = 0;
  size_t static_position = 0;
};

string_store_view string_store_inspect();
bool string_is_tombstone(const rt_string* slot);
// True when the descriptor sits on the free stack (a released descriptor).
bool string_descriptor_is_free(const rt_string* s);

// Test seam: asked before each of the store's own allocations with the
// critical error number that a failure would raise; returning true makes
// that allocation fail. Null (the default) never fails.
using string_store_failure_hook = bool (*)(int32_t error_number);
void string_store_set_failure_hook(string_store_failure_hook hook);
