// Minimal placeholder: replaced by the real string functions.
#include "strings/rt_string.h"
rt_string* string_ucase(rt_string* s) { return s; }
rt_string* string_lcase(rt_string* s) { return s; }
rt_string* string_ltrim(rt_string* s) { return s; }
rt_string* string_rtrim(rt_string* s) { return s; }
rt_string* string_trim(rt_string* s) { return s; }
rt_string* string_left(rt_string* s, int32_t) { return s; }
rt_string* string_right(rt_string* s, int32_t) { return s; }
rt_string* string_mid(rt_string* s, int32_t, int32_t, int32_t) { return s; }
rt_string* string_chr(int32_t) { return string_new(0, 1); }
int32_t string_equal(rt_string*, rt_string*) { return 0; }
int32_t string_not_equal(rt_string*, rt_string*) { return 0; }
