// The string store: descriptors, main string memory, the memory lists and
// the temporaries of a statement.
//
// A descriptor comes from a block or the free stack. Characters of
// string_new go to main string memory by bumping the fill offset `used`;
// each string keeps 32 bytes of slack behind it so that the most recent one
// can grow in place. The main list holds the owning main-memory strings in
// address order; freeing the newest strings rewinds `used`, older holes wait
// for compact_main_memory. Temporaries are also entered in the temporary
// list, which release_temporaries sweeps back to a mark after a statement.
#include <cstdlib>
#include <cstring>

#include "errors/errors.h"
#include "strings/private/store_state.h"
#include "strings/rt_string.h"
#include "strings/string_store_view.h"

namespace strings_detail {

store_state store;

namespace {

string_store_failure_hook failure_hook = nullptr;

bool hook_says_fail(int32_t error_number) {
  return failure_hook != nullptr && failure_hook(error_number);
}

}  // namespace

void* store_malloc(size_t bytes, int32_t error_number) {
  void* p = hook_says_fail(error_number) ? nullptr : std::malloc(bytes);
  if (p == nullptr) raise_error(error_number);
  return p;
}

void* store_calloc(size_t count, size_t bytes, int32_t error_number) {
  void* p = hook_says_fail(error_number) ? nullptr : std::calloc(count, bytes);
  if (p == nullptr) raise_error(error_number);
  return p;
}

void* store_realloc(void* block, size_t bytes, int32_t error_number) {
  void* p = hook_says_fail(error_number) ? nullptr : std::realloc(block, bytes);
  if (p == nullptr) raise_error(error_number);
  return p;
}

void store_free(void* block) { std::free(block); }

void copy_bytes(char* to, const char* from, int64_t length) {
  if (length > 0 && to != from) std::memmove(to, from, static_cast<size_t>(length));
}

namespace {

void new_descriptor_block() {
  // One extra descriptor in front links the blocks for a restart.
  auto* block = static_cast<rt_string*>(
      store_calloc(descriptor_block_size + 1, sizeof(rt_string), error_descriptor_block));
  block[0].chars = reinterpret_cast<char*>(store.block);
  store.block = block;
  store.block_handed_out = 0;
  ++store.block_count;
}

void free_descriptor_blocks() {
  rt_string* block = store.block;
  while (block != nullptr) {
    rt_string* previous = reinterpret_cast<rt_string*>(block[0].chars);
    store_free(block);
    block = previous;
  }
  store.block = nullptr;
  store.block_count = 0;
  store.block_handed_out = 0;
}

void temporary_unregister(rt_string* s) {
  store.temp_slots[s->temp_index] = tombstone();
  // Slot 0 holds a null, so the walk stops there at the latest.
  while (is_tombstone(store.temp_slots[store.temp_count - 1])) --store.temp_count;
  s->temp_index = 0;
  s->temporary = 0;
}

string_list new_list(uint32_t capacity, int32_t error_number) {
  string_list list;
  list.capacity = capacity;
  list.slots = static_cast<rt_string**>(
      store_calloc(static_cast<size_t>(capacity) + 1, sizeof(rt_string*), error_number));
  return list;
}

// After an in-place copy: the fill offset follows the target's new end.
void set_fill_end(rt_string* s) {
  if (s->in_low_memory)
    store.used_low = static_cast<uint32_t>(reinterpret_cast<uint8_t*>(s->chars) - store.low_block) +
                     static_cast<uint32_t>(s->length);
  else
    store.used = static_cast<size_t>(s->chars - store.main_memory) + static_cast<size_t>(s->length);
}

// Offset of a string's end if it grew to `length`, and the end of its area.
size_t offset_in_region(const rt_string* s) {
  return s->in_low_memory
             ? static_cast<size_t>(reinterpret_cast<const uint8_t*>(s->chars) - store.low_block)
             : static_cast<size_t>(s->chars - store.main_memory);
}

size_t region_end(const rt_string* s) {
  return s->in_low_memory ? store.handle_top : store.main_size;
}

// Moves the target to the end of its area and copies the source there.
void relocate(rt_string* target, const rt_string* source) {
  const int32_t n = source->length;
  if (target->in_low_memory) {
    store.low_list.slots[target->list_index] = tombstone();
    if (static_cast<uint64_t>(store.used_low) + static_cast<uint64_t>(n) > store.handle_top)
      compact_low_memory(static_cast<size_t>(n));
    list_append(store.low_list, target, error_low_list);
    target->chars = reinterpret_cast<char*>(store.low_block + store.used_low);
    store.used_low += static_cast<uint32_t>(n);
  } else {
    store.main_list.slots[target->list_index] = tombstone();
    if (store.used + static_cast<size_t>(n) > store.main_size)
      compact_main_memory(static_cast<size_t>(n));
    list_append(store.main_list, target, error_main_list);
    target->chars = store.main_memory + store.used;
    store.used += static_cast<size_t>(n);
  }
  // The source's characters are read only now: a compaction may have moved them.
  copy_bytes(target->chars, source->chars, n);
  target->length = n;
}

// A target that borrowed its characters cannot be written through; it gets
// an empty buffer of its own in main memory first.
void give_own_buffer(rt_string* target) {
  if (store.used + main_slack > store.main_size) compact_main_memory(main_slack);
  target->readonly = 0;
  target->in_low_memory = 0;
  target->length = 0;
  target->chars = store.main_memory + store.used;
  store.used += main_slack;
  list_append(store.main_list, target, error_main_list);
}

void grow_in_place_or_relocate(rt_string* target, rt_string* source) {
  string_list& list = target->in_low_memory ? store.low_list : store.main_list;
  const size_t new_end = offset_in_region(target) + static_cast<size_t>(source->length);
  const uint32_t index = target->list_index;
  if (index + 1 == list.count) {
    // The newest string: grow into whatever follows it.
    if (new_end > region_end(target)) return relocate(target, source);
    copy_bytes(target->chars, source->chars, source->length);
    target->length = source->length;
    set_fill_end(target);
    return;
  }
  const rt_string* next = nullptr;
  for (uint32_t j = index + 1; j < list.count; ++j) {
    const rt_string* s = list.slots[j];
    if (is_tombstone(s) || (s == source && source->temporary)) continue;
    next = s;
    break;
  }
  if (next != nullptr) {
    if (new_end > offset_in_region(next)) return relocate(target, source);
    copy_bytes(target->chars, source->chars, source->length);
    target->length = source->length;
    return;
  }
  // Only tombstones (or the temporary source) above the target. When it
  // must move, the list is kept whole: a compaction then still knows the
  // source and moves it along.
  if (new_end > region_end(target)) return relocate(target, source);
  list.count = index + 1;
  copy_bytes(target->chars, source->chars, source->length);
  target->length = source->length;
  set_fill_end(target);
}

}  // namespace

rt_string* descriptor_take() {
  if (store.free_count > 0) {
    rt_string* s = store.free_stack[--store.free_count];
    *s = rt_string{};
    return s;
  }
  if (store.block_handed_out == descriptor_block_size) new_descriptor_block();
  return &store.block[1 + store.block_handed_out++];
}

void descriptor_release(rt_string* s) {
  if (store.free_count == store.free_capacity) {
    uint32_t capacity = store.free_capacity * 2;
    store.free_stack = static_cast<rt_string**>(store_realloc(
        store.free_stack, static_cast<size_t>(capacity) * sizeof(rt_string*), error_free_stack));
    store.free_capacity = capacity;
  }
  store.free_stack[store.free_count++] = s;
}

void temporary_register(rt_string* s) {
  if (store.temp_count > store.temp_capacity) {
    uint32_t capacity = store.temp_capacity * 2;
    auto* slots = static_cast<rt_string**>(
        store_realloc(store.temp_slots, (static_cast<size_t>(capacity) + 1) * sizeof(rt_string*),
                      error_temporary_list));
    std::memset(slots + store.temp_capacity + 1, 0,
                static_cast<size_t>(capacity - store.temp_capacity) * sizeof(rt_string*));
    store.temp_slots = slots;
    store.temp_capacity = capacity;
  }
  s->temp_index = store.temp_count;
  store.temp_slots[store.temp_count++] = s;
  s->temporary = 1;
}

void compact_list(string_list& list, int32_t error_number) {
  uint32_t live = 0;
  for (uint32_t i = 0; i < list.count; ++i) {
    rt_string* s = list.slots[i];
    if (is_tombstone(s)) continue;
    list.slots[live] = s;
    s->list_index = live;
    ++live;
  }
  list.count = live;
  if (live >= (list.capacity >> 1)) {
    uint32_t capacity = list.capacity * 2;
    list.slots = static_cast<rt_string**>(store_realloc(
        list.slots, (static_cast<size_t>(capacity) + 1) * sizeof(rt_string*), error_number));
    list.capacity = capacity;
  }
}

void list_append(string_list& list, rt_string* s, int32_t error_number) {
  if (list.count > list.capacity) compact_list(list, error_number);
  s->list_index = list.count;
  list.slots[list.count++] = s;
}

void compact_main_memory(size_t need) {
  string_list& list = store.main_list;
  if (list.count > 0) {
    store.used = 0;
    char* dest = store.main_memory;
    for (uint32_t i = 0; i < list.count; ++i) {
      rt_string* s = list.slots[i];
      if (is_tombstone(s)) continue;
      // Small gaps stay: moving every string for 32 bytes is not worth it.
      if (s->chars - dest > static_cast<ptrdiff_t>(main_slack)) {
        copy_bytes(dest, s->chars, s->length);
        s->chars = dest;
      }
      dest = s->chars + s->length;
      store.used = static_cast<size_t>(dest - store.main_memory);
    }
  }
  if (need + 2 * store.used + main_slack < store.main_size) return;
  const size_t size = need + 2 * store.main_size;
  const uintptr_t old_start = reinterpret_cast<uintptr_t>(store.main_memory);
  char* grown = static_cast<char*>(store_realloc(store.main_memory, size, error_main_memory));
  for (uint32_t i = 0; i < list.count; ++i) {
    rt_string* s = list.slots[i];
    if (is_tombstone(s)) continue;
    s->chars = grown + (reinterpret_cast<uintptr_t>(s->chars) - old_start);
  }
  store.main_memory = grown;
  store.main_size = size;
}

}  // namespace strings_detail

