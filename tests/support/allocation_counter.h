// Counts calls of the general allocator, so that a test can show that a
// path allocates nothing: every form of operator new, and malloc, calloc,
// realloc and the aligned C allocations. The replacements live in the test
// support library, so every test executable that links it counts (the
// linker takes this file in for operator new or malloc); the cost is one
// increment per allocation.
#pragma once
#include <cstdint>

// Allocations made by the calling thread since it started.
uint64_t allocation_count();
// Releases (delete, free of a non-null pointer) made by the calling thread.
uint64_t deallocation_count();
// Allocations made by all threads since the process started.
uint64_t allocation_count_all_threads();
// False in sanitizer builds, where the sanitizer owns the allocator and
// nothing is replaced: the counts then stay 0.
bool allocation_counter_active();

// Allocations of the calling thread since the scope began.
class allocation_scope {
 public:
  allocation_scope() : start_(allocation_count()) {}
  uint64_t allocations() const { return allocation_count() - start_; }

 private:
  uint64_t start_;
};
