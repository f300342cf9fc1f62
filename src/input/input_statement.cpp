// The input statement: one line typed at the text cursor into one or more
// variables.
//
// At entry the destination page is copied twice (the clean copy keeps the
// screen as it was, the work copy is scratch), the variables are cleared
// and the cursor is shown. Every accepted key is echoed and the line is
// parsed again; a key that makes the line invalid is taken back by printing
// the shortened line onto a fresh work copy from the saved cursor and
// copying that page back, so wrapping and scrolling come out exactly as
// when the line was typed. Enter ends the line; nothing can be entered that
// its variables would refuse.
#include "input/input_statement.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "calculator/statement_frame.h"
#include "console/fonts.h"
#include "console/image.h"
#include "console/image_ops.h"
#include "console/print.h"
#include "display/frame_snapshot.h"
#include "errors/errors.h"
#include "input/numeric_field.h"
#include "input/private/line_editing.h"
#include "keyboard/key_queue.h"
#include "platform/platform.h"
#include "strings/rt_string.h"

uint32_t input_types[max_input_variables + 1];
void* input_targets[max_input_variables + 1];
uint32_t input_poll_delay_ms = 10;
rt_string* (*input_key_reader)() = next_key_text;

namespace {

constexpr uint32_t type_whole_line = 1u << 9;
constexpr uint32_t type_no_raw = 1u << 24;
constexpr uint32_t whole_line_code = 0xFFFFFE00u;

bool is_string_code(uint32_t code) { return (code & type_string) != 0; }

// Bytes of a numeric variable that the clearing sets to zero.
size_t raw_byte_count(uint32_t code) {
  size_t bytes = (code >> 3) & 63;
  // The extended type's width would say 32 bytes; the variable has fewer.
  if ((code & type_float) && (code & 511) == 256) bytes = sizeof(long double);
  return bytes;
}

void clear_variables(int32_t count) {
  for (int32_t i = 1; i <= count; ++i) {
    const uint32_t code = input_types[i];
    if (is_string_code(code)) {
      rt_string* target = static_cast<rt_string*>(input_targets[i]);
      if (target->fixed)
        std::memset(target->chars, ' ', static_cast<size_t>(target->length));
      else
        target->length = 0;
      // A string target is its descriptor: never cleared byte by byte.
      continue;
    }
    if (!(code & type_no_raw)) std::memset(input_targets[i], 0, raw_byte_count(code));
  }
}

// The text cursor of a pixel page, drawn by inverting its pixels.
struct pixel_cursor {
  bool drawn = false;

  static bool blinking(const image_record& d) {
    return d.font > 31 || d.mode == 256 || d.mode == 32;
  }

  void invert(image_record& d) {
    const bool small_font = d.font < static_cast<uint32_t>(font_table_size);
    const int h = small_font ? font_height[d.font] : 16;
    int w = small_font ? font_width[d.font] : 8;
    if (w == 0) w = 1;
    const int x0 = w * (d.cursor_column - 1);
    const int y0 = h * (d.cursor_row - 1);
    const int cell_width = blinking(d) ? 1 : w;
    const uint8_t saved_alpha = d.alpha_disabled;
    d.alpha_disabled = 1;
    for (int y = y0; y < y0 + h; ++y) {
      if (y < 0 || y >= d.height) continue;
      for (int x = x0; x < x0 + cell_width; ++x) {
        if (x < 0 || x >= d.width) continue;
        const size_t index = static_cast<size_t>(y) * d.width + static_cast<size_t>(x);
        if (d.bytes_per_pixel == 4)
          reinterpret_cast<uint32_t*>(d.buffer)[index] ^= d.foreground;
        else if (d.bytes_per_pixel == 1)
          d.buffer[index] ^= static_cast<uint8_t>(d.foreground);
      }
    }
    d.alpha_disabled = saved_alpha;
  }

