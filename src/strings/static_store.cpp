// The static store: a bump allocator for the program's variables. A full
// region is not resized (its cells are in use); a larger one follows it.
#include <cstdint>

#include "strings/private/store_state.h"
#include "strings/rt_string.h"

using strings_detail::store;

namespace {

// Each region starts with a link to the one before it, so that a restart of
// the store can give them all back. Kept apart from the store state, which
// a restart clears before the regions are released.
constexpr size_t region_header = 16;
char* newest_region = nullptr;

void new_region(size_t size) {
  auto* raw = static_cast<char*>(
      strings_detail::store_malloc(size + region_header, strings_detail::error_static_store));
  *reinterpret_cast<char**>(raw) = newest_region;
  newest_region = raw;
  store.static_region = raw + region_header;
  store.static_size = size;
  store.static_position = 0;
}

}  // namespace

void strings_detail::static_store_reset() {
  while (newest_region != nullptr) {
    char* previous = *reinterpret_cast<char**>(newest_region);
    strings_detail::store_free(newest_region);
    newest_region = previous;
  }
  new_region(strings_detail::start_static_size);
}

void* static_alloc(uint32_t size) {
  const size_t n = (static_cast<size_t>(size) + 7) & ~static_cast<size_t>(7);
  if (store.static_position + n >= store.static_size) {
    // The old region stays: what was allocated in it is still in use.
    new_region(n + 2 * store.static_size);
  }
  void* p = store.static_region + store.static_position;
  store.static_position += n;
  return p;
}
