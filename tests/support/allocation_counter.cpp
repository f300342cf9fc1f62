// Counting replacements of the global allocation functions. They forward to
// glibc's own entry points (__libc_malloc and friends), so nothing recurses
// and memory from either side can be released by the other.
#include "allocation_counter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZW_COUNT_ALLOCATIONS 0
#elif defined(_WIN32)
// The forwarding entry points are glibc's; the Windows build counts nothing.
#define ZW_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZW_COUNT_ALLOCATIONS 0
#endif
#endif
#ifndef ZW_COUNT_ALLOCATIONS
#define ZW_COUNT_ALLOCATIONS 1
#endif

namespace {

// Constant-initialised: no allocation and no guard on first use.
thread_local uint64_t thread_allocations = 0;
thread_local uint64_t thread_deallocations = 0;
std::atomic<uint64_t> all_allocations{0};

}  // namespace

uint64_t allocation_count() { return thread_allocations; }
uint64_t deallocation_count() { return thread_deallocations; }
uint64_t allocation_count_all_threads() { return all_allocations.load(std::memory_order_relaxed); }
bool allocation_counter_active() { return ZW_COUNT_ALLOCATIONS != 0; }

#if ZW_COUNT_ALLOCATIONS

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* block);
}

namespace {

inline void note_allocation() {
  ++thread_allocations;
  all_allocations.fetch_add(1, std::memory_order_relaxed);
}

inline void note_release(void* block) {
  if (block != nullptr) ++thread_deallocations;
}

void* counted_new(size_t size) {
  note_allocation();
  void* p = __libc_malloc(size ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* counted_new_aligned(size_t size, std::align_val_t alignment) {
  note_allocation();
  void* p = __libc_memalign(static_cast<size_t>(alignment), size ? size : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void counted_delete(void* block) {
  note_release(block);
  __libc_free(block);
}

}  // namespace

extern "C" {

void* malloc(size_t size) {
  note_allocation();
  return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
  note_allocation();
  return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) {
  note_allocation();
  return __libc_realloc(block, size);
}

void free(void* block) {
  note_release(block);
  __libc_free(block);
}

void* aligned_alloc(size_t alignment, size_t size) {
  note_allocation();
  return __libc_memalign(alignment, size);
}

void* memalign(size_t alignment, size_t size) {
  note_allocation();
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  note_allocation();
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

}  // extern "C"

void* operator new(size_t size) { return counted_new(size); }
void* operator new[](size_t size) { return counted_new(size); }
void* operator new(size_t size, std::align_val_t alignment) {
  return counted_new_aligned(size, alignment);
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return counted_new_aligned(size, alignment);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept {
  note_allocation();
  return __libc_malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  note_allocation();
  return __libc_malloc(size ? size : 1);
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  note_allocation();
  return __libc_memalign(static_cast<size_t>(alignment), size ? size : 1);
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  note_allocation();
  return __libc_memalign(static_cast<size_t>(alignment), size ? size : 1);
}

void operator delete(void* block) noexcept { counted_delete(block); }
void operator delete[](void* block) noexcept { counted_delete(block); }
void operator delete(void* block, size_t) noexcept { counted_delete(block); }
void operator delete[](void* block, size_t) noexcept { counted_delete(block); }
void operator delete(void* block, std::align_val_t) noexcept { counted_delete(block); }
void operator delete[](void* block, std::align_val_t) noexcept { counted_delete(block); }
void operator delete(void* block, size_t, std::align_val_t) noexcept { counted_delete(block); }
void operator delete[](void* block, size_t, std::align_val_t) noexcept { counted_delete(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { counted_delete(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { counted_delete(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  counted_delete(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  counted_delete(block);
}

#endif