  void show(image_record& d) {
    if (d.text || d.buffer == nullptr) return;  // a text page shows its cursor itself
    const bool visible = !(blinking(d) && (platform::clock_ms() & 512));
    if (visible != drawn) {
      invert(d);
      drawn = visible;
    }
  }

  void remove(image_record& d) {
    if (drawn) invert(d);
    drawn = false;
  }
};

// One call of the statement: the saved state and the line being typed.
struct input_call {
  int32_t count = 0;
  bool whole_line = false;
  int32_t clean_copy = 0;
  int32_t work_copy = 0;
  int16_t saved_column = 0;
  int16_t saved_row = 0;
  uint8_t saved_held_newline = 0;
  uint32_t mark = 0;
  rt_string* pad = nullptr;  // one character at a time goes to print_text
  std::string line;
  int pending_tabs = 0;
  pixel_cursor cursor;

  void print_character(char c) {
    pad->chars[0] = c;
    pad->length = 1;
    print_text(pad, 0);
  }

  // The page as it was at entry plus the line, printed from the saved
  // cursor onto the work copy and copied back.
  void redraw(const std::string& shown) {
    const int32_t page = get_destination();
    copy_page(clean_copy, work_copy);
    set_destination(work_copy);
    image_record& work = *destination_image;
    work.cursor_column = saved_column;
    work.cursor_row = saved_row;
    work.held_newline = saved_held_newline;
    for (char c : shown) print_character(c);
    set_destination(page);
    copy_page(work_copy, page);
    destination_image->cursor_column = work.cursor_column;
    destination_image->cursor_row = work.cursor_row;
    // The line end owed after a line that fills the last column goes with
    // the cursor; without it the next key would overwrite that column.
    destination_image->held_newline = work.held_newline;
  }

  void settle() {
    settle_line(
        line, [this](const std::string& l) { return parse_input_line(l, count, whole_line); },
        [this](const std::string& l) { redraw(l); });
  }

  void take_back() {
    if (line.empty()) return;
    line.pop_back();
    redraw(line);
    settle();
  }

  // Waits for a key with one character. False when the statement must
  // stop at once (the process is ending or an error is pending).
  bool wait_for_character(char& key) {
    for (;;) {
      cursor.show(*destination_image);
      bool have = false;
      if (pending_tabs > 0) {
        --pending_tabs;
        key = ' ';
        have = true;
      } else if (destination_image->console) {
        int c = std::fgetc(stdin);
        if (c == EOF) {
          platform::Sleep(10);
        } else {
          key = c == 10 ? 13 : static_cast<char>(c);
          have = true;
        }
        release_temporaries(mark, 0);
      } else {
        if (input_poll_delay_ms != 0) platform::Sleep(input_poll_delay_ms);
        rt_string* text = input_key_reader();
        if (text != nullptr && text->length == 1) {
          key = text->chars[0];
          have = true;
        }
        release_temporaries(mark, 0);
      }
      if (stop_program.load(std::memory_order_relaxed)) return false;
      // An error raised meanwhile would keep every key read empty.
      if (new_error.load(std::memory_order_relaxed) != 0) return false;
      if (have) {
        cursor.remove(*destination_image);
        return true;
      }
    }
  }
};

}  // namespace

bool parse_input_line(const std::string& line, int32_t count, bool whole_line) {
  int32_t h = 1;
  int quote = 0;  // 0 outside quotes, 1 inside, 2 after the closing quote
  bool at_field_start = true;
  std::string field;
  for (char ch : line) {
    if (ch == ',' && quote != 1 && !whole_line) {
      quote = 0;
      if (++h > count) return false;
      field.clear();
      at_field_start = true;
    } else if (ch == '"' && at_field_start && !whole_line) {
      quote = 1;
      at_field_start = false;
    } else if (ch == '"' && quote == 1) {
      quote = 2;
    } else {
      if (quote == 2) return false;
      field += ch;
      at_field_start = false;
    }
  }
  // Only the field being typed is stored; the earlier ones were stored when
  // they were last typed into.
  const uint32_t code = input_types[h];
  if (is_string_code(code)) {
    rt_string* target = static_cast<rt_string*>(input_targets[h]);
    if (target->fixed && static_cast<int64_t>(field.size()) > target->length) return false;
    string_assign(target, string_from_chars(field.data(), static_cast<int32_t>(field.size())));
    return true;
  }
  return check_numeric_text(field.data(), static_cast<int32_t>(field.size()), code,
                            input_targets[h]);
}

