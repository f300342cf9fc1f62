// String functions: case, trimming and sub-strings, one-character strings
// and comparisons. A result equal to the argument is the argument itself;
// an owning temporary is changed in place; anything else yields a new
// temporary, and a temporary argument is then freed.
#include <cstring>

#include "errors/errors.h"
#include "strings/private/store_state.h"
#include "strings/rt_string.h"

using strings_detail::copy_bytes;
using strings_detail::owning_temporary;

namespace {

// A new temporary with `n` bytes of s from `offset`; consumes s when it is
// a temporary.
rt_string* piece_of(rt_string* s, int32_t offset, int32_t n) {
  rt_string* result = string_new(static_cast<uint32_t>(n), 1);
  // s is read after the allocation, which may have moved it.
  copy_bytes(result->chars, s->chars + offset, n);
  if (s->temporary) string_free(s);
  return result;
}

// Narrows s to [offset, offset + n): in place for an owning temporary.
rt_string* narrow(rt_string* s, int32_t offset, int32_t n) {
  if (offset == 0 && n == s->length) return s;
  if (owning_temporary(s)) {
    s->chars += offset;
    s->length = n;
    return s;
  }
  return piece_of(s, offset, n);
}

template <typename Change>
rt_string* change_bytes(rt_string* s, Change change) {
  if (s->length == 0) return s;
  rt_string* result = owning_temporary(s) ? s : piece_of(s, 0, s->length);
  auto* p = reinterpret_cast<unsigned char*>(result->chars);
  for (int32_t i = 0; i < result->length; ++i) p[i] = change(p[i]);
  return result;
}

int32_t clamp_count(int32_t n, int32_t length) { return n < 0 ? 0 : (n > length ? length : n); }

}  // namespace

rt_string* string_ucase(rt_string* s) {
  return change_bytes(s, [](unsigned char c) {
    return static_cast<unsigned char>(c >= 97 && c <= 122 ? c & ~32 : c);
  });
}

rt_string* string_lcase(rt_string* s) {
  return change_bytes(s, [](unsigned char c) {
    return static_cast<unsigned char>(c >= 65 && c <= 90 ? c | 32 : c);
  });
}

rt_string* string_ltrim(rt_string* s) {
  if (s->length == 0 || s->chars[0] != ' ') return s;
  int32_t k = 1;
  while (k < s->length && s->chars[k] == ' ') ++k;
  return narrow(s, k, s->length - k);
}

rt_string* string_rtrim(rt_string* s) {
  if (s->length == 0 || s->chars[s->length - 1] != ' ') return s;
  int32_t n = s->length - 1;
  while (n > 0 && s->chars[n - 1] == ' ') --n;
  return narrow(s, 0, n);
}

rt_string* string_trim(rt_string* s) { return string_rtrim(string_ltrim(s)); }

rt_string* string_left(rt_string* s, int32_t n) { return narrow(s, 0, clamp_count(n, s->length)); }

rt_string* string_right(rt_string* s, int32_t n) {
  n = clamp_count(n, s->length);
  return narrow(s, s->length - n, n);
}

rt_string* string_mid(rt_string* s, int32_t start, int32_t n, int32_t n_given) {
  // 64-bit arithmetic: start and n may be anything the program computes.
  int64_t from = start;
  int64_t count = n;
  const int64_t length = s->length;
  if (n_given) {
    if (from <= 0) {
      count += from - 1;
      from = 1;
    }
    if (count <= 0 || from > length) return narrow(s, 0, 0);
    if (from + count > length) count = length - from + 1;
  } else {
    if (from <= 0) from = 1;
    if (from > length) return narrow(s, 0, 0);
    count = length - from + 1;
  }
  return narrow(s, static_cast<int32_t>(from - 1), static_cast<int32_t>(count));
}

rt_string* string_chr(int32_t code) {
  if (code < 0 || code > 255) {
    rt_string* empty = string_new(0, 1);
    raise_error(5);
    return empty;
  }
  rt_string* s = string_new(1, 1);
  s->chars[0] = static_cast<char>(code);
  return s;
}

int32_t string_equal(rt_string* a, rt_string* b) {
  if (a->length != b->length) return 0;
  return a->length == 0 || std::memcmp(a->chars, b->chars, static_cast<size_t>(a->length)) == 0 ? -1
                                                                                                : 0;
}

int32_t string_not_equal(rt_string* a, rt_string* b) { return string_equal(a, b) ? 0 : -1; }
