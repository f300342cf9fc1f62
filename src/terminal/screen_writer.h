// What to send a terminal so that it shows the page: a shadow grid of what
// the terminal shows, compared cell by cell with the page; only changed
// runs are sent, a rendition only where the attribute changes, and the
// terminal's cursor is tracked so that a move is sent only where needed.
// The cursor ends at the page's cursor and is hidden only while the page
// hides it. Nothing at all is produced when nothing changed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "terminal/terminal_colours.h"

// The page as the writer reads it: cells of two bytes (character,
// attribute), row by row, and the cursor (0-based cell).
struct page_view {
  int32_t columns = 0;
  int32_t rows = 0;
  const uint8_t* cells = nullptr;
  int32_t cursor_column = 0;
  int32_t cursor_row = 0;
  bool cursor_visible = false;
  bool blink_enabled = true;
};

struct terminal_look {
  colour_mode colours = colour_mode::colours_16;
  bool utf8 = true;
  // The terminal's own sequences, from terminfo where it has them.
  std::string show_cursor = "\x1b[?25h";
  std::string hide_cursor = "\x1b[?25l";
};

class screen_writer {
 public:
  explicit screen_writer(terminal_look look = {});
  // The terminal's size in cells; everything is drawn again after a change.
  void resize(int32_t columns, int32_t rows);
  // Forget what the terminal shows: the next update clears and draws all.
  void invalidate();
  // The bytes that bring the terminal from what it shows to the page; empty
  // when it already shows it.
  std::string update(const page_view& page);

  // The rows from the top that the last update drew on (the notice line of
  // a small terminal included); 0 before the first.
  int32_t rows_shown() const { return rows_shown_; }

  // The notice shown on the bottom line of a terminal smaller than the page.
  static constexpr const char* too_small_notice = "Terminal too small: 80 x 25 needed";

 private:
  struct cell {
    uint8_t character = 0;
    uint8_t attribute = 0;
    bool known = false;
  };
  void move_to(std::string& out, int32_t column, int32_t row);
  void put(std::string& out, int32_t column, int32_t row, uint8_t character, uint8_t attribute,
           bool blink_enabled);
  void set_pen(std::string& out, uint8_t attribute, bool blink_enabled);
  void size_shadow(int32_t columns, int32_t rows);
  void choose_origin(const page_view& page, int32_t& origin_column, int32_t& origin_row,
                     int32_t& view_columns, int32_t& view_rows) const;

  terminal_look look_;
  int32_t terminal_columns_ = 80;
  int32_t terminal_rows_ = 25;
  // What the terminal shows of the page: never more than the page, however
  // large the terminal says it is.
  std::vector<cell> shadow_;  // shadow_columns_ x shadow_rows_
  int32_t shadow_columns_ = 0;
  int32_t shadow_rows_ = 0;
  int32_t rows_shown_ = 0;
  bool cleared_ = false;  // false: the next update clears the screen first
  // The terminal's cursor and pen as our last output left them; -1 unknown.
  int32_t cursor_column_ = -1;
  int32_t cursor_row_ = -1;
  int cursor_shown_ = -1;  // 1 shown, 0 hidden, -1 unknown
  int32_t pen_ = -1;       // attribute the pen draws with, -1 unknown
  int32_t origin_column_ = 0;
  int32_t origin_row_ = 0;
  std::string notice_shown_;
};