using namespace strings_detail;

void string_store_startup() {
  free_descriptor_blocks();
  store_free(store.free_stack);
  store_free(store.main_memory);
  store_free(store.main_list.slots);
  store_free(store.low_list.slots);
  store_free(store.temp_slots);
  store = store_state{};

  new_descriptor_block();
  store.free_capacity = start_free_capacity;
  store.free_stack = static_cast<rt_string**>(store_malloc(
      static_cast<size_t>(start_free_capacity) * sizeof(rt_string*), error_free_stack));
  store.main_size = start_main_size;
  store.main_memory = static_cast<char*>(store_malloc(start_main_size, error_main_memory));
  store.main_list = new_list(start_list_capacity, error_main_list);
  store.low_list = new_list(start_list_capacity, error_low_list);
  store.temp_capacity = start_temp_capacity;
  store.temp_slots = static_cast<rt_string**>(store_calloc(
      static_cast<size_t>(start_temp_capacity) + 1, sizeof(rt_string*), error_temporary_list));
  store.temp_count = 1;
  static_store_reset();
}

rt_string* string_new(uint32_t length, uint8_t temporary) {
  const size_t need = static_cast<size_t>(length) + main_slack;
  if (store.used + need > store.main_size) compact_main_memory(need);
  rt_string* s = descriptor_take();
  s->length = static_cast<int32_t>(length);
  s->chars = store.main_memory + store.used;
  store.used += need;
  list_append(store.main_list, s, error_main_list);
  if (temporary) temporary_register(s);
  return s;
}

