// The string store's state and the steps its files share. One instance,
// touched by the program thread only (no lock).
#pragma once
#include <cstddef>
#include <cstdint>

#include "strings/rt_string.h"

namespace strings_detail {

constexpr uint32_t descriptor_block_size = 65536;
constexpr uint32_t start_free_capacity = 65536;
constexpr size_t start_main_size = 1048576;
constexpr uint32_t start_list_capacity = 65535;
constexpr uint32_t start_temp_capacity = 65535;
constexpr size_t start_static_size = 1048576;
// Every string placed by string_new is followed by this much room, so that
// the most recent string can grow in place.
constexpr uint32_t main_slack = 32;

constexpr uint32_t low_block_offset = 1280;  // inside conventional memory
constexpr uint32_t low_block_size = 65536;
constexpr uint32_t low_string_start = 256;
constexpr uint32_t low_handle_start = low_block_size - 8;

// Critical errors of the store.
constexpr int32_t error_static_store = 504;
constexpr int32_t error_descriptor_block = 505;
constexpr int32_t error_free_stack = 508;
constexpr int32_t error_low_list = 509;
constexpr int32_t error_main_list = 510;
constexpr int32_t error_temporary_list = 511;
constexpr int32_t error_main_memory = 512;
constexpr int32_t error_low_memory_full = 513;
constexpr int32_t error_low_handle = 514;
constexpr int32_t error_fixed_handle = 515;

// A list slot whose string is gone: all bits set.
inline rt_string* tombstone() { return reinterpret_cast<rt_string*>(~uintptr_t{0}); }
inline bool is_tombstone(const rt_string* s) { return s == tombstone(); }

// Strings in placement order: a later slot lies at a higher address.
struct string_list {
  rt_string** slots = nullptr;  // capacity + 1 entries
  uint32_t count = 0;           // slots in use, tombstones below the top included
  uint32_t capacity = 0;
};

struct store_state {
  // Descriptor pool: blocks are chained through their first descriptor
  // (its chars holds the previous block) so that a restart can free them.
  rt_string* block = nullptr;
  uint32_t block_handed_out = 0;
  uint32_t block_count = 0;
  rt_string** free_stack = nullptr;
  uint32_t free_count = 0;
  uint32_t free_capacity = 0;

  char* main_memory = nullptr;
  size_t main_size = 0;
  size_t used = 0;
  string_list main_list;

  uint8_t* low_block = nullptr;
  uint32_t used_low = 0;
  uint32_t handle_top = 0;
  string_list low_list;

  rt_string** temp_slots = nullptr;  // capacity + 1 entries, slot 0 unused
  uint32_t temp_count = 1;
  uint32_t temp_capacity = 0;

  // Static store: regions are chained through a small header in front.
  char* static_region = nullptr;  // start of the current region's usable bytes
  size_t static_size = 0;
  size_t static_position = 0;
};

extern store_state store;

// The store's own allocations (start-up and growth, never per string); they
// consult the test hook so that every critical path can be driven.
void* store_malloc(size_t bytes, int32_t error_number);
void* store_calloc(size_t count, size_t bytes, int32_t error_number);
void* store_realloc(void* block, size_t bytes, int32_t error_number);
void store_free(void* block);

rt_string* descriptor_take();
void descriptor_release(rt_string* s);
void temporary_register(rt_string* s);
void list_append(string_list& list, rt_string* s, int32_t error_number);
void compact_list(string_list& list, int32_t error_number);
void compact_main_memory(size_t need);
void compact_low_memory(size_t need);
void write_low_handle(rt_string* s);
// The static store's part of string_store_startup.
void static_store_reset();
// Copies that tolerate overlap and empty or null ranges.
void copy_bytes(char* to, const char* from, int64_t length);

// An owning temporary may be changed in place by the string functions.
inline bool owning_temporary(const rt_string* s) {
  return s->temporary && !s->fixed && !s->readonly && !s->in_low_memory;
}

}  // namespace strings_detail
