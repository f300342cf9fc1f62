// Minimal placeholder: replaced by the real input statement.
#include "input/input_statement.h"
#include "calculator/statement_frame.h"
#include "console/print.h"
#include "errors/errors.h"
#include "input/numeric_field.h"
#include "keyboard/key_queue.h"
#include "platform/platform.h"
#include "strings/rt_string.h"
#include <string>
uint32_t input_types[max_input_variables + 1];
void* input_targets[max_input_variables + 1];
rt_string* next_key_text() {
  uint8_t c, s;
  if (new_error || !keyboard_buffer_take(c, s)) return string_new(0, 1);
  char b[2] = {static_cast<char>(c), static_cast<char>(s)};
  rt_string* t = string_new(c == 0 && s ? 2 : 1, 1);
  t->chars[0] = b[c == 0 && s ? 0 : 0]; if (t->length == 2) t->chars[1] = b[1];
  return t;
}
void input_statement(int32_t count, uint8_t line_end) {
  if (new_error) return;
  std::string line;
  for (int i = 1; i <= count; ++i) *static_cast<float*>(input_targets[i]) = 0;
  for (;;) {
    platform::Sleep(10);
    rt_string* k = next_key_text();
    if (stop_program) return;
    if (k->length != 1) continue;
    char c = k->chars[0];
    if (c == 13) break;
    line += c;
    print_text(k, 0);
  }
  size_t start = 0; int field = 1;
  while (field <= count) {
    size_t comma = line.find(',', start);
    std::string f = line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    check_numeric_text(f.data(), f.size(), input_types[field], input_targets[field]);
    if (comma == std::string::npos) break;
    start = comma + 1; ++field;
  }
  if (line_end) print_text(empty_string, 1);
}