rt_string* string_from_chars(const char* chars, int32_t length) {
  rt_string* s = descriptor_take();
  // Nothing is copied: the bytes stay where the caller keeps them.
  s->chars = const_cast<char*>(chars);
  s->length = length > 0 ? length : 0;
  s->readonly = 1;
  temporary_register(s);
  return s;
}

rt_string* string_from_literal(const char* text) {
  return string_from_chars(text, text ? static_cast<int32_t>(std::strlen(text)) : 0);
}

rt_string* string_fixed(char* address, int32_t length, uint8_t temporary) {
  rt_string* s = descriptor_take();
  s->chars = address;
  s->length = length;
  s->fixed = 1;
  if (temporary) {
    temporary_register(s);
    return s;
  }
  const auto* at = reinterpret_cast<const uint8_t*>(address);
  if (store.low_block != nullptr && at >= store.low_block &&
      at < store.low_block + low_block_size) {
    store.handle_top -= 4;
    if (store.handle_top < store.used_low) raise_error(error_fixed_handle);
    s->low_handle = store.low_block + store.handle_top;
    s->low_handle_offset = static_cast<uint16_t>(store.handle_top);
    write_low_handle(s);
  }
  return s;
}

void string_mark_temporary(rt_string* s) {
  // Entered once only: a second slot would free it twice in the sweep.
  if (s->temp_index != 0) return;
  temporary_register(s);
}

