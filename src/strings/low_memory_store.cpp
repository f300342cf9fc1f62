// The low-memory string block: 64 KiB inside conventional memory at byte
// 1,280. Strings grow upward from offset 256 without slack; the 4-byte
// handles of non-temporary strings (length, then offset, 16 bits each) grow
// downward from handle_top. Freeing gives neither space nor handles back;
// packing the string area is the one way to win room.
#include <cstring>

#include "console/image.h"
#include "errors/errors.h"
#include "strings/private/store_state.h"
#include "strings/rt_string.h"

rt_string* empty_string = nullptr;
rt_string* blank_string = nullptr;

namespace strings_detail {

void write_low_handle(rt_string* s) {
  const auto length = static_cast<uint16_t>(s->length);
  const auto offset = static_cast<uint16_t>(reinterpret_cast<uint8_t*>(s->chars) - store.low_block);
  uint8_t* h = s->low_handle;
  h[0] = static_cast<uint8_t>(length);
  h[1] = static_cast<uint8_t>(length >> 8);
  h[2] = static_cast<uint8_t>(offset);
  h[3] = static_cast<uint8_t>(offset >> 8);
}

void compact_low_memory(size_t need) {
  // Slide every live string down onto its predecessor, in list (= address)
  // order, and keep each handle pointing at the characters' new place.
  uint32_t dest = low_string_start;
  const string_list& list = store.low_list;
  for (uint32_t i = 0; i < list.count; ++i) {
    rt_string* s = list.slots[i];
    if (is_tombstone(s)) continue;
    char* to = reinterpret_cast<char*>(store.low_block + dest);
    copy_bytes(to, s->chars, s->length);
    s->chars = to;
    if (s->low_handle != nullptr) write_low_handle(s);
    dest += static_cast<uint32_t>(s->length);
  }
  store.used_low = dest;
  if (static_cast<uint64_t>(store.used_low) + need > store.handle_top)
    raise_error(error_low_memory_full);
}

}  // namespace strings_detail

using namespace strings_detail;

void low_memory_startup() {
  store.low_block = conventional_memory + low_block_offset;
  // Conventional memory is zero at start-up; a restart in a test may not be.
  std::memset(store.low_block, 0, low_block_size);
  store.used_low = low_string_start;
  store.handle_top = low_handle_start;
  store.low_list.count = 0;
}

void permanent_strings_startup() {
  // Printing uses the empty string for a bare line end.
  empty_string = string_new_low(0, 0);
  blank_string = string_new_low(1, 0);
  blank_string->chars[0] = ' ';
}

rt_string* string_new_low(uint32_t length, uint8_t temporary) {
  if (static_cast<uint64_t>(store.used_low) + length > store.handle_top) compact_low_memory(length);
  rt_string* s = descriptor_take();
  s->chars = reinterpret_cast<char*>(store.low_block + store.used_low);
  s->length = static_cast<int32_t>(length);
  s->in_low_memory = 1;
  store.used_low += length;
  list_append(store.low_list, s, error_low_list);
  if (temporary) {
    temporary_register(s);
    return s;
  }
  store.handle_top -= 4;
  if (store.handle_top < store.used_low) raise_error(error_low_handle);
  s->low_handle = store.low_block + store.handle_top;
  s->low_handle_offset = static_cast<uint16_t>(store.handle_top);
  write_low_handle(s);
  return s;
}
