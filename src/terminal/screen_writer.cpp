// The cell diff. Walk-through of one update:
//   1. pick the part of the page the terminal can show (all of it, or the
//      part around the cursor on a terminal that is too small; a moved
//      view is drawn again whole);
//   2. after a resize or a redraw request: reset the rendition and clear;
//   3. row by row, every cell that differs from the shadow is sent: a move
//      where the terminal's cursor is not already there, a rendition where
//      the pen differs, the glyph; the shadow takes the new cell;
//   4. the notice line of a small terminal;
//   5. the cursor at the page's cursor, shown or hidden as the page has it.
// The terminal's cursor is only known after a glyph that did not end in
// the last column: there a terminal waits to wrap, so the next cell always
// gets an absolute move.
#include "terminal/screen_writer.h"

#include <algorithm>

#include "terminal/cp437.h"

screen_writer::screen_writer(terminal_look look) : look_(look) { resize(80, 25); }

void screen_writer::resize(int32_t columns, int32_t rows) {
  terminal_columns_ = std::max(columns, 1);
  terminal_rows_ = std::max(rows, 1);
  invalidate();
}

void screen_writer::size_shadow(int32_t columns, int32_t rows) {
  if (columns == shadow_columns_ && rows == shadow_rows_) return;
  shadow_columns_ = columns;
  shadow_rows_ = rows;
  shadow_.assign(static_cast<size_t>(columns) * rows, cell{});
  cleared_ = false;
}

void screen_writer::invalidate() {
  cleared_ = false;
  for (cell& c : shadow_) c.known = false;
  cursor_column_ = cursor_row_ = -1;
  cursor_shown_ = -1;
  pen_ = -1;
  notice_shown_.clear();
}

void screen_writer::move_to(std::string& out, int32_t column, int32_t row) {
  if (column == cursor_column_ && row == cursor_row_) return;
  out += "\x1b[";
  if (row != 0 || column != 0) {
    out += std::to_string(row + 1);
    if (column != 0) {
      out += ';';
      out += std::to_string(column + 1);
    }
  }
  out += 'H';
  cursor_column_ = column;
  cursor_row_ = row;
}

void screen_writer::set_pen(std::string& out, uint8_t attribute, bool blink_enabled) {
  if (pen_ == attribute) return;
  out += attribute_sgr(attribute, look_.colours, blink_enabled);
  pen_ = attribute;
}

void screen_writer::put(std::string& out, int32_t column, int32_t row, uint8_t character,
                        uint8_t attribute, bool blink_enabled) {
  cell& s = shadow_[static_cast<size_t>(row) * shadow_columns_ + column];
  if (s.known && s.character == character && s.attribute == attribute) return;
  // A short gap of unchanged cells in the pen's attribute costs less sent
  // again than skipped with a move.
  if (row == cursor_row_ && column > cursor_column_ && cursor_column_ >= 0 &&
      column - cursor_column_ <= 3) {
    const cell* gap = &shadow_[static_cast<size_t>(row) * shadow_columns_ + cursor_column_];
    bool same_pen = true;
    for (int32_t i = 0; i < column - cursor_column_; ++i)
      same_pen = same_pen && gap[i].known && gap[i].attribute == pen_;
    if (same_pen) {
      for (int32_t i = 0; i < column - cursor_column_; ++i)
        append_cp437_glyph(out, gap[i].character, look_.utf8);
      cursor_column_ = column;
    }
  }
  move_to(out, column, row);
  set_pen(out, attribute, blink_enabled);
  append_cp437_glyph(out, character, look_.utf8);
  s = cell{character, attribute, true};
  if (column + 1 < terminal_columns_) {
    cursor_column_ = column + 1;
  } else {
    cursor_column_ = cursor_row_ = -1;
  }
}

void screen_writer::choose_origin(const page_view& page, int32_t& origin_column,
                                  int32_t& origin_row, int32_t& view_columns,
                                  int32_t& view_rows) const {
  bool small = terminal_columns_ < page.columns || terminal_rows_ < page.rows;
  view_columns = std::min(page.columns, terminal_columns_);
  // A small terminal keeps its bottom line for the notice.
  view_rows = std::min(page.rows, small ? std::max(terminal_rows_ - 1, 0) : terminal_rows_);
  auto around = [](int32_t cursor, int32_t total, int32_t view, int32_t current) {
    if (view >= total) return 0;
    // Keep the view while the cursor stays inside it, so that typing does
    // not scroll the view at every key.
    if (cursor >= current && cursor < current + view && current + view <= total) return current;
    return std::clamp(cursor - view / 2, 0, total - view);
  };
  origin_column = around(page.cursor_column, page.columns, view_columns, origin_column_);
  origin_row = around(page.cursor_row, page.rows, view_rows, origin_row_);
}

std::string screen_writer::update(const page_view& page) {
  std::string out;
  int32_t origin_column = 0, origin_row = 0, view_columns = 0, view_rows = 0;
  choose_origin(page, origin_column, origin_row, view_columns, view_rows);
  size_shadow(view_columns, view_rows);
  if (origin_column != origin_column_ || origin_row != origin_row_) {
    origin_column_ = origin_column;
    origin_row_ = origin_row;
    for (cell& c : shadow_) c.known = false;
  }
  if (!cleared_) {
    // The terminal's own blank, outside the page too.
    out += "\x1b[0m\x1b[H\x1b[2J";
    cursor_column_ = cursor_row_ = 0;
    pen_ = -1;
    cleared_ = true;
  }
  for (int32_t row = 0; row < view_rows; ++row) {
    const uint8_t* source =
        page.cells + (static_cast<size_t>(row + origin_row) * page.columns + origin_column) * 2;
    for (int32_t column = 0; column < view_columns; ++column)
      put(out, column, row, source[column * 2], source[column * 2 + 1], page.blink_enabled);
  }
  bool small = terminal_columns_ < page.columns || terminal_rows_ < page.rows;
  rows_shown_ = small ? terminal_rows_ : view_rows;
  std::string notice = small ? std::string(too_small_notice).substr(0, terminal_columns_) : "";
  if (notice != notice_shown_) {
    move_to(out, 0, terminal_rows_ - 1);
    out += "\x1b[0;7m";
    pen_ = -1;
    out += notice;
    out += "\x1b[0m\x1b[K";
    cursor_column_ = cursor_row_ = -1;
    notice_shown_ = notice;
  }
  int32_t cursor_column = page.cursor_column - origin_column;
  int32_t cursor_row = page.cursor_row - origin_row;
  bool cursor_inside = cursor_column >= 0 && cursor_column < view_columns && cursor_row >= 0 &&
                       cursor_row < view_rows;
  bool show = page.cursor_visible && cursor_inside;
  if (cursor_inside) move_to(out, cursor_column, cursor_row);
  if (show && cursor_shown_ != 1) {
    out += look_.show_cursor;
    cursor_shown_ = 1;
  } else if (!show && cursor_shown_ != 0) {
    out += look_.hide_cursor;
    cursor_shown_ = 0;
  }
  return out;
}