void string_free(rt_string* s) {
  if (s == nullptr) return;
  // The record-file facility is dormant: a binding is simply dropped.
  s->field_binding = nullptr;
  if (s->temp_index != 0) temporary_unregister(s);
  if (s->fixed || s->readonly) {
    descriptor_release(s);
    return;
  }
  if (s->in_low_memory) {
    // Low-memory space and handles come back only when the area is packed.
    string_list& list = store.low_list;
    list.slots[s->list_index] = tombstone();
    if (s->list_index + 1 == list.count) --list.count;
  } else {
    string_list& list = store.main_list;
    list.slots[s->list_index] = tombstone();
    while (list.count > 0 && is_tombstone(list.slots[list.count - 1])) --list.count;
    if (list.count > 0) {
      const rt_string* top = list.slots[list.count - 1];
      size_t end = static_cast<size_t>(top->chars - store.main_memory) +
                   static_cast<size_t>(top->length) + main_slack;
      store.used = end < store.main_size ? end : store.main_size;
    } else {
      store.used = 0;
    }
  }
  descriptor_release(s);
}

rt_string* string_assign(rt_string* target, rt_string* source) {
  // Assigning a string to itself changes nothing (and must not release it).
  if (target == source) return target;
  if (target->fixed) {
    const int32_t n = source->length < target->length ? source->length : target->length;
    copy_bytes(target->chars, source->chars, n);
    if (n < target->length)
      std::memset(target->chars + n, ' ', static_cast<size_t>(target->length - n));
  } else {
    if (target->readonly) give_own_buffer(target);
    if (source->temporary && !source->fixed && !source->readonly &&
        source->in_low_memory == target->in_low_memory) {
      // Take over the temporary's buffer instead of copying it.
      string_list& list = target->in_low_memory ? store.low_list : store.main_list;
      list.slots[target->list_index] = tombstone();
      list.slots[source->list_index] = target;
      target->list_index = source->list_index;
      store.temp_slots[source->temp_index] = tombstone();
      if (source->temp_index + 1 == store.temp_count) --store.temp_count;
      target->chars = source->chars;
      target->length = source->length;
      descriptor_release(source);
      if (target->low_handle != nullptr) write_low_handle(target);
      return target;
    }
    if (source->length <= target->length) {
      // Room behind the new end stays free until the next compaction.
      copy_bytes(target->chars, source->chars, source->length);
      target->length = source->length;
    } else {
      grow_in_place_or_relocate(target, source);
    }
  }
  if (source->temporary) string_free(source);
  if (target->low_handle != nullptr) write_low_handle(target);
  return target;
}

rt_string* string_concat(rt_string* left, rt_string* right) {
  // An empty side is left for the statement sweep.
  if (right->length == 0) return left;
  if (left->length == 0) return right;
  const int32_t left_length = left->length;
  rt_string* s =
      string_new(static_cast<uint32_t>(left_length) + static_cast<uint32_t>(right->length), 1);
  // Read the arguments only now: the allocation may have moved them.
  copy_bytes(s->chars, left->chars, left_length);
  copy_bytes(s->chars + left_length, right->chars, right->length);
  if (left->temporary) string_free(left);
  // The same temporary on both sides is freed once.
  if (right->temporary && right != left) string_free(right);
  return s;
}

int32_t release_temporaries(uint32_t mark, int32_t value) {
  // Slot 0 is never a temporary: a mark below 1 sweeps down to 1.
  if (mark < 1) mark = 1;
  while (store.temp_count > mark) {
    --store.temp_count;
    rt_string* s = store.temp_slots[store.temp_count];
    if (!is_tombstone(s) && s != nullptr) string_free(s);
  }
  return value;
}

uint32_t temporary_mark() { return store.temp_count; }

string_store_view string_store_inspect() {
  string_store_view v;
  v.main_memory = store.main_memory;
  v.main_size = store.main_size;
  v.used = store.used;
  v.main_list = {store.main_list.slots, store.main_list.count, store.main_list.capacity};
  v.low_block = store.low_block;
  v.used_low = store.used_low;
  v.handle_top = store.handle_top;
  v.low_list = {store.low_list.slots, store.low_list.count, store.low_list.capacity};
  v.temp_slots = store.temp_slots;
  v.temp_count = store.temp_count;
  v.temp_capacity = store.temp_capacity;
  v.free_stack = store.free_stack;
  v.free_descriptors = store.free_count;
  v.free_capacity = store.free_capacity;
  v.descriptor_blocks = store.block_count;
  v.block_handed_out = store.block_handed_out;
  v.static_region = store.static_region;
  v.static_size = store.static_size;
  v.static_position = store.static_position;
  return v;
}

bool string_is_tombstone(const rt_string* slot) { return is_tombstone(slot); }

bool string_descriptor_is_free(const rt_string* s) {
  for (uint32_t i = 0; i < store.free_count; ++i)
    if (store.free_stack[i] == s) return true;
  return false;
}

void string_store_set_failure_hook(string_store_failure_hook hook) {
  strings_detail::failure_hook = hook;
}