rt_string* next_key_text() {
  if (new_error.load(std::memory_order_relaxed) != 0) return string_new(0, 1);
  rt_string* text = string_new(2, 1);
  uint8_t character = 0, scan = 0;
  if (!keyboard_buffer_take(character, scan)) {
    text->length = 0;
    return text;
  }
  if (character != 0 || scan == 0) {
    text->chars[0] = static_cast<char>(character);
    text->length = 1;
  } else {
    // A key without a character: 0 and its scan code.
    text->chars[0] = 0;
    text->chars[1] = static_cast<char>(scan);
  }
  return text;
}

void input_statement(int32_t count, uint8_t line_end) {
  if (new_error.load(std::memory_order_relaxed) != 0) return;
  if (count < 1) return;  // no variable to read into
  if (count > max_input_variables) count = max_input_variables;

  const int32_t saved_auto_display = auto_display.load(std::memory_order_relaxed);
  auto_display.store(1, std::memory_order_relaxed);
  const int32_t saved_source = get_source();
  set_source(get_destination());

  input_call call;
  call.count = count;
  call.clean_copy = copy_image(get_destination(), 0, 0);
  if (call.clean_copy == -1) raise_error(516);  // critical: does not return
  call.work_copy = copy_image(get_destination(), 0, 0);
  if (call.work_copy == -1) raise_error(517);
  if (new_error.load(std::memory_order_relaxed) != 0) {
    // No page to edit on: leave as we came.
    auto_display.store(saved_auto_display, std::memory_order_relaxed);
    return;
  }

  image_record& page = *destination_image;
  call.saved_column = page.cursor_column;
  call.saved_row = page.cursor_row;
  call.saved_held_newline = page.held_newline;
  call.mark = temporary_mark();

  if ((input_types[1] & type_string) && (input_types[1] & type_whole_line)) {
    call.whole_line = true;
    input_types[1] = whole_line_code;
  }
  const uint8_t saved_cursor_visible = page.cursor_visible;
  page.cursor_visible = 1;

  call.pad = string_new(1, 0);
  clear_variables(count);
  call.settle();

  for (;;) {
    char key = 0;
    if (!call.wait_for_character(key)) {
      if (stop_program.load(std::memory_order_relaxed)) return;  // the process is ending
      break;
    }
    const uint8_t code = static_cast<uint8_t>(key);
    if (code == 13) break;
    switch (code) {
      case 7:
        call.print_character(key);  // the bell: a short pause, the line stays
        break;
      case 8: call.take_back(); break;
      case 9: call.pending_tabs = 8 - static_cast<int>(call.line.size() & 7); break;
      case 10:
      case 11:
      case 12:
      case 28:
      case 29:
      case 30:
      case 31: break;
      default:
        call.line += key;
        if (!destination_image->console) call.print_character(key);
        call.settle();
        break;
    }
  }

  // Enter: the line end, then everything back as it was.
  if (line_end == 1) {
    call.pad->length = 0;
    if (!destination_image->console) print_text(call.pad, 1);
  }
  string_free(call.pad);
  destination_image->cursor_visible = saved_cursor_visible;
  free_image(call.clean_copy, 1);
  free_image(call.work_copy, 1);
  if (saved_auto_display == 0) {
    // Manual display: one frame of the finished line is still owed.
    auto_display.store(-1, std::memory_order_relaxed);
    while (auto_display.load(std::memory_order_relaxed) == -1 &&
           !stop_program.load(std::memory_order_relaxed))
      platform::Sleep(1);
  }
  set_source(saved_source);
}
