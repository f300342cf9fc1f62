// Generic handle list.
//
// Records sit in blocks that are never freed, so a record never moves while
// its handle lives. Each record is followed by an 8-byte trailer holding its
// own handle (0 once freed), which is how a lookup tells a live handle from
// a freed one. The index array (handle -> record) and the stack of freed
// handles grow to 2c + 1 entries; the array they replace stays allocated
// for one more generation, so a lock-free reader that still holds it never
// touches freed memory.
#include "display/handle_list.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "errors/errors.h"

namespace {

// Slot 0 of an index array holds its capacity, since handles start at 1.
using index_array = uint8_t**;

int64_t index_capacity(index_array index) {
  return static_cast<int64_t>(reinterpret_cast<uintptr_t>(index[0]));
}

}  // namespace

struct handle_list {
  uint32_t record_size = 0;
  size_t stride = 0;  // record rounded up to 8 bytes, plus the trailer
  bool locked = false;
  std::mutex add_lock;
  std::mutex remove_lock;

  uint8_t* block = nullptr;  // current block
  int64_t block_capacity = 0;
  int64_t block_used = 0;

  std::atomic<index_array> index{nullptr};
  index_array previous_index = nullptr;
  std::atomic<int64_t> highest_handle{0};

  int64_t* free_stack = nullptr;
  int64_t* previous_free_stack = nullptr;
  int64_t free_capacity = 0;
  int64_t free_count = 0;
};

namespace {

std::atomic_ref<int64_t> trailer(handle_list* list, uint8_t* record) {
  return std::atomic_ref<int64_t>(*reinterpret_cast<int64_t*>(record + list->stride - 8));
}

void report_allocation_failure(handle_list* list) {
  alert("list_add: failed to allocate new buffer, structure size:");
  alert_number(static_cast<int32_t>(list->stride));
}

// Makes room for handle in the index array; false when memory ran out.
bool grow_index_for(handle_list* list, int64_t handle) {
  index_array current = list->index.load(std::memory_order_relaxed);
  int64_t capacity = current != nullptr ? index_capacity(current) : 0;
  if (handle <= capacity) return true;
  int64_t grown = capacity;
  while (grown < handle) grown = 2 * grown + 1;
  auto next =
      static_cast<index_array>(std::calloc(static_cast<size_t>(grown) + 1, sizeof(uint8_t*)));
  if (next == nullptr) return false;
  if (current != nullptr)
    std::memcpy(next + 1, current + 1, static_cast<size_t>(capacity) * sizeof(uint8_t*));
  next[0] = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(grown));
  std::free(list->previous_index);
  list->previous_index = current;
  list->index.store(next, std::memory_order_release);
  return true;
}

// Pushes a freed handle; false when the stack could not grow.
bool push_free(handle_list* list, int64_t handle) {
  if (list->free_count == list->free_capacity) {
    int64_t grown = 2 * list->free_capacity + 1;
    auto next = static_cast<int64_t*>(std::malloc(static_cast<size_t>(grown) * sizeof(int64_t)));
    if (next == nullptr) return false;
    if (list->free_count > 0)
      std::memcpy(next, list->free_stack, static_cast<size_t>(list->free_count) * sizeof(int64_t));
    std::free(list->previous_free_stack);
    list->previous_free_stack = list->free_stack;
    list->free_stack = next;
    list->free_capacity = grown;
  }
  list->free_stack[list->free_count++] = handle;
  return true;
}

int64_t add_unlocked(handle_list* list) {
  {
    // The free stack is shared with list_remove.
    std::unique_lock<std::mutex> remove_guard(list->remove_lock, std::defer_lock);
    if (list->locked) remove_guard.lock();
    if (list->free_count > 0) {
      int64_t handle = list->free_stack[--list->free_count];
      uint8_t* record = list->index.load(std::memory_order_relaxed)[handle];
      std::memset(record, 0, list->stride - 8);
      trailer(list, record).store(handle, std::memory_order_release);
      return handle;
    }
  }
  if (list->block_used == list->block_capacity) {
    int64_t capacity = 2 * list->block_capacity + 1;
    auto block = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(capacity), list->stride));
    if (block == nullptr) {
      report_allocation_failure(list);
      return 0;
    }
    // Earlier blocks stay allocated: their records keep their addresses.
    list->block = block;
    list->block_capacity = capacity;
    list->block_used = 0;
  }
  int64_t handle = list->highest_handle.load(std::memory_order_relaxed) + 1;
  if (!grow_index_for(list, handle)) {
    report_allocation_failure(list);
    return 0;
  }
  uint8_t* record = list->block + static_cast<size_t>(list->block_used) * list->stride;
  list->block_used += 1;
  trailer(list, record).store(handle, std::memory_order_release);
  list->index.load(std::memory_order_relaxed)[handle] = record;
  list->highest_handle.store(handle, std::memory_order_release);
  return handle;
}

}  // namespace

handle_list* list_new(uint32_t record_size, bool locked) {
  auto* list = new handle_list;
  list->record_size = record_size;
  list->stride = (static_cast<size_t>(record_size) + 7) / 8 * 8 + 8;
  list->locked = locked;
  return list;
}

int64_t list_add(handle_list* list) {
  if (list == nullptr) return 0;
  std::unique_lock<std::mutex> add_guard(list->add_lock, std::defer_lock);
  if (list->locked) add_guard.lock();
  return add_unlocked(list);
}

void* list_get(handle_list* list, int64_t handle) {
  if (list == nullptr || handle <= 0) return nullptr;
  if (handle > list->highest_handle.load(std::memory_order_acquire)) return nullptr;
  index_array index = list->index.load(std::memory_order_acquire);
  if (index == nullptr || handle > index_capacity(index)) return nullptr;
  uint8_t* record = index[handle];
  if (record == nullptr) return nullptr;
  if (trailer(list, record).load(std::memory_order_acquire) != handle) return nullptr;
  return record;
}

int32_t list_remove(handle_list* list, int64_t handle) {
  if (list == nullptr) return 0;
  std::unique_lock<std::mutex> remove_guard(list->remove_lock, std::defer_lock);
  if (list->locked) remove_guard.lock();
  uint8_t* record = static_cast<uint8_t*>(list_get(list, handle));
  if (record == nullptr) return 0;
  // A handle that cannot go on the free stack stays live rather than be
  // lost for good.
  if (!push_free(list, handle)) return 0;
  trailer(list, record).store(0, std::memory_order_release);
  return -1;
}
